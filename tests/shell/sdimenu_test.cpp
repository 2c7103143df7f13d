// Menu dispatch, the menu states, the task wrapper, clearing the client area and "Schliessen".
#include "shell/shell_test.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/sdimenu.h"
#include "support/child/fork_holder.h"
#include "support/gui/gui_test.h"

#include <QAction>

#include <fstream>
#include <functional>
#include <map>

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

using shelltest::Programm;
using namespace shelltest;

namespace {

// Fixture that swaps every task routine in `kw::aufgaben()` for a recorder, so pressing a menu
// item shows which routine ran and which menu states held while it ran.
class Menu : public Programm {
protected:
    void SetUp() override {
        // The base setup has to run first, because the recorders compare against the main window
        // `haupt` that it creates.
        Programm::SetUp();
        kw::Aufgaben &a = kw::aufgaben();
        // Builds recorders for routines that receive a window; each one also checks that the
        // window is the main window.
        const auto mit = [this](const char *name) {
            return [this, name](gui::XbpDialog *w) {
                EXPECT_EQ(w, haupt) << name << " gets the main window";
                ran(name);
            };
        };
        const auto ohne = [this](const char *name) { return [this, name] { ran(name); }; };
        a.options = mit("options");
        a.erstimport = mit("erstimport");
        a.importieren = mit("importieren");
        a.import_loeschen = mit("import_loeschen");
        a.laufzettel = ohne("laufzettel");
        a.etiketten = ohne("etiketten");
        a.versandmails = mit("versandmails");
        a.jahresstat = ohne("jahresstat");
        a.analyse2 = ohne("analyse2");
        a.analyse = ohne("analyse");
    }

    // Each routine records its name and the menu states while it runs, then runs `during`.
    void ran(const std::string &name) {
        calls.push_back(name);
        // The states are captured inside the routine, because the wrapper has already restored
        // them by the time `choose` returns.
        statesDuring[name] = taskStates();
        // Every routine, wrapped or not, must leave menus 4 and 5 and the items 201, 202 and 305
        // untouched.
        EXPECT_EQ(fixedStates(), kFixed) << name;
        if (auto it = during.find(name); it != during.end())
            it->second();
    }

    static bool open(const char *table) {
        // Opens the table in a fresh work area with default options and reports whether it opened.
        return db::useArea(table, {}, db::inNewArea());
    }
    gui::XbpStatic *screenPart() {
        // A static text on the drawing area that stands in for the content a routine puts on
        // screen.
        auto *s = new gui::XbpStatic(haupt->drawingArea(), nullptr, {10, 10}, {100, 20});
        s->setCaption("Bildschirm");
        s->create();
        return s;
    }
    bool onScreen(gui::XbpPart *p) const {
        const auto &c = haupt->drawingArea()->childList();
        // A part only counts as shown while it is still a child of the drawing area and visible,
        // because clearing the area both detaches and hides what it removes.
        return std::find(c.begin(), c.end(), p) != c.end() && p->isVisible();
    }

    // One letter per id in `fixedStates` order: only 402, 502, 504 and 505 are enabled, which is
    // why every statistics item can still be chosen in any state.
    static constexpr const char *kFixed = "DDDDEDDDEEE";
    std::vector<std::string> calls;
    std::map<std::string, std::string> statesDuring;
    // Hooks keyed by routine name that `ran` calls inside that routine, so a test can act while
    // its task state is in force.
    std::map<std::string, std::function<void()>> during;
};

} // namespace

TEST_F(Menu, EveryItemReachesItsRoutineThroughItsMenu) {
    // 402 and 502 lead to the same routine from two different menus.
    const std::vector<std::pair<int, std::string>> table{
        {101, "options"},    {102, "erstimport"}, {204, "importieren"}, {205, "import_loeschen"},
        {301, "laufzettel"}, {302, "etiketten"},  {304, "versandmails"}, {402, "jahresstat"},
        {502, "jahresstat"}, {504, "analyse2"},   {505, "analyse"},
    };
    for (const auto &[id, name] : table) {
        calls.clear();
        choose(id);
        EXPECT_EQ(calls, std::vector<std::string>{name}) << id;
        kw::allesfrei(haupt); // 101 leaves the settings state
    }
}

