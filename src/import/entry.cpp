#include "import/entry.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/xbpgetc.h"
#include "platform/db/db.h"
#include "platform/gui/boxes.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/text/text.h"

namespace kw {

namespace db = rt::db;
namespace g = rt::gui;

namespace {

// The main window's client area size and its position on the desktop.
g::Point dialogPos(g::Size dialogSize) {
    g::XbpPart *main = g::setAppWindow();
    g::Size ref = main ? main->currentSize() : g::Size{};
    if (auto *dlg = dynamic_cast<g::XbpDialog *>(main))
        ref = dlg->drawingArea()->currentSize();
    g::Point p = CenterPos(dialogSize, ref);
    g::Point origin = main ? main->currentPos() : g::Point{};
    return {p.x + origin.x, p.y + origin.y};
}

// Hidden, fixed thin frame, no system menu and no frame buttons, owned by the main window.
g::XbpDialog *newDialog(const std::string &title, g::Size size) {
    auto *dlg = new g::XbpDialog(g::appDesktop(), g::setAppWindow(), dialogPos(size), size, false);
    dlg->setTitle(title);
    dlg->setBorder(g::BorderThinFixed);
    dlg->setSysMenu(false);
    dlg->setMinButton(false);
    dlg->setMaxButton(false);
    dlg->setFontCompoundName("8.Helv.normal");
    dlg->close = [](const g::Param &, const g::Param &, g::XbpPart *) { g::postAppEvent(g::ev::Close); };
    dlg->create();
    return dlg;
}

void runEvent() {
    g::Param mp1, mp2;
    g::XbpPart *target = nullptr;
    const int code = g::appEvent(mp1, mp2, target);
    if (target)
        target->handleEvent(code, mp1, mp2);
}

} // namespace

g::Point CenterPos(g::Size aSize, g::Size aRefSize) {
    return {(aRefSize.width - aSize.width) / 2, (aRefSize.height - aSize.height) / 2};
}

std::string PassWord(std::string_view cUserID, std::string_view text) {
    g::XbpPart *main = g::setAppWindow();
    std::unique_ptr<g::XbpDialog> dlg(newDialog("Bitte eingeben:", {250, 150}));
    g::XbpIWindow *area = dlg->drawingArea();
    area->setFontCompoundName("8.Helv.normal");

    auto *label = new g::XbpStatic(area, nullptr, {8, 84}, {80, 20});
    label->setCaption(std::string(text));
    label->setOptions(g::TextRight);
    label->create();

    auto *entry = new g::XbpSLE(area, nullptr, {101, 83}, {116, 22});
    entry->setBufferLength(static_cast<int>(cUserID.size()));
    entry->setTabStop(true);
    entry->setGroup(g::BeginGroup);
    entry->create();

    auto *ok = new g::XbpPushButton(area, nullptr, {101, 11}, {75, 25});
    ok->setCaption("OK");
    ok->setTabStop(true);
    ok->setGroup(g::EndGroup);
    ok->create();

    bool done = false;
    ok->activate = [&done](const g::Param &, const g::Param &, g::XbpPart *) { done = true; };
    // The dialog has no cancel: Enter and Esc on the button both confirm.
    ok->keyboard = [ok](const g::Param &mp1, const g::Param &, g::XbpPart *) {
        if (mp1.number() == g::key::Enter || mp1.number() == g::key::Esc) {
            g::postAppEvent(g::ev::Activate, {}, {}, ok);
            g::consumeKey();
        }
    };

    dlg->show();
    if (main)
        main->disable();
    g::setAppFocus(entry);
    done = false;
    while (!done)
        runEvent();

    std::string result = rt::text::allTrim(rt::text::upper(entry->editBuffer()));
    if (main)
        main->enable();
    dlg->destroy();
    dlg.reset();
    g::clearKeyboardBuffer();
    return result;
}

XbpGetController *save_adress(XbpGetController *octrl) {
    static const char *const kAdresse[] = {"empfaenger", "adresse1", "adresse2", "plz", "stadt", "land"};
    // The address belongs to the shipment, whichever of its lines was edited: the routing
    // slip, the labels and the mail take it from one line of it. Its lines are those with this
    // shipment number and this buyer (numbers that wrapped past 9999 never join two buyers).
    const std::uint32_t hier = db::recNo();
    const rt::Value sendung = db::fieldGet("sendung"), email = db::fieldGet("email");
    std::vector<std::uint32_t> sendungsZeilen;
    const bool versteckt = db::setDeleted();
    for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
        db::goTo(r);
        if (r == hier || (!(versteckt && db::deleted()) && db::fieldGet("sendung").exactEquals(sendung) &&
                          db::fieldGet("email").exactEquals(email)))
            sendungsZeilen.push_back(r);
    }
    db::goTo(hier);

