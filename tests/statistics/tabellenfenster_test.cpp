// The table-view windows of the statistics and their twins in the shell.
#include "statistics/tabellenfenster.h"
#include "shell/browsedb.h"
#include "statistics/analyse.h"
#include "statistics/jahresstat.h"
#include "statistics/statistikordner.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "support/child/fork_holder.h"
#include "support/gui/gui_test.h"

#include <QTimer>

#include <memory>

namespace db = rt::db;
namespace gui = rt::gui;

namespace kwtest {
namespace {

using Fenster = Statistikordner;

// A table of n records in umsatz (record i has sku i).
void zeilen(int n) {
    ASSERT_TRUE(db::useArea("umsatz.dbf", "UMSATZ", db::inNewArea(db::Share::Exclusive)));
    db::zap();
    for (int i = 1; i <= n; ++i) {
        db::appendBlank();
        db::fieldPut("sku", std::to_string(i));
    }
    db::goTop();
}

using BrowseFn = gui::XbpBrowse *(*)(gui::XbpPart *, std::optional<gui::Point>, std::optional<gui::Size>);

TEST_F(Fenster, NavigationCallbacksMoveTheCurrentWorkArea) {
    for (BrowseFn make : {BrowseFn(&kw::kexGuiBrowseDB), BrowseFn(&kw::GuiBrowseDB)}) {
        std::unique_ptr<gui::XbpDialog> dlg(kw::kexGuiStdDialog("t"));
        gui::XbpBrowse *view = make(dlg->drawingArea(), std::nullopt, std::nullopt);
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(view->colCount(), 0);
        EXPECT_EQ(view->lastPosBlock(), 1000);
        EXPECT_EQ(view->firstPosBlock(), 0);

        // A table without records moves nothing.
        ASSERT_TRUE(db::useArea("analyse.dbf", "LEER", db::inNewArea(db::Share::Exclusive)));
        EXPECT_EQ(view->skipBlock(5), 0);
        EXPECT_EQ(view->skipBlock(-5), 0);
        db::closeArea();

        zeilen(10);
        EXPECT_EQ(view->skipBlock(3), 3);
        EXPECT_EQ(view->phyPosBlock(), 4);
        EXPECT_EQ(view->skipBlock(100), 6); // stops on the last record
        EXPECT_EQ(db::recNo(), 10u);
        EXPECT_FALSE(db::eof());
        EXPECT_EQ(view->posBlock(), 1000);
        EXPECT_EQ(view->skipBlock(-100), -9); // stops on the first
        EXPECT_EQ(db::recNo(), 1u);
        EXPECT_EQ(view->posBlock(), static_cast<long>(db::dbPosition() * 10 + 0.5));
        view->goBottomBlock();
        EXPECT_EQ(db::recNo(), 10u);
        view->goTopBlock();
        EXPECT_EQ(db::recNo(), 1u);
        view->goPosBlock(500);
        const std::uint32_t mitte = db::recNo();
        db::dbGoPosition(50);
        EXPECT_EQ(mitte, db::recNo());
        EXPECT_GE(mitte, 5u);
        EXPECT_LE(mitte, 6u);
        const long pos = view->posBlock();
        EXPECT_GE(pos, 0);
        EXPECT_LE(pos, 1000);
        EXPECT_EQ(pos, static_cast<long>(db::dbPosition() * 10 + 0.5));
        db::closeAll();
    }
}

TEST_F(Fenster, WindowsOfBothSets) {
    struct Fall {
        gui::XbpDialog *dlg;
        std::string titel;
        gui::Point pos;
        gui::Size size;
        bool taskList;
    };
    const Fall faelle[] = {
        {kw::kexGuiStdDialog(), "Standard Dialog Window", {0, 0}, {1010, 689}, false},
        {kw::kexGuiStdDialog("Jahr"), "Jahr", {0, 0}, {1010, 689}, false},
        {kw::GuiStdDialog(), "Standard Dialog Window", {10, 10}, {600, 400}, true},
        {kw::GuiStdDialog("Zwei"), "Zwei", {10, 10}, {600, 400}, true},
    };
    for (const Fall &f : faelle) {
        std::unique_ptr<gui::XbpDialog> dlg(f.dlg);
        SCOPED_TRACE(f.titel);
        EXPECT_TRUE(dlg->isCreated());
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->title(), f.titel);
        EXPECT_EQ(dlg->taskList(), f.taskList);
        EXPECT_EQ(dlg->icon(), 1);
        EXPECT_EQ(dlg->currentPos(), f.pos);
        EXPECT_EQ(dlg->currentSize(), f.size);
        EXPECT_TRUE(dlg->drawingArea()->clipChildren());
        EXPECT_EQ(dlg->drawingArea()->fontCompoundName(), kw::kTabellenSchrift);
    }
}

using FieldFn = db::FieldAccessor (*)(std::string_view, std::string_view);

TEST_F(Fenster, TrimmedFieldAccessor) {
    for (FieldFn make : {FieldFn(&kw::kexFieldBlockTrimmed), FieldFn(&kw::FieldBlockTrimmed)}) {
        ASSERT_TRUE(db::useArea("umsatz.dbf", "EINS", db::inNewArea(db::Share::Exclusive)));
        db::appendBlank();
        db::fieldPut("sku", "ABC");
        ASSERT_TRUE(db::useArea("storno.dbf", "ZWEI", db::inNewArea(db::Share::Exclusive)));
        db::appendBlank();
        db::fieldPut("sku", "XY");
        db::selectArea("EINS");

        EXPECT_FALSE(make("gibtsnicht", "C"));
        EXPECT_FALSE(make("ZWEI->sku", "C")); // the current table has no field of that name

        db::FieldAccessor c = make("sku", "C");
        db::FieldAccessor lang = make("sku", "Char");
        db::FieldAccessor n = make("sku", "N");
        db::FieldAccessor leer = make("sku", "");
        ASSERT_TRUE(c && lang && n && leer);
        EXPECT_EQ(c.get().text(), "ABC");
        EXPECT_EQ(lang.get().text(), "ABC");
        EXPECT_EQ(n.get().text(), "ABC       ");
        EXPECT_EQ(leer.get().text(), "ABC       ");

        // Made on EINS, it reads whatever table is current when it runs.
        db::selectArea("ZWEI");
        EXPECT_EQ(c.get().text(), "XY");
        // Storing does not trim.
        c.set(rt::Value("Q  "));
        EXPECT_EQ(db::fieldGet("sku").text(), "Q         ");
        db::selectArea("EINS");
        EXPECT_EQ(db::fieldGet("sku").text(), "ABC       ");
        db::closeAll();
    }
}

TEST_F(Fenster, LoopEndsAtTheFirstCloseEventWhateverItsTarget) {
    std::unique_ptr<gui::XbpDialog> anderes(kw::GuiStdDialog("anderes"));
    gui::XbpDialog *dlg = kw::kexGuiStdDialog("Fenster");
    gui::XbpBrowse *view = kw::kexGuiBrowseDB(dlg->drawingArea());
    zeilen(3);
    view->addColumn(db::fieldBlock("sku").get, 5, "SKU");
    int geschlossen = 0;
    anderes->close = [&](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        ++geschlossen;
        // While the loop runs the window shows its view, which fills the client area, also
        // after the window changed its size.
        kw::testgui::dispatchPending();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->currentSize(), dlg->drawingArea()->currentSize());
        dlg->setSize({800, 500});
        kw::testgui::dispatchPending();
        EXPECT_EQ(view->currentSize(), dlg->drawingArea()->currentSize());
    };
    gui::postAppEvent(gui::ev::Close, {}, {}, anderes.get());
    kw::tabellenFensterZeigen(dlg, view);
    EXPECT_EQ(geschlossen, 1); // handled before the loop ended
    EXPECT_FALSE(dlg->isVisible()); // the window is off the screen once its loop has ended
}

