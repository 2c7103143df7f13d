// The review window over real tables in a private data folder, with real dialogs answered as
// a user would.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "import/entry.h"
#include "import/review.h"
#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/db/index/ntx.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "platform/web/htmlviewer.h"
#include "shell/publics.h"
#include "shell/tabellen.h"
#include "support/child/fork_holder.h"
#include "support/data/data_folder.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;

namespace {

using kwtest::Satz;

// Each test runs in its own data folder from kwtest::Testordner. SetUp makes a main window the
// application window, with a close callback that counts the quit question and asks it. TearDown
// closes every table, shows deleted records again and puts the earlier application window back.
// While the fixture lives, kw::amazon and kw::seiteZeigen are set through kwtest::Gesetzt, so
// order pages are only recorded in seiten and never loaded.
class Durchsicht : public kwtest::Testordner {
protected:
    Durchsicht() : Testordner("kw-review") {}

    void SetUp() override {
        Testordner::SetUp();
        // A fatal failure in the base SetUp leaves main null. TearDown then deletes a null pointer
        // and puts back a null application window, which is harmless.
        if (HasFatalFailure())
            return;
        // setDeleted(false) makes deleted records visible. Each test starts this way, because a
        // finished review leaves them hidden (see the last review test).
        db::setDeleted(false);

        main = new gui::XbpDialog(gui::appDesktop(), nullptr, {50, 20}, {1020, 740});
        main->setTitle("kolliwerk");
        main->create();
        // setAppWindow returns the window it replaces. TearDown hands that window back to
        // setAppWindow.
        vorher = gui::setAppWindow(main);
        // The quit question of the program: here only asked, never quitting.
        main->close = [this](const gui::Param &, const gui::Param &, gui::XbpPart *) {
            ++quitFragen;
            gui::confirmBox(nullptr, "Do you really want to quit ?", "Quit", gui::MbYesNo, gui::MbQuestion);
        };
    }

    void TearDown() override {
        // Every work area is closed before the deleted setting and the application window are put
        // back, and before the base class's TearDown runs.
        db::closeAll();
        db::setDeleted(false);
        gui::setAppWindow(vorher);
        delete main;
        Testordner::TearDown();
    }

    // Every record in record order, field names in lower case, "_deleted" telling the delete
    // mark; read beside the running window (its current area kept, deleted records shown).
    std::vector<Satz> saetze(const std::string &tabelle) {
        // The current area is saved here, so a read taken in the middle of a running review does
        // not move the review's own area.
        const int vorherArea = db::select();
        EXPECT_TRUE(db::useArea(tabelle, "PRUEF", db::inNewArea(db::Share::Shared)));
        // setDeleted returns the earlier setting. Deleted records are shown for this read and the
        // earlier setting comes back afterwards, so "_deleted" can report the delete mark.
        const bool versteckt = db::setDeleted(false);
        std::vector<Satz> out;
        // goTo works by record number, so the result is in physical record order, whatever index
        // the review uses. For example, with four records and the second one cancelled, the result
        // has four entries and v[1]["_deleted"] is true.
        for (std::uint32_t r = 1; r <= db::lastRec(); ++r) {
            db::goTo(r);
            Satz s;
            for (int i = 1; i <= db::fCount(); ++i)
                s[rt::text::lower(db::fieldName(i))] = db::fieldGet(i);
            s["_deleted"] = db::deleted();
            out.push_back(std::move(s));
        }
        db::setDeleted(versteckt);
        db::closeArea();
        // A zero from select() means no area was selected, so there is nothing to go back to.
        if (vorherArea)
            db::selectArea(vorherArea);
        return out;
    }

    // Runs the review window; the steps run inside its loop, then a close request ends it
    // (answered No, as the user keeps the program).
    void pruefen(std::vector<std::function<void()>> schritte) {
        // Queues a No and then posts Close. The quit question from the close callback takes that
        // No, and the review loop returns. The same lambda is the script's last step and is also
        // given to start.
        const auto schliessen = [] {
            tg::answerNo();
            gui::postAppEvent(gui::ev::Close);
        };
        tg::Script skript;
        for (auto &s : schritte)
            skript.then(std::move(s));
        skript.then(schliessen);
        skript.start(schliessen);
        // Blocks in the review's event loop. The script's steps run inside this loop, one after
        // another.
        kw::durchsicht(main);
        skript.stop();
        db::closeAll(); // as the task wrapper does
        // finished() confirms that every step ran, up to and including the close.
        EXPECT_TRUE(skript.finished());
        // A leftover queued answer means a dialog that a step expected never appeared.
        EXPECT_EQ(tg::pendingAnswers(), 0);
    }

    // Null whenever no review window is open (see the tests of a refused open and of the close
    // request).
    gui::XbpBrowse *browse() { return kw::durchsichtBrowse(); }