TEST_F(Menu, StatesOfTheTaskWrapperAndTheSettings) {
    // Wrapped tasks: task state while they run, "Schliessen" on for the two imports.
    for (auto [id, name, state] : {std::tuple{301, "laufzettel", kTask}, {302, "etiketten", kTask},
                                   {304, "versandmails", kTask}, {205, "import_loeschen", kTask},
                                   {102, "erstimport", kImport}, {204, "importieren", kImport}}) {
        // During an import 104 ("Schliessen") stays enabled, which is the one difference from the
        // plain task state.
        choose(id);
        EXPECT_EQ(statesDuring[name], state) << name;
        EXPECT_EQ(taskStates(), kIdle) << "after " << name;
    }

    // Settings: not wrapped, the settings state outlasts the screen.
    choose(101);
    // "DDEDDEDDD" leaves 104 and 205 enabled, and unlike the wrapped tasks this state is still in
    // force after the routine returns.
    EXPECT_EQ(statesDuring["options"], kSettings);
    EXPECT_EQ(taskStates(), kSettings);
    // The statistics change nothing and close nothing.
    ASSERT_TRUE(open("umsatz"));
    for (int id : {402, 502, 504, 505}) {
        choose(id);
        EXPECT_EQ(taskStates(), kSettings) << id;
    }
    EXPECT_EQ(db::alias(1), "UMSATZ");
    // The import undo is the one task still on; it ends in the idle state.
    choose(205);
    EXPECT_EQ(statesDuring["import_loeschen"], kTask);
    EXPECT_EQ(taskStates(), kIdle);
    // "Schliessen" ends the settings state as well.
    choose(101);
    choose(104);
    EXPECT_EQ(taskStates(), kIdle);
    EXPECT_EQ(fixedStates(), kFixed);
}

// A wrapped task closes every open table and clears the screen once it returns, so the hook opens
// two tables and places a screen part while the task runs.
TEST_F(Menu, WrappedTaskClearsTheScreenAndClosesEveryTable) {
    gui::XbpStatic *vorher = nullptr;
    during["laufzettel"] = [&] {
        ASSERT_TRUE(open("verkauf"));
        ASSERT_TRUE(open("umsatz"));
        vorher = screenPart();
    };
    choose(301);
    // An ASSERT inside the hook only leaves the hook, so this checks that the hook got as far as
    // placing the part.
    ASSERT_NE(vorher, nullptr);
    EXPECT_FALSE(onScreen(vorher));
    EXPECT_EQ(db::alias(1), "");
    EXPECT_EQ(db::alias(2), "");
}

TEST_F(Menu, SchliessenInsideTheReviewLoopAndATaskStartedThere) {
    // The import's last stage runs its own loop until a close event; the user chooses
    // "Schliessen" and then prints the routing slip from inside that loop.
    gui::XbpStatic *browse = nullptr;
    std::string nachSchliessen;
    // Starts as true, so the later check fails if the hook stops before it records the tables.
    bool tablesAfterSchliessen = true;
    during["importieren"] = [&] {
        ASSERT_TRUE(open("verkauf"));
        browse = screenPart();
        // Allowed here because the import state keeps 104 enabled.
        choose(104);
        nachSchliessen = taskStates();
        tablesAfterSchliessen = db::alias(1) != "";
        EXPECT_FALSE(onScreen(browse));
        // Triggers the action without the dispatch that `choose` adds; events are handled by the
        // loop below, which stands in for the import's own review loop.
        action(301)->trigger();
        gui::postAppEvent(gui::ev::Close);
        gui::Param mp1, mp2;
        gui::XbpPart *target = nullptr;
        // Handles every event except Close; a 2000 ms wait that brings no event returns `ev::None`
        // and fails the test instead of hanging it.
        for (int code = 0; code != gui::ev::Close;) {
            code = gui::appEvent(mp1, mp2, target, 2000);
            ASSERT_NE(code, gui::ev::None);
            if (code != gui::ev::Close)
                target->handleEvent(code, mp1, mp2);
        }
    };
    choose(204);
    EXPECT_EQ(nachSchliessen, kIdle);
    EXPECT_FALSE(tablesAfterSchliessen);
    // The routing slip runs from inside the import loop, after the import routine itself was
    // entered.
    EXPECT_EQ(calls, (std::vector<std::string>{"importieren", "laufzettel"}));
    EXPECT_EQ(statesDuring["laufzettel"], kTask);
    EXPECT_EQ(taskStates(), kIdle);
}

