#pragma once
// The base of every window and control ("part"), and the data-link protocol of edit controls.
//
// A part is made in two steps: the constructor takes parent, owner, position, size and
// visibility; properties may be set; create() then makes the Qt widget. Parts are owned by
// their parent part (top-level windows by the desktop): a parent deletes its children.
// destroy() releases the widget and keeps the object (it may be created again).
#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/gui/events.h"
#include "platform/gui/types.h"

class QEvent;

namespace rt::gui {

class XbpHelpLabel;

// Case-blind comparison of class and member names.
bool sameName(std::string_view a, std::string_view b);

// Tab groups (setGroup).
inline constexpr int NoGroup = 0;
inline constexpr int BeginGroup = 1;
inline constexpr int WithinGroup = 2;
inline constexpr int EndGroup = 3;

// System colours for setColorBG / setColorFG; any value >= 0 is an RGB colour 0xRRGGBB.
inline constexpr long SysColorButton = -40;     // button face
inline constexpr long SysColorField = -47;      // entry-field background
inline constexpr long SysColorButtonText = -58; // button text
inline constexpr long ColorDefault = -255;      // the style's own colour

class XbpPart {
public:
    explicit XbpPart(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                     Size size = {}, bool visible = true);
    virtual ~XbpPart();
    XbpPart(const XbpPart &) = delete;
    XbpPart &operator=(const XbpPart &) = delete;

    // ---- class and capabilities ---------------------------------------------------------
    virtual std::string className() const { return "XbpPart"; }
    // Is the part of that class or derived from it (case-blind)?
    virtual bool isDerivedFrom(std::string_view cls) const { return sameName(cls, "XbpPart"); }
    // Does the part have a member of that name (case-blind): "cargo" for every part; "tabStop"
    // for focusable controls; "dataLink" and "changed" for parts with a data link.
    virtual bool hasMember(std::string_view name) const;

    // ---- tree ---------------------------------------------------------------------------
    XbpPart *parent() const { return parent_; }
    XbpPart *owner() const { return owner_; }
    void setOwner(XbpPart *owner) { owner_ = owner; }
    const std::vector<XbpPart *> &childList() const { return children_; }
    void setName(long name) { name_ = name; }
    long name() const { return name_; } // 0: none
    // The first descendant (depth first, creation order) with that name, or nullptr.
    XbpPart *childFromName(long name) const;
    // Takes a child out of the part (a dialog also takes children of its drawing area): its
    // windows are released and it is no longer part of the screen. The object itself stays
    // valid until the program ends, since callbacks may still hold it.
    virtual void delChild(XbpPart *child);

    // ---- life ---------------------------------------------------------------------------
    virtual XbpPart &create();
    virtual void destroy();
    bool isCreated() const { return !widget_.isNull(); }
    virtual bool show();
    virtual bool hide();
    bool enable();
    bool disable();
    bool isEnabled() const;
    bool isVisible() const; // the part's own visibility, whatever its window shows
    virtual bool toFront();

    // ---- geometry (bottom-left origin, y upwards) -----------------------------------------
    virtual bool setPos(Point pos);
    virtual bool setSize(Size size);
    bool setPosAndSize(Point pos, Size size);
    virtual Point currentPos() const;
    virtual Size currentSize() const;

    // ---- presentation -------------------------------------------------------------------
    // Compound font name: "<points>.<face>[.<style>...]", e.g. "8.Helv", "12.Arial",
    // "8.Helv.normal", "10.Arial.bold". Windows faces map to installed fonts.
    void setFontCompoundName(const std::string &name);
    const std::string &fontCompoundName() const { return font_; }
    void setColorFG(long color);
    void setColorBG(long color);
    long colorFG() const { return fg_; }
    long colorBG() const { return bg_; }
    void setClipSiblings(bool on) { clipSiblings_ = on; } // kept for the program; no effect
    void setClipChildren(bool on) { clipChildren_ = on; }
    bool clipSiblings() const { return clipSiblings_; }
    bool clipChildren() const { return clipChildren_; }

    // ---- focus and tab order -------------------------------------------------------------
    bool tabStop() const { return tabStop_; }
    virtual void setTabStop(bool on);
    int group() const { return group_; }
    void setGroup(int group) { group_ = group; }
    bool hasInputFocus() const;
    // Shown inside its window: the part and every container between it and its window are
    // visible (a control on a tab page behind another, or in a hidden group box, is not).
    // False before create. The window itself may still be hidden.
    bool isVisibleInWindow() const;

    // F1 help bound to this part (usually a window); F1 anywhere below it shows the help.
    void setHelpLink(XbpHelpLabel *link) { helpLink_ = link; }
    XbpHelpLabel *helpLink() const { return helpLink_; }

    // Free data the program attaches to the part.
    std::any cargo;

    // ---- callback slots -----------------------------------------------------------------
    Callback close, keyboard, activate, itemSelected, itemMarked, itemRbDown, selected;
    Callback setInputFocus, killInputFocus, setDisplayFocus, killDisplayFocus, tabActivate;
    Callback resize, move, paint, helpRequest;
    Callback lbDown, lbUp, lbDblClick, rbDown, rbUp;

    // ---- events -------------------------------------------------------------------------
    // Runs the callback slot of the event and the part's default behaviour.
    virtual void handleEvent(int code, const Param &mp1, const Param &mp2);

