// Windows and controls: geometry, callback slots, capability tests, menus, edit controls.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;

namespace {
// Fixture that owns one created dialog per test, so each test starts from a window that already
// exists and is torn down when the scope ends.
struct Dialog {
    XbpDialog *dlg;
    // Defaults give a visible 400x300 window at {100, 100}; pos and size use the library's
    // bottom-left-origin coordinates that the Geometry tests check.
    explicit Dialog(Point pos = {100, 100}, Size size = {400, 300}, bool visible = true) {
        dlg = new XbpDialog(nullptr, nullptr, pos, size, visible);
        dlg->create();
    }
    // Events still queued after the delete are dispatched here, so none of them are left over for
    // the next test.
    ~Dialog() {
        delete dlg;
        tg::dispatchPending();
    }
    // Short form of dlg->drawingArea(), the parent part for controls placed in the client area.
    XbpPart *area() const { return dlg->drawingArea(); }
};
} // namespace

TEST(Geometry, PositionsCountFromTheBottomLeftWithYUpwards) {
    // The desktop height is the reference for turning the library's upward Y into Qt's downward Y.
    const int deskH = appDesktop()->currentSize().height;
    ASSERT_GT(deskH, 0);
    Dialog d({30, 40}, {400, 300});
    // The window's bottom edge lies 40 pixels above the desktop's bottom edge.
    const QRect g = d.dlg->widget()->frameGeometry();
    EXPECT_EQ(g.x(), 30);
    // For example, with a 1080-pixel desktop and a 300-pixel frame, Qt's top is 1080 - 40 - 300 =
    // 740, and 1080 - (740 + 300) gives back 40.
    EXPECT_EQ(deskH - (g.y() + g.height()), 40);
    // The position is checked on frameGeometry, but the requested size is checked on the widget's
    // own size.
    EXPECT_EQ(d.dlg->widget()->size(), QSize(400, 300));
    EXPECT_EQ(d.dlg->currentPos(), (Point{30, 40}));
    EXPECT_EQ(d.dlg->currentSize(), (Size{400, 300}));

    auto *s = new XbpStatic(d.area(), nullptr, {10, 20}, {100, 30});
    s->create();
    const int areaH = d.dlg->drawingArea()->currentSize().height;
    // With no menu bar, the drawing area keeps the dialog's full 300-pixel height.
    EXPECT_EQ(areaH, 300); // no menu bar
    // Qt top = areaH - y - height = 300 - 20 - 30 = 250, so the label covers rows 250 to 279 and
    // sits 20 pixels above the area's bottom.
    EXPECT_EQ(s->widget()->geometry(), QRect(10, areaH - 20 - 30, 100, 30));
    // A control inside a group box counts from the group box's bottom-left corner.
    auto *box = new XbpStatic(d.area(), nullptr, {50, 50}, {200, 150});
    box->setType(StaticGroupBox);
    box->create();
    auto *inner = new XbpSLE(box, nullptr, {12, 12}, {100, 24});
    inner->create();
    // The group box's 150-pixel height takes the place of areaH: 150 - 12 - 24 = 114 is the inner
    // field's Qt top.
    EXPECT_EQ(inner->widget()->geometry(), QRect(12, 150 - 12 - 24, 100, 24));
    // Moving keeps the distance from the bottom.
    s->setPos({10, 0});
    // QRect::bottom() is top + height - 1, so y = 0 gives (300 - 30) + 30 - 1 = 299, which is the
    // area's last row.
    EXPECT_EQ(s->widget()->geometry().bottom(), areaH - 1);
}

TEST(Geometry, ControlsKeepTheirDistanceFromTheBottomWhenTheClientAreaGrows) {
    Dialog d({0, 0}, {300, 200});
    auto *s = new XbpPushButton(d.area(), nullptr, {5, 5}, {50, 20});
    s->create();
    // Growing the dialog from 200 to 260 pixels tall grows the client area by the same 60 pixels,
    // since there is no menu bar.
    d.dlg->setSize({300, 260});
    const int areaH = d.dlg->drawingArea()->currentSize().height;
    EXPECT_EQ(areaH, 260);
    // The button's Qt top moves down by 60, so its bottom row is 260 - 1 - 5 = 254 and it stays 5
    // pixels above the area's bottom.
    EXPECT_EQ(s->widget()->geometry().bottom(), areaH - 1 - 5);
}

