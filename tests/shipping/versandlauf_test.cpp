// The mail run's batch over real tables and files of a private data folder: the email rows, the
// body files byte for byte, the sales history and the emptied sales table. Links no Qt.
#include "shipping/versandlauf.h"
#include "shipping/mailordner.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "support/child/fork_holder.h"
#include "support/child/fork_run.h"
#include "support/data/refused_open.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace db = rt::db;
namespace t = rt::text;
namespace fs = std::filesystem;
using namespace kwtest;
using kw::versand::Ausgang;
using kw::versand::Ergebnis;

// The batch runs here as in the program, whose error handling lets a refused open fail.
class Versandlauf : public Mailordner<Testordner> {
protected:
    Versandlauf() : Mailordner("kw-versandlauf") {}
    void SetUp() override {
        Mailordner::SetUp();
        verweigerung_.emplace();
    }
    void TearDown() override {
        verweigerung_.reset();
        Mailordner::TearDown();
    }

    // Runs the mail run; it closes every table.
    Ergebnis laufen() {
        const Ergebnis e = kw::versand::lauf();
        for (int area = 1; area <= 5; ++area)
            EXPECT_EQ(db::alias(area), "") << area;
        return e;
    }
    // Runs it and expects it to hand over that many mails and to say so (OEM).
    void uebergeben(long mails) {
        const Ergebnis e = laufen();
        EXPECT_EQ(e.ausgang, Ausgang::Uebergeben) << e.meldung;
        EXPECT_EQ(e.mails, mails);
        EXPECT_EQ(e.meldung, t::padL(std::to_string(mails), 5) + " Emails an Postkurier \x81" "bergeben!");
    }

private:
    std::optional<Verweigerung> verweigerung_;
};

// The whole test program links no Qt: the batch runs without any window.
TEST(VersandlaufOhneQt, NoQtLibraryIsLoaded) {
    std::ifstream maps("/proc/self/maps");
    std::string bibliothek;
    while (std::getline(maps, bibliothek))
        EXPECT_EQ(bibliothek.find("libQt"), std::string::npos) << bibliothek;
}

