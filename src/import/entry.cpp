/*
 * Builds the two modal dialogs of the review window on the runtime's GUI layer. Each dialog is
 * made hidden and centred over the main window, then shown while the main window is disabled, and
 * run by an event loop until a button ends it. PassWord loops on single events until its OK
 * handler sets a flag. adresseingabe hands the loop to an XbpGetController whose read ends through
 * killRead. save_adress, run by the Speichern button, stores the edited entries into the current
 * `verkauf` record and copies the address to the other lines of the same shipment under record
 * locks.
 */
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
namespace gui = rt::gui;

namespace {

// The main window's client area size and its position on the desktop.
gui::Point dialogPos(gui::Size dialogSize) {
    // Without a main window the reference is an empty size at the origin, so CenterPos gives a
    // negative offset: for 250 by 150 the point (-125, -75).
    gui::XbpPart *main = gui::setAppWindow();
    gui::Size ref = main ? main->currentSize() : gui::Size{};
    // For a dialog the centre is taken over its drawing area, not its outer frame, while the
    // origin added below is still the frame's position.
    if (auto *dlg = dynamic_cast<gui::XbpDialog *>(main))
        ref = dlg->drawingArea()->currentSize();
    gui::Point p = CenterPos(dialogSize, ref);
    gui::Point origin = main ? main->currentPos() : gui::Point{};
    return {p.x + origin.x, p.y + origin.y};
}

// Hidden, fixed thin frame, no system menu and no frame buttons, owned by the main window.
gui::XbpDialog *newDialog(const std::string &title, gui::Size size) {
    // The parent is the desktop and the owner is the main window. The position is fixed here, from
    // the main window's place and size at this moment.
    auto *dlg = new gui::XbpDialog(gui::appDesktop(), gui::setAppWindow(), dialogPos(size), size, false);
    dlg->setTitle(title);
    dlg->setBorder(gui::BorderThinFixed);
    dlg->setSysMenu(false);
    dlg->setMinButton(false);
    dlg->setMaxButton(false);
    dlg->setFontCompoundName("8.Helv.normal");
    // Closing the frame does not destroy the dialog: it only posts an application Close event for
    // whatever loop is running to act on.
    dlg->close = [](const gui::Param &, const gui::Param &, gui::XbpPart *) { gui::postAppEvent(gui::ev::Close); };
    dlg->create();
    return dlg;
}

// Takes one event from the application queue and hands it to the part it is addressed to; an event
// without a target is taken and dropped.
void runEvent() {
    gui::Param mp1, mp2;
    gui::XbpPart *target = nullptr;
    const int code = gui::appEvent(mp1, mp2, target);
    if (target)
        target->handleEvent(code, mp1, mp2);
}

} // namespace

// Half the difference on each axis: a 250 by 150 rectangle inside 600 by 400 starts at (175, 125).
// A rectangle larger than the reference gets a negative offset.
gui::Point CenterPos(gui::Size aSize, gui::Size aRefSize) {
    return {(aRefSize.width - aSize.width) / 2, (aRefSize.height - aSize.height) / 2};
}

