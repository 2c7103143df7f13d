#include "statistics/rechnung.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/db.h"
#include "platform/db/scan.h"
#include "platform/db/workarea.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"
#include "statistics/feldtext.h"

namespace kw::rechnung {

namespace db = rt::db;
namespace t = rt::text;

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

// Characters start .. start + count - 1 (counted from 1) of a text, as substr() cuts them.
std::string_view teil(std::string_view s, std::size_t start, std::size_t count) {
    return start > s.size() ? std::string_view() : s.substr(start - 1, count);
}

enum Gruppe : std::uint8_t { CD, Spiel, Ko };

// The group of a line by its SKU: the third group when it begins with NI in any case; else a
// CD when its numeric value (leading blanks, a sign, digits) is below 50000, a game otherwise.
// Nothing but a whole part of 50000 or more, without a minus, makes a value that is not below
// 50000, so the digits are counted instead of read as a number.
Gruppe gruppeVon(const char *sku, std::size_t breite) {
    if (breite >= 2 && (sku[0] == 'N' || sku[0] == 'n') && (sku[1] == 'I' || sku[1] == 'i'))
        return Ko;
    std::size_t i = 0;
    while (i < breite && sku[i] == ' ')
        ++i;
    if (i < breite && sku[i] == '+')
        ++i;
    while (i < breite && sku[i] == '0')
        ++i;
    std::size_t ende = i;
    while (ende < breite && sku[ende] >= '0' && sku[ende] <= '9')
        ++ende;
    const std::size_t ziffern = ende - i;
    if (ziffern > 5 || (ziffern == 5 && sku[i] >= '5'))
        return Spiel;
    return CD;
}

// A numeric field's digits when there are nine at most (festeZiffern).
bool neunZiffern(const char *text, std::size_t breite, int dezimalen, std::int32_t &out) {
    std::int64_t m;
    if (!festeZiffern(text, breite, dezimalen, 9, m))
        return false;
    out = static_cast<std::int32_t>(m);
    return true;
}

// A line of the three years as the pass over umsatz meets it: its date (the place of its text
// among the dates) and group, its price and quantity as the digits of their fields
// (neunZiffern). A line whose fields hold other texts has preis kAnders and, in menge, its
// place among the lines read the general way.
struct Zeile {
    std::uint32_t datumGruppe; // date * 3 + group
    std::int32_t preis, menge;
};
constexpr std::int32_t kAnders = std::numeric_limits<std::int32_t>::min();

// One date text of umsatz as umsdatum.ntx holds it, and the year and month it counts for.
struct Datum {
    std::string schluessel;
    std::int8_t jahr = -1; // index into Jahre; -1: counts nowhere
    std::int8_t monat = 0;
};

// The dates of umsatz by their key: a few thousand, looked up once for each line; the first
// eight bytes of each key (all of a date) stand beside its place, so that a probe looks at
// nothing else.
class Daten {
public:
    explicit Daten(const Jahre &jahre) : jahre_(jahre), platz_(1024) {}

