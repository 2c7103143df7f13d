// The picture-mask field on real dialogs under an input controller: keys typed into the focused
// widget and dispatched through the event queue, the context menu opened with the mouse and
// answered as a user would, the clipboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "controls/xbpget.h"
#include "controls/xbpgetc.h"
#include "platform/get/get.h"
#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;
using kw::XbpGet;
using kw::XbpGetController;

namespace {

// Opens the shared menu to the test.
class MenuProbe : public XbpGet {
public:
    // oContextMenu is static, so there is one menu for every XbpGet: the item states the menu
    // tests read through this belong to whichever field opened it last, and the menu already
    // exists once the controller has started.
    static XbpMenu *menu() { return oContextMenu; }
};

// A variable behind a field's data link; stores counts only writes, so tests can prove that an
// undo, a refused date or a key table wrote nothing back.
struct Var {
    rt::Value v;
    int stores = 0;
    // The callback captures this, so the field reads and writes this Var's v and stores and
    // nothing else.
    DataLink link() {
        return [this](const std::optional<rt::Value> &x) {
            // An engaged optional is a write, counted and kept; an empty one is a read. Both
            // return the current v, so a write also answers with the stored value.
            if (x) {
                v = *x;
                ++stores;
            }
            return v;
        };
    }
};

// Owns the dialog that every field is created in. The tests rely on the first field added getting
// the focus from start() and on Tab going to the next one added.
struct Form {
    XbpDialog *dlg;
    Form() {
        dlg = new XbpDialog(nullptr, nullptr, {60, 60}, {420, 300}, false);
        dlg->setTitle("Form");
        dlg->create();
    }
    // Deleting the dialog takes its fields with it; the events this leaves queued are dispatched
    // here so they do not reach the next test.
    ~Form() {
        delete dlg;
        tg::dispatchPending();
    }
    // Each call first moves y_ down by 30: the first field sits at y 230, the second at 200, the
    // third at 170. The picture is set before create() because create fixes the buffer length.
    XbpGet *add(Var &var, const char *picture = nullptr) {
        y_ -= 30;
        auto *g = new XbpGet(dlg->drawingArea(), nullptr, Point{10, y_}, Size{200, 24});
        g->setDataLink(var.link());
        if (picture)
            g->setPicture(rt::Value(picture));
        g->create();
        return g;
    }

private:
    int y_ = 260;
};

// Sets the insert mode for a test and puts the old one back.
struct InsertMode {
    // A member initializer runs before the constructor body, so the mode is saved before it is
    // changed and the destructor can restore it.
    bool was = rt::get::insertMode();
    explicit InsertMode(bool on) { rt::get::setInsertMode(on); }
    ~InsertMode() { rt::get::setInsertMode(was); }
};

// The result is compared with the XbpGet pointers that Form::add returns.
XbpPart *focused() { return setAppFocus(); }

// The key goes to whichever widget Qt has focused, as a user's key would. After an ASSERT failure
// the function returns early and sends nothing. Plain characters pass as their own codes, and
// codes such as 21 and 22 are control keys. The queue is drained so the engine has handled the key
// before the next check.
void press(int code) {
    QWidget *w = QApplication::focusWidget();
    ASSERT_TRUE(w) << "no widget has the focus for key " << code;
    key::QtKey k;
    ASSERT_TRUE(key::toQt(code, k)) << code;
    QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(k.key), k.text, k.modifiers);
    tg::dispatchPending();
}

// The cast through unsigned char keeps bytes above 127 from turning into negative key codes.
void type(const std::string &text) {
    for (char c : text)
        press(static_cast<unsigned char>(c));
}

// pos 1 reads from the first field, which is how every test expects the first field added to hold
// the focus.
void start(XbpGetController &ctl, int pos = 1) {
    ctl.create();
    ctl.read(pos, false);
    tg::dispatchPending();
}

std::string text(XbpGet *g) { return g->editBuffer(); }

// The events are processed so the emptied clipboard is what the next paste or menu state sees.
void clearClipboard() {
    QApplication::clipboard()->clear();
    QApplication::processEvents();
}

