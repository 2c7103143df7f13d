#include "import/stapel.h"
#include "import/bericht_fixture.h"
#include "import/datenordner.h"
#include "support/child/fork_holder.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/db/index/ntx.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace db = rt::db;
namespace t = rt::text;

namespace {

using kwtest::Bestellung;
using kwtest::Satz;

std::string trimmed(const rt::Value &v) { return t::trim(v.text()); }

class Import : public kwtest::Datenordner {
protected:
    std::vector<std::string> meldungen;

    long importieren(const std::string &bytes, bool steuer = true) {
        std::string name = datei("bericht.txt", bytes);
        return kw::stapel::importieren(name, steuer, [this](const std::string &m) { meldungen.push_back(m); }).zaehler;
    }

    // (key, record number) of an index file in key order.
    std::vector<std::pair<std::string, std::uint32_t>> schluessel(const std::string &ntx) {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        auto index = db::NtxIndex::open(pfad(ntx), true);
        db::NtxCursor c(*index);
        for (bool ok = c.first(); ok; ok = c.next())
            out.emplace_back(t::trim(c.key()), c.recno());
        return out;
    }

    // The first import of a report (the day's backups made first), the history replaced.
    kw::stapel::Ergebnis erstimportieren(const std::string &bytes) {
        return kw::stapel::erstimportieren(datei("bericht.txt", bytes), false,
                                           kw::stapel::sicherungsNamen(t::todayText()),
                                           [this](const std::string &m) { meldungen.push_back(m); });
    }

    std::string ausdruck(const std::string &ntx) { return db::NtxIndex::open(pfad(ntx), true)->keyDef().expression; }

    std::vector<std::string> spalte(const std::vector<Satz> &saetze, const std::string &feld) {
        std::vector<std::string> out;
        for (const Satz &s : saetze)
            out.push_back(s.at(feld).isText() ? trimmed(s.at(feld)) : t::str(s.at(feld).number(), 3));
        return out;
    }

    static Satz schluesselSatz(const std::string &order, const std::string &listing) {
        return {{"transaktnr", order}, {"angebotsnr", listing}, {"email", "alt@example.de"}};
    }
};

// Buyers A (one line), B (the line 1+2+3 and a second one), C (one), D (three), E (its line is
// cancelled already), F (its line is in the sales history), G, H, I.
std::vector<Bestellung> bestellungen() {
    return {
        {"302-0000001-0000001", "L-A1", "anna@example.de", 1, "Die \xC4rzte - Jazz ist anders", "J\xD6RG M\xDCLLER"},
        {"302-0000002-0000002", "L-B1", "bernd@example.de", 1, "Gr\xF6nemeyer - Mensch", "bernd wei\xDF"},
        {"302-0000003-0000003", "L-D1", "dieter@example.de", 1},
        {"302-0000002-0000002", "L-B1", "bernd@example.de", 2, "Gr\xF6nemeyer - Mensch", "bernd wei\xDF"},
        {"302-0000002-0000002", "L-B2", "bernd@example.de", 1},
        {"302-0000004-0000004", "L-C1", "carla@example.de", 1},
        {"302-0000003-0000003", "L-D2", "dieter@example.de", 1},
        {"302-0000002-0000002", "L-B1", "bernd@example.de", 3, "Gr\xF6nemeyer - Mensch", "bernd wei\xDF"},
        {"302-0000005-0000005", "L-E1", "emil@example.de", 1},
        {"302-0000003-0000003", "L-D3", "dieter@example.de", 1},
        {"302-0000006-0000006", "L-F1", "frieda@example.de", 1},
        {"302-0000007-0000007", "L-G1", "gustav@example.de", 1},
        {"302-0000008-0000008", "L-H1", "heike@example.de", 1},
        {"302-0000009-0000009", "L-I1", "ida@example.de", 1},
    };
}

TEST_F(Import, ReportIntoSalesTable) {
    anhaengen("storno", {schluesselSatz("302-0000005-0000005", "L-E1")});
    anhaengen("umsatz", {schluesselSatz("302-0000006-0000006", "L-F1"), schluesselSatz("302-0000009-0000009", "L-X")});
    std::string report = kwtest::bericht(bestellungen());
    ASSERT_NE(report.find("\r\n"), std::string::npos);

    EXPECT_EQ(importieren(report), 12);
    EXPECT_TRUE(meldungen.empty());

    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 10u);
    EXPECT_EQ(spalte(verkauf, "angebotsnr"),
              (std::vector<std::string>{"L-A1", "L-B1", "L-D1", "L-B2", "L-C1", "L-D2", "L-D3", "L-G1", "L-H1", "L-I1"}));
    EXPECT_EQ(spalte(verkauf, "menge"), (std::vector<std::string>{"  1", "  6", "  1", "  1", "  1", "  1", "  1", "  1", "  1", "  1"}));
    EXPECT_EQ(spalte(verkauf, "anzahl"), (std::vector<std::string>{"  1", "  2", "  3", "  2", "  1", "  3", "  3", "  1", "  1", "  1"}));
    EXPECT_EQ(spalte(verkauf, "sendung"),
              (std::vector<std::string>{"0001", "0002", "0004", "0002", "0003", "0004", "0004", "0005", "0006", "0007"}));
    for (const Satz &s : verkauf)
        EXPECT_FALSE(s.at("_deleted").logical());