    gui::XbpDialog *main = nullptr;
    gui::XbpPart *vorher = nullptr;
    // The number of times the close callback ran, counted across every review run in a test.
    int quitFragen = 0;
    // The URLs the review asked to show, in the order it asked.
    std::vector<std::string> seiten;
    // The order-page prefix. A page URL is this prefix followed by the transaction number, padded
    // to the field's width.
    kwtest::Gesetzt<std::string> adresse{
        kw::amazon, "https://seller.example/gp/seller-account/orders/orderDetails.html?ie=UTF8&ordersLinkEncoded=&orderID="};
    kwtest::Gesetzt<decltype(kw::seiteZeigen)> seite{
        kw::seiteZeigen, [this](rt::web::XbpHTMLViewer *, const std::string &url) { seiten.push_back(url); }};
};

// Builds a sales line with derived fields. total is menge * preis. angebotsnr is "A" plus the
// number, sku is "S" plus the number, and empfaenger is "KUNDE " plus the e-mail. The address is
// fixed at Weg 1, 12345, Ort, DE. For example, zeile("101", "a@x", "Eins", 1, "0001", 2, 9.99)
// gives a total of 19.98.
Satz zeile(const std::string &transaktnr, const std::string &email, const std::string &artikel, double anzahl,
           const std::string &sendung, double menge = 1, double preis = 10) {
    return {{"transaktnr", transaktnr}, {"email", email},   {"artikel", artikel},  {"anzahl", anzahl},
            {"sendung", sendung},       {"menge", menge},   {"preis", preis},      {"total", menge * preis},
            {"angebotsnr", "A" + transaktnr}, {"sku", "S" + transaktnr}, {"empfaenger", "KUNDE " + email},
            {"adresse1", "Weg 1"},      {"plz", "12345"},   {"stadt", "Ort"},      {"land", "DE"},
            {"datum", "05.03.08"},      {"zeit", "09:41"},  {"steuer", true}};
}

// Stored character fields keep their trailing blanks, so text fields are trimmed before they are
// compared.
std::string txt(const Satz &s, const char *feld) { return rt::text::trim(s.at(feld).text()); }
double num(const Satz &s, const char *feld) { return s.at(feld).number(); }

// Each case is (ref - size) / 2 in integer arithmetic. (1000-250)/2 = 375 and (700-150)/2 = 275.
// (101-250)/2 = -74.5 becomes -74, and (0-3)/2 = -1.5 becomes -1, because the division truncates
// towards zero rather than flooring.
TEST(CenterPos, CentresAndTruncatesTowardsZero) {
    struct Fall {
        gui::Size size, ref;
        gui::Point erwartet;
    } faelle[] = {
        {{250, 150}, {1000, 700}, {375, 275}},
        {{250, 150}, {101, 150}, {-74, 0}},
        {{600, 400}, {1020, 700}, {210, 150}},
        {{3, 3}, {0, 0}, {-1, -1}},
    };
    for (const Fall &f : faelle)
        EXPECT_EQ(kw::CenterPos(f.size, f.ref), f.erwartet) << f.ref.width << "x" << f.ref.height;
}

// ---- PassWord ---------------------------------------------------------------------------

struct PassWordTeile {
    // Null when the modal window is not an XbpDialog.
    gui::XbpDialog *dlg = nullptr;
    gui::XbpSLE *entry = nullptr;
    gui::XbpPushButton *ok = nullptr;
};

// Looks only at the direct children of the drawing area, unlike sammeln further down. If there are
// several entry fields or buttons, the last one of each kind wins.
PassWordTeile teile(QWidget *fenster) {
    PassWordTeile t;
    t.dlg = dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(fenster));
    if (!t.dlg)
        return t;
    for (gui::XbpPart *p : t.dlg->drawingArea()->childList()) {
        if (auto *e = dynamic_cast<gui::XbpSLE *>(p))
            t.entry = e;
        if (auto *b = dynamic_cast<gui::XbpPushButton *>(p))
            t.ok = b;
    }
    return t;
}

class PassWordTest : public Durchsicht {};

// The result is cut to the mask's length, trimmed and upper-cased. With mask " ", typing "12"
// gives "1". With mask "    ", typing " ab " gives "AB". Enter (13) and Esc (27) pressed on OK
// after a Tab both return the entry, just like a click on OK.
TEST_F(PassWordTest, AnswersTheEntryTrimmedInUpperCase) {
    struct Fall {
        std::string maske, getippt, erwartet;
        int taste; // 0: a click on OK; else this key on OK after Tab
    } faelle[] = {
        {" ", "5", "5", 0},       {" ", "a", "A", 0},   {" ", "12", "1", 0},     {" ", "", "", 0},
        {"    ", " ab ", "AB", 0}, {" ", "x", "X", 13}, {" ", "y", "Y", 27},
    };
    for (const Fall &f : faelle) {
        gui::XbpDialog *gesehen = nullptr;
        bool hauptGesperrt = false;
        tg::whenModal([&](QWidget *fenster) {
            PassWordTeile t = teile(fenster);
            ASSERT_TRUE(t.entry && t.ok);
            gesehen = t.dlg;
            // Read while the dialog is open, which shows that the dialog disables the main window.
            hauptGesperrt = !main->isEnabled();
            EXPECT_EQ(t.dlg->title(), "Bitte eingeben:");
            EXPECT_EQ(t.dlg->currentSize(), (gui::Size{250, 150}));
            tg::typeText(t.entry, f.getippt);
            if (f.taste) {
                tg::typeKey(t.entry, gui::key::Tab);
                tg::typeKey(t.ok, f.taste);
            } else {
                tg::click(t.ok);
            }
        });
        // The PassWord call blocks until the handler above has typed and pressed OK.
        EXPECT_EQ(kw::PassWord(f.maske, "Porto:"), f.erwartet) << f.getippt << " " << f.taste;
        EXPECT_TRUE(gesehen);
        EXPECT_TRUE(hauptGesperrt);
        // Checked after PassWord returns: the main window is enabled again.
        EXPECT_TRUE(main->isEnabled());
        EXPECT_EQ(tg::pendingAnswers(), 0);
    }
}

// The expected position is CenterPos of 250x150 within the client area's size, shifted by the
// frame's corner. For example, a 1000x700 client area with the frame at (50,20) gives (375,275) +
// (50,20) = (425,295).
TEST_F(PassWordTest, CentredOnTheClientAreaFromTheFrameCorner) {
    gui::Point pos;
    gui::Size area = main->drawingArea()->currentSize();
    tg::whenModal([&](QWidget *fenster) {
        PassWordTeile t = teile(fenster);
        ASSERT_TRUE(t.ok);
        pos = t.dlg->currentPos();
        tg::click(t.ok);
    });
    kw::PassWord(" ", "Porto:");
    gui::Point c = kw::CenterPos({250, 150}, area);
    EXPECT_EQ(pos, (gui::Point{c.x + main->currentPos().x, c.y + main->currentPos().y}));
}