TEST_F(Versandlauf, OneMailPerShipmentWithRowsBodyFilesHistoryAndEmptySalesTable) {
    const std::string name = "Max M\x81ller"; // OEM 850; "Max M\xFCller" in the mail
    verkauf({zeile("0001", "max@example.de", name, "CD Eins", 2, 10, 2, "302-1111111-1111111", "A1"),
             zeile("0001", "max@example.de", name, "Spiel & <Zwei>", 1, 5.5, 0, "302-1111111-1111111", "A2"),
             zeile("0001", "max@example.de", name, "Drei", 1, 1.25, 0, "302-1111111-2222222", "A3"),
             zeile("0002", "zoe@example.de", "Zoe", "Vier", 1, 7, 3.5, "302-3333333-3333333", "B1")});

    uebergeben(2);

    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("an").text(), t::padR("max@example.de", 60)); // stored unchanged
    EXPECT_EQ(text(rows[0], "betreff"), "Ihre Amazon Bestellung von CD Eins");
    EXPECT_EQ(text(rows[0], "htm"), "email1");
    EXPECT_EQ(text(rows[0], "txt"), "email1");
    EXPECT_EQ(text(rows[1], "an"), "zoe@example.de");
    EXPECT_EQ(text(rows[1], "betreff"), "Ihre Amazon Bestellung von Vier");
    EXPECT_EQ(text(rows[1], "htm"), "email2");

    // Templates, literals, name and titles all in Windows-1252; the quantity shown but not
    // multiplied into the total.
    const std::string erwartet =
        "Hallo Max M\xFCller" + std::string(60 - name.size(), ' ') + "," + kV1 +
        "<P><STRONG> 2x CD Eins" + std::string(68, ' ') + "       10.00 \x80</STRONG>" +
        "<P><STRONG> 1x Spiel &amp; &lt;Zwei&gt;" + std::string(61, ' ') + "        5.50 \x80</STRONG>" +
        "<P><STRONG> 1x Drei" + std::string(71, ' ') + "        1.25 \x80</STRONG>" +
        "<P>zuz\xFCglich Versandkosten   2.00 \x80<P><STRONG>Gesamtsumme:    18.75 \x80</STRONG>" + kV2 + kV3;
    EXPECT_EQ(readFile(mail("email1.htm")), erwartet);
    EXPECT_EQ(readFile(mail("email1.txt")), erwartet);
    const std::string zweite = readFile(mail("email2.htm"));
    EXPECT_EQ(zweite.substr(0, 67), "Hallo Zoe" + std::string(57, ' ') + ",");
    EXPECT_NE(zweite.find("<P>zuz\xFCglich Versandkosten   3.50 \x80<P><STRONG>Gesamtsumme:    10.50 \x80</STRONG>"),
              std::string::npos);
    EXPECT_EQ(readFile(mail("email2.txt")), zweite);

    const auto archiv = saetze("umsatz.dbf");
    ASSERT_EQ(archiv.size(), 4u);
    EXPECT_EQ(text(archiv[1], "transaktnr"), "302-1111111-1111111");
    EXPECT_EQ(text(archiv[1], "angebotsnr"), "A2");
    EXPECT_EQ(text(archiv[1], "artikel"), "Spiel & <Zwei>"); // the table keeps the text as it is
    EXPECT_EQ(text(archiv[1], "name"), name);
    EXPECT_EQ(text(archiv[1], "datum"), "14.12.26");
    EXPECT_EQ(text(archiv[1], "zeit"), "09:30");
    EXPECT_EQ(text(archiv[1], "stadt"), "Bremen");
    EXPECT_DOUBLE_EQ(archiv[1].at("preis").number(), 5.5);
    EXPECT_DOUBLE_EQ(archiv[3].at("versand").number(), 3.5);
    EXPECT_DOUBLE_EQ(archiv[0].at("menge").number(), 2);
    EXPECT_DOUBLE_EQ(archiv[0].at("total").number(), 22);
    for (const Satz &s : archiv) {
        EXPECT_TRUE(s.at("verschickt").logical());
        EXPECT_TRUE(s.at("steuer").logical());
    }
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
    EXPECT_EQ(indexSchluessel("transaktnr.ntx"), "transaktnr+angebotsnr");
}

// The bytes read as Windows-1252 by the C library, not by the program's own tables (UTF-8);
// "<not Windows-1252>" when a byte stands for no character there.
std::string alsCp1252(const std::string &bytes) {
    iconv_t cd = ::iconv_open("UTF-8", "CP1252");
    std::string out(bytes.size() * 3 + 1, '\0');
    char *in = const_cast<char *>(bytes.data());
    char *o = out.data();
    std::size_t inRest = bytes.size(), outRest = out.size();
    const std::size_t r = ::iconv(cd, &in, &inRest, &o, &outRest);
    ::iconv_close(cd);
    if (r == static_cast<std::size_t>(-1))
        return "<not Windows-1252>";
    out.resize(out.size() - outRest);
    return out;
}

