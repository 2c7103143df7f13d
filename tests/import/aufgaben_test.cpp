// The three task routines as the user meets them: the real file dialog, questions and message
// boxes, answered the way a user would.
#include "import/bericht_fixture.h"
#include "import/datenordner.h"
#include "import/importieren.h"
#include "import/stapel.h"

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"
#include "support/gui/main_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace db = rt::db;
namespace gui = rt::gui;
namespace t = rt::text;
namespace tg = kw::testgui;

namespace {

using kwtest::Bestellung;
using kwtest::Satz;

// Each test gets a main window, haupt, which every task routine takes and returns, on top of the
// data folder fixture.
class Aufgaben : public tg::MitHauptfenster<kwtest::Datenordner> {
protected:
    // What the tests and the import set, put back after each test.
    kwtest::Gesetzt<decltype(kw::reviewStage)> stufe{kw::reviewStage};
    kwtest::Gesetzt<std::string> adresse{kw::amazon};

    // Answers the next box with a button and keeps its text (UTF-8).
    void antworte(const std::string &button) {
        // Each call queues one handler for the next modal window, so a test queues its answers in
        // the order the boxes will appear, before starting the task.
        tg::whenModal([this, button](QWidget *w) {
            // The text is kept before the button is looked up, so a box without the wanted button
            // still shows in texte().
            boxen.push_back(tg::windowText(w));
            if (!tg::pressButton(w, button))
                ADD_FAILURE() << "no button " << button << " in: " << tg::windowText(w);
        });
    }
    void ja() { antworte("Ja"); }
    void nein() { antworte("Nein"); }
    void ok() { antworte("OK"); }
    const std::vector<std::string> &texte() const { return boxen; }
    std::vector<std::string> boxen;

    // A record already shipped, used as earlier content of the tables.
    static Satz alt(const std::string &order, const std::string &listing, const std::string &email) {
        return {{"transaktnr", order}, {"angebotsnr", listing}, {"email", email}, {"verschickt", true}};
    }
};

// While it lives, the error handler stands in for the program's standard handling and fails the
// test for any error that reaches it but a refused open (which it defaults, as the program's).
class StandardNieGesehen {
public:
    // setErrorHandler returns the handler it replaces, which the destructor installs again.
    StandardNieGesehen()
        : vorher_(rt::setErrorHandler([](const rt::RuntimeError &e) {
              // Sharing errors pass without a failure; every error gets the Default action.
              if (e.kind != rt::ErrorKind::Sharing)
                  ADD_FAILURE() << "the standard handling saw: " << e.what();
              return rt::ErrorAction::Default;
          })) {}
    ~StandardNieGesehen() { rt::setErrorHandler(std::move(vorher_)); }

private:
    rt::ErrorHandler vorher_;
};

// Five report lines for four orders: 302-0000001 comes twice, with quantities 1 and 2, and ends up
// as one line of quantity 3.
const std::vector<Bestellung> kBericht = {
    {"302-0000003", "L3", "carla@example.de", 1, "Die \xC4rzte", "CARLA K\xD6NIG"},
    {"302-0000001", "L1", "anna@example.de", 1},
    {"302-0000002", "L2", "bernd@example.de", 1},
    {"302-0000001", "L1", "anna@example.de", 2},
    {"302-0000009", "L9", "zora@example.de", 1},
};

TEST_F(Aufgaben, ImportWithClosingMessageAndReviewStage) {
    datei("bericht.txt", kwtest::bericht(kBericht));
    gui::XbpDialog *geprueft = nullptr;
    kw::reviewStage = [&](gui::XbpDialog *w) { geprueft = w; };
    kw::amazon.clear();

    // Answers in the order the task asks: the file, Yes to the VAT question, then OK on the
    // closing count.
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    EXPECT_EQ(kw::importieren(haupt), haupt);

    EXPECT_EQ(geprueft, haupt);
    // With kw::amazon cleared, the import sets it to the default order-detail prefix.
    EXPECT_EQ(kw::amazon, "https://sellercentral.amazon.de/gp/seller-account/orders/orderDetails.html"
                          "?ie=UTF8&ordersLinkEncoded=&orderID=");
    EXPECT_EQ(texte(), (std::vector<std::string>{"Artikel mit USt ?",
                                                 "    5 Datens\xC3\xA4tze erfolgreich importiert"}));
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 4u);
    EXPECT_TRUE(verkauf[0].at("steuer").logical());
    EXPECT_EQ(verkauf[0].at("sendung").text(), "0003");
    EXPECT_DOUBLE_EQ(verkauf[1].at("menge").number(), 3);
    // The import leaves two fixed decimals set after it returns.
    EXPECT_EQ(db::setDecimals(), 2);
    EXPECT_TRUE(db::setFixed());
}