    // Every field of the first line.
    const Satz &a = verkauf[0];
    EXPECT_EQ(a.at("transaktnr").text(), "302-0000001-0000001");
    EXPECT_EQ(a.at("datum").text(), "05.03.08");
    EXPECT_EQ(a.at("zeit").text(), "09:41");
    EXPECT_EQ(trimmed(a.at("artikel")), "Die \x8Erzte - Jazz ist anders");
    EXPECT_EQ(trimmed(a.at("sku")), "CD-1");
    EXPECT_DOUBLE_EQ(a.at("preis").number(), 9.99);
    EXPECT_DOUBLE_EQ(a.at("versand").number(), 3);
    EXPECT_DOUBLE_EQ(a.at("menge").number(), 1);
    EXPECT_DOUBLE_EQ(a.at("total").number(), 12.99);
    EXPECT_EQ(trimmed(a.at("email")), "anna@example.de");
    EXPECT_EQ(trimmed(a.at("name")), "J\x94rg M\x81ller");
    EXPECT_EQ(trimmed(a.at("empfaenger")), "J\x94rg M\x81ller");
    EXPECT_EQ(trimmed(a.at("adresse1")), "Hauptstra\xE1" "e 5");
    EXPECT_EQ(trimmed(a.at("adresse2")), "");
    EXPECT_EQ(trimmed(a.at("stadt")), "K\x94ln");
    EXPECT_EQ(trimmed(a.at("plz")), "50667");
    EXPECT_EQ(trimmed(a.at("land")), "Deutschland");
    EXPECT_EQ(trimmed(a.at("kommentar")), "");
    EXPECT_TRUE(a.at("steuer").logical());
    EXPECT_EQ(trimmed(a.at("angebotsnr")), "L-A1");
    EXPECT_EQ(trimmed(verkauf[1].at("artikel")), "Gr\x94nemeyer - Mensch");
    EXPECT_EQ(trimmed(verkauf[1].at("name")), "Bernd Wei\xE1");

    // The index files match the table.
    std::vector<std::pair<std::string, std::uint32_t>> email{
        {"anna@example.de", 1},   {"bernd@example.de", 2},  {"bernd@example.de", 4}, {"carla@example.de", 5},
        {"dieter@example.de", 3}, {"dieter@example.de", 6}, {"dieter@example.de", 7}, {"gustav@example.de", 8},
        {"heike@example.de", 9},  {"ida@example.de", 10}};
    EXPECT_EQ(schluessel("verkauf.ntx"), email);
    EXPECT_EQ(t::upper(ausdruck("verkauf.ntx")), "EMAIL");
    auto sku = schluessel("verkauf2.ntx");
    ASSERT_EQ(sku.size(), 10u);
    EXPECT_EQ(sku[0].first, "CD-1");
    EXPECT_EQ(t::upper(ausdruck("verkauf2.ntx")), "SKU");
    EXPECT_EQ(t::upper(ausdruck("verktemp.ntx")), "TRANSAKTNR+ANGEBOTSNR");
    EXPECT_EQ(t::upper(ausdruck("transaktnr.ntx")), "UMSATZ->TRANSAKTNR+UMSATZ->ANGEBOTSNR");
    EXPECT_EQ(schluessel("transaktnr.ntx").size(), 2u);

    // Every report line staged, the header first; the CR stays in the last column.
    auto import = saetze("import");
    ASSERT_EQ(import.size(), 15u);
    EXPECT_EQ(trimmed(import[0].at("a")), "order-id");
    EXPECT_EQ(trimmed(import[1].at("f")), "Die \xC4rzte - Jazz ist anders");
    EXPECT_EQ(trimmed(import[0].at("z")), "col26\r");
    for (std::size_t i = 1; i < import.size(); ++i)
        EXPECT_EQ(trimmed(import[i].at("z")), "\r");

    // storno and umsatz are only read.
    EXPECT_EQ(saetze("storno").size(), 1u);
    EXPECT_EQ(saetze("umsatz").size(), 2u);
}

TEST_F(Import, ClosesOnlyTheTablesItOpened) {
    ASSERT_TRUE(db::useArea("OPTIONS.DBF", "OPTIONS", db::inNewArea()));
    importieren(kwtest::bericht({{"302-1", "L1", "a@x.de"}}));
    EXPECT_NE(db::select("OPTIONS"), 0);
    for (const char *alias : {"verkauf", "import", "storno", "umsatz"})
        EXPECT_EQ(db::select(alias), 0) << alias;
}

TEST_F(Import, WithoutVatAndWithOnlyTheHeader) {
    EXPECT_EQ(importieren(kwtest::bericht({{"302-1", "L1", "a@x.de"}}), false), 1);
    EXPECT_FALSE(saetze("verkauf").at(0).at("steuer").logical());
    EXPECT_EQ(importieren(kwtest::berichtKopf()), 0);
    EXPECT_EQ(saetze("verkauf").size(), 1u);
    EXPECT_EQ(saetze("import").size(), 1u);
}

