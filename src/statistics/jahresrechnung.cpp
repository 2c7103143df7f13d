#include "statistics/rechnung.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/db.h"
#include "platform/db/scan.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"

namespace kw::rechnung {

namespace db = rt::db;
namespace tx = rt::text;

namespace {

constexpr double kGebuehr = 0.85;   // share of the summed prices that counts as revenue
constexpr double kGutschrift = 0.45; // credited per CD or game unit
constexpr double CDEK = 3;
constexpr double SPEK = 7;

// The years evaluated, newest first: as the dates of umsatz write them (two digits) and whole.
struct Jahre {
    std::array<std::string, 3> kurz;
    std::array<int, 3> voll;
};

Jahre jahreBis(int jahr) {
    Jahre j;
    for (std::size_t i = 0; i < 3; ++i) {
        j.voll[i] = jahr - static_cast<int>(i);
        const int zwei = ((j.voll[i] % 100) + 100) % 100;
        j.kurz[i] = {static_cast<char>('0' + zwei / 10), static_cast<char>('0' + zwei % 10)};
    }
    return j;
}

const char *const kMonat[12] = {"JAN", "FEB", "M\xc3\x84R", "APR", "MAI", "JUN",
                                "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};

double zahl(const char *feld) { return db::fieldGet(feld).number(); }

using Monate = std::array<double, 13>; // index 1..12

struct Summen {
    Monate cdgesamt{}, cdmenge{}, spgesamt{}, spmenge{}, kogesamt{}, KOmenge{};
};

// What one line of umsatz adds, decided when it is read: to which year and month (jahr < 0:
// nowhere), to which group, and its price and quantity.
enum class Gruppe : std::int8_t { Keine, CD, Spiel, Ko };
struct Beitrag {
    std::int8_t jahr = -1; // index into Jahre
    std::int8_t monat = 0;
    Gruppe gruppe = Gruppe::Keine;
    bool geloescht = false;
    double preis = 0, menge = 0;
};

struct Felder {
    int datum, sku, preis, menge;
};

// Characters start .. start + count - 1 (counted from 1) of a text, as substr() cuts them.
std::string_view teil(std::string_view s, std::size_t start, std::size_t count) {
    return start > s.size() ? std::string_view() : s.substr(start - 1, count);
}

Beitrag beitrag(const db::RecordScan &r, const Felder &f, const Jahre &jahre) {
    Beitrag b;
    b.geloescht = r.deleted();
    const std::string_view datum = r.text(f.datum);
    const std::string_view jahr = teil(datum, 7, 2);
    for (std::size_t j = 0; j < jahre.kurz.size(); ++j)
        if (jahr == jahre.kurz[j])
            b.jahr = static_cast<std::int8_t>(j);
    if (b.jahr < 0)
        return b;
    const int m = static_cast<int>(tx::val(teil(datum, 4, 2)));
    // A date without a valid month has no slot; the line counts nowhere.
    if (m < 1 || m > 12) {
        b.jahr = -1;
        return b;
    }
    b.monat = static_cast<std::int8_t>(m);
    const std::string_view sku = r.text(f.sku);
    const bool ni = sku.size() >= 2 && tx::upperChar(sku[0]) == 'N' && tx::upperChar(sku[1]) == 'I';
    const double nummer = ni ? 0 : tx::val(sku);
    if (nummer < 50000 && !ni)
        b.gruppe = Gruppe::CD;
    else if (nummer > 49999 && !ni)
        b.gruppe = Gruppe::Spiel;
    else if (ni)
        b.gruppe = Gruppe::Ko;
    b.preis = r.number(f.preis);
    b.menge = r.number(f.menge);
    return b;
}

void addieren(const Beitrag &b, Summen &s) {
    const int m = b.monat;
    switch (b.gruppe) {
    case Gruppe::CD:
        s.cdgesamt[m] += b.preis;
        s.cdmenge[m] += b.menge;
        break;
    case Gruppe::Spiel:
        s.spmenge[m] += b.menge;
        s.spgesamt[m] += b.preis;
        break;
    case Gruppe::Ko:
        s.kogesamt[m] += b.preis;
        s.KOmenge[m] += b.menge;
        break;
    case Gruppe::Keine:
        break;
    }
}

// What each line of umsatz adds, by record number - 1 (a million lines make 24 MB).
using Beitraege = std::vector<Beitrag, rt::LargeAllocator<Beitrag>>;

// Builds umsdatum.ntx on umsatz, the current area, and keeps, from the same pass over the
// table, what each line adds; closes the area.
Beitraege zeilenLesen(const Jahre &jahre) {
    Beitraege zeilen;
    const Felder f{db::fieldPos("datum"), db::fieldPos("sku"), db::fieldPos("preis"), db::fieldPos("menge")};
    db::ordCreate("umsdatum.ntx", {}, "datum", false, [&](const db::RecordScan &r) {
        if (zeilen.size() != r.count())
            zeilen.resize(r.count());
        zeilen[r.recno() - 1] = beitrag(r, f, jahre);
    });
    db::closeArea();
    return zeilen;
}

// Sums the three years in the order of umsdatum.ntx: the additions of a walk through the
// index that reads each record, in the same order, without a read per step. False when umsatz
// could not be opened.
bool jahreSammeln(const Beitraege &zeilen, std::array<Summen, 3> &s) {
    if (!tabelleOeffnen("umsatz.dbf", "umsatz", db::inNewArea(db::Share::BySetting, {"umsdatum.ntx"})))
        return false;
    const bool versteckt = db::setDeleted();
    const std::vector<std::uint32_t> folge = db::orderedRecords();
    for (std::size_t i = 0; i < folge.size(); ++i) {
        // The lines are visited out of their order: each asked for some steps ahead.
        if (i + 16 < folge.size() && folge[i + 16] <= zeilen.size())
            __builtin_prefetch(&zeilen[folge[i + 16] - 1]);
        const std::uint32_t r = folge[i];
        if (r > zeilen.size())
            continue; // appended by another program after the read
        const Beitrag &b = zeilen[r - 1];
        if (b.jahr >= 0 && !(versteckt && b.geloescht))
            addieren(b, s[static_cast<std::size_t>(b.jahr)]);
    }
    db::closeArea();
    return true;
}

// Appends the year's twelve month rows, their shares and the TOTAL row (which names the year
// where the share of the month rows stands), then fills the averages and profits of every row
// of the table; false when the table could not be opened.
bool jahrSchreiben(const Summen &s, int jahr) {
    if (!tabelleOeffnen("jahresst.dbf", "jahresst", db::inNewArea()))
        return false;
    double umsatz = 0, anzahl = 0, umsatzcd = 0, anzahlcd = 0, umsatzsp = 0, anzahlsp = 0, umsatzko = 0,
           anzahlko = 0;
    for (int m = 1; m <= 12; ++m) {
        db::appendBlank();
        db::fieldPut("mon", tx::utf8ToOem(kMonat[m - 1]));
        db::fieldPut("umsatzcd", s.cdgesamt[m] * kGebuehr + s.cdmenge[m] * kGutschrift);
        db::fieldPut("anzahlcd", s.cdmenge[m]);
        db::fieldPut("umsatzsp", s.spgesamt[m] * kGebuehr + s.spmenge[m] * kGutschrift);
        db::fieldPut("anzahlsp", s.spmenge[m]);
        db::fieldPut("umsatzko", s.kogesamt[m] * kGebuehr);
        db::fieldPut("anzahlko", s.KOmenge[m]);
        // Sums and totals read the values as stored, with the precision of their fields.
        db::fieldPut("umsatz", zahl("umsatzcd") + zahl("umsatzsp") + zahl("umsatzko"));
        db::fieldPut("anzahl", zahl("anzahlcd") + zahl("anzahlsp") + zahl("anzahlko"));
        umsatz += zahl("umsatz");
        anzahl += zahl("anzahl");
        umsatzcd += zahl("umsatzcd");
        anzahlcd += zahl("anzahlcd");
        umsatzsp += zahl("umsatzsp");
        anzahlsp += zahl("anzahlsp");
        umsatzko += zahl("umsatzko");
        anzahlko += zahl("anzahlko");
    }
    db::skip(-11);
    for (int m = 1; m <= 12; ++m) {
        if (db::rlock())
            db::fieldPut("proz", tx::str(rt::divide(zahl("umsatz"), umsatz) * 100, 6, 2) + "%");
        db::skip(1);
    }
    db::appendBlank();
    db::fieldPut("mon", "TOTAL");
    db::fieldPut("proz", std::to_string(jahr));
    db::fieldPut("umsatz", umsatz);
    db::fieldPut("anzahl", anzahl);
    db::fieldPut("umsatzcd", umsatzcd);
    db::fieldPut("anzahlcd", anzahlcd);
    db::fieldPut("umsatzsp", umsatzsp);
    db::fieldPut("anzahlsp", anzahlsp);
    db::fieldPut("umsatzko", umsatzko);
    db::fieldPut("anzahlko", anzahlko);

    db::goTop();
    while (!db::eof()) {
        if (db::rlock() && zahl("umsatz") != 0) {
            db::fieldPut("schnittvk", rt::divide(zahl("umsatz"), zahl("anzahl")));
            db::fieldPut("schnittcd", rt::divide(zahl("umsatzcd"), zahl("anzahlcd")));
            db::fieldPut("schnittsp", rt::divide(zahl("umsatzsp"), zahl("anzahlsp")));
            db::fieldPut("schnittko", rt::divide(zahl("umsatzko"), zahl("anzahlko")));
            db::fieldPut("cdertrag", zahl("schnittcd") * zahl("anzahlcd") - CDEK * zahl("anzahlcd"));
            db::fieldPut("spertrag", zahl("schnittsp") * zahl("anzahlsp") - SPEK * zahl("anzahlsp"));
            db::fieldPut("gesertrag", zahl("cdertrag") + zahl("spertrag"));
        }
        db::skip(1);
    }
    return true;
}

} // namespace

Ausgang jahresstFuellen(int jahr) {
    const Jahre jahre = jahreBis(jahr);
    // The window of an earlier run may still show the table; it is refilled from scratch.
    db::closeArea("jahresst");

    // Both tables are had before the index is built or a row is emptied; when another program
    // holds one, nothing is changed.
    const bool umsatz = tabelleOeffnen("umsatz.dbf", {}, db::inNewArea(db::Share::Exclusive));
    const bool jahresst = umsatz && tabelleOeffnen("jahresst.dbf", {}, db::inNewArea(db::Share::Exclusive));
    if (!jahresst) {
        db::closeArea("umsatz");
        db::closeArea("jahresst");
        return Ausgang::Verweigert;
    }
    db::selectArea("umsatz");
    const Beitraege zeilen = zeilenLesen(jahre);
    db::selectArea("jahresst");
    db::zap();
    db::closeArea();

    std::array<Summen, 3> summen;
    if (!jahreSammeln(zeilen, summen))
        return Ausgang::Verweigert;
    for (std::size_t j = 0; j < summen.size(); ++j) {
        if (!jahrSchreiben(summen[j], jahre.voll[j]))
            return Ausgang::Verweigert;
        if (j + 1 < summen.size())
            db::appendBlank();
        db::closeArea();
    }
    return Ausgang::Gefuellt;
}

} // namespace kw::rechnung