// ---- typed values -------------------------------------------------------------------------------

TEST(XbpGetEntry, NumberDigitsReplaceTheValueAndCommaGoesToTheDecimals) {
    InsertMode mode(true);
    Form f;
    Var amount{rt::Value(12.5)}, next{rt::Value("x")};
    // "9999.99" gives a 7-character buffer: four digits, the point and two decimals.
    auto *g = f.add(amount, "9999.99");
    auto *other = f.add(next);
    EXPECT_EQ(g->bufferLength(), 7);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    // The number stands right-aligned under the picture: 12.5 shows as two blanks, then 12.50.
    EXPECT_EQ(text(g), "  12.50");
    press(key::Home);
    type("34");
    // Typing at Home replaces the whole value rather than overwriting single digits, so the 12 and
    // its decimals are gone.
    EXPECT_EQ(text(g), "34  .");  // entered from the left, trailing blanks not shown
    EXPECT_EQ(g->value, rt::Value(34));
    EXPECT_TRUE(g->changed());
    type(",");                      // nothing entered: the caret goes to the decimals
    EXPECT_EQ(text(g), "  34.00");
    // With 1-based positions in "  34.00" the point is at 5, so the caret lands on the first
    // decimal at 6, and the 5 typed next gives 34.50.
    EXPECT_EQ(g->queryMarked(), (Marks{6, 6}));
    type("5");
    EXPECT_EQ(text(g), "  34.50");
    press(key::Tab);
    EXPECT_EQ(focused(), other);
    // Only leaving the field by Tab writes the link; until then amount keeps 12.5.
    EXPECT_EQ(amount.v, rt::Value(34.5));
    EXPECT_EQ(text(g), "  34.50");
    ctl.destroy();
}

TEST(XbpGetEntry, ABadDateIsUndoneAndKeepsTheFocus) {
    InsertMode mode(false);
    Form f;
    Var date{rt::Value(rt::Date::fromYmd(2026, 12, 14))}, next{rt::Value("x")};
    auto *g = f.add(date);
    auto *other = f.add(next);
    // A date takes dd.mm.yy, 8 characters, with no picture given.
    EXPECT_EQ(g->bufferLength(), 8);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    EXPECT_EQ(text(g), "14.12.26");
    press(key::Home);
    // In overstrike the typed digits step over the dots: 31, then 02, and the year 26 stays.
    type("3102");
    EXPECT_EQ(text(g), "31.02.26");
    EXPECT_TRUE(g->badDate());
    press(key::Tab);
    // Tab is refused: the buffer goes back to the loaded date and the focus stays in the field.
    EXPECT_EQ(focused(), g);
    EXPECT_EQ(text(g), "14.12.26");
    EXPECT_EQ(date.v, rt::Value(rt::Date::fromYmd(2026, 12, 14)));
    EXPECT_EQ(date.stores, 0); // an undone date is not written
    press(key::Home);
    type("010127");
    EXPECT_FALSE(g->badDate());
    press(key::Tab);
    EXPECT_EQ(focused(), other);
    EXPECT_EQ(date.v, rt::Value(rt::Date::fromYmd(2027, 1, 1)));
    ctl.destroy();
}

TEST(XbpGetEntry, TemplateCharactersFilterAndLogicalsStayOnTheirCharacter) {
    InsertMode mode(false);
    Form f;
    Var phone{rt::Value("       ")}, flag{rt::Value(false)};
    // The 9 positions take digits only, so the 'a' is dropped; the '-' is a literal that typing
    // steps over and that is left out of the value.
    auto *p = f.add(phone, "@R 999-9999");
    auto *l = f.add(flag);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), p);
    press(key::Home);
    type("12a34567");
    EXPECT_EQ(text(p), "123-4567");
    EXPECT_EQ(p->value, rt::Value("1234567"));
    // The 8-character buffer puts the caret at 9, one past its end.
    EXPECT_EQ(p->queryMarked(), (Marks{9, 9})); // behind the last character
    press(key::Tab);
    ASSERT_EQ(focused(), l);
    EXPECT_EQ(phone.v, rt::Value("1234567"));
    type("y");
    EXPECT_EQ(text(l), "Y");
    EXPECT_EQ(l->value, rt::Value(true));
    EXPECT_EQ(l->queryMarked(), (Marks{1, 2})); // stays on the one character
    ctl.destroy();
}