TEST_F(Import, LinesLeftFromAnEarlierImport) {
    importieren(kwtest::bericht({{"302-1", "L1", "x@x.de"}, {"302-1", "L2", "x@x.de"}}));
    ASSERT_EQ(spalte(saetze("verkauf"), "anzahl"), (std::vector<std::string>{"  2", "  2"}));
    EXPECT_EQ(importieren(kwtest::bericht({{"302-2", "L3", "x@x.de"}, {"302-3", "L4", "a@x.de"}})), 2);
    auto verkauf = saetze("verkauf");
    EXPECT_EQ(spalte(verkauf, "anzahl"), (std::vector<std::string>{"  2", "  2", "  1", "  1"}));
    EXPECT_EQ(spalte(verkauf, "sendung"), (std::vector<std::string>{"0002", "0002", "0002", "0001"}));
}

// A report imported again before the mail run or an undo brings the same order lines once
// more: none is added, counted or changed. Lines of a report among those lines come in.
TEST_F(Import, SameReportAgainIsTheSameOrderLines) {
    std::string report = kwtest::bericht({{"302-1", "L1", "x@x.de", 2}});
    EXPECT_EQ(importieren(report), 1);
    EXPECT_EQ(importieren(report), 0);
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 1u);
    EXPECT_DOUBLE_EQ(verkauf[0].at("menge").number(), 2);

    ASSERT_TRUE(kw::stapel::leeren("verkauf.dbf"));
    anhaengen("storno", {schluesselSatz("302-0000005-0000005", "L-E1")});
    anhaengen("umsatz", {schluesselSatz("302-0000006-0000006", "L-F1")});
    const std::vector<Bestellung> b = bestellungen();
    report = kwtest::bericht(b);
    EXPECT_EQ(importieren(report), 12);
    std::map<std::string, std::string> nachErstem;
    for (const char *d : {"verkauf.dbf", "verkauf.ntx", "verkauf2.ntx"})
        nachErstem[d] = bytes(d);
    EXPECT_EQ(importieren(report), 0);
    for (const char *d : {"verkauf.dbf", "verkauf.ntx", "verkauf2.ntx"})
        EXPECT_EQ(bytes(d), nachErstem[d]) << d;

    // Bernd's order line 1+2+3 twice more, beside a new line of his and one of a new buyer.
    EXPECT_EQ(importieren(kwtest::bericht({b[1], {"302-0000002-0000002", "L-B3", "bernd@example.de", 4}, b[3],
                                           {"302-0000010-0000010", "L-J1", "jana@example.de"}})),
              2);
    verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 12u);
    EXPECT_DOUBLE_EQ(verkauf[1].at("menge").number(), 6);
    EXPECT_EQ(spalte({verkauf[10], verkauf[11]}, "angebotsnr"), (std::vector<std::string>{"L-B3", "L-J1"}));
    EXPECT_DOUBLE_EQ(verkauf[10].at("menge").number(), 4);
    EXPECT_EQ(spalte(verkauf, "sendung"), (std::vector<std::string>{"0001", "0002", "0004", "0002", "0003", "0004",
                                                                    "0004", "0005", "0006", "0007", "0002", "0008"}));
}

// A staged line without an order number (an empty line, as at the end of many reports) is no
// order line: it is neither converted nor counted, and no buyer's shipment number moves.
TEST_F(Import, LinesWithoutAnOrderNumberAreNoOrderLines) {
    const std::vector<Bestellung> b = {{"302-2", "L2", "b@x.de"}, {"302-1", "L1", "a@x.de"}, {"302-3", "L3", "c@x.de"}};
    const std::string report = kwtest::bericht(b);
    const std::string zeilen = kwtest::berichtZeile(b[1]) + kwtest::berichtZeile(b[2]);
    const std::pair<const char *, std::string> faelle[] = {
        {"without", report},
        {"one empty line at the end", report + "\r\n"},
        {"two empty lines at the end", report + "\r\n\r\n"},
        {"an empty line of LF alone", report + "\n"},
        {"an empty line between", kwtest::berichtKopf() + kwtest::berichtZeile(b[0]) + "\r\n" + zeilen},
        {"blanks and TABs", report + "  \t \t\r\n"},
    };
    for (const auto &[name, bytes] : faelle) {
        ASSERT_TRUE(kw::stapel::leeren("verkauf.dbf"));
        EXPECT_EQ(importieren(bytes), 3) << name;
        auto verkauf = saetze("verkauf");
        EXPECT_EQ(spalte(verkauf, "transaktnr"), (std::vector<std::string>{"302-2", "302-1", "302-3"})) << name;
        EXPECT_EQ(spalte(verkauf, "sendung"), (std::vector<std::string>{"0002", "0001", "0003"})) << name;
    }
    EXPECT_EQ(saetze("import").size(), 5u) << "the line is staged all the same";

    // The first import the same.
    const kw::stapel::Ergebnis erst = erstimportieren(report + "\r\n\r\n");
    EXPECT_EQ(erst.zaehler, 3);
    EXPECT_EQ(spalte(saetze("umsatz"), "transaktnr"), (std::vector<std::string>{"302-1", "302-2", "302-3"}));
    EXPECT_TRUE(meldungen.empty());
}

