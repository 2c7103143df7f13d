#pragma once
// The input controller: turns a window full of ordinary controls into a keyboard-driven entry
// form. It makes no control of its own; it walks the window's parts once, keeps the edit
// controls (parts with a data link) and the focus controls (parts with a tab stop), takes
// over a fixed set of callback slots and gives them back when it ends.
//
// A screen uses it like this:
//     kw::XbpGetController ctl(dialog);
//     ctl.create();        // collects the controls, takes the slots over
//     ctl.read(2);         // loads the controls, focus on the 2nd edit control, modal loop
// and, from a button callback while the read runs, ctl.getData() to store every control
// through its data link, or ctl.killRead() to end the read. A read ends with a successful
// close, which destroys the controller: a new read needs a new controller.
#include <vector>

#include "platform/gui/part.h"

namespace kw {

class XbpGetController;

// A control that judges its own entry and exit. The controller asks preValidate before the
// control is entered and postValidate before it is left (the control tells it about focus
// changes, see ControllerAware). A control without it is always valid.
class ValidatingControl {
public:
    virtual ~ValidatingControl() = default;
    virtual bool preValidate() { return true; }
    virtual bool postValidate() { return true; }
};

// A control that talks back to its controller: the controller's collection sets `controller`
// and its destroy clears it. A part carrying this answers hasMember("controller"); it is
// expected to call controller->preValidate(this) when it gets the input focus and
// controller->postValidate(this) when it loses it, and may hand keys it leaves alone to
// controller->keyboard(key). One whose class is (derived from) "XbpGet" has its keyboard slot
// emptied while the controller runs: it calls keyboard() itself.
class ControllerAware {
public:
    virtual ~ControllerAware() = default;
    XbpGetController *controller = nullptr;
};

class XbpGetController {
public:
    using XbpPart = rt::gui::XbpPart;
    using Param = rt::gui::Param;
    using Callback = rt::gui::Callback;

    // Codes of exitState(): how the focus is leaving the current control.
    static constexpr int ExitNone = -1;    // before the first key: equals no code
    static constexpr int ExitStay = 0;     // no move pending
    static constexpr int ExitUp = 1;       // Shift+Tab, Up
    static constexpr int ExitDown = 2;     // Tab, Enter, Down
    static constexpr int ExitTop = 3;      // Ctrl+Home
    static constexpr int ExitBottom = 4;   // Ctrl+End
    static constexpr int ExitLeft = 6;     // left with no move pending
    static constexpr int ExitRefused = 8;  // a control refused to be entered
    static constexpr int ExitBack = 10;    // window lost the focus, or a validation failed:
                                           // the focus belongs back on the last control

    // new(oWindow): the window may be given here or to create().
    explicit XbpGetController(XbpPart *window = nullptr);
    // A controller that goes while it still holds slots gives them back (its window must
    // still exist then).
    ~XbpGetController();
    XbpGetController(const XbpGetController &) = delete;
    XbpGetController &operator=(const XbpGetController &) = delete;

    XbpGetController &init(XbpPart *window);
    // Collects the window's controls and takes the slots over; once per controller. Without
    // any window it collects nothing.
    XbpGetController &create(XbpPart *window = nullptr);
    // Gives every slot back and forgets the lists; the window and its controls stay.
    XbpGetController &destroy();

    // The window's slots (replacement callbacks call these; their arguments are ignored).
    void setDisplayFocus(const Param & = {}, const Param & = {}, XbpPart * = nullptr);
    void killDisplayFocus(const Param & = {}, const Param & = {}, XbpPart * = nullptr);
    void setInputFocus(const Param & = {}, const Param & = {}, XbpPart * = nullptr);
    void close(const Param & = {}, const Param & = {}, XbpPart * = nullptr);

    XbpGetController &addEditControl(XbpPart *xbp);
    XbpGetController &addFocusControl(XbpPart *xbp);

    // A tab page is being activated; answers the page that comes to the front.
    XbpPart *tabActivate(const Param &mp1, const Param &mp2, XbpPart *tab);
    // A key reached focus control xbp (nullptr: the current control). True when the
    // controller ran a handler for it (or posted the close event).
    bool keyboard(int key, const Param &mp2 = {}, XbpPart *xbp = nullptr);

    // Moves over the focus controls with wrap-around, skipping hidden ones; answer the new
    // current control.
    XbpPart *first();
    XbpPart *last();
    XbpPart *up();
    XbpPart *down();

    // xbp (default: the current control) is about to be entered / left. False: refused (the
    // focus went elsewhere) / failed (the focus is back on it).
    bool preValidate(XbpPart *xbp = nullptr);
    bool postValidate(XbpPart *xbp = nullptr);

    // Dispatches every pending event (none is dropped).
    XbpGetController &clearEventLoop();
    // Shows the window, loads every edit control and gives the focus to the edit control at
    // pos (from 1, collection order; a position outside the list keeps the current one).
    // Modal: runs the event loop until the read ends, then puts the focus back where it was.
    // Does nothing before create() and after destroy().
    XbpGetController &read(int pos = 1, bool modal = true);
    // Ends the read as closing the window would (a failing validation keeps it running).
    XbpGetController &killRead();
    // The current control (or the last one, or the part with the focus); with an edit
    // control given, it becomes the current position.
    XbpPart *getActive(XbpPart *xbp = nullptr);

    // The edit controls in collection order (a copy).
    std::vector<XbpPart *> getList() const;
    // Loads every edit control from its data link / stores every one through it. Both do
    // nothing after destroy.
    XbpGetController &setData();
    XbpGetController &getData();

    bool doPostValidate = true; // post-validation happens only while true
    bool setHome = false;       // an entering edit control puts its caret at the start
    int exitState() const { return exitState_; }

protected:
    using Slot = Callback XbpPart::*; // a slot accessor: names the slot it reads and writes

    struct SavedCallback {
        Slot slot = nullptr;
        XbpPart *object = nullptr;
        Callback previous;
    };

    XbpGetController &collect(XbpPart *xbp);
    XbpGetController &saveCallBack(XbpPart *xbp, Slot slot, const Callback &replacement);
    Callback getCallback(XbpPart *xbp, Slot slot) const;
    XbpGetController &restCallBack();
    XbpPart *activate();

    // Slot indexes of aGetSet / aNewCB (from 1, as the slots are numbered).
    static constexpr int SlotClose = 1, SlotSetInputFocus = 2, SlotSetDisplayFocus = 3,
                         SlotKillDisplayFocus = 4, SlotKeyboard = 5, SlotTabActivate = 6;

    std::vector<XbpPart *> aControls;      // focus controls, collection order
    std::vector<XbpPart *> aGetList;       // edit and controller-aware controls
    std::vector<SavedCallback> aCallback;  // one record per replaced slot, in order
    std::vector<Slot> aGetSet;             // slot accessor i at index i - 1
    std::vector<Callback> aNewCB;          // replacement callback i at index i - 1
    int nCurrent = 1;                      // position (from 1) in aControls
    XbpPart *oWindow = nullptr;
    XbpPart *thisXbp = nullptr;            // the current control
    XbpPart *lastXbp = nullptr;            // the control to return to
    bool readExit = false;
    int exitState_ = ExitNone;

private:
    int controlPos(XbpPart *xbp) const; // position in aControls, 0 when absent
    XbpPart *controlAt(int pos) const;
    Callback earlier(XbpPart *xbp, int slot) const; // getCallback by slot index
    bool windowMinimized() const;
    bool keyTaken_ = false; // the last key ran a handler of the controller or the application
    bool collected_ = false;
};

} // namespace kw