    // The place of a key's date among all().
    std::uint32_t zu(std::string_view schluessel) {
        const std::uint64_t kopf = anfang(schluessel);
        for (std::size_t i = streuen(kopf) & (platz_.size() - 1);; i = (i + 1) & (platz_.size() - 1)) {
            const Platz &p = platz_[i];
            if (p.datum == 0)
                return neu(schluessel, kopf, i);
            if (p.kopf == kopf && (schluessel.size() <= 8 || daten_[p.datum - 1].schluessel == schluessel))
                return p.datum - 1;
        }
    }
    const std::vector<Datum> &alle() const { return daten_; }

private:
    struct Platz {
        std::uint64_t kopf = 0;
        std::uint32_t datum = 0; // place in daten_ + 1; 0: free
    };
    // Keys have the index's key size, so the first eight bytes and the size tell keys of up to
    // eight bytes apart.
    static std::uint64_t anfang(std::string_view s) {
        std::uint64_t x = 0;
        std::memcpy(&x, s.data(), std::min<std::size_t>(s.size(), 8));
        return x;
    }
    static std::size_t streuen(std::uint64_t x) { return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ULL) >> 24); }

    std::uint32_t neu(std::string_view schluessel, std::uint64_t kopf, std::size_t i) {
        Datum &d = daten_.emplace_back();
        d.schluessel = schluessel;
        const std::string_view jahr = teil(schluessel, 7, 2);
        for (std::size_t j = 0; j < jahre_.kurz.size(); ++j)
            if (jahr == jahre_.kurz[j])
                d.jahr = static_cast<std::int8_t>(j);
        const int m = static_cast<int>(t::val(teil(schluessel, 4, 2)));
        // A date without a valid month has no slot; its lines count nowhere.
        if (m < 1 || m > 12)
            d.jahr = -1;
        d.monat = static_cast<std::int8_t>(m);
        platz_[i] = {kopf, static_cast<std::uint32_t>(daten_.size())};
        if (daten_.size() * 2 > platz_.size()) { // room again
            std::vector<Platz> alt(platz_.size() * 2);
            alt.swap(platz_);
            for (const Platz &p : alt)
                for (std::size_t k = streuen(p.kopf) & (platz_.size() - 1); p.datum != 0;
                     k = (k + 1) & (platz_.size() - 1))
                    if (platz_[k].datum == 0) {
                        platz_[k] = p;
                        break;
                    }
        }
        return static_cast<std::uint32_t>(daten_.size() - 1);
    }

    const Jahre &jahre_;
    std::vector<Datum> daten_;
    std::vector<Platz> platz_;
};

// What the pass over umsatz leaves: the dates, and the lines of the three years in record
// order, written one after the other (a million lines make 12 MB, in huge pages).
struct Zeilen {
    explicit Zeilen(const Jahre &jahre) : daten(jahre) {}
    Daten daten;
    std::vector<Zeile, rt::LargeAllocator<Zeile>> zeilen;
    std::vector<std::uint32_t> anzahl;             // lines by datumGruppe
    std::vector<std::pair<double, double>> anders; // price and quantity of the lines kAnders
    int preisDezimalen = 0, mengeDezimalen = 0;
};

// Builds umsdatum.ntx on umsatz, the current area, and keeps, from the same pass over the
// table, the date, group, price and quantity of each line of the three years; closes the area.
// Deleted lines are left out while they are hidden.
void zeilenLesen(Zeilen &z) {
    const db::WorkArea &a = *db::currentArea();
    const db::FieldDef &sku = a.field(a.fieldPos("sku")), &preis = a.field(a.fieldPos("preis")),
                       &menge = a.field(a.fieldPos("menge"));
    z.preisDezimalen = std::min(preis.decimals, 9);
    z.mengeDezimalen = std::min(menge.decimals, 9);
    const bool versteckt = db::setDeleted();
    db::ordCreate("umsdatum.ntx", {}, "datum", false, [&](const db::RecordScan &r, std::string_view schluessel) {
        if (r.recno() == 1) { // also when a retried read starts the pass again
            z.zeilen.clear();
            z.zeilen.reserve(r.count());
            z.anzahl.clear();
            z.anders.clear();
        }
        const std::uint32_t datum = z.daten.zu(schluessel);
        if (z.daten.alle()[datum].jahr < 0 || (versteckt && r.deleted()))
            return;
        const char *bild = r.image();
        const char *p = bild + preis.offset, *m = bild + menge.offset;
        const auto pb = static_cast<std::size_t>(preis.width), mb = static_cast<std::size_t>(menge.width);
        Zeile &zeile = z.zeilen.emplace_back();
        zeile.datumGruppe = datum * 3 + gruppeVon(bild + sku.offset, static_cast<std::size_t>(sku.width));
        if (!neunZiffern(p, pb, z.preisDezimalen, zeile.preis) ||
            !neunZiffern(m, mb, z.mengeDezimalen, zeile.menge)) {
            zeile.preis = kAnders;
            zeile.menge = static_cast<std::int32_t>(z.anders.size());
            z.anders.emplace_back(t::val(std::string_view(p, pb)), t::val(std::string_view(m, mb)));
        }
        if (zeile.datumGruppe >= z.anzahl.size())
            z.anzahl.resize(zeile.datumGruppe + 1);
        ++z.anzahl[zeile.datumGruppe];
    });
    db::closeArea();
}