std::string PassWord(std::string_view cUserID, std::string_view text) {
    gui::XbpPart *main = gui::setAppWindow();
    std::unique_ptr<gui::XbpDialog> dlg(newDialog("Bitte eingeben:", {250, 150}));
    gui::XbpIWindow *area = dlg->drawingArea();
    area->setFontCompoundName("8.Helv.normal");

    auto *label = new gui::XbpStatic(area, nullptr, {8, 84}, {80, 20});
    label->setCaption(std::string(text));
    label->setOptions(gui::TextRight);
    label->create();

    auto *entry = new gui::XbpSLE(area, nullptr, {101, 83}, {116, 22});
    // The length of cUserID, not its content, sets how many characters the entry accepts: a
    // six-character cUserID allows six.
    entry->setBufferLength(static_cast<int>(cUserID.size()));
    entry->setTabStop(true);
    // BeginGroup here and EndGroup on the button make the entry and the button one tab group.
    entry->setGroup(gui::BeginGroup);
    entry->create();

    auto *ok = new gui::XbpPushButton(area, nullptr, {101, 11}, {75, 25});
    ok->setCaption("OK");
    ok->setTabStop(true);
    ok->setGroup(gui::EndGroup);
    ok->create();

    bool done = false;
    // Captures the local flag by reference; the handler only runs inside the loop below, while the
    // flag is alive.
    ok->activate = [&done](const gui::Param &, const gui::Param &, gui::XbpPart *) { done = true; };
    // The dialog has no cancel: Enter and Esc on the button both confirm.
    ok->keyboard = [ok](const gui::Param &mp1, const gui::Param &, gui::XbpPart *) {
        if (mp1.number() == gui::key::Enter || mp1.number() == gui::key::Esc) {
            // Posting Activate to the button runs the same handler as a click, and consumeKey
            // keeps the key from being handled any further.
            gui::postAppEvent(gui::ev::Activate, {}, {}, ok);
            gui::consumeKey();
        }
    };

    dlg->show();
    // The main window stays disabled for the whole loop, which makes the prompt modal; it is
    // enabled again before the dialog is destroyed.
    if (main)
        main->disable();
    gui::setAppFocus(entry);
    done = false;
    // Only the OK handler sets done, so the loop runs until the button is activated by a click,
    // Enter or Esc.
    while (!done)
        runEvent();

    // Read while the dialog still exists: an entry of " abc " comes back as "ABC".
    std::string result = rt::text::allTrim(rt::text::upper(entry->editBuffer()));
    if (main)
        main->enable();
    dlg->destroy();
    dlg.reset();
    // Keys still queued when the dialog closes are dropped instead of reaching the main window.
    gui::clearKeyboardBuffer();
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
    // With deleted records hidden, deleted lines of the shipment are left out; the current line is
    // taken even when it is deleted.
    const bool versteckt = db::setDeleted();
    // A full scan by record number moves the record pointer, so the pointer is put back on hier
    // before anything else happens.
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
            gui::msgBox("Die Adresse wurde nicht gespeichert: eine Zeile der Sendung ist gesperrt.");
            return octrl;
        }
    }
    // Only now do the entries reach the record, through their data links into `verkauf`. The six
    // fields are then read back from that record, so the copies get the stored values.
    octrl->getData();
    std::vector<rt::Value> adresse;
    for (const char *feld : kAdresse)
        adresse.push_back(db::fieldGet(feld));
    for (std::uint32_t r : sendungsZeilen) {
        // The current line already holds the edited address.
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
        gui::Point labelPos;
        gui::Size labelSize;
        gui::Point entryPos;
        gui::Size entrySize;
        int length;
        const char *field;
    };
    // Each row gives the place and size of a label and of an entry in the group box, the entry's
    // maximum length and the `verkauf` field it edits.
    static const Feld felder[] = {
        {"Name:", {48, 192}, {48, 24}, {108, 192}, {204, 24}, 50, "empfaenger"},
        {"Adresse1:", {12, 156}, {84, 24}, {108, 156}, {204, 24}, 50, "adresse1"},
        {"Adresse2:", {12, 120}, {84, 24}, {108, 120}, {204, 24}, 50, "adresse2"},
        {"Plz:", {48, 84}, {48, 24}, {108, 84}, {36, 24}, 5, "plz"},
        {"Stadt:", {48, 48}, {48, 24}, {108, 48}, {204, 24}, 50, "stadt"},
        {"Land:", {48, 12}, {48, 24}, {108, 12}, {48, 24}, 10, "land"},
    };

    gui::XbpPart *main = gui::setAppWindow();
    std::unique_ptr<gui::XbpDialog> dlg(newDialog("Adresseingabe:", {600, 400}));
    gui::XbpIWindow *area = dlg->drawingArea();
    std::unique_ptr<XbpGetController> oCtrl;

    auto *box = new gui::XbpStatic(area, nullptr, {132, 72}, {324, 240});
    box->setType(gui::StaticGroupBox);
    box->setCaption("Adresseingabe");
    box->setClipSiblings(true);
    box->create();

    for (const Feld &f : felder) {
        auto *label = new gui::XbpStatic(box, nullptr, f.labelPos, f.labelSize);
        label->setCaption(f.label);
        label->setFontCompoundName("12.Arial");
        label->setOptions(gui::TextRight | gui::TextVCenter);
        label->create();

        auto *entry = new gui::XbpSLE(box, nullptr, f.entryPos, f.entrySize);
        entry->setBufferLength(f.length);
        entry->setColorBG(gui::SysColorField);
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
        // Loads the record's current value into the entry as soon as the entry exists.
        entry->setData();
    }

    auto *speichern = new gui::XbpPushButton(area, nullptr, {180, 24}, {96, 24});
    auto *abbruch = new gui::XbpPushButton(area, nullptr, {312, 24}, {96, 24});
    for (auto [button, caption] : {std::pair{speichern, "Speichern"}, std::pair{abbruch, "Abbruch"}}) {
        button->setCaption(caption);
        button->setTabStop(true);
        button->setColorBG(gui::SysColorButton);
        button->setColorFG(gui::SysColorButtonText);
        button->create();
    }
    // oCtrl is still empty here; both handlers only run inside read, after it has been made.
    speichern->activate = [&oCtrl](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        save_adress(oCtrl.get());
        gui::postAppEvent(gui::ev::Close);
    };
    // Cancelling ends the read without getData, so nothing is stored.
    abbruch->activate = [&oCtrl](const gui::Param &, const gui::Param &, gui::XbpPart *) { oCtrl->killRead(); };

    dlg->show();
    if (main)
        main->disable();

    // Made over the dialog itself, after the dialog is shown and all its controls exist.
    oCtrl = std::make_unique<XbpGetController>(dlg.get());
    oCtrl->create();

    // While the dialog runs, a close request on the main window ends the read; the close
    // event posted by "Speichern" arrives that way.
    gui::Callback before;
    if (main) {
        // The main window's own close handler is kept and put back after the read, whatever ended
        // it.
        before = main->close;
        main->close = [&oCtrl](const gui::Param &, const gui::Param &, gui::XbpPart *) { oCtrl->killRead(); };
    }
    oCtrl->read(2);

    if (main) {
        main->close = before;
        main->enable();
    }
    // The controller is released before the dialog it was made over.
    oCtrl.reset();
    dlg->destroy();
    dlg.reset();
    gui::clearKeyboardBuffer();
}

} // namespace kw