// Report lines of one order line end as one line that states what the buyer paid for all of
// them: the sums of quantity, price, postage and total (the postage read with its decimal
// comma, like the price).
TEST_F(Import, MergedLineCarriesTheSumsOfItsAmounts) {
    Bestellung eins{"302-1", "L1", "a@x.de", 1}, zwei{"302-1", "L1", "a@x.de", 2}, drei{"302-1", "L1", "a@x.de", 3};
    eins.preis = "1,00", eins.versand = "3,50", eins.total = "4,50";
    zwei.preis = "2,00", zwei.versand = "0,00", zwei.total = "2,00";
    drei.preis = "3,00", drei.versand = "0,00", drei.total = "3,00";
    Bestellung b1{"302-2", "L2", "b@x.de", 1}, b2{"302-2", "L2", "b@x.de", 1};
    b1.preis = "7,25", b1.versand = "3,50", b1.total = "10,75";
    b2.preis = "2,75", b2.versand = "1,50", b2.total = "4,25";
    const std::string report = kwtest::bericht({eins, b1, zwei, drei, b2});
    const auto pruefen = [](const std::vector<Satz> &zeilen, const char *was) {
        ASSERT_EQ(zeilen.size(), 2u) << was;
        for (const auto &[z, menge, preis, versand, total] :
             {std::tuple{0, 6.0, 6.0, 3.5, 9.5}, std::tuple{1, 2.0, 10.0, 5.0, 15.0}}) {
            const Satz &s = zeilen[static_cast<std::size_t>(z)];
            EXPECT_DOUBLE_EQ(s.at("menge").number(), menge) << was << " " << z;
            EXPECT_DOUBLE_EQ(s.at("preis").number(), preis) << was << " " << z;
            EXPECT_DOUBLE_EQ(s.at("versand").number(), versand) << was << " " << z;
            EXPECT_DOUBLE_EQ(s.at("total").number(), total) << was << " " << z;
        }
    };
    EXPECT_EQ(importieren(report), 5);
    pruefen(saetze("verkauf"), "import");
    const kw::stapel::Ergebnis erst = erstimportieren(report);
    EXPECT_EQ(erst.zaehler, 5);
    pruefen(saetze("umsatz"), "first import");
}

// Two lines of one order line from before (their merge could not have a lock then): the merge
// adds the later one to the kept one only under both record locks. A lock that another
// program holds on either leaves both lines as they are; the table, which the import writes
// whole at its end and so needs to itself then, cannot be had while that program holds it
// open, and nothing changes. Opened exclusively, as the program opens its tables until an
// article analysis, the table cannot be had at all and nothing changes either.
TEST_F(Import, RefusedLockInTheMergeKeepsBothLines) {
    const auto alt = [](double menge, double preis, double versand) {
        return Satz{{"transaktnr", "302-1"}, {"angebotsnr", "L1"}, {"email", "a@x.de"}, {"menge", menge},
                    {"preis", preis},        {"versand", versand}, {"total", preis + versand},
                    {"anzahl", 2},           {"sendung", "0001"}};
    };
    struct Fall {
        const char *name;
        bool exklusiv;
        std::uint32_t gesperrt; // the record another program holds locked
    } faelle[] = {
        {"no lock held", false, 0},
        {"kept line locked", false, 1},
        {"later line locked", false, 2},
        {"kept line locked, tables opened exclusively", true, 1},
    };
    const std::string report = datei("bericht.txt", kwtest::bericht({{"302-2", "L2", "b@x.de"}}));
    // A refused open is defaulted, as the program's error handler does after its message.
    const rt::ErrorHandler handler =
        rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(kw::stapel::leeren("verkauf.dbf"));
        anhaengen("verkauf", {alt(2, 2, 3.5), alt(3, 3, 0)});
        const std::string vorher = bytes("verkauf.dbf");
        const bool warExklusiv = db::setExclusive(f.exklusiv);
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
        const kw::stapel::Ergebnis e =
            kw::stapel::importieren(report, true, [this](const std::string &m) { meldungen.push_back(m); });
        andere.reset();
        db::setExclusive(warExklusiv);

        auto verkauf = saetze("verkauf");
        if (f.exklusiv || f.gesperrt) {
            // The lines stay as they are: the merge leaves both under the refused lock, and
            // the table, written whole at the end, cannot be had while the other program
            // holds it open.
            EXPECT_EQ(e.ausgang, kw::stapel::Ausgang::Verweigert);
            EXPECT_EQ(bytes("verkauf.dbf"), vorher);
            continue;
        }
        EXPECT_EQ(e.ausgang, kw::stapel::Ausgang::Importiert);
        EXPECT_EQ(e.zaehler, 1);
        EXPECT_EQ(spalte(verkauf, "transaktnr").back(), "302-2");
        EXPECT_EQ(verkauf.back().at("sendung").text(), "0002");
        ASSERT_EQ(verkauf.size(), 2u);
        EXPECT_DOUBLE_EQ(verkauf[0].at("menge").number(), 5);
        EXPECT_DOUBLE_EQ(verkauf[0].at("preis").number(), 5);
        EXPECT_DOUBLE_EQ(verkauf[0].at("versand").number(), 3.5);
        EXPECT_DOUBLE_EQ(verkauf[0].at("total").number(), 8.5);
        EXPECT_DOUBLE_EQ(verkauf[0].at("anzahl").number(), 2) << "counted before, kept";
        for (const Satz &s : verkauf)
            EXPECT_FALSE(s.at("_deleted").logical());
    }
    rt::setErrorHandler(handler);
    EXPECT_TRUE(meldungen.empty());
}

