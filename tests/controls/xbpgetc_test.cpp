// The input controller on real dialogs: collection, slots taken over and given back, keys
// typed into the focused widget and dispatched through the event queue, validation, the modal
// read and its end.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QToolButton>

#include "controls/xbpgetc.h"
#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

using namespace rt::gui;
namespace tg = kw::testgui;
using kw::XbpGetController;

namespace {

// Tests the input controller on real dialogs. Each test builds a Form of parts laid out top-down
// and wraps the controller in Probe to see its private lists and slots. It calls create to collect
// the parts, then runs either a modeless read driven by dispatching pending events or a modal read
// whose steps a Script runs from inside the read's loop. Keys are typed into whatever widget has
// Qt focus and then dispatched, so they take the route user input takes. destroy or killRead gives
// the taken slots back. IllegalData is the message the controller must show when a field's check
// blocks closing.
const char *const IllegalData = "Illegal data. Please correct before closing the window.";

// Exposes what the controller keeps to itself.
class Probe : public XbpGetController {
public:
    using XbpGetController::XbpGetController;
    const std::vector<XbpPart *> &controls() const { return aControls; }
    const std::vector<XbpPart *> &gets() const { return aGetList; }
    // One entry per slot taken over, holding the earlier callback, even an empty one; the first
    // collection test counts four window slots plus four keyboard slots as 8.
    size_t savedSlots() const { return aCallback.size(); }
    int current() const { return nCurrent; }
    XbpPart *thisControl() const { return thisXbp; }
    XbpPart *lastControl() const { return lastXbp; }
    // Sets the read's exit flag directly; readWith hands this to the Script as its way out of the
    // modal read.
    void forceExit() { readExit = true; }
};

// An edit field that validates itself and reports its focus changes to its controller, as the
// picture-mask field does.
class CheckedField : public PartClass<"CheckedField", XbpSLE, "controller">,
                     public kw::ValidatingControl,
                     public kw::ControllerAware {
public:
    using PartClass::PartClass;
    // Counts every entry check and answers enterable, so a test can refuse entry and see how often
    // entry was asked.
    bool preValidate() override {
        ++entries;
        return enterable;
    }
    // Counts every exit check; the check fails while the buffer contains "bad", so "bad" and
    // "badx" fail and "good" passes.
    bool postValidate() override {
        ++exits;
        return editBuffer().find("bad") == std::string::npos;
    }
    // The controller is told before the base handler runs, so the entry check also happens when
    // focus arrives by a click or by window activation; controller is null until collection and
    // again after destroy.
    void onSetInputFocus() override {
        if (controller)
            controller->preValidate(this);
        XbpSLE::onSetInputFocus();
    }
    // Same for leaving: the exit check runs before the base handler, and only while a controller
    // is attached.
    void onKillInputFocus() override {
        if (controller)
            controller->postValidate(this);
        XbpSLE::onKillInputFocus();
    }
    bool enterable = true;
    int entries = 0, exits = 0;
};

// Stands for the picture-mask field: it handles its keys itself.
class MaskField : public PartClass<"XbpGet", XbpSLE, "controller">, public kw::ControllerAware {
public:
    using PartClass::PartClass;
};

// A part without data link that still wants to know its controller.
class AwareBox : public PartClass<"AwareBox", XbpStatic, "controller">, public kw::ControllerAware {
public:
    using PartClass::PartClass;
};

// The returned link writes the value's text into field when given one and always answers the
// field's current content; field is held by reference and must outlive the part.
DataLink linkTo(std::string &field) {
    return [&field](const std::optional<rt::Value> &v) {
        if (v)
            field = v->text();
        return rt::Value(field);
    };
}

struct Form {
    XbpDialog *dlg;
    explicit Form(Size size = {520, 420}) {
        // The dialog has no parent or owner; the destructor owns and deletes it.
        dlg = new XbpDialog(nullptr, nullptr, {60, 60}, size, false);
        dlg->setTitle("Form");
        dlg->create();
    }
    ~Form() {
        delete dlg;
        // Events queued by the teardown are run here so they are not left for the next test's
        // form.
        tg::dispatchPending();
    }
    XbpPart *area() const { return dlg->drawingArea(); }