// ---- review window ----------------------------------------------------------------------

const std::string langerTitel = "Ein sehr langer Artikeltitel mit Ueberlaenge";

// The view is ordered by shipment, so record 2 (shipment 0001) is row 1. Cancelling it deletes the
// record and moves every later shipment down by one: 0002 becomes 0001 and 0003 becomes 0002. The
// counts in anzahl stay as they were.
TEST_F(Durchsicht, CancellingTheOnlyLineOfTheFirstBuyerRenumbers) {
    verkauf({zeile("301", "c@x", "Drei", 1, "0003"), zeile("101", "a@x", langerTitel, 1, "0001"),
             zeile("201", "b@x", "Zwei", 2, "0002"), zeile("202", "b@x", "Zwei b", 2, "0002")});
    pruefen({[&] {
                 EXPECT_EQ(browse()->rowsShown(), 4);
                 EXPECT_EQ(rt::text::trim(browse()->cellText(1, 1)), "0001");
                 tg::clearAnswered();
                 tg::answerYes();
                 // A right-click on the article column asks whether to cancel. The Yes queued just
                 // before answers it.
                 tg::rightClickRow(browse(), 1, 3);
             },
             [&] {
                 ASSERT_EQ(tg::answeredTexts().size(), 1u);
                 // The question quotes only the first 20 characters of the article title.
                 EXPECT_EQ(tg::answeredTexts()[0], "Den Artikel " + langerTitel.substr(0, 20) + " wirklich stornieren?");
                 EXPECT_EQ(browse()->rowsShown(), 3);
                 // After the cancel, the cursor stays on row 1.
                 EXPECT_EQ(browse()->rowPos(), 1);
             }});
    std::vector<Satz> v = saetze("verkauf.dbf");
    ASSERT_EQ(v.size(), 4u);
    // v is in record order, so v[1] is transaction 101.
    EXPECT_TRUE(v[1].at("_deleted").logical());
    std::map<std::string, std::pair<std::string, double>> erwartet = {
        {"301", {"0002", 1}}, {"201", {"0001", 2}}, {"202", {"0001", 2}}};
    for (const Satz &s : v)
        if (!s.at("_deleted").logical()) {
            EXPECT_EQ(txt(s, "sendung"), erwartet[txt(s, "transaktnr")].first) << txt(s, "transaktnr");
            EXPECT_EQ(num(s, "anzahl"), erwartet[txt(s, "transaktnr")].second) << txt(s, "transaktnr");
        }
    // The cancelled line is copied into storno.dbf with its fields. An index file storno.ntx is
    // created next to it.
    std::vector<Satz> st = saetze("storno.dbf");
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(txt(st[0], "transaktnr"), "101");
    EXPECT_EQ(txt(st[0], "angebotsnr"), "A101");
    EXPECT_EQ(txt(st[0], "artikel"), langerTitel);
    EXPECT_EQ(num(st[0], "anzahl"), 1);
    EXPECT_TRUE(st[0].at("steuer").logical());
    EXPECT_TRUE(std::filesystem::exists(root / "kolliwerk" / "storno.ntx"));
}

// Cancelling one of a buyer's three lines lowers anzahl from 3 to 2 on the two lines that remain.
// Their shipment number stays 0002, because shipment 0001 is still there.
TEST_F(Durchsicht, CancellingOneOfThreeLinesOfABuyerCountsTheOthersDown) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001"), zeile("201", "b@x", "Kurz", 3, "0002"),
             zeile("202", "b@x", "Kurz zwei", 3, "0002"), zeile("203", "b@x", "Kurz drei", 3, "0002")});
    pruefen({[&] {
                 tg::clearAnswered();
                 tg::answerYes();
                 // Row 3 is transaction 202 (record 3). The view puts shipment 0001 first, then
                 // b@x's lines in record order.
                 tg::rightClickRow(browse(), 3, 1); // the second line of b@x
             },
             [&] {
                 ASSERT_EQ(tg::answeredTexts().size(), 1u);
                 // A short title is followed by the blanks of the stored field.
                 EXPECT_EQ(tg::answeredTexts()[0], "Den Artikel Kurz zwei            wirklich stornieren?");
             },
             [&] {
                 // No: nothing changes.
                 tg::answerNo();
                 tg::rightClickRow(browse(), 1, 1);
             }});
    // The No case left record 1 (a@x) as it was: not deleted, count 1, shipment 0001.
    std::vector<Satz> v = saetze("verkauf.dbf");
    EXPECT_FALSE(v[0].at("_deleted").logical());
    EXPECT_EQ(num(v[0], "anzahl"), 1);
    EXPECT_EQ(txt(v[0], "sendung"), "0001");
    EXPECT_TRUE(v[2].at("_deleted").logical());
    for (int i : {1, 3}) {
        EXPECT_EQ(num(v[i], "anzahl"), 2);
        EXPECT_EQ(txt(v[i], "sendung"), "0002");
    }
    std::vector<Satz> st = saetze("storno.dbf");
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(txt(st[0], "transaktnr"), "202");
    // The storno copy keeps the count from before the cancel, 3, and not the reduced 2.
    EXPECT_EQ(num(st[0], "anzahl"), 3);
}