    // Default behaviour, one method per event; each runs the slot, then the control's own
    // handling. Subclasses replace them (and call the base where the control's own handling
    // is wanted).
    virtual void onKeyboard(int key);     // slot, then the widget's own key handling
                                          // (skipped after consumeKey())
    virtual void onSetInputFocus();
    virtual void onKillInputFocus();
    virtual void onSetDisplayFocus();
    virtual void onKillDisplayFocus();
    virtual void onLbDown(Point pos);
    virtual void onLbUp(Point pos);
    virtual void onLbDblClick(Point pos);
    virtual void onRbDown(Point pos);
    virtual void onRbUp(Point pos);
    virtual void onActivate();
    virtual void onItemSelected(const Param &mp1, const Param &mp2);
    virtual void onItemMarked(const Param &mp1, const Param &mp2);
    virtual void onItemRbDown(const Param &mp1, const Param &mp2);
    virtual void onSelected(const Param &mp1);
    virtual void onTabActivate();
    virtual void onResize(Size oldSize, Size newSize);
    virtual void onClose();

    // ---- Qt side ------------------------------------------------------------------------
    QWidget *widget() const { return widget_.data(); }
    // The widget that holds the children's widgets.
    virtual QWidget *childContainer() const { return widget(); }
    // The part that owns a widget (through the widgets registered for it), or nullptr.
    static XbpPart *fromWidget(const QObject *widget);

protected:
    struct DesktopTag {};
    explicit XbpPart(DesktopTag) {}
    // Makes the Qt widget inside the parent's container (nullptr for top-level windows).
    virtual QWidget *createWidget(QWidget *parentContainer);
    // Routes the Qt events of an inner widget to this part (keys, focus, mouse).
    void registerWidget(QObject *inner);
    // A hook that sees every Qt event of the part's widgets before the runtime turns it into a
    // queue event; answer true to swallow it.
    virtual bool qtEvent(QObject *watched, QEvent *event);
    // The control's own handling of a key (after the keyboard callback); by default the key
    // goes to the widget as if typed (deliverKey).
    virtual void keyDefault(int key);
    // Hands a key to the part's widget as if typed.
    void deliverKey(int key);
    // Puts the widget at pos/size inside its container (bottom-left origin).
    virtual void applyGeometry();
    void applyPresentation();
    // Re-places every child inside this part's container (after the container changed size).
    void relayoutChildren();
    bool isTopLevel() const;

    QPointer<QWidget> widget_;
    Point pos_;
    Size size_;
    bool visible_ = true;
    bool enabled_ = true;
    bool geometryManaged_ = false; // placed by its parent (a dialog's client area)

private:
    friend class Bridge;
    friend class XbpDialog;
    void detachChild(XbpPart *child);

    XbpPart *parent_ = nullptr;
    XbpPart *owner_ = nullptr;
    std::vector<XbpPart *> children_;
    long name_ = 0;
    std::string font_;
    long fg_ = ColorDefault;
    long bg_ = ColorDefault;
    bool clipSiblings_ = false;
    bool clipChildren_ = false;
    bool tabStop_ = false;
    int group_ = NoGroup;
    XbpHelpLabel *helpLink_ = nullptr;
    std::vector<QPointer<QObject>> registered_;
};

// Called from a keyboard callback: the key has been dealt with, so the control's own handling
// of it (caret, character, Qt's focus step on Tab) does not run.
void consumeKey();

// The data-link protocol: edit controls, check boxes and the like load their value through a
// data link and store it back through it when the program asks.
class DataRef {
public:
    virtual ~DataRef() = default;

    virtual void setDataLink(DataLink link) { link_ = std::move(link); }
    virtual const DataLink &dataLink() const { return link_; }

    // Loads the value from the data link (nothing without one) and shows it.
    virtual void setData();
    // Shows a value; it becomes the value to undo to, and changed() becomes false.
    virtual void setData(const rt::Value &value) = 0;
    // The value shown; stored through the data link when there is one (changed() stays).
    virtual rt::Value getData();
    // The value the control shows now.
    virtual rt::Value editValue() const = 0;
    // Back to the value last shown by setData.
    virtual void undo() { setData(original_); }

    // The control's own check of its value: the validation callback (given the control),
    // true when there is none.
    using Validator = std::function<bool(DataRef &)>;
    void setValidate(Validator check) { validator_ = std::move(check); }
    virtual bool validate() { return validator_ ? Validator(validator_)(*this) : true; }

    // Has the user changed the value since it was last shown by setData?
    virtual bool changed() const { return changed_; }
    virtual void setChanged(bool on) { changed_ = on; }

protected:
    DataLink link_;
    Validator validator_;
    rt::Value original_;
    bool changed_ = false;
};

// A class or member name as a template argument (a string literal).
template <std::size_t N>
struct PartName {
    char text[N]{};
    constexpr PartName(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The class and capability tests of a part class, written once: a class derived from Base that
// answers to the class name Name (className, isDerivedFrom) and has the members Members besides
// those of Base (hasMember). A part class derives from PartClass<"XbpName", Base, "member"...>
// and initialises it with Base's constructor arguments.
template <PartName Name, class Base, PartName... Members>
class PartClass : public Base {
public:
    using Base::Base;
    std::string className() const override { return std::string(Name.view()); }
    bool isDerivedFrom(std::string_view cls) const override {
        return sameName(cls, Name.view()) || Base::isDerivedFrom(cls);
    }
    bool hasMember(std::string_view name) const override {
        return (sameName(name, Members.view()) || ...) || Base::hasMember(name);
    }
};

// The inner window: a plain container (also the client area of a dialog).
class XbpIWindow : public PartClass<"XbpIWindow", XbpPart> {
public:
    using PartClass::PartClass;
};

} // namespace rt::gui
