/*
 * Implements the part base class, which wraps a Qt widget and turns its Qt input into queue
 * events. One Bridge object filters every registered widget and posts keys, focus changes, mouse
 * buttons and resizes as events for the owning part. handleEvent later dispatches each fetched
 * event to a virtual on... method, which runs the matching callback slot. Parts form a tree: the
 * constructor links each part into its parent (the desktop by default), create builds parent
 * widgets first, destroy drops the widgets but keeps the objects, and the destructor deletes
 * children. Font, colours and geometry are reapplied on every change; positions use a bottom-left
 * origin.
 */
#include "platform/gui/part.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "platform/gui/help.h"
#include "platform/gui/internal.h"
#include "platform/gui/keys.h"
#include "platform/gui/language.h"
#include "platform/text/text.h"

namespace rt::gui {

// ASCII case-insensitive equality; the unsigned char cast keeps tolower defined for bytes above
// 127.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// ---- the bridge: Qt events of the parts' widgets become queue events ----------------------

class Bridge : public QObject {
public:
    // Allocated once and never deleted, so the filter and its table are never destroyed while
    // widgets still point at them.
    static Bridge &instance() {
        static Bridge *b = new Bridge; // lives as long as the program
        return *b;
    }
    // Maps each registered Qt object to its part: the part's widget and any inner objects it
    // registers. Entries are removed by destroy, by the destructor, or by the object's destroyed
    // signal.
    QHash<const QObject *, XbpPart *> parts;

    // Objects not in the table pass untouched. The part's qtEvent override sees each event first
    // and may swallow it before the generic translation.
    bool eventFilter(QObject *watched, QEvent *event) override {
        XbpPart *p = parts.value(watched, nullptr);
        if (!p)
            return false;
        if (p->qtEvent(watched, event))
            return true;
        return translate(p, watched, event);
    }

private:
    // Converts a Qt position (top-left origin, possibly in an inner widget's coordinates) to the
    // part's bottom-left coordinates: in a widget 100 high, Qt y 0 becomes 99 and y 99 becomes 0.
    static Point upPoint(XbpPart *p, QObject *watched, QPointF local) {
        QWidget *w = p->widget();
        QPoint q = local.toPoint();
        if (auto *inner = qobject_cast<QWidget *>(watched); inner && w && inner != w)
            q = inner->mapTo(w, q);
        const int h = w ? w->height() : 0;
        return {q.x(), h - 1 - q.y()};
    }

    static bool translate(XbpPart *p, QObject *watched, QEvent *event) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // While the runtime itself sends a key to a widget (deliverKey), the key must reach Qt
            // unhandled, or it would be queued again instead of being handled.
            if (detail::deliveringKey())
                return false;
            auto *ke = static_cast<QKeyEvent *>(event);
            const int code = key::fromQt(*ke);
            if (!code)
                return false;
            // The key is swallowed now and comes back later as a Keyboard event; the Qt event is
            // kept so deliverKey can replay it to the same receiver.
            detail::postQtKey(p, code, *ke, watched);
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            auto *fe = static_cast<QFocusEvent *>(event);
            // Focus that follows the window's activation or a popup is not the control's:
            // the window's display-focus events carry that.
            if (fe->reason() == Qt::ActiveWindowFocusReason || fe->reason() == Qt::PopupFocusReason)
                return false;
            postAppEvent(event->type() == QEvent::FocusIn ? ev::SetInputFocus : ev::KillInputFocus,
                         {}, {}, p);
            // Focus, mouse and resize events are only reported; returning false lets Qt handle
            // them as usual.
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            const Point at = upPoint(p, watched, me->position());
            int code = 0;
            if (me->button() == Qt::LeftButton)
                code = event->type() == QEvent::MouseButtonPress     ? ev::LbDown
                       : event->type() == QEvent::MouseButtonRelease ? ev::LbUp
                                                                     : ev::LbDblClick;
            else if (me->button() == Qt::RightButton && event->type() != QEvent::MouseButtonDblClick)
                code = event->type() == QEvent::MouseButtonPress ? ev::RbDown : ev::RbUp;
            if (code)
                postAppEvent(code, at, {}, p);
            return false;
        }
        case QEvent::Resize: {
            // A part's child container may be a widget other than its own. Resizing the container
            // re-places the children, because their Qt y depends on the container's height.
            if (watched == p->childContainer() || watched == p->widget()) {
                auto *re = static_cast<QResizeEvent *>(event);
                if (watched == p->childContainer())
                    p->relayoutChildren();
                // The first resize has an invalid old size and is not reported. Resize carries the
                // old size in mp1 and the new one in mp2.
                if (watched == p->widget() && re->oldSize().isValid() && re->oldSize() != re->size())
                    postAppEvent(ev::Resize, Size{re->oldSize().width(), re->oldSize().height()},
                                 Size{re->size().width(), re->size().height()}, p);
            }
            return false;
        }
        default:
            return false;
        }
    }
};