TEST(Geometry, TheMenuBarTakesItsHeightFromTheClientArea) {
    Dialog d({0, 0}, {300, 200});
    auto *menu = new XbpMenu(d.dlg->menuBar());
    // The tilde marks the mnemonic letter; the Menus test shows it turned into Qt's "&".
    menu->setTitle("~Datei");
    menu->create();
    menu->addItem(MenuItem{"~Neu"});
    d.dlg->menuBar()->addItem(menu);
    // The bar height comes from the real Qt widget and so depends on style and font; the test
    // assumes only that it is positive.
    const int barH = d.dlg->menuBar()->widget()->height();
    EXPECT_GT(barH, 0);
    // For example, a 25-pixel bar leaves a client area 175 pixels high.
    EXPECT_EQ(d.dlg->drawingArea()->currentSize().height, 200 - barH);
}

TEST(CallbackSlots, ASavedCallbackIsPutBackExactlyEmptyIncluded) {
    Dialog d;
    auto *b = new XbpPushButton(d.area(), nullptr, {0, 0}, {50, 20});
    b->create();
    int original = 0, replacement = 0;
    // The activate slot is filled here, and the keyboard slot is left empty on purpose.
    b->activate = [&](const Param &, const Param &, XbpPart *) { ++original; };
    // Take over both a filled and an empty slot, then restore.
    Callback savedActivate = b->activate;
    Callback savedKeyboard = b->keyboard;
    // An empty slot tests false; after the restore it has to be empty again, not a do-nothing
    // function.
    EXPECT_FALSE(savedKeyboard);
    b->activate = [&](const Param &, const Param &, XbpPart *) { ++replacement; };
    b->keyboard = [&](const Param &, const Param &, XbpPart *) { ++replacement; };
    // This runs the replacement, so replacement becomes 1 and the first callback still has 0.
    b->handleEvent(ev::Activate, {}, {});
    b->activate = savedActivate;
    b->keyboard = savedKeyboard;
    EXPECT_FALSE(b->keyboard);
    // After the restore, the first callback runs, so its count becomes 1; the keyboard replacement
    // never ran because only Activate was sent.
    b->handleEvent(ev::Activate, {}, {});
    EXPECT_EQ(original, 1);
    EXPECT_EQ(replacement, 1);
}

TEST(CallbackSlots, ACallbackMayReplaceItsOwnSlotWhileItRuns) {
    Dialog d;
    int calls = 0;
    Callback original = [&](const Param &, const Param &, XbpPart *) { ++calls; };
    // The handler overwrites the very slot that is running at that moment, so the call must not be
    // broken by its own closure being replaced.
    d.dlg->close = [&](const Param &, const Param &, XbpPart *self) {
        self->close = original; // as a form controller does when it ends
        ++calls;
    };
    // The first Close runs the replacing lambda (calls = 1) and installs the plain callback; the
    // second Close runs that callback (calls = 2).
    d.dlg->handleEvent(ev::Close, {}, {});
    d.dlg->handleEvent(ev::Close, {}, {});
    EXPECT_EQ(calls, 2);
}

TEST(CallbackSlots, AKeyboardCallbackCanKeepTheKeyFromTheControl) {
    Dialog d;
    d.dlg->show();
    auto *first = new XbpSLE(d.area(), nullptr, {10, 50}, {200, 24});
    auto *second = new XbpSLE(d.area(), nullptr, {10, 10}, {200, 24});
    // Both fields are in the tab order, so a Tab that was not kept back would move focus to the
    // second one.
    first->setTabStop(true);
    second->setTabStop(true);
    first->create();
    second->create();
    // With an argument, setAppFocus sets the focus; with none, as at the end of the test, it
    // returns the part that has focus.
    setAppFocus(first);
    tg::dispatchPending();
    std::vector<long long> seen;
    first->keyboard = [&](const Param &mp1, const Param &, XbpPart *) {
        seen.push_back(mp1.number());
        // Calling consumeKey() inside the callback keeps the key from the line edit, so 'x' is not
        // inserted and Tab does not move focus.
        if (mp1.number() == 'x' || mp1.number() == key::Tab)
            consumeKey();
    };
    tg::typeText(first, "axb");
    tg::typeKey(first, key::Tab); // kept from Qt's own focus step too
    tg::dispatchPending();
    // The callback sees every key in order, including the two it kept back.
    EXPECT_EQ(seen, (std::vector<long long>{'a', 'x', 'b', key::Tab}));
    EXPECT_EQ(first->editBuffer(), "ab");
    EXPECT_EQ(setAppFocus(), first);
}