// ---- the key table ----------------------------------------------------------------------------

TEST(XbpGetKeys, KeyTable) {
    // Marks are 1-based start and end positions. In insert mode a caret is {n,n}; in overstrike it
    // covers one character, {n,n+1}. The first case traced: Home at 1, two Rights to 3, X inserted
    // there gives "abXcdef", the 6-character buffer drops the f, and the caret ends at 4.
    const int R = key::Right, L = key::Left, SR = key::ShiftRight, SL = key::ShiftLeft;
    struct Case {
        bool insert;
        std::vector<int> keys; // after Home
        const char *text;
        Marks marks;
    } cases[] = {
        {true, {R, R, 'X'}, "abXcde", {4, 4}},
        {false, {R, R, 'X'}, "abXdef", {4, 5}},
        {true, {SR, SR, 'Z'}, "Zcdef ", {2, 2}},     // a selection is replaced
        {false, {SR, SR, 'Z'}, "Zdef  ", {2, 3}},    // from the overstrike caret: 3 selected
        {false, {'Z'}, "Zbcdef", {2, 3}},            // the overstrike caret: in place
        {false, {SL}, "abcdef", {2, 1}},             // leftwards from the first position
        {true, {key::End}, "abcdef", {7, 7}},
        {true, {key::End, SR}, "abcdef", {7, 7}},    // end stays at bufferLength + 1
        {true, {key::End, 'Q'}, "abcdef", {7, 7}},   // full: nothing more is taken
        {true, {25, 'u', 'v', 'w', 'x', 'y', 'z'}, "uvwxyz", {7, 7}}, // Ctrl+Y, caret behind
        {true, {key::Delete}, "bcdef ", {1, 1}},
        {true, {SR, SR, SR, key::Delete}, "def   ", {1, 1}},
        {true, {R, key::Backspace}, "bcdef ", {1, 1}},
        {true, {R, SR, SR, L}, "abcdef", {1, 1}},    // before a rightward selection
        {true, {R, R, R, SL, SL, R}, "abcdef", {4, 4}}, // after a leftward selection
        {true, {key::ShiftEnd}, "abcdef", {1, 7}},
        {true, {R, R, key::ShiftHome}, "abcdef", {3, 1}},
        {true, {R, key::Insert, R}, "abcdef", {3, 4}}, // now overstrike
        {true, {R, 'q', 21}, "abcdef", {1, 1}},       // Ctrl+U undoes
        {true, {key::CtrlRight, 'x'}, "abcdef", {7, 7}}, // the field's own word move
        {false, {key::End, key::CtrlLeft, 'x'}, "xbcdef", {2, 3}},
        {true, {key::End, key::CtrlShiftLeft}, "abcdef", {7, 1}}, // left to the field
        {true, {20}, "      ", {1, 1}},               // Ctrl+T: the word right
        {true, {key::End, key::CtrlBackspace}, "      ", {1, 1}},
    };
    Form f;
    Var word{rt::Value("abcdef")}, next{rt::Value("x")};
    auto *g = f.add(word);
    f.add(next);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys from " << c.keys.front() << ", insert " << c.insert);
        rt::get::setInsertMode(c.insert);
        // Giving SetData a value reloads the buffer without reading the link, so each case starts
        // from "abcdef" with no change written.
        g->SetData(rt::Value("abcdef"));
        press(key::Home);
        for (int k : c.keys)
            press(k);
        EXPECT_EQ(text(g), c.text);
        EXPECT_EQ(g->queryMarked(), c.marks);
    }
    rt::get::setInsertMode(true);
    // The table holds no Tab and no Enter, so the field keeps the focus and the link is never
    // written.
    EXPECT_EQ(focused(), g); // no key of the table left the field
    EXPECT_EQ(word.stores, 0);
    ctl.destroy();
}

