#include "shipping/editemail.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/events.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shipping/mailtexte.h"
#include "shipping/options.h"
#include "shipping/versandlauf.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace kw {

namespace db = rt::db;
namespace f = rt::file;
namespace gui = rt::gui;
namespace t = rt::text;

namespace {

// A template read whole; one that cannot be read is an empty text.
std::string lesen(const char *name) {
    return f::memoRead(name).value_or(std::string{});
}

const char *const kVorlagen[3] = {"Vorlage1.htm", "Vorlage2.htm", "Vorlage3.htm"};

// The edit gives its lines back with CR LF; a part that had bare LF line ends keeps them.
std::string zeilenendenWie(const std::string &vorher, std::string text) {
    if (vorher.find('\n') == std::string::npos || vorher.find('\r') != std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

} // namespace

gui::XbpDialog *EDITEMAIL(gui::XbpDialog *altodlg) {
    const gui::Size groesse{900, 600};
    const gui::Point mitte = optionen::CenterPos(groesse, altodlg->drawingArea()->currentSize());
    const gui::Point ursprung = altodlg->currentPos();
    auto dlg = std::make_unique<gui::XbpDialog>(altodlg->parent(), altodlg,
                                              gui::Point{mitte.x + ursprung.x, mitte.y + ursprung.y}, groesse, false);
    dlg->setTitle("Email-Details:");
    dlg->setBorder(gui::BorderThinFixed);
    dlg->setSysMenu(true);
    dlg->setSysMenu(false);
    dlg->setMaxButton(false);
    dlg->setMinButton(false);
    dlg->show();
    dlg->close = [](const gui::Param &, const gui::Param &, gui::XbpPart *) { gui::postAppEvent(gui::ev::Close); };
    dlg->create();
    dlg->setFontCompoundName("8.Helv.normal");
    dlg->drawingArea()->setFontCompoundName("8.Helv.normal");

    // The parts are edited as they are stored, in Windows-1252: what the user leaves alone
    // goes back byte for byte, and the euro sign, dashes and quotes can be typed.
    std::array<std::string, 3> gelesen, teil;
    for (int i = 0; i < 3; ++i)
        teil[i] = gelesen[i] = lesen(kVorlagen[i]);

    gui::XbpPart *area = dlg->drawingArea();
    const std::array<const char *, 3> titel{"Einleitung", "Ende", "Widerrufsrecht"};
    std::array<gui::XbpMLE *, 3> mle{};
    for (int i = 0; i < 3; ++i) {
        const int y = 390 - 150 * i;
        auto *box = new gui::XbpStatic(area, nullptr, {90, y}, {720, 130});
        box->setType(gui::StaticGroupBox);
        box->setCaption(titel[i]);
        box->setClipSiblings(true);
        box->create();
        mle[i] = new gui::XbpMLE(area, nullptr, {100, y + 10}, {700, 100});
        mle[i]->setWordWrap(false);
        mle[i]->setCodePage(t::CodePage::Ansi);
        mle[i]->refuseUnmappable([](const std::string &) {
            gui::msgBox("Dieses Zeichen kann in den Email-Texten nicht gespeichert werden.");
        });
        mle[i]->setDataLink([&teil, i](const std::optional<rt::Value> &wert) -> rt::Value {
            if (wert && !wert->isNil())
                teil[i] = wert->isText() ? wert->text() : std::string{};
            return rt::Value(teil[i]);
        });
        mle[i]->create();
        mle[i]->setData();
    }

    bool fertig = false;
    auto *knopf = new gui::XbpPushButton(area, nullptr, {101, 11}, {75, 25});
    knopf->setCaption("SPEICHERN");
    knopf->setTabStop(true);
    knopf->setGroup(gui::EndGroup);
    knopf->create();
    knopf->activate = [&fertig](const gui::Param &, const gui::Param &, gui::XbpPart *) { fertig = true; };

    altodlg->disable();
    gui::setAppFocus(dlg.get());

    // Only "SPEICHERN" ends the dialog. Its close callback posts a close event without a
    // target, which would reach the main window (and the settings screen's read there): such
    // events are dropped while the dialog runs, the main window being disabled anyway.
    while (!fertig) {
        gui::Param mp1, mp2;
        gui::XbpPart *ziel = nullptr;
        const int code = gui::appEvent(mp1, mp2, ziel);
        if (code == gui::ev::Close && ziel == gui::setAppWindow() && ziel != dlg.get())
            continue;
        if (ziel)
            ziel->handleEvent(code, mp1, mp2);
    }

    for (gui::XbpMLE *m : mle)
        m->getData();
    std::array<std::optional<std::string>, 3> neu;
    for (int i = 0; i < 3; ++i)
        if (mle[i]->changed())
            neu[i] = zeilenendenWie(gelesen[i], teil[i]);
    const mailtexte::Gespeichert gespeichert = mailtexte::speichern(neu);
    if (!gespeichert.ok) {
        if (gespeichert.fehler)
            f::appendErrorLog(gui::describeError(*gespeichert.fehler));
        gui::msgBox(gespeichert.meldung, "Fehler");
    }

    dlg->destroy();
    dlg.reset();
    // Close requests the dialog raised and that are still queued must not reach the main
    // window's loop.
    gui::clearKeyboardBuffer();
    altodlg->enable();
    gui::setAppFocus(altodlg);
    return altodlg;
}

void testmail() {
    const bool optionenOffen = db::select("OPTIONS") != 0;
    // The list stays open from its emptying to the new row: when another program holds it,
    // the task ends with the standard message before anything changed.
    if (tabelleOeffnenOderMelden("email.dbf", {}, db::inNewArea(db::Share::Exclusive))) {
        db::zap();
        std::string an;
        if (optionenOffen) {
            const rt::Value v = db::fieldGet("OPTIONS", "EMAIL");
            if (v.isText())
                an = v.text();
        }
        if (!t::allTrim(an).empty()) {
            // Windows-1252 literals: the euro sign is 0x80.
            std::string block = "<P><STRONG> 2x TESTARTIKEL 30,00 \x80</STRONG>"
                                "<P><STRONG> 1x TESTARTIKEL2 15,00 \x80</STRONG>";
            block += versand::summenzeile(3, 45);
            // The row only when its body is there.
            const std::string fehler = versand::koerperSchreiben("emailtest", versand::koerper("Hallo Testkunde,", block));
            if (fehler.empty())
                versand::zeileAnhaengen(an, "Ihre Amazon Bestellung von TESTEMAIL", "emailtest");
            else
                gui::msgBox(fehler);
        }
        db::closeArea();
    }
    if (optionenOffen)
        db::selectArea("OPTIONS");
}

} // namespace kw
