// The shared dialogs, on real windows.
#include "shell/funktionen.h"

#include "shell/datenordner.h"
#include "support/gui/gui_test.h"
#include "support/gui/main_window.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QWindow>

#include <fstream>

namespace gui = rt::gui;
namespace tg = kw::testgui;

namespace {

using Dialoge = tg::MitHauptfenster<shelltest::Datenordner>;

// Counts the paint events a label with a given text gets.
struct PaintCounter : QObject {
    // Only labels whose text starts with this prefix are counted.
    QString prefix;
    int paints = 0;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            if (auto *l = qobject_cast<QLabel *>(o); l && l->text().startsWith(prefix))
                ++paints;
        // Returning false lets every event go on to its object, so the counting changes nothing.
        return false;
    }
};

// Fetches and dispatches the waiting events; answers the codes of those that are not focus
// changes (and their targets).
std::vector<int> fetchCodes(std::vector<gui::XbpPart *> *targets = nullptr) {
    std::vector<int> codes;
    gui::Param mp1, mp2;
    gui::XbpPart *target = nullptr;
    // A wait of 100 for each event; the loop ends at the first call that answers ev::None.
    for (int code; (code = gui::appEvent(mp1, mp2, target, 100)) != gui::ev::None;) {
        if (code == gui::ev::SetDisplayFocus || code == gui::ev::KillDisplayFocus ||
            code == gui::ev::SetInputFocus || code == gui::ev::KillInputFocus)
            continue;
        // Focus changes are skipped because the window system sends them at times a test cannot
        // foresee.
        codes.push_back(code);
        if (targets)
            targets->push_back(target);
        // Each event is handled at once, so events it posts are fetched by later turns of the
        // loop.
        target->handleEvent(code, mp1, mp2);
    }
    return codes;
}

} // namespace

TEST_F(Dialoge, GetfilenameOffersEveryFileOfDriveCAndGivesTheChosenPath) {
    // The file only needs to exist so the dialog has something to choose.
    std::ofstream(pfad("bericht.txt")) << "x";
    std::string title, folder;
    tg::whenModal([&](QWidget *w) {
        auto *fd = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(fd, nullptr);
        title = tg::windowTitle(w);
        folder = fd->directory().absolutePath().toStdString();
        // whenModal runs this when the modal dialog opens. It records the title and the folder
        // shown, then picks the file as a user would.
        tg::fillFileDialog(w, pfad("bericht.txt").string());
    });
    // The chosen path comes back in the program's own form, c:\kolliwerk\..., not as the real
    // temporary path.
    EXPECT_EQ(kw::GETFILENAME(), std::optional<std::string>("c:\\kolliwerk\\bericht.txt"));
    EXPECT_EQ(title, "Bitte Datei ausw\xC3\xA4hlen");
    // The dialog opens at drive C itself, which is the temporary folder; canonical resolves /tmp
    // links.
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical(root));

    tg::cancelFileDialog();
    EXPECT_EQ(kw::GETFILENAME(), std::nullopt);
}

TEST_F(Dialoge, FrageCommitsOnYesOnly) {
    namespace db = rt::db;
    ASSERT_TRUE(db::useArea("email", "", db::inNewArea()));
    // appendBlank and commit put one empty record on disk. The address placed by fieldPut stays
    // unwritten until something commits.
    ASSERT_TRUE(db::appendBlank());
    db::commit();
    db::fieldPut("an", rt::Value("kunde@example.org"));
    // The raw bytes of the table file show whether the address has been written.
    const auto gespeichert = [&] { return bytes("email.dbf").find("kunde@example.org") != std::string::npos; };

    std::string title, text;
    tg::whenModal([&](QWidget *w) {
        title = tg::windowTitle(w);
        text = tg::windowText(w);
        tg::pressButton(w, "Nein");
    });
    EXPECT_FALSE(kw::frage("Artikel mit USt ?"));
    EXPECT_EQ(title, "Frage");
    EXPECT_EQ(text, "Artikel mit USt ?");
    EXPECT_FALSE(gespeichert()) << "No must not commit";

    tg::answerYes();
    EXPECT_TRUE(kw::frage("Artikel mit USt ?"));
    EXPECT_TRUE(gespeichert());
}

TEST_F(Dialoge, WarteShowsThe35FirstCharactersPaintedBeforeReturning) {
    const std::string text = "Daten werden importiert und gleich danach geprueft"; // 50
    PaintCounter counter;
    counter.prefix = "Daten werden";
    qApp->installEventFilter(&counter);
    // This key is posted before the wait window exists, so it is one the window must drop.
    gui::postAppEvent(gui::ev::Keyboard, 'x', {}, haupt); // typed before the window came

    gui::XbpDialog *w = kw::warte(text);
    qApp->removeEventFilter(&counter);
    ASSERT_NE(w, nullptr);
    EXPECT_GT(counter.paints, 0) << "the window must be drawn before the batch work starts";
    EXPECT_TRUE(w->widget()->isVisible());
    // The 'x' posted earlier must not come through.
    EXPECT_EQ(fetchCodes(), std::vector<int>{}) << "keys typed before the wait window are dropped";

    EXPECT_EQ(w->title(), "  ********** BITTE WARTEN **********");
    EXPECT_EQ(w->currentSize(), (gui::Size{250, 70}));
    const gui::Point p = haupt->currentPos();
    // The wait window sits 380 to the right of and 350 above the main window's position.
    EXPECT_EQ(w->currentPos(), (gui::Point{p.x + 380, p.y + 350}));
    EXPECT_EQ(w->owner(), haupt);
    EXPECT_FALSE(w->sysMenu() || w->minButton() || w->maxButton());
    const auto &statics = w->drawingArea()->childList();
    ASSERT_EQ(statics.size(), 1u);
    auto *label = dynamic_cast<gui::XbpStatic *>(statics[0]);
    ASSERT_NE(label, nullptr);
    // The text has 50 characters, and only the first 35 are shown.
    EXPECT_EQ(label->caption(), text.substr(0, 35));
    EXPECT_EQ(label->currentPos(), (gui::Point{2, 10}));
    auto *shown = qobject_cast<QLabel *>(label->widget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), text.substr(0, 35));

    // A close request only posts a close event without a target; the window stays.
    w->widget()->close();
    std::vector<gui::XbpPart *> targets;
    // Closing gives two Close events, one taken by the wait window and one by the main window.
    // Neither handler closes the wait window.
    EXPECT_EQ(fetchCodes(&targets), (std::vector<int>{gui::ev::Close, gui::ev::Close}));
    EXPECT_EQ(targets, (std::vector<gui::XbpPart *>{w, haupt})) << "posted without a target";
    EXPECT_TRUE(w->widget()->isVisible());
    // The test takes the wait window down itself, since closing left it standing.
    w->destroy();
    delete w;
}