TEST(XbpGetKeys, UndoGoesBackToTheLoadedValueWithoutWritingTheLink) {
    InsertMode mode(true);
    Form f;
    Var word{rt::Value("abc")};
    auto *g = f.add(word);
    XbpGetController ctl(f.dlg);
    start(ctl);
    press(key::Home);
    // Insert mode in a 3-character buffer: xy pushes the abc right, and only the "a" is left.
    type("xy");
    EXPECT_EQ(text(g), "xya");
    EXPECT_TRUE(g->changed());
    // Code 21 is Ctrl+U, as in the key table.
    press(21);
    EXPECT_EQ(text(g), "abc");
    EXPECT_EQ(g->value, rt::Value("abc"));
    EXPECT_FALSE(g->changed());
    EXPECT_EQ(word.stores, 0);
    ctl.destroy();
}

TEST(XbpGetKeys, AReadOnlyFieldMovesButHandsEditingKeysOn) {
    InsertMode mode(true);
    Form f;
    Var word{rt::Value("abcdef")}, next{rt::Value("x")};
    auto *g = f.add(word);
    auto *other = f.add(next);
    g->setEditable(false);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    press(key::Home);
    press(key::Right);
    EXPECT_EQ(g->queryMarked(), (Marks{2, 2}));
    // 22 is Ctrl+V; none of these four keys may change a read-only buffer.
    for (int k : {key::Backspace, key::Delete, int('z'), 22})
        press(k);
    EXPECT_EQ(text(g), "abcdef");
    press(key::Tab); // the controller still moves on
    EXPECT_EQ(focused(), other);
    ctl.destroy();
}

TEST(XbpGetKeys, AClickPlacesTheEngineAndShowsTheOverstrikeCaret) {
    InsertMode mode(false);
    Form f;
    Var word{rt::Value("abcdef")}, flag{rt::Value(true)};
    auto *g = f.add(word);
    auto *l = f.add(flag);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    press(key::End);
    // The engine's caret is placed by the click, not by Qt's own cursor. Overstrike shows it as
    // the one character under it, {1,2}.
    QTest::mouseClick(g->lineEdit(), Qt::LeftButton, {}, QPoint(1, 5)); // before the first character
    tg::dispatchPending();
    EXPECT_EQ(g->queryMarked(), (Marks{1, 2}));
    type("Z");
    EXPECT_EQ(text(g), "Zbcdef");
    // Clicking another field leaves this one as Tab would and writes its link; a logical field
    // then starts on its single character wherever the click fell.
    QTest::mouseClick(l->lineEdit(), Qt::LeftButton, {}, QPoint(150, 5)); // past the end
    tg::dispatchPending();
    ASSERT_EQ(focused(), l);
    EXPECT_EQ(word.v, rt::Value("Zbcdef"));
    EXPECT_EQ(l->queryMarked(), (Marks{1, 2})); // a logical goes home
    type("n");
    EXPECT_EQ(l->value, rt::Value(false));
    ctl.destroy();
}

// ---- clipboard ------------------------------------------------------------------------------