    // Parts are laid out top-down in creation order.
    template <class T>
    T *add(XbpPart *parent = nullptr, std::string *field = nullptr, bool tabStop = true) {
        // Each part goes 30 units lower; the clamp keeps y at 5 or more, so from the 14th part on
        // (400 - 14*30 = -20) parts stack at y 5.
        y_ -= 30;
        auto *p = new T(parent ? parent : area(), nullptr, Point{10, std::max(y_, 5)}, Size{220, 24});
        p->setTabStop(tabStop);
        // Only data-ref parts can take a link; if constexpr lets the other part types compile
        // without setDataLink.
        if constexpr (std::is_base_of_v<DataRef, T>)
            if (field)
                p->setDataLink(linkTo(*field));
        // Tab stop and link are set before create, so the created part has them from the start.
        p->create();
        return p;
    }

private:
    int y_ = 400;
};

// The counter is captured by reference and must outlive the callback.
Callback counter(int &n) {
    return [&n](const Param &, const Param &, XbpPart *) { ++n; };
}

// Called without a part, setAppFocus is used here to ask which part has the focus.
XbpPart *focused() { return setAppFocus(); }

// Types a key into the widget that has the focus, as the user would.
void press(int code) {
    // The focus widget may be a child widget of a part, such as a combobox's entry.
    QWidget *w = QApplication::focusWidget();
    if (!w) {
        ADD_FAILURE() << "no widget has the focus for key " << code;
        return;
    }
    key::QtKey k;
    // ASSERT in a void function returns early when the runtime key has no Qt equivalent.
    ASSERT_TRUE(key::toQt(code, k)) << code;
    // A Click sends both press and release, as one keystroke.
    QTest::sendKeyEvent(QTest::Click, w, static_cast<Qt::Key>(k.key), k.text, k.modifiers);
}

void pressAndDispatch(int code) {
    press(code);
    tg::dispatchPending();
}

// Shows the form and runs the read without a loop of its own (the application's loop, here
// the test's dispatching, drives it).
void readModeless(XbpGetController &ctl, int pos = 1) {
    // false selects the modeless read; the dispatch lets show and focus events settle before the
    // test checks.
    ctl.read(pos, false);
    tg::dispatchPending();
}

using kw::testgui::Script;

// Runs a modal read with the steps inside it; answers whether every step ran.
bool readWith(Probe &ctl, int pos, Script &script) {
    // Script would otherwise wait for an application-modal window to appear before running its
    // steps.
    script.waitForAppModal = false; // the read's own window is modal
    script.start([&ctl] { ctl.forceExit(); });
    // Blocks until the read ends; the script's steps run inside its loop.
    ctl.read(pos);
    script.stop();
    // False if the read ended before every step ran, for example through the forced exit.
    return script.finished();
}

} // namespace

// ---- collection ---------------------------------------------------------------------------

TEST(ControllerCollection, EditFieldsAndTabStopControlsInCreationOrderButtonsWithoutTabStopLeftAlone) {
    Form f;
    std::string a = "A", b = "B", c = "C";
    auto *sa = f.add<XbpSLE>(nullptr, &a);
    auto *off1 = f.add<XbpPushButton>(nullptr, nullptr, false);
    auto *sb = f.add<XbpSLE>(nullptr, &b, false); // an edit field without tab stop
    f.add<XbpStatic>();
    auto *off2 = f.add<XbpPushButton>(nullptr, nullptr, false);
    auto *mc = f.add<XbpMLE>(nullptr, &c);
    auto *on = f.add<XbpPushButton>();
    int ownKeys = 0;
    off1->keyboard = counter(ownKeys);

    Probe ctl(f.dlg);
    ctl.create();
    // Every edit field is collected in creation order, with or without tab stop; the static and
    // the buttons are not.
    EXPECT_EQ(ctl.gets(), (std::vector<XbpPart *>{sa, sb, mc}));
    // The focus list adds the button with tab stop; buttons without tab stop stay out.
    EXPECT_EQ(ctl.controls(), (std::vector<XbpPart *>{sa, sb, mc, on}));
    EXPECT_TRUE(sb->tabStop()); // forced on
    EXPECT_EQ(ctl.getList(), ctl.gets());
    // Buttons without tab stop keep their keyboard slots.
    ASSERT_TRUE(off1->keyboard);
    // Calling the button's slot directly shows it still holds the test's own callback.
    off1->keyboard(key::Enter, {}, off1);
    EXPECT_EQ(ownKeys, 1);
    EXPECT_FALSE(off2->keyboard);
    // Four window slots, four keyboard slots.
    EXPECT_EQ(ctl.savedSlots(), 8u);
    // getList is a copy.
    auto copy = ctl.getList();
    // Changing the copy must not change the controller's list.
    copy.push_back(off1);
    EXPECT_EQ(ctl.getList().size(), 3u);
}

TEST(ControllerCollection, PagesAreCollectedPageByPageAndCompoundEditControlsCountOnce) {
    Form f;
    std::string g, p1a, p1b, p2a, last, box;
    auto *group = f.add<XbpStatic>();
    group->setType(StaticGroupBox);
    auto *inGroup = f.add<XbpSLE>(group, &g);
    auto *page1 = f.add<XbpTabPage>();
    auto *a = f.add<XbpSLE>(page1, &p1a);
    auto *combo = f.add<XbpCombobox>(page1, &p1b);
    auto *page2 = f.add<XbpTabPage>();
    auto *checked = f.add<CheckedField>(page2, &p2a);
    auto *aware = f.add<AwareBox>(page2);
    auto *tail = f.add<XbpSLE>(nullptr, &last);
    int ownTab = 0;
    page1->tabActivate = counter(ownTab);
    // The combobox's entry part would be collected a second time if children of compound edit
    // controls were walked.
    ASSERT_EQ(combo->childList().size(), 1u); // its entry part has a data link of its own

    Probe ctl(f.dlg);
    ctl.create();
    // The aware box has no data link but joins the get list; the focus list leaves it out because
    // it takes no keys.
    EXPECT_EQ(ctl.gets(), (std::vector<XbpPart *>{inGroup, a, combo, checked, aware, tail}));
    EXPECT_EQ(ctl.controls(), (std::vector<XbpPart *>{inGroup, a, combo, checked, tail}));
    // Collection hands itself to every ControllerAware part, edit field or not.
    EXPECT_EQ(checked->controller, &ctl);
    EXPECT_EQ(aware->controller, &ctl);
    // Both pages had their activation taken over; a page's own callback still runs through
    // the controller, a page without one gets itself back.
    EXPECT_EQ(ctl.tabActivate({}, {}, page1), page1);
    EXPECT_EQ(ownTab, 1);
    EXPECT_EQ(ctl.tabActivate({}, {}, page2), page2);
    // Four window slots, one activation slot per page and one keyboard slot per focus control.
    EXPECT_EQ(ctl.savedSlots(), 4u + 2u + 5u);

    ctl.destroy();
    // destroy takes the controller back from each aware part and empties the lists.
    EXPECT_EQ(checked->controller, nullptr);
    EXPECT_EQ(aware->controller, nullptr);
    EXPECT_TRUE(ctl.getList().empty());
}

