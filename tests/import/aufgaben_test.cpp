// The three task routines as the user meets them: the real file dialog, questions and message
// boxes, answered the way a user would.
#include "import/bericht_fixture.h"
#include "import/datenordner.h"
#include "import/importieren.h"
#include "import/stapel.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "support/gesetzt.h"
#include "support/gui/gui_test.h"
#include "support/gui/hauptfenster.h"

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

class Aufgaben : public tg::MitHauptfenster<kwtest::Datenordner> {
protected:
    // What the tests and the import set, put back after each test.
    kwtest::Gesetzt<decltype(kw::reviewStage)> stufe{kw::reviewStage};
    kwtest::Gesetzt<std::string> adresse{kw::amazon};

    // Answers the next box with a button and keeps its text (UTF-8).
    void antworte(const std::string &button) {
        tg::whenModal([this, button](QWidget *w) {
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

    static Satz alt(const std::string &order, const std::string &listing, const std::string &email) {
        return {{"transaktnr", order}, {"angebotsnr", listing}, {"email", email}, {"verschickt", true}};
    }
};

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

    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    EXPECT_EQ(kw::importieren(haupt), haupt);

    EXPECT_EQ(geprueft, haupt);
    EXPECT_EQ(kw::amazon, "https://sellercentral.amazon.de/gp/seller-account/orders/orderDetails.html"
                          "?ie=UTF8&ordersLinkEncoded=&orderID=");
    EXPECT_EQ(texte(), (std::vector<std::string>{"Artikel mit USt ?",
                                                 "    5 Datens\xC3\xA4tze erfolgreich importiert"}));
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 4u);
    EXPECT_TRUE(verkauf[0].at("steuer").logical());
    EXPECT_EQ(verkauf[0].at("sendung").text(), "0003");
    EXPECT_DOUBLE_EQ(verkauf[1].at("menge").number(), 3);
    EXPECT_EQ(db::setDecimals(), 2);
    EXPECT_TRUE(db::setFixed());
}

TEST_F(Aufgaben, ImportTakesTheHostOfTheInstallation) {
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
    EXPECT_TRUE(saetze("verkauf").empty());
}

// A binary file or a text without the report's columns: told by name, before the VAT
// question; no table or index file changes and no review follows.
TEST_F(Aufgaben, FileThatIsNoReportIsRefused) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    std::string binaer = "\x7f" "ELF\x02\x01\x01";
    binaer += std::string(64, '\0') + "\n\t\x90\x90";
    const std::pair<const char *, std::string> dateien[] = {
        {"ls.txt", binaer},
        {"liste.txt", "order-id;order-item-id\r\n111;302-1\r\n"},
    };
    for (const auto &[name, inhalt] : dateien) {
        datei(name, inhalt);
        std::map<std::string, std::string> vorher;
        for (const auto &e : std::filesystem::directory_iterator(daten))
            vorher[e.path().filename().string()] = bytes(e.path().filename().string());
        bool geprueft = false;
        kw::reviewStage = [&](gui::XbpDialog *) { geprueft = true; };
        boxen.clear();
        tg::answerFileDialog(pfad(name).string());
        ok();
        EXPECT_EQ(kw::importieren(haupt), haupt);
        EXPECT_EQ(texte(), std::vector<std::string>{"c:\\kolliwerk\\" + std::string(name) + " ist kein Amazon-Bestellbericht"});
        EXPECT_FALSE(geprueft);
        for (const auto &[datei, inhalt] : vorher)
            EXPECT_EQ(bytes(datei), inhalt) << name << ": " << datei;
    }
}

// Imported once as the first import, the report brings nothing new the second time.
TEST_F(Aufgaben, SameReportAfterTheFirstImportCountsNothing) {
    datei("bericht.txt", kwtest::bericht(kBericht));
    ja();
    nein();
    tg::answerFileDialog(pfad("bericht.txt").string());
    ok();
    kw::erstimport(haupt);
    tg::answerFileDialog(pfad("bericht.txt").string());
    ja();
    ok();
    kw::importieren(haupt);
    ASSERT_EQ(texte().size(), 5u);
    EXPECT_EQ(texte()[2], "    5 Datens\xC3\xA4tze erfolgreich importiert");
    EXPECT_EQ(texte()[4], "    0 Datens\xC3\xA4tze erfolgreich importiert");
    EXPECT_TRUE(saetze("verkauf").empty());
}