// ---- XbpPart ------------------------------------------------------------------------------

XbpPart::XbpPart(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : pos_(pos), size_(size), visible_(visible), parent_(parent ? parent : appDesktop()),
      owner_(owner) {
    // A part is in its parent's child list from construction on, before any widget exists.
    parent_->children_.push_back(this);
}

XbpPart::~XbpPart() {
    // Children are deleted from a copy, because each child's destructor removes itself from
    // children_ while the loop runs.
    auto children = children_;
    for (XbpPart *c : children)
        delete c;
    if (parent_)
        parent_->detachChild(this);
    for (auto &o : registered_)
        if (o)
            Bridge::instance().parts.remove(o.data());
    // Queued events that still name this part are dropped, so appEvent cannot hand out a deleted
    // target later.
    detail::purgeTarget(this);
    delete widget_.data();
}

void XbpPart::detachChild(XbpPart *child) {
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

bool XbpPart::hasMember(std::string_view name) const {
    // Only "cargo" exists on every part; "dataLink" and "changed" exist only on DataRef parts.
    // Names compare without regard to case.
    if (sameName(name, "cargo"))
        return true;
    if (dynamic_cast<const DataRef *>(this))
        return sameName(name, "dataLink") || sameName(name, "changed");
    return false;
}

// Depth-first search. Name 0 never matches, so parts without a name cannot be found.
XbpPart *XbpPart::childFromName(long name) const {
    for (XbpPart *c : children_) {
        if (c->name_ == name && name != 0)
            return c;
        if (XbpPart *d = c->childFromName(name))
            return d;
    }
    return nullptr;
}

// Unlike delete, the child object stays alive: its widget goes, it leaves the tree with no parent,
// and retire keeps it valid until the program ends.
void XbpPart::delChild(XbpPart *child) {
    if (!child || std::find(children_.begin(), children_.end(), child) == children_.end())
        return;
    child->hide();
    child->destroy();
    detachChild(child);
    child->parent_ = nullptr;
    detail::retire(child);
}

XbpPart *XbpPart::fromWidget(const QObject *widget) {
    return Bridge::instance().parts.value(widget, nullptr);
}

bool XbpPart::isTopLevel() const {
    return parent_ && parent_ == appDesktop();
}

QWidget *XbpPart::createWidget(QWidget *parentContainer) {
    return new QWidget(parentContainer);
}

XbpPart &XbpPart::create() {
    if (isCreated())
        return *this;
    QWidget *container = nullptr;
    // Parents are created first, because a child's widget needs its parent's container. A
    // top-level part gets no Qt parent and so becomes a window of its own.
    if (parent_ && parent_ != appDesktop()) {
        if (!parent_->isCreated())
            parent_->create();
        container = parent_->childContainer();
    }
    QWidget *w = createWidget(container);
    widget_ = w;
    registerWidget(w);
    applyPresentation();
    applyGeometry();
    w->setEnabled(enabled_);
    // A tab stop needs keyboard focus: widgets that refuse focus are raised to StrongFocus, while
    // widgets that already accept focus keep their policy.
    if (tabStop_ && w->focusPolicy() == Qt::NoFocus)
        w->setFocusPolicy(Qt::StrongFocus);
    w->setVisible(visible_);
    return *this;
}

// Deletes the widgets of the whole subtree but keeps every part object and its settings, so create
// can build them again.
void XbpPart::destroy() {
    for (XbpPart *c : children_)
        c->destroy();
    for (auto &o : registered_)
        if (o)
            Bridge::instance().parts.remove(o.data());
    registered_.clear();
    delete widget_.data();
    widget_ = nullptr;
}

void XbpPart::registerWidget(QObject *inner) {
    if (!inner)
        return;
    Bridge &b = Bridge::instance();
    b.parts.insert(inner, this);
    inner->installEventFilter(&b);
    registered_.emplace_back(inner);
    // Objects that Qt deletes itself leave the table at once, so the filter never looks up a freed
    // pointer.
    QObject::connect(inner, &QObject::destroyed, &b,
                     [inner] { Bridge::instance().parts.remove(inner); });
}

bool XbpPart::qtEvent(QObject *, QEvent *) { return false; }

bool XbpPart::show() {
    visible_ = true;
    if (QWidget *w = widget()) {
        w->show();
        if (w->isWindow())
            w->raise();
    }
    return true;
}

bool XbpPart::hide() {
    visible_ = false;
    if (QWidget *w = widget())
        w->hide();
    return true;
}

bool XbpPart::enable() {
    enabled_ = true;
    if (QWidget *w = widget())
        w->setEnabled(true);
    return true;
}

bool XbpPart::disable() {
    enabled_ = false;
    if (QWidget *w = widget())
        w->setEnabled(false);
    return true;
}

bool XbpPart::isEnabled() const { return enabled_; }
bool XbpPart::isVisible() const { return visible_; }

bool XbpPart::toFront() {
    if (QWidget *w = widget()) {
        w->raise();
        if (w->isWindow())
            w->activateWindow();
    }
    return true;
}

bool XbpPart::setPos(Point pos) {
    const Point old = pos_;
    pos_ = pos;
    applyGeometry();
    // Move is posted only when the position really changes, with the old position in mp1 and the
    // new one in mp2; setSize and setPosAndSize post nothing.
    if (!(old == pos))
        postAppEvent(ev::Move, old, pos, this);
    return true;
}

bool XbpPart::setSize(Size size) {
    size_ = size;
    applyGeometry();
    return true;
}

bool XbpPart::setPosAndSize(Point pos, Size size) {
    pos_ = pos;
    size_ = size;
    applyGeometry();
    return true;
}

Point XbpPart::currentPos() const { return pos_; }

// A part placed by a layout (geometryManaged_) reports its widget's real size, not the stored one.
Size XbpPart::currentSize() const {
    if (geometryManaged_ && widget())
        return {widget()->width(), widget()->height()};
    return size_;
}

// Converts the stored bottom-left position to Qt's top-left: child widgets measure from their
// parent widget's height, windows from the desktop's.
void XbpPart::applyGeometry() {
    QWidget *w = widget();
    if (!w || geometryManaged_)
        return;
    int h = 0;
    if (QWidget *c = w->parentWidget(); c && !w->isWindow())
        h = c->height();
    else
        h = detail::desktopHeight();
    // Example: in a container 300 high, pos {10, 20} and size {75, 25} give Qt y = 300 - 20 - 25 =
    // 255.
    w->setGeometry(pos_.x, h - pos_.y - size_.height, size_.width, size_.height);
}

// Windows among the children are skipped, because they measure from the desktop, not from this
// container.
void XbpPart::relayoutChildren() {
    for (XbpPart *c : children_)
        if (c->isCreated() && !c->widget()->isWindow())
            c->applyGeometry();
}

bool XbpPart::isVisibleInWindow() const {
    QWidget *w = widget();
    return w && w->isVisibleTo(w->window());
}

// Walks up from the focused widget to the first widget that has a part. Focus in an inner widget
// counts for its part; focus in a nested part does not count for its parent.
bool XbpPart::hasInputFocus() const {
    QWidget *f = QApplication::focusWidget();
    for (QWidget *w = f; w; w = w->parentWidget()) {
        if (XbpPart *p = fromWidget(w))
            return p == this;
    }
    return false;
}

void XbpPart::setTabStop(bool on) {
    tabStop_ = on;
    if (QWidget *w = widget())
        w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

// ---- presentation ---------------------------------------------------------------------------

namespace {

// Known face names, compared in lower case, map to the Liberation families; any other name is used
// as given.
QString installedFace(const std::string &face) {
    const std::string f = rt::text::lowerAscii(face);
    static const char *sans[] = {"helv", "helvetica", "arial", "ms sans serif", "ms shell dlg",
                                 "system", "tahoma", "verdana", "segoe ui", "microsoft sans serif"};
    static const char *serif[] = {"times", "tms rmn", "times new roman", "roman", "georgia"};
    static const char *mono[] = {"courier", "courier new", "system vio", "fixedsys",
                                 "lucida console", "consolas", "alaska crt"};
    for (const char *s : sans)
        if (f == s)
            return "Liberation Sans";
    for (const char *s : serif)
        if (f == s)
            return "Liberation Serif";
    for (const char *s : mono)
        if (f == s)
            return "Liberation Mono";
    return QString::fromStdString(face);
}

// Non-negative values are 0xRRGGBB: 0x0000FF gives red 0, green 0, blue 255. Negative values
// select a palette colour of the application, either for the role the constant names or for the
// caller's role.
QColor colorOf(long value, QPalette::ColorRole sysRole) {
    if (value >= 0)
        return QColor((value >> 16) & 255, (value >> 8) & 255, value & 255);
    QPalette::ColorRole role = sysRole;
    if (value == SysColorButton)
        role = QPalette::Button;
    else if (value == SysColorField)
        role = QPalette::Base;
    else if (value == SysColorButtonText)
        role = QPalette::ButtonText;
    return QApplication::palette().color(role);
}

} // namespace

// Compound font name to a Qt font: "8.Helv", "12.Arial.bold", "10.Courier New.italic".
QFont detail::fontFromCompoundName(const std::string &name, const QFont &base) {
    QFont f = base;
    std::vector<std::string> parts;
    std::stringstream ss(name);
    for (std::string item; std::getline(ss, item, '.');)
        parts.push_back(item);
    if (parts.empty())
        return f;
    size_t i = 0;
    char *end = nullptr;
    // A leading number becomes the point size only if the whole first item parses as a positive
    // number. "Arial.bold" therefore keeps the base size and takes "Arial" as the family.
    const double points = std::strtod(parts[0].c_str(), &end);
    if (end && *end == '\0' && points > 0) {
        f.setPointSizeF(points);
        i = 1;
    }
    if (i < parts.size()) {
        f.setFamily(installedFace(parts[i]));
        ++i;
    }
    // Bold and italic are reset so that the name alone decides them; underline and strikeout keep
    // the base font's setting.
    f.setBold(false);
    f.setItalic(false);
    for (; i < parts.size(); ++i) {
        const std::string s = rt::text::lowerAscii(parts[i]);
        if (s == "bold")
            f.setBold(true);
        else if (s == "italic")
            f.setItalic(true);
        else if (s == "underscore" || s == "underline")
            f.setUnderline(true);
        else if (s == "strikeout")
            f.setStrikeOut(true);
    }
    return f;
}

void XbpPart::setFontCompoundName(const std::string &name) {
    font_ = name;
    applyPresentation();
}

void XbpPart::setColorFG(long color) {
    fg_ = color;
    applyPresentation();
}

void XbpPart::setColorBG(long color) {
    bg_ = color;
    applyPresentation();
}

void XbpPart::applyPresentation() {
    QWidget *w = widget();
    if (!w)
        return;
    if (!font_.empty())
        w->setFont(detail::fontFromCompoundName(font_, QApplication::font()));
    // With both colours at ColorDefault, the widget keeps its inherited palette untouched.
    if (fg_ != ColorDefault || bg_ != ColorDefault) {
        QPalette pal = w->palette();
        if (fg_ != ColorDefault) {
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                pal.setColor(role, colorOf(fg_, role));
        }
        if (bg_ != ColorDefault) {
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
                pal.setColor(role, colorOf(bg_, role));
            // Without auto-fill, a plain widget does not paint its background, so the background
            // colour would not show.
            w->setAutoFillBackground(true);
        }
        w->setPalette(pal);
    }
}

// ---- events ---------------------------------------------------------------------------------

namespace {
// Runs a slot from a copy: a callback may replace its own slot while it runs.
void run(const Callback &slot, const Param &mp1, const Param &mp2, XbpPart *self) {
    if (!slot)
        return;
    Callback cb = slot;
    cb(mp1, mp2, self);
}
} // namespace

// Turns a fetched queue event into a virtual on... call, so subclasses can override the reaction;
// Move, Paint and HelpRequest run their slots directly, and unknown codes are ignored.
void XbpPart::handleEvent(int code, const Param &mp1, const Param &mp2) {
    switch (code) {
    case ev::Keyboard: onKeyboard(static_cast<int>(mp1.number())); break;
    case ev::SetInputFocus: onSetInputFocus(); break;
    case ev::KillInputFocus: onKillInputFocus(); break;
    case ev::SetDisplayFocus: onSetDisplayFocus(); break;
    case ev::KillDisplayFocus: onKillDisplayFocus(); break;
    case ev::LbDown: onLbDown(mp1.point()); break;
    case ev::LbUp: onLbUp(mp1.point()); break;
    case ev::LbDblClick: onLbDblClick(mp1.point()); break;
    case ev::RbDown: onRbDown(mp1.point()); break;
    case ev::RbUp: onRbUp(mp1.point()); break;
    case ev::Activate: onActivate(); break;
    case ev::ItemSelected: onItemSelected(mp1, mp2); break;
    case ev::ItemMarked: onItemMarked(mp1, mp2); break;
    case ev::ItemRbDown: onItemRbDown(mp1, mp2); break;
    case ev::Selected: onSelected(mp1); break;
    case ev::TabActivate: onTabActivate(); break;
    case ev::Resize: onResize(mp1.size(), mp2.size()); break;
    case ev::Move: run(move, mp1, mp2, this); break;
    case ev::Paint: run(paint, mp1, mp2, this); break;
    case ev::HelpRequest:
        run(helpRequest, mp1, mp2, this);
        // After the program's helpRequest slot has run, the nearest part up the parent chain that
        // has a help link shows its help; only the first one found does.
        for (XbpPart *p = this; p; p = p->parent())
            if (p->helpLink()) {
                p->helpLink()->showHelp();
                break;
            }
        break;
    case ev::Close: onClose(); break;
    default: break;
    }
}

namespace {
// Set by consumeKey from within a keyboard callback, to stop the default handling of the key being
// handled.
bool g_keyConsumed = false;
} // namespace

void consumeKey() { g_keyConsumed = true; }

// Runs the program's keyboard slot first. Only if the slot neither consumed the key nor moved the
// focus does F1 become a help request (when some ancestor has a help link), or the key go on to
// keyDefault.
void XbpPart::onKeyboard(int key) {
    QWidget *before = QApplication::focusWidget();
    // The callback may run loops of its own that handle other keys: keep the outer state.
    const bool outer = g_keyConsumed;
    g_keyConsumed = false;
    run(keyboard, key, {}, this);
    const bool consumed = g_keyConsumed;
    // Restored so that a consumeKey in a nested loop, for another key, does not leak into this
    // key, and this key's state does not leak out.
    g_keyConsumed = outer;
    if (consumed)
        return;
    if (QApplication::focusWidget() != before)
        return; // the callback moved the focus: the key is not this control's any more
    if (key == key::F1) {
        for (XbpPart *p = this; p; p = p->parent())
            if (p->helpLink()) {
                handleEvent(ev::HelpRequest, {}, {});
                return;
            }
    }
    keyDefault(key);
}

void XbpPart::keyDefault(int key) { deliverKey(key); }

// Prefers the original Qt event kept when the key was posted; otherwise builds one from the code
// with toQt, and drops codes that no key produces.
void XbpPart::deliverKey(int code) {
    QPointer<QObject> receiver;
    std::unique_ptr<QKeyEvent> ke = detail::takeFetchedKey(this, code, receiver);
    if (!ke) {
        key::QtKey k;
        if (!key::toQt(code, k))
            return;
        ke = std::make_unique<QKeyEvent>(QEvent::KeyPress, k.key, k.modifiers, k.text);
    }
    QObject *target = receiver.data();
    // Without a receiver belonging to this part, the key goes to the focused widget if it lies
    // inside this part's widget and belongs to this part; otherwise it goes to the widget itself,
    // or to its focus proxy.
    if (!target || fromWidget(target) != this) {
        QWidget *w = widget();
        if (!w)
            return;
        QWidget *f = QApplication::focusWidget();
        target = (f && (f == w || w->isAncestorOf(f)) && fromWidget(f) == this) ? f : w;
        if (QWidget *proxy = w->focusProxy(); target == w && proxy)
            target = proxy;
    }
    // The flag lets the bridge pass this event through; the previous value is restored so that
    // nested deliveries keep the outer state.
    const bool was = detail::deliveringKey();
    detail::setDeliveringKey(true);
    QCoreApplication::sendEvent(target, ke.get());
    detail::setDeliveringKey(was);
}

void XbpPart::onSetInputFocus() { run(setInputFocus, {}, {}, this); }
void XbpPart::onKillInputFocus() { run(killInputFocus, {}, {}, this); }
void XbpPart::onSetDisplayFocus() { run(setDisplayFocus, {}, {}, this); }
void XbpPart::onKillDisplayFocus() { run(killDisplayFocus, {}, {}, this); }
void XbpPart::onLbDown(Point pos) { run(lbDown, pos, {}, this); }
void XbpPart::onLbUp(Point pos) { run(lbUp, pos, {}, this); }
void XbpPart::onLbDblClick(Point pos) { run(lbDblClick, pos, {}, this); }
void XbpPart::onRbDown(Point pos) { run(rbDown, pos, {}, this); }
void XbpPart::onRbUp(Point pos) { run(rbUp, pos, {}, this); }
void XbpPart::onActivate() { run(activate, {}, {}, this); }
void XbpPart::onItemSelected(const Param &mp1, const Param &mp2) { run(itemSelected, mp1, mp2, this); }
void XbpPart::onItemMarked(const Param &mp1, const Param &mp2) { run(itemMarked, mp1, mp2, this); }
void XbpPart::onItemRbDown(const Param &mp1, const Param &mp2) { run(itemRbDown, mp1, mp2, this); }
void XbpPart::onSelected(const Param &mp1) { run(selected, mp1, {}, this); }
void XbpPart::onTabActivate() { run(tabActivate, {}, {}, this); }
void XbpPart::onResize(Size oldSize, Size newSize) { run(resize, oldSize, newSize, this); }
void XbpPart::onClose() { run(close, {}, {}, this); }

// ---- DataRef --------------------------------------------------------------------------------

void DataRef::setData() {
    // The link is copied first, because the call may replace link_. Calling it with nullopt asks
    // for the current value, which then goes into the control.
    if (link_) {
        DataLink link = link_;
        setData(link(std::nullopt));
    }
}

// The edited value is passed through the link when one is set, and the link's answer is returned;
// without a link, the edited value itself is returned.
rt::Value DataRef::getData() {
    rt::Value v = editValue();
    if (link_) {
        DataLink link = link_;
        v = link(v);
    }
    return v;
}

} // namespace rt::gui

// Qt's own texts in the program's language before the first window; every GUI program has
// parts, so this runs wherever the runtime is used.
static void startLanguage() { rt::gui::useLanguage(); }
// Runs when the QCoreApplication is constructed, so Qt's translations are installed before any
// widget text is made.
Q_COREAPP_STARTUP_FUNCTION(startLanguage)

namespace rt::gui::detail {
QString qtText(const std::string &oem) { return QString::fromStdString(rt::text::oemToUtf8(oem)); }
std::string oemText(const QString &text) { return rt::text::utf8ToOem(text.toStdString()); }
QString menuCaption(const std::string &oem) {
    QString s = qtText(oem);
    // Literal ampersands are doubled first so they stay visible; then "~" becomes Qt's access-key
    // marker: "~File & Edit" gives "&File && Edit".
    s.replace("&", "&&");
    s.replace("~", "&");
    return s;
}
} // namespace rt::gui::detail