TEST_F(Versandlauf, NamesAndTitlesReachTheMailInWindows1252AndHeadersCannotBreak) {
    // As the import stores them, in OEM 850: "Käthe Weiß", "Die Ärzte", "Ümit Çelik", "Ça va".
    verkauf({zeile("0001", "kaethe@example.de", "K\x84the Wei\xE1", "Die \x8Erzte & <Band>", 1, 12.5, 2, "111", "A"),
             zeile("0002", "uemit@example.de\r\nBcc: alle@example.org", "\x9Amit \x80" "elik", "\x80" "a va\r\nLive", 2, 9,
                   0, "222", "B")});

    uebergeben(2);

    // The body byte for byte: every character one Windows-1252 byte, the columns where they were.
    const std::string erste = readFile(mail("email1.htm"));
    EXPECT_EQ(erste, "Hallo K\xE4the Wei\xDF" + std::string(50, ' ') + "," + kV1 +
                         "<P><STRONG> 1x Die \xC4rzte &amp; &lt;Band&gt;" + std::string(57, ' ') +
                         "       12.50 \x80</STRONG>"
                         "<P>zuz\xFCglich Versandkosten   2.00 \x80<P><STRONG>Gesamtsumme:    14.50 \x80</STRONG>" +
                         kV2 + kV3);
    const std::string zweite = alsCp1252(readFile(mail("email2.htm")));
    EXPECT_EQ(zweite.rfind("Hallo Ümit Çelik" + std::string(50, ' ') + ",", 0), 0u) << zweite;
    EXPECT_NE(zweite.find("<P><STRONG> 2x Ça va\r\nLive" + std::string(64, ' ') + "        9.00 €</STRONG>"),
              std::string::npos)
        << zweite;
    EXPECT_NE(alsCp1252(erste).find("Hallo Käthe Weiß"), std::string::npos);

    // What goes into mail headers: the subject converted as the body, no line breaks.
    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(alsCp1252(text(rows[0], "betreff")), "Ihre Amazon Bestellung von Die Ärzte & <Band>");
    EXPECT_EQ(alsCp1252(text(rows[1], "betreff")), "Ihre Amazon Bestellung von Ça va  Live");
    EXPECT_EQ(text(rows[1], "an"), "uemit@example.de  Bcc: alle@example.org");
    // The tables keep the text as the report gave it.
    EXPECT_EQ(text(saetze("umsatz.dbf")[1], "name"), "\x9Amit \x80" "elik");
}