// The count is the number of report lines whose order line is in the sales table afterwards:
// a merged line counts for every report line in it, also when a filter takes it out.
TEST_F(Import, CountIsTheReportLinesWhoseLineIsLeft) {
    anhaengen("storno", {schluesselSatz("302-1", "L1")});
    // A line of an earlier import, shipped since: the report's 302-2 lines are that order line
    // again and do not count.
    anhaengen("verkauf", {{{"transaktnr", "302-2"}, {"angebotsnr", "L2"}, {"email", "b@x.de"}, {"menge", 1}, {"anzahl", 1}}});
    anhaengen("umsatz", {schluesselSatz("302-2", "L2")});
    const std::string report = kwtest::bericht({{"302-1", "L1", "a@x.de", 1},
                                                {"302-2", "L2", "b@x.de"},
                                                {"302-1", "L1", "a@x.de", 2},
                                                {"302-3", "L3", "c@x.de"},
                                                {"302-2", "L2", "b@x.de"},
                                                {"302-1", "L1", "a@x.de"},
                                                {"302-3", "L3", "c@x.de", 4}});
    EXPECT_EQ(importieren(report), 2);
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 1u);
    EXPECT_EQ(trimmed(verkauf[0].at("transaktnr")), "302-3");
    EXPECT_DOUBLE_EQ(verkauf[0].at("menge").number(), 5);
}

TEST_F(Import, SameReportAfterTheFirstImportCountsNothing) {
    std::vector<Bestellung> b = bestellungen();
    const std::string report = kwtest::bericht(b);
    const kw::stapel::Ergebnis erst = erstimportieren(report);
    EXPECT_EQ(erst.ausgang, kw::stapel::Ausgang::Importiert);
    EXPECT_EQ(erst.zaehler, static_cast<long>(b.size()));
    EXPECT_EQ(saetze("umsatz").size(), 12u); // the 14 lines merged into 12
    EXPECT_EQ(importieren(report), 0);
    EXPECT_TRUE(saetze("verkauf").empty());
    EXPECT_TRUE(meldungen.empty());
}

// The first import empties nothing unless both backups were made; a backup it could not make
// is not left behind.
TEST_F(Import, FirstImportEmptiesNothingWithoutItsBackups) {
    anhaengen("storno", {schluesselSatz("302-6", "L6")});
    anhaengen("umsatz", {schluesselSatz("302-5", "L5")});
    anhaengen("verkauf", {schluesselSatz("302-7", "L7")});
    const std::string storno = bytes("storno.dbf"), umsatz = bytes("umsatz.dbf"), verkauf = bytes("verkauf.dbf");
    const kw::stapel::Sicherungen namen{"umsatz010203.dbf", "storno010203.dbf"};
    std::filesystem::create_directory(pfad(namen.umsatz)); // the name is taken, if not by a file
    EXPECT_EQ(kw::stapel::freieSicherungen(namen).umsatz, "umsatz010203_2.dbf");
    const std::string report = datei("bericht.txt", kwtest::berichtKopf());
    const auto melden = [this](const std::string &m) { meldungen.push_back(m); };
    // The second copy fails: its table is gone.
    std::filesystem::rename(pfad("storno.dbf"), pfad("weg.dbf"));
    const rt::ErrorHandler handler =
        rt::setErrorHandler([](const rt::RuntimeError &) { return rt::ErrorAction::Default; });
    const kw::stapel::Ergebnis ohne = kw::stapel::erstimportieren(report, false, namen, melden);
    rt::setErrorHandler(handler);
    std::filesystem::rename(pfad("weg.dbf"), pfad("storno.dbf"));
    EXPECT_EQ(ohne.ausgang, kw::stapel::Ausgang::Schreibfehler);
    ASSERT_TRUE(ohne.fehler);
    EXPECT_EQ(ohne.fehler->osCode, ENOENT);
    EXPECT_EQ(ohne.stand, "Es wurde nichts ge\x84ndert.");
    EXPECT_FALSE(std::filesystem::exists(pfad("umsatz010203_2.dbf"))) << "the first backup is removed again";
    EXPECT_FALSE(std::filesystem::exists(pfad("storno010203_2.dbf")));
    EXPECT_EQ(bytes("storno.dbf"), storno);
    EXPECT_EQ(bytes("umsatz.dbf"), umsatz);
    EXPECT_EQ(bytes("verkauf.dbf"), verkauf);

    EXPECT_EQ(kw::stapel::erstimportieren(report, false, namen, melden).ausgang, kw::stapel::Ausgang::Importiert);
    EXPECT_EQ(bytes("umsatz010203_2.dbf"), umsatz);
    EXPECT_EQ(bytes("storno010203_2.dbf"), storno);
    EXPECT_TRUE(saetze("storno").empty());
    EXPECT_TRUE(saetze("umsatz").empty());
    EXPECT_TRUE(saetze("verkauf").empty());
    EXPECT_TRUE(meldungen.empty());
}

TEST_F(Import, UnreadableReportKeepsTheLinesThere) {
    importieren(kwtest::bericht({{"302-1", "L1", "x@x.de"}}));
    meldungen.clear();
    long n = kw::stapel::importieren("c:\\kolliwerk\\fehlt.txt", true,
                                     [this](const std::string &m) { meldungen.push_back(m); })
                 .zaehler;
    EXPECT_EQ(n, 0);
    ASSERT_EQ(meldungen.size(), 1u);
    EXPECT_EQ(meldungen[0].rfind("An error occurred when closing the file: ", 0), 0u);
    EXPECT_EQ(saetze("verkauf").size(), 1u);
    EXPECT_TRUE(saetze("import").empty());
}