// total becomes menge * preis + versand, and the old versand of 7 is not carried into it. Typing
// "5" gives 2*9.99 + 5 = 24.98. An empty entry or "x" gives 0 postage and 19.98.
TEST_F(Durchsicht, PostageEntrySetsVersandAndTotal) {
    struct Fall {
        std::string getippt;
        double versand, total;
    } faelle[] = {{"5", 5, 24.98}, {"", 0, 19.98}, {"x", 0, 19.98}};
    for (const Fall &f : faelle) {
        // The areas must be closed before verkauf.dbf can be removed. Each case then starts from a
        // freshly installed data folder with one sales line.
        db::closeAll();
        std::filesystem::remove(root / "kolliwerk" / "verkauf.dbf");
        kw::install::installDataFolder();
        Satz z = zeile("101", "a@x", "Eins", 1, "0001", 2, 9.99);
        z["versand"] = 7;
        verkauf({z});
        pruefen({[&] {
            tg::whenModal([&](QWidget *fenster) {
                PassWordTeile t = teile(fenster);
                // If the modal is not the expected dialog, the failure message names its class and
                // title.
                ASSERT_TRUE(t.ok) << fenster->metaObject()->className() << " " << tg::windowTitle(fenster);
                tg::typeText(t.entry, f.getippt);
                tg::click(t.ok);
            });
            // A double-click on column 6 (PORTO) opens the postage entry that the modal handler
            // answers.
            tg::doubleClickRow(browse(), 1, 6);
        }});
        std::vector<Satz> v = saetze("verkauf.dbf");
        EXPECT_DOUBLE_EQ(num(v[0], "versand"), f.versand) << "'" << f.getippt << "'";
        EXPECT_NEAR(num(v[0], "total"), f.total, 1e-9) << "'" << f.getippt << "'";
    }
}

// Double-clicks on LA, ARTIKEL, ANZ, PREIS and TOTAL open no dialog and no page, and change no
// record.
TEST_F(Durchsicht, ColumnsWithoutActionOnlyRefresh) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001", 2, 9.99)});
    const std::vector<Satz> vorher = saetze("verkauf.dbf");
    pruefen({[&] {
                 EXPECT_EQ(browse()->colCount(), 13);
                 const char *koepfe[] = {"POS", "KUNDE", "ARTIKEL", "ANZ", "PREIS", "PORTO", "TOTAL",
                                         "LA", "TRANSAKT", "ADRESSE1", "ADRESSE2", "PLZ", "ORT"};
                 const int breiten[] = {3, 15, 39, 3, 3, 3, 3, 3, 11, 15, 15, 4, 15};
                 for (int c = 1; c <= 13; ++c) {
                     EXPECT_EQ(browse()->getColumn(c)->heading, koepfe[c - 1]);
                     EXPECT_EQ(browse()->getColumn(c)->width, breiten[c - 1]);
                 }
                 EXPECT_EQ(browse()->cursorMode(), gui::CursorRow);
                 for (int c : {8, 3, 4, 5, 7})
                     tg::doubleClickRow(browse(), 1, c);
             },
             [&] {
                 EXPECT_EQ(tg::activeModal(), nullptr);
                 // After those clicks no modal is left open and the focus is back in the browse.
                 EXPECT_TRUE(browse()->hasInputFocus());
             }});
    // Satz values are compared field by field, including the delete mark.
    EXPECT_EQ(saetze("verkauf.dbf"), vorher);
    EXPECT_EQ(seiten.size(), 1u); // only the page at the start
}

TEST_F(Durchsicht, CellsShowAmountsWithTheirDecimalsAndTextsWithoutPadding) {
    // A title the column shows whole beside the others; longer ones are cut (see below).
    Satz z = zeile("302-1234567-7654321", "a@x", "Die \x8erzte - Das Beste von kurz nach fr\x81her", 1, "0001", 2,
                   12.5);
    // Stored text is in the table's code page. The browse shows it converted, as the expected
    // cells below show.
    z["empfaenger"] = "Zo\x89 \x99zt\x81rk";
    z["versand"] = 3.5;
    z["total"] = 28.5;
    z["adresse2"] = "";
    z["plz"] = "79100";
    verkauf({z});
    pruefen({[&] {
        using Cell = tg::ShownCell;
        const Cell erwartet[] = {
            {"0001", false}, {"Zoë Öztürk", false}, {"Die Ärzte - Das Beste von kurz nach früher", false},
            {"2", true},     {"12.50", true},       {"3.50", true},
            {"28.50", true}, {"DE", false},
        };
        // Amounts show two decimals (12.5 as 12.50, 3.5 as 3.50). The count shows as an integer.
        // The flag in each cell separates amounts from texts.
        for (int c = 1; c <= 8; ++c)
            EXPECT_EQ(tg::shownCell(browse(), 1, c), erwartet[c - 1]) << c;
        // An empty ADRESSE2 shows as an empty cell, not as blanks.
        EXPECT_EQ(tg::shownCell(browse(), 1, 11), (Cell{"", false}));
        for (int c = 1; c <= 13; ++c)
            EXPECT_TRUE(tg::headingWhole(browse(), c)) << c;
        EXPECT_EQ(tg::shownCell(browse(), 1, 9), (Cell{"302-1234567-7654321", false}));
        EXPECT_EQ(tg::shownCell(browse(), 1, 12), (Cell{"79100", false}));
    }});
}