TEST_F(Aufgaben, ImportTakesTheHostOfTheInstallation) {
    // An installation file naming another order host changes the prefix's host; a report with only
    // its header line imports 0 records.
    std::ofstream(pfad("kolliwerk.ini"), std::ios::binary) << "absender=x\r\norderhost=sellercentral.amazon.co.uk\r\n";
    datei("bericht.txt", kwtest::berichtKopf());
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    kw::importieren(haupt);
    EXPECT_EQ(kw::amazon.rfind("https://sellercentral.amazon.co.uk/gp/", 0), 0u);
    EXPECT_EQ(texte().back(), "    0 Datens\xC3\xA4tze erfolgreich importiert");
}

TEST_F(Aufgaben, CancelledFileChoiceTouchesNoTable) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    // The table files' bytes are kept to show that a cancelled choice does not even rewrite them.
    std::string verkauf = bytes("verkauf.dbf"), import = bytes("import.dbf");
    bool geprueft = false;
    kw::reviewStage = [&](gui::XbpDialog *) { geprueft = true; };
    tg::cancelFileDialog();
    EXPECT_EQ(kw::importieren(haupt), haupt);
    EXPECT_TRUE(texte().empty());
    EXPECT_EQ(bytes("verkauf.dbf"), verkauf);
    EXPECT_EQ(bytes("import.dbf"), import);
    EXPECT_FALSE(geprueft);
}

TEST_F(Aufgaben, VatAnsweredNo) {
    datei("bericht.txt", kwtest::bericht(kBericht));
    tg::answerFileDialog(pfad("bericht.txt").string());
    nein();
    ok();
    kw::importieren(haupt);
    // Answered No, every imported line has steuer false.
    for (const Satz &s : saetze("verkauf"))
        EXPECT_FALSE(s.at("steuer").logical());
}

TEST_F(Aufgaben, UnreadableReportShowsTheCloseMessage) {
    datei("bericht.txt", kwtest::bericht(kBericht));
    tg::answerFileDialog(pfad("bericht.txt").string());
    // The report goes away between the choice and the import.
    tg::whenModal([&](QWidget *w) {
        boxen.push_back(tg::windowText(w));
        std::filesystem::remove(pfad("bericht.txt"));
        tg::pressButton(w, "Ja");
    });
    ok();
    ok();
    kw::importieren(haupt);
    std::vector<std::string> got = texte();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].rfind("An error occurred when closing the file: ", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "    0 Datens\xC3\xA4tze erfolgreich importiert");
    // The failed read adds no sales line.
    EXPECT_TRUE(saetze("verkauf").empty());
}

