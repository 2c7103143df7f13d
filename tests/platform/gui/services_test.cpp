// Help, the file dialog, the standard error handler, tab pages and replaced key handling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;
namespace fs = std::filesystem;

namespace {

// A drive C: of its own with the data folder c:\kolliwerk\ as the default folder.
struct DataFolder {
    // QTemporaryDir removes its folder when the struct is destroyed.
    QTemporaryDir dir;
    fs::path root;
    DataFolder() {
        root = fs::path(dir.path().toStdString());
        // This environment variable points drive C: at the temporary folder, so "c:\..." paths
        // resolve under root.
        qputenv("KOLLIWERK_DRIVE_C", dir.path().toUtf8());
        fs::create_directories(root / "kolliwerk");
        // The default folder is set only after the folder exists on disk.
        rt::file::setDefaultFolder("c:\\kolliwerk\\");
    }
    void write(const fs::path &rel, const std::string &text) {
        // Binary mode writes the bytes exactly as given; rel is relative to drive C:.
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

struct Window {
    XbpDialog *dlg;
    Window() {
        dlg = new XbpDialog(nullptr, nullptr, {10, 10}, {400, 300});
        dlg->create();
        // Dispatching after create() leaves no creation events still queued when the test begins.
        tg::dispatchPending();
    }
    ~Window() {
        delete dlg;
        tg::dispatchPending();
    }
};

} // namespace

TEST(Help, F1InAWindowWithAHelpLinkShowsTheHelpFile) {
    DataFolder data;
    data.write("kolliwerk/ZUDURADA.DED", "Hilfe zu Kolliwerk: \xe4nderungen");
    Window w;
    auto *help = new XbpHelp(appDesktop());
    help->resGeneralHelp = 2;
    help->resKeysHelp = 1;
    // The file name is looked up in the default folder; the second argument becomes the help
    // window's title.
    help->create("ZUDURADA.DED", "Help for ZEZ edaz");
    XbpHelpLabel label(help);
    // The dialog's help link is what sends F1 from any field in the dialog to this help object.
    w.dlg->setHelpLink(&label);
    auto *sle = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 10}, {100, 24});
    sle->create();
    // No help window exists until help is first asked for.
    EXPECT_EQ(help->helpWindow(), nullptr);
    tg::typeKey(sle, key::F1);
    tg::dispatchPending();
    ASSERT_NE(help->helpWindow(), nullptr);
    EXPECT_TRUE(help->helpWindow()->isVisible());
    EXPECT_EQ(help->helpWindow()->windowTitle(), QString("Help for ZEZ edaz"));
    // The file's bytes are converted from the code page into the Unicode text expected here.
    EXPECT_EQ(help->helpBrowser()->toPlainText(), QString::fromUtf8("Hilfe zu Kolliwerk: änderungen"));
    EXPECT_EQ(sle->editBuffer(), ""); // F1 is not typed into the field
    // The help object is deleted by the test itself.
    delete help;
}

TEST(Help, AMissingHelpFileIsNamedInTheHelpWindow) {
    DataFolder data;
    XbpHelp help;
    help.create("ZUDURADA.DED", "Help");
    // Even with the file missing, showHelpContents returns true and puts a message naming the file
    // into the browser.
    EXPECT_TRUE(help.showHelpContents());
    ASSERT_NE(help.helpBrowser(), nullptr);
    EXPECT_TRUE(help.helpBrowser()->toPlainText().contains("ZUDURADA.DED"));
    EXPECT_TRUE(help.helpBrowser()->toPlainText().contains("cannot be found"));
}

