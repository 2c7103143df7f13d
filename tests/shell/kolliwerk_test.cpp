// Start-up, the main window, F1 help and quitting.
#include "shell/shell_test.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "shell/kolliwerk.h"
#include "shell/publics.h"
#include "platform/text/text.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QTextBrowser>

#include <algorithm>
#include <fstream>

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

using shelltest::Programm;

namespace {

// Start-up before the main window exists.
class Start : public shelltest::Datenordner {
protected:
    void SetUp() override {
        // Start stops short of the main window: no app window is set and the engines are reset, so
        // each test loads them itself.
        Datenordner::SetUp();
        gui::setAppWindow(nullptr);
        db::resetEngines();
        tg::clearAnswered();
    }
    void TearDown() override {
        EXPECT_EQ(tg::pendingAnswers(), 0);
        // setAppWindow(nullptr) answers the window set before. The desktop is not deleted, because
        // it is what remains when no window was made.
        if (gui::XbpPart *w = gui::setAppWindow(nullptr); w != gui::appDesktop())
            delete w;
        db::resetEngines();
        Datenordner::TearDown();
    }
};

bool has(const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

TEST_F(Start, EnginesLoadWithoutAMessage) {
    kw::dbeSys();
    EXPECT_TRUE(tg::answeredTexts().empty());
    // With all engines loaded, the default is the compound engine of DBF tables and NTX indexes.
    EXPECT_EQ(db::dbeSetDefault(), "DBFNTX");
    const auto list = db::dbeList();
    for (const char *e : {"DBFDBE", "NTXDBE", "DBFNTX", "FOXDBE", "CDXDBE", "FOXCDX"})
        EXPECT_TRUE(has(list, e)) << e;
    EXPECT_EQ(db::dbeInfo(41), rt::Value(0));
    // Opening a table shows that the default engine works.
    EXPECT_TRUE(db::useArea("verkauf", {}, db::inNewArea()));
}

TEST_F(Start, EveryFailingEngineShowsItsAlertAndTheWindowStillComes) {
    // The four base engines are taken away, so every later load fails.
    for (const char *e : {"DBFDBE", "NTXDBE", "FOXDBE", "CDXDBE"})
        db::forgetEngine(e);
    // Six messages come: four base engines not loaded and the two compound engines not created.
    // Each needs an OK answer queued in advance.
    for (int i = 0; i < 6; ++i)
        tg::answerOk();
    kw::dbeSys();
    kw::AppSys();
    // The texts keep their order of appearance: each base engine, then the compound engine built
    // on it.
    EXPECT_EQ(tg::answeredTexts(), (std::vector<std::string>{
                                       "Database engine DBFDBE not loaded",
                                       "Database-Engine NTXDBE not loaded",
                                       "DBFNTX Database-Engine\nis not created",
                                       "Database engine FOXDBE not loaded",
                                       "Database-Engine CDXDBE not loaded",
                                       "FOXCDX Database-Engine\nis not created",
                                   }));
    // The main window is still made and shown after all the failures.
    auto *haupt = dynamic_cast<gui::XbpDialog *>(gui::setAppWindow());
    ASSERT_NE(haupt, nullptr);
    EXPECT_EQ(haupt->title(), "KOLLIWERK V1.0");
    EXPECT_TRUE(haupt->widget()->isVisible());
}

TEST_F(Programm, MainWindowAsStartUpLeavesIt) {
    EXPECT_EQ(haupt->title(), "KOLLIWERK V1.0");
    EXPECT_EQ(haupt->currentSize(), (gui::Size{1020, 740}));
    // Centred by (desktop - window) / 2, cut towards zero; negative on a small desktop. (The
    // window system may shift a decorated frame by its border.)
    const gui::Size desk = gui::appDesktop()->currentSize();
    const QRect frame = haupt->widget()->frameGeometry(), inner = haupt->widget()->geometry();
    // Half the difference between frame and inner width estimates the border the window system may
    // add on each side.
    const int border = (frame.width() - inner.width()) / 2;
    // Integer division cuts towards zero: on a desktop 1000 wide, (1000 - 1020) / 2 gives -10.
    EXPECT_NEAR(haupt->currentPos().x, (desk.width - 1020) / 2, border);
    EXPECT_NEAR(haupt->currentPos().y, (desk.height - 740) / 2, border);
    EXPECT_EQ(haupt->border(), gui::BorderRaisedFixed);
    EXPECT_FALSE(haupt->maxButton());
    EXPECT_FALSE(haupt->widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(haupt->taskList());
    EXPECT_TRUE(haupt->widget()->isVisible());
    EXPECT_EQ(haupt->drawingArea()->fontCompoundName(), "8.Helv");
    EXPECT_EQ(haupt->parent(), gui::appDesktop());

    // Main's settings: the sender line of the installation, the data folder as default folder.
    EXPECT_EQ(kw::E_ABSENDER, kw::install::defaultSender());
    // The sender line is always 53 characters long.
    EXPECT_EQ(kw::E_ABSENDER.size(), 53u);
    // A bare file name resolves into the data folder, because it is the default folder.
    EXPECT_EQ(rt::file::resolve("verkauf.dbf"), pfad("verkauf.dbf"));
}

TEST_F(Programm, InstallationSettingsComeFromTheSettingsFileInUtf8) {
    EXPECT_EQ(kw::orderHost(), kw::install::kDefaultOrderHost);
    // As a Linux editor saves it: UTF-8, here with Windows line ends too.
    std::ofstream(pfad("kolliwerk.ini"), std::ios::trunc | std::ios::binary)
        << "orderhost= sellercentral.example.test \r\nabsender=Hans M\xC3\xBCller - Wei\xC3\x9F" "e Stra\xC3\x9F" "e 2 \r\n";
    EXPECT_EQ(kw::orderHost(), "sellercentral.example.test");
    // In the program's OEM 850, one byte a character: 53 characters, not 53 bytes of UTF-8.
    const std::string hans = "Hans M\x81ller - Wei\xE1" "e Stra\xE1" "e 2 ";
    // The converted sender is padded with blanks to 53 characters.
    EXPECT_EQ(kw::installationSender(), hans + std::string(53 - hans.size(), ' '));
    EXPECT_EQ(kw::installationSenderRefused(), "");
    // A byte order mark before the first line is no part of it.
    std::ofstream(pfad("kolliwerk.ini"), std::ios::trunc | std::ios::binary)
        << "\xEF\xBB\xBF" "absender=K\xC3\xB6ln\n";
    // The BOM is dropped: "Köln" is 4 characters, and 49 blanks bring it to 53.
    EXPECT_EQ(kw::installationSender(), "K\x94ln" + std::string(49, ' '));
    std::ofstream(pfad("kolliwerk.ini"), std::ios::trunc)
        << "absender=" << std::string(50, 'x') << "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n";
    // 50 x's and four letters make 54 characters, so the cut at 53 drops the ß.
    EXPECT_EQ(kw::installationSender(), std::string(50, 'x') + "\x84\x94\x81");
    std::filesystem::remove(pfad("kolliwerk.ini"));
    // Without the file the sender is 53 blanks and the order host falls back to the default.
    EXPECT_EQ(kw::installationSender(), std::string(53, ' '));
    EXPECT_EQ(kw::installationSenderRefused(), "");
    EXPECT_EQ(kw::orderHost(), kw::install::kDefaultOrderHost);
}

// A sender line that cannot become the labels' OEM 850 text is refused at start: a message
// names the line, the labels carry no sender, and the program starts all the same.
TEST_F(Start, ASenderLineWithACharacterCodePage850LacksIsRefusedAndTheProgramStarts) {
    // Gesetzt keeps E_ABSENDER and gives it back when the test ends, since MainInit overwrites it
    // in each case.
    kwtest::Gesetzt absender(kw::E_ABSENDER);
    const struct {
        const char *was, *zeile, *meldung;
    } faelle[] = {
        {"euro sign", "absender=M\xC3\xBCller \xE2\x82\xAC Co",
         "Das 8. Zeichen des Absenders gibt es im Zeichensatz der Etiketten (Codepage 850) nicht."},
        {"Polish letter", "absender=\xC5\x81\xC3\xB3" "d\xC5\xBA",
         "Das 1. Zeichen des Absenders gibt es im Zeichensatz der Etiketten (Codepage 850) nicht."},
        {"saved in Latin-1", "absender=M\xFCller",
         "Das 2. Zeichen des Absenders ist kein UTF-8. Bitte die Datei als UTF-8 speichern."},
        {"saved in code page 850", "absender=K\x94ln",
         "Das 2. Zeichen des Absenders ist kein UTF-8. Bitte die Datei als UTF-8 speichern."},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.was);
        // Binary mode writes the bytes as given; the two last cases hold bytes that are not UTF-8
        // on purpose.
        std::ofstream(pfad("kolliwerk.ini"), std::ios::trunc | std::ios::binary)
            << "orderhost=sellercentral.example.test\n\n" << f.zeile << "\n";
        const std::string erwartet = std::string("kolliwerk.ini, Zeile 3: ") + f.meldung +
                                     "\nDie Zeile wird nicht \xC3\xBC" "bernommen: Die Etiketten tragen keinen "
                                     "Absender, bis sie ge\xC3\xA4ndert ist.";
        // The refusal text is kept in OEM 850 and converted to UTF-8 only for the comparison.
        EXPECT_EQ(rt::text::oemToUtf8(kw::installationSenderRefused()), erwartet);

        kw::dbeSys();
        kw::AppSys();
        std::string titel, text;
        tg::whenModal([&](QWidget *w) {
            titel = tg::windowTitle(w);
            text = tg::windowText(w);
            EXPECT_TRUE(tg::pressButton(w, "OK"));
        });
        // MainInit shows the refusal as a modal box titled by the file name and waits for OK.
        kw::MainInit();
        EXPECT_EQ(tg::pendingAnswers(), 0);
        EXPECT_EQ(titel, "kolliwerk.ini");
        EXPECT_EQ(text, erwartet);
        EXPECT_EQ(kw::E_ABSENDER, std::string(53, ' '));
        EXPECT_EQ(kw::orderHost(), "sellercentral.example.test");
        auto *haupt = dynamic_cast<gui::XbpDialog *>(gui::setAppWindow());
        ASSERT_NE(haupt, nullptr);
        EXPECT_TRUE(haupt->widget()->isVisible());
        EXPECT_EQ(rt::file::resolve("verkauf.dbf"), pfad("verkauf.dbf"));
        // Each case takes its window and engines down, so the next one starts up afresh.
        gui::setAppWindow(nullptr);
        delete haupt;
        db::resetEngines();
    }
}

TEST_F(Programm, F1ShowsTheOneHelpObject) {
    // The first call makes the one help object, and the main window's help link points at it.
    gui::XbpHelp *help = kw::HelpObject();
    ASSERT_NE(haupt->helpLink(), nullptr);
    EXPECT_EQ(haupt->helpLink()->helpObject, help);
    EXPECT_EQ(help->helpFile(), "ZUDURADA.DED");
    EXPECT_EQ(help->title(), "Help for ZEZ edaz");
    EXPECT_EQ(help->resGeneralHelp, 2);
    EXPECT_EQ(help->resKeysHelp, 1);
    EXPECT_EQ(kw::HelpObject("other.hlp", "Other"), help) << "later calls ignore their arguments";
    EXPECT_EQ(help->helpFile(), "ZUDURADA.DED");

    std::ofstream(pfad("ZUDURADA.DED")) << "Kolliwerk Hilfe";
    // F1 on the main window opens the help window, which shows the help file written just before.
    tg::typeKey(haupt, gui::key::F1);
    tg::dispatchPending();
    ASSERT_NE(help->helpWindow(), nullptr);
    EXPECT_TRUE(help->helpWindow()->isVisible());
    EXPECT_EQ(help->helpBrowser()->toPlainText().toStdString(), "Kolliwerk Hilfe");
    help->helpWindow()->hide();
}

TEST_F(Programm, MenuBarAsBuilt) {
    // Captions are kept in OEM 850 bytes; "-" stands for a separator.
    const std::vector<std::pair<int, std::vector<std::string>>> tree{
        {1, {"~Einstellungen", "E~rstimport Bericht", "-", "Schliessen", "-", "~Beenden"}},
        {2, {"~Bericht erstellen", "B~ericht abholen", "-", "~Daten Importieren", "~Import l\x94schen"}},
        {3, {"~Laufzettel drucken", "~Adressetiketten drucken", "-", "~Versandmails versenden", "L~eer"}},
        {4, {"~Einstellungen", "~Leer", "-", "L~eer", "Lee~r"}},
        {5, {"~Monatsauswertung", "~Jahresauswertung", "-", "~CD Verkaufsanalyse", "Spiele Verkaufsanalyse"}},
    };
    gui::XbpMenuBar *bar = haupt->menuBar();
    ASSERT_EQ(bar->numItems(), 6);
    const char *titles[] = {"~Programm", "~Amazon", "~Versand", "~Rechnungen", "~Auswertungen", "~Hilfe"};
    for (int i = 1; i <= 6; ++i) {
        gui::XbpMenu *m = bar->getItem(i).submenu;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->title(), titles[i - 1]);
        // Menus 1 to 5 are named by their number, and the help menu has name 0.
        EXPECT_EQ(m->name(), i < 6 ? i : 0);
    }
    // Qt shows the ~ of a caption as &.
    EXPECT_EQ(bar->qtMenuBar()->actions().at(4)->text().toStdString(), "&Auswertungen");
    for (const auto &[n, captions] : tree) {
        gui::XbpMenu *m = menu(n);
        ASSERT_EQ(m->numItems(), static_cast<int>(captions.size())) << n;
        for (int pos = 1; pos <= m->numItems(); ++pos) {
            const gui::MenuItem it = m->getItem(pos);
            EXPECT_EQ(it.style == gui::MenuStyleSeparator ? "-" : it.caption, captions[pos - 1]) << n * 100 + pos;
            EXPECT_FALSE(it.action) << "menus 1 to 5 dispatch through MenuSelect";
        }
    }
    // Item number 205 is menu 2, item 5 (id / 100 and id % 100). Its Qt text is in UTF-8.
    EXPECT_EQ(action(205)->text().toStdString(), "&Import l\xC3\xB6schen");
    EXPECT_EQ(taskStates(), shelltest::kIdle);
    EXPECT_EQ(fixedStates(), "DDDDEDDDEEE");

    // The help menu's one item names the product.
    gui::XbpMenu *hilfe = bar->getItem(6).submenu;
    ASSERT_EQ(hilfe->numItems(), 1);
    EXPECT_EQ(hilfe->getItem(1).caption, "~Product information");
    tg::answerOk();
    hilfe->itemAction(1)->trigger();
    tg::dispatchPending();
    // The product information box is answered with the queued OK, and its text is recorded.
    EXPECT_EQ(tg::answeredTexts(), std::vector<std::string>{"Absatzpult"});
}

TEST_F(Programm, QuitAnsweredNoKeepsEverything) {
    ASSERT_TRUE(db::useArea("verkauf", {}, db::inNewArea()));
    auto *feld = new gui::XbpSLE(haupt->drawingArea(), nullptr, {10, 10}, {200, 22});
    feld->create();
    // The field holds the focus before the question, so the test can see the focus return
    // afterwards.
    gui::setAppFocus(feld);
    tg::dispatchPending();
    ASSERT_EQ(gui::setAppFocus(), feld);

    // Through the frame's close button and through "~Beenden".
    for (int way = 0; way < 2; ++way) {
        std::string title, text;
        tg::whenModal([&](QWidget *w) {
            title = tg::windowTitle(w);
            text = tg::windowText(w);
            tg::pressButton(w, "Nein");
        });
        if (way == 0)
            haupt->widget()->close();
        else
            action(106)->trigger();
        tg::dispatchPending();
        EXPECT_EQ(title, "Quit");
        EXPECT_EQ(text, "Do you really want to quit ?");
        EXPECT_TRUE(haupt->widget()->isVisible());
        // Area 1 still holds the table opened before the question.
        EXPECT_EQ(db::alias(1), "VERKAUF") << "no table closed";
        EXPECT_EQ(gui::setAppFocus(), feld) << "the focus goes back";
        EXPECT_EQ(taskStates(), shelltest::kIdle);
    }
}

TEST_F(Programm, QuitAnsweredYesClosesTheTablesAndEnds) {
    // The threadsafe style runs the death test in a fresh process of the test program, which suits
    // a program with GUI threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            db::useArea("verkauf", {}, db::inNewArea());
            rt::addExitRoutine([dir = root] {
                // The exit routine runs as the program ends and reports on stderr whether any
                // table was still open.
                std::fprintf(stderr, db::used() || db::areaAt(1) ? "tables open\n" : "tables closed\n");
                // The child process ends without TearDown, so it removes the temporary folder
                // itself.
                std::filesystem::remove_all(dir); // this process ends without TearDown
            });
            tg::answerYes();
            action(106)->trigger();
            tg::dispatchPending();
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "tables closed");
}