// A binary file or a text without the report's columns: told by name, before the VAT
// question; no table or index file changes and no review follows.
TEST_F(Aufgaben, FileThatIsNoReportIsRefused) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    // The zero bytes are appended as a std::string, since a zero inside a literal would end the C
    // string there.
    std::string binaer = "\x7f" "ELF\x02\x01\x01";
    binaer += std::string(64, '\0') + "\n\t\x90\x90";
    const std::pair<const char *, std::string> dateien[] = {
        {"ls.txt", binaer},
        {"liste.txt", "order-id;order-item-id\r\n111;302-1\r\n"},
    };
    for (const auto &[name, inhalt] : dateien) {
        datei(name, inhalt);
        // A snapshot of every file in the data folder, name to bytes, compared after the refusal.
        std::map<std::string, std::string> vorher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            vorher[e.path().filename().string()] = bytes(e.path().filename().string());
        bool geprueft = false;
        kw::reviewStage = [&](gui::XbpDialog *) { geprueft = true; };
        boxen.clear();
        tg::answerFileDialog(pfad(name).string());
        ok();
        EXPECT_EQ(kw::importieren(haupt), haupt);
        // The refusal names the file in its c: form and is the only box; the VAT question never
        // comes.
        EXPECT_EQ(texte(), std::vector<std::string>{"c:\\kolliwerk\\" + std::string(name) + " ist kein Amazon-Bestellbericht"});
        EXPECT_FALSE(geprueft);
        for (const auto &[datei, inhalt] : vorher)
            EXPECT_EQ(bytes(datei), inhalt) << name << ": " << datei;
    }
}

// Imported once as the first import, the report brings nothing new the second time.
TEST_F(Aufgaben, SameReportAfterTheFirstImportCountsNothing) {
    datei("bericht.txt", kwtest::bericht(kBericht));
    // The first import takes No to another account and Yes to the confirmation, then the file and
    // OK; the second, a plain import, takes the file, Yes to VAT and OK.
    nein();
    ja();
    tg::answerFileDialog(pfad("bericht.txt").string());
    ok();
    kw::erstimport(haupt);
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    kw::importieren(haupt);
    // Five boxes: account, confirmation, count 5, then VAT and count 0. The first import puts the
    // lines into the history, not verkauf, and the second run finds all five known.
    ASSERT_EQ(texte().size(), 5u);
    EXPECT_EQ(texte()[2], "    5 Datens\xC3\xA4tze erfolgreich importiert");
    EXPECT_EQ(texte()[4], "    0 Datens\xC3\xA4tze erfolgreich importiert");
    EXPECT_TRUE(saetze("verkauf").empty());
}

// The confirmation comes after the account question and says what will happen: the history
// replaced or added to, and the backups it is saved in first (the next free names when the
// day's are taken). Answered No, nothing changes.
TEST_F(Aufgaben, FirstImportSaysWhatHappensAndNoChangesNothing) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    // Characters 6 to 11 of the umsatz name are the day part: "umsatz" is six letters, followed by
    // six digits.
    const kw::stapel::Sicherungen heute = kw::stapel::sicherungsNamen(t::todayText());
    const std::string tag = heute.umsatz.substr(6, 6);
    const std::string ersetzt = "Die Verkaufshistorie wird durch die Zeilen des Berichts ersetzt.";
    const std::string hinzu = "Die Zeilen des Berichts werden zur Verkaufshistorie hinzugef\xC3\xBCgt.";
    struct Fall {
        const char *name;
        bool weitererAccount;
        const char *schonDa; // a backup of the day already there
        std::string was, sicherungen;
    } faelle[] = {
        {"one account", false, nullptr, ersetzt, "umsatz" + tag + ".dbf und storno" + tag + ".dbf"},
        {"another account", true, nullptr, hinzu, "umsatz" + tag + ".dbf und storno" + tag + ".dbf"},
        {"the day's backup there", false, "storno", ersetzt, "umsatz" + tag + "_2.dbf und storno" + tag + "_2.dbf"},
    };
    for (const Fall &f : faelle) {
        if (f.schonDa)
            datei(std::string(f.schonDa) + tag + ".dbf", "eine Sicherung");
        std::map<std::string, std::string> vorher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            vorher[e.path().filename().string()] = bytes(e.path().filename().string());
        boxen.clear();
        // The account answer for the case, then No to the confirmation.
        f.weitererAccount ? ja() : nein();
        nein();
        EXPECT_EQ(kw::erstimport(haupt), haupt);
        // Both queued answers were used, so no further box came.
        EXPECT_EQ(tg::pendingAnswers(), 0) << f.name;
        EXPECT_EQ(texte(), (std::vector<std::string>{
                               "Soll ein weiterer Account zugef\xC3\xBCgt werden?",
                               "Erstimport wirklich durchf\xC3\xBChren ?\n\n" + f.was +
                                   "\nDie Stornos und die noch nicht verschickten Bestellungen werden gel\xC3\xB6scht."
                                   "\n\nVorher werden Verkaufshistorie und Stornos gesichert: " +
                                   f.sicherungen + "."}))
            << f.name;
        std::map<std::string, std::string> nachher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            nachher[e.path().filename().string()] = bytes(e.path().filename().string());
        // The cases share one folder; the third case's backup file is written before its snapshot,
        // so it is part of both sides.
        EXPECT_EQ(nachher, vorher) << f.name;
    }
}