// The lines as long as the fields let them be: every column stays inside the window, so the
// address columns can be double-clicked; a long text is cut with "…" and shown whole as the
// cell's tooltip; short fields show whole.
TEST_F(Durchsicht, EveryColumnStaysInsideTheWindowWithLongTexts) {
    // The texts are longer than the columns. The check is that every column still ends inside the
    // viewport and no horizontal scrollbar appears.
    Satz z = zeile("302-1234567-7654321", "a@x", "", 1, "0001", 2, 12.5);
    z["artikel"] = "Die \x8erzte - " + std::string(180, 'X') + " Ende";
    z["empfaenger"] = "Maximiliane Alexandra von und zu Oberbergheim-Niederwald";
    z["adresse1"] = "Hauptstra\xE1" "e 123, Hinterhaus, Seitenfl\x81gel links, 4. Stock";
    z["adresse2"] = "c/o Gro\xE1handelsgesellschaft f\x81r Tontr\x84ger mbH";
    z["stadt"] = "Villingen-Schwenningen am Schwarzwald";
    z["land"] = "Deutschland";
    z["plz"] = "78048-1234";
    verkauf({z, zeile("101", "b@x", "Kurz", 1, "0002")});
    pruefen({[&] {
        auto *table = qobject_cast<QTableWidget *>(browse()->viewport()->parentWidget());
        ASSERT_TRUE(table);
        const int rechts = browse()->viewport()->width();
        for (int c = 1; c <= 13; ++c) {
            // The right edge of column c-1 (zero-based in the Qt table) must not go past the
            // viewport's width.
            EXPECT_LE(table->columnViewportPosition(c - 1) + table->columnWidth(c - 1), rechts) << c;
            EXPECT_TRUE(tg::headingWhole(browse(), c)) << c;
        }
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        // Long texts cut, with the whole text at hand.
        for (int c : {2, 3, 10, 11, 13}) {
            // The whole text is the trimmed stored field converted from the OEM code page to
            // UTF-8. That is what the tooltip must hold.
            const std::string ganz = rt::text::oemToUtf8(rt::text::trim(browse()->cellText(1, c)));
            const std::string gezeigt = tg::shownCell(browse(), 1, c).text;
            EXPECT_NE(gezeigt, ganz) << c;
            EXPECT_TRUE(gezeigt.ends_with("…")) << c << " " << gezeigt;
            // The byte count guards against a cut that leaves little more than the ellipsis.
            EXPECT_GT(gezeigt.size(), 8u) << c; // a useful part of it
            EXPECT_EQ(table->item(0, c - 1)->toolTip().toStdString(), ganz) << c;
        }
        EXPECT_EQ(table->item(0, 2)->toolTip().toStdString(),
                  "Die Ärzte - " + std::string(180, 'X') + " Ende");
        // Short fields and amounts whole.
        using Cell = tg::ShownCell;
        EXPECT_EQ(tg::shownCell(browse(), 1, 1), (Cell{"0001", false}));
        EXPECT_EQ(tg::shownCell(browse(), 1, 5), (Cell{"12.50", true}));
        // 25.00 is 2 * 12.5 from zeile. This record sets no postage.
        EXPECT_EQ(tg::shownCell(browse(), 1, 7), (Cell{"25.00", true}));
        EXPECT_EQ(tg::shownCell(browse(), 1, 8), (Cell{"Deutschland", false}));
        EXPECT_EQ(tg::shownCell(browse(), 1, 9), (Cell{"302-1234567-7654321", false}));
        EXPECT_EQ(tg::shownCell(browse(), 1, 12), (Cell{"78048-1234", false}));
        // The last column can be double-clicked: the address dialog opens on it.
        const QRect ort = table->visualItemRect(table->item(0, 12));
        EXPECT_TRUE(table->viewport()->rect().contains(ort.center()));
    }});
}

// An empty sales table shows no line, not a blank one with zero amounts.
TEST_F(Durchsicht, AnEmptySalesTableShowsNoRow) {
    // Keys that move the cursor, and Enter, must neither add a row nor open a dialog on an empty
    // table.
    verkauf({});
    pruefen({[&] {
        ASSERT_TRUE(browse());
        EXPECT_EQ(browse()->rowsShown(), 0);
        auto *table = qobject_cast<QTableWidget *>(browse()->viewport()->parentWidget());
        ASSERT_TRUE(table);
        EXPECT_EQ(table->rowCount(), 0);
        tg::typeKey(browse(), rt::gui::key::Down);
        tg::typeKey(browse(), rt::gui::key::CtrlEnd);
        // Enter selects nothing: there is no line to show the order page of.
        tg::typeKey(browse(), 13);
        tg::dispatchPending();
        EXPECT_EQ(table->rowCount(), 0);
        EXPECT_EQ(tg::activeModal(), nullptr);
    }});
    // The only page shown is the one at the start (see the test that follows).
    EXPECT_EQ(seiten.size(), 1u); // only the page at the start
}

// At the start the page for the first row in the view is shown. That row is 111-1 (shipment 0001),
// even though it is record 2. Later, a double-click on POS (column 1) or TRANSAKT (column 9) shows
// that row's page.
TEST_F(Durchsicht, OrderPageAtStartAndOnPosAndTransakt) {
    verkauf({zeile("222-2", "b@x", "Zwei", 1, "0002"), zeile("111-1", "a@x", "Eins", 1, "0001"),
             zeile("333-3", "c@x", "Drei", 1, "0003")});
    // The untrimmed field text has the field's full width. The page URL pads the number with
    // blanks to that width.
    const int breite = static_cast<int>(saetze("verkauf.dbf")[0].at("transaktnr").text().size());
    auto seite = [&](const std::string &nr) { return kw::amazon + rt::text::padR(nr, breite); };
    pruefen({[&] {
                 ASSERT_EQ(seiten.size(), 1u);
                 EXPECT_EQ(seiten[0], seite("111-1"));
                 ASSERT_TRUE(kw::durchsichtSeite());
                 EXPECT_EQ(kw::durchsichtSeite()->currentPos(), (gui::Point{0, 0}));
                 EXPECT_EQ(kw::durchsichtSeite()->currentSize(), (gui::Size{1015, 400}));
                 // A single click only moves the cursor. seiten still holds one URL when the next
                 // step runs.
                 tg::clickRow(browse(), 3, 3); // moving the cursor shows no page
             },
             [&] { tg::doubleClickRow(browse(), 2, 1); },
             [&] { tg::doubleClickRow(browse(), 3, 9); },
             [&] {
                 EXPECT_EQ(seiten, (std::vector<std::string>{seite("111-1"), seite("222-2"), seite("333-3")}));
             }});
}