TEST(ControllerCollection, SetDataSkipsFieldsWithoutLinkGetDataStoresEveryField) {
    Form f;
    std::string a = "eins", b = "zwei";
    auto *sa = f.add<XbpSLE>(nullptr, &a);
    auto *plain = f.add<XbpSLE>(); // a data-link member, but no link
    auto *sb = f.add<XbpSLE>(nullptr, &b);
    plain->setData(rt::Value("kept"));
    Probe ctl(f.dlg);
    ctl.create();
    // The plain field has no link, so setData leaves its "kept" text alone.
    ctl.setData();
    EXPECT_EQ(sa->editBuffer(), "eins");
    EXPECT_EQ(plain->editBuffer(), "kept");
    EXPECT_EQ(sb->editBuffer(), "zwei");
    sa->setData(rt::Value("drei"));
    sb->setData(rt::Value("vier"));
    // getData pushes each linked field's buffer through its link into the strings.
    ctl.getData();
    EXPECT_EQ(a, "drei");
    EXPECT_EQ(b, "vier");
}

// ---- keys ---------------------------------------------------------------------------------

TEST(ControllerKeys, TabShiftTabUpDownAndCtrlHomeEndWrapAndSkipHiddenControls) {
    Form f;
    std::string v[5];
    auto *s1 = f.add<XbpSLE>(nullptr, &v[0]);
    auto *hidden = f.add<XbpSLE>(nullptr, &v[1]);
    auto *m3 = f.add<XbpMLE>(nullptr, &v[2]);
    auto *b4 = f.add<XbpPushButton>();
    auto *page = f.add<XbpTabPage>();
    auto *behind = f.add<XbpSLE>(page, &v[3]); // its page is behind another
    auto *front = f.add<XbpTabPage>();
    auto *s5 = f.add<XbpSLE>(front, &v[4]);
    auto *hiddenLast = f.add<XbpPushButton>();
    // Maximizing the front page puts it over the other page, which hides behind.
    front->maximize();
    hidden->hide();
    hiddenLast->hide();
    ASSERT_FALSE(behind->isVisibleInWindow());
    Probe ctl(f.dlg);
    ctl.create();
    // The modeless read starts on the first focus control.
    readModeless(ctl);
    ASSERT_EQ(focused(), s1);

    struct Step {
        int key;
        XbpPart *to;
        int exit;
    };
    // Tab, Down and Enter move forward with exit state 2; ShiftTab and Up move back with 1;
    // CtrlHome gives 3, CtrlEnd 4. Hidden parts and parts on the covered page are skipped: Tab
    // from b4 passes behind to s5, and Tab from s5 passes hiddenLast and wraps to s1.
    const Step steps[] = {
        {key::Tab, m3, 2},      {key::Tab, b4, 2},        {key::Tab, s5, 2},
        {key::Tab, s1, 2},      {key::ShiftTab, s5, 1},   {key::ShiftTab, b4, 1},
        {key::Up, m3, 1},       {key::Up, s1, 1},         {key::Down, m3, 2},
        {key::CtrlEnd, s5, 4},  {key::CtrlHome, s1, 3},   {key::Enter, m3, 2},
    };
    for (const Step &s : steps) {
        pressAndDispatch(s.key);
        EXPECT_EQ(focused(), s.to) << "after key " << s.key;
        EXPECT_EQ(ctl.exitState(), s.exit) << "after key " << s.key;
        // The controller's current part follows each move.
        EXPECT_EQ(ctl.thisControl(), s.to);
    }
    // The keys were the controller's alone: nothing reached the fields.
    EXPECT_EQ(m3->editBuffer(), "");
    EXPECT_EQ(s1->editBuffer(), "");
    ctl.destroy();
}

TEST(ControllerKeys, EnterMovesOnInALineBreaksInAMultiLineFieldAndPressesAButton) {
    Form f;
    std::string a, b;
    auto *sle = f.add<XbpSLE>(nullptr, &a);
    auto *mle = f.add<XbpMLE>(nullptr, &b);
    auto *button = f.add<XbpPushButton>();
    auto *after = f.add<XbpSLE>();
    int pressed = 0;
    button->activate = counter(pressed);
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl);
    tg::typeText(sle, "x");
    pressAndDispatch(key::Enter);
    EXPECT_EQ(focused(), mle);
    tg::typeText(mle, "ab");
    // In a multi-line field Enter breaks the line instead of moving on; the break is stored as
    // "\r\n".
    pressAndDispatch(key::Enter);
    tg::typeText(mle, "c");
    tg::dispatchPending();
    EXPECT_EQ(focused(), mle);
    EXPECT_EQ(mle->editBuffer(), "ab\r\nc");
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), button);
    // Enter on a button presses it and leaves the focus there.
    pressAndDispatch(key::Enter);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(focused(), button);
    EXPECT_FALSE(ctl.setHome);
    pressAndDispatch(key::Enter);
    EXPECT_EQ(pressed, 2);
    (void)after;
    ctl.destroy();
}

