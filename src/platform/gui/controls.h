#pragma once
// Controls: static texts and boxes, push buttons, edit fields, check boxes, radio buttons,
// combo boxes and tab pages. Every text crossing this interface is OEM 850 (std::string),
// except in a multi-line edit given another code page.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/part.h"
#include "platform/text/text.h"

class QLineEdit;
class QPlainTextEdit;
class QComboBox;

namespace rt::gui {

// The text a value shows as: texts as they are, numbers as "@N", dates as dd.mm.yy,
// logicals "T"/"F", nothing as "".
std::string displayText(const rt::Value &value);

// ---- XbpStatic ---------------------------------------------------------------------------
inline constexpr int StaticText = 1;
inline constexpr int StaticGroupBox = 2;
inline constexpr int StaticRaisedBox = 12;
inline constexpr int StaticRecessedBox = 13;
// Text options (bits): horizontal left (0), centre, right; vertical top (0), centre, bottom.
inline constexpr int TextLeft = 0;
inline constexpr int TextCenter = 1;
inline constexpr int TextRight = 2;
inline constexpr int TextVCenter = 4;
inline constexpr int TextBottom = 8;
inline constexpr int TextWordBreak = 16;

class XbpStatic : public PartClass<"XbpStatic", XbpPart> {
public:
    using PartClass::PartClass;
    void setType(int type) { type_ = type; }
    int type() const { return type_; }
    void setOptions(int options);
    int options() const { return options_; }
    void setCaption(const std::string &caption);
    const std::string &caption() const { return caption_; }
    QWidget *childContainer() const override;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    int type_ = StaticText;
    int options_ = TextLeft;
    std::string caption_;
};

// ---- XbpPushButton -----------------------------------------------------------------------
// A click (or Space while it has the focus) posts Activate to the button.
class XbpPushButton : public PartClass<"XbpPushButton", XbpPart, "tabStop"> {
public:
    XbpPushButton(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                  Size size = {}, bool visible = true);
    void setCaption(const std::string &caption);
    const std::string &caption() const { return caption_; }

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    std::string caption_;
};

// ---- XbpSLE ------------------------------------------------------------------------------
// Selection marks: {start, end} as character positions from 1, end exclusive; start == end is
// no selection (the caret stands before start); a selection made leftwards has end < start.
struct Marks {
    int start = 1;
    int end = 1;
    bool operator==(const Marks &) const = default;
};

class XbpSLE : public PartClass<"XbpSLE", XbpPart, "tabStop", "bufferLength", "editable">, public DataRef {
public:
    XbpSLE(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {}, Size size = {},
           bool visible = true);

    void setBufferLength(int n);   // most characters the field takes (default 32)
    int bufferLength() const { return bufferLength_; }
    void setEditable(bool on);     // false: read-only
    bool editable() const { return editable_; }
    void setUnReadable(bool on);   // masked input (passwords)
    bool unReadable() const { return unReadable_; }
    void setAlign(int textOptions); // TextLeft / TextCenter / TextRight
    void setAutoTab(bool on) { autoTab_ = on; }
    bool autoTab() const { return autoTab_; }

    using DataRef::setData;
    void setData(const rt::Value &value) override; // shows displayText(value)
    rt::Value editValue() const override;          // the text shown (OEM)
    std::string editBuffer() const;
    void clear();                  // empties the field (a user change)
    Marks queryMarked() const;
    void setMarked(Marks marks);
    void setFirstChar(int pos);    // scrolls so that character pos is the first one shown
    int copyMarked();              // answers the number of characters copied
    int cutMarked();
    int pasteMarked();
    int deleteMarked();
    // From now on characters that code page 850 lacks are refused where they are typed or
    // pasted (the text stays as it was), and onRefuse gets them (UTF-8) once the key is done;
    // otherwise they become the substitute.
    void refuseUnmappable(std::function<void(const std::string &utf8)> onRefuse);

