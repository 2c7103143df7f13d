/*
 * Runs a picture-mask edit field by pairing the single-line control with a hidden mask engine
 * (InvisibleGet) whose display is switched off. create() reads `value` from the data link and
 * builds the engine over a block that reads and writes `value`. On focus entry the controller
 * pre-validates and the field text is copied into the engine. Each key then edits the engine's
 * buffer, and writeBack copies that buffer back into the field and assigns it to `value`. On focus
 * exit the controller post-validates. Undo returns to `original`, and one context menu built once
 * is shared by all fields, bound to whichever field last opened it.
 */
#include "controls/xbpget.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/boxes.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/text/text.h"

namespace kw {

namespace key = rt::gui::key;
using rt::gui::Param;

// Row, column and colour are dropped; the variable block, name, picture and both check blocks go
// on to Sle::init, and *this is returned for chaining.
InvisibleGet &InvisibleGet::init(int, int, rt::get::VarBlock bVarBlock, std::string cVarName,
                                 std::optional<std::string> cPicture, std::string,
                                 rt::get::CheckBlock bValid, rt::get::CheckBlock bWhen) {
    Sle::init(std::move(bVarBlock), std::move(cVarName), std::move(cPicture), std::move(bValid),
              std::move(bWhen));
    return *this;
}

// Created once, by the first initClass call, and shared by every XbpGet.
rt::gui::XbpMenu *XbpGet::oContextMenu = nullptr;
// The field whose RbUp last bound the menu's itemSelected callback; the destructor clears both so
// the menu does not call back into a destroyed field.
XbpGet *XbpGet::menuOwner_ = nullptr;

namespace {
// Decides "empty" per type: Nil, a blank date, text that is only spaces, zero, and false all
// count, while other types never do. badDate uses it for an unfocused date field, e.g. a date
// changed from a real date to blank.
bool isEmptyValue(const rt::Value &v) {
    switch (v.type()) {
    case rt::Type::Nil: return true;
    case rt::Type::Date: return v.date().empty();
    case rt::Type::Text: return rt::text::trim(v.text()).empty();
    case rt::Type::Number: return v.number() == 0;
    case rt::Type::Logical: return !v.logical();
    default: return false;
    }
}
} // namespace

// The tab stop is what lets the controller's addFocusControl take this field into its focus order.
XbpGet::XbpGet(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {
    initClass();
    setTabStop(true);
}

// Only the current menu owner unbinds the shared menu; other fields leave its callback alone.
XbpGet::~XbpGet() {
    if (menuOwner_ == this) {
        menuOwner_ = nullptr;
        if (oContextMenu)
            oContextMenu->itemSelected = {};
    }
}

// The early return makes the menu a one-time build. Item positions 1 to 9 are relied on by
// enableMenuItems and menuItemSelected, and 3 and 8 are separators.
void XbpGet::initClass() {
    if (oContextMenu)
        return;
    InvisibleGet::initClass();
    oContextMenu = new rt::gui::XbpMenu(rt::gui::appDesktop());
    oContextMenu->create();
    oContextMenu->setTitle("XbpGet Popup");
    // No item carries an action: the menu's itemSelected callback runs the command.
    for (const char *caption : {"~Validate", "~Undo", "", "Cu~t", "~Copy", "~Paste", "~Delete", "",
                                "Select ~All"}) {
        rt::gui::MenuItem item;
        item.caption = caption;
        // An empty caption becomes a separator, which has no case in menuItemSelected.
        if (!*caption) {
            item.style = rt::gui::MenuStyleSeparator;
            item.attribute = 0;
        }
        oContextMenu->addItem(item);
    }
}

// An empty string when there is no engine yet or no picture, so rt::get::transform then formats
// without a mask.
std::string XbpGet::pictureText() const {
    return Get && Get->picture() ? *Get->picture() : std::string();
}

// ---- life, data link ------------------------------------------------------------------------

rt::gui::XbpPart &XbpGet::create() {
    // value and original both start from a read of the data link (called with nullopt), or Nil
    // when there is no link.
    const rt::gui::DataLink link = dataLink();
    value = original = link ? link(std::nullopt) : rt::Value();
    Get = std::make_unique<InvisibleGet>();
    Get->init(0, 0,
              [this](const std::optional<rt::Value> &x) {
                  if (x && !x->isNil())
                      value = *x;
                  return value;
              },
              "", Picture);
    // The engine is focused only long enough to size its buffer; the buffer's length becomes the
    // field's length before the window itself is created by XbpSLE::create at the end.
    Get->setFocus();
    setBufferLength(static_cast<int>(Get->buffer().size()));
    Get->killFocus();
    Get->reset();
    return XbpSLE::create();
}

void XbpGet::SetEditBuffer(const std::string &cBuffer) {
    // The runtime's setData also starts a new undo state; only the text is meant here.
    const bool keep = changed_;
    const rt::Value keepOriginal = original_;
    XbpSLE::setData(rt::Value(cBuffer));
    changed_ = keep;
    original_ = keepOriginal;
}

// A given value is taken as is; without one the data link is read. Either way it becomes the new
// original with changed_ cleared.
void XbpGet::SetData(const std::optional<rt::Value> &xData) {
    if (xData) {
        value = *xData;
    } else {
        const rt::gui::DataLink link = dataLink();
        value = link ? link(std::nullopt) : rt::Value();
    }
    original = value;
    changed_ = false;
    SetEditBuffer(rt::get::transform(value, pictureText()));
    // A focused engine must take the new value into its buffer, or the next key would edit the old
    // text.
    if (Get && Get->hasFocus()) {
        Get->updateBuffer();
        setCaretMark();
    }
}

// While focused, assign pushes the engine's buffer into `value` through the block, and the engine
// position follows the selection start. The link is then called with `value` and its answer
// becomes `value`.
rt::Value XbpGet::GetData(bool lSetOriginal) {
    if (Get && Get->hasFocus()) {
        Get->assign();
        Get->setPos(queryMarked().start);
    }
    const rt::gui::DataLink link = dataLink();
    if (link)
        value = link(value);
    // postValidate passes false, so a value stored for checking can still be undone to the
    // pre-edit value.
    if (lSetOriginal) {
        original = value;
        changed_ = false;
    }
    return value;
}

// A focused field rebuilds the engine's buffer by reset and shows that; an unfocused one formats
// the restored value through the picture.
void XbpGet::Undo() {
    value = original;
    changed_ = false;
    std::string text;
    if (Get && Get->hasFocus()) {
        Get->reset();
        text = Get->buffer();
    } else {
        text = rt::get::transform(value, pictureText());
    }
    SetEditBuffer(text);
}

// The engine's clear flag is raised before the field text is emptied; the answer is always true.
bool XbpGet::Clear() {
    if (Get)
        Get->setClear(true);
    XbpSLE::clear();
    return true;
}

void XbpGet::home() {
    if (!Get)
        return;
    // The engine's clear flag is saved and put back around the move, so going home leaves it as it
    // was.
    const bool clear = Get->clear();
    // Positions are 1-based, so an unfocused engine is simply put on position 1; setFirstChar then
    // scrolls the field to show that position.
    if (Get->hasFocus())
        Get->home();
    else
        Get->setPos(1);
    Get->setClear(clear);
    setFirstChar(Get->pos());
    setCaretMark();
}

// A non-text argument changes nothing. A new picture resets the engine so its buffer is formatted
// with that picture.
const std::optional<std::string> &XbpGet::setPicture(const rt::Value &cPict) {
    if (cPict.isText()) {
        Picture = cPict.text();
        if (Get) {
            Get->setPicture(Picture);
            Get->reset();
        }
    }
    return Picture;
}

// ---- focus and validation ---------------------------------------------------------------------

void XbpGet::onSetInputFocus() {
    // Before create there is no engine, and the field behaves as a plain single-line edit.
    if (!Get) {
        XbpSLE::onSetInputFocus();
        return;
    }
    // If the controller refuses entry, it has already sent the focus elsewhere itself; the engine
    // still gets focus so later calls find it focused.
    if (!controller || controller->preValidate(this)) {
        Get->setFocus();
        XbpSLE::onSetInputFocus();
        // The engine takes over the field's current text, then its position follows either home
        // (when a key moved the focus here and set setHome) or the selection start (a click).
        Get->setBuffer(editBuffer());
        if (controller && controller->setHome) {
            home();
            controller->setHome = false;
        } else {
            Get->setPos(queryMarked().start);
        }
    } else if (!Get->hasFocus()) {
        Get->setFocus();
    }
    // changed_ is recomputed against original, since the value may have been set while the field
    // was unfocused.
    changed_ = !(value == original);
}

void XbpGet::onKillInputFocus() {
    if (!Get) {
        XbpSLE::onKillInputFocus();
        return;
    }
    // If the check passes, a numeric engine aligns on its decimal point and the trimmed text is
    // shown before the engine loses focus.
    if (!controller || controller->postValidate(this)) {
        if (Get->hasFocus()) {
            if (Get->type() == 'N') {
                Get->toDecPos();
                SetEditBuffer(rt::text::trim(Get->buffer()));
            }
            Get->killFocus();
        }
        XbpSLE::onKillInputFocus();
    } else {
        // On refusal the whole text is selected, 1-based and end-exclusive: an 8-character text
        // gives {1, 9}.
        home();
        setMarked({1, static_cast<int>(editBuffer().size()) + 1});
    }
}

bool XbpGet::preValidate() { return preBlock ? preBlock(this) : true; }

// A bad date is undone and refused before anything reaches the data link. Otherwise the value is
// stored with GetData(false) and the postBlock decides.
bool XbpGet::postValidate() {
    if (badDate()) {
        Undo();
        return false;
    }
    GetData(false);
    return postBlock ? postBlock(this) : true;
}

// Only date fields can be bad. A focused field is bad when the engine says so or when its buffer
// does not start with the field text. An unfocused one is bad when its value changed to an empty
// one.
bool XbpGet::badDate() const {
    if (!Get || Get->type() != 'D')
        return false;
    if (Get->hasFocus())
        return Get->badDate() || !rt::beginsWith(Get->buffer(), editBuffer());
    return !(value == original) && isEmptyValue(value);
}

// ---- caret and write-back ------------------------------------------------------------------

void XbpGet::setCaretMark() {
    // In insert mode the mark is a plain caret at the position; in overwrite mode it covers the
    // character to be replaced. For example, position 3 gives {3,3} or {3,4}.
    const int pos = Get->pos();
    setMarked({pos, rt::get::insertMode() ? pos : pos + 1});
}

void XbpGet::writeBack() {
    // Nothing happens when the field already shows the engine's buffer, so value and changed_ stay
    // as they are.
    if (!Get || editBuffer() == Get->buffer())
        return;
    // Replacing the text would drop the field's selection: keep it.
    const Marks marks = queryMarked();
    SetEditBuffer(Get->type() == 'N' ? rt::text::trim(Get->buffer()) : Get->buffer());
    setMarked(marks);
    // assign moves the engine's buffer into `value` through the block; changed_ then compares it
    // with original.
    Get->assign();
    changed_ = !(value == original);
}

// ---- keys -----------------------------------------------------------------------------------

void XbpGet::Keyboard(int nKey) {
    // Marks are 1-based with an exclusive end, and end may lie before start when the selection
    // runs backwards. An unfocused field passes every key to the controller.
    Marks m = queryMarked();
    int start = m.start, end = m.end;
    bool setCaret = true, handled = true;
    auto toController = [&] { return controller && controller->keyboard(nKey, {}, this); };
    if (!Get || !Get->hasFocus()) {
        toController();
        return;
    }
    const bool ins = rt::get::insertMode();
    const int bl = bufferLength();
    const char type = Get->type();
    rt::get::Get &g = *Get;

    // In overwrite mode a mark that has collapsed is turned to cover the neighbouring character.
    // For example, ShiftLeft on {3,4} gives end 3 equal to start, so the mark becomes {4,2} with
    // the engine on 2, and a later ShiftRight steps it back.
    if (nKey == key::ShiftRight) {
        end = std::min(end + 1, bl + 1);
        if (!ins && start == end) {
            start -= 1;
            end = std::min(end + 1, bl + 1);
        }
        setMarked({start, end});
        g.setPos(end < start ? end : end - 1);
        setCaret = false;
    } else if (nKey == key::ShiftLeft) {
        end = std::max(end - 1, 1);
        if (!ins && start == end) {
            start += 1;
            end = std::max(end - 1, 1);
        }
        setMarked({start, end});
        g.setPos(end < start ? end : end - 1);
        setCaret = false;
    } else if (nKey == key::ShiftEnd) {
        if (type == 'N') {
            g.toDecPos();
            g.end();
        }
        end = bl + 1;
        g.setPos(bl);
        setCaret = false;
        setMarked({start, end});
    } else if (nKey == key::ShiftHome) {
        if (end - start == 1)
            start = end;
        home();
        end = g.pos();
        setCaret = false;
        setMarked({start, end});
    } else if (nKey == 21) { // Ctrl+U
        Undo();
    } else if (nKey == key::CtrlLeft) {
        setMarked({g.pos(), g.pos()});
        keyDefault(nKey);
        g.setPos(queryMarked().end);
    } else if (nKey == key::CtrlRight) {
        keyDefault(nKey);
        g.setPos(queryMarked().end);
    } else if (nKey == key::Left) {
        // With a forward selection the engine first goes to its start, so Left lands before the
        // selection rather than inside it.
        if (end > start)
            g.setPos(std::min(g.pos(), start));
        g.left();
    } else if (nKey == key::Right) {
        if (start > end)
            g.setPos(std::max(g.pos(), start - 1));
        g.right();
        // When the engine reports typeOut, the position is pushed one further, except in logical
        // fields, so the caret can stand after the last character.
        if (g.typeOut() && type != 'L')
            g.setPos(g.pos() + 1);
    } else if (nKey == key::Home) {
        home();
    } else if (nKey == key::End) {
        if (type == 'N')
            g.toDecPos();
        g.end();
        setFirstChar(static_cast<int>(g.buffer().size()));
        // In insert mode the caret goes past the last character so typing appends.
        if (ins)
            g.setPos(g.pos() + 1);
    } else if (nKey == key::Insert) {
        rt::get::setInsertMode(!ins);
    } else if (nKey == key::CtrlInsert) {
        copyMarked();
        setCaret = false;
    } else if (!editable()) {
        handled = toController();
    } else if (nKey == key::ShiftInsert) {
        PasteMarked();
    } else if (nKey == key::Backspace) {
        g.backSpace();
    } else if (nKey == key::Delete) {
        // With no selection in insert mode, the next character is marked so DeleteMarked removes
        // exactly that one through del.
        if (ins && start == end) {
            end = start + 1;
            setMarked({start, end});
        }
        DeleteMarked();
    } else if (nKey == key::ShiftDelete) {
        CutMarked();
    } else if (nKey == 20) { // Ctrl+T
        g.delWordRight();
    } else if (nKey == 25) { // Ctrl+Y
        g.delEnd();
    } else if (nKey == key::CtrlBackspace) {
        g.delWordLeft();
    } else if (nKey == 3) { // Ctrl+C
        copyMarked();
    } else if (nKey == 22) { // Ctrl+V
        PasteMarked();
    } else if (nKey == 24) { // Ctrl+X
        CutMarked();
    } else if (nKey == key::CtrlShiftLeft || nKey == key::CtrlShiftRight) {
        // Unhandled keys go to keyDefault after writeBack, so the base control extends the word
        // selection; setCaret stays off so that selection survives.
        setCaret = false;
        handled = false;
    } else if (nKey >= 32 && nKey <= 255) {
        const char c = static_cast<char>(nKey);
        // A decimal point or comma in a numeric field clears it if the clear flag allows and jumps
        // to the decimal position instead of being typed.
        if (type == 'N' && (c == '.' || c == ',')) {
            g.condClear();
            g.toDecPos();
        } else {
            // In insert mode a selection is replaced. In overwrite mode, a mark wider than one
            // character is deleted first, while the one-character caret mark is simply overstruck.
            if (ins) {
                if (start != end)
                    DeleteMarked();
                g.insert(c);
            } else if (std::abs(end - start) > 1) {
                DeleteMarked();
                g.insert(c);
            } else {
                g.overstrike(c);
            }
            if (g.typeOut() && type != 'L')
                g.setPos(g.pos() + 1);
        }
    } else {
        handled = toController();
    }

    // The key may have ended the read or moved the focus: the engine may be gone with it.
    if (!Get)
        return;
    writeBack();
    if (setCaret)
        setCaretMark();
    if (!handled)
        keyDefault(nKey);
}

// ---- mouse and context menu ----------------------------------------------------------------------

void XbpGet::LbUp(Point mp1) {
    // A logical field always puts its caret back at the start after a click.
    if (Get && Get->type() == 'L') {
        XbpSLE::onLbUp(mp1);
        home();
        return;
    }
    const Marks m = queryMarked();
    // The engine position follows the click; in overwrite mode an empty mark becomes the
    // one-character caret mark.
    if (Get)
        Get->setPos(m.start);
    if (m.start == m.end && !rt::get::insertMode())
        setMarked({m.start, m.start + 1});
    XbpSLE::onLbUp(mp1);
}

void XbpGet::RbDown(Point mp1) {
    // The first right click on an unfocused field only moves the focus; RbUp then shows no menu.
    if (!hasInputFocus())
        rt::gui::setAppFocus(this);
    else
        XbpSLE::onRbDown(mp1);
}

void XbpGet::RbUp(Point mp1) {
    if (!hasInputFocus())
        return;
    enableMenuItems(this);
    menuOwner_ = this;
    // The shared menu's callback is rebound to this field each time it opens.
    oContextMenu->itemSelected = [this](const Param &mp, const Param &, XbpPart *) {
        menuItemSelected(static_cast<int>(mp.number()));
    };
    oContextMenu->popUp(this, mp1);
}

void XbpGet::enableMenuItems(XbpGet *o) {
    for (int i = 1; i <= oContextMenu->numItems(); ++i)
        oContextMenu->enableItem(i);
    // Validate needs a postBlock, except for date fields, which postValidate checks for bad dates
    // themselves.
    if (!o->postBlock && !(o->Get && o->Get->type() == 'D'))
        oContextMenu->disableItem(1);
    if (!o->changed())
        oContextMenu->disableItem(2);
    const Marks m = o->queryMarked();
    // Cut, Copy and Delete need a selection; Select All is off when everything is marked already,
    // and Paste needs clipboard text.
    if (m.start == m.end)
        for (int i : {4, 5, 7})
            oContextMenu->disableItem(i);
    if (std::abs(m.start - m.end) == static_cast<int>(o->editBuffer().size()))
        oContextMenu->disableItem(9);
    if (!rt::gui::clipboardText())
        oContextMenu->disableItem(6);
}

void XbpGet::menuItemSelected(int nItem) {
    switch (nItem) {
    case 1:
        // A refused Validate reports the error and pulls the focus back to this field.
        if (!postValidate()) {
            rt::gui::msgBox("Illegal data");
            rt::gui::setAppFocus(this);
        }
        break;
    case 2: Undo(); break;
    case 4: CutMarked(); break;
    case 5: copyMarked(); break;
    case 6: PasteMarked(); break;
    case 7: DeleteMarked(); break;
    case 9: setMarked({1, static_cast<int>(editBuffer().size()) + 1}); break;
    default: break;
    }
    // Every item ends with writeBack, so edits the engine made reach the field text and `value`.
    writeBack();
}

// ---- clipboard ------------------------------------------------------------------------------

bool XbpGet::CutMarked() {
    // The answer is DeleteMarked's: false when nothing was marked.
    copyMarked();
    return DeleteMarked();
}

bool XbpGet::PasteMarked() {
    const Marks m = queryMarked();
    const std::optional<std::string> text = rt::gui::clipboardText();
    // Without clipboard text there is a beep and nothing changes.
    if (!text) {
        rt::gui::tone(1000);
        return false;
    }
    DeleteMarked();
    Get->setPos(std::min(m.start, m.end));
    const int len = static_cast<int>(text->size());
    const int span = std::abs(m.end - m.start);
    // With no selection or a one-character mark the whole clipboard text goes in; otherwise at
    // most the selection's width. For example, {2,6} and "abcdefg" inserts "abcd".
    const int n = span <= 1 ? len : std::min(len, span);
    for (int i = 0; i < n; ++i)
        Get->insert((*text)[i]);
    // In insert mode, a paste that reaches past the buffer leaves the caret after the last
    // position.
    if (rt::get::insertMode() && std::max(m.start, m.end) + n > bufferLength())
        Get->setPos(bufferLength() + 1);
    return true;
}

// Works on the mark in either direction: one character is deleted by del at the engine position, a
// wider mark by backspacing from its far end. For example, {2,6} puts the engine on 6 and
// backspaces 4 times, removing positions 2 to 5.
bool XbpGet::DeleteMarked() {
    const Marks m = queryMarked();
    const int n = std::abs(m.end - m.start);
    if (n == 0)
        return false;
    if (n == 1) {
        Get->del();
        return true;
    }
    Get->setPos(std::max(m.start, m.end));
    for (int i = 0; i < n; ++i)
        Get->backSpace();
    return true;
}

} // namespace kw