// The window system's close request (the frame's close button) and Esc end a statistics
// window's loop and take the window off the screen; a later run shows its window alone instead
// of over the earlier ones.
TEST_F(Fenster, CloseButtonAndEscEndTheWindowAndTakeItOffTheScreen) {
    umsatz({{{"datum", "15.01.08"}, {"sku", "5001"}, {"artikel", "Titel"}, {"preis", 1.0}, {"menge", 1.0}}});
    struct Weg {
        const char *name;
        Fensterarbeit schliessen;
    };
    const Weg wege[] = {
        {"close button", [](gui::XbpDialog *dlg, gui::XbpBrowse *) { dlg->widget()->close(); }},
        {"Esc", [](gui::XbpDialog *, gui::XbpBrowse *view) { kw::testgui::typeKey(view, gui::key::Esc); }},
    };
    struct Routine {
        const char *name;
        void (*lauf)();
    };
    const Routine routinen[] = {{"annual statistics", kw::jahresstat}, {"game analysis", kw::analyse}};
    for (const Routine &r : routinen)
        for (const Weg &w : wege) {
            SCOPED_TRACE(std::string(r.name) + ", " + w.name);
            laufen(r.lauf, {}, w.schliessen);
            EXPECT_TRUE(statistikFenster(true).empty());
        }
    laufen(kw::analyse2, [](gui::XbpDialog *dlg, gui::XbpBrowse *) {
        EXPECT_EQ(statistikFenster(true), std::vector<gui::XbpDialog *>{dlg});
        EXPECT_EQ(statistikFenster(false), std::vector<gui::XbpDialog *>{dlg}); // the earlier ones are gone
    });
}

// Another program holds umsatz: each statistics routine shows the standard message for the
// refused open, and no window.
TEST_F(Fenster, ATableHeldByAnotherProgramIsToldAndNoWindowShows) {
    const auto vorher = gui::installErrorHandler(); // a refused open fails quietly there
    for (void (*routine)() : {kw::jahresstat, kw::analyse, kw::analyse2}) {
        Holder anderer(
            [&] { return db::useArea(pfad("umsatz.dbf").string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(anderer.ok());
        std::string meldung;
        kw::testgui::whenModal([&meldung](QWidget *w) {
            meldung = kw::testgui::windowText(w);
            EXPECT_TRUE(kw::testgui::pressButton(w, "OK"));
        });
        bool fenster = false;
        QTimer ende;
        ende.setSingleShot(true);
        QObject::connect(&ende, &QTimer::timeout, [&] { // a window came after all: its loop is ended
            fenster = true;
            gui::postAppEvent(gui::ev::Close);
        });
        ende.start(5000);
        routine();
        EXPECT_FALSE(fenster);
        EXPECT_EQ(meldung.rfind("Die Tabelle umsatz.dbf wird gerade von einem anderen Programm benutzt", 0), 0u)
            << meldung;
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
    }
    rt::setErrorHandler(vorher);
}

} // namespace
} // namespace kwtest
