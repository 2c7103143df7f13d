/*
 * Builds the Qt widgets behind the runtime's control parts and keeps each part's own fields and
 * its widget in step. Each part keeps its settings (caption, options, text, selection, items) in
 * members, so they can be set before the widget exists. createWidget builds the widget from them,
 * and each setter stores the value and then applies it to the widget if one is there, found by
 * qobject_cast on widget(). Text moves between code-page strings and QString through
 * qtText/oemText or toQtLines/fromQtLines. User actions post app events and set changed_, while
 * the program's own setData clears changed_.
 */
#include "platform/gui/controls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QValidator>

#include "platform/gui/boxes.h"
#include "platform/gui/internal.h"
#include "platform/text/text.h"

namespace rt::gui {

using detail::oemText;
using detail::qtText;

// Chooses by the value's type: Bytes gives its raw data string, and any type not listed gives "".
std::string displayText(const rt::Value &v) {
    switch (v.type()) {
    case rt::Type::Text: return v.text();
    case rt::Type::Number: return rt::text::numberText(v.number());
    case rt::Type::Date: return rt::text::dtoc(v.date());
    case rt::Type::Logical: return v.logical() ? "T" : "F";
    case rt::Type::Bytes: return v.bytes().data;
    default: return {};
    }
}

namespace {
// Right wins over Center and VCenter wins over Bottom when both are set, and no bits gives left
// and top. Example: 6 (TextRight|TextVCenter) gives AlignRight|AlignVCenter.
Qt::Alignment alignmentOf(int options) {
    Qt::Alignment a = Qt::AlignLeft;
    if (options & TextRight)
        a = Qt::AlignRight;
    else if (options & TextCenter)
        a = Qt::AlignHCenter;
    if (options & TextVCenter)
        a |= Qt::AlignVCenter;
    else if (options & TextBottom)
        a |= Qt::AlignBottom;
    else
        a |= Qt::AlignTop;
    return a;
}

// "\r\n" (and a lone "\r") to "\n" for Qt; back to "\r\n" for the program.
QString toQtLines(const std::string &text, rt::text::CodePage page) {
    // Converts from the code page to UTF-8 first, then normalises the line breaks.
    QString s = QString::fromStdString(rt::text::toUtf8(text, page));
    // "\r\n" must be replaced before a lone '\r', or "a\r\nb" would become "a\n\nb".
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}
// From the document's raw text: its plain text would turn no-break spaces into blanks.
std::string fromQtLines(const QString &raw, rt::text::CodePage page) {
    QString s = raw;
    // The raw text separates blocks with U+2029 and may hold U+2028, so both become '\n' before
    // every '\n' becomes "\r\n". A lone "\r" from the program therefore comes back as "\r\n".
    s.replace(QChar::ParagraphSeparator, '\n');
    s.replace(QChar::LineSeparator, '\n');
    s.replace("\n", "\r\n");
    return rt::text::fromUtf8(s.toStdString(), page);
}

// The characters of a text that the code page lacks, each once (UTF-8); "" when it holds all.
std::string unmappable(const QString &text, rt::text::CodePage page) {
    // Walks code points from toUcs4, so a surrogate pair counts as one character. out.contains
    // keeps only the first of each, in the order seen: "abab" with a and b missing gives "ab".
    QString out;
    for (char32_t c : text.toUcs4())
        if (!rt::text::holds(page, c)) {
            const QString one = QString::fromUcs4(&c, 1);
            if (!out.contains(one))
                out += one;
        }
    return out.toStdString();
}

// Tells the refusal after the key or paste that brought it is done: the callback may open a box.
void tellRefused(QObject *context, const std::function<void(const std::string &)> &onRefuse, std::string chars) {
    // The queued call runs from the event loop after the current handler returns. The lambda holds
    // its own copy of the callback.
    QMetaObject::invokeMethod(context, [onRefuse, chars = std::move(chars)] { onRefuse(chars); }, Qt::QueuedConnection);
}

// Refuses an edit of a line that would bring in characters code page 850 lacks.
class OemOnly : public QValidator {
public:
    OemOnly(QObject *parent, std::function<void(const std::string &)> onRefuse)
        : QValidator(parent), onRefuse_(std::move(onRefuse)) {}
    // The whole input is judged: any unmappable character gives Invalid, so QLineEdit keeps its
    // previous text. Otherwise the input is Acceptable, never Intermediate.
    State validate(QString &input, int &) const override {
        std::string chars = unmappable(input, rt::text::CodePage::Oem);
        if (chars.empty())
            return Acceptable;
        // parent() is the line edit passed at construction, so the queued call is bound to that
        // field.
        tellRefused(parent(), onRefuse_, std::move(chars));
        return Invalid;
    }

private:
    std::function<void(const std::string &)> onRefuse_;
};

// The multi-line edit's widget: typed, composed or pasted text can be refused before it goes in.
class PlainEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Called with a key's text, a committed input-method string or pasted text.
    std::function<bool(const QString &)> refuse; // true: keep the text out

protected:
    void keyPressEvent(QKeyEvent *e) override {
        // Only keys that carry text are checked, so arrows, function keys and other keys with
        // empty text always pass.
        if (refuse && !e->text().isEmpty() && refuse(e->text())) {
            // Accepting the refused key keeps it from travelling on to the parent widget.
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void inputMethodEvent(QInputMethodEvent *e) override {
        // The commit string is emptied rather than the event dropped, so the pre-edit state still
        // reaches the base class and is cleared.
        if (refuse && !e->commitString().isEmpty() && refuse(e->commitString()))
            e->setCommitString({});
        QPlainTextEdit::inputMethodEvent(e);
    }
    void insertFromMimeData(const QMimeData *source) override {
        // A paste is checked as a whole: if any character is refused, nothing is inserted, not
        // even the mappable part.
        if (refuse && source->hasText() && refuse(source->text()))
            return;
        QPlainTextEdit::insertFromMimeData(source);
    }
};
} // namespace

// ---- XbpStatic ------------------------------------------------------------------------------

QWidget *XbpStatic::createWidget(QWidget *parent) {
    // Raised and recessed boxes become plain panels without text, and every type not listed,
    // StaticText included, becomes a label.
    switch (type_) {
    case StaticGroupBox: return new QGroupBox(qtText(caption_), parent);
    case StaticRaisedBox:
    case StaticRecessedBox: {
        auto *f = new QFrame(parent);
        f->setFrameShape(QFrame::Panel);
        f->setFrameShadow(type_ == StaticRaisedBox ? QFrame::Raised : QFrame::Sunken);
        return f;
    }
    default: {
        auto *l = new QLabel(qtText(caption_), parent);
        l->setAlignment(alignmentOf(options_));
        l->setWordWrap(options_ & TextWordBreak);
        return l;
    }
    }
}

void XbpStatic::setOptions(int options) {
    options_ = options;
    // Only a label uses the options; for group boxes and panels they are only stored.
    if (auto *l = qobject_cast<QLabel *>(widget())) {
        l->setAlignment(alignmentOf(options));
        l->setWordWrap(options & TextWordBreak);
    }
}

void XbpStatic::setCaption(const std::string &caption) {
    // Panels have no text, so for them the caption is only stored.
    caption_ = caption;
    if (auto *l = qobject_cast<QLabel *>(widget()))
        l->setText(qtText(caption));
    else if (auto *g = qobject_cast<QGroupBox *>(widget()))
        g->setTitle(qtText(caption));
}

// Children of a static are placed directly on its widget.
QWidget *XbpStatic::childContainer() const { return widget(); }

// ---- XbpPushButton --------------------------------------------------------------------------

XbpPushButton::XbpPushButton(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

QWidget *XbpPushButton::createWidget(QWidget *parent) {
    auto *b = new QPushButton(detail::menuCaption(caption_), parent);
    // Auto-default off keeps the button from becoming the default, which Return would press, when
    // it takes the focus in a dialog.
    b->setAutoDefault(false);
    // Without a tab stop the button still takes focus by mouse but is skipped by Tab.
    b->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    // The button is the connection's context, so the lambda is disconnected when the button is
    // deleted.
    QObject::connect(b, &QPushButton::clicked, b, [this] { postAppEvent(ev::Activate, {}, {}, this); });
    return b;
}

void XbpPushButton::setCaption(const std::string &caption) {
    caption_ = caption;
    if (auto *b = qobject_cast<QPushButton *>(widget()))
        b->setText(detail::menuCaption(caption));
}

// ---- XbpSLE ---------------------------------------------------------------------------------

XbpSLE::XbpSLE(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

QLineEdit *XbpSLE::lineEdit() const { return qobject_cast<QLineEdit *>(widget()); }

// Shared by createWidget and adopt, so a free field and a combo box's line edit get the same
// settings. A bufferLength_ of 0 or less means 32767 characters.
void XbpSLE::configure(QLineEdit *e) {
    e->setMaxLength(bufferLength_ > 0 ? bufferLength_ : 32767);
    e->setReadOnly(!editable_);
    e->setEchoMode(unReadable_ ? QLineEdit::Password : QLineEdit::Normal);
    e->setContextMenuPolicy(Qt::PreventContextMenu);
    e->setText(qtText(pendingText_));
    // textEdited fires only for edits by the user, not for setText, so loading text from the
    // program never sets changed_.
    QObject::connect(e, &QLineEdit::textEdited, e, [this] { changed_ = true; });
    // The validator is a child of the line edit and is deleted with it.
    if (onRefuse_)
        e->setValidator(new OemOnly(e, onRefuse_));
}

// An empty function removes the validator and lets any text in again.
void XbpSLE::refuseUnmappable(std::function<void(const std::string &)> onRefuse) {
    onRefuse_ = std::move(onRefuse);
    if (auto *e = lineEdit())
        e->setValidator(onRefuse_ ? new OemOnly(e, onRefuse_) : nullptr);
}

QWidget *XbpSLE::createWidget(QWidget *parent) {
    auto *e = new QLineEdit(parent);
    configure(e);
    // Only the horizontal bits are used: the vertical bits are masked out for a single line.
    e->setAlignment(alignmentOf(align_) & Qt::AlignHorizontal_Mask);
    e->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    return e;
}

// The line edit is created by the combo box, not by this part. geometryManaged_ is set along with
// it because the combo box places its own line edit.
void XbpSLE::adopt(QLineEdit *e) {
    widget_ = e;
    geometryManaged_ = true;
    configure(e);
}

void XbpSLE::setBufferLength(int n) {
    bufferLength_ = n;
    // QLineEdit cuts a longer current text down to the new limit.
    if (auto *e = lineEdit())
        e->setMaxLength(n > 0 ? n : 32767);
}

void XbpSLE::setEditable(bool on) {
    editable_ = on;
    if (auto *e = lineEdit())
        e->setReadOnly(!on);
}

void XbpSLE::setUnReadable(bool on) {
    unReadable_ = on;
    if (auto *e = lineEdit())
        e->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void XbpSLE::setAlign(int options) {
    align_ = options;
    if (auto *e = lineEdit())
        e->setAlignment(alignmentOf(options) & Qt::AlignHorizontal_Mask);
}

// The value is kept as original_, and the text goes into pendingText_ so that a widget created
// later shows it too.
void XbpSLE::setData(const rt::Value &value) {
    original_ = value;
    changed_ = false;
    std::string text = displayText(value);
    // In the single-byte OEM string bytes are characters. Example: bufferLength_ 5 and "abcdefg"
    // give "abcde".
    if (bufferLength_ > 0 && static_cast<int>(text.size()) > bufferLength_)
        text.resize(bufferLength_);
    pendingText_ = text;
    if (auto *e = lineEdit())
        e->setText(qtText(text));
}

rt::Value XbpSLE::editValue() const { return rt::Value(editBuffer()); }

// Before the widget exists, this is the text kept by setData or clear.
std::string XbpSLE::editBuffer() const {
    auto *e = lineEdit();
    return e ? oemText(e->text()) : pendingText_;
}

// Counts as a user change only when a widget exists and held text. Before creation only the kept
// text is emptied and changed_ is left alone.
void XbpSLE::clear() {
    pendingText_.clear();
    if (auto *e = lineEdit()) {
        if (!e->text().isEmpty())
            changed_ = true;
        e->clear();
    }
}

// Converts Qt's 0-based cursor into 1-based marks. For "hello" with "ell" selected rightwards, s 1
// and cursor 4 give {2,5}. Selected leftwards, the cursor is 1 == s and gives {5,2}. With no
// selection and the caret at 3 the result is {4,4}.
Marks XbpSLE::queryMarked() const {
    auto *e = lineEdit();
    if (!e)
        return {};
    const int c = e->cursorPosition();
    if (!e->hasSelectedText())
        return {c + 1, c + 1};
    const int s = e->selectionStart();
    const int len = static_cast<int>(e->selectedText().size());
    if (c == s) // made leftwards: the anchor is at the far end
        return {s + len + 1, s + 1};
    return {s + 1, s + len + 1};
}

void XbpSLE::setMarked(Marks m) {
    auto *e = lineEdit();
    if (!e)
        return;
    // Both marks are clamped to 1..length+1. For "hello", {0,99} becomes {1,6} and selects
    // everything.
    const int max = static_cast<int>(e->text().size()) + 1;
    const int s = std::clamp(m.start, 1, max);
    const int en = std::clamp(m.end, 1, max);
    if (s == en)
        e->setCursorPosition(s - 1);
    else
        e->setSelection(s - 1, en - s);
}

void XbpSLE::setFirstChar(int pos) {
    auto *e = lineEdit();
    if (!e)
        return;
    // Moving the caret loses the selection, so the marks are saved first and set again only if
    // they changed.
    const Marks keep = queryMarked();
    // Going to the end first and then back to pos-1 makes the line edit scroll leftwards until
    // that character is shown. pos of 0 or less counts as 1.
    e->setCursorPosition(static_cast<int>(e->text().size()));
    e->setCursorPosition(std::max(0, pos - 1));
    if (!(keep == queryMarked()))
        setMarked(keep);
}

// Returns the number of QChars selected; the clipboard gets the text in OEM.
int XbpSLE::copyMarked() {
    auto *e = lineEdit();
    if (!e || !e->hasSelectedText())
        return 0;
    setClipboardText(oemText(e->selectedText()));
    return static_cast<int>(e->selectedText().size());
}

// With nothing selected, both copy and delete do nothing and 0 is returned.
int XbpSLE::cutMarked() {
    const int n = copyMarked();
    deleteMarked();
    return n;
}

// insert replaces any selection. The count is the OEM clipboard string's length, which is its
// character count.
int XbpSLE::pasteMarked() {
    auto *e = lineEdit();
    auto text = clipboardText();
    if (!e || !text)
        return 0;
    e->insert(qtText(*text));
    changed_ = true;
    return static_cast<int>(text->size());
}

// With a selection, del() removes the selected text rather than one character.
int XbpSLE::deleteMarked() {
    auto *e = lineEdit();
    if (!e || !e->hasSelectedText())
        return 0;
    const int n = static_cast<int>(e->selectedText().size());
    e->del();
    changed_ = true;
    return n;
}

// ---- XbpMLE ---------------------------------------------------------------------------------

XbpMLE::XbpMLE(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

QPlainTextEdit *XbpMLE::textEdit() const { return qobject_cast<QPlainTextEdit *>(widget()); }

QWidget *XbpMLE::createWidget(QWidget *parent) {
    auto *t = new PlainEdit(parent);
    // The lambda reads onRefuse_ and codePage_ at each call, so later calls to refuseUnmappable or
    // setCodePage take effect without building a new widget.
    t->refuse = [this, t](const QString &text) {
        if (!onRefuse_)
            return false;
        std::string chars = unmappable(text, codePage_);
        if (chars.empty())
            return false;
        tellRefused(t, onRefuse_, std::move(chars));
        return true;
    };
    t->setLineWrapMode(wordWrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    t->setTabChangesFocus(ignoreTab_);
    t->setReadOnly(!editable_);
    t->setContextMenuPolicy(Qt::PreventContextMenu);
    // The kept text is loaded before contentsChange is connected, so this first load never counts
    // as a change.
    t->setPlainText(toQtLines(pendingText_, codePage_));
    t->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    // Only edits by the user count as a change: the program's own setPlainText is guarded.
    QObject::connect(t->document(), &QTextDocument::contentsChange, t, [this, t](int, int r, int a) {
        // r is the number of characters removed and a the number added; a call with both 0 is
        // ignored. kwLoading is only set around setData's reload.
        if ((r || a) && !t->property("kwLoading").toBool())
            changed_ = true;
    });
    registerWidget(t->viewport());
    return t;
}

// Text already shown is not converted again; only later loads and reads use the new page.
void XbpMLE::setCodePage(rt::text::CodePage page) { codePage_ = page; }

// Nothing else is needed: the widget's refuse lambda reads onRefuse_ at each call.
void XbpMLE::refuseUnmappable(std::function<void(const std::string &)> onRefuse) { onRefuse_ = std::move(onRefuse); }

void XbpMLE::setWordWrap(bool on) {
    wordWrap_ = on;
    if (auto *t = textEdit())
        t->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void XbpMLE::setIgnoreTab(bool on) {
    ignoreTab_ = on;
    if (auto *t = textEdit())
        t->setTabChangesFocus(on);
}

void XbpMLE::setEditable(bool on) {
    editable_ = on;
    if (auto *t = textEdit())
        t->setReadOnly(!on);
}

// Unlike XbpSLE::setData, the text is not cut to bufferLength_.
void XbpMLE::setData(const rt::Value &value) {
    original_ = value;
    changed_ = false;
    pendingText_ = displayText(value);
    if (auto *t = textEdit()) {
        // The flag makes contentsChange ignore this reload, so changed_ stays false.
        t->setProperty("kwLoading", true);
        t->setPlainText(toQtLines(pendingText_, codePage_));
        t->setProperty("kwLoading", false);
    }
}

rt::Value XbpMLE::editValue() const { return rt::Value(editBuffer()); }

// Raw text keeps no-break spaces that toPlainText would turn into blanks.
std::string XbpMLE::editBuffer() const {
    auto *t = textEdit();
    return t ? fromQtLines(t->document()->toRawText(), codePage_) : pendingText_;
}

void XbpMLE::clear() {
    pendingText_.clear();
    // No kwLoading guard here, so clearing a widget that holds text sets changed_ through
    // contentsChange.
    if (auto *t = textEdit())
        t->clear();
}

// ---- XbpCheckBox, XbpRadioButton ----------------------------------------------------------------

XbpCheckBox::XbpCheckBox(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

QWidget *XbpCheckBox::createWidget(QWidget *parent) {
    auto *c = new QCheckBox(detail::menuCaption(caption_), parent);
    c->setChecked(selection_);
    c->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    // clicked fires for user clicks but not for setChecked, so setSelection posts no Selected.
    QObject::connect(c, &QCheckBox::clicked, c, [this](bool on) {
        selection_ = on;
        changed_ = true;
        postAppEvent(ev::Selected, on, {}, this);
    });
    return c;
}

void XbpCheckBox::setCaption(const std::string &caption) {
    caption_ = caption;
    if (auto *c = qobject_cast<QCheckBox *>(widget()))
        c->setText(detail::menuCaption(caption));
}

void XbpCheckBox::setSelection(bool on) {
    selection_ = on;
    if (auto *c = qobject_cast<QCheckBox *>(widget()))
        c->setChecked(on);
}

// Once the widget exists, its checked state is the one answered.
bool XbpCheckBox::selection() const {
    auto *c = qobject_cast<QCheckBox *>(widget());
    return c ? c->isChecked() : selection_;
}

void XbpCheckBox::setData(const rt::Value &value) {
    original_ = value;
    changed_ = false;
    // Any value that is not a logical, nil included, unchecks the box.
    setSelection(value.isLogical() && value.logical());
}

XbpRadioButton::XbpRadioButton(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

namespace {
void setRadio(QRadioButton *r, bool on) {
    // An auto-exclusive button that is on cannot be switched off directly.
    r->setAutoExclusive(false);
    r->setChecked(on);
    r->setAutoExclusive(true);
}
} // namespace

QWidget *XbpRadioButton::createWidget(QWidget *parent) {
    auto *r = new QRadioButton(detail::menuCaption(caption_), parent);
    setRadio(r, selection_);
    r->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    QObject::connect(r, &QRadioButton::clicked, r, [this](bool on) {
        selection_ = on;
        changed_ = true;
        postAppEvent(ev::Selected, on, {}, this);
    });
    // toggled also fires when selecting a sibling clears this button, so selection_ follows
    // without a Selected event; only the clicked button posts one.
    QObject::connect(r, &QRadioButton::toggled, r, [this](bool on) { selection_ = on; });
    return r;
}

void XbpRadioButton::setCaption(const std::string &caption) {
    caption_ = caption;
    if (auto *r = qobject_cast<QRadioButton *>(widget()))
        r->setText(detail::menuCaption(caption));
}

void XbpRadioButton::setSelection(bool on) {
    selection_ = on;
    if (auto *r = qobject_cast<QRadioButton *>(widget())) {
        if (on)
            r->setChecked(true); // clears the siblings
        else
            setRadio(r, false);
    }
}

bool XbpRadioButton::selection() const {
    auto *r = qobject_cast<QRadioButton *>(widget());
    return r ? r->isChecked() : selection_;
}

void XbpRadioButton::setData(const rt::Value &value) {
    original_ = value;
    changed_ = false;
    setSelection(value.isLogical() && value.logical());
}

// ---- XbpCombobox ----------------------------------------------------------------------------

XbpCombobox::XbpCombobox(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {
    // The entry part is a child part of the combo box. Buffer length 0 gives the line edit its
    // 32767-character limit.
    sle_ = new XbpSLE(this);
    sle_->setBufferLength(0);
}

XbpCombobox::~XbpCombobox() {
    sle_->widget_ = nullptr; // the line edit goes with the combo box
}

QComboBox *XbpCombobox::comboBox() const { return qobject_cast<QComboBox *>(widget()); }

namespace {
// The opened list shows every entry whole, however narrow the field is (font and printer
// names are longer than their fields).
class WideListComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override {
        // Room for the scroll bar too: the screen may show fewer entries than the list holds.
        QAbstractItemView *list = view();
        list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                              2 * list->frameWidth());
        QComboBox::showPopup();
    }
};
} // namespace

QWidget *XbpCombobox::createWidget(QWidget *parent) {
    auto *c = new WideListComboBox(parent);
    // Always made editable so that a line edit exists for the entry part to adopt. The
    // DropDownList type makes that line edit read-only instead.
    c->setEditable(true);
    // NoInsert keeps Return from adding typed text to the list, so the widget's list keeps
    // matching items_.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->lineEdit()->setReadOnly(type_ == ComboDropDownList);
    for (const auto &item : items_)
        c->addItem(qtText(item));
    // After the items are added the first one would be current; -1 leaves no entry chosen and the
    // line edit empty.
    c->setCurrentIndex(-1);
    c->setFocusPolicy(tabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    // activated fires only on a choice by the user, not on setCurrentIndex. The 0-based index is
    // posted as a position from 1.
    QObject::connect(c, &QComboBox::activated, c, [this](int index) {
        sle_->setChanged(true);
        postAppEvent(ev::ItemSelected, index + 1, {}, this);
    });
    return c;
}

XbpPart &XbpCombobox::create() {
    if (isCreated())
        return *this;
    // Read before the widget exists, so this is the entry part's kept text.
    const std::string text = sle_->editBuffer();
    XbpPart::create();
    QComboBox *c = comboBox();
    // The changed flag is saved before adopt so it survives the line edit being configured.
    const bool changed = sle_->changed();
    sle_->adopt(c->lineEdit());
    // Puts the text back onto the adopted line edit, so text set before creation stays in the
    // entry part.
    c->lineEdit()->setText(qtText(text));
    sle_->setChanged(changed);
    registerWidget(c->lineEdit());
    return *this;
}

void XbpCombobox::destroy() {
    sle_->widget_ = nullptr; // the line edit goes with the combo box
    XbpPart::destroy();
}

// Adding to an empty editable combo box makes the first entry current and writes its text into the
// line edit; saving and restoring the text keeps the entry part as it was.
int XbpCombobox::addItem(const std::string &item) {
    items_.push_back(item);
    if (QComboBox *c = comboBox()) {
        const QString keep = c->lineEdit()->text();
        c->addItem(qtText(item));
        c->lineEdit()->setText(keep);
    }
    return numItems();
}

void XbpCombobox::clearItems() {
    items_.clear();
    if (QComboBox *c = comboBox()) {
        const QString keep = c->lineEdit()->text();
        // clear() would also empty the line edit, hence the saved text.
        c->clear();
        c->lineEdit()->setText(keep);
    }
}

std::string XbpCombobox::getItem(int pos) const {
    // Positions from 1; any position out of range gives "", e.g. 0 or numItems()+1.
    return pos >= 1 && pos <= numItems() ? items_[pos - 1] : std::string{};
}

bool XbpCombobox::selectItem(int pos) {
    if (pos < 1 || pos > numItems())
        return false;
    // setCurrentIndex writes the entry's text into the line edit without emitting activated or
    // textEdited, so it is no user change.
    if (QComboBox *c = comboBox())
        c->setCurrentIndex(pos - 1);
    else
        sle_->setData(rt::Value(items_[pos - 1]));
    return true;
}

void XbpCombobox::applyGeometry() {
    QWidget *w = widget();
    if (!w)
        return;
    QWidget *p = w->parentWidget();
    // The program's y is measured from the bottom of the parent, or of the desktop with no parent.
    // Example: parent height 400, y 50 and height 200 put the top at 150.
    const int h = p ? p->height() : detail::desktopHeight();
    // The widget gets only the entry's height: its size hint but at least 20, and no more than the
    // given height.
    const int entry = std::min(size_.height, std::max(w->sizeHint().height(), 20));
    w->setGeometry(pos_.x, h - pos_.y - size_.height, size_.width, entry);
    if (QComboBox *c = comboBox()) {
        const int row = std::max(1, c->view() ? c->view()->sizeHintForRow(0) : 16);
        // The rest of the given height sets how many list rows show. Example: height 200, entry 24
        // and row 16 give 176/16 = 11 rows, and never fewer than 1.
        c->setMaxVisibleItems(std::max(1, (size_.height - entry) / std::max(row, 1)));
    }
}

// ---- XbpTabPage -----------------------------------------------------------------------------

QWidget *XbpTabPage::createWidget(QWidget *parent) {
    // The page holds a checkable tool button as its tab and a frame as its client area. Both are
    // placed by hand in qtEvent; the tab is found later by its object name.
    auto *page = new QWidget(parent);
    auto *tab = new QToolButton(page);
    tab->setObjectName("kwTab");
    tab->setText(detail::menuCaption(caption_));
    tab->setCheckable(true);
    tab->setChecked(maximized_);
    tab->setFocusPolicy(Qt::NoFocus);
    QObject::connect(tab, &QToolButton::clicked, tab,
                     [this] { postAppEvent(ev::TabActivate, {}, {}, this); });
    auto *client = new QFrame(page);
    client->setFrameShape(QFrame::StyledPanel);
    client_ = client;
    // The client area shows only while the page is maximized.
    client->setVisible(maximized_);
    registerWidget(client);
    return page;
}

// On each resize of the page, the tab sits at tabOffset_ along the top at its preferred size and
// the client area fills the rest. Example: a 300x200 page with a 24-pixel tab gets a 300x176
// client area at y 24. Returns false so the event goes on.
bool XbpTabPage::qtEvent(QObject *watched, QEvent *event) {
    if (watched == widget() && event->type() == QEvent::Resize) {
        QWidget *page = widget();
        auto *tab = page->findChild<QToolButton *>("kwTab");
        const int th = tab ? tab->sizeHint().height() : 0;
        if (tab)
            tab->setGeometry(tabOffset_, 0, tab->sizeHint().width(), th);
        if (client_)
            client_->setGeometry(0, th, page->width(), std::max(0, page->height() - th));
    }
    return false;
}

void XbpTabPage::setCaption(const std::string &caption) {
    caption_ = caption;
    if (QWidget *w = widget())
        if (auto *tab = w->findChild<QToolButton *>("kwTab"))
            tab->setText(detail::menuCaption(caption));
}

// Only the client area hides; the page itself stays, so its tab can still be clicked.
bool XbpTabPage::minimize() {
    maximized_ = false;
    if (client_)
        client_->hide();
    if (QWidget *w = widget())
        if (auto *tab = w->findChild<QToolButton *>("kwTab"))
            tab->setChecked(false);
    return true;
}

// A click toggles the checkable tab, so setting it checked here puts a click on the current page's
// tab right again.
bool XbpTabPage::maximize() {
    maximized_ = true;
    if (QWidget *w = widget()) {
        if (client_)
            client_->show();
        if (auto *tab = w->findChild<QToolButton *>("kwTab"))
            tab->setChecked(true);
        // raise puts this page, with its client area, above its siblings.
        w->raise();
    }
    // Every sibling tab page of the same parent is minimized, hiding its client area and
    // unchecking its tab.
    if (parent())
        for (XbpPart *sib : parent()->childList())
            if (sib != this && sib->isDerivedFrom("XbpTabPage"))
                static_cast<XbpTabPage *>(sib)->minimize();
    return true;
}

void XbpTabPage::onTabActivate() {
    maximize();
    // The base handler runs after the page has come to the front.
    XbpPart::onTabActivate();
}

// client_ is a QPointer, so this is null before creation and after the frame is deleted.
QWidget *XbpTabPage::childContainer() const { return client_.data(); }

} // namespace rt::gui