// SeedsTheSalesHistory runs once per bool: without and with another account.
class Erstimport : public Aufgaben, public ::testing::WithParamInterface<bool> {};

TEST_P(Erstimport, SeedsTheSalesHistory) {
    const bool weitererAccount = GetParam();
    {
        // Earlier history holds 302-0000002, which is also in the report, and 302-0000008, which
        // is not; storno holds 302-0000009.
        anhaengen("umsatz", {alt("302-0000002", "L2", "bernd@example.de"), alt("302-0000008", "L8", "old@x.de")});
        anhaengen("storno", {alt("302-0000009", "L9", "zora@example.de")});
        anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
        // Bytes before the import, to compare with the backups it makes.
        std::string umsatz = bytes("umsatz.dbf"), storno = bytes("storno.dbf");
        datei("bericht.txt", kwtest::bericht(kBericht));

        if (weitererAccount)
            ja();
        else
            nein();
        // After the account answer: Yes to the confirmation, then the file and the closing OK.
        ja();
        tg::answerFileDialog(pfad("bericht.txt").string());
        ok();
        EXPECT_EQ(kw::erstimport(haupt), haupt);

        kw::stapel::Sicherungen namen = kw::stapel::sicherungsNamen(t::todayText());
        std::string heute = t::todayText();
        // The backup name takes the characters at 0, 3 and 6 of the date text, two each: day,
        // month, year.
        EXPECT_EQ(namen.umsatz, "umsatz" + heute.substr(0, 2) + heute.substr(3, 2) + heute.substr(6, 2) + ".dbf");
        EXPECT_EQ(bytes(namen.umsatz), umsatz);
        EXPECT_EQ(bytes(namen.storno), storno);

        std::vector<std::string> got = texte();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], "Soll ein weiterer Account zugef\xC3\xBCgt werden?");
        EXPECT_EQ(got[1].rfind("Erstimport wirklich durchf\xC3\xBChren ?\n", 0), 0u) << got[1];
        EXPECT_NE(got[1].find(namen.umsatz + " und " + namen.storno), std::string::npos) << got[1];
        // Without another account the history is emptied first, so bernd's line comes in.
        EXPECT_EQ(got[2], weitererAccount ? "    4 Datens\xC3\xA4tze erfolgreich importiert"
                                          : "    5 Datens\xC3\xA4tze erfolgreich importiert");

        EXPECT_TRUE(saetze("verkauf").empty());
        EXPECT_TRUE(saetze("storno").empty());
        std::vector<std::string> emails;
        for (const Satz &s : saetze("umsatz")) {
            emails.push_back(t::trim(s.at("email").text()));
            EXPECT_TRUE(s.at("verschickt").logical());
        }
        // With another account the two earlier lines stay at the front; without, 302-0000008 is
        // gone and 302-0000002 comes back from the report in second place.
        std::vector<std::string> erwartet = {"anna@example.de", "carla@example.de", "zora@example.de"};
        if (weitererAccount)
            erwartet.insert(erwartet.begin(), {"bernd@example.de", "old@x.de"});
        else
            erwartet.insert(erwartet.begin() + 1, "bernd@example.de");
        EXPECT_EQ(emails, erwartet);
        auto umsatzNeu = saetze("umsatz");
        // The merged line of 302-0000001 is third when the two earlier lines are kept, else first.
        const Satz &anna = umsatzNeu[weitererAccount ? 2 : 0];
        EXPECT_FALSE(anna.at("steuer").logical());
        EXPECT_DOUBLE_EQ(anna.at("menge").number(), 3);
        // The amounts as the column map reads them ("9,99", "3,00", "12,99"), summed by the merge.
        EXPECT_DOUBLE_EQ(anna.at("preis").number(), 19.98);
        // Two lines of 3 postage give 6, and two totals of 12.99 give 25.98.
        EXPECT_DOUBLE_EQ(anna.at("versand").number(), 6);
        EXPECT_DOUBLE_EQ(anna.at("total").number(), 25.98);
        EXPECT_EQ(t::trim(anna.at("angebotsnr").text()), "L1");
        EXPECT_EQ(anna.at("datum").text(), "05.03.08");
        EXPECT_EQ(t::trim(umsatzNeu[weitererAccount ? 3 : 2].at("name").text()), "Carla K\x94nig");
    }
}