// A buyer's lines that the table does not hold together still make one mail with the whole
// total; the mails come in the order of their shipments' first lines.
TEST_F(Versandlauf, AShipmentIsOneMailWhereverItsLinesStandArchivedLinesLongTitlesAndEarlierRuns) {
    const std::string lang = "Ein sehr langer Titel " + std::string(100, 'x') + " Ende";
    verkauf({zeile("0002", "a@example.de", "Anna", "  " + lang, 1, 3, 1, "111", "L1"),
             zeile("0001", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2"),
             zeile("0002", "a@example.de", "Anna", "Drei", 2, 5, 1, "333", "L3"),
             zeile("0001", "b@example.de", "Bert", "Vier", 1, 6, 0, "444", "L4"),
             zeile("0002", "a@example.de", "Anna", "F\x81nf", 1, 7, 0.5, "555", "L5")});
    // Line L2 was archived before; an earlier run left a row and a file beyond this run's.
    anhaengen("umsatz.dbf", {zeile("", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    writeFile(mail("email9.htm"), "alt");

    uebergeben(2);

    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 2u);
    const char *an[] = {"a@example.de", "b@example.de"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(text(rows[i], "an"), an[i]);
        EXPECT_EQ(text(rows[i], "htm"), "email" + std::to_string(i + 1));
    }
    EXPECT_FALSE(fs::exists(mail("email3.htm")));
    // The subject carries the whole trimmed title, the article line 75 characters of it.
    EXPECT_EQ(text(rows[0], "betreff"), "Ihre Amazon Bestellung von " + lang);
    EXPECT_EQ(readFile(mail("email1.htm")),
              "Hallo Anna" + std::string(56, ' ') + "," + kV1 + "<P><STRONG> 1x " + ("  " + lang).substr(0, 75) +
                  "        3.00 \x80</STRONG>" + "<P><STRONG> 2x Drei" + std::string(71, ' ') +
                  "        5.00 \x80</STRONG>" + "<P><STRONG> 1x F\xFCnf" + std::string(71, ' ') +
                  "        7.00 \x80</STRONG>" +
                  "<P>zuz\xFCglich Versandkosten   2.50 \x80<P><STRONG>Gesamtsumme:    17.50 \x80</STRONG>" + kV2 + kV3);
    const std::string zweite = readFile(mail("email2.htm"));
    EXPECT_EQ(zweite.rfind("Hallo Bert", 0), 0u);
    EXPECT_LT(zweite.find("Zwei"), zweite.find("Vier"));
    EXPECT_NE(zweite.find("Versandkosten   1.00 \x80<P><STRONG>Gesamtsumme:    11.00"), std::string::npos);
    EXPECT_EQ(readFile(mail("email2.txt")), zweite);
    EXPECT_EQ(readFile(mail("email9.htm")), "alt");

    const auto archiv = saetze("umsatz.dbf");
    ASSERT_EQ(archiv.size(), 5u); // L2 not appended again; the rest in table order
    EXPECT_EQ(text(archiv[0], "angebotsnr"), "L2");
    EXPECT_FALSE(archiv[0].at("verschickt").logical()); // left as it was
    const char *folge[] = {"L1", "L3", "L4", "L5"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(text(archiv[i + 1], "angebotsnr"), folge[i]);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
}

// Two lines with one order line key (the first goes into the history, the second is found
// there): both are mailed, the history takes the line once.
TEST_F(Versandlauf, ALineTwiceInTheSalesTableIsArchivedOnce) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 0, "111", "L1"),
             zeile("0002", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    uebergeben(2);
    const std::string body = readFile(mail("email1.htm"));
    EXPECT_NE(body.find("Eins"), body.rfind("Eins"));
    const auto archiv = saetze("umsatz.dbf");
    ASSERT_EQ(archiv.size(), 2u);
    EXPECT_EQ(text(archiv[0], "angebotsnr"), "L1");
    EXPECT_EQ(text(archiv[1], "angebotsnr"), "L2");
}

// Past 9999 buyers the shipment numbers start again: two buyers with one number get a mail
// each, with their own lines, names and totals.
TEST_F(Versandlauf, BuyersSharingAWrappedShipmentNumberGetAMailEach) {
    verkauf({zeile("0001", "x@example.de", "Xaver", "Eins", 1, 10, 2, "111", "A"),
             zeile("0001", "y@example.de", "Yvonne", "Zwei", 1, 20, 3, "222", "B"),
             zeile("0002", "z@example.de", "Zora", "Drei", 1, 30, 0, "333", "C"),
             zeile("0001", "x@example.de", "Xaver", "Vier", 1, 40, 0, "444", "D"),
             zeile("0001", "y@example.de", "Yvonne", "F\x81nf", 1, 50, 0, "555", "E")});

    uebergeben(3);

    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char *an, *name, *eigene, *fremde, *summe;
    } mails[] = {
        {"x@example.de", "Xaver", "Vier", "Zwei", "Versandkosten   2.00 \x80<P><STRONG>Gesamtsumme:    52.00"},
        {"y@example.de", "Yvonne", "F\xFCnf", "Vier", "Versandkosten   3.00 \x80<P><STRONG>Gesamtsumme:    73.00"},
        {"z@example.de", "Zora", "Drei", "Eins", "Versandkosten   0.00 \x80<P><STRONG>Gesamtsumme:    30.00"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(mails[i].an);
        EXPECT_EQ(text(rows[i], "an"), mails[i].an);
        const std::string body = readFile(mail("email" + std::to_string(i + 1) + ".htm"));
        EXPECT_EQ(body.rfind("Hallo " + std::string(mails[i].name), 0), 0u) << body;
        EXPECT_NE(body.find(mails[i].eigene), std::string::npos);
        EXPECT_EQ(body.find(mails[i].fremde), std::string::npos);
        EXPECT_NE(body.find(mails[i].summe), std::string::npos) << body;
    }
    EXPECT_EQ(saetze("umsatz.dbf").size(), 5u);
}

TEST_F(Versandlauf, EmptySalesTableEmptiesTheMailListAndCountsNothing) {
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    anhaengen("umsatz.dbf", {zeile("", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});

    uebergeben(0);

    EXPECT_TRUE(saetze("email.dbf").empty());
    EXPECT_EQ(saetze("umsatz.dbf").size(), 1u);
    EXPECT_TRUE(fs::is_empty(daten / "email"));
}

TEST_F(Versandlauf, LastShipmentWithBlankNumberGetsFreshBodyFiles) {
    // An earlier run left email2 for another buyer: the row of this run must not point at it.
    writeFile(mail("email2.htm"), "Hallo Fremder");
    writeFile(mail("email2.txt"), "Hallo Fremder");
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2"),
             zeile("", "b@example.de", "Bert", "Drei", 1, 5, 0, "222", "L3")});

    uebergeben(2);

    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[1], "an"), "b@example.de");
    EXPECT_EQ(text(rows[1], "htm"), "email2");
    const std::string body = readFile(mail("email2.htm"));
    EXPECT_EQ(body.rfind("Hallo Bert", 0), 0u);
    EXPECT_NE(body.find("Zwei"), std::string::npos);
    EXPECT_NE(body.find("Drei"), std::string::npos);
    EXPECT_EQ(readFile(mail("email2.txt")), body);
}