TEST(Capabilities, VisibleInWindowCountsEveryContainerUpToTheWindow) {
    // The top-level window stays hidden, yet the visible results below are true, so only the
    // containers beneath the window decide.
    Dialog d({100, 100}, {400, 300}, false); // the window itself is not shown
    auto *box = new XbpStatic(d.area(), nullptr, {10, 10}, {300, 100});
    box->setType(StaticGroupBox);
    box->create();
    auto *inBox = new XbpSLE(box, nullptr, {5, 5}, {100, 24});
    // A part that has not been created is never visible in its window.
    EXPECT_FALSE(inBox->isVisibleInWindow()); // not created yet
    inBox->create();
    // Both pages cover the same rectangle, so whichever is maximized or brought to front hides the
    // other's content.
    auto *page1 = new XbpTabPage(d.area(), nullptr, {10, 120}, {300, 150});
    page1->create();
    auto *onPage1 = new XbpSLE(page1, nullptr, {5, 5}, {100, 24});
    onPage1->create();
    auto *page2 = new XbpTabPage(d.area(), nullptr, {10, 120}, {300, 150});
    page2->create();
    page2->maximize();
    EXPECT_TRUE(inBox->isVisibleInWindow());
    EXPECT_FALSE(onPage1->isVisibleInWindow());
    EXPECT_TRUE(onPage1->isVisible()); // its own visibility stays
    page1->toFront();
    EXPECT_TRUE(onPage1->isVisibleInWindow());
    // Hiding a container hides its descendants for this check, even though their own flags stay
    // the same.
    box->hide();
    EXPECT_FALSE(inBox->isVisibleInWindow());
}

TEST(Capabilities, ClassNamesDerivationAndMembers) {
    Dialog d;
    auto *sle = new XbpSLE(d.area());
    auto *mle = new XbpMLE(d.area());
    auto *button = new XbpPushButton(d.area());
    auto *text = new XbpStatic(d.area());
    auto *combo = new XbpCombobox(d.area());
    auto *page = new XbpTabPage(d.area());
    EXPECT_EQ(d.dlg->className(), "XbpDialog");
    EXPECT_EQ(d.dlg->drawingArea()->className(), "XbpIWindow");
    EXPECT_EQ(d.dlg->menuBar()->className(), "XbpMenubar");
    EXPECT_EQ(sle->className(), "XbpSLE");
    EXPECT_EQ(mle->className(), "XbpMLE");
    EXPECT_EQ(button->className(), "XbpPushButton");
    EXPECT_EQ(text->className(), "XbpStatic");
    EXPECT_EQ(combo->className(), "XbpCombobox");
    // The name given to isDerivedFrom differs from className only in letter case, yet it matches.
    EXPECT_TRUE(sle->isDerivedFrom("XbpSle"));
    EXPECT_TRUE(button->isDerivedFrom("XbpPushbutton"));
    EXPECT_TRUE(page->isDerivedFrom("XbpTabpage"));
    EXPECT_FALSE(sle->isDerivedFrom("XbpDialog"));
    // The common base class name counts as a match as well.
    EXPECT_TRUE(d.dlg->isDerivedFrom("XbpPart"));
    // The substring test that clears a client area keeps inner windows and menus.
    const std::string keep = "XbpIWindow,XbpMenubar";
    // The menu's class name is found inside the list, so menus are kept.
    EXPECT_NE(keep.find(XbpMenu().className()), std::string::npos);
    // "XbpSLE" appears nowhere in the list, so edit fields are cleared.
    EXPECT_EQ(keep.find(sle->className()), std::string::npos);
    // Members asked for by name, case-blind.
    EXPECT_TRUE(sle->hasMember("dataLink"));
    EXPECT_TRUE(sle->hasMember("TABSTOP"));
    EXPECT_TRUE(mle->hasMember("datalink"));
    EXPECT_TRUE(combo->hasMember("dataLink"));
    EXPECT_TRUE(button->hasMember("tabStop"));
    // Each class has its own member set: a push button has tabStop but no dataLink, and a static
    // has neither.
    EXPECT_FALSE(button->hasMember("dataLink"));
    EXPECT_FALSE(text->hasMember("tabStop"));
    EXPECT_FALSE(page->hasMember("dataLink"));
    EXPECT_FALSE(sle->hasMember("Controller"));
    EXPECT_TRUE(text->hasMember("cargo"));
}