TEST(ControllerKeys, InsideAControlWithChildrenOnlyTabShiftTabAndAltF4AreTaken) {
    Form f;
    std::string a, choice = "Zwei";
    auto *sle = f.add<XbpSLE>(nullptr, &a);
    // Built by hand because a dropdown list needs more height than Form::add gives and must be
    // configured before create.
    auto *combo = new XbpCombobox(f.area(), nullptr, {10, 200}, {220, 120});
    combo->setType(ComboDropDownList);
    combo->setTabStop(true);
    combo->setDataLink(linkTo(choice));
    combo->create();
    for (const char *item : {"Eins", "Zwei", "Drei"})
        combo->addItem(item);
    auto *after = f.add<XbpSLE>();
    Probe ctl(f.dlg);
    ctl.create();
    // Start position 2 is the combobox, the second edit control.
    readModeless(ctl, 2);
    ASSERT_EQ(focused(), combo);
    EXPECT_EQ(combo->sle()->editBuffer(), "Zwei");
    // Setting the Qt list to index 1 (Zwei) makes the Down below select index 2, Drei.
    combo->comboBox()->setCurrentIndex(1);
    // Inside a control with children these keys go to the control itself, so the focus stays.
    for (int k : {key::Down, key::CtrlHome, key::CtrlEnd, key::Enter}) {
        pressAndDispatch(k);
        EXPECT_EQ(focused(), combo) << "after key " << k;
    }
    EXPECT_EQ(combo->sle()->editBuffer(), "Drei"); // Down moved the list, not the focus
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), after);
    pressAndDispatch(key::ShiftTab);
    EXPECT_EQ(focused(), combo);
    pressAndDispatch(key::ShiftTab);
    EXPECT_EQ(focused(), sle);
    // The combobox's link receives the choice made with the list's own Down key.
    ctl.getData();
    EXPECT_EQ(choice, "Drei");
    ctl.destroy();
}

TEST(ControllerKeys, AnApplicationKeyHandlerComesBeforeAnyNavigation) {
    Form f;
    std::string a, b;
    auto *s1 = f.add<XbpSLE>(nullptr, &a);
    auto *s2 = f.add<XbpSLE>(nullptr, &b);
    std::vector<std::pair<long long, XbpPart *>> calls;
    Callback handler = [&](const Param &mp1, const Param &mp2, XbpPart *obj) {
        EXPECT_TRUE(mp2.isNil());
        calls.emplace_back(mp1.number(), obj);
    };
    // An application handler for a key runs before any navigation and consumes the key: Tab does
    // not move and 'q' is not inserted.
    setAppEvent(key::Tab, handler);
    setAppEvent('q', handler);
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl);
    pressAndDispatch(key::Tab);
    tg::typeText(s1, "aq");
    tg::dispatchPending();
    // The handlers are removed so the next Tab navigates and no later test inherits them.
    setAppEvent(key::Tab, Callback{});
    setAppEvent('q', Callback{});
    EXPECT_EQ(focused(), s1);
    EXPECT_EQ(s1->editBuffer(), "a");
    // The handler gets the key code in mp1 and the part holding the focus.
    EXPECT_EQ(calls, (std::vector<std::pair<long long, XbpPart *>>{{key::Tab, s1}, {'q', s1}}));
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), s2);
    ctl.destroy();
}

TEST(ControllerKeys, OtherKeysReachTheControlsEarlierCallbackAndTheFieldItself) {
    Form f;
    std::string a, b;
    auto *withCb = f.add<XbpSLE>(nullptr, &a);
    auto *without = f.add<XbpSLE>(nullptr, &b);
    std::vector<std::pair<long long, XbpPart *>> seen;
    withCb->keyboard = [&](const Param &mp1, const Param &, XbpPart *obj) {
        seen.emplace_back(mp1.number(), obj);
    };
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl);
    tg::typeText(withCb, "ok");
    tg::dispatchPending();
    // The earlier keyboard callback sees each typed key, and the field still receives the text.
    EXPECT_EQ(withCb->editBuffer(), "ok");
    EXPECT_EQ(seen, (std::vector<std::pair<long long, XbpPart *>>{{'o', withCb}, {'k', withCb}}));
    // keyboard answers true when some handler ran for the key.
    EXPECT_TRUE(ctl.keyboard('z', {}, withCb)); // answered: a handler ran
    pressAndDispatch(key::Tab);
    tg::typeText(without, "no");
    tg::dispatchPending();
    EXPECT_EQ(without->editBuffer(), "no");
    // No earlier callback, so the answer is false and the key is left to the field.
    EXPECT_FALSE(ctl.keyboard('z', {}, without));
    // 'o', 'k' and the direct 'z' call; keys typed into the other field do not reach withCb's
    // callback.
    EXPECT_EQ(seen.size(), 3u);
    ctl.destroy();
    // Given back: the earlier callback alone again.
    tg::typeText(withCb, "!");
    tg::dispatchPending();
    // After destroy the field's own callback alone gets the key.
    EXPECT_EQ(seen.size(), 4u);
}