TEST(XbpGetClipboard, CopyCutAndPasteGoThroughTheEngine) {
    InsertMode mode(true);
    Form f;
    Var word{rt::Value("abcdef")};
    auto *g = f.add(word);
    XbpGetController ctl(f.dlg);
    start(ctl);
    press(key::Home);
    press(key::Right);
    press(key::ShiftRight);
    press(key::ShiftRight);
    // The selection from 2 to 4 covers "bc".
    press(key::CtrlInsert); // copies and keeps the selection
    EXPECT_EQ(clipboardText(), std::optional<std::string>("bc"));
    EXPECT_EQ(g->queryMarked(), (Marks{2, 4}));
    setClipboardText("1234567");
    // Pasting over a selection takes only as many characters as are selected, so the buffer keeps
    // its length: a, 12, def.
    press(22); // Ctrl+V over two characters: the first two
    EXPECT_EQ(text(g), "a12def");
    EXPECT_EQ(g->value, rt::Value("a12def"));
    press(key::Home);
    press(key::ShiftRight);
    press(3); // Ctrl+C copies and shows the caret again
    EXPECT_EQ(clipboardText(), std::optional<std::string>("a"));
    EXPECT_EQ(g->queryMarked(), (Marks{1, 1}));
    press(key::ShiftEnd);
    // Code 24; the selection from ShiftEnd spans the whole buffer, which is left blank.
    press(24); // Ctrl+X
    EXPECT_EQ(clipboardText(), std::optional<std::string>("a12def"));
    EXPECT_EQ(text(g), "      ");
    setClipboardText("1234567");
    // The 7 characters are cut to the 6-character buffer, and the caret ends past the end at 7.
    press(key::ShiftInsert); // at a caret the whole text, as far as the field goes
    EXPECT_EQ(text(g), "123456");
    EXPECT_EQ(g->queryMarked(), (Marks{7, 7}));
    clearClipboard();
    press(key::Home);
    // PasteMarked reports false when the clipboard is empty, and Ctrl+V after it leaves the text
    // as it was.
    EXPECT_FALSE(g->PasteMarked()); // nothing to paste: nothing changes
    press(22);
    EXPECT_EQ(text(g), "123456");
    ctl.destroy();
}

// ---- mouse and context menu -------------------------------------------------------------------

void rightClick(XbpGet *g) {
    // processEvents after the dispatch lets the popup show before the test looks for it.
    QTest::mouseClick(g->lineEdit(), Qt::RightButton, {}, QPoint(5, 5));
    tg::dispatchPending();
    QApplication::processEvents();
}

TEST(XbpGetMenu, OpensOnAFocusedFieldWithItsItemsEnabledAsTheFieldStands) {
    InsertMode mode(true);
    Form f;
    Var word{rt::Value("abcdef")}, other{rt::Value("ghijkl")};
    auto *a = f.add(word);
    auto *b = f.add(other);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), a);
    XbpMenu *menu = MenuProbe::menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "XbpGet Popup");
    ASSERT_EQ(menu->numItems(), 9);

    // The first click only checks the focus move; its popup is closed so that the next right click
    // opens a new one.
    rightClick(b); // a field without the focus takes it first
    EXPECT_EQ(focused(), b);
    if (QWidget *open = QApplication::activePopupWidget())
        open->close();
    tg::dispatchPending();

    clearClipboard();
    rightClick(b);
    ASSERT_TRUE(QApplication::activePopupWidget());
    // Items are numbered from 1, so enabled()[i] is item i+1.
    const auto enabled = [menu] {
        std::vector<bool> on;
        for (int i = 1; i <= 9; ++i)
            on.push_back(menu->isItemEnabled(i));
        return on;
    };
    // A text field without a post-validation callback, unchanged, no selection, no clipboard.
    EXPECT_EQ(enabled()[0], false);
    EXPECT_EQ(enabled()[1], false);
    EXPECT_EQ(enabled()[3], false);
    EXPECT_EQ(enabled()[4], false);
    EXPECT_EQ(enabled()[5], false);
    EXPECT_EQ(enabled()[6], false);
    EXPECT_EQ(enabled()[8], true);
    ASSERT_TRUE(tg::choosePopupItem("Select All"));
    tg::dispatchPending();
    // Select All marks 1 to 7: the whole 6-character buffer plus the end position.
    EXPECT_EQ(b->queryMarked(), (Marks{1, 7}));

    rightClick(b);
    ASSERT_TRUE(QApplication::activePopupWidget());
    // With everything selected, Select All turns itself off and Cut is offered.
    EXPECT_EQ(enabled()[8], false);
    EXPECT_EQ(enabled()[3], true);
    ASSERT_TRUE(tg::choosePopupItem("Cut"));
    tg::dispatchPending();
    EXPECT_EQ(text(b), "      ");
    EXPECT_EQ(clipboardText(), std::optional<std::string>("ghijkl"));
    EXPECT_TRUE(b->changed());

    rightClick(b);
    EXPECT_EQ(enabled()[1], true);
    EXPECT_EQ(enabled()[5], true);
    ASSERT_TRUE(tg::choosePopupItem("Paste"));
    tg::dispatchPending();
    EXPECT_EQ(text(b), "ghijkl");
    ctl.destroy();
}