TEST(Tree, ChildrenInCreationOrderNamesAndRemoval) {
    Dialog d;
    auto *a = new XbpStatic(d.area());
    auto *box = new XbpStatic(d.area());
    // b's parent is the group box, so it is not one of the area's direct children.
    auto *b = new XbpSLE(box);
    a->create();
    box->setType(StaticGroupBox);
    box->create();
    b->create();
    b->setName(7);
    // childList holds only the area's direct children, in order.
    EXPECT_EQ(d.dlg->drawingArea()->childList(), (std::vector<XbpPart *>{a, box}));
    // childFromName searches from the dialog down through the area and the box to reach b.
    EXPECT_EQ(d.dlg->childFromName(7), b); // found among the descendants
    EXPECT_EQ(d.dlg->childFromName(8), nullptr);
    // The dialog removes a child of its client area: hidden, gone from the list, still valid.
    d.dlg->delChild(a);
    EXPECT_EQ(d.dlg->drawingArea()->childList(), (std::vector<XbpPart *>{box}));
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(a->isCreated());
    // The removed part is hidden and set back to not created, but its object is not deleted: it
    // still answers className.
    EXPECT_EQ(a->className(), "XbpStatic");
}

TEST(Menus, ItemsByPositionSeparatorsCountAndChoicesArriveAsEvents) {
    Dialog d;
    XbpMenuBar *bar = d.dlg->menuBar();
    auto *m = new XbpMenu(bar);
    m->setTitle("~Programm");
    m->create();
    // Naming the menu lets the dialog's childFromName find it (see below), so that search also
    // covers the menu bar's menus.
    m->setName(1);
    m->addItem(MenuItem{"~Einstellungen"});
    // A separator has an empty caption, the separator style flag and no attributes.
    m->addItem(MenuItem{"", {}, MenuStyleSeparator, 0});
    m->addItem(MenuItem{"Schliessen", {}, 0, MenuAttrDisabled});
    int actionCalls = 0;
    m->addItem(MenuItem{"~Info", [&](const Param &, const Param &, XbpPart *) { ++actionCalls; }});
    std::vector<long long> chosen;
    // mp1 carries the item's 1-based position, and the third argument is the menu itself.
    m->itemSelected = [&](const Param &mp1, const Param &, XbpPart *menu) {
        EXPECT_EQ(menu, m);
        chosen.push_back(mp1.number());
    };
    bar->addItem(m);
    // Separators count as items, so there are 4.
    EXPECT_EQ(m->numItems(), 4);
    // Item positions are 1-based: item 2 is the separator.
    EXPECT_TRUE(m->itemAction(2)->isSeparator());
    EXPECT_FALSE(m->isItemEnabled(3));
    EXPECT_FALSE(m->itemAction(3)->isEnabled());
    // The tilde in "~Einstellungen" becomes Qt's "&" mnemonic marker.
    EXPECT_EQ(m->itemAction(1)->text(), QString("&Einstellungen"));
    EXPECT_EQ(d.dlg->childFromName(1), m);
    m->enableItem(3);
    m->disableItem(1);
    EXPECT_TRUE(m->itemAction(3)->isEnabled());
    EXPECT_FALSE(m->isItemEnabled(1));
    // Item 3 has been enabled by now; item 4 has its own action callback.
    m->itemAction(3)->trigger();
    m->itemAction(4)->trigger();
    EXPECT_TRUE(chosen.empty()); // queued, not handled at once
    tg::dispatchPending();
    // Only item 3 reaches itemSelected; item 4 runs its own action instead and is not reported.
    EXPECT_EQ(chosen, (std::vector<long long>{3}));
    EXPECT_EQ(actionCalls, 1);
    // A position beyond the item count returns false.
    EXPECT_FALSE(m->enableItem(9));
}