// The index files the import writes are the ones the table engine builds on the finished table.
TEST_F(Import, IndexFilesMatchTheTable) {
    anhaengen("verkauf", {{{"transaktnr", "302-8"}, {"angebotsnr", "L8"}, {"email", "zz@x.de"}, {"sku", "Z-9"},
                           {"menge", 1}, {"anzahl", 1}},
                          {{"transaktnr", "302-7"}, {"angebotsnr", "L7"}, {"email", "st@x.de"}, {"sku", "A-1"},
                           {"menge", 1}, {"anzahl", 1}}});
    anhaengen("storno", {schluesselSatz("302-7", "L7")}); // an old line cancelled since: packed away
    std::vector<Bestellung> b = bestellungen();
    b[3].sku = "B-2";
    b[5].sku = "A-1";
    importieren(kwtest::bericht(b));

    ASSERT_TRUE(db::useArea("verkauf", "PRUEF", db::inNewArea(db::Share::Exclusive)));
    db::ordCreate("pruef1", {}, "email");
    db::ordCreate("pruef2", {}, "sku");
    std::uint32_t n = db::lastRec();
    db::closeArea();
    EXPECT_EQ(n, 13u); // the old line 302-8 and the 12 new lines left
    EXPECT_EQ(schluessel("verkauf.ntx"), schluessel("pruef1.ntx"));
    EXPECT_EQ(schluessel("verkauf2.ntx"), schluessel("pruef2.ntx"));
    for (const char *ntx : {"verkauf.ntx", "verkauf2.ntx"}) {
        auto index = db::NtxIndex::open(pfad(ntx), true);
        EXPECT_EQ(index->recordCount(), std::optional<std::uint32_t>(n)) << ntx;
        EXPECT_EQ(index->keySize(), db::NtxIndex::open(pfad(std::string(ntx) == "verkauf.ntx" ? "pruef1.ntx" : "pruef2.ntx"), true)->keySize());
        index->verify();
    }
    // The merge's index describes the table before the merge: both old lines and all 14 new ones.
    auto temp = schluessel("verktemp.ntx");
    ASSERT_EQ(temp.size(), 16u);
    EXPECT_EQ(temp[0], std::make_pair(std::string("302-0000001-0000001L-A1"), 3u));
    EXPECT_EQ(temp[1].first.substr(0, 19), "302-0000002-0000002");
    EXPECT_EQ((std::vector<std::uint32_t>{temp[1].second, temp[2].second, temp[3].second}),
              (std::vector<std::uint32_t>{4, 6, 10}));
    EXPECT_EQ(t::upper(ausdruck("verktemp.ntx")), "TRANSAKTNR+ANGEBOTSNR");
    EXPECT_EQ(db::NtxIndex::open(pfad("verktemp.ntx"), true)->recordCount(), std::optional<std::uint32_t>(16));
}

// A line cancelled in the review and not yet packed: while deleted lines are hidden it takes
// no part in the merge; otherwise the new line of the same key goes into it, and the pack
// removes both.
TEST_F(Import, LineCancelledBeforeTheImport) {
    for (bool versteckt : {true, false}) {
        SCOPED_TRACE(versteckt ? "hidden" : "shown");
        ASSERT_TRUE(db::useArea("verkauf", "LEER", db::inNewArea(db::Share::Exclusive)));
        db::zap();
        db::appendBlank();
        db::fieldPut("transaktnr", "302-1");
        db::fieldPut("angebotsnr", "L1");
        db::fieldPut("email", "x@x.de");
        db::fieldPut("menge", 2);
        db::fieldPut("anzahl", 1);
        db::deleteRecord();
        db::closeArea();
        bool vorher = db::setDeleted(versteckt);
        long n = importieren(kwtest::bericht({{"302-1", "L1", "x@x.de", 5}, {"302-2", "L2", "y@x.de"}}));
        db::setDeleted(vorher);
        // Merged into the cancelled line, the new line leaves with it and does not count.
        EXPECT_EQ(n, versteckt ? 2 : 1);
        auto verkauf = saetze("verkauf");
        if (versteckt) {
            ASSERT_EQ(verkauf.size(), 2u);
            EXPECT_DOUBLE_EQ(verkauf[0].at("menge").number(), 5);
            EXPECT_EQ(trimmed(verkauf[0].at("sendung")), "0001");
        } else {
            ASSERT_EQ(verkauf.size(), 1u);
            EXPECT_EQ(trimmed(verkauf[0].at("transaktnr")), "302-2");
        }
    }
}