TEST_F(Versandlauf, MissingTemplatesGiveEmptyParts) {
    fs::remove(daten / "Vorlage2.htm");
    verkauf({zeile("0001", "a@example.de", "A", "Eins", 1, 3, 1, "111", "L1")});
    uebergeben(1);
    const std::string body = readFile(mail("email1.htm"));
    EXPECT_EQ(body.substr(body.size() - std::string(kV3).size() - 11), " \x80</STRONG>" + std::string(kV3));
}

// While it lives, no file of this process may grow beyond a size: a full disk for the file
// that reaches it first.
class Dateigrenze {
public:
    explicit Dateigrenze(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &vorher_);
        signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit r = vorher_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~Dateigrenze() {
        ::setrlimit(RLIMIT_FSIZE, &vorher_);
        ::signal(SIGXFSZ, signal_);
    }

private:
    rlimit vorher_{};
    void (*signal_)(int) = nullptr;
};

// A body or row that cannot be written stops the run before anything changed: verkauf, umsatz
// and the mail list stay byte for byte, no work file is left, and the message names the file
// and why.
TEST_F(Versandlauf, AFileThatCannotBeWrittenStopsTheRunBeforeAnythingIsArchived) {
    struct Fall {
        const char *was;
        int einzeln;      // one-line shipments
        int langeZeilen;  // lines of one more shipment after them
        rlim_t grenze;    // largest file size (0: none)
        bool ohneOrdner;
        std::string datei, grund;
    };
    const Fall faelle[] = {
        {"mail folder removed", 2, 0, 0, true, "email/email1.htm", "der Ordner " + (daten / "email").string() + " fehlt"},
        {"body too large", 2, 90, 8192, false, "email/email3.htm", "die Datei wird zu gro\xE1"},
        {"rows too many", 40, 0, 8192, false, "email.dbf", "die Datei wird zu gro\xE1"},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.was);
        fs::remove_all(daten / "email");
        fs::create_directory(daten / "email");
        ASSERT_TRUE(db::useArea("verkauf.dbf", {}, db::inNewArea(db::Share::Exclusive)));
        db::zap();
        db::closeArea();
        std::vector<Satz> zeilen;
        for (int i = 1; i <= f.einzeln; ++i)
            zeilen.push_back(zeile(t::padL(std::to_string(i), 4, '0'), "k" + std::to_string(i) + "@example.de", "K",
                                   "Titel", 1, 1, 0, "T" + std::to_string(i), "A"));
        for (int i = 1; i <= f.langeZeilen; ++i)
            zeilen.push_back(zeile("9999", "lang@example.de", "L", "Langer Titel " + std::to_string(i), 1, 1, 0, "L",
                                   std::to_string(i)));
        verkauf(zeilen);
        anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
        if (f.ohneOrdner)
            fs::remove_all(daten / "email");
        const std::string verkaufVorher = bytes("verkauf.dbf"), umsatzVorher = bytes("umsatz.dbf"),
                          emailVorher = bytes("email.dbf");

        Ergebnis e;
        {
            std::optional<Dateigrenze> grenze;
            if (f.grenze)
                grenze.emplace(f.grenze);
            e = laufen();
        }

        EXPECT_EQ(e.ausgang, Ausgang::NichtGeschrieben);
        EXPECT_EQ(e.mails, 0);
        EXPECT_EQ(e.meldung, "Die Datei " + (daten / f.datei).string() + " konnte nicht geschrieben werden: " + f.grund +
                                 ".\nEs wurde nichts ge\x84ndert.");
        EXPECT_EQ(bytes("verkauf.dbf"), verkaufVorher);
        EXPECT_EQ(bytes("umsatz.dbf"), umsatzVorher);
        EXPECT_EQ(bytes("email.dbf"), emailVorher);
        EXPECT_EQ(arbeitsdateien(), "");
    }
}