TEST_F(Menu, UnusedNumbersDoNothing) {
    ASSERT_TRUE(open("verkauf"));
    gui::XbpStatic *s = screenPart();
    // Covers ids with no menu item, such as 0, negative numbers and 1000, as well as gaps between
    // used items.
    for (int id : {201, 202, 305, 401, 404, 405, 501, 503, 650, 0, -1, 100, 103, 105, 107, 199, 200, 203,
                   206, 300, 303, 306, 400, 403, 500, 506, 600, 1000}) {
        // These ids have no Qt action, so `MenuSelect` is called directly instead of through
        // `choose`.
        kw::MenuSelect(nullptr, id);
        EXPECT_EQ(taskStates(), kIdle) << id;
        EXPECT_EQ(fixedStates(), kFixed) << id;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(onScreen(s));
    // An unused number closes no table and leaves the screen as it is.
    EXPECT_EQ(db::alias(1), "VERKAUF");
}

TEST_F(Menu, DisableAndEnableFindNamedPartsOnly) {
    // No part carries the name 9, so both lookups return null and change nothing.
    EXPECT_EQ(kw::DisableXbp(haupt, 9, std::vector<int>{1}), nullptr);
    EXPECT_EQ(kw::EnableXbp(haupt, 9), nullptr);
    // A named control is disabled itself; a menu named without a list as well.
    auto *knopf = new gui::XbpPushButton(haupt->drawingArea(), nullptr, {10, 40}, {80, 24});
    knopf->setName(20);
    knopf->create();
    EXPECT_EQ(kw::DisableXbp(haupt, 20, std::vector<int>{1}), knopf);
    EXPECT_FALSE(knopf->isEnabled());
    EXPECT_EQ(kw::EnableXbp(haupt, 20), knopf);
    EXPECT_TRUE(knopf->isEnabled());
    // Without a list, disabling a menu disables the menu itself and returns it, and its items keep
    // their own state.
    EXPECT_EQ(kw::DisableXbp(haupt, 3), menu(3));
    EXPECT_FALSE(menu(3)->isEnabled());
    EXPECT_EQ(states({301}), "E") << "the items keep their own state";
    kw::EnableXbp(haupt, 3);
    EXPECT_TRUE(menu(3)->isEnabled());
}

TEST_F(Menu, DelChildListKeepsInnerWindowsAndMenus) {
    gui::XbpPart *area = haupt->drawingArea();
    auto *text = screenPart();
    auto *knopf = new gui::XbpPushButton(area, nullptr, {10, 40}, {80, 24});
    knopf->create();
    auto *feld = new gui::XbpSLE(area, nullptr, {10, 70}, {80, 22});
    feld->create();
    auto *inner = new gui::XbpIWindow(area, nullptr, {200, 10}, {300, 200});
    inner->create();
    auto *drin = new gui::XbpStatic(inner, nullptr, {5, 5}, {50, 20});
    drin->create();
    auto *kontext = new gui::XbpMenu(area); // "XbpMenu" is part of "XbpMenubar"
    kontext->create();

    // Everything on the drawing area except inner windows and menus is detached and hidden; the
    // inner window keeps its own children and the menu bar is left alone.
    kw::DelChildList(haupt);
    EXPECT_EQ(area->childList(), (std::vector<gui::XbpPart *>{inner, kontext}));
    for (gui::XbpPart *p : {static_cast<gui::XbpPart *>(text), static_cast<gui::XbpPart *>(knopf),
                            static_cast<gui::XbpPart *>(feld)}) {
        EXPECT_FALSE(p->isVisible()) << p->className();
        EXPECT_EQ(p->parent(), nullptr) << p->className();
    }
    EXPECT_TRUE(inner->isVisible());
    EXPECT_TRUE(inner->widget()->isVisible());
    EXPECT_EQ(inner->childList(), std::vector<gui::XbpPart *>{drin});
    EXPECT_NE(haupt->menuBar()->widget(), nullptr);
    EXPECT_EQ(taskStates(), kIdle);
}

// ---- "Schliessen" -------------------------------------------------------------------------------

namespace {

// One row of the verkauf table; `storniert` marks the record deleted, which is what Schliessen
// packs away.
struct Zeile {
    std::string transaktnr;
    double preis;
    bool storniert;
};

class Schliessen : public Menu {
protected:
    void fill(const std::vector<Zeile> &zeilen) {
        // Opened exclusively to append the rows, then every area is closed at the end so the test
        // starts with nothing open.
        ASSERT_TRUE(db::useArea("verkauf", {}, db::inNewArea(db::Share::Exclusive)));
        for (const Zeile &z : zeilen) {
            ASSERT_TRUE(db::appendBlank());
            db::fieldPut("transaktnr", rt::Value(z.transaktnr));
            db::fieldPut("preis", rt::Value(z.preis));
            db::fieldPut("sendung", rt::Value("0001"));
            if (z.storniert)
                db::deleteRecord();
        }
        db::closeAll();
    }
    std::vector<std::string> lines() {
        EXPECT_TRUE(open("verkauf"));
        std::vector<std::string> out;
        // Walks the records by number rather than by skipping, so deleted records show up with a
        // trailing "|*"; prices use width 8 with 2 decimals, so 5.0 becomes "    5.00".
        for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
            db::goTo(r);
            out.push_back(rt::text::trim(db::fieldGet("transaktnr").text()) + "|" +
                          rt::text::str(db::fieldGet("preis").number(), 8, 2) + "|" +
                          db::fieldGet("sendung").text() + (db::deleted() ? "|*" : ""));
        }
        db::closeAll();
        return out;
    }
};

} // namespace