// A file that is no order report is refused before anything is emptied or written.
TEST_F(Import, FilesThatAreNoReportChangeNothing) {
    anhaengen("storno", {schluesselSatz("302-5", "L5")});
    anhaengen("umsatz", {schluesselSatz("302-6", "L6")});
    importieren(kwtest::bericht({{"302-1", "L1", "x@x.de"}, {"302-2", "L2", "y@x.de"}}));
    const char *dateien[] = {"verkauf.dbf", "import.dbf", "storno.dbf", "umsatz.dbf", "verkauf.ntx",
                             "verkauf2.ntx", "verktemp.ntx", "transaktnr.ntx"};
    std::map<std::string, std::string> vorher;
    for (const char *d : dateien)
        vorher[d] = bytes(d);

    std::string binaer;
    for (int i = 0; i < 20000; ++i)
        binaer += static_cast<char>((i * 7919 + i / 256) % 256);
    ASSERT_NE(binaer.find('\0'), std::string::npos);
    std::string nulSpaeter = kwtest::bericht({{"302-3", "L3", "z@x.de"}});
    nulSpaeter.insert(nulSpaeter.size() - 10, 1, '\0');
    struct Fall {
        const char *name;
        std::string inhalt;
    } faelle[] = {
        {"binary", binaer},
        {"NUL byte after a good header", nulSpaeter},
        {"no TAB in the first line", "order-id;order-item-id;purchase-date\r\n111;302-3;05.03.2008\r\n"},
        {"TABs only after the first line", "Bestellungen\n" + kwtest::berichtZeile({"302-3", "L3", "z@x.de"})},
        {"empty", ""},
    };
    for (const Fall &f : faelle) {
        meldungen.clear();
        EXPECT_EQ(kw::stapel::importieren(datei("fremd.txt", f.inhalt), true,
                                          [this](const std::string &m) { meldungen.push_back(m); })
                      .ausgang,
                  kw::stapel::Ausgang::KeinBericht)
            << f.name;
        EXPECT_EQ(meldungen, std::vector<std::string>{"c:\\kolliwerk\\fremd.txt ist kein Amazon-Bestellbericht"})
            << f.name;
        for (const char *d : dateien)
            EXPECT_EQ(bytes(d), vorher[d]) << f.name << ": " << d;
    }
    // A header line with its columns is a report, however short.
    meldungen.clear();
    EXPECT_EQ(importieren("a\tb\n"), 0);
    EXPECT_TRUE(meldungen.empty());
}

TEST_F(Import, AFieldOfSeveralMegabytesIsCutToItsWidth) {
    importieren(kwtest::bericht({{"302-1", "L1", "x@x.de"}}));
    Bestellung gross{"302-9", "L9", "g@x.de", 4};
    gross.titel = std::string(4 * 1024 * 1024, 'T');
    EXPECT_EQ(importieren(kwtest::bericht({gross, {"302-8", "L8", "h@x.de"}})), 2);
    auto verkauf = saetze("verkauf");
    const Satz &g = verkauf[verkauf.size() - 2];
    EXPECT_EQ(trimmed(g.at("transaktnr")), "302-9");
    EXPECT_EQ(trimmed(g.at("artikel")), std::string(trimmed(g.at("artikel")).size(), 'T'));
    EXPECT_DOUBLE_EQ(g.at("menge").number(), 4);
    EXPECT_EQ(trimmed(g.at("email")), "g@x.de");
    EXPECT_EQ(trimmed(verkauf.back().at("transaktnr")), "302-8");
    EXPECT_TRUE(meldungen.empty());
}

TEST_F(Import, BadLinesLoseNothing) {
    // A short line, then a full one: each stays one line of its own.
    std::string kurz = "111\t302-9\t222\t05.03.2008 09:41\r\n";
    std::string report = kwtest::berichtKopf() + kurz + kwtest::berichtZeile({"302-1", "L1", "x@x.de"});
    EXPECT_EQ(importieren(report), 2);
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), 2u);
    EXPECT_EQ(trimmed(verkauf[0].at("transaktnr")), "302-9");
    EXPECT_EQ(trimmed(verkauf[1].at("transaktnr")), "302-1");
    EXPECT_EQ(trimmed(verkauf[1].at("email")), "x@x.de");
}

// A report of some thousand lines, each with its own texts and amounts: every line arrives whole
// and in its place, converted by the column map, among thousands of others.
TEST_F(Import, ThousandsOfLinesEachAsTheColumnMapGivesIt) {
    const int n = 6000;
    std::vector<Bestellung> zeilen;
    for (int i = 0; i < n; ++i) {
        Bestellung b{"302-" + std::to_string(1000000 + i), "L" + std::to_string(i), "k" + std::to_string(i / 2) + "@x.de",
                     1 + i % 3};
        b.titel = "Titel \xC4 " + std::to_string(i);
        b.name = "bj\xF6rn NR-" + std::to_string(i);
        b.sku = "S" + std::to_string(n - i);
        b.preis = std::to_string(i / 100) + "," + (i % 100 < 10 ? "0" : "") + std::to_string(i % 100);
        b.versand = std::to_string(i % 7) + ",50";
        b.total = std::to_string(i) + ",25";
        zeilen.push_back(b);
    }
    EXPECT_EQ(importieren(kwtest::bericht(zeilen)), n);
    auto verkauf = saetze("verkauf");
    ASSERT_EQ(verkauf.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Satz &v = verkauf[static_cast<std::size_t>(i)];
        const std::string was = "line " + std::to_string(i + 1);
        ASSERT_EQ(trimmed(v.at("transaktnr")), zeilen[i].order) << was;
        EXPECT_EQ(trimmed(v.at("angebotsnr")), zeilen[i].listing) << was;
        EXPECT_EQ(trimmed(v.at("artikel")), "Titel \x8E " + std::to_string(i)) << was;
        EXPECT_EQ(trimmed(v.at("name")), "Bj\x94rn Nr-" + std::to_string(i)) << was;
        EXPECT_EQ(trimmed(v.at("sku")), zeilen[i].sku) << was;
        EXPECT_EQ(trimmed(v.at("email")), zeilen[i].email) << was;
        EXPECT_DOUBLE_EQ(v.at("preis").number(), i / 100.0) << was;
        EXPECT_DOUBLE_EQ(v.at("versand").number(), i % 7 + 0.5) << was;
        EXPECT_DOUBLE_EQ(v.at("menge").number(), 1 + i % 3) << was;
        EXPECT_DOUBLE_EQ(v.at("total").number(), i + 0.25) << was;
        EXPECT_DOUBLE_EQ(v.at("anzahl").number(), 2) << was;
        EXPECT_EQ(v.at("datum").text(), "05.03.08") << was;
    }
}

