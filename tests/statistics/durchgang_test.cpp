// The statistics read umsatz once, front to back; their results must be those of the routines
// as written, which walk umsatz record by record (through umsdatum.ntx for the annual figures)
// and seek and update each title's row of analyse. Both are run on one history with the
// awkward cases: years outside the three, dates without a month, deleted lines (hidden and not),
// odd SKUs, titles sold more than ten times, zero prices and quantities that overflow their
// field.
#include "statistics/rechenordner.h"
#include "statistics/rechnung.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/text/text.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

namespace db = rt::db;
namespace t = rt::text;

namespace kwtest {
namespace {

// A table's bytes after the header's date, without the engine's change counter (header bytes
// 16..19), which counts the writes that made the table rather than what it holds.
std::string nachDemDatum(std::string s) {
    s.replace(16, 4, 4, '\0');
    return s.substr(4);
}

class Durchgang : public Rechenordner {
protected:
    void SetUp() override {
        Rechenordner::SetUp();
        std::filesystem::copy_file(pfad("analyse.dbf"), pfad("analref.dbf")); // installed, empty
        verlauf();
    }
    void TearDown() override {
        db::setDeleted(false);
        Rechenordner::TearDown();
    }

    void jahreVergleichen();
    void analysenVergleichen();

    void verlauf() {
        const char *const daten[] = {"15.03.08", "01.01.08", "31.12.08", "15.03.07", "02.06.07", "28.02.06",
                                     "10.10.05", "10.10.09", "15.13.08", "15.00.07", "",         "1.3.08",
                                     "05.11.06", "05.11.06", "30.04.08"};
        const char *const skus[] = {"49999", "50000", "5123", "6000", "NI42", "ni7", "Ni3", "N",
                                    "n9",    "ABC",   "",     " 123", "-5",   "77777", "1"};
        const char *const titel[] = {"Bestseller", "Oft verkauft", "Selten", "Bestseller Deluxe", "Leer", ""};
        std::mt19937 rng(4711);
        std::vector<Satz> z;
        for (int i = 0; i < 400; ++i) {
            const double preis = rng() % 9 == 0 ? 0 : (100 + rng() % 4000) / 100.0;
            z.push_back({{"datum", daten[rng() % std::size(daten)]},
                         {"sku", skus[rng() % std::size(skus)]},
                         {"artikel", titel[rng() % std::size(titel)]},
                         {"preis", preis},
                         {"menge", static_cast<double>(1 + rng() % 3)}});
        }
        // Quantities whose sum does not fit the quantity field of analyse.
        for (int i = 0; i < 3; ++i)
            z.push_back({{"datum", "01.01.08"}, {"sku", "5999"}, {"artikel", "Grosshandel"}, {"preis", 9.99},
                         {"menge", 60000.0}});
        umsatz(z);
        ASSERT_TRUE(db::useArea("umsatz.dbf", {}, db::inNewArea(db::Share::Exclusive)));
        for (std::uint32_t r = 3; r <= db::lastRec(); r += 5) {
            db::goTo(r);
            db::deleteRecord();
        }
        db::closeArea();
    }
};

const char *const kJahre[] = {"08", "07", "06"};

// One year's sums per month as the annual statistics walk umsdatum.ntx record by record.
struct Monate {
    std::array<double, 13> cdgesamt{}, cdmenge{}, spgesamt{}, spmenge{}, kogesamt{}, komenge{};
};

std::array<Monate, 3> summenWieGeschrieben() {
    std::array<Monate, 3> s;
    EXPECT_TRUE(db::useArea("umsatz.dbf", "WALK", db::inNewArea(db::Share::BySetting, {"umsdatum.ntx"})));
    for (db::goTop(); !db::eof(); db::skip()) {
        const std::string datum = db::fieldGet("datum").text();
        for (std::size_t j = 0; j < 3; ++j) {
            const int m = static_cast<int>(t::val(t::substr(datum, 4, 2)));
            if (t::substr(datum, 7, 2) != kJahre[j] || m < 1 || m > 12)
                continue;
            const std::string sku = db::fieldGet("sku").text();
            const double nummer = t::val(sku), preis = db::fieldGet("preis").number(),
                         menge = db::fieldGet("menge").number();
            const bool ni = rt::beginsWith(t::upper(t::left(sku, 2)), "NI");
            Monate &y = s[j];
            if (nummer < 50000 && !ni) {
                y.cdgesamt[m] += preis;
                y.cdmenge[m] += menge;
            } else if (nummer > 49999 && !ni) {
                y.spmenge[m] += menge;
                y.spgesamt[m] += preis;
            } else if (ni) {
                y.kogesamt[m] += preis;
                y.komenge[m] += menge;
            }
        }
    }
    db::closeArea();
    return s;
}

// An article analysis as written, on analref.dbf: each line of umsatz in record order seeks
// its title and appends or updates the title's row; then every row gets its average.
void analyseWieGeschrieben(bool (*gehoertDazu)(const std::string &sku)) {
    ASSERT_TRUE(db::useArea("analref.dbf", "REF", db::inNewArea(db::Share::Exclusive)));
    db::zap();
    db::ordCreate("analref.ntx", {}, "artikel");
    db::closeArea();
    ASSERT_TRUE(db::useArea("analref.dbf", "REF", db::inNewArea(db::Share::Shared, {"analref.ntx"})));
    ASSERT_TRUE(db::useArea("umsatz.dbf", "UMS", db::inNewArea(db::Share::Shared)));
    for (db::goTop(); !db::eof(); db::skip()) {
        if (!gehoertDazu(db::fieldGet("sku").text()))
            continue;
        const rt::Value artikel = db::fieldGet("artikel"), menge = db::fieldGet("menge"),
                        datum = db::fieldGet("datum"), preis = db::fieldGet("preis");
        db::selectArea("REF");
        if (!db::dbSeek(artikel)) {
            db::appendBlank();
            db::fieldPut("artikel", artikel);
            db::fieldPut("menge", menge);
            db::fieldPut("datum", datum);
            db::fieldPut("preis1", preis);
        } else if (db::rlock()) {
            for (int i = 10; i >= 2; --i)
                db::fieldPut("preis" + std::to_string(i), db::fieldGet("preis" + std::to_string(i - 1)));
            db::fieldPut("preis1", preis);
            db::fieldPut("datum", datum);
            db::fieldPut("menge", db::fieldGet("menge").number() + menge.number());
            db::unlock();
        }
        db::selectArea("UMS");
    }
    db::closeArea();
    db::selectArea("REF");
    for (db::goTop(); !db::eof(); db::skip()) {
        double z = 0, durch = 0;
        for (int i = 1; i <= 10; ++i)
            if (const double p = db::fieldGet("preis" + std::to_string(i)).number(); p > 0) {
                z += 1;
                durch += p;
            }
        ASSERT_TRUE(db::rlock());
        db::fieldPut("schnitt", rt::divide(durch, z));
        db::unlock();
    }
    db::closeArea();
}

// Record numbers of a table in the order of an index on it.
std::vector<std::uint32_t> folge(const char *tabelle, const char *index) {
    std::vector<std::uint32_t> v;
    EXPECT_TRUE(db::useArea(tabelle, "FOLGE", db::inNewArea(db::Share::Shared, {index})));
    for (db::goTop(); !db::eof(); db::skip())
        v.push_back(db::recNo());
    db::closeArea();
    return v;
}

void Durchgang::jahreVergleichen() {
    for (bool versteckt : {false, true}) {
        SCOPED_TRACE(versteckt ? "deleted lines hidden" : "deleted lines counted");
        db::setDeleted(versteckt);
        ASSERT_EQ(kw::rechnung::Ausgang::Gefuellt, kw::rechnung::jahresstFuellen(2008));
        const std::array<Monate, 3> s = summenWieGeschrieben();
        const std::vector<Satz> r = saetze("jahresst.dbf");
        ASSERT_EQ(r.size(), 41u);
        // Stored as the table's fields store them.
        auto geld = [](double v) { return t::val(t::str(v, 12, 2)); };
        auto stueck = [](double v) { return t::val(t::str(v, 8, 0)); };
        int gefuellt = 0;
        for (std::size_t j = 0; j < 3; ++j)
            for (int m = 1; m <= 12; ++m) {
                const Satz &row = r[j * 14 + static_cast<std::size_t>(m - 1)];
                const Monate &y = s[j];
                SCOPED_TRACE(std::string(kJahre[j]) + " month " + std::to_string(m));
                EXPECT_EQ(zahl(row.at("UMSATZCD")), geld(y.cdgesamt[m] * 0.85 + y.cdmenge[m] * 0.45));
                EXPECT_EQ(zahl(row.at("ANZAHLCD")), stueck(y.cdmenge[m]));
                EXPECT_EQ(zahl(row.at("UMSATZSP")), geld(y.spgesamt[m] * 0.85 + y.spmenge[m] * 0.45));
                EXPECT_EQ(zahl(row.at("ANZAHLSP")), stueck(y.spmenge[m]));
                EXPECT_EQ(zahl(row.at("UMSATZKO")), geld(y.kogesamt[m] * 0.85));
                EXPECT_EQ(zahl(row.at("ANZAHLKO")), stueck(y.komenge[m]));
                gefuellt += zahl(row.at("UMSATZ")) != 0;
            }
        EXPECT_GT(gefuellt, 6); // the history reaches a good part of the months
    }
}

void Durchgang::analysenVergleichen() {
    struct Fall {
        const char *name;
        kw::rechnung::Ausgang (*routine)();
        bool (*auswahl)(const std::string &sku);
    };
    const Fall faelle[] = {
        {"games", kw::rechnung::analyseFuellen, [](const std::string &sku) { return t::left(sku, 1) == "5"; }},
        {"CDs", kw::rechnung::analyse2Fuellen,
         [](const std::string &sku) { return t::left(sku, 1) != "5" && t::left(sku, 1) != "N"; }},
    };
    for (bool versteckt : {false, true})
        for (const Fall &f : faelle) {
            SCOPED_TRACE(std::string(f.name) + (versteckt ? ", deleted lines hidden" : ", deleted lines counted"));
            db::setDeleted(versteckt);
            ASSERT_EQ(kw::rechnung::Ausgang::Gefuellt, f.routine());
            analyseWieGeschrieben(f.auswahl);
            EXPECT_FALSE(db::setExclusive());
            db::setExclusive(true);
            // Every record byte for byte (blank and zero prices told apart), after the header's
            // date.
            const std::string ist = bytes("analyse.dbf"), soll = bytes("analref.dbf");
            ASSERT_GT(saetze("analref.dbf").size(), 3u);
            EXPECT_EQ(nachDemDatum(ist), nachDemDatum(soll));
            EXPECT_EQ(folge("analyse.dbf", "ana_artikel.ntx"), folge("analref.dbf", "analref.ntx"));
            EXPECT_EQ(folge("analyse.dbf", "ana_menge.ntx").size(), saetze("analref.dbf").size());
        }
}

TEST_F(Durchgang, AnnualSumsAreThoseOfTheWalkThroughTheDateIndex) { jahreVergleichen(); }

TEST_F(Durchgang, AnalysesLeaveTheTablesOfSeekingAndUpdatingRowByRow) { analysenVergleichen(); }

// Prices and quantities that another program wrote otherwise than the table writes numbers
// (leading zeros, a plus, no or other decimals, trailing blanks, letters, asterisks, a
// negative zero, more digits than the usual) are read as the table reads them.
TEST_F(Durchgang, NumbersWrittenOtherwiseAreReadAsTheTableReadsThem) {
    const char *const preise[] = {"0000012.34", "    +12.00", "      12.3", "     12.30", "    12.34 ",
                                  "      1e20", "**********", "          ", "     -0.00", "      -.50",
                                  "       .75", "1234567890", "9999999.99", "  12 34.50", "    -12.34"};
    const char *const mengen[] = {"00003", "  2.5", "   -1", "    +", "  1 2", "    7", "99999", "   -0", "   2 "};
    std::fstream f(pfad("umsatz.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    unsigned char kopf[32];
    f.read(reinterpret_cast<char *>(kopf), 32);
    const std::size_t kopfLaenge = kopf[8] | kopf[9] << 8, satzLaenge = kopf[10] | kopf[11] << 8,
                      saetze = kopf[4] | kopf[5] << 8 | kopf[6] << 16;
    std::map<std::string, std::size_t> offset;
    for (std::size_t p = 32, o = 1; p < kopfLaenge - 1; p += 32) {
        char feld[32];
        f.seekg(static_cast<std::streamoff>(p));
        f.read(feld, 32);
        offset[t::upper(std::string(feld, strnlen(feld, 11)))] = o;
        o += static_cast<unsigned char>(feld[16]);
    }
    for (std::size_t r = 0; r < saetze; r += 2) {
        const std::size_t satz = kopfLaenge + r * satzLaenge;
        f.seekp(static_cast<std::streamoff>(satz + offset.at("PREIS")));
        f.write(preise[r / 2 % std::size(preise)], 10);
        f.seekp(static_cast<std::streamoff>(satz + offset.at("MENGE")));
        f.write(mengen[r / 2 % std::size(mengen)], 5);
    }
    f.close();
    jahreVergleichen();
    analysenVergleichen();
}

// A price moved on from field to field is kept by each field it passes: with price fields of
// different widths and decimals, the analysis still ends as seeking and updating row by row.
TEST_F(Durchgang, PricesMovedOnAreKeptByEachFieldTheyPass) {
    ASSERT_TRUE(db::useArea("analyse.dbf", {}, db::inNewArea(db::Share::Exclusive)));
    std::vector<db::FieldDef> felder = db::currentArea()->table().fields();
    db::closeArea();
    const std::pair<int, int> form[10] = {{7, 2}, {6, 1}, {5, 0}, {4, 2}, {7, 3},
                                          {6, 2}, {3, 0}, {6, 2}, {8, 4}, {5, 1}};
    int geaendert = 0;
    for (db::FieldDef &f : felder)
        for (int i = 1; i <= 10; ++i)
            if (t::upper(f.name) == "PREIS" + std::to_string(i)) {
                std::tie(f.width, f.decimals) = form[i - 1];
                ++geaendert;
            }
    ASSERT_EQ(geaendert, 10);
    for (const char *name : {"analyse.dbf", "analref.dbf"}) {
        std::filesystem::remove(pfad(name));
        ASSERT_TRUE(db::createTable(pfad(name).string(), felder));
    }
    ASSERT_EQ(kw::rechnung::Ausgang::Gefuellt, kw::rechnung::analyseFuellen());
    analyseWieGeschrieben([](const std::string &sku) { return t::left(sku, 1) == "5"; });
    db::setExclusive(true);
    const std::string ist = bytes("analyse.dbf"), soll = bytes("analref.dbf");
    ASSERT_GT(saetze("analref.dbf").size(), 3u);
    EXPECT_EQ(nachDemDatum(ist), nachDemDatum(soll));
}

} // namespace
} // namespace kwtest