// Sums the three years in the order of umsdatum.ntx: by the date text, and among lines of the
// same date by record number, which is the order the pass met them in. The lines are put in
// that order by date and group first (a counting sort), then added. A price or quantity is the
// field's digits over ten to its decimals, the closest double to its text, as the table reads
// it.
std::array<Summen, 3> jahreSammeln(const Zeilen &z) {
    const std::vector<Datum> &daten = z.daten.alle();
    std::vector<std::uint32_t> folge;
    for (std::uint32_t d = 0; d < daten.size(); ++d)
        if (daten[d].jahr >= 0)
            folge.push_back(d);
    // The keys compare byte by byte, as std::string compares.
    std::sort(folge.begin(), folge.end(),
              [&](std::uint32_t x, std::uint32_t y) { return daten[x].schluessel < daten[y].schluessel; });
    // Where the lines of each date and group begin once they are in that order.
    std::vector<std::uint32_t> anfang(z.anzahl.size());
    std::uint32_t n = 0;
    for (const std::uint32_t d : folge)
        for (std::uint32_t g = d * 3; g < d * 3 + 3 && g < z.anzahl.size(); ++g) {
            anfang[g] = n;
            n += z.anzahl[g];
        }
    struct Posten {
        std::int32_t preis, menge;
    };
    std::vector<Posten, rt::LargeAllocator<Posten>> geordnet(n);
    {
        std::vector<std::uint32_t> frei = anfang;
        for (const Zeile &zeile : z.zeilen)
            geordnet[frei[zeile.datumGruppe]++] = {zeile.preis, zeile.menge};
    }

    const double preisTeiler = kZehner[z.preisDezimalen], mengeTeiler = kZehner[z.mengeDezimalen];
    std::array<Summen, 3> s;
    for (const std::uint32_t d : folge) {
        Summen &y = s[static_cast<std::size_t>(daten[d].jahr)];
        const int m = daten[d].monat;
        const std::array<std::pair<double *, double *>, 3> ziel = {
            std::pair{&y.cdgesamt[m], &y.cdmenge[m]}, std::pair{&y.spgesamt[m], &y.spmenge[m]},
            std::pair{&y.kogesamt[m], &y.KOmenge[m]}};
        for (std::uint32_t g = d * 3; g < d * 3 + 3 && g < z.anzahl.size(); ++g) {
            auto [preise, mengen] = ziel[g % 3];
            for (std::uint32_t i = anfang[g]; i < anfang[g] + z.anzahl[g]; ++i) {
                const Posten &p = geordnet[i];
                if (p.preis == kAnders) {
                    *preise += z.anders[static_cast<std::size_t>(p.menge)].first;
                    *mengen += z.anders[static_cast<std::size_t>(p.menge)].second;
                } else {
                    *preise += p.preis / preisTeiler;
                    *mengen += p.menge / mengeTeiler;
                }
            }
        }
    }
    return s;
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
        db::fieldPut("mon", t::utf8ToOem(kMonat[m - 1]));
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
            db::fieldPut("proz", t::str(rt::divide(zahl("umsatz"), umsatz) * 100, 6, 2) + "%");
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
    Zeilen zeilen(jahre);
    zeilenLesen(zeilen);
    db::selectArea("jahresst");
    db::zap();
    db::closeArea();

    const std::array<Summen, 3> summen = jahreSammeln(zeilen);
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