// Names the instances OneAccount and AnotherAccount instead of by their numbers.
INSTANTIATE_TEST_SUITE_P(Konten, Erstimport, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "AnotherAccount" : "OneAccount"; });

// The report is chosen and checked before anything is backed up or emptied: a cancelled file
// dialog or a file that is no report leaves every table and the folder as they were.
TEST_F(Aufgaben, FirstImportCancelledOrRefusedAtTheFileChangesNothing) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de"), alt("302-4", "L4", "v@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    // The rest of the header is passed with its length, 25, because it holds zero bytes.
    std::string png = "\x89PNG\r\n\x1A\n";
    png += std::string("\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89", 25);
    datei("bild.png", png);
    for (const bool abbrechen : {true, false}) {
        SCOPED_TRACE(abbrechen ? "cancelled" : "a PNG");
        std::map<std::string, std::string> vorher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            vorher[e.path().filename().string()] = bytes(e.path().filename().string());
        boxen.clear();
        // No to another account, Yes to the confirmation; the file step comes after both.
        nein();
        ja();
        if (abbrechen) {
            tg::cancelFileDialog();
        } else {
            tg::answerFileDialog(pfad("bild.png").string());
            ok();
        }
        EXPECT_EQ(kw::erstimport(haupt), haupt);
        EXPECT_EQ(tg::pendingAnswers(), 0);
        // Cancelled: just the two questions; a PNG: the refusal box as well.
        ASSERT_EQ(texte().size(), abbrechen ? 2u : 3u);
        if (!abbrechen) {
            EXPECT_EQ(texte()[2], "c:\\kolliwerk\\bild.png ist kein Amazon-Bestellbericht");
        }
        std::map<std::string, std::string> nachher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            nachher[e.path().filename().string()] = bytes(e.path().filename().string());
        EXPECT_EQ(nachher, vorher);
        // Both earlier history lines remain after each attempt.
        EXPECT_EQ(saetze("umsatz").size(), 2u);
    }
}

