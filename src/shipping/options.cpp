#include "shipping/options.h"

#include "controls/xbpgetc.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"
#include "shell/funktionen.h"
#include "shipping/drucker.h"
#include "shipping/editemail.h"
#include "shipping/etiketten.h"
#include "shell/schreibfehler.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;

namespace {

constexpr const char *kAlias = "OPTIONS";

bool offen() {
    return db::select(kAlias) != 0;
}

// How a field shows in its control and what the control's value stores.
enum class Art {
    Text,    // trimmed / the text as it is
    Drucker, // as Text, but the list's "no printer" entry leaves the stored printer alone
    Logisch, // the radio button's selection
    Breite2, // a number as two characters (" 8", the size list's items) / its numeric value
    Zahl     // a number as the "@N" picture / its numeric value
};

std::string alsText(const rt::Value &v) {
    if (v.isText())
        return v.text();
    if (v.isNumber())
        return t::numberText(v.number());
    if (v.isLogical())
        return v.logical() ? "T" : "F";
    return {};
}

// Data link to a field of the settings record, by alias: the buttons' routines may leave
// another work area current. Once the table is closed ("Schliessen") the link reads nothing
// and stores nothing.
gui::DataLink link(std::string feld, Art art) {
    return [feld = std::move(feld), art](const std::optional<rt::Value> &wert) -> rt::Value {
        if (!offen())
            return wert ? *wert : rt::Value{};
        if (!wert) {
            const rt::Value f = db::fieldGet(kAlias, feld);
            switch (art) {
            case Art::Text:
            case Art::Drucker:
                return rt::Value(t::trim(alsText(f)));
            case Art::Logisch:
                return rt::Value(f.isLogical() && f.logical());
            case Art::Breite2:
                return rt::Value(t::str(f.isNumber() ? f.number() : 0, 2, 0));
            case Art::Zahl:
                return rt::Value(t::numberText(f.isNumber() ? f.number() : 0));
            }
            return {};
        }
        switch (art) {
        case Art::Drucker:
            if (alsText(*wert) == optionen::kKeinDrucker)
                break;
            [[fallthrough]];
        case Art::Text:
            db::fieldPut(kAlias, feld, rt::Value(alsText(*wert)));
            break;
        case Art::Logisch:
            db::fieldPut(kAlias, feld, rt::Value(wert->isLogical() && wert->logical()));
            break;
        case Art::Breite2:
        case Art::Zahl:
            db::fieldPut(kAlias, feld, rt::Value(wert->isNumber() ? wert->number() : t::val(alsText(*wert))));
            break;
        }
        return *wert;
    };
}

// What the buttons of one screen share. The controller exists from the end of the build;
// after its read has ended it has given up its lists, and a save then stores the same
// controls directly.
struct Bildschirm {
    std::unique_ptr<XbpGetController> oCtrl;
    std::vector<gui::XbpPart *> felder; // the data-linked controls, collection order
    bool leseEnde = false;
};

// Why the settings file cannot be written by this user (0 when it can): it is then opened
// read-only, and a save says so.
int schreibsperre(const std::filesystem::path &datei) {
    return ::faccessat(AT_FDCWD, datei.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Record lock, store, write to disk, message, table lock (whose answer is not looked at).
// "gespeichert" is said only once the record is in the file; anything else says it is not.
void speichern(const std::function<void()> &speichere) {
    if (!offen())
        return;
    const int vorher = db::select();
    db::selectArea(kAlias);
    std::string fehler;
    if (db::currentArea()->readOnly()) {
        fehler = nichtGeschrieben(db::currentArea()->path(), schreibsperre(db::currentArea()->path()));
    } else if (!db::rlock()) {
        fehler = "Der Datensatz ist von einem anderen Benutzer gesperrt.";
    } else {
        try {
            Abfangen abfangen({rt::ErrorKind::Write, rt::ErrorKind::Create});
            speichere();
            db::commit();
        } catch (const rt::RuntimeError &e) {
            fehler = nichtGeschrieben(e.file, e.osCode);
        }
    }
    if (fehler.empty()) {
        gui::msgBox("Einstellungen wurden gespeichert");
        db::flock();
    } else {
        gui::msgBox("Die Einstellungen wurden NICHT gespeichert.\n" + fehler);
    }
    if (db::areaAt(vorher))
        db::selectArea(vorher);
}

// ---- building the controls --------------------------------------------------------------

gui::XbpStatic *gruppe(gui::XbpPart *parent, const char *caption, gui::Point pos, gui::Size size) {
    auto *s = new gui::XbpStatic(parent, nullptr, pos, size);
    s->setType(gui::StaticGroupBox);
    s->setCaption(caption);
    s->setClipSiblings(true);
    s->create();
    return s;
}

void beschriftung(gui::XbpPart *parent, const char *caption, gui::Point pos, gui::Size size) {
    auto *s = new gui::XbpStatic(parent, nullptr, pos, size);
    s->setType(gui::StaticText);
    s->setCaption(caption);
    s->setOptions(gui::TextRight | gui::TextVCenter);
    s->setFontCompoundName("12.Arial");
    s->setClipSiblings(true);
    s->create();
}

void liste(gui::XbpPart *parent, gui::Point pos, gui::Size size, const std::vector<std::string> &items,
           gui::DataLink datenLink) {
    auto *c = new gui::XbpCombobox(parent, nullptr, pos, size);
    c->setType(gui::ComboDropDownList);
    c->setTabStop(true);
    c->setColorBG(gui::SysColorField);
    c->create();
    c->sle()->setDataLink(std::move(datenLink));
    for (const std::string &item : items)
        c->addItem(item);
    c->sle()->setData();
}

gui::XbpSLE *feld(gui::XbpPart *parent, gui::Point pos, gui::Size size, int laenge, gui::DataLink datenLink,
               bool verdeckt = false) {
    auto *s = new gui::XbpSLE(parent, nullptr, pos, size);
    s->setBufferLength(laenge);
    s->setTabStop(true);
    s->setColorBG(gui::SysColorField);
    s->setUnReadable(verdeckt);
    s->setDataLink(std::move(datenLink));
    s->create();
    s->setData();
    return s;
}

void radio(gui::XbpPart *parent, const char *caption, gui::Point pos, gui::Size size, gui::DataLink datenLink,
                 bool vorgewaehlt) {
    auto *r = new gui::XbpRadioButton(parent, nullptr, pos, size);
    r->setCaption(caption);
    r->setFontCompoundName("12.Arial");
    if (vorgewaehlt)
        r->setSelection(true);
    r->setTabStop(true);
    r->setDataLink(std::move(datenLink));
    r->create();
    r->setData();
}

void knopf(gui::XbpPart *parent, const char *caption, gui::Point pos, gui::Size size, std::function<void()> aktion) {
    auto *b = new gui::XbpPushButton(parent, nullptr, pos, size);
    b->setCaption(caption);
    b->setTabStop(true);
    b->setColorBG(gui::SysColorButton);
    b->setColorFG(gui::SysColorButtonText);
    b->setFontCompoundName("12.Arial");
    b->create();
    b->activate = [aktion = std::move(aktion)](const gui::Param &, const gui::Param &, gui::XbpPart *) { aktion(); };
}

} // namespace

namespace optionen {

gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize) {
    return {(aRefSize.width - aSize.width) / 2, (aRefSize.height - aSize.height) / 2};
}

Listen listen() {
    Listen l;
    PresSpace ps = PrinterPS();
    if (rt::print::XbpPrinter *device = ps->device())
        l.drucker = device->list();
    if (l.drucker.empty()) // says so in the printer lists
        l.drucker.push_back(kKeinDrucker);
    const rt::print::XbpFont font(ps.get());
    for (const rt::print::XbpFont &f : font.list())
        l.schriften.push_back(f.compoundName);
    return l;
}

const std::vector<std::string> &groessen() {
    static const std::vector<std::string> g{" 8", " 9", "10", "11", "12", "14", "16", "18"};
    return g;
}

} // namespace optionen

gui::XbpDialog *options(gui::XbpDialog *odlg) {
    // A settings file that cannot be written is still shown; its save then says so.
    db::OpenOptions o = db::inNewArea();
    o.readOnly = schreibsperre(rt::file::resolve("OPTIONS.DBF")) != 0 && rt::file::exists("OPTIONS.DBF");
    if (!tabelleOeffnenOderMelden("OPTIONS.DBF", {}, o))
        return odlg;

    const optionen::Listen l = optionen::listen();
    const std::vector<std::string> &groessen = optionen::groessen();
    auto screen = std::make_shared<Bildschirm>();
    gui::XbpPart *area = odlg->drawingArea();

    gui::XbpStatic *eti = gruppe(area, "Etikettenkonfiguration", {48, 348}, {420, 312});
    beschriftung(eti, "Drucker", {12, 264}, {72, 24});
    liste(eti, {96, 180}, {312, 108}, l.drucker, link("etidruck", Art::Drucker));
    beschriftung(eti, "Eti-Art:", {12, 228}, {72, 24});
    liste(eti, {96, 192}, {312, 60}, {"DIN A4 Blatt mit 16 Stck.", "Endlosetiketten"}, link("etiart", Art::Text));
    radio(eti, "Hochformat", {96, 180}, {120, 36}, link("hochformat", Art::Logisch), true);
    radio(eti, "Querformat", {252, 180}, {120, 36}, link("querformat", Art::Logisch), false);
    beschriftung(eti, "Schrift Absender:", {24, 132}, {132, 24});
    liste(eti, {168, 72}, {144, 84}, l.schriften, link("abschrift", Art::Text));
    liste(eti, {336, 72}, {72, 84}, groessen, link("abgro", Art::Breite2));
    beschriftung(eti, "Schrift Empf\x84nger:", {24, 72}, {132, 24});
    liste(eti, {168, 12}, {144, 84}, l.schriften, link("emschrift", Art::Text));
    liste(eti, {336, 12}, {72, 84}, groessen, link("emgro", Art::Zahl));
    beschriftung(eti, "Abstand links:", {24, 12}, {132, 24});
    feld(eti, {168, 12}, {36, 24}, 3, link("ABSTANDL", Art::Zahl));
    beschriftung(eti, "Abstand oben:", {240, 12}, {120, 24});
    feld(eti, {372, 12}, {36, 24}, 3, link("ABSTANDO", Art::Zahl));

    gui::XbpStatic *lauf = gruppe(area, "Laufzettel Druckerauswahl", {492, 528}, {456, 132});
    liste(lauf, {120, 12}, {324, 96}, l.drucker, link("laufdruck", Art::Drucker));
    beschriftung(lauf, "Drucker:", {12, 84}, {84, 24});

    gui::XbpStatic *mail = gruppe(area, "Emailversand Konfiguration", {492, 348}, {456, 132});
    beschriftung(mail, "Smtp:", {24, 84}, {72, 24});
    feld(mail, {120, 84}, {324, 24}, 50, link("SMTP", Art::Text));
    beschriftung(mail, "Email:", {12, 48}, {84, 24});
    feld(mail, {120, 48}, {324, 24}, 50, link("EMAIL", Art::Text));
    beschriftung(mail, "Passwort:", {24, 12}, {72, 24});
    // The field keeps what is typed as the table will hold it: a character code page 850
    // lacks is refused, not stored as "?".
    feld(mail, {120, 12}, {324, 24}, 50, link("PASSWORT", Art::Text), true)->refuseUnmappable([](const std::string &) {
        gui::msgBox("Dieses Zeichen kann im Passwort nicht gespeichert werden.");
    });

    gruppe(area, "Auswahl", {72, 240}, {840, 60});
    knopf(area, "Testetikette drucken", {84, 252}, {168, 24}, [] { testeti(); });
    knopf(area, "Speichern", {336, 252}, {96, 24}, [screen] {
        if (!screen->oCtrl)
            return;
        if (!screen->leseEnde) {
            saveoptions(*screen->oCtrl);
            return;
        }
        speichern([&] {
            for (gui::XbpPart *p : screen->felder)
                if (auto *ref = dynamic_cast<gui::DataRef *>(p))
                    ref->getData();
        });
    });
    knopf(area, "Email Details", {540, 252}, {108, 24}, [odlg] { EDITEMAIL(odlg); });
    knopf(area, "Test-Email verschicken", {720, 252}, {180, 24}, [] { testmail(); });

    screen->oCtrl = std::make_unique<XbpGetController>(odlg);
    screen->oCtrl->create();
    screen->felder = screen->oCtrl->getList();
    screen->oCtrl->read(2);
    screen->leseEnde = true;
    return odlg;
}

void saveoptions(XbpGetController &octrl) {
    speichern([&] { octrl.getData(); });
}

} // namespace kw
