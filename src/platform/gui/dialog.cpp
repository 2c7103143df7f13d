/*
 * Wraps a top-level Qt window that holds a client-area widget and an optional menu bar, plus menus
 * whose items become Qt actions. createWidget builds the frame and the client area together,
 * create lays them out and places the window, and show places it again if it was not placed yet.
 * Positions use a bottom-left origin converted through desktopHeight, so applyGeometry, currentPos
 * and layoutFrame must keep to the same conversion. Menus keep their items in items_ before any
 * widget exists and turn them into actions on create. A chosen item posts ItemSelected with its
 * 1-based position, and onItemSelected routes it to the item's action or to the menu's callback.
 */
#include "platform/gui/dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include "platform/gui/internal.h"

namespace rt::gui {

// ---- XbpDialog ------------------------------------------------------------------------------

XbpDialog::XbpDialog(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {
    // The client-area part exists from construction, so drawingArea() can be used before create.
    // Its widget is made later in createWidget, and its geometry is set by layoutFrame.
    drawingArea_ = new XbpIWindow(this);
    static_cast<XbpPart *>(drawingArea_)->geometryManaged_ = true;
}

// Going back to modeless re-enables the windows this dialog disabled while application-modal;
// without this they would stay disabled after the dialog is gone.
XbpDialog::~XbpDialog() { setModalState(Modeless); }

// The parent container is ignored: the frame has no Qt parent, so it is always a top-level window.
QWidget *XbpDialog::createWidget(QWidget *) {
    auto *frame = new QWidget(nullptr, Qt::Window);
    // widget_ must be set before applyFlags, which returns at once while widget() is null.
    widget_ = frame; // the drawing area and the flags need it already
    applyFlags();
    frame->setWindowTitle(detail::qtText(title_));
    XbpPart *da = drawingArea_;
    // The client area's widget is made and registered here by hand, as a child of the frame,
    // instead of through the drawing area's own create.
    auto *area = new QWidget(frame);
    da->widget_ = area;
    da->registerWidget(area);
    da->applyPresentation();
    area->setVisible(true);
    // A menu bar asked for before the dialog was created gets its widget now, together with the
    // frame.
    if (menuBar_)
        menuBar_->create();
    return frame;
}

XbpPart &XbpDialog::create() {
    XbpPart::create();
    layoutFrame();
    // A visible dialog is placed here and marked placed, so show does not place it a second time.
    if (visible_ && !placed_) {
        placed_ = true;
        applyGeometry();
    }
    return *this;
}

void XbpDialog::destroy() { XbpPart::destroy(); }

bool XbpDialog::show() {
    visible_ = true;
    QWidget *w = widget();
    if (!w)
        return false;
    // Only when the owner has a widget is the dialog tied to the owner's top-level window.
    if (owner() && owner()->widget()) {
        // winId() forces a native window, so windowHandle() is no longer null on the next line.
        w->winId();
        QWidget *ow = owner()->widget()->window();
        // A dialog is never made transient for its own window.
        if (w->windowHandle() && ow->windowHandle() && ow != w)
            w->windowHandle()->setTransientParent(ow->windowHandle());
    }
    w->show();
    // A dialog created hidden is placed on its first show, once the frame exists on screen and its
    // decorations can be measured.
    if (!placed_) {
        placed_ = true;
        applyGeometry();
    }
    w->raise();
    w->activateWindow();
    return true;
}

// Children made inside the client area are listed by the drawing area, not by the dialog. A child
// that is not among the dialog's own children is therefore passed on to the drawing area.
void XbpDialog::delChild(XbpPart *child) {
    const auto &own = childList();
    if (std::find(own.begin(), own.end(), child) == own.end() && drawingArea_) {
        drawingArea_->delChild(child);
        return;
    }
    XbpPart::delChild(child);
}

XbpMenuBar *XbpDialog::menuBar() {
    if (!menuBar_) {
        menuBar_ = new XbpMenuBar(this);
        // If the dialog already exists, the new bar is built at once, and layoutFrame moves the
        // client area down to make room for it.
        if (isCreated()) {
            menuBar_->create();
            layoutFrame();
        }
    }
    return menuBar_;
}

QWidget *XbpDialog::childContainer() const { return drawingArea_ ? drawingArea_->widget() : nullptr; }

void XbpDialog::applyFlags() {
    QWidget *w = widget();
    if (!w)
        return;
    // The flags are rebuilt from nothing on each call, so clearing a property removes its hint.
    // With taskList off, the window is a Qt::Tool window instead of a normal one.
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!taskList_)
        f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (sysMenu_)
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (minButton_)
        f |= Qt::WindowMinimizeButtonHint;
    // Fixed borders never get a maximize button. For example, border 4 with maxButton on gives no
    // maximize hint and a size fixed at size_.
    if (maxButton_ && border_ != BorderRaisedFixed && border_ != BorderThinFixed)
        f |= Qt::WindowMaximizeButtonHint;
    if (border_ == BorderNone)
        f |= Qt::FramelessWindowHint;
    // setWindowFlags hides a visible widget, so a window that was shown is shown again afterwards.
    const bool shown = w->isVisible();
    w->setWindowFlags(f);
    if (border_ == BorderRaisedFixed || border_ == BorderThinFixed)
        w->setFixedSize(size_.width, size_.height);
    else {
        // Lifting the limits undoes a fixed size left by an earlier fixed border.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (shown)
        w->show();
}

void XbpDialog::layoutFrame() {
    QWidget *w = widget();
    if (!w)
        return;
    int top = 0;
    // The menu bar takes the top strip at its hinted height, and the client area fills the rest.
    // For example, a 400x300 window with a 22-pixel bar puts the area at (0,22) with size 400x278.
    // A window shorter than the bar gives an area of height 0.
    if (menuBar_ && menuBar_->widget()) {
        top = menuBar_->widget()->sizeHint().height();
        menuBar_->widget()->setGeometry(0, 0, w->width(), top);
    }
    if (QWidget *area = childContainer()) {
        area->setGeometry(0, top, w->width(), std::max(0, w->height() - top));
        drawingArea_->relayoutChildren();
    }
    // Controls whose parent is the dialog itself are laid out after the client area.
    relayoutChildren(); // controls made with the dialog itself as parent
}

void XbpDialog::applyGeometry() {
    QWidget *w = widget();
    if (!w)
        return;
    // The fixed size is set again because size_ may have changed since applyFlags ran.
    if (border_ == BorderRaisedFixed || border_ == BorderThinFixed)
        w->setFixedSize(size_.width, size_.height);
    w->resize(size_.width, size_.height);
    // The position is the frame's bottom-left corner, decorations included.
    const int decoration = std::max(0, w->frameGeometry().height() - w->height());
    // For example, desktop height 1080, pos (100,50), size 400x300 and decoration 30 give y = 1080
    // - 50 - 300 - 30 = 700.
    w->move(pos_.x, detail::desktopHeight() - pos_.y - size_.height - decoration);
    layoutFrame();
}

bool XbpDialog::setPos(Point pos) {
    pos_ = pos;
    applyGeometry();
    return true;
}

bool XbpDialog::setSize(Size size) {
    // The current position is read first, so a window the user has moved keeps its bottom-left
    // corner when it is resized.
    pos_ = currentPos();
    size_ = size;
    applyGeometry();
    return true;
}

Point XbpDialog::currentPos() const {
    QWidget *w = widget();
    if (!w)
        return pos_;
    const QRect g = w->frameGeometry();
    // The frame's bottom edge is turned into a bottom-left y. For example, a frame at y 700 with
    // height 330 on a 1080-high desktop gives 1080 - 1030 = 50.
    return {g.x(), detail::desktopHeight() - (g.y() + g.height())};
}

Size XbpDialog::currentSize() const {
    QWidget *w = widget();
    return w ? Size{w->width(), w->height()} : size_;
}

bool XbpDialog::qtEvent(QObject *watched, QEvent *event) {
    // Only the frame's own events are handled; events of its child widgets pass through.
    if (watched != widget())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // A close request is the program's to answer: it becomes a close event.
        event->ignore();
        postAppEvent(ev::Close, {}, {}, this);
        return true;
    case QEvent::WindowActivate:
        // Activation changes are posted as events, and false lets Qt handle them as usual.
        postAppEvent(ev::SetDisplayFocus, {}, {}, this);
        return false;
    case QEvent::WindowDeactivate:
        postAppEvent(ev::KillDisplayFocus, {}, {}, this);
        return false;
    case QEvent::Resize:
        layoutFrame();
        return false;
    default:
        return false;
    }
}

void XbpDialog::setTitle(const std::string &title) {
    title_ = title;
    if (QWidget *w = widget())
        w->setWindowTitle(detail::qtText(title));
}

void XbpDialog::setBorder(int border) {
    border_ = border;
    applyFlags();
}
void XbpDialog::setSysMenu(bool on) {
    sysMenu_ = on;
    applyFlags();
}
void XbpDialog::setMinButton(bool on) {
    minButton_ = on;
    applyFlags();
}
void XbpDialog::setMaxButton(bool on) {
    maxButton_ = on;
    applyFlags();
}
void XbpDialog::setTaskList(bool on) {
    taskList_ = on;
    applyFlags();
}

void XbpDialog::setModalState(int state) {
    // Setting the current state again does nothing, so windows are never disabled twice or
    // re-enabled early.
    if (state == modal_)
        return;
    modal_ = state;
    // Application-modal: every other top-level window is disabled until the dialog is modeless
    // again (Qt's own modality would need the window hidden and shown again).
    if (state == AppModal) {
        // Only created, enabled dialogs on the desktop are disabled. Windows that were already
        // disabled are not recorded, so they stay disabled when this dialog turns modeless.
        for (XbpPart *p : appDesktop()->childList()) {
            if (p == this || !p->isCreated() || !p->isEnabled() || !p->isDerivedFrom("XbpDialog"))
                continue;
            p->disable();
            // QPointer turns null if the widget is destroyed meanwhile, and those entries are
            // skipped when re-enabling.
            blocked_.emplace_back(p->widget());
        }
    } else {
        for (auto &w : blocked_)
            if (w)
                if (XbpPart *p = fromWidget(w.data()))
                    p->enable();
        blocked_.clear();
    }
}

void XbpDialog::setFrameState(int state) {
    frameState_ = state;
    QWidget *w = widget();
    if (!w)
        return;
    // Only the minimized and maximized bits are replaced; the other state bits are kept.
    // FrameNormal, or any other value, sets neither bit.
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == FrameMinimized)
        s |= Qt::WindowMinimized;
    else if (state == FrameMaximized)
        s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

int XbpDialog::frameState() const {
    QWidget *w = widget();
    // Until a widget exists, the stored state is returned. After that, the window's real state
    // wins, so a minimize done by the user shows here.
    if (!w)
        return frameState_;
    if (w->windowState() & Qt::WindowMinimized)
        return FrameMinimized;
    if (w->windowState() & Qt::WindowMaximized)
        return FrameMaximized;
    return FrameNormal;
}

// ---- menus ----------------------------------------------------------------------------------

XbpMenuBase::~XbpMenuBase() = default;

QAction *XbpMenuBase::makeAction(const MenuItem &item, int pos) {
    QObject *owner = widget();
    QAction *a = nullptr;
    // A submenu is created on demand, and its own menu action is reused as the item. An empty
    // caption falls back to the submenu's title.
    if (item.submenu) {
        if (!item.submenu->isCreated())
            item.submenu->create();
        a = item.submenu->qtMenu()->menuAction();
        a->setText(detail::menuCaption(item.caption.empty() ? item.submenu->title() : item.caption));
    } else if (item.style == MenuStyleSeparator) {
        // Separators get no triggered connection, so they never post ItemSelected.
        a = new QAction(owner);
        a->setSeparator(true);
    } else {
        // The action is a child of the menu's widget, and the lambda captures the item's position
        // as it was when the action was made.
        a = new QAction(detail::menuCaption(item.caption), owner);
        QObject::connect(a, &QAction::triggered, a,
                         [this, pos] { postAppEvent(ev::ItemSelected, pos, {}, this); });
    }
    // Only a checked attribute makes the action checkable here; checkItem makes it checkable
    // later.
    if (item.attribute & MenuAttrChecked) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    a->setEnabled(!(item.attribute & MenuAttrDisabled));
    return a;
}

int XbpMenuBase::addItem(const MenuItem &item) {
    Entry e{item, nullptr};
    // Positions are 1-based, so the new item's position is the old count + 1. Before creation, the
    // action stays null and is made in create.
    const int pos = numItems() + 1;
    if (isCreated()) {
        e.action = makeAction(item, pos);
        addQtAction(e.action);
    }
    items_.push_back(e);
    return numItems();
}

int XbpMenuBase::addItem(XbpMenu *submenu) {
    MenuItem item;
    item.submenu = submenu;
    return addItem(item);
}

bool XbpMenuBase::enableItem(int pos) {
    if (pos < 1 || pos > numItems())
        return false;
    // The state is also kept in the item's attribute, so a menu that is not created yet gets it
    // when its actions are made.
    Entry &e = items_[pos - 1];
    e.item.attribute &= ~MenuAttrDisabled;
    if (e.action)
        e.action->setEnabled(true);
    return true;
}

bool XbpMenuBase::disableItem(int pos) {
    if (pos < 1 || pos > numItems())
        return false;
    Entry &e = items_[pos - 1];
    e.item.attribute |= MenuAttrDisabled;
    if (e.action)
        e.action->setEnabled(false);
    return true;
}

bool XbpMenuBase::isItemEnabled(int pos) const {
    return pos >= 1 && pos <= numItems() && !(items_[pos - 1].item.attribute & MenuAttrDisabled);
}

bool XbpMenuBase::checkItem(int pos, bool on) {
    if (pos < 1 || pos > numItems())
        return false;
    Entry &e = items_[pos - 1];
    if (on)
        e.item.attribute |= MenuAttrChecked;
    else
        e.item.attribute &= ~MenuAttrChecked;
    // Unchecking also makes the action checkable, so it shows an empty check mark.
    if (e.action) {
        e.action->setCheckable(true);
        e.action->setChecked(on);
    }
    return true;
}

bool XbpMenuBase::isItemChecked(int pos) const {
    return pos >= 1 && pos <= numItems() && (items_[pos - 1].item.attribute & MenuAttrChecked);
}

MenuItem XbpMenuBase::getItem(int pos) const {
    return pos >= 1 && pos <= numItems() ? items_[pos - 1].item : MenuItem{};
}

QAction *XbpMenuBase::itemAction(int pos) const {
    return pos >= 1 && pos <= numItems() ? items_[pos - 1].action : nullptr;
}

void XbpMenuBase::onItemSelected(const Param &mp1, const Param &mp2) {
    const long long pos = mp1.number();
    // The callback is copied before it runs, so it survives if the callback adds items and items_
    // reallocates.
    if (pos >= 1 && pos <= numItems() && items_[pos - 1].item.action) {
        Callback cb = items_[pos - 1].item.action;
        cb(mp1, mp2, this);
        return;
    }
    if (itemSelected) {
        Callback cb = itemSelected;
        cb(mp1, mp2, this);
    }
}

// The bar's geometry is set by the dialog's layoutFrame.
XbpMenuBar::XbpMenuBar(XbpDialog *dialog) : PartClass(dialog) { geometryManaged_ = true; }

XbpPart &XbpMenuBar::create() {
    if (isCreated())
        return *this;
    auto *dlg = static_cast<XbpDialog *>(parent());
    // While the dialog is not created, the bar stays unbuilt; the dialog's createWidget builds it
    // later.
    if (!dlg->isCreated())
        return *this; // made together with the dialog
    auto *bar = new QMenuBar(dlg->widget());
    // A non-native bar stays inside the window, where layoutFrame places it.
    bar->setNativeMenuBar(false);
    widget_ = bar;
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i].action = makeAction(items_[i].item, static_cast<int>(i + 1));
        addQtAction(items_[i].action);
    }
    bar->show();
    return *this;
}