TEST(Menus, AContextMenuPopsUpAndReportsTheChosenItem) {
    Dialog d;
    d.dlg->show();
    // A menu with no parent serves as a context menu; the test deletes it itself at the end.
    auto *m = new XbpMenu(nullptr);
    m->create();
    m->addItem(MenuItem{"~Copy"});
    m->addItem(MenuItem{"~Paste"});
    long long chosen = 0;
    m->itemSelected = [&](const Param &mp1, const Param &, XbpPart *) { chosen = mp1.number(); };
    // The position {20, 20} is given in the drawing area's coordinates.
    m->popUp(d.dlg->drawingArea(), {20, 20});
    // Processing events lets the popup appear before an item is chosen from it.
    QApplication::processEvents();
    ASSERT_TRUE(tg::choosePopupItem("Paste"));
    tg::dispatchPending();
    // "Paste" was added second, so it is reported as item 2.
    EXPECT_EQ(chosen, 2);
    delete m;
}

TEST(Controls, TextsAreOem850) {
    Dialog d;
    auto *s = new XbpStatic(d.area(), nullptr, {0, 0}, {200, 20});
    // The caption is given as single OEM bytes and shows up in the label as the Unicode text
    // expected below.
    s->setCaption("Schrift Empf\x84nger:");
    // The combined text options map onto the matching Qt alignment flags.
    s->setOptions(TextRight | TextVCenter);
    s->create();
    auto *label = qobject_cast<QLabel *>(s->widget());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString::fromUtf8("Schrift Empfänger:"));
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    d.dlg->setTitle("Bitte Datei ausw\x84hlen");
    EXPECT_EQ(d.dlg->widget()->windowTitle(), QString::fromUtf8("Bitte Datei auswählen"));
    auto *sle = new XbpSLE(d.area(), nullptr, {0, 30}, {200, 24});
    sle->create();
    sle->lineEdit()->setText(QString::fromUtf8("Straße"));
    // Text set straight on the QLineEdit comes back as OEM bytes; the literal is split so the "e"
    // is not read as part of the hex escape.
    EXPECT_EQ(sle->editBuffer(), "Stra\xe1" "e");
}

TEST(Controls, SingleLineEditDataLinkMarksAndLimits) {
    Dialog d;
    // This value is 14 characters long, with trailing spaces.
    std::string field = "Hauptstr. 1   ";
    auto *sle = new XbpSLE(d.area(), nullptr, {0, 0}, {200, 24});
    sle->setBufferLength(10);
    // The link is called with a value to store it and with none to read it; it always returns the
    // current field.
    sle->setDataLink([&](const std::optional<rt::Value> &v) -> rt::Value {
        if (v)
            field = v->text();
        return rt::Value(field);
    });
    sle->create();
    sle->setData();
    // With a buffer length of 10, "Hauptstr. 1   " is cut to its first 10 characters.
    EXPECT_EQ(sle->editBuffer(), "Hauptstr. ");   // cut to the buffer length
    // Loading through the link does not count as a change.
    EXPECT_FALSE(sle->changed());
    // Marks are 1-based with an exclusive end: {3, 6} covers zero-based 2 to 4 of "Hauptstr. ",
    // which is "upt".
    sle->setMarked({3, 6});
    EXPECT_EQ(sle->queryMarked(), (Marks{3, 6}));
    EXPECT_EQ(sle->lineEdit()->selectedText(), QString("upt"));
    sle->setMarked({6, 3});                        // made leftwards
    EXPECT_EQ(sle->queryMarked(), (Marks{6, 3}));
    // Leftward marks are kept as given, and the cursor goes to the lower mark: 3 - 1 = 2.
    EXPECT_EQ(sle->lineEdit()->cursorPosition(), 2);
    sle->setMarked({4, 4});
    EXPECT_EQ(sle->queryMarked(), (Marks{4, 4}));
    // Equal marks select nothing, so copyMarked copies 0 characters.
    EXPECT_EQ(sle->copyMarked(), 0);
    sle->setMarked({1, 6});
    // {1, 6} copies 5 characters, "Haupt".
    EXPECT_EQ(sle->copyMarked(), 5);
    EXPECT_EQ(clipboardText().value_or(""), "Haupt");
    tg::typeText(sle, "X");
    tg::dispatchPending();
    // The typed "X" replaces the still-marked "Haupt", leaving "X" + "str. ".
    EXPECT_EQ(sle->editBuffer(), "Xstr. ");
    EXPECT_TRUE(sle->changed());
    EXPECT_EQ(sle->getData().text(), "Xstr. ");
    EXPECT_EQ(field, "Xstr. ");
    EXPECT_TRUE(sle->changed()); // storing does not reset it
    // undo goes back to the loaded text and clears the changed flag.
    sle->undo();
    EXPECT_EQ(sle->editBuffer(), "Hauptstr. ");
    EXPECT_FALSE(sle->changed());
    sle->setUnReadable(true);
    EXPECT_EQ(sle->lineEdit()->echoMode(), QLineEdit::Password);
    sle->setEditable(false);
    EXPECT_TRUE(sle->lineEdit()->isReadOnly());
}