    // Every line under its lock, or none changes.
    db::unlock();
    for (std::uint32_t r : sendungsZeilen) {
        if (!db::dbRLock(r)) {
            db::unlock();
            db::goTo(hier);
            g::msgBox("Die Adresse wurde nicht gespeichert: eine Zeile der Sendung ist gesperrt.");
            return octrl;
        }
    }
    octrl->getData();
    std::vector<rt::Value> adresse;
    for (const char *feld : kAdresse)
        adresse.push_back(db::fieldGet(feld));
    for (std::uint32_t r : sendungsZeilen) {
        if (r == hier)
            continue;
        db::goTo(r);
        for (std::size_t i = 0; i < adresse.size(); ++i)
            db::fieldPut(kAdresse[i], adresse[i]);
    }
    // Releasing the locks writes the lines into the file.
    db::unlock();
    db::goTo(hier);
    return octrl;
}

void adresseingabe() {
    struct Feld {
        const char *label;
        g::Point labelPos;
        g::Size labelSize;
        g::Point entryPos;
        g::Size entrySize;
        int length;
        const char *field;
    };
    static const Feld felder[] = {
        {"Name:", {48, 192}, {48, 24}, {108, 192}, {204, 24}, 50, "empfaenger"},
        {"Adresse1:", {12, 156}, {84, 24}, {108, 156}, {204, 24}, 50, "adresse1"},
        {"Adresse2:", {12, 120}, {84, 24}, {108, 120}, {204, 24}, 50, "adresse2"},
        {"Plz:", {48, 84}, {48, 24}, {108, 84}, {36, 24}, 5, "plz"},
        {"Stadt:", {48, 48}, {48, 24}, {108, 48}, {204, 24}, 50, "stadt"},
        {"Land:", {48, 12}, {48, 24}, {108, 12}, {48, 24}, 10, "land"},
    };

    g::XbpPart *main = g::setAppWindow();
    std::unique_ptr<g::XbpDialog> dlg(newDialog("Adresseingabe:", {600, 400}));
    g::XbpIWindow *area = dlg->drawingArea();
    std::unique_ptr<XbpGetController> oCtrl;

    auto *box = new g::XbpStatic(area, nullptr, {132, 72}, {324, 240});
    box->setType(g::StaticGroupBox);
    box->setCaption("Adresseingabe");
    box->setClipSiblings(true);
    box->create();

    for (const Feld &f : felder) {
        auto *label = new g::XbpStatic(box, nullptr, f.labelPos, f.labelSize);
        label->setCaption(f.label);
        label->setFontCompoundName("12.Arial");
        label->setOptions(g::TextRight | g::TextVCenter);
        label->create();

        auto *entry = new g::XbpSLE(box, nullptr, f.entryPos, f.entrySize);
        entry->setBufferLength(f.length);
        entry->setColorBG(g::SysColorField);
        entry->setTabStop(true);
        const std::string field = f.field;
        // Always through the alias, whatever work area is current.
        entry->setDataLink([field](const std::optional<rt::Value> &value) -> rt::Value {
            if (value) {
                db::fieldPut("verkauf", field, *value);
                return *value;
            }
            return rt::text::trim(db::fieldGet("verkauf", field).text());
        });
        entry->create();
        entry->setData();
    }

    auto *speichern = new g::XbpPushButton(area, nullptr, {180, 24}, {96, 24});
    auto *abbruch = new g::XbpPushButton(area, nullptr, {312, 24}, {96, 24});
    for (auto [button, caption] : {std::pair{speichern, "Speichern"}, std::pair{abbruch, "Abbruch"}}) {
        button->setCaption(caption);
        button->setTabStop(true);
        button->setColorBG(g::SysColorButton);
        button->setColorFG(g::SysColorButtonText);
        button->create();
    }
    speichern->activate = [&oCtrl](const g::Param &, const g::Param &, g::XbpPart *) {
        save_adress(oCtrl.get());
        g::postAppEvent(g::ev::Close);
    };
    abbruch->activate = [&oCtrl](const g::Param &, const g::Param &, g::XbpPart *) { oCtrl->killRead(); };

    dlg->show();
    if (main)
        main->disable();

    oCtrl = std::make_unique<XbpGetController>(dlg.get());
    oCtrl->create();

    // While the dialog runs, a close request on the main window ends the read; the close
    // event posted by "Speichern" arrives that way.
    g::Callback before;
    if (main) {
        before = main->close;
        main->close = [&oCtrl](const g::Param &, const g::Param &, g::XbpPart *) { oCtrl->killRead(); };
    }
    oCtrl->read(2);

    if (main) {
        main->close = before;
        main->enable();
    }
    oCtrl.reset();
    dlg->destroy();
    dlg.reset();
    g::clearKeyboardBuffer();
}

} // namespace kw