// Another program holds one of the run's tables: the run ends refused and changes nothing.
TEST_F(Versandlauf, ATableHeldByAnotherProgramEndsTheRunBeforeAnythingChanges) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1")});
    anhaengen("umsatz.dbf", {zeile("", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    for (const char *tabelle : {"verkauf.dbf", "umsatz.dbf", "email.dbf"}) {
        SCOPED_TRACE(tabelle);
        std::map<std::string, std::string> inhalt;
        for (const char *d : {"verkauf.dbf", "umsatz.dbf", "email.dbf"})
            inhalt[d] = bytes(d);
        const fs::path datei = daten / tabelle;
        Holder anderer([&] { return db::useArea(datei.string(), "ANDERER", db::inNewArea(db::Share::Exclusive)); });
        ASSERT_TRUE(anderer.ok());

        const Ergebnis e = laufen();

        EXPECT_EQ(e.ausgang, Ausgang::Verweigert);
        EXPECT_EQ(e.meldung, "");
        ASSERT_TRUE(rt::lastDefaulted());
        EXPECT_EQ(rt::lastDefaulted()->file, datei.string()); // for the standard message
        for (const auto &[d, b] : inhalt)
            EXPECT_EQ(bytes(d), b) << d;
        EXPECT_FALSE(fs::exists(daten / "transaktnr.ntx"));
        EXPECT_TRUE(fs::is_empty(daten / "email"));
    }
}

// A run killed at any moment leaves every sales line in verkauf or in umsatz, never in neither,
// and no row of the mail list without its body.
TEST_F(Versandlauf, ARunKilledAnywhereLosesNoSalesLine) {
    std::vector<Satz> zeilen;
    std::set<std::string> schluessel;
    for (int i = 1; i <= 1000; ++i) {
        const std::string nr = std::to_string(i), paar = std::to_string((i + 1) / 2); // two lines a mail
        zeilen.push_back(zeile(t::padL(paar, 4, '0'), "k" + paar + "@example.de", "K" + paar, "Titel " + nr, 1, 2, 1,
                               "T" + nr, "A"));
        schluessel.insert("T" + nr + "A");
    }
    verkauf(zeilen);
    anhaengen("umsatz.dbf", {zeilen[0], zeilen[7]}); // archived before: the run leaves them
    fs::copy(daten, root / "vorher", fs::copy_options::recursive);

    const auto arbeit = [] { kw::versand::lauf(); };
    // The phases as the files show them: the history grows once the archiving has begun, and
    // verkauf shrinks when it is emptied.
    const auto groesse = [&](const char *d) { return static_cast<long>(fs::file_size(daten / d)); };
    const long umsatzVorher = groesse("umsatz.dbf"), verkaufVorher = groesse("verkauf.dbf");
    const auto archiviert = [&] {
        std::error_code f;
        return static_cast<long>(fs::file_size(daten / "umsatz.dbf", f)) > umsatzVorher;
    };
    const auto geleert = [&] {
        std::error_code f;
        return static_cast<long>(fs::file_size(daten / "verkauf.dbf", f)) < verkaufVorher;
    };
    const kwtest::ForkTiming lauf = kwtest::timeForked(arbeit, {archiviert, geleert});
    ASSERT_TRUE(WIFEXITED(lauf.status) && WEXITSTATUS(lauf.status) == 0);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
    const long archiv = lauf.phases[0], leer = lauf.phases[1];
    ASSERT_GT(archiv, 0) << "the history never grew";
    ASSERT_GT(leer, archiv) << "verkauf was not emptied after the archiving";

    // Every other kill while the mails are written, the others while the lines are archived
    // (counted from the moment the history grows).
    std::mt19937 zufall(4711);
    std::uniform_int_distribution<long> schreibend(0, archiv * 4 / 5), archivierend(0, (leer - archiv) / 2);
    int vorArchiv = 0, imArchiv = 0, geleerteGetoetet = 0, fertig = 0;
    for (int runde = 0; runde < 12; ++runde) {
        SCOPED_TRACE("round " + std::to_string(runde));
        // Everything as before the first run, the work files and the mark of a killed run too.
        fs::remove_all(daten);
        fs::copy(root / "vorher", daten, fs::copy_options::recursive);
        const kwtest::ForkRun l = runde % 2 ? kwtest::runForked(arbeit, archivierend(zufall), archiviert)
                                            : kwtest::runForked(arbeit, schreibend(zufall));

        std::set<std::string> da;
        for (const char *d : {"verkauf.dbf", "umsatz.dbf"})
            for (const Satz &z : saetze(d))
                da.insert(text(z, "transaktnr") + text(z, "angebotsnr"));
        const bool leerGemacht = saetze("verkauf.dbf").empty();
        if (!l.killedInWork())
            ++fertig;
        else
            (leerGemacht ? geleerteGetoetet : saetze("umsatz.dbf").size() == 2 ? vorArchiv : imArchiv)++;
        for (const std::string &k : schluessel)
            if (!da.count(k)) {
                ADD_FAILURE() << "line " << k << " is in neither table";
                break;
            }
        for (const Satz &r : saetze("email.dbf"))
            EXPECT_TRUE(fs::exists(mail(text(r, "htm") + ".htm")) && fs::exists(mail(text(r, "htm") + ".txt")))
                << text(r, "htm");
    }
    std::cout << "killed runs (a run of " << lauf.micros << " us, archiving from " << archiv << " us, verkauf emptied at "
              << leer << " us): " << vorArchiv << " before archiving, " << imArchiv << " while archiving, "
              << geleerteGetoetet << " after emptying verkauf; " << fertig << " ended before the kill\n";
    EXPECT_GE(vorArchiv, 1) << "no kill landed while the mails were written";
    EXPECT_GE(imArchiv, 1) << "no kill landed while the lines were archived";
}

// A run killed past its mark (its mails and archive ready, the old list still in place), then an
// import before the next run: that run completes the killed one, its mails and its lines out of
// verkauf, and leaves the new line to the run after it.
TEST_F(Versandlauf, ARunKilledPastItsMarkIsCompletedByTheNextAndANewLineWaits) {
    verkauf({zeile("0001", "a@example.de", "Anna", "Eins", 1, 3, 1, "111", "L1"),
             zeile("0002", "b@example.de", "Bert", "Zwei", 1, 4, 1, "222", "L2")});
    anhaengen("email.dbf", {{{"an", "alt@example.de"}, {"htm", "email1"}, {"txt", "email1"}}});
    fs::copy(daten, root / "vorher", fs::copy_options::recursive);
    const std::string listeVorher = bytes("email.dbf");
    auto vonVorn = [&] {
        fs::remove_all(daten);
        fs::copy(root / "vorher", daten, fs::copy_options::recursive);
    };
    // The last operation at which a kill leaves the mark beside the old list.
    const fs::path zahl = root / "zahl";
    ASSERT_TRUE(wentThrough(forkedStatus([&] {
        rt::io::setFaults({.writesOnly = true});
        kw::versand::lauf();
        std::ofstream(zahl) << rt::io::faultReport().operations;
    })));
    std::uint64_t n = 0;
    std::ifstream(zahl) >> n;
    for (; n > 0; --n) {
        vonVorn();
        forkedStatus([n] {
            rt::io::setFaults({.fault = rt::io::Fault::End, .at = n, .writesOnly = true});
            kw::versand::lauf();
        });
        if (fs::exists(daten / "versandlauf.offen") && bytes("email.dbf") == listeVorher)
            break;
    }
    ASSERT_GT(n, 0u);
    EXPECT_EQ(saetze("umsatz.dbf").size(), 2u);
    anhaengen("verkauf.dbf", {zeile("0003", "c@example.de", "Cleo", "Drei", 1, 5, 1, "333", "L3")});

    const Ergebnis e = laufen();
    EXPECT_EQ(e.ausgang, Ausgang::Nachgeholt);
    EXPECT_EQ(e.mails, 2);
    EXPECT_EQ(e.meldung, "Der unterbrochene Versandlauf ist jetzt abgeschlossen: 2 Emails an Postkurier \x81" "bergeben."
                         "\nDie Verk\x84ufe, die noch in der Tabelle verkauf.dbf stehen, versendet der n\x84" "chste "
                         "Versandlauf.");
    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[1], "an"), "b@example.de");
    EXPECT_EQ(readFile(mail("email2.htm")).rfind("Hallo Bert", 0), 0u);
    const auto rest = saetze("verkauf.dbf");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(text(rest[0], "angebotsnr"), "L3");
    EXPECT_EQ(saetze("umsatz.dbf").size(), 2u);
    EXPECT_EQ(arbeitsdateien(), "");

    uebergeben(1);
    ASSERT_EQ(saetze("email.dbf").size(), 1u);
    EXPECT_EQ(text(saetze("email.dbf")[0], "an"), "c@example.de");
    EXPECT_EQ(saetze("umsatz.dbf").size(), 3u);
    EXPECT_TRUE(saetze("verkauf.dbf").empty());
}

TEST_F(Versandlauf, MoreThan999MailsKeepTheirOwnBodyFiles) {
    std::vector<Satz> zeilen;
    for (int i = 1; i <= 1001; ++i)
        zeilen.push_back(zeile(t::padL(std::to_string(i), 4, '0'), "k" + std::to_string(i) + "@example.de",
                               "K" + std::to_string(i), "Titel " + std::to_string(i), 1, 1, 0,
                               "T" + std::to_string(i), "A"));
    verkauf(zeilen);

    uebergeben(1001);

    const auto rows = saetze("email.dbf");
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(text(rows[998], "htm"), "email999");
    EXPECT_EQ(text(rows[999], "htm"), "email1000");
    EXPECT_EQ(text(rows[1000], "txt"), "email1001");
    EXPECT_EQ(readFile(mail("email1.htm")).rfind("Hallo K1 ", 0), 0u);
    EXPECT_EQ(readFile(mail("email1001.htm")).rfind("Hallo K1001 ", 0), 0u);
    EXPECT_EQ(saetze("umsatz.dbf").size(), 1001u);
}

} // namespace