// A second first import on the same day keeps the first one's backups and makes its own
// under the next free names; each holds its table whole, as it was before that import.
TEST_F(Aufgaben, TwoFirstImportsTheSameDayKeepBothBackups) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de"), alt("302-4", "L4", "v@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    datei("bericht.txt", kwtest::bericht(kBericht));
    const kw::stapel::Sicherungen erste = kw::stapel::sicherungsNamen(t::todayText());
    const std::string tag = erste.umsatz.substr(6, 6);
    // The second run on the same day is expected under the _2 names.
    const kw::stapel::Sicherungen zweite{"umsatz" + tag + "_2.dbf", "storno" + tag + "_2.dbf"};
    std::vector<std::pair<std::string, std::string>> vorher; // umsatz and storno before each
    for (const bool weitererAccount : {false, true}) {
        // Each run's umsatz and storno are recorded before it starts, to match against that run's
        // backups.
        vorher.emplace_back(bytes("umsatz.dbf"), bytes("storno.dbf"));
        weitererAccount ? ja() : nein();
        ja();
        tg::answerFileDialog(pfad("bericht.txt").string());
        ok();
        kw::erstimport(haupt);
        EXPECT_EQ(tg::pendingAnswers(), 0);
        // The added storno line makes the two runs' storno tables differ, so their backups can be
        // told apart.
        anhaengen("storno", {alt("302-8", "L8", "t@x.de")}); // cancelled after it
    }
    EXPECT_EQ(bytes(erste.umsatz), vorher[0].first);
    EXPECT_EQ(bytes(erste.storno), vorher[0].second);
    EXPECT_EQ(bytes(zweite.umsatz), vorher[1].first);
    EXPECT_EQ(bytes(zweite.storno), vorher[1].second);
    EXPECT_NE(vorher[0].first, vorher[1].first);
    EXPECT_NE(vorher[0].second, vorher[1].second);
    // Each run shows account, confirmation and count, so texte()[1] and texte()[4] are the two
    // confirmations, each naming its own backup.
    EXPECT_NE(texte()[1].find(erste.umsatz), std::string::npos) << texte()[1];
    EXPECT_NE(texte()[4].find(zweite.umsatz), std::string::npos) << texte()[4];
    EXPECT_EQ(saetze("umsatz").size(), 4u); // the report's lines, in the history already the second time
}

// A disk that is full when the import stages the report: the task says so in German with what
// the tables hold, writes the error log, shows no review; every table is as it was, and with
// room again the same report imports whole.
TEST_F(Aufgaben, FullDiskStopsTheImportAndTheNextRunWorks) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    datei("bericht.txt", kwtest::bericht(kBericht));
    std::map<std::string, std::string> vorher;
    // Table and index bytes before the failed run, compared afterwards.
    for (const char *d : {"verkauf.dbf", "umsatz.dbf", "storno.dbf", "verkauf.ntx", "verkauf2.ntx"})
        vorher[d] = bytes(d);
    bool geprueft = false;
    kw::reviewStage = [&](gui::XbpDialog *) { geprueft = true; };
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    {
        // The program's standard handling, which ends the program on a write error, never
        // sees it: the task reports it itself.
        const StandardNieGesehen handler;
        // Only writes get the full-disk fault; faultReport().hit confirms that it was actually
        // triggered.
        rt::io::FaultScope voll({.fault = rt::io::Fault::DiskFull, .at = 1, .writesOnly = true});
        EXPECT_EQ(kw::importieren(haupt), haupt);
        EXPECT_TRUE(rt::io::faultReport().hit);
    }
    EXPECT_EQ(tg::pendingAnswers(), 0);
    ASSERT_EQ(texte().size(), 2u);
    // The message names import.dbf, where the report is staged, and says that nothing was changed.
    EXPECT_EQ(texte()[1], "Die Festplatte ist voll: die Datei " + pfad("import.dbf").string() +
                              " konnte nicht geschrieben werden.\nEs wurde nichts ge\xC3\xA4ndert.");
    EXPECT_FALSE(geprueft);
    for (const auto &[d, inhalt] : vorher)
        EXPECT_EQ(bytes(d), inhalt) << d;
    const std::string log = bytes("error.log");
    // The error log holds the write error together with its OS error number.
    EXPECT_NE(log.find("Error: write error"), std::string::npos) << log;
    EXPECT_NE(log.find("OS error: 28"), std::string::npos) << log;

    // Without the fault, the same report imports all five records and the review runs.
    boxen.clear();
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    kw::importieren(haupt);
    EXPECT_EQ(texte(), (std::vector<std::string>{"Artikel mit USt ?", "    5 Datens\xC3\xA4tze erfolgreich importiert"}));
    EXPECT_TRUE(geprueft);
    EXPECT_EQ(saetze("verkauf").size(), 5u);
}

