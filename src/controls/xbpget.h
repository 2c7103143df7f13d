#pragma once
// The picture-mask edit control: a single-line field that edits one typed value (text,
// number, date, logical) through a picture. The mask logic is the engine's (rt::get::Get),
// kept hidden in an InvisibleGet; the control keeps the field's text and caret in step with
// the engine's buffer and position, and loads and stores the value through its data link.
//
// It lives under an input controller: the controller's collection sets `controller`, the
// control asks it to pre-validate when it gets the focus and to post-validate when it loses
// it, and hands it the keys it does not handle itself.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/xbpgetc.h"
#include "platform/get/get.h"
#include "platform/gui/controls.h"

namespace rt::gui {
class XbpMenu;
}

namespace kw {

// The engine with its screen output switched off.
class InvisibleGet : public rt::get::Get {
public:
    // Row, column and colour are accepted and ignored: there is no text screen.
    InvisibleGet &init(int nRow, int nCol, rt::get::VarBlock bVarBlock, std::string cVarName,
                       std::optional<std::string> cPicture, std::string cColor = {},
                       rt::get::CheckBlock bValid = {}, rt::get::CheckBlock bWhen = {});
    InvisibleGet &display() override { return *this; }
    static void initClass() { rt::get::Get::initClass(); }
};

class XbpGet : public rt::gui::PartClass<"XbpGet", rt::gui::XbpSLE, "controller", "value", "picture", "preBlock", "postBlock">,
               public ValidatingControl,
               public ControllerAware {
public:
    using Marks = rt::gui::Marks;
    using Point = rt::gui::Point;
    using Size = rt::gui::Size;
    using XbpPart = rt::gui::XbpPart;
    // Validation callbacks: called with the control, answer whether it may be entered / left.
    using Block = std::function<bool(XbpGet *)>;

    XbpGet(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {}, Size size = {},
           bool visible = true);
    ~XbpGet() override;


    // Builds the engine over `value` (loaded from the data link, which must be set) and the
    // window; the field takes exactly as many characters as the formatted value is wide.
    XbpPart &create() override;

    // Loads a value (from the data link when none is given) and shows it.
    void SetData(const std::optional<rt::Value> &xData = std::nullopt);
    // Stores the edited value through the data link and answers it; with lSetOriginal it also
    // becomes the value to undo to.
    rt::Value GetData(bool lSetOriginal = true);
    void Undo();
    void SetEditBuffer(const std::string &cBuffer); // shows a text, nothing else
    bool Clear();
    void home();
    bool badDate() const;
    bool preValidate() override;
    bool postValidate() override;

    const std::optional<std::string> &picture() const { return Picture; }
    // Only a text is taken; answers the picture now held.
    const std::optional<std::string> &setPicture(const rt::Value &cPict);

    // Keys, mouse, context menu and clipboard.
    void Keyboard(int nKey);
    void LbUp(Point mp1);
    void RbDown(Point mp1);
    void RbUp(Point mp1);
    void menuItemSelected(int nItem); // runs context-menu item nItem
    bool CutMarked();
    bool PasteMarked();
    bool DeleteMarked();

    // The data-link protocol of the runtime, answered by the control's own operations.
    void setData() override { SetData(); }
    void setData(const rt::Value &v) override { SetData(v); }
    rt::Value getData() override { return GetData(); }
    void undo() override { Undo(); }

    static void initClass();

    rt::Value value;   // the typed value being edited
    Block preBlock;    // none: always enterable
    Block postBlock;   // none: always valid

protected:
    void onKeyboard(int key) override { Keyboard(key); }
    void onSetInputFocus() override;
    void onKillInputFocus() override;
    void onLbUp(Point pos) override { LbUp(pos); }
    void onRbDown(Point pos) override { RbDown(pos); }
    void onRbUp(Point pos) override { RbUp(pos); }

    static void enableMenuItems(XbpGet *oXbpGet);
    void setCaretMark();
    void writeBack(); // field, value and changed after the engine edited its buffer
    std::string pictureText() const;

    static rt::gui::XbpMenu *oContextMenu;
    std::unique_ptr<InvisibleGet> Get;
    rt::Value original;
    std::optional<std::string> Picture;

private:
    static XbpGet *menuOwner_; // the control the shared menu answers to
};

} // namespace kw