// After a routing slip verkauf2.ntx records "ftrim(sku)": the review opens it without anyone
// having made ftrim known first.
TEST_F(Durchsicht, OpensTheSkuIndexTheRoutingSlipLeft) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001"), zeile("201", "b@x", "Zwei", 1, "0002")});
    // An index whose key expression is "ftrim(sku)", with keys for records 1 and 2, written to
    // verkauf2.ntx in the data folder.
    db::NtxBuilder nachSku({"ftrim(sku)", 10, 0, false, false});
    nachSku.add(kw::ftrim("S101"), 1);
    nachSku.add(kw::ftrim("S201"), 2);
    nachSku.write(pfad("verkauf2.ntx"), 2);
    pruefen({[&] {
        ASSERT_TRUE(browse());
        EXPECT_EQ(browse()->rowsShown(), 2);
        // The review opened the index as order 2 without an error, and its key expression is the
        // one written above.
        EXPECT_EQ(db::ordKey(2), "ftrim(sku)");
    }});
}

// Another copy of the program holds a table the review needs: the standard message, and
// nothing changes.
TEST_F(Durchsicht, RefusedOpensEndTheWindowOrTheCancelWithTheMessage) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001"), zeile("201", "b@x", "Zwei", 1, "0002")});
    // Installs the program's error handler for this test. The earlier handler, which this call
    // returns, is set again at the end.
    const rt::ErrorHandler vorherHandler = gui::installErrorHandler(); // as the program runs
    // Byte snapshots, to show afterwards that neither file changed.
    const std::string verkaufVorher = bytes("verkauf.dbf"), stornoVorher = bytes("storno.dbf");
    {
        // The holder opens storno exclusively on the other side. The review's attempt to cancel
        // then meets the refused open.
        kwtest::Holder andere([] { return db::useArea("storno", {}, db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(andere.ok());
        pruefen({[&] {
                     tg::clearAnswered();
                     tg::answerYes();
                     // Two answers are queued: the Yes for the cancel question, then the Ok for
                     // the message about the refused table.
                     tg::answerOk();
                     tg::rightClickRow(browse(), 1, 3);
                 },
                 [&] {
                     ASSERT_EQ(tg::answeredTexts().size(), 2u);
                     EXPECT_EQ(tg::answeredTexts()[1].rfind(
                                   "Die Tabelle storno.dbf wird gerade von einem anderen Programm benutzt", 0),
                               0u)
                         << tg::answeredTexts()[1];
                     // Both lines are still shown, and the review's area is VERKAUF again after
                     // the failed open of storno.
                     EXPECT_EQ(browse()->rowsShown(), 2);
                     EXPECT_EQ(db::alias(), "VERKAUF");
                 }});
    }
    // The holder has ended with its block before the files are compared.
    EXPECT_EQ(bytes("verkauf.dbf"), verkaufVorher);
    EXPECT_EQ(bytes("storno.dbf"), stornoVorher);
    {
        kwtest::Holder andere([] { return db::useArea("verkauf", {}, db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(andere.ok());
        tg::clearAnswered();
        tg::answerOk();
        // The number of child parts before the call. The count afterwards shows that the failed
        // review left no parts behind in main.
        const std::size_t teile = main->drawingArea()->childList().size();
        // With verkauf.dbf held, only the message appears, and the call returns without a browse.
        kw::durchsicht(main); // returns at once: there is no loop without its table
        ASSERT_EQ(tg::answeredTexts().size(), 1u);
        EXPECT_NE(tg::answeredTexts()[0].find("verkauf.dbf"), std::string::npos);
        EXPECT_EQ(kw::durchsichtBrowse(), nullptr);
        EXPECT_EQ(main->drawingArea()->childList().size(), teile);
    }
    rt::setErrorHandler(vorherHandler);
}

// With no row, the page URL is the prefix followed by the blanks of an empty transaction number.
// Trimmed, it equals the prefix, and untrimmed it is longer.
TEST_F(Durchsicht, EmptySalesTableShowsTheBarePrefix) {
    verkauf({});
    pruefen({});
    ASSERT_EQ(seiten.size(), 1u);
    EXPECT_EQ(rt::text::trim(seiten[0]), kw::amazon);
    EXPECT_GT(seiten[0].size(), kw::amazon.size());
}

// An empty step list only closes. The close callback asks the quit question once, and the No ends
// the review loop.
TEST_F(Durchsicht, CloseRequestAsksTheQuitQuestionAndEndsTheLoopOnNo) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001")});
    tg::clearAnswered();
    pruefen({});
    EXPECT_EQ(quitFragen, 1);
    ASSERT_FALSE(tg::answeredTexts().empty());
    EXPECT_EQ(tg::answeredTexts().back(), "Do you really want to quit ?");
    EXPECT_EQ(kw::durchsichtBrowse(), nullptr);
    // setDeleted() reports the current setting. The review leaves deleted records hidden.
    EXPECT_TRUE(db::setDeleted()); // stays on after the review
}

} // namespace

// ---- address dialog -------------------------------------------------------------------------

namespace {

// Filled in visiting order. felder[0] is the name field and felder[1] is adresse1, as the shown
// values further down list them.
struct AdressTeile {
    gui::XbpDialog *dlg = nullptr;
    std::vector<gui::XbpSLE *> felder;
    gui::XbpPushButton *speichern = nullptr, *abbruch = nullptr;
};

// Walks the whole tree depth first, in child order. A button captioned "Speichern" becomes
// speichern, and any other button becomes abbruch, so the last such button wins.
void sammeln(gui::XbpPart *p, AdressTeile &t) {
    for (gui::XbpPart *c : p->childList()) {
        if (auto *e = dynamic_cast<gui::XbpSLE *>(c))
            t.felder.push_back(e);
        if (auto *b = dynamic_cast<gui::XbpPushButton *>(c))
            (b->caption() == "Speichern" ? t.speichern : t.abbruch) = b;
        sammeln(c, t);
    }
}

// Returns everything null or empty when the modal window is not an XbpDialog.
AdressTeile adressTeile(QWidget *fenster) {
    AdressTeile t;
    t.dlg = dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(fenster));
    if (t.dlg)
        sammeln(t.dlg->drawingArea(), t);
    return t;
}

class Adresseingabe : public Durchsicht {};

// Tables open shared here, so that a second area (ANDERE) can open the same file and hold a lock
// on record 1. The exclusive setting is restored after the loop.
TEST_F(Adresseingabe, SavesCancelsAndSkipsARefusedLock) {
    struct Fall {
        const char *name;
        bool speichern;
        bool gesperrt; // another work area holds the record's lock
        const char *adresse1;
    } faelle[] = {
        {"save", true, false, "NEUER WEG 5"},
        {"cancel", false, false, "Weg 1"},
        {"lock refused", true, true, "Weg 1"},
        {"save again", true, false, "NEUER WEG 5"},
    };
    const bool warExklusiv = db::setExclusive(false);
    for (const Fall &f : faelle) {
        db::closeAll();
        std::filesystem::remove(root / "kolliwerk" / "verkauf.dbf");
        kw::install::installDataFolder();
        Satz z = zeile("101", "a@x", "Eins", 1, "0001");
        z["adresse2"] = "Hinterhaus";
        z["plz"] = "1234567";
        z["land"] = "Deutschland mit Zusatz";
        verkauf({z});
        if (f.gesperrt) {
            ASSERT_TRUE(db::useArea("verkauf.dbf", "ANDERE", db::inNewArea()));
            ASSERT_TRUE(db::rlock());
        }
        // The dialog works on the area that is current when kw::adresseingabe is called, which is
        // this newly opened VERKAUF area.
        ASSERT_TRUE(db::useArea("verkauf.dbf", {}, db::inNewArea()));
        ASSERT_EQ(db::alias(), "VERKAUF");

        std::vector<std::string> gezeigt;
        bool hauptGesperrt = false;
        tg::whenModal([&](QWidget *fenster) {
            AdressTeile t = adressTeile(fenster);
            ASSERT_EQ(t.felder.size(), 6u);
            ASSERT_TRUE(t.speichern && t.abbruch);
            EXPECT_EQ(t.dlg->title(), "Adresseingabe:");
            hauptGesperrt = !main->isEnabled();
            for (gui::XbpSLE *e : t.felder)
                gezeigt.push_back(e->editBuffer());
            // The focus arrives once the window system has activated the new dialog.
            EXPECT_TRUE(QTest::qWaitFor([&] { return t.felder[1]->hasInputFocus(); })) << f.name;
            t.felder[1]->clear();
            tg::typeText(t.felder[1], "NEUER WEG 5");
            tg::click(f.speichern ? t.speichern : t.abbruch);
        });
        tg::clearAnswered();
        // An Ok is queued only when a refusal message is expected. Otherwise pendingAnswers would
        // report an answer nobody took.
        if (f.gesperrt)
            tg::answerOk();
        kw::adresseingabe();
        if (f.gesperrt) {
            EXPECT_EQ(tg::answeredTexts().back(),
                      "Die Adresse wurde nicht gespeichert: eine Zeile der Sendung ist gesperrt.");
        }
        EXPECT_EQ(tg::pendingAnswers(), 0) << f.name;
        EXPECT_TRUE(hauptGesperrt) << f.name;
        EXPECT_TRUE(main->isEnabled()) << f.name;
        // Stored values without trailing blanks; postcode and country cut to 5 and 10.
        EXPECT_EQ(gezeigt, (std::vector<std::string>{"KUNDE a@x", "Weg 1", "Hinterhaus", "12345", "Ort", "Deutschlan"}))
            << f.name;
        // Closing every area, including ANDERE and its lock, before the read back.
        db::closeAll();
        std::vector<Satz> v = saetze("verkauf.dbf");
        EXPECT_EQ(txt(v[0], "adresse1"), f.adresse1) << f.name;
        EXPECT_EQ(txt(v[0], "empfaenger"), "KUNDE a@x") << f.name;

        // The main window's close callback is the one from before the dialog.
        const int fragen = quitFragen;
        tg::answerNo();
        // A direct close event must still reach the fixture's callback after the dialog has
        // closed.
        main->handleEvent(gui::ev::Close, {}, {});
        EXPECT_EQ(quitFragen, fragen + 1) << f.name;
        EXPECT_EQ(tg::pendingAnswers(), 0);
    }
    db::setExclusive(warExklusiv);
}

// An address corrected on any line of a shipment is the shipment's: every line of that buyer
// with that shipment number takes it, and so the labels, the routing slip and the mail use it
// whichever line they read. Another buyer whose shipment number wrapped to the same one keeps
// his. With the lock of one of the lines held by another program, no line changes.
TEST_F(Durchsicht, CorrectedAddressReachesEveryLineOfTheShipment) {
    // Bernd's six lines are records 1, 3, 4, 6, 7 and 8, all on shipment 0002. Carl's record 5
    // shares the number 0002 under another e-mail, and Anna's record 2 is on 0001.
    const auto bernd = [](const std::string &nr) { return zeile(nr, "bernd@x", "Titel " + nr, 6, "0002"); };
    Satz carl = zeile("108", "carl@x", "Carls Titel", 1, "0002"); // a number that wrapped past 9999
    const std::vector<Satz> zeilen = {bernd("101"), zeile("102", "anna@x", "Annas Titel", 1, "0001"),
                                      bernd("103"), bernd("104"), carl, bernd("105"), bernd("106"),
                                      bernd("107")};
    struct Fall {
        const char *name;
        std::uint32_t gesperrt; // the record another program holds locked (0: none)
    } faelle[] = {{"all locks granted", 0}, {"the sixth line locked", 8}, {"the edited line locked", 4}};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        db::closeAll();
        std::filesystem::remove(root / "kolliwerk" / "verkauf.dbf");
        kw::install::installDataFolder();
        verkauf(zeilen);
        // Exclusive when no lock is held elsewhere. Shared when the holder has to open the same
        // table and lock one of its records.
        const bool warExklusiv = db::setExclusive(!f.gesperrt); // shared, as after an article analysis
        std::optional<kwtest::Holder> andere;
        if (f.gesperrt) {
            andere.emplace([&] {
                if (!db::useArea("verkauf", {}, db::inNewArea(db::Share::Shared)))
                    return false;
                db::goTo(f.gesperrt);
                return db::rlock();
            });
            ASSERT_TRUE(andere->ok());
        }
        tg::clearAnswered();
        pruefen({[&] {
                     // Bernd's third line in the view (anna's comes first).
                     EXPECT_EQ(rt::text::trim(browse()->cellText(4, 3)), "Titel 104");
                     tg::whenModal([&](QWidget *fenster) {
                         AdressTeile t = adressTeile(fenster);
                         ASSERT_EQ(t.felder.size(), 6u);
                         EXPECT_TRUE(QTest::qWaitFor([&] { return t.felder[1]->hasInputFocus(); }));
                         // Indexes 1 to 4 are adresse1, adresse2, plz and stadt. The name (0) and
                         // land (5) are left as they are.
                         for (auto [feld, text] : {std::pair{1, "Neue Str. 7"}, std::pair{2, "Hinterhaus"},
                                                   std::pair{3, "54321"}, std::pair{4, "Neustadt"}}) {
                             t.felder[static_cast<std::size_t>(feld)]->clear();
                             tg::typeText(t.felder[static_cast<std::size_t>(feld)], text);
                         }
                         tg::click(t.speichern);
                     });
                     // The Ok answers the message about the refused lock.
                     if (f.gesperrt)
                         tg::answerOk();
                     tg::doubleClickRow(browse(), 4, 10);
                 },
                 [&] {
                     EXPECT_EQ(rt::text::trim(browse()->cellText(4, 3)), "Titel 104") << "the edited line stays current";
                     // The edited line shows the new street only when every lock was granted.
                     EXPECT_EQ(rt::text::trim(browse()->cellText(4, 10)), f.gesperrt ? "Weg 1" : "Neue Str. 7");
                 }});
        // The holder is ended before the exclusive setting is restored and the table is read.
        andere.reset();
        db::setExclusive(warExklusiv);
        EXPECT_EQ(std::count(tg::answeredTexts().begin(), tg::answeredTexts().end(),
                             "Die Adresse wurde nicht gespeichert: eine Zeile der Sendung ist gesperrt."),
                  f.gesperrt ? 1 : 0);
        for (const Satz &z : saetze("verkauf.dbf")) {
            // Only Bernd's lines change, and only when no lock was refused. Carl's line with the
            // same shipment number keeps Weg 1, and land and empfaenger stay unchanged everywhere.
            const bool seine = txt(z, "email") == "bernd@x" && !f.gesperrt;
            const std::string wer = txt(z, "transaktnr");
            EXPECT_EQ(txt(z, "adresse1"), seine ? "Neue Str. 7" : "Weg 1") << wer;
            EXPECT_EQ(txt(z, "adresse2"), seine ? "Hinterhaus" : "") << wer;
            EXPECT_EQ(txt(z, "plz"), seine ? "54321" : "12345") << wer;
            EXPECT_EQ(txt(z, "stadt"), seine ? "Neustadt" : "Ort") << wer;
            EXPECT_EQ(txt(z, "land"), "DE") << wer;
            EXPECT_EQ(txt(z, "empfaenger"), "KUNDE " + txt(z, "email")) << wer;
        }
    }
}

// A double-click on KUNDE (column 2) opens the same address dialog. felder[0] is the recipient's
// name, and the browse row shows the saved name afterwards.
TEST_F(Durchsicht, KundeColumnOpensTheAddressDialogAndRefreshes) {
    verkauf({zeile("101", "a@x", "Eins", 1, "0001")});
    pruefen({[&] {
                 tg::whenModal([&](QWidget *fenster) {
                     AdressTeile t = adressTeile(fenster);
                     ASSERT_EQ(t.felder.size(), 6u);
                     t.felder[0]->clear();
                     tg::typeText(t.felder[0], "NEUE KUNDIN");
                     tg::click(t.speichern);
                 });
                 tg::doubleClickRow(browse(), 1, 2);
             },
             [&] { EXPECT_EQ(rt::text::trim(browse()->cellText(1, 2)), "NEUE KUNDIN"); }});
    EXPECT_EQ(txt(saetze("verkauf.dbf")[0], "empfaenger"), "NEUE KUNDIN");
}

} // namespace