TEST(XbpGetMenu, AFailedValidateShowsIllegalDataAndKeepsTheFocus) {
    Form f;
    Var word{rt::Value("abc")};
    auto *g = f.add(word);
    int asked = 0;
    // asked proves the callback is called exactly once for the single Validate choice.
    g->postBlock = [&asked](XbpGet *x) {
        ++asked;
        return x->value.text() != "bad";
    };
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), g);
    press(key::Home);
    press(key::ShiftEnd);
    type("bad");
    rightClick(g);
    EXPECT_TRUE(MenuProbe::menu()->isItemEnabled(1));
    tg::clearAnswered();
    tg::answerOk();
    ASSERT_TRUE(tg::choosePopupItem("Validate"));
    tg::dispatchPending();
    EXPECT_EQ(tg::pendingAnswers(), 0);
    ASSERT_EQ(tg::answeredTexts().size(), 1u);
    EXPECT_EQ(tg::answeredTexts()[0], "Illegal data");
    EXPECT_EQ(asked, 1);
    // The link is written before postBlock judges the value, so the refused text stays stored.
    EXPECT_EQ(word.v, rt::Value("bad")); // written before it was judged
    EXPECT_EQ(focused(), g);
    ctl.destroy();
}

// ---- validation through the controller ---------------------------------------------------------

TEST(XbpGetValidation, ARefusedExitSelectsTheTextAndARefusedEntryIsSkipped) {
    InsertMode mode(true);
    Form f;
    Var a{rt::Value("ok ")}, b{rt::Value("no")}, c{rt::Value("end")};
    auto *ga = f.add(a);
    auto *gb = f.add(b);
    auto *gc = f.add(c);
    // The exit is refused for "bad" only; gb refuses every entry, so Tab from ga passes over it.
    ga->postBlock = [](XbpGet *x) { return x->value.text() != "bad"; };
    gb->preBlock = [](XbpGet *) { return false; };
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), ga);
    press(key::Home);
    press(key::ShiftEnd);
    type("bad");
    press(key::Tab);
    EXPECT_EQ(focused(), ga);
    EXPECT_EQ(a.v, rt::Value("bad")); // stored, then refused
    // The refused field selects its whole 3-character buffer, so typing next replaces it: "ok"
    // plus the trailing blank.
    EXPECT_EQ(ga->queryMarked(), (Marks{1, 4}));
    type("ok");
    press(key::Tab);
    EXPECT_EQ(focused(), gc); // the refusing field is passed over
    EXPECT_EQ(a.v, rt::Value("ok "));
    // getData writes the links again; c's value comes back unchanged.
    ctl.getData();
    EXPECT_EQ(c.v, rt::Value("end"));
    EXPECT_FALSE(ga->changed());
    ctl.destroy();
}