TEST(FileDialog, GivesTheChosenPathOrNothing) {
    DataFolder data;
    data.write("kolliwerk/bericht.txt", "x");
    fs::create_directories(data.root / "import");
    data.write("import/Bericht Juni.txt", "y");
    XbpFileDialog fd;
    fd.setTitle("Bitte Datei ausw\x84hlen");
    fd.create();
    std::string title, dirShown;
    // whenModal runs the lambda on the next modal window: it records the title and folder, then
    // fills in the file.
    tg::whenModal([&](QWidget *w) {
        title = tg::windowTitle(w);
        if (auto *q = qobject_cast<QFileDialog *>(w))
            dirShown = q->directory().absolutePath().toStdString();
        tg::fillFileDialog(w, (data.root / "import" / "Bericht Juni.txt").string());
    });
    // "\\*.*" opens at the root of drive C:, and the chosen path comes back in drive-letter form
    // with backslashes.
    EXPECT_EQ(fd.open("\\*.*"), std::optional<std::string>("c:\\import\\Bericht Juni.txt"));
    EXPECT_EQ(title, "Bitte Datei auswählen");
    EXPECT_EQ(fs::path(dirShown), data.root); // "\" is the root of drive C:
    tg::cancelFileDialog();
    // After a cancel, open returns no value.
    EXPECT_EQ(fd.open("\\*.*"), std::nullopt);
    // A bare pattern opens in the default (data) folder.
    tg::whenModal([&](QWidget *w) {
        if (auto *q = qobject_cast<QFileDialog *>(w))
            dirShown = q->directory().absolutePath().toStdString();
        tg::fillFileDialog(w, "bericht.txt");
    });
    // The name given for a bare pattern comes back as a full path inside the default folder.
    EXPECT_EQ(fd.open("*.TXT"), std::optional<std::string>("c:\\kolliwerk\\bericht.txt"));
    EXPECT_EQ(fs::path(dirShown), data.root / "kolliwerk");
    // Every queued answer has been used up.
    EXPECT_EQ(tg::pendingAnswers(), 0);
}

TEST(FileDialog, SpeaksTheRuntimesLanguageAndShowsItsColumnsWhole) {
    // The language is set before the dialog is built, so its labels and buttons come out in
    // German.
    useLanguage("de");
    DataFolder data;
    // The different file sizes make the size column's texts of different widths.
    data.write("kolliwerk/Bestellbericht vom 14. Dezember.txt", std::string(15800, 'x'));
    data.write("kolliwerk/umsatz.txt", std::string(213494, 'x'));
    data.write("kolliwerk/a.txt", "x");
    XbpFileDialog fd;
    fd.create();
    std::vector<std::string> labels, buttons;
    std::vector<std::pair<int, int>> columns; // {width, width its texts need}
    tg::whenModal([&](QWidget *w) {
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisible())
                labels.push_back(l->text().remove('&').toStdString());
        for (QAbstractButton *b : w->findChildren<QPushButton *>())
            if (b->isVisible())
                buttons.push_back(b->text().remove('&').toStdString());
        auto *list = w->findChild<QTreeView *>("treeView");
        // This waits for the file model to fill; the wait also passes when no tree view named
        // "treeView" exists.
        EXPECT_TRUE(QTest::qWaitFor([list] { return !list || list->model()->rowCount(list->rootIndex()) > 0; }))
            << "the file list stayed empty";
        // Processing events lets the column widths settle before they are measured.
        QApplication::processEvents();
        for (int c = 0; list && c < list->header()->count(); ++c)
            if (!list->header()->isSectionHidden(c))
                columns.push_back({list->header()->sectionSize(c),
                                   static_cast<QAbstractItemView *>(list)->sizeHintForColumn(c)});
        // Rejecting the dialog makes open return no value.
        static_cast<QDialog *>(w)->reject();
    });
    EXPECT_EQ(fd.open("*.txt"), std::nullopt);
    EXPECT_THAT(labels, ::testing::IsSupersetOf({"Suchen in:", "Dateiname:"}));
    EXPECT_THAT(buttons, ::testing::IsSupersetOf({"Öffnen", "Abbrechen"}));
    ASSERT_EQ(columns.size(), 4u); // name, size, type, date
    for (const auto &[width, needed] : columns)
        EXPECT_GE(width, needed);
}

TEST(ErrorHandler, DivisionByZeroAndSharingAreDefaultedWithoutAMessage) {
    // installErrorHandler returns the previous handler, which is put back at the end.
    rt::ErrorHandler before = installErrorHandler();
    EXPECT_EQ(rt::raise(rt::RuntimeError(rt::ErrorKind::ZeroDivide, "zero divisor", {}, 0, true)),
              rt::ErrorAction::Default);
    EXPECT_EQ(rt::raise(rt::RuntimeError(rt::ErrorKind::Sharing, "open refused", "verkauf.dbf", 11, true)),
              rt::ErrorAction::Default);
    // Defaulted errors open no message box.
    EXPECT_EQ(tg::activeModal(), nullptr);
    rt::setErrorHandler(before);
}