// The controller does not see a plain control being clicked into; the key still belongs to
// the control that receives it.
TEST(ControllerKeys, AKeyIsJudgedByTheControlThatReceivesIt) {
    Form f;
    std::string a, b, c;
    auto *sle = f.add<XbpSLE>(nullptr, &a);
    auto *mle = f.add<XbpMLE>(nullptr, &b);
    auto *next = f.add<XbpSLE>(nullptr, &c);
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl);
    // The click into mle below does not reach the controller, so its current part stays sle.
    ASSERT_EQ(ctl.thisControl(), sle);
    tg::click(mle);
    tg::dispatchPending();
    ASSERT_EQ(focused(), mle);
    tg::typeText(mle, "a");
    // Enter is judged by mle, the control that receives it, so it breaks the line rather than
    // moving on.
    pressAndDispatch(key::Enter);
    tg::typeText(mle, "b");
    tg::dispatchPending();
    EXPECT_EQ(mle->editBuffer(), "a\r\nb");
    EXPECT_EQ(focused(), mle);
    tg::click(next);
    tg::dispatchPending();
    pressAndDispatch(key::ShiftTab);
    // ShiftTab moves back from next, the part where it was typed, not from the controller's stale
    // current part.
    EXPECT_EQ(focused(), mle); // from where the key was typed
    ctl.destroy();
}

TEST(ControllerKeys, AFormWithoutVisibleFocusControlsDoesNotLoop) {
    Form f;
    std::string a, b;
    auto *s1 = f.add<XbpSLE>(nullptr, &a);
    auto *s2 = f.add<XbpSLE>(nullptr, &b);
    s1->hide();
    s2->hide();
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl, 2);
    // With no visible focus control the start position stays as given.
    EXPECT_EQ(ctl.current(), 2);
    for (auto move : {&XbpGetController::down, &XbpGetController::up, &XbpGetController::first,
                      &XbpGetController::last})
        (ctl.*move)();
    // Tab and ShiftTab are still taken even though there is nowhere to move.
    EXPECT_TRUE(ctl.keyboard(key::Tab, {}, s2));
    EXPECT_TRUE(ctl.keyboard(key::ShiftTab, {}, s2));
    ctl.destroy();

    Form empty;
    empty.add<XbpStatic>();
    Probe none(empty.dlg);
    none.create();
    // With an empty focus list, moves answer null and the focus calls and read below do nothing.
    EXPECT_EQ(none.down(), nullptr);
    EXPECT_EQ(none.first(), nullptr);
    none.setInputFocus();
    none.killDisplayFocus();
    none.setDisplayFocus();
    readModeless(none, 5);
    EXPECT_TRUE(none.keyboard(key::Tab));
    none.destroy();
}

// ---- validation ---------------------------------------------------------------------------

TEST(ControllerValidation, ARefusedEntryMovesOnInTheDirectionOfTravel) {
    Form f;
    std::string v[3];
    auto *a = f.add<XbpSLE>(nullptr, &v[0]);
    auto *refusing = f.add<CheckedField>(nullptr, &v[1]);
    auto *c = f.add<XbpSLE>(nullptr, &v[2]);
    refusing->enterable = false;
    Probe ctl(f.dlg);
    ctl.create();
    readModeless(ctl);
    // Entry into the refusing field is asked once and refused, so the focus goes on in the
    // direction of travel to c.
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), c);
    EXPECT_EQ(ctl.exitState(), XbpGetController::ExitRefused);
    EXPECT_EQ(refusing->entries, 1);
    // Entry was refused, so there is nothing to leave and no exit check.
    EXPECT_EQ(refusing->exits, 0); // never entered, so never validated on leaving
    // Coming back asks for entry again, gets refused again, and goes on to a.
    pressAndDispatch(key::ShiftTab);
    EXPECT_EQ(focused(), a);
    EXPECT_EQ(refusing->entries, 2);
    ctl.destroy();
}

TEST(ControllerValidation, AFailedExitKeepsTheFocusOnTheField) {
    Form f;
    std::string v[2];
    auto *checked = f.add<CheckedField>(nullptr, &v[0]);
    auto *other = f.add<XbpSLE>(nullptr, &v[1]);
    Probe ctl(f.dlg);
    ctl.create();
    // Starting on the second field puts the check on the first Tab, which wraps around.
    readModeless(ctl, 2);
    pressAndDispatch(key::Tab); // wraps to the checked field: entered
    ASSERT_EQ(focused(), checked);
    EXPECT_EQ(checked->entries, 1);
    tg::typeText(checked, "bad");
    // The exit check fails on "bad", so the focus is put back on the field.
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), checked);
    EXPECT_EQ(ctl.thisControl(), checked);
    EXPECT_EQ(checked->exits, 1);
    // Putting the focus back on a field whose exit failed is not a new entry.
    EXPECT_EQ(checked->entries, 1); // coming back is not a new entry
    checked->clear();
    tg::typeText(checked, "good");
    pressAndDispatch(key::Tab);
    EXPECT_EQ(focused(), other);
    EXPECT_EQ(checked->exits, 2);
    ctl.destroy();
}