// The same for the first import: nothing is emptied or filled when the disk is full before,
// and the next run, with room again, seeds the history.
TEST_F(Aufgaben, FullDiskStopsTheFirstImportAndTheNextRunWorks) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    datei("bericht.txt", kwtest::bericht(kBericht));
    std::map<std::string, std::string> vorher;
    for (const char *d : {"verkauf.dbf", "umsatz.dbf", "storno.dbf"})
        vorher[d] = bytes(d);
    nein();
    ja();
    tg::answerFileDialog(pfad("bericht.txt").string());
    ok();
    {
        const StandardNieGesehen handler;
        rt::io::FaultScope voll({.fault = rt::io::Fault::DiskFull, .at = 1, .writesOnly = true});
        EXPECT_EQ(kw::erstimport(haupt), haupt);
        EXPECT_TRUE(rt::io::faultReport().hit);
    }
    EXPECT_EQ(tg::pendingAnswers(), 0);
    ASSERT_EQ(texte().size(), 3u);
    // For the first import the fault strikes when the day's umsatz backup is created, and the
    // message names that file.
    EXPECT_EQ(texte()[2], "Die Festplatte ist voll: die Datei " +
                              pfad(kw::stapel::sicherungsNamen(t::todayText()).umsatz).string() +
                              " konnte nicht angelegt werden.\nEs wurde nichts ge\xC3\xA4ndert.");
    // No partly made backup is left behind.
    EXPECT_FALSE(std::filesystem::exists(pfad(kw::stapel::sicherungsNamen(t::todayText()).umsatz)));
    for (const auto &[d, inhalt] : vorher)
        EXPECT_EQ(bytes(d), inhalt) << d;
    EXPECT_NE(bytes("error.log").find("OS error: 28"), std::string::npos);

    boxen.clear();
    nein();
    ja();
    tg::answerFileDialog(pfad("bericht.txt").string());
    ok();
    kw::erstimport(haupt);
    ASSERT_EQ(texte().size(), 3u);
    // The retry empties storno and verkauf and fills the history with the four merged lines.
    EXPECT_EQ(texte()[2], "    5 Datens\xC3\xA4tze erfolgreich importiert");
    EXPECT_EQ(saetze("umsatz").size(), 4u);
    EXPECT_TRUE(saetze("storno").empty());
    EXPECT_TRUE(saetze("verkauf").empty());
}

TEST_F(Aufgaben, ImportUndo) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de"), alt("302-8", "L8", "y@x.de")});
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    // Answered No, the undo question leaves the sales lines alone.
    nein();
    kw::import_loeschen(haupt);
    EXPECT_EQ(saetze("verkauf").size(), 2u);

    // Yes and then OK: the sales lines are deleted, and the history in umsatz is not touched.
    ja();
    ok();
    kw::import_loeschen(haupt);
    EXPECT_TRUE(saetze("verkauf").empty());
    EXPECT_EQ(saetze("umsatz").size(), 1u);
    EXPECT_EQ(texte(), (std::vector<std::string>{"Import r\xC3\xBC" "ckg\xC3\xA4ngig machen?",
                                                 "Import r\xC3\xBC" "ckg\xC3\xA4ngig machen?",
                                                 "Import wurde gel\xC3\xB6scht!"}));
}

} // namespace