TEST_F(Schliessen, PacksVerkaufAndLeavesEverythingElse) {
    fill({{"302-1", 12.99, false}, {"302-2", 5.0, true}, {"302-3", 7.5, false}, {"302-4", 1.0, true}});
    // Fills the index with arbitrary bytes to show that packing neither rebuilds nor rewrites it.
    std::ofstream(pfad("verkauf.ntx"), std::ios::binary) << "index as the last builder left it";
    const std::string umsatz = bytes("umsatz.dbf"), storno = bytes("storno.dbf");

    during["importieren"] = [&] {
        screenPart();
        ASSERT_TRUE(open("umsatz"));
        choose(104);
        EXPECT_EQ(db::alias(1), "") << "every table closed";
        EXPECT_EQ(haupt->drawingArea()->childList().size(), 0u);
        EXPECT_EQ(taskStates(), kIdle);
    };
    // Choosing Schliessen inside the import removes the two deleted rows; the index, umsatz.dbf
    // and storno.dbf keep their exact bytes.
    choose(204);
    EXPECT_EQ(lines(), (std::vector<std::string>{"302-1|   12.99|0001", "302-3|    7.50|0001"}));
    EXPECT_EQ(bytes("verkauf.ntx"), "index as the last builder left it");
    EXPECT_EQ(bytes("umsatz.dbf"), umsatz);
    EXPECT_EQ(bytes("storno.dbf"), storno);

    // Nothing cancelled: the lines stay as they are; with no screen shown it works the same.
    kw::MenuSelect(nullptr, 104);
    EXPECT_EQ(lines(), (std::vector<std::string>{"302-1|   12.99|0001", "302-3|    7.50|0001"}));
}

TEST_F(Schliessen, SkipsThePackAndSaysSoWhileAnotherProcessHoldsVerkauf) {
    fill({{"302-1", 12.99, false}, {"302-2", 5.0, true}});
    // Installs the program's error handler and returns the previous one, which is put back after
    // the second Schliessen.
    const rt::ErrorHandler vorher = gui::installErrorHandler(); // as the program runs
    {
        // Holds verkauf open, shared, for as long as `other` exists; the table is released when
        // this block ends.
        kwtest::Holder other([] { // another program has the table open, shared
            db::OpenOptions o;
            o.exclusive = false;
            return db::useArea("verkauf", {}, o);
        });
        ASSERT_TRUE(other.ok());
        kw::MenuSelect(nullptr, 101);
        tg::clearAnswered();
        // Confirms the one message box in advance; the check below expects exactly one answered
        // text.
        tg::answerOk();
        kw::MenuSelect(nullptr, 104);
        ASSERT_EQ(tg::answeredTexts().size(), 1u);
        // `rfind` from position 0 tests that the message starts with this text.
        EXPECT_EQ(tg::answeredTexts()[0].rfind("Die Tabelle verkauf.dbf wird gerade von einem anderen Programm benutzt", 0),
                  0u)
            << tg::answeredTexts()[0];
        EXPECT_EQ(taskStates(), kIdle);
        EXPECT_EQ(db::alias(1), "");
    }
    // The pack was skipped, so the deleted row is still there.
    EXPECT_EQ(lines(), (std::vector<std::string>{"302-1|   12.99|0001", "302-2|    5.00|0001|*"}));
    // With no other holder left, the same choice now packs the table.
    kw::MenuSelect(nullptr, 104);
    rt::setErrorHandler(vorher);
    EXPECT_EQ(lines(), (std::vector<std::string>{"302-1|   12.99|0001"}));
}