// The undo and the first import empty `verkauf` and its index files with it, each file keeping
// its key (verkauf2.ntx as the routing slip builds it): the next open with them keeps them
// without a line in the error log, gives the (empty) order of the table and follows the table
// from there. A damaged index file is left to that open, which rebuilds it and logs why.
TEST_F(Import, UndoAndFirstImportLeaveIndexFilesTheNextOpenKeeps) {
    struct Fall {
        const char *was;
        bool erstimport, beschaedigt;
    };
    // Index files of several pages, so that emptying one cuts pages off.
    std::vector<Bestellung> zeilen = bestellungen();
    for (int i = 0; i < 100; ++i)
        zeilen.push_back({"303-" + std::to_string(1000 + i), "L" + std::to_string(i), "k" + std::to_string(i) + "@x.de"});
    const std::string bericht = kwtest::bericht(zeilen);
    // The first import last: it puts the report's lines into the history.
    for (const Fall f : {Fall{"undo", false, false}, Fall{"undo over a damaged index file", false, true},
                         Fall{"first import", true, false}}) {
        SCOPED_TRACE(f.was);
        ASSERT_TRUE(kw::stapel::leeren("verkauf.dbf"));
        ASSERT_EQ(importieren(bericht), 114);
        ASSERT_TRUE(db::useArea("verkauf", "SLIP", db::inNewArea(db::Share::Exclusive)));
        db::ordCreate("verkauf2.ntx", {}, "ftrim(sku)");
        db::closeArea();
        if (f.beschaedigt) {
            std::string ntx = bytes("verkauf.ntx");
            ASSERT_GT(ntx.size(), 3 * 1024u);
            ntx[ntx.size() - 1024 + 40] ^= 0x20; // in the last page: the checksum no longer holds
            std::ofstream(pfad("verkauf.ntx"), std::ios::binary | std::ios::trunc) << ntx;
        }
        if (f.erstimport) {
            ASSERT_EQ(erstimportieren(bericht).ausgang, kw::stapel::Ausgang::Importiert);
        } else {
            ASSERT_TRUE(kw::stapel::leeren("verkauf.dbf"));
        }
        EXPECT_EQ(ausdruck("verkauf.ntx"), "email");
        EXPECT_EQ(ausdruck("verkauf2.ntx"), "ftrim(sku)");

        const std::string log = bytes("error.log"), ntx = bytes("verkauf.ntx"), ntx2 = bytes("verkauf2.ntx");
        EXPECT_EQ(ntx2.size(), 2 * 1024u) << "verkauf2.ntx is more than its header and an empty root";
        if (!f.beschaedigt) {
            EXPECT_EQ(ntx.size(), 2 * 1024u) << "verkauf.ntx is more than its header and an empty root";
        }
        db::OpenOptions mit = db::inNewArea(db::Share::Exclusive);
        mit.indexes = {"verkauf.ntx", "verkauf2.ntx"};
        ASSERT_TRUE(db::useArea("verkauf", "VERKAUF", mit));
        EXPECT_TRUE(db::orderedRecords().empty());
        EXPECT_EQ(bytes("verkauf2.ntx"), ntx2) << "verkauf2.ntx rebuilt at the open";
        if (f.beschaedigt) {
            EXPECT_NE(bytes("verkauf.ntx"), ntx) << "the damaged verkauf.ntx kept";
            EXPECT_NE(bytes("error.log").find("verkauf.ntx", log.size()), std::string::npos)
                << "the damaged verkauf.ntx rebuilt without a word";
        } else {
            EXPECT_EQ(bytes("verkauf.ntx"), ntx) << "verkauf.ntx rebuilt at the open";
            EXPECT_EQ(bytes("error.log"), log);
        }
        db::appendBlank();
        db::fieldPut("email", "neu@x.de");
        db::fieldPut("sku", "N-1");
        db::closeArea();
        EXPECT_EQ(schluessel("verkauf.ntx"), (std::vector<std::pair<std::string, std::uint32_t>>{{"neu@x.de", 1}}));
        const auto sku = schluessel("verkauf2.ntx");
        ASSERT_EQ(sku.size(), 1u);
        EXPECT_EQ(sku[0].second, 1u);
        const std::string logDanach = bytes("error.log");
        ASSERT_TRUE(db::useArea("verkauf", "VERKAUF", mit));
        db::closeArea();
        EXPECT_EQ(bytes("error.log"), logDanach) << "the index files did not follow the table";
    }
}

} // namespace