    QLineEdit *lineEdit() const;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;
    // Used by XbpCombobox: the field is the combo box's own line edit.
    friend class XbpCombobox;
    void adopt(QLineEdit *edit);
    void configure(QLineEdit *edit);

private:
    int bufferLength_ = 32;
    bool editable_ = true;
    bool unReadable_ = false;
    bool autoTab_ = false;
    int align_ = TextLeft;
    std::string pendingText_;
    std::function<void(const std::string &)> onRefuse_;
};

// ---- XbpMLE ------------------------------------------------------------------------------
// Line breaks cross the interface as CR LF.
class XbpMLE : public PartClass<"XbpMLE", XbpPart, "tabStop", "wordWrap", "ignoreTab", "editable", "bufferLength">,
               public DataRef {
public:
    XbpMLE(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {}, Size size = {},
           bool visible = true);

    void setWordWrap(bool on);
    bool wordWrap() const { return wordWrap_; }
    void setIgnoreTab(bool on); // Tab moves the focus instead of entering a tab
    bool ignoreTab() const { return ignoreTab_; }
    void setEditable(bool on);
    bool editable() const { return editable_; }
    void setBufferLength(int n) { bufferLength_ = n; } // 0: no limit
    int bufferLength() const { return bufferLength_; }
    // The code page of the text it takes and gives (OEM 850 unless set).
    void setCodePage(rt::text::CodePage page);
    rt::text::CodePage codePage() const { return codePage_; }
    // As XbpSLE::refuseUnmappable, for the control's code page.
    void refuseUnmappable(std::function<void(const std::string &utf8)> onRefuse);

    using DataRef::setData;
    void setData(const rt::Value &value) override;
    rt::Value editValue() const override;
    std::string editBuffer() const;
    void clear();

    QPlainTextEdit *textEdit() const;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    bool wordWrap_ = true;
    bool ignoreTab_ = false;
    bool editable_ = true;
    int bufferLength_ = 0;
    rt::text::CodePage codePage_ = rt::text::CodePage::Oem;
    std::string pendingText_;
    std::function<void(const std::string &)> onRefuse_;
};

// ---- XbpCheckBox, XbpRadioButton ------------------------------------------------------------
// A click toggles the state at once and posts Selected (mp1 = the new state). Their value is a
// logical. Radio buttons with the same parent form one group: selecting one clears the others.
class XbpCheckBox : public PartClass<"XbpCheckBox", XbpPart, "tabStop", "selection">, public DataRef {
public:
    XbpCheckBox(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                Size size = {}, bool visible = true);
    void setCaption(const std::string &caption);
    const std::string &caption() const { return caption_; }
    void setSelection(bool on); // also before create
    bool selection() const;

    using DataRef::setData;
    void setData(const rt::Value &value) override;
    rt::Value editValue() const override { return rt::Value(selection()); }

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    std::string caption_;
    bool selection_ = false;
};

class XbpRadioButton : public PartClass<"XbpRadioButton", XbpPart, "tabStop", "selection">, public DataRef {
public:
    XbpRadioButton(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                   Size size = {}, bool visible = true);
    void setCaption(const std::string &caption);
    const std::string &caption() const { return caption_; }
    void setSelection(bool on);
    bool selection() const;

    using DataRef::setData;
    void setData(const rt::Value &value) override;
    rt::Value editValue() const override { return rt::Value(selection()); }

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    std::string caption_;
    bool selection_ = false;
};

// ---- XbpCombobox ---------------------------------------------------------------------------
inline constexpr int ComboSimple = 1;
inline constexpr int ComboDropDown = 2;
inline constexpr int ComboDropDownList = 3;

// Entry part (sle(), an XbpSLE and the combo box's one child) plus a list. The entry part
// carries the data link; the combo box's own data-link operations work on it, so that a
// combo box counts as one edit control. position and size cover the opened list too: the
// entry part lies at the top of the rectangle. Choosing a list entry puts its text into the
// entry part (a user change) and posts ItemSelected (mp1 = position from 1) to the combo box.
class XbpCombobox : public PartClass<"XbpCombobox", XbpPart, "tabStop", "XbpSLE", "XbpListBox">, public DataRef {
public:
    XbpCombobox(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
                Size size = {}, bool visible = true);
    ~XbpCombobox() override;
    XbpPart &create() override;
    void destroy() override;

    void setType(int type) { type_ = type; }
    int type() const { return type_; }
    XbpSLE *sle() const { return sle_; }

    int addItem(const std::string &item); // answers the number of items
    void clearItems();
    int numItems() const { return static_cast<int>(items_.size()); }
    std::string getItem(int pos) const; // from 1
    bool selectItem(int pos);           // shows that entry in the entry part (not a user change)

    void setDataLink(DataLink link) override { sle_->setDataLink(std::move(link)); }
    const DataLink &dataLink() const override { return sle_->dataLink(); }
    using DataRef::setData;
    void setData() override { sle_->setData(); }
    void setData(const rt::Value &value) override { sle_->setData(value); }
    rt::Value getData() override { return sle_->getData(); }
    rt::Value editValue() const override { return sle_->editValue(); }
    void undo() override { sle_->undo(); }
    bool changed() const override { return sle_->changed(); }
    void setChanged(bool on) override { sle_->setChanged(on); }

    QComboBox *comboBox() const;
    void applyGeometry() override;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    int type_ = ComboDropDownList;
    XbpSLE *sle_ = nullptr;
    std::vector<std::string> items_;
};

// ---- XbpTabPage --------------------------------------------------------------------------
// A page with a tab above its client area. A click on the tab posts TabActivate to the page;
// handled, the page comes to the front (then the tabActivate callback runs).
class XbpTabPage : public PartClass<"XbpTabPage", XbpPart> {
public:
    using PartClass::PartClass;
    void setCaption(const std::string &caption);
    const std::string &caption() const { return caption_; }
    // The tab's place along the page's top edge, in pixels from the left (default 0).
    void setTabOffset(int x) { tabOffset_ = x; }
    bool minimize(); // the page steps behind its siblings (its client area hides)
    bool maximize(); // the page comes to the front
    bool isMaximized() const { return maximized_; }
    bool toFront() override { return maximize(); }
    void onTabActivate() override;
    QWidget *childContainer() const override;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;
    bool qtEvent(QObject *watched, QEvent *event) override;

private:
    std::string caption_;
    int tabOffset_ = 0;
    bool maximized_ = true;
    QPointer<QWidget> client_;
};

} // namespace rt::gui