TEST(ErrorHandler, OtherErrorsAreLoggedShownInGermanAndEndTheProgramThroughItsExitRoutines) {
    // The dying child runs this test again from the top: a fixed folder, the same for both.
    const fs::path root = fs::temp_directory_path() / "kw-gui-errorhandler-test";
    // Removing the folder first gives each run, parent and child alike, a fresh start.
    fs::remove_all(root);
    fs::create_directories(root / "kolliwerk");
    qputenv("KOLLIWERK_DRIVE_C", QByteArray::fromStdString(root.string()));
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    const fs::path marker = root / "exit-ran";
    const std::string table = (root / "kolliwerk" / "verkauf.dbf").string();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        rt::RuntimeError error;
        std::string shown;                 // the box's text (UTF-8)
        std::vector<std::string> logged;   // what the log has of it
    } cases[] = {
        {rt::RuntimeError(rt::ErrorKind::Open, "cannot open", "c:\\kolliwerk\\jahresst.dbf", 2),
         "Die Datei c:\\kolliwerk\\jahresst.dbf konnte nicht geöffnet werden: sie ist nicht vorhanden.\n"
         "Das Programm wird beendet.",
         {"Error: open error", "Description: cannot open", "File: c:\\kolliwerk\\jahresst.dbf", "OS error: 2"}},
        // A full disk, as the table engine raises it.
        {rt::RuntimeError(rt::ErrorKind::Write, "write error", table, ENOSPC),
         "Die Festplatte ist voll: die Datei " + table + " konnte nicht geschrieben werden.\nDas Programm wird beendet.",
         {"Error: write error", "Description: write error", "File: " + table,
          "OS error: 28 (No space left on device)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        fs::remove(marker);
        // The marker and the log are removed so each case checks only its own output.
        fs::remove(root / "kolliwerk" / "error.log");
        // The child installs the handler, registers an exit routine, answers the box in advance
        // and raises the error; it must exit with code 1, and any stderr is accepted.
        EXPECT_EXIT(
            {
                installErrorHandler();
                // Runs after the box was answered: it keeps what the box said.
                rt::addExitRoutine([marker] {
                    std::ofstream out(marker);
                    for (const std::string &t : tg::answeredTexts())
                        out << t;
                });
                tg::answerOk();
                rt::raise(c.error);
            },
            ::testing::ExitedWithCode(1), "");
        std::ifstream shown(marker);
        // The marker holds exactly the text the box showed.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shown), {}), c.shown);
        std::ifstream log(root / "kolliwerk" / "error.log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        for (const std::string &line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // The German box text does not appear in the log.
        EXPECT_EQ(text.find("Festplatte"), std::string::npos) << text;
    }
    fs::remove_all(root);
}

// A task that stops on an error of its own tells it as the handler would, and goes on.
TEST(ErrorHandler, AReportedErrorIsShownInGermanAndLoggedAsItIs) {
    DataFolder data;
    // Clearing earlier answers makes index 0 this box's text.
    tg::clearAnswered();
    // Answering OK in advance lets reportError's box close without a user.
    tg::answerOk();
    reportError(rt::RuntimeError(rt::ErrorKind::Sharing, "table is in use, exclusive open refused",
                                 (data.root / "kolliwerk" / "verkauf.dbf").string(), 11, true));
    EXPECT_EQ(tg::pendingAnswers(), 0);
    ASSERT_EQ(tg::answeredTexts().size(), 1u);
    // rfind(prefix, 0) == 0 tests for a starting prefix; the box names only the table's file name.
    EXPECT_EQ(tg::answeredTexts()[0].rfind("Die Tabelle verkauf.dbf wird gerade von einem anderen Programm benutzt", 0),
              0u)
        << tg::answeredTexts()[0];
    std::ifstream log(data.root / "kolliwerk" / "error.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The log keeps the error's own English description.
    EXPECT_NE(text.find("Error: sharing violation\nDescription: table is in use, exclusive open refused"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("OS error: 11"), std::string::npos) << text;
}

TEST(TabPages, AClickedTabComesToTheFrontBeforeItsCallbackRuns) {
    Window w;
    auto *p1 = new XbpTabPage(w.dlg->drawingArea(), nullptr, {0, 0}, {300, 200});
    auto *p2 = new XbpTabPage(w.dlg->drawingArea(), nullptr, {0, 0}, {300, 200});
    p1->setCaption("Eins");
    p2->setCaption("Zwei");
    // The second tab is given an offset of 80.
    p2->setTabOffset(80);
    p1->create();
    p2->create();
    auto *field = new XbpSLE(p2, nullptr, {10, 10}, {100, 24});
    field->create();
    p1->maximize();
    EXPECT_FALSE(p2->isMaximized());
    bool frontInCallback = false;
    p2->tabActivate = [&](const Param &, const Param &, XbpPart *) { frontInCallback = p2->isMaximized(); };
    // The event brings p2 to the front before its callback runs.
    p2->handleEvent(ev::TabActivate, {}, {});
    EXPECT_TRUE(frontInCallback);
    EXPECT_FALSE(p1->isMaximized());
    // A callback may send the user back to another page.
    p2->tabActivate = [&](const Param &, const Param &, XbpPart *) { p1->maximize(); };
    p2->handleEvent(ev::TabActivate, {}, {});
    EXPECT_TRUE(p1->isMaximized());
    EXPECT_FALSE(p2->isMaximized());
    // The field's widget sits in p2's child container, not directly in p2's widget.
    EXPECT_EQ(field->widget()->parentWidget(), p2->childContainer());
}

namespace {
// An edit field that replaces the field's own key handling, as a picture-mask field does:
// it takes digits itself and hands every other key to the field's own handling.
class DigitField : public PartClass<"DigitField", XbpSLE> {
public:
    using PartClass::PartClass;
    // The digits this field took, in the order they were typed.
    std::vector<int> taken;
    void onKeyboard(int k) override {
        if (k >= '0' && k <= '9') {
            taken.push_back(k);
            // Digits are appended through setData and never reach the base handling, so the
            // keyboard callback does not see them.
            setData(rt::Value(editBuffer() + static_cast<char>(k)));
            return;
        }
        // Every other key goes to the base handling, which inserts it and runs the keyboard
        // callback.
        XbpSLE::onKeyboard(k);
    }
};
} // namespace

TEST(KeyHandling, AControlMayReplaceTheFieldsOwnKeyHandling) {
    Window w;
    auto *f = new DigitField(w.dlg->drawingArea(), nullptr, {10, 10}, {150, 24});
    f->create();
    int seenByCallback = 0;
    f->keyboard = [&](const Param &, const Param &, XbpPart *) { ++seenByCallback; };
    // "a" and "b" take the base path and the digits are appended, so the buffer keeps the typed
    // order.
    tg::typeText(f, "a1b2");
    tg::dispatchPending();
    EXPECT_EQ(f->taken, (std::vector<int>{'1', '2'}));
    EXPECT_EQ(seenByCallback, 2); // the base handling runs the callback for the keys it gets
    EXPECT_EQ(f->editBuffer(), "a1b2");
    EXPECT_TRUE(f->isDerivedFrom("XbpSLE"));
    EXPECT_TRUE(f->hasMember("dataLink"));
}

TEST(KeyHandling, PostedKeysReachTheFieldAsIfTyped) {
    Window w;
    auto *f = new XbpSLE(w.dlg->drawingArea(), nullptr, {10, 10}, {150, 24});
    f->create();
    f->setData(rt::Value("abc"));
    // Posted events are queued and take effect only when dispatched, in the order they were
    // posted.
    postAppEvent(ev::Keyboard, key::End, {}, f);
    postAppEvent(ev::Keyboard, key::Backspace, {}, f);
    postAppEvent(ev::Keyboard, 0x81, {}, f); // ü
    tg::dispatchPending();
    // "abc" becomes "ab" after End and Backspace, and the OEM byte 0x81 is then appended.
    EXPECT_EQ(f->editBuffer(), "ab\x81");
}