TEST(Controls, MultiLineEditKeepsCrLfAndTellsUserChanges) {
    Dialog d;
    auto *mle = new XbpMLE(d.area(), nullptr, {0, 0}, {300, 100});
    mle->setWordWrap(false);
    mle->setIgnoreTab(true);
    mle->create();
    mle->setData(rt::Value("Zeile 1\r\nZeile \x94"));
    EXPECT_FALSE(mle->changed());
    // The widget shows a bare LF and the converted character.
    EXPECT_EQ(mle->textEdit()->toPlainText(), QString::fromUtf8("Zeile 1\nZeile ö"));
    // editBuffer gives back CR LF and the OEM byte exactly as they were loaded.
    EXPECT_EQ(mle->editBuffer(), "Zeile 1\r\nZeile \x94");
    EXPECT_EQ(mle->textEdit()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(mle->textEdit()->tabChangesFocus());
    // CtrlEnd moves the cursor to the end, so the typed "!" goes after the last byte.
    tg::typeKey(mle, key::CtrlEnd);
    tg::typeText(mle, "!");
    tg::dispatchPending();
    EXPECT_TRUE(mle->changed());
    EXPECT_EQ(mle->editBuffer(), "Zeile 1\r\nZeile \x94!");
}

// Every byte but the line ends comes back as it went in, whichever code page the edit has;
// a refusing edit keeps out what its code page lacks and tells which characters it kept out.
TEST(Controls, EditsKeepTheirCodePageByteForByteAndCanRefuseWhatItLacks) {
    Dialog d;
    // This builds every byte from 0x20 to 0xFF once, in ascending order.
    std::string alle;
    for (int c = 0x20; c < 0x100; ++c)
        alle += static_cast<char>(c);
    for (rt::text::CodePage page : {rt::text::CodePage::Oem, rt::text::CodePage::Ansi}) {
        auto *mle = new XbpMLE(d.area(), nullptr, {0, 0}, {300, 100});
        mle->setCodePage(page);
        mle->create();
        mle->setData(rt::Value(alle + "\r\n" + alle));
        // int(page) in the failure message shows which code page failed the round trip.
        EXPECT_EQ(mle->editBuffer(), alle + "\r\n" + alle) << int(page); // no-break space included
    }

    std::vector<std::string> abgewiesen;
    auto *mle = new XbpMLE(d.area(), nullptr, {0, 0}, {300, 100});
    mle->setCodePage(rt::text::CodePage::Ansi);
    // Each refused character reaches the callback as UTF-8 text.
    mle->refuseUnmappable([&](const std::string &z) { abgewiesen.push_back(z); });
    mle->create();
    tg::typeText(mle, "€╔a→");
    tg::dispatchPending();
    // Only "€" and "a" are kept; the literal is split because "a" is a hex digit and would
    // otherwise join the escape.
    EXPECT_EQ(mle->editBuffer(), "\x80" "a");
    EXPECT_EQ(abgewiesen, (std::vector<std::string>{"→", "╔"})); // the one not in 850 skips the queue

    abgewiesen.clear();
    auto *sle = new XbpSLE(d.area(), nullptr, {0, 0}, {100, 24});
    sle->create();
    // The refusal can also be set up after create().
    sle->refuseUnmappable([&](const std::string &z) { abgewiesen.push_back(z); });
    tg::typeText(sle, "ä€b");
    tg::dispatchPending();
    // "ä" is kept as its code-page byte and "€" is refused; the literal is split here for the same
    // hex-digit reason.
    EXPECT_EQ(sle->editBuffer(), "\x84" "b");
    EXPECT_EQ(abgewiesen, std::vector<std::string>{"€"});
}

TEST(Controls, RadioButtonsOfOneParentFormAGroup) {
    Dialog d;
    auto *box = new XbpStatic(d.area(), nullptr, {0, 0}, {300, 100});
    box->setType(StaticGroupBox);
    box->create();
    // Both buttons have the group box as their parent, which makes them one group.
    auto *hoch = new XbpRadioButton(box, nullptr, {10, 10}, {120, 30});
    auto *quer = new XbpRadioButton(box, nullptr, {150, 10}, {120, 30});
    // A selection set before create() is applied when the button is created.
    hoch->setSelection(true); // before creation
    hoch->create();
    quer->create();
    EXPECT_TRUE(hoch->selection());
    EXPECT_FALSE(quer->selection());
    int selected = 0;
    // mp1.logical() is added as 1 when it is true, so this counts the selections reported.
    quer->selected = [&](const Param &mp1, const Param &, XbpPart *) { selected += mp1.logical(); };
    // The click clears the other button at once, while the callback arrives only through the event
    // queue.
    tg::click(quer);
    EXPECT_TRUE(quer->selection());
    EXPECT_FALSE(hoch->selection());
    tg::dispatchPending();
    EXPECT_EQ(selected, 1);
    // Loading both false is possible (neither is forced on).
    quer->setData(rt::Value(false));
    EXPECT_FALSE(quer->selection());
    EXPECT_EQ(quer->getData(), rt::Value(false));
}

TEST(Controls, ACheckBoxHasALogicalValue) {
    Dialog d;
    bool field = true;
    auto *c = new XbpCheckBox(d.area(), nullptr, {0, 0}, {100, 24});
    c->setDataLink([&](const std::optional<rt::Value> &v) -> rt::Value {
        if (v)
            field = v->logical();
        return rt::Value(field);
    });
    c->create();
    // setData() with no argument reads the link, so the box starts checked.
    c->setData();
    EXPECT_TRUE(c->selection());
    tg::click(c);
    EXPECT_FALSE(c->selection());
    EXPECT_TRUE(c->changed());
    // getData writes the unchecked state back through the link.
    c->getData();
    EXPECT_FALSE(field);
}

TEST(Controls, AComboBoxIsOneEditControlThroughItsEntryPart) {
    Dialog d;
    std::string field = "Endlosetiketten";
    auto *combo = new XbpCombobox(d.area(), nullptr, {10, 10}, {200, 80});
    combo->setType(ComboDropDownList);
    combo->addItem("DIN A4 Blatt mit 16 Stck.");
    combo->addItem("Endlosetiketten");
    // The link is set on the entry part; the combo's dataLink() then reports that same link.
    combo->sle()->setDataLink([&](const std::optional<rt::Value> &v) -> rt::Value {
        if (v)
            field = v->text();
        return rt::Value(field);
    });
    combo->create();
    // After create(), the entry part is the combo's only child part.
    EXPECT_EQ(combo->childList(), (std::vector<XbpPart *>{combo->sle()}));
    EXPECT_TRUE(combo->dataLink()); // the entry part's link
    combo->setData();
    EXPECT_EQ(combo->editValue().text(), "Endlosetiketten");
    EXPECT_FALSE(combo->changed());
    // The entry part lies at the top of the rectangle.
    const int areaH = d.dlg->drawingArea()->currentSize().height;
    // The widget's top is areaH - y - height; for example, with a 300-pixel area that is 300 - 10
    // - 80 = 210.
    EXPECT_EQ(combo->widget()->geometry().top(), areaH - 10 - 80);
    int chosen = 0;
    combo->itemSelected = [&](const Param &mp1, const Param &, XbpPart *) { chosen = int(mp1.number()); };
    // activated is emitted by hand, as the list would emit it, and the index is then set so the
    // entry text follows.
    emit combo->comboBox()->activated(0); // as a choice in the opened list
    combo->comboBox()->setCurrentIndex(0);
    tg::dispatchPending();
    // Zero-based index 0 is reported as item number 1.
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(combo->changed());
    combo->getData();
    // getData stores the chosen entry's text through the entry part's link.
    EXPECT_EQ(field, "DIN A4 Blatt mit 16 Stck.");
}

TEST(Controls, FontsByCompoundName) {
    Dialog d;
    // A compound name is size, family and an optional style, joined by dots.
    d.dlg->drawingArea()->setFontCompoundName("8.Helv");
    auto *s = new XbpStatic(d.area(), nullptr, {0, 0}, {100, 20});
    s->setFontCompoundName("12.Arial.bold");
    s->create();
    const QFont area = d.dlg->drawingArea()->widget()->font();
    EXPECT_EQ(area.pointSize(), 8);
    // The family asked for is "Helv", but a different family name is what gets resolved.
    EXPECT_EQ(area.family(), QString("Liberation Sans"));
    const QFont f = s->widget()->font();
    EXPECT_EQ(f.pointSize(), 12);
    EXPECT_TRUE(f.bold());
}

TEST(Dialogs, BorderStylesAndWindowButtons) {
    // Built without the fixture and created hidden, so the test deletes it itself.
    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {250, 150}, false);
    dlg->setBorder(BorderThinFixed);
    dlg->setSysMenu(false);
    dlg->setMinButton(false);
    dlg->setMaxButton(false);
    dlg->setTaskList(false);
    dlg->create();
    QWidget *w = dlg->widget();
    // A thin fixed border sets both minimum and maximum size to the creation size.
    EXPECT_EQ(w->minimumSize(), QSize(250, 150));
    EXPECT_EQ(w->maximumSize(), QSize(250, 150));
    // Turning the system menu off removes the close button, and turning the max button off removes
    // maximize.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(w->isVisible());
    dlg->show();
    EXPECT_TRUE(w->isVisible());
    // The frame state set is read back the same, minimized and then normal.
    dlg->setFrameState(FrameMinimized);
    EXPECT_EQ(dlg->frameState(), FrameMinimized);
    dlg->setFrameState(FrameNormal);
    EXPECT_EQ(dlg->frameState(), FrameNormal);
    delete dlg;
}

TEST(Controls, AComboBoxListShowsItsLongestEntryWholeWhileTheFieldKeepsItsWidth) {
    Dialog d({100, 100}, {500, 300});
    auto *combo = new XbpCombobox(d.area(), nullptr, {10, 10}, {144, 84});
    combo->setType(ComboDropDownList);
    const std::vector<std::string> names = {"Arial", "DejaVu Sans Condensed Bold Oblique", "Liberation Sans Narrow Bold Italic",
                                            "Courier New"};
    // 12 rounds of 4 names give 48 entries, more than the open list shows at once.
    for (int i = 0; i < 12; ++i) // more entries than the list shows at once
        for (const std::string &n : names)
            combo->addItem(n);
    combo->create();
    QComboBox *c = combo->comboBox();
    // The popup is opened so that its view gets its real width.
    c->showPopup();
    QAbstractItemView *list = c->view();
    // The first four rows are the four names in order, so names[row] names a failing row.
    for (int row = 0; row < 4; ++row) {
        const QModelIndex item = list->model()->index(row, 0);
        EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(item).width()) << names[row];
    }
    // Widening the list leaves the field itself at its 144-pixel width.
    EXPECT_EQ(c->width(), 144);
    c->hidePopup();
}
