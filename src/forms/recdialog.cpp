/*
 * Implements the record dialog operations on the current work area. Moving, saving, undoing, new
 * entry and delete each reload the controls or set the enabled state of named controls and record
 * menu items from the position (bof, eof, stored record). The recursive walks (read, write,
 * changed, validate) descend into any child with children of its own, pass over XbpStatic parts
 * and run each data control under a WalkGuard. As a result, an error in one control is dropped and
 * the walk goes on. The dialog's cargo holds the RecordPair that showRecord, DlgNew and DlgUndo
 * share.
 */
#include "forms/recdialog.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/sdimenu.h"

namespace gui = rt::gui;
namespace db = rt::db;

namespace kw {
namespace {

constexpr long kRecordMenu = 2;

// The pointer form of any_cast gives null when cargo is empty or holds another type; cargo is then
// replaced by a pair with both entries set to the current record.
RecordPair &pair(gui::XbpDialog *oDlg) {
    if (auto *p = std::any_cast<RecordPair>(&oDlg->cargo))
        return *p;
    oDlg->cargo = RecordPair{db::recNo(), db::recNo()};
    return *std::any_cast<RecordPair>(&oDlg->cargo);
}

void enable(gui::XbpDialog *oDlg, long name) { EnableXbp(oDlg, name); }
void disable(gui::XbpDialog *oDlg, long name) { DisableXbp(oDlg, name); }
void enableMenu(gui::XbpDialog *oDlg, std::vector<int> items) { EnableXbp(oDlg, kRecordMenu, items); }
void disableMenu(gui::XbpDialog *oDlg, std::vector<int> items) { DisableXbp(oDlg, kRecordMenu, items); }

// While a walk runs, an error in one control breaks out of that control only.
class WalkGuard {
public:
    // The installed handler rethrows each runtime error out of the failing call, so the walk's
    // guarded step can drop it. The destructor puts the previous handler back on every way out of
    // the walk.
    WalkGuard()
        : old_(rt::setErrorHandler([](const rt::RuntimeError &e) -> rt::ErrorAction { throw e; })) {}
    ~WalkGuard() { rt::setErrorHandler(old_); }
    WalkGuard(const WalkGuard &) = delete;
    WalkGuard &operator=(const WalkGuard &) = delete;

private:
    rt::ErrorHandler old_;
};

enum class Kind { Container, Skip, Data };

// The child-count test comes first: the group box of a form is an XbpStatic with children, so it
// is walked into rather than skipped.
Kind kindOf(gui::XbpPart *child) {
    if (!child->childList().empty())
        return Kind::Container;
    if (child->className().find("XbpStatic") != std::string::npos)
        return Kind::Skip;
    return Kind::Data;
}

// Runs fn for one child; an error raised inside is dropped and the walk goes on. A control
// without the data-link protocol (a push button) fails like a control whose method is missing.
template <class Fn>
void guarded(gui::XbpPart *child, Fn &&fn) {
    try {
        // Parts without the data-link interface give null here and are passed over.
        auto *data = dynamic_cast<gui::DataRef *>(child);
        if (!data)
            return;
        fn(*data);
    } catch (const std::exception &) {
    }
}

void WriteChildData(gui::XbpPart *oXbp) {
    WalkGuard guard;
    const std::vector<gui::XbpPart *> children = oXbp->childList();
    for (gui::XbpPart *child : children) {
        switch (kindOf(child)) {
        case Kind::Container: WriteChildData(child); break;
        case Kind::Skip: break;
        case Kind::Data:
            // A value that fails validation is not written but undone, so the control shows its
            // previous value again.
            guarded(child, [](gui::DataRef &d) {
                if (d.validate())
                    d.getData();
                else
                    d.undo();
            });
            break;
        }
    }
}

// Pending edits go to the record shown; on the ghost record they are appended (validated),
// since a lock on the ghost record would write nowhere.
bool writePending(gui::XbpDialog *oDlg) { return DlgWriteData(oDlg, db::eof()); }

// On the ghost record: record menu items 1 and 4, "Next" and "Save" are off; the key field,
// "Undo", "Previous" and menu items 2 and 3 are on. On a stored record, "Previous" is off only at
// bof, and the block below turns the key field, "Save" and "Undo" off.
void setStates(gui::XbpDialog *oDlg) {
    if (db::eof()) {
        disableMenu(oDlg, {1, 4});
        disable(oDlg, 5);
        disable(oDlg, 7);
        enable(oDlg, 4);
        enable(oDlg, 8);
        enable(oDlg, 6);
        enableMenu(oDlg, {2, 3});
    } else if (db::bof()) {
        disable(oDlg, 6);
        enable(oDlg, 5);
    } else {
        enable(oDlg, 6);
        enable(oDlg, 5);
    }
    if (!db::eof()) {
        enableMenu(oDlg, {1, 4});
        disable(oDlg, 4);
        disable(oDlg, 7);
        disable(oDlg, 8);
        disableMenu(oDlg, {2, 3});
    }
}

void showRecord(gui::XbpDialog *oDlg) {
    // The shown record is noted before loading, so that DlgNew can keep it as the record to return
    // to.
    pair(oDlg)[0] = db::recNo();
    DlgReadData(oDlg);
    setStates(oDlg);
}

void enableEditState(gui::XbpDialog *oDlg) {
    enable(oDlg, 7);
    enable(oDlg, 8);
    enableMenu(oDlg, {2, 3});
}

bool isEdit(gui::XbpPart *oXbp) {
    const std::string cls = rt::text::upper(oXbp->className());
    // The upper-cased class name is looked up inside the list text, so "XbpSLE" and "XbpMLE"
    // match. An empty name is excluded because an empty string is found at offset 0.
    return !cls.empty() && std::string_view("XBPSLE,XBPMLE").find(cls) != std::string_view::npos;
}

bool editChanged(gui::XbpPart *oXbp) {
    auto *d = dynamic_cast<gui::DataRef *>(oXbp);
    return d && d->changed();
}

} // namespace

// When the pending edits are not written, the pointer stays, and the controls are reloaded from
// the record either way.
void DlgSkip(gui::XbpDialog *oDlg, long nSkip) {
    if (nSkip != 0) {
        if (!DlgHasChanged(oDlg) || writePending(oDlg))
            db::skip(nSkip);
    } else {
        db::skip(0);
    }
    showRecord(oDlg);
}

void DlgSave(gui::XbpDialog *oDlg) {
    // Taken before the write because appending moves off the ghost record.
    const bool append = db::eof();
    if (!DlgWriteData(oDlg, append))
        return;
    // A new entry is now stored: "Previous" becomes usable and the key field read-only.
    if (append) {
        enable(oDlg, 6);
        disable(oDlg, 4);
    }
    disable(oDlg, 7);
    disable(oDlg, 8);
    enableMenu(oDlg, {1, 4});
    disableMenu(oDlg, {2, 3});
}

void DlgUndo(gui::XbpDialog *oDlg) {
    // Undoing a new entry goes back to the record that was shown when New was chosen; the reload
    // and states follow from DlgSkip(0).
    if (db::eof()) {
        db::goTo(pair(oDlg)[1]);
        enableMenu(oDlg, {1, 2, 4});
    }
    disableMenu(oDlg, {3});
    DlgSkip(oDlg, 0);
}

void DlgNew(gui::XbpDialog *oDlg) {
    RecordPair &p = pair(oDlg);
    // The record to return to is noted before the pending edits are written, and it is kept even
    // if writing them fails.
    p[1] = p[0];
    if (DlgHasChanged(oDlg) && !writePending(oDlg))
        return;
    // The bottom record plus one is the ghost record, where eof is true and setStates enables the
    // editing controls.
    db::goBottom();
    db::skip(1);
    showRecord(oDlg);
    if (gui::XbpPart *key = oDlg->childFromName(4))
        gui::setAppFocus(key);
}

void DlgDelete(gui::XbpDialog *oDlg) {
    // The widget is tracked through a QPointer, which turns null if the widget is destroyed while
    // the confirm box is open; the focus is given back only while it still exists.
    QPointer<QWidget> focusWidget;
    gui::XbpPart *focus = gui::setAppFocus();
    if (focus)
        focusWidget = focus->widget();
    if (gui::confirmBox(nullptr, "Delete this record ?", "Delete", gui::MbYesNo, gui::MbQuestion) == gui::MbRetYes) {
        if (db::rlock()) {
            db::deleteRecord();
            db::unlock();
            DlgSkip(oDlg, 0);
        } else {
            gui::msgBox("Record is currently locked!");
        }
    }
    if (focus && focusWidget)
        gui::setAppFocus(focus);
}

void DlgReadData(gui::XbpPart *oXbp) {
    WalkGuard guard;
    for (gui::XbpPart *child : ChildList(oXbp)) {
        switch (kindOf(child)) {
        case Kind::Container: DlgReadData(child); break;
        case Kind::Skip: break;
        case Kind::Data: guarded(child, [](gui::DataRef &d) { d.setData(); }); break;
        }
    }
}

// Appending validates every control first and writes nothing on failure. A successful append
// serves as the lock, while a stored record must be locked explicitly. The focus is given back on
// every path.
bool DlgWriteData(gui::XbpDialog *oDlg, bool lAppend) {
    gui::XbpPart *focus = gui::setAppFocus();
    QPointer<QWidget> focusWidget = focus ? focus->widget() : nullptr;
    auto giveBack = [&] {
        if (focus && focusWidget)
            gui::setAppFocus(focus);
    };
    bool locked = false;
    bool done = false;
    if (lAppend) {
        if (!DlgValidateData(oDlg)) {
            gui::msgBox("Invalid data");
            giveBack();
            return false;
        }
        locked = db::appendBlank();
    } else {
        locked = db::dbRLock(db::recNo());
    }
    if (locked) {
        WriteChildData(oDlg->drawingArea());
        db::dbRUnlock(db::recNo());
        done = true;
    } else {
        gui::msgBox("Record is currently locked");
    }
    giveBack();
    return done;
}

bool DlgHasChanged(gui::XbpPart *oXbp) {
    WalkGuard guard;
    bool changed = false;
    for (gui::XbpPart *child : ChildList(oXbp)) {
        // The walk stops at the first changed control, and a change found inside a container ends
        // the outer loop too.
        if (changed)
            break;
        switch (kindOf(child)) {
        case Kind::Container: changed = DlgHasChanged(child); break;
        case Kind::Skip: break;
        case Kind::Data: guarded(child, [&](gui::DataRef &d) { changed = d.changed(); }); break;
        }
    }
    return changed;
}

bool DlgValidateData(gui::XbpPart *oXbp) {
    WalkGuard guard;
    bool valid = true;
    for (gui::XbpPart *child : ChildList(oXbp)) {
        if (!valid)
            break;
        switch (kindOf(child)) {
        case Kind::Container: valid = DlgValidateData(child); break;
        case Kind::Skip: break;
        case Kind::Data:
            // The first control that refuses its value stops the walk, beeps and takes the focus
            // so the user sees which one failed.
            guarded(child, [&](gui::DataRef &d) {
                const bool ok = d.validate();
                valid = ok;
                if (!ok) {
                    gui::tone(1000);
                    gui::setAppFocus(child);
                }
            });
            break;
        }
    }
    return valid;
}

void DlgKeyHandler(int nKey, gui::XbpPart *oXbp, const std::vector<gui::XbpPart *> &aControls,
                   gui::XbpDialog *oDlg) {
    if (nKey == gui::key::Enter) {
        // Enter activates a push button through a posted event. In an MLE, Enter is left to the
        // edit.
        if (oXbp->isDerivedFrom("XBPPUSHBUTTON")) {
            gui::postAppEvent(gui::ev::Activate, {}, {}, oXbp);
        } else if (!oXbp->isDerivedFrom("XBPMLE") && !aControls.empty()) {
            const long n = static_cast<long>(aControls.size());
            auto it = std::find(aControls.begin(), aControls.end(), oXbp);
            // pos is the 1-based place of the control, or 0 when it is not in the list. With 3
            // controls and the focus on the third, pos is 3, wraps to 1 and tries aControls[0]
            // first.
            long pos = it == aControls.end() ? 0 : static_cast<long>(it - aControls.begin()) + 1;
            // One full pass at most: a list without an enabled control leaves the focus.
            for (long tries = 0; tries < n; ++tries) {
                pos = pos >= n ? 1 : pos + 1;
                gui::XbpPart *next = aControls[pos - 1];
                if (next->isEnabled()) {
                    gui::setAppFocus(next);
                    break;
                }
            }
        }
        return;
    }
    if (nKey == gui::key::PgDn) {
        // Paging onto the ghost record also ends at eof, so the three tones sound after the last
        // record is passed.
        if (!db::eof())
            DlgSkip(oDlg, 1);
        if (db::eof())
            for (int i = 0; i < 3; ++i)
                gui::tone(500);
        return;
    }
    if (nKey == gui::key::PgUp) {
        if (!db::bof())
            DlgSkip(oDlg, -1);
        if (db::bof())
            for (int i = 0; i < 3; ++i)
                gui::tone(1000);
        return;
    }
    // Other keys matter only for SLE and MLE controls: a change there turns on "Save", "Undo" and
    // the edit menu items.
    if (!isEdit(oXbp))
        return;
    if (editChanged(oXbp)) {
        enableEditState(oDlg);
        return;
    }
    // The callback runs before the edit takes the key: look again once it has.
    QPointer<QWidget> w = oXbp->widget();
    if (!w)
        return;
    QPointer<QWidget> host = oDlg->widget();
    // Qt drops the timer call if w is destroyed first, and the host dialog is checked again
    // inside.
    QTimer::singleShot(0, w, [w, host, oXbp, oDlg] {
        if (w && host && editChanged(oXbp))
            enableEditState(oDlg);
    });
}

std::vector<gui::XbpPart *> ChildList(gui::XbpPart *oXbp) {
    // A dialog's controls live in its drawing area, not directly under it.
    if (oXbp->className() == "XbpDialog")
        return static_cast<gui::XbpDialog *>(oXbp)->drawingArea()->childList();
    return oXbp->childList();
}

bool IsIndexUnique(int nOrder, const rt::Value &xIndexValue) {
    const int order = db::ordNumber();
    const std::uint32_t recno = db::recNo();
    db::ordSetFocus(nOrder);
    // The seek moves the record pointer, so the old order and record are restored afterwards.
    const bool unique = !db::dbSeek(xIndexValue);
    db::ordSetFocus(order);
    db::goTo(recno);
    return unique;
}

// The loop stops at the first missing file; an empty list stays true.
bool AllFilesExist(const std::vector<std::string> &aFiles) {
    bool exist = true;
    for (std::size_t i = 0; i < aFiles.size() && exist; ++i)
        exist = rt::file::exists(aFiles[i]);
    return exist;
}

} // namespace kw