QMenuBar *XbpMenuBar::qtMenuBar() const { return static_cast<QMenuBar *>(widget()); }

void XbpMenuBar::addQtAction(QAction *action) {
    if (auto *bar = qtMenuBar()) {
        bar->addAction(action);
        // Adding an action can change the bar's hinted height, so the dialog is laid out again.
        static_cast<XbpDialog *>(parent())->layoutFrame();
    }
}

XbpMenu::XbpMenu(XbpPart *parent) : PartClass(parent) {
    geometryManaged_ = true;
    // A menu is hidden until it is popped up or opened from its parent.
    visible_ = false;
}

XbpMenu::~XbpMenu() = default;

XbpPart &XbpMenu::create() {
    if (isCreated())
        return *this;
    // The QMenu has no Qt parent.
    auto *menu = new QMenu;
    menu->setTitle(detail::menuCaption(title_));
    widget_ = menu;
    for (size_t i = 0; i < items_.size(); ++i) {
        items_[i].action = makeAction(items_[i].item, static_cast<int>(i + 1));
        addQtAction(items_[i].action);
    }
    return *this;
}

void XbpMenu::setTitle(const std::string &title) {
    title_ = title;
    if (QMenu *m = qtMenu())
        m->setTitle(detail::menuCaption(title));
}

QMenu *XbpMenu::qtMenu() const { return static_cast<QMenu *>(widget()); }

void XbpMenu::addQtAction(QAction *action) {
    if (QMenu *m = qtMenu())
        m->addAction(action);
}

bool XbpMenu::popUp(XbpPart *owner, Point pos) {
    if (!isCreated())
        create();
    QPoint at(pos.x, pos.y);
    if (owner && owner->widget()) {
        QWidget *w = owner->widget();
        // Owner-relative coordinates are flipped from a bottom-left origin. For example, an owner
        // 200 pixels high with pos (10,20) gives the local point (10,179) before it is mapped to
        // global.
        at = w->mapToGlobal(QPoint(pos.x, w->height() - 1 - pos.y));
    } else {
        at = QPoint(pos.x, detail::desktopHeight() - 1 - pos.y);
    }
    // popup returns at once; the chosen item arrives later as an event.
    qtMenu()->popup(at);
    return true;
}

} // namespace rt::gui