TEST(XbpGetData, LoadStoreUndoAndBadDateWhileNotEdited) {
    Form f;
    int reads = 0;
    rt::Value stored(rt::Date::fromYmd(2026, 3, 1));
    auto *g = new XbpGet(f.dlg->drawingArea(), nullptr, Point{10, 10}, Size{200, 24});
    // reads counts calls without a value, that is reads of the link, apart from writes.
    g->setDataLink([&](const std::optional<rt::Value> &x) {
        if (x)
            stored = *x;
        else
            ++reads;
        return stored;
    });
    g->create();
    // create reads the link once to size the buffer: 8 for a date.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(g->bufferLength(), 8);
    g->SetData();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(g->editBuffer(), "01.03.26");
    g->SetData(rt::Value(rt::Date::fromYmd(2026, 4, 2))); // not from the link
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(g->editBuffer(), "02.04.26");
    EXPECT_FALSE(g->changed());
    g->value = rt::Value(rt::Date::fromYmd(2026, 5, 3));
    // GetData(false) writes the link but leaves the loaded value, so Undo still goes back to
    // 02.04.26.
    EXPECT_EQ(g->GetData(false), rt::Value(rt::Date::fromYmd(2026, 5, 3)));
    EXPECT_EQ(stored, g->value);
    g->Undo(); // back to what SetData loaded, the link untouched
    EXPECT_EQ(g->editBuffer(), "02.04.26");
    EXPECT_EQ(stored, rt::Value(rt::Date::fromYmd(2026, 5, 3)));
    EXPECT_FALSE(g->badDate());
    g->value = rt::Value(rt::Date()); // emptied
    EXPECT_TRUE(g->badDate());
    // An empty date fails postValidate, which puts the loaded value back and writes nothing.
    EXPECT_FALSE(g->postValidate());
    EXPECT_EQ(g->value, rt::Value(rt::Date::fromYmd(2026, 4, 2)));
    g->value = rt::Value(rt::Date::fromYmd(2026, 6, 4));
    EXPECT_TRUE(g->postValidate());
    EXPECT_EQ(stored, g->value);
    // GetData() with no argument also makes the written value the one to undo to.
    EXPECT_EQ(g->GetData(), g->value); // now also the value to undo to
    g->Undo();
    EXPECT_EQ(g->editBuffer(), "04.06.26");
}

TEST(XbpGetData, EnteringByTabPutsTheCaretHomeAndALeftNumberIsTrimmed) {
    InsertMode mode(true);
    Form f;
    Var a{rt::Value("first")}, n{rt::Value(7)}, d{rt::Value(rt::Date::fromYmd(2026, 1, 2))};
    auto *ga = f.add(a);
    auto *gn = f.add(n, "999.9");
    auto *gd = f.add(d);
    XbpGetController ctl(f.dlg);
    start(ctl);
    ASSERT_EQ(focused(), ga);
    press(key::Tab);
    ASSERT_EQ(focused(), gn);
    EXPECT_EQ(gn->queryMarked(), (Marks{1, 1}));
    // Entering by Tab puts the caret at 1 without the controller's setHome flag.
    EXPECT_FALSE(ctl.setHome);
    type("4");
    // A number typed from the left shows unaligned while it is edited; on leaving it is
    // right-aligned and gets its decimal.
    EXPECT_EQ(text(gn), "4  .");
    press(key::Tab);
    ASSERT_EQ(focused(), gd);
    EXPECT_EQ(text(gn), "  4.0");
    EXPECT_EQ(n.v, rt::Value(4));
    // A field text that is not the start of the engine's buffer is no date either.
    gd->SetEditBuffer("01.01.");
    EXPECT_TRUE(gd->badDate());
    gd->SetEditBuffer("02.01.26");
    EXPECT_FALSE(gd->badDate());
    ctl.destroy();
}

TEST(XbpGet, ClassAndMembersAsTheControllerSeesThem) {
    Form f;
    Var v{rt::Value("x")};
    auto *g = f.add(v);
    EXPECT_EQ(g->className(), "XbpGet");
    // The name matches in lower case too, and the class also counts as an XbpSLE.
    EXPECT_TRUE(g->isDerivedFrom("xbpget"));
    EXPECT_TRUE(g->isDerivedFrom("XbpSLE"));
    EXPECT_TRUE(g->hasMember("controller"));
    EXPECT_TRUE(g->hasMember("dataLink"));
    EXPECT_TRUE(g->tabStop());
    EXPECT_FALSE(g->setPicture(rt::Value(5)).has_value()); // only a text is taken: none yet
    g->setPicture(rt::Value("@!"));
    g->SetData(rt::Value("ab"));
    EXPECT_EQ(*g->picture(), "@!");
    // create fixed the length from "x", so a longer value is cut to 1 and @! turns it into upper
    // case.
    EXPECT_EQ(g->bufferLength(), 1); // fixed by create
    EXPECT_EQ(g->editBuffer(), "A");
}

} // namespace
