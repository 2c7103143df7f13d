/*
 * Takes charge of one window's form. create walks the window's parts, listing data-linked and
 * controller-aware parts in aGetList and tab-stop parts in aControls, which gives the focus order.
 * It replaces their close, focus, keyboard and tab-activate callbacks with its own, keeping each
 * earlier one in aCallback so it can call them on and restore them in destroy. Keys move the focus
 * through nCurrent, thisXbp and lastXbp, and exitState_ records how the focus is leaving so
 * preValidate and postValidate can refuse a move and send the focus back. read loads the data and,
 * when modal, runs the event loop until close validates successfully and ends the controller.
 */
#include "controls/xbpgetc.h"

#include <algorithm>
#include <functional>

#include <QWidget>

#include "platform/gui/boxes.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"

namespace kw {

using rt::gui::Callback;
using rt::gui::Param;
using rt::gui::XbpPart;
namespace ev = rt::gui::ev;
namespace key = rt::gui::key;

namespace {

// A linear search; the lists are short and order-preserving, so no set is used.
bool has(const std::vector<XbpPart *> &list, const XbpPart *xbp) {
    return std::find(list.begin(), list.end(), xbp) != list.end();
}

// A null part counts as invisible, so a position past the list is skipped.
bool visible(const XbpPart *xbp) { return xbp && xbp->isVisibleInWindow(); }

// A null part is ignored, which lets callers pass thisXbp or lastXbp unchecked.
void focusTo(XbpPart *xbp) {
    if (xbp)
        rt::gui::setAppFocus(xbp);
}

} // namespace

// ---- life ---------------------------------------------------------------------------------

XbpGetController::XbpGetController(XbpPart *window) { init(window); }

// Only a collected controller has callbacks to put back, so a controller that was never created or
// already ended does nothing here.
XbpGetController::~XbpGetController() {
    if (collected_)
        destroy();
}

// Only the window and flags are set; the lists are emptied by create.
XbpGetController &XbpGetController::init(XbpPart *window) {
    oWindow = window;
    doPostValidate = true;
    setHome = false;
    return *this;
}

// A second create first restores the callbacks of the first, so the earlier callbacks recorded now
// are the parts' real ones.
XbpGetController &XbpGetController::create(XbpPart *window) {
    // A second collection must not record the first one's callbacks as the earlier ones.
    if (collected_)
        restCallBack();
    aControls.clear();
    aGetList.clear();
    aCallback.clear();
    // Focus positions are 1-based; 1 is the first focus control.
    nCurrent = 1;
    if (window)
        oWindow = window;
    // aNewCB must list its callbacks in the same order as these slots, because both are indexed
    // with the same slot number minus one.
    aGetSet = {&XbpPart::close,           &XbpPart::setInputFocus, &XbpPart::setDisplayFocus,
               &XbpPart::killDisplayFocus, &XbpPart::keyboard,      &XbpPart::tabActivate};
    aNewCB = {
        [this](const Param &a, const Param &b, XbpPart *o) { close(a, b, o); },
        [this](const Param &a, const Param &b, XbpPart *o) { setInputFocus(a, b, o); },
        [this](const Param &a, const Param &b, XbpPart *o) { setDisplayFocus(a, b, o); },
        [this](const Param &a, const Param &b, XbpPart *o) { killDisplayFocus(a, b, o); },
        [this](const Param &a, const Param &b, XbpPart *o) {
            // The first parameter carries the key code.
            keyboard(static_cast<int>(a.number()), b, o);
            // Navigation and application keys are ours alone; a key that only went on to the
            // control's own earlier callback keeps the control's handling, as before.
            if (keyTaken_)
                rt::gui::consumeKey();
        },
        [this](const Param &a, const Param &b, XbpPart *o) { tabActivate(a, b, o); },
    };
    // collect recurses only while aNewCB holds all six callbacks, so it works only after the setup
    // above.
    collected_ = true;
    collect(oWindow);
    return *this;
}

// Parts keep no pointer to a controller that has gone: each controller-aware part is unhooked
// before the original callbacks are restored.
XbpGetController &XbpGetController::destroy() {
    for (XbpPart *xbp : aGetList)
        if (xbp->hasMember("Controller"))
            if (auto *aware = dynamic_cast<ControllerAware *>(xbp))
                aware->controller = nullptr;
    restCallBack();
    aCallback.clear();
    aControls.clear();
    aGetList.clear();
    aGetSet.clear();
    aNewCB.clear();
    thisXbp = nullptr;
    lastXbp = nullptr;
    oWindow = nullptr;
    collected_ = false;
    return *this;
}

// ---- collection and slots -----------------------------------------------------------------

XbpGetController &XbpGetController::collect(XbpPart *xbp) {
    // A controller that has not been created collects nothing.
    if (!xbp || aNewCB.size() != 6)
        return *this;
    // Dialogs and text windows get the close and focus slots, so the controller hears when the
    // window is closed or gains or loses the focus.
    if (xbp->isDerivedFrom("XbpDialog") || xbp->isDerivedFrom("XbpCrt")) {
        saveCallBack(xbp, aGetSet[SlotClose - 1], aNewCB[SlotClose - 1]);
        saveCallBack(xbp, aGetSet[SlotSetInputFocus - 1], aNewCB[SlotSetInputFocus - 1]);
        saveCallBack(xbp, aGetSet[SlotKillDisplayFocus - 1], aNewCB[SlotKillDisplayFocus - 1]);
        saveCallBack(xbp, aGetSet[SlotSetDisplayFocus - 1], aNewCB[SlotSetDisplayFocus - 1]);
    }
    if (xbp->isDerivedFrom("XbpDialog")) {
        // Only the client area holds the form; the frame and its menu bar are not looked at.
        if (auto *dlg = dynamic_cast<rt::gui::XbpDialog *>(xbp))
            collect(dlg->drawingArea());
        return *this;
    }
    // A data-linked part is an edit control; its children are not visited.
    if (xbp->hasMember("dataLink")) {
        addEditControl(xbp);
        if (xbp->hasMember("tabStop"))
            addFocusControl(xbp);
        // The parts inside an edit control (a combo box's entry field) are its own business.
    } else {
        // Tab pages get the activate slot, and other tab-stop parts join the focus order. Children
        // are visited in childList order, so aControls follows that order.
        if (xbp->isDerivedFrom("XbpTabPage"))
            saveCallBack(xbp, aGetSet[SlotTabActivate - 1], aNewCB[SlotTabActivate - 1]);
        else if (xbp->hasMember("tabStop"))
            addFocusControl(xbp);
        const std::vector<XbpPart *> children = xbp->childList();
        for (XbpPart *child : children)
            collect(child);
    }
    if (xbp->hasMember("Controller")) {
        if (auto *aware = dynamic_cast<ControllerAware *>(xbp))
            aware->controller = this;
        // The check against the last entry avoids listing a part that addEditControl has just
        // added.
        if (aGetList.empty() || aGetList.back() != xbp)
            aGetList.push_back(xbp);
    }
    return *this;
}

// Duplicates are skipped. Turning on the tab stop is what lets addFocusControl, which requires
// tabStop(), take the part into the focus order.
XbpGetController &XbpGetController::addEditControl(XbpPart *xbp) {
    if (!xbp || has(aGetList, xbp))
        return *this;
    aGetList.push_back(xbp);
    if (xbp->hasMember("tabStop"))
        xbp->setTabStop(true);
    return *this;
}

XbpGetController &XbpGetController::addFocusControl(XbpPart *xbp) {
    // Taking a slot twice would record our own callback as the earlier one.
    if (!xbp || !xbp->tabStop() || has(aControls, xbp) || aNewCB.size() != 6)
        return *this;
    aControls.push_back(xbp);
    // An XbpGet gets an empty keyboard callback, yet its earlier one is still recorded; other
    // controls send their keys through the controller's keyboard lambda.
    if (xbp->isDerivedFrom("XbpGet"))
        saveCallBack(xbp, aGetSet[SlotKeyboard - 1], Callback{}); // it hands us its keys itself
    else
        saveCallBack(xbp, aGetSet[SlotKeyboard - 1], aNewCB[SlotKeyboard - 1]);
    return *this;
}

// Every replacement is recorded with the callback it displaced, so restCallBack and earlier can
// find it.
XbpGetController &XbpGetController::saveCallBack(XbpPart *xbp, Slot slot, const Callback &replacement) {
    Callback previous = xbp->*slot;
    xbp->*slot = replacement;
    aCallback.push_back({slot, xbp, std::move(previous)});
    return *this;
}

// Slot numbers are 1-based like aGetSet's use; an unknown number or an unrecorded part gives an
// empty callback.
Callback XbpGetController::earlier(XbpPart *xbp, int slot) const {
    return slot >= 1 && slot <= static_cast<int>(aGetSet.size()) ? getCallback(xbp, aGetSet[slot - 1])
                                                                 : Callback{};
}

// The first record for the part and slot wins, which is the one that holds the part's own
// callback.
Callback XbpGetController::getCallback(XbpPart *xbp, Slot slot) const {
    for (const SavedCallback &rec : aCallback)
        if (rec.object == xbp && rec.slot == slot)
            return rec.previous;
    return {};
}

// The records stay in aCallback; create and destroy clear them after restoring.
XbpGetController &XbpGetController::restCallBack() {
    for (const SavedCallback &rec : aCallback)
        rec.object->*rec.slot = rec.previous;
    return *this;
}

// ---- lists and data -----------------------------------------------------------------------

std::vector<XbpPart *> XbpGetController::getList() const { return aGetList; }

// Only parts with a data link are loaded.
XbpGetController &XbpGetController::setData() {
    const std::vector<XbpPart *> list = aGetList; // a data link may end the controller
    for (XbpPart *xbp : list)
        if (auto *ref = dynamic_cast<rt::gui::DataRef *>(xbp); ref && ref->dataLink())
            ref->setData();
    return *this;
}

XbpGetController &XbpGetController::getData() {
    const std::vector<XbpPart *> list = aGetList;
    // Unlike setData, every DataRef part is asked, linked or not.
    for (XbpPart *xbp : list)
        if (auto *ref = dynamic_cast<rt::gui::DataRef *>(xbp))
            ref->getData();
    return *this;
}

// The answer is the 1-based focus position, or 0 when the part is not a focus control.
int XbpGetController::controlPos(XbpPart *xbp) const {
    if (!xbp)
        return 0;
    auto it = std::find(aControls.begin(), aControls.end(), xbp);
    return it == aControls.end() ? 0 : static_cast<int>(it - aControls.begin()) + 1;
}

XbpPart *XbpGetController::controlAt(int pos) const {
    return pos >= 1 && pos <= static_cast<int>(aControls.size()) ? aControls[pos - 1] : nullptr;
}

bool XbpGetController::windowMinimized() const {
    auto *dlg = dynamic_cast<rt::gui::XbpDialog *>(oWindow);
    return dlg && dlg->frameState() == rt::gui::FrameMinimized;
}

// ---- focus --------------------------------------------------------------------------------

XbpPart *XbpGetController::activate() {
    if (!aControls.empty()) {
        if (!controlAt(nCurrent))
            nCurrent = 1;
        thisXbp = controlAt(nCurrent);
        focusTo(thisXbp);
    }
    return thisXbp;
}

// Answers the part that held the focus before, which read gives the focus back to after its loop.
// A start part that is also a focus control becomes the current position.
XbpPart *XbpGetController::getActive(XbpPart *xbp) {
    XbpPart *active = thisXbp ? thisXbp : lastXbp ? lastXbp : rt::gui::setAppFocus();
    // A controller-aware part without a tab stop has no position: the current one stays.
    if (xbp && has(aGetList, xbp))
        if (const int pos = controlPos(xbp))
            nCurrent = pos;
    return active;
}

XbpPart *XbpGetController::down() {
    // One round at most: a form without a visible focus control stays where it is.
    const int n = static_cast<int>(aControls.size());
    for (int i = 0; i < n; ++i) {
        // The position wraps around: with 3 controls, 3 goes to 1. Invisible controls are stepped
        // over.
        nCurrent = nCurrent + 1 > n ? 1 : nCurrent + 1;
        if (visible(controlAt(nCurrent)))
            break;
    }
    return activate();
}

XbpPart *XbpGetController::up() {
    const int n = static_cast<int>(aControls.size());
    for (int i = 0; i < n; ++i) {
        // Wraps the other way: 1 goes to n.
        nCurrent = nCurrent - 1 < 1 ? n : nCurrent - 1;
        if (visible(controlAt(nCurrent)))
            break;
    }
    return activate();
}

XbpPart *XbpGetController::first() {
    if (aControls.empty())
        return activate();
    nCurrent = 1;
    // An invisible first control passes on to the next visible one.
    if (!visible(controlAt(nCurrent)))
        down();
    return activate();
}

XbpPart *XbpGetController::last() {
    if (aControls.empty())
        return activate();
    nCurrent = static_cast<int>(aControls.size());
    // An invisible last control passes back to the previous visible one.
    if (!visible(controlAt(nCurrent)))
        up();
    return activate();
}

// A minimized window is ignored. Returning to the window brings the focus back to lastXbp;
// otherwise the window's own callback runs and the current control is focused.
void XbpGetController::setInputFocus(const Param &, const Param &, XbpPart *) {
    if (windowMinimized())
        return;
    doPostValidate = true;
    if (lastXbp) {
        thisXbp = lastXbp;
        focusTo(thisXbp);
        return;
    }
    if (!thisXbp)
        thisXbp = controlAt(nCurrent);
    if (XbpPart *win = oWindow)
        if (Callback own = earlier(win, SlotSetInputFocus))
            own({}, {}, win);
    focusTo(thisXbp);
}

void XbpGetController::setDisplayFocus(const Param &, const Param &, XbpPart *) {
    if (XbpPart *win = oWindow; win)
        if (Callback own = earlier(win, SlotSetDisplayFocus))
            own({}, {}, win);
    // The window's own display-focus callback runs first, then the focus is set as for an
    // input-focus event.
    setInputFocus();
}

void XbpGetController::killDisplayFocus(const Param &, const Param &, XbpPart *) {
    // By the time the event is handled the focus is in the other window already; the control
    // that had it in ours is the window's own focus child.
    XbpPart *focused = rt::gui::setAppFocus();
    if (!controlPos(focused) && oWindow && oWindow->widget())
        for (QWidget *w = oWindow->widget()->focusWidget(); w; w = w->parentWidget())
            if (XbpPart *p = XbpPart::fromWidget(w)) {
                focused = p;
                break;
            }
    // The control that really held the focus becomes current, even if the controller had not yet
    // heard of it.
    if (const int pos = controlPos(focused); pos && pos != nCurrent) {
        nCurrent = pos;
        thisXbp = focused;
    }
    // ExitBack makes postValidate skip the control that loses the focus now, and makes preValidate
    // return the focus to lastXbp when the window is entered again.
    doPostValidate = false;
    lastXbp = thisXbp;
    thisXbp = nullptr;
    exitState_ = ExitBack;
    if (XbpPart *win = oWindow; win)
        if (Callback own = earlier(win, SlotKillDisplayFocus))
            own({}, {}, win);
}

XbpPart *XbpGetController::tabActivate(const Param &mp1, const Param &mp2, XbpPart *tab) {
    // Outside the return-after-leaving case the tab page's own callback runs as usual.
    XbpPart *from = thisXbp ? thisXbp : lastXbp;
    if (exitState_ != ExitBack || !from) {
        if (Callback own = earlier(tab, SlotTabActivate))
            own(mp1, mp2, tab);
        return tab;
    }
    // The focus belongs back on the current control: its page comes to the front instead.
    XbpPart *p = from->parent();
    // Walks up from the current control to its tab page or inner window and stops at the form
    // window; that part is answered.
    while (p && p != oWindow && !p->isDerivedFrom("XbpTabPage") && !p->isDerivedFrom("XbpIWindow"))
        p = p->parent();
    if (p)
        p->toFront();
    return p;
}

// ---- keys ---------------------------------------------------------------------------------

bool XbpGetController::keyboard(int nKey, const Param &, XbpPart *xbp) {
    // handler stays empty when the key is left to the control; the answer is then false and
    // keyTaken_ is cleared.
    std::function<void(XbpPart *)> handler;
    bool ours = true; // false: the handler is the control's own earlier callback
    // A key with an application callback, as setAppEvent answers it, goes to that callback before
    // any navigation.
    Callback app = rt::gui::setAppEvent(nKey);
    exitState_ = ExitStay;
    // setHome makes the next XbpGet focused by key start at its first position; keys that do not
    // move the focus clear it.
    setHome = true;
    // The controller hears of focus moves by key and by validating controls only; a plain
    // control clicked into is still the key's own control, so the key is judged by it.
    XbpPart *keyXbp = controlPos(xbp) ? xbp : thisXbp;
    auto move = [this](XbpPart *(XbpGetController::*op)()) {
        return [this, op](XbpPart *) { (this->*op)(); };
    };
    if (app) {
        handler = [app, nKey](XbpPart *current) { app(nKey, Param{}, current); };
    } else if (nKey == key::AltF4) {
        if (oWindow)
            rt::gui::postAppEvent(ev::Close, {}, {}, oWindow);
        keyTaken_ = true;
        return true;
    } else if (nKey == key::Tab) {
        exitState_ = ExitDown;
        handler = move(&XbpGetController::down);
    } else if (nKey == key::ShiftTab) {
        exitState_ = ExitUp;
        handler = move(&XbpGetController::up);
    } else if (keyXbp && !keyXbp->childList().empty()) {
        // A compound control handles its other keys itself.
    } else if (nKey == key::CtrlHome) {
        exitState_ = ExitTop;
        handler = move(&XbpGetController::first);
    } else if (nKey == key::CtrlEnd) {
        exitState_ = ExitBottom;
        handler = move(&XbpGetController::last);
    } else if (nKey == key::Enter) {
        // Enter presses a push button and stays in a multi-line edit; anywhere else it moves on
        // like Tab.
        if (keyXbp && keyXbp->isDerivedFrom("XbpPushButton")) {
            rt::gui::postAppEvent(ev::Activate, {}, {}, keyXbp);
            setHome = false;
        } else if (keyXbp && keyXbp->isDerivedFrom("XbpMLE")) {
            // the field keeps its line break
        } else {
            exitState_ = ExitDown;
            handler = move(&XbpGetController::down);
        }
    } else if (nKey == key::Down) {
        exitState_ = ExitDown;
        handler = move(&XbpGetController::down);
    } else if (nKey == key::Up) {
        exitState_ = ExitUp;
        handler = move(&XbpGetController::up);
    } else {
        setHome = false;
        // Any other key goes to the control's own earlier keyboard callback, and ours=false keeps
        // the key from being consumed.
        if (keyXbp)
            if (Callback own = earlier(keyXbp, SlotKeyboard)) {
                handler = [own, nKey](XbpPart *current) { own(nKey, Param{}, current); };
                ours = false;
            }
    }
    if (!handler) {
        keyTaken_ = false;
        return false;
    }
    // A control clicked into becomes current before the handler runs, and the previous current one
    // becomes lastXbp.
    if (const int pos = controlPos(xbp); pos && pos != nCurrent) {
        nCurrent = pos;
        lastXbp = thisXbp;
        thisXbp = xbp;
    }
    handler(thisXbp);
    keyTaken_ = ours; // after the handler: it may have handled keys of its own meanwhile
    return true;
}

// ---- validation ---------------------------------------------------------------------------

bool XbpGetController::preValidate(XbpPart *xbp) {
    bool valid = true;
    if (!xbp)
        xbp = thisXbp;
    // The control being returned to is not pre-validated again, and neither is any control on the
    // way back.
    if (xbp != lastXbp && exitState_ != ExitBack)
        if (auto *v = dynamic_cast<ValidatingControl *>(xbp))
            valid = v->preValidate();
    if (valid) {
        // After a refused exit or after the window lost the focus, the focus goes back to lastXbp.
        // Pending events are drained so queued focus moves do not undo that.
        if (exitState_ == ExitBack && lastXbp) {
            // Coming back after the window lost the focus or a validation failed.
            focusTo(lastXbp);
            valid = false;
            clearEventLoop();
            exitState_ = ExitStay;
        } else {
            thisXbp = lastXbp = xbp;
            if (const int pos = controlPos(xbp))
                nCurrent = pos;
        }
    }
    // A refusal keeps the travel direction: Tab or Down refused at one control goes on to the next
    // visible one, Up goes back. ExitRefused then makes postValidate skip the control left in the
    // process.
    if (!valid) {
        rt::gui::tone(500);
        setHome = true;
        if (exitState_ == ExitUp)
            up();
        else if (exitState_ == ExitDown || !lastXbp)
            down();
        else
            focusTo(lastXbp);
        exitState_ = ExitRefused;
    }
    return valid;
}

bool XbpGetController::postValidate(XbpPart *xbp) {
    bool valid = true;
    if (!xbp)
        xbp = thisXbp;
    // A refused entry, a return, a minimized window that is not being closed, or doPostValidate
    // being off all let the focus leave unchecked.
    const bool skip = !doPostValidate || !xbp || exitState_ == ExitRefused ||
                      exitState_ == ExitBack ||
                      (windowMinimized() && rt::gui::lastAppEvent() != ev::Close);
    if (!skip)
        if (auto *v = dynamic_cast<ValidatingControl *>(xbp)) {
            const bool saved = doPostValidate;
            doPostValidate = false; // focus moves made by the control do not validate again
            // A failed check beeps and sets ExitBack, makes the control current again and gives it
            // back the focus.
            if (!v->postValidate()) {
                rt::gui::tone(1000);
                valid = false;
                lastXbp = xbp;
                exitState_ = ExitBack;
                if (xbp != thisXbp) {
                    thisXbp = xbp;
                    if (const int pos = controlPos(xbp))
                        nCurrent = pos;
                }
                focusTo(xbp);
            }
            doPostValidate = saved;
        }
    // A focus move not started by a key (ExitStay) is recorded as ExitLeft.
    if (exitState_ == ExitStay)
        exitState_ = ExitLeft;
    return valid;
}

// ---- the read -----------------------------------------------------------------------------

XbpGetController &XbpGetController::clearEventLoop() {
    // Only events already pending are handled; the loop also stops on an event without a target.
    while (rt::gui::eventPending()) {
        Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = rt::gui::appEvent(mp1, mp2, target, 0);
        if (code == ev::None || !target)
            break;
        target->handleEvent(code, mp1, mp2);
    }
    return *this;
}

XbpGetController &XbpGetController::read(int pos, bool modal) {
    // Ended (or never created): nothing could end a loop started now.
    if (!collected_)
        return *this;
    // The window is copied because a close that validates successfully calls destroy, which clears
    // oWindow.
    XbpPart *window = oWindow; // a successful close forgets it
    if (window)
        window->show();
    setData();
    // pos counts in aGetList, 1-based; out of range means no start part.
    XbpPart *start =
        pos >= 1 && pos <= static_cast<int>(aGetList.size()) ? aGetList[pos - 1] : nullptr;
    XbpPart *before = getActive(start);
    // A modeless read only sets the focus; the replaced callbacks carry the form from then on.
    if (!modal) {
        activate();
        return *this;
    }
    auto *dlg = dynamic_cast<rt::gui::XbpDialog *>(window);
    if (dlg)
        dlg->setModalState(rt::gui::AppModal);
    readExit = false;
    activate();
    // readExit is set only by close() after a successful validation, or by killRead when there is
    // no window.
    while (!readExit) {
        Param mp1, mp2;
        XbpPart *target = nullptr;
        const int code = rt::gui::appEvent(mp1, mp2, target);
        if (code != ev::None && target)
            target->handleEvent(code, mp1, mp2);
    }
    if (dlg)
        dlg->setModalState(rt::gui::Modeless);
    // The part that had the focus before the read gets it back.
    focusTo(before);
    return *this;
}

XbpGetController &XbpGetController::killRead() {
    // With a window this goes through close, so a failed validation keeps the read running.
    if (oWindow)
        close();
    else
        readExit = true;
    return *this;
}

void XbpGetController::close(const Param &, const Param &, XbpPart *) {
    const bool saved = doPostValidate;
    if (!thisXbp)
        thisXbp = lastXbp;
    // Validation is forced even after the window lost the focus, which had switched doPostValidate
    // off.
    doPostValidate = true;
    readExit = postValidate();
    doPostValidate = saved;
    // On success the window's own close callback runs, then the controller ends and restores all
    // callbacks.
    if (readExit) {
        if (XbpPart *win = oWindow; win)
            if (Callback own = earlier(win, SlotClose))
                own({}, {}, win);
        destroy();
        return;
    }
    rt::gui::msgBox("Illegal data. Please correct before closing the window.");
    // On failure a minimized window is restored so the message and the control being corrected can
    // be seen, and the focus goes to the window and then to the control that failed.
    if (windowMinimized())
        static_cast<rt::gui::XbpDialog *>(oWindow)->setFrameState(rt::gui::FrameNormal);
    focusTo(oWindow);
    focusTo(lastXbp);
}

} // namespace kw
