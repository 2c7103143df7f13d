#pragma once
// Top-level windows and menus.
#include <string>
#include <vector>

#include "platform/gui/part.h"

class QAction;
class QMenu;
class QMenuBar;

namespace rt::gui {

class XbpMenuBar;
class XbpMenu;

// Border styles (setBorder): 4 and 10 are fixed frames that cannot be resized (10 the thin
// one), 0 no frame; every other value a sizeable frame (the default, 2).
inline constexpr int BorderNone = 0;
inline constexpr int BorderSizeable = 2;
inline constexpr int BorderRaisedFixed = 4;
inline constexpr int BorderThinFixed = 10;

// Modal states (setModalState) and frame states (setFrameState).
inline constexpr int Modeless = 1;
inline constexpr int AppModal = 2;
inline constexpr int FrameMinimized = 1;
inline constexpr int FrameMaximized = 2;
inline constexpr int FrameNormal = 3;

// A top-level window with a client area (drawingArea) for its controls and an optional menu
// bar. Its position counts from the desktop's bottom-left corner; its size is the whole
// window (menu bar and client area), without the window manager's decorations. A close
// request (the frame's close button, Alt+F4) does not close it: it becomes a close event.
class XbpDialog : public PartClass<"XbpDialog", XbpPart> {
public:
    explicit XbpDialog(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                       Size size = {}, bool visible = true);
    ~XbpDialog() override;


    XbpPart &create() override;
    void destroy() override;
    bool show() override;
    void delChild(XbpPart *child) override;

    // The client area; exists from construction, its widget from create().
    XbpIWindow *drawingArea() const { return drawingArea_; }
    // The menu bar, made on first use.
    XbpMenuBar *menuBar();
    bool hasMenuBar() const { return menuBar_ != nullptr; }

    void setTitle(const std::string &title); // OEM text
    const std::string &title() const { return title_; }
    void setBorder(int border);
    int border() const { return border_; }
    void setSysMenu(bool on);
    bool sysMenu() const { return sysMenu_; }
    void setMinButton(bool on);
    bool minButton() const { return minButton_; }
    void setMaxButton(bool on);
    bool maxButton() const { return maxButton_; }
    void setTaskList(bool on);
    bool taskList() const { return taskList_; }
    void setIcon(long icon) { icon_ = icon; }
    long icon() const { return icon_; }

    // Application-modal (2): every other top-level window is disabled; modeless (1) enables
    // again the windows that this disabled.
    void setModalState(int state);
    int modalState() const { return modal_; }
    void setFrameState(int state);
    int frameState() const;

    bool setPos(Point pos) override;
    bool setSize(Size size) override;
    Point currentPos() const override;
    Size currentSize() const override;
    QWidget *childContainer() const override;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;
    bool qtEvent(QObject *watched, QEvent *event) override;
    void applyGeometry() override;

private:
    friend class XbpMenuBar;
    void applyFlags();
    void layoutFrame();

    XbpIWindow *drawingArea_ = nullptr;
    XbpMenuBar *menuBar_ = nullptr;
    std::string title_;
    int border_ = BorderSizeable;
    bool sysMenu_ = true, minButton_ = true, maxButton_ = true, taskList_ = true;
    long icon_ = 0;
    int modal_ = Modeless;
    int frameState_ = FrameNormal;
    bool placed_ = false; // placed again once shown, when the frame's decorations are known
    std::vector<QPointer<QWidget>> blocked_; // windows disabled while application-modal
};

// ---- menus ----------------------------------------------------------------------------
inline constexpr int MenuStyleSeparator = 4;   // item style: a separator
inline constexpr int MenuAttrChecked = 8192;   // item attribute: checked
inline constexpr int MenuAttrDisabled = 16384; // item attribute: disabled

struct MenuItem {
    std::string caption;         // OEM text, "~" before the access key; empty for a separator
    Callback action{};           // runs when the item is chosen, instead of itemSelected
    int style = 0;               // MenuStyleSeparator for a separator
    int attribute = 0;           // MenuAttrDisabled, MenuAttrChecked
    XbpMenu *submenu = nullptr;  // the item opens this menu
};

// Items are numbered from 1 in the order they were added; separators count. Choosing an item
// posts ItemSelected (mp1 = its position) to the menu; handled, it runs the item's action
// or, without one, the menu's itemSelected callback with (position, nil, menu).
class XbpMenuBase : public XbpPart {
public:
    using XbpPart::XbpPart;
    ~XbpMenuBase() override;

    int addItem(const MenuItem &item); // answers the number of items
    int addItem(XbpMenu *submenu);     // the submenu under its title
    bool enableItem(int pos);
    bool disableItem(int pos);
    bool isItemEnabled(int pos) const;
    bool checkItem(int pos, bool on = true);
    bool isItemChecked(int pos) const;
    int numItems() const { return static_cast<int>(items_.size()); }
    MenuItem getItem(int pos) const;
    QAction *itemAction(int pos) const; // the Qt action of an item (tests, shortcuts)

    void onItemSelected(const Param &mp1, const Param &mp2) override;

protected:
    virtual void addQtAction(QAction *action) = 0;
    QAction *makeAction(const MenuItem &item, int pos);

    struct Entry {
        MenuItem item;
        QAction *action = nullptr;
    };
    std::vector<Entry> items_;
};

class XbpMenuBar : public PartClass<"XbpMenubar", XbpMenuBase> {
public:
    explicit XbpMenuBar(XbpDialog *dialog);
    XbpPart &create() override;
    QMenuBar *qtMenuBar() const;

protected:
    void addQtAction(QAction *action) override;
};

class XbpMenu : public PartClass<"XbpMenu", XbpMenuBase> {
public:
    // parent: the menu bar or menu it opens from, or the desktop (nullptr) for a context menu.
    explicit XbpMenu(XbpPart *parent = nullptr);
    ~XbpMenu() override;
    XbpPart &create() override;
    void setTitle(const std::string &title); // OEM text with "~"
    const std::string &title() const { return title_; }
    // Opens the menu as a context menu at pos inside owner (bottom-left origin) and returns
    // at once; the chosen item arrives as an ItemSelected event.
    bool popUp(XbpPart *owner, Point pos);
    QMenu *qtMenu() const;

protected:
    void addQtAction(QAction *action) override;

private:
    std::string title_;
    QMenu *menu_ = nullptr;
};

} // namespace rt::gui