// ---- the modal read ---------------------------------------------------------------------------

TEST(ControllerRead, StartsOnTheSecondEditControlLoadsEveryFieldAndGivesTheFocusBackAfterwards) {
    // A window holding the focus before the read; the read must disable it and hand its focus back
    // afterwards.
    Form outside({300, 100});
    auto *before = outside.add<XbpSLE>();
    outside.dlg->show();
    setAppFocus(before);
    tg::dispatchPending();
    ASSERT_EQ(focused(), before);

    Form f;
    std::string name = "Anna", street = "Weg 1", town = "Ort";
    // Position 2 counts edit controls only (sName is 1, sStreet is 2), while current() counts the
    // focus list, where the button comes first, giving 3.
    auto *button = f.add<XbpPushButton>(); // a focus control before the edit fields
    auto *sName = f.add<XbpSLE>(nullptr, &name);
    auto *sStreet = f.add<XbpSLE>(nullptr, &street);
    auto *sTown = f.add<XbpSLE>(nullptr, &town);
    int ownClose = 0;
    f.dlg->close = counter(ownClose);
    Probe ctl(f.dlg);
    ctl.create();
    // Changed after create: the read loads the fields again, so "Berta" shows.
    name = "Berta"; // read loads again
    Script s;
    s.then([&] {
         EXPECT_TRUE(f.dlg->widget()->isVisible());
         EXPECT_EQ(focused(), sStreet);
         EXPECT_EQ(ctl.current(), 3);
         EXPECT_EQ(sName->editBuffer(), "Berta");
         EXPECT_EQ(sStreet->editBuffer(), "Weg 1");
         EXPECT_EQ(sTown->editBuffer(), "Ort");
         EXPECT_FALSE(outside.dlg->isEnabled()); // application-modal
         sStreet->clear();
         tg::typeText(sStreet, "Gasse 2");
     })
        .then([&] { ctl.getData(); }) // the screen's save button, while the read runs
        .then([&] { ctl.killRead(); });
    // killRead ends the read through the dialog's own close callback, which runs once.
    EXPECT_TRUE(readWith(ctl, 2, s));
    EXPECT_EQ(street, "Gasse 2");
    EXPECT_EQ(ownClose, 1);
    EXPECT_TRUE(outside.dlg->isEnabled());
    // The read ends with the collection given up, so the list is empty.
    EXPECT_TRUE(ctl.getList().empty()); // ended with the read
    tg::dispatchPending();
    // The focus goes back to the part that had it before the read.
    EXPECT_EQ(focused(), before);
    (void)button;
}

TEST(ControllerRead, StartPositionsOutsideTheListKeepTheFirstControl) {
    // Start positions 0, 4 and -1 lie outside the two-edit-field list, so the focus stays on the
    // first control, as it does for 1.
    for (int pos : {1, 0, 4, -1}) {
        Form f;
        std::string a, b;
        auto *s1 = f.add<XbpSLE>(nullptr, &a);
        f.add<XbpSLE>(nullptr, &b);
        Probe ctl(f.dlg);
        ctl.create();
        Script s;
        s.then([&] { EXPECT_EQ(focused(), s1) << "read(" << pos << ")"; }).then([&] { ctl.killRead(); });
        EXPECT_TRUE(readWith(ctl, pos, s));
    }
}

TEST(ControllerRead, AltF4AndTheUsersCloseRequestEndTheReadThroughTheWindowsOwnCloseCallback) {
    for (bool altF4 : {true, false}) {
        Form f;
        std::string a;
        f.add<XbpSLE>(nullptr, &a);
        int ownClose = 0;
        f.dlg->close = counter(ownClose);
        Probe ctl(f.dlg);
        ctl.create();
        Script s;
        s.then([&] {
            if (altF4)
                press(key::AltF4);
            else
                f.dlg->widget()->close();
        });
        EXPECT_TRUE(readWith(ctl, 1, s));
        // Both paths end the read through the close slot, and the dialog's own callback runs
        // exactly once.
        EXPECT_EQ(ownClose, 1);
        // The slot is the window's own again: a second request reaches it alone.
        f.dlg->handleEvent(ev::Close, {}, {});
        EXPECT_EQ(ownClose, 2);
    }
}