TEST_F(Aufgaben, FirstImportNoChangesNothing) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    std::string umsatz = bytes("umsatz.dbf"), storno = bytes("storno.dbf");
    auto vorher = std::distance(std::filesystem::directory_iterator(daten), {});
    nein();
    EXPECT_EQ(kw::erstimport(haupt), haupt);
    EXPECT_EQ(texte(), (std::vector<std::string>{"Erstimport wirklich durchf\xC3\xBChren ?"}));
    EXPECT_EQ(bytes("umsatz.dbf"), umsatz);
    EXPECT_EQ(bytes("storno.dbf"), storno);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(daten), {}), vorher);
}

class Erstimport : public Aufgaben, public ::testing::WithParamInterface<bool> {};

TEST_P(Erstimport, SeedsTheSalesHistory) {
    const bool weitererAccount = GetParam();
    {
        anhaengen("umsatz", {alt("302-0000002", "L2", "bernd@example.de"), alt("302-0000008", "L8", "old@x.de")});
        anhaengen("storno", {alt("302-0000009", "L9", "zora@example.de")});
        anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
        std::string umsatz = bytes("umsatz.dbf"), storno = bytes("storno.dbf");
        datei("bericht.txt", kwtest::bericht(kBericht));

        ja();
        if (weitererAccount)
            ja();
        else
            nein();
        tg::answerFileDialog(pfad("bericht.txt").string());
        ok();
        EXPECT_EQ(kw::erstimport(haupt), haupt);

        kw::stapel::Sicherungen namen = kw::stapel::sicherungsNamen(t::todayText());
        std::string heute = t::todayText();
        EXPECT_EQ(namen.umsatz, "umsatz" + heute.substr(0, 2) + heute.substr(3, 2) + heute.substr(6, 2) + ".dbf");
        EXPECT_EQ(bytes(namen.umsatz), umsatz);
        EXPECT_EQ(bytes(namen.storno), storno);

        std::vector<std::string> got = texte();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], "Erstimport wirklich durchf\xC3\xBChren ?");
        EXPECT_EQ(got[1], "Soll ein weiterer Account zugef\xC3\xBCgt werden?");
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
        std::vector<std::string> erwartet = {"anna@example.de", "carla@example.de", "zora@example.de"};
        if (weitererAccount)
            erwartet.insert(erwartet.begin(), {"bernd@example.de", "old@x.de"});
        else
            erwartet.insert(erwartet.begin() + 1, "bernd@example.de");
        EXPECT_EQ(emails, erwartet);
        auto umsatzNeu = saetze("umsatz");
        const Satz &anna = umsatzNeu[weitererAccount ? 2 : 0];
        EXPECT_FALSE(anna.at("steuer").logical());
        EXPECT_DOUBLE_EQ(anna.at("menge").number(), 3);
        EXPECT_EQ(t::trim(anna.at("angebotsnr").text()), "L1");
        EXPECT_EQ(anna.at("datum").text(), "05.03.08");
        EXPECT_EQ(t::trim(umsatzNeu[weitererAccount ? 3 : 2].at("name").text()), "Carla K\x94nig");
    }
}

INSTANTIATE_TEST_SUITE_P(Konten, Erstimport, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "AnotherAccount" : "OneAccount"; });

TEST_F(Aufgaben, FirstImportCancelledAfterTheQuestions) {
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    anhaengen("storno", {alt("302-6", "L6", "s@x.de")});
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de")});
    std::string verkauf = bytes("verkauf.dbf");
    ja();
    nein();
    tg::cancelFileDialog();
    kw::erstimport(haupt);
    kw::stapel::Sicherungen namen = kw::stapel::sicherungsNamen(t::todayText());
    EXPECT_EQ(std::filesystem::exists(pfad(namen.umsatz)), true);
    EXPECT_EQ(std::filesystem::exists(pfad(namen.storno)), true);
    EXPECT_TRUE(saetze("umsatz").empty());
    EXPECT_TRUE(saetze("storno").empty());
    EXPECT_EQ(bytes("verkauf.dbf"), verkauf);
}

TEST_F(Aufgaben, ImportUndo) {
    anhaengen("verkauf", {alt("302-7", "L7", "x@x.de"), alt("302-8", "L8", "y@x.de")});
    anhaengen("umsatz", {alt("302-5", "L5", "u@x.de")});
    nein();
    kw::import_loeschen(haupt);
    EXPECT_EQ(saetze("verkauf").size(), 2u);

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
