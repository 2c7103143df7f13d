/*
 * Creates printer presentation spaces and the steps printouts share: callers check a space with
 * druckerGefunden, frame each job with auftragBeginnen and auftragBeenden, and move their baseline
 * with vorschub.
 */
#include "shipping/drucker.h"

#include "platform/gui/boxes.h"
#include "platform/text/text.h"

namespace kw {

namespace p = rt::print;

namespace {

PresSpace druckerOeffnen(std::string_view geraet) {
    auto device = std::make_shared<p::XbpPrinter>();
    // An unbound device reports zeros and prints nothing; the callers test no result.
    device->create(geraet);
    const p::PaperSize paper = device->paperSize();
    auto ps = std::make_unique<p::XbpPresSpace>();
    // Width and height are differences of paper-size entries, so the space covers the printable
    // area rather than the whole sheet.
    ps->create(device, {paper[4] - paper[2], paper[5] - paper[3]});
    return ps;
}

// The corners of the text box moved to the pen position.
std::array<p::Point, 4> eckenBei(p::Point aPenPos, std::string_view cString) {
    // A null space queries the space created last; the box comes relative to the origin and is
    // shifted here to the pen position.
    std::array<p::Point, 4> box = p::graQueryTextBox(nullptr, cString);
    for (p::Point &pt : box) {
        pt.x += aPenPos.x;
        pt.y += aPenPos.y;
    }
    return box;
}

} // namespace

bool druckerGefunden(const PresSpace &ps, std::string_view hilfdrucker) {
    if (ps->device()->isCreated())
        return true;
    const std::string name = rt::text::allTrim(hilfdrucker);
    rt::gui::msgBox("Kein Drucker gefunden: " +
                    (name.empty() ? std::string("kein Drucker eingestellt und kein Standarddrucker") : name));
    return false;
}

namespace {
bool abgelehnt(p::XbpPrinter *drucker) {
    drucker->abortDoc();
    rt::gui::msgBox("Der Drucker " + drucker->devName() + " hat den Druckauftrag abgelehnt: " + drucker->lastError());
    return false;
}
} // namespace

bool auftragBeginnen(p::XbpPrinter *drucker, std::string_view dokument) {
    // abgelehnt runs only when startDoc fails; it aborts the document and always answers false.
    return drucker->startDoc(dokument) || abgelehnt(drucker);
}

bool auftragBeenden(p::XbpPrinter *drucker) {
    return drucker->endDoc() || abgelehnt(drucker);
}

PresSpace PrinterPS() {
    return druckerOeffnen({});
}

PresSpace LaufPrinterPS(std::string_view hilfdrucker) {
    return druckerOeffnen(rt::text::allTrim(hilfdrucker));
}

PresSpace etiPrinterPS(std::string_view hilfdrucker) {
    return druckerOeffnen(rt::text::allTrim(hilfdrucker));
}

void DrawTextBox(p::Point aPenPos, std::string_view cString) {
    const auto [aLeftTop, aLeftBottom, aRightTop, aRightBottom] = eckenBei(aPenPos, cString);
    p::graLine(nullptr, aLeftTop, aRightTop);
    // A missing start point continues from the pen, so these three lines close the frame back at
    // the left top.
    p::graLine(nullptr, std::nullopt, aRightBottom);
    p::graLine(nullptr, std::nullopt, aLeftBottom);
    p::graLine(nullptr, std::nullopt, aLeftTop);
    p::graStringAt(nullptr, aPenPos, cString);
}

void Druckeunterstrich(p::Point aPenPos, std::string_view cString) {
    const auto corners = eckenBei(aPenPos, cString);
    // Entries 1 and 3 are the bottom corners, in the order unpacked in DrawTextBox.
    p::graLine(nullptr, corners[1], corners[3]);
    p::graStringAt(nullptr, aPenPos, cString);
}

int seitenanfang(p::XbpPresSpace *ps) {
    return ps->device()->paperSize()[1] - 100;
}

int vorschub(p::XbpPresSpace *ps, int y, std::string_view text, int gap) {
    // Entry 0 is the left top, so the step is the text's height above its baseline plus gap: y
    // 2870, top 40 and gap 11 give 2819.
    return y - (p::graQueryTextBox(ps, text)[0].y + gap);
}

std::optional<std::size_t> schriftSuchen(const std::vector<p::XbpFont> &liste, std::string_view name) {
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (std::string_view(liste[i].compoundName).substr(0, name.size()) == name)
            return i;
    return std::nullopt;
}

void schriftSetzen(p::XbpPresSpace *ps, p::XbpFont &font, double punkte) {
    font.nominalPointSize = punkte;
    p::graSetFont(ps, font);
}

} // namespace kw