TEST(ControllerRead, AFailedValidationKeepsTheReadOpenWithTheMessage) {
    Form f;
    std::string v[2];
    auto *plain = f.add<XbpSLE>(nullptr, &v[0]);
    auto *checked = f.add<CheckedField>(nullptr, &v[1]);
    int ownClose = 0;
    f.dlg->close = counter(ownClose);
    Probe ctl(f.dlg);
    ctl.create();
    // Clears the message texts left by earlier tests.
    tg::clearAnswered();
    Script s;
    // Tab moves into the checked field, where "bad" is then typed.
    s.then([&] { press(key::Tab); })
        .then([&] {
            ASSERT_EQ(focused(), checked);
            tg::typeText(checked, "bad");
        })
        .then([&] {
            // The OK answer is queued before the close request, which shows IllegalData because
            // the focused field fails its exit check.
            tg::answerOk();
            f.dlg->widget()->close(); // the user's close request
        })
        .then([&] {
            EXPECT_EQ(tg::answeredTexts(), (std::vector<std::string>{IllegalData}));
            // The failed check keeps the read open: the dialog's own close did not run and the
            // focus stays.
            EXPECT_EQ(ownClose, 0);
            EXPECT_EQ(focused(), checked);
            tg::typeText(checked, "x"); // still bad
        })
        .then([&] {
            tg::answerOk();
            // killRead runs the same exit check and is refused the same way.
            ctl.killRead(); // the cancel button: the same check
        })
        .then([&] {
            EXPECT_EQ(tg::answeredTexts(), (std::vector<std::string>{IllegalData, IllegalData}));
            EXPECT_EQ(ownClose, 0);
            EXPECT_EQ(focused(), checked);
            checked->clear();
            tg::typeText(checked, "good");
        })
        .then([&] { f.dlg->widget()->close(); });
    EXPECT_TRUE(readWith(ctl, 1, s));
    EXPECT_EQ(ownClose, 1);
    // No queued answer is left, so exactly the two messages appeared.
    EXPECT_EQ(tg::pendingAnswers(), 0);
    // The controller was taken back from the field when the read ended.
    EXPECT_EQ(checked->controller, nullptr);
    (void)plain;
}

TEST(ControllerRead, DeactivatingAndReactivatingTheWindowKeepsTheFocusWithoutASecondEntryCheck) {
    Form f;
    std::string v[2];
    f.add<XbpSLE>(nullptr, &v[0]);
    auto *checked = f.add<CheckedField>(nullptr, &v[1]);
    Probe ctl(f.dlg);
    ctl.create();
    std::unique_ptr<Form> other;
    Script s;
    s.then([&] { press(key::Tab); })
        .then([&] {
            ASSERT_EQ(focused(), checked);
            EXPECT_EQ(checked->entries, 1);
            other = std::make_unique<Form>(Size{200, 100});
            // Showing another window deactivates the form, and the controller leaves the field
            // with exit state ExitBack.
            other->dlg->show(); // another window comes to the front
        })
        .then([&] {
            EXPECT_EQ(ctl.exitState(), XbpGetController::ExitBack);
            // While the window is inactive the controller has no current part but remembers the
            // last one.
            EXPECT_EQ(ctl.thisControl(), nullptr);
            EXPECT_EQ(ctl.lastControl(), checked);
            f.dlg->toFront();
        })
        .then([&] {
            EXPECT_EQ(focused(), checked);
            EXPECT_EQ(ctl.thisControl(), checked);
            // Coming back restores the focus without a second entry check.
            EXPECT_EQ(checked->entries, 1);
            // Leaving with the window runs no exit check.
            EXPECT_EQ(checked->exits, 0); // leaving with the window is not validated
            ctl.killRead();
        });
    EXPECT_TRUE(readWith(ctl, 1, s));
}

TEST(ControllerRead, KillReadPutsEveryCallbackBackEmptySlotsIncluded) {
    Form f;
    std::string v[3];
    int counts[5] = {};
    auto *page = f.add<XbpTabPage>();
    auto *sle = f.add<XbpSLE>(page, &v[0]);
    auto *mle = f.add<XbpMLE>(page, &v[1]);
    auto *mask = f.add<MaskField>(page, &v[2]);
    f.dlg->close = counter(counts[0]);
    f.dlg->setDisplayFocus = counter(counts[1]);
    sle->keyboard = counter(counts[2]);
    mask->keyboard = counter(counts[3]);
    page->tabActivate = counter(counts[4]);
    // These slots are empty before collection, and killRead must leave them empty again.
    ASSERT_FALSE(f.dlg->setInputFocus);
    ASSERT_FALSE(f.dlg->killDisplayFocus);
    ASSERT_FALSE(mle->keyboard);
    Probe ctl(f.dlg);
    ctl.create();
    EXPECT_EQ(mask->controller, &ctl);
    // The part of class "XbpGet" handles its keys itself, so its keyboard slot is not taken over.
    EXPECT_FALSE(mask->keyboard); // the picture-mask field handles its keys itself
    EXPECT_TRUE(mle->keyboard);
    EXPECT_TRUE(f.dlg->setInputFocus);
    Script s;
    s.then([&] { ctl.killRead(); });
    EXPECT_TRUE(readWith(ctl, 1, s));
    // killRead ran the dialog's own close callback once on the way out.
    EXPECT_EQ(counts[0], 1); // the window's own close ran once
    EXPECT_EQ(mask->controller, nullptr);
    EXPECT_FALSE(f.dlg->setInputFocus);
    EXPECT_FALSE(f.dlg->killDisplayFocus);
    EXPECT_FALSE(mle->keyboard);
    // Snapshot taken before calling each slot directly; one more count each shows the slot holds
    // the test's own callback again.
    const int before[5] = {counts[0], counts[1], counts[2], counts[3], counts[4]};
    for (auto [obj, slot] : std::vector<std::pair<XbpPart *, Callback XbpPart::*>>{
             {f.dlg, &XbpPart::close},
             {f.dlg, &XbpPart::setDisplayFocus},
             {sle, &XbpPart::keyboard},
             {mask, &XbpPart::keyboard},
             {page, &XbpPart::tabActivate}}) {
        ASSERT_TRUE(obj->*slot);
        (obj->*slot)({}, {}, obj);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(counts[i], before[i] + 1) << i;
}

TEST(ControllerRead, AClickedPageWhileTheFocusMustComeBackBringsTheCurrentControlsPage) {
    Form f;
    std::string v[2];
    auto *page1 = f.add<XbpTabPage>();
    auto *field1 = f.add<XbpSLE>(page1, &v[0]);
    auto *page2 = f.add<XbpTabPage>();
    // The offset moves the second page's tab aside so its button can be clicked.
    page2->setTabOffset(120);
    f.add<XbpSLE>(page2, &v[1]);
    page1->maximize();
    int ownTab = 0;
    page2->tabActivate = counter(ownTab);
    auto clickTab = [](XbpTabPage *p) {
        // The page's tab button is found by its object name "kwTab".
        auto *tab = p->widget()->findChild<QToolButton *>("kwTab");
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton);
    };
    Probe ctl(f.dlg);
    ctl.create();
    std::unique_ptr<Form> other;
    Script s;
    s.then([&] {
         other = std::make_unique<Form>(Size{200, 100});
         other->dlg->show();
     })
        .then([&] {
            ASSERT_EQ(ctl.exitState(), XbpGetController::ExitBack);
            // A tab clicked while the focus must come back to the form brings the current
            // control's page instead.
            clickTab(page2); // while the window comes back
        })
        .then([&] {
            EXPECT_TRUE(page1->isMaximized());
            EXPECT_FALSE(page2->isMaximized());
            // The page's own callback is not run for that click.
            EXPECT_EQ(ownTab, 0);
            EXPECT_TRUE(field1->isVisibleInWindow());
            f.dlg->toFront();
        })
        .then([&] { press(key::Home); }) // any key: no move pending any more
        .then([&] { clickTab(page2); })
        .then([&] {
            EXPECT_TRUE(page2->isMaximized());
            // Now the click shows page2 and its own callback runs once.
            EXPECT_EQ(ownTab, 1);
            ctl.killRead();
        });
    EXPECT_TRUE(readWith(ctl, 1, s));
}

TEST(ControllerRead, AllHiddenFormRunsAndEndsAndOperationsAfterTheEndDoNothing) {
    Form f;
    std::string a = "x";
    auto *sle = f.add<XbpSLE>(nullptr, &a);
    Probe ctl(f.dlg);
    ctl.create();
    Script s;
    s.then([&] {
         // Hiding the only field mid-read leaves no visible control; the moves and setInputFocus
         // must still return.
         sle->hide(); // the client area emptied by a menu command while the read runs
         ctl.down();
         ctl.up();
         ctl.setInputFocus();
     })
        .then([&] { ctl.killRead(); });
    EXPECT_TRUE(readWith(ctl, 1, s));
    a = "y";
    // After the read ends, getData writes nothing back, so a keeps its new value.
    ctl.getData();
    EXPECT_EQ(a, "y");
    ctl.setData();
    EXPECT_TRUE(ctl.getList().empty());
    // After killRead there is no collection, so neither read shows anything or blocks.
    ctl.read(2);      // no collection: nothing to read
    ctl.read(1, false);
    ctl.killRead();
    ctl.close();
    EXPECT_EQ(ctl.down(), nullptr);
    EXPECT_EQ(ctl.first(), nullptr);
    ctl.keyboard(key::Enter);
    // Without a collection both checks let the part pass.
    EXPECT_TRUE(ctl.preValidate(sle));
    EXPECT_TRUE(ctl.postValidate(sle));
    ctl.tabActivate({}, {}, nullptr);
    ctl.setDisplayFocus();
    ctl.killDisplayFocus();
    ctl.getActive(sle);
    // The slots given back at the end stay empty; the calls above do not take them again.
    EXPECT_FALSE(sle->keyboard);
    EXPECT_FALSE(f.dlg->close);
}
// The window only becomes active after the read gave the focus to its first control: that
// control still hears of it and is entered through its check.
TEST(ControllerRead, TheStartControlIsEnteredThroughItsCheckAsTheWindowComesUp) {
    // The read focuses the start control before the window is active; the activation still reaches
    // the field, whose entry check runs exactly once.
    for (bool refuse : {false, true}) {
        Form f;
        std::string v[2];
        auto *checked = f.add<CheckedField>(nullptr, &v[0]);
        auto *next = f.add<XbpSLE>(nullptr, &v[1]);
        checked->enterable = !refuse;
        Probe ctl(f.dlg);
        ctl.create();
        Script s;
        s.then([&] {
            EXPECT_EQ(checked->entries, 1);
            EXPECT_EQ(focused(), refuse ? next : checked);
            EXPECT_EQ(ctl.thisControl(), refuse ? next : checked);
            // After a refusal the focus goes on to next, and no control counts as entered and
            // left.
            EXPECT_EQ(ctl.lastControl(), refuse ? nullptr : checked);
            if (refuse) {
                EXPECT_EQ(ctl.exitState(), XbpGetController::ExitRefused);
            }
            ctl.killRead();
        });
        EXPECT_TRUE(readWith(ctl, 1, s));
    }
}
