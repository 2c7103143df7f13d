#include "statistics/rechnung.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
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

// Which lines of umsatz an analysis takes, by their SKU.
using Auswahl = bool (*)(std::string_view sku);

std::string preis(int i) { return "preis" + std::to_string(i); }

// The value a numeric field reads back after v was put into it.
double gespeichert(const db::FieldDef &f, double v) { return t::asStored(v, f.width, f.decimals); }

// The title as the seek compares it, on the shorter of the two field widths, without the
// blanks that pad it (they tell nothing in a fixed-width text). Put into the row's field it
// gives the same text as the whole title.
std::string_view schluessel(std::string_view titel, std::size_t breite) {
    return t::unpadded(titel.substr(0, breite));
}

// A hash of a title, eight bytes at a time.
std::uint64_t streuwert(std::string_view s) {
    std::uint64_t h = s.size() * 0x9E3779B97F4A7C15ULL;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}

// A title's row of analyse while umsatz is read: the values that seeking the row and putting
// each line's values into it would have put last. A field reads back what its width and
// decimals keep of that (no digits at all for a number too wide for it). What each line
// touches comes first.
struct Zeile {
    std::size_t hash = 0;     // of the title as the seek compares it
    std::uint32_t zahl = 0;   // lines so far
    double menge = 0;
    // While umsatz is read the prices of the last ten lines as they came, a ring by `zahl`;
    // then preis1 .. preis10 as the row holds them (preisFolge).
    std::array<double, 10> preise{};
    std::string datum;   // as stored in umsatz
    std::string artikel; // the title as the seek compares it (schluessel)
    bool verschoben() const { return zahl > 1; } // preis2 .. preis10 hold numbers
};

// The fields preis1 .. preis10 of analyse.
using Preisfelder = std::array<const db::FieldDef *, 10>;

// preis1 .. preis10 of a row: each line's price was put into preis1 and moved one field on
// with every later line, kept by each field it passed; the newest price as it came.
void preisFolge(Zeile &z, const Preisfelder &felder) {
    // From field j on, every field keeps a value as field j does: a value it keeps as it is
    // stays as it is.
    std::array<bool, 10> gleichAb{};
    for (std::size_t j = 10; j-- > 0;)
        gleichAb[j] = j == 9 || (gleichAb[j + 1] && felder[j]->width == felder[j + 1]->width &&
                                 felder[j]->decimals == felder[j + 1]->decimals);
    std::array<double, 10> folge{};
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(z.zahl, 10); ++k) {
        double v = z.preise[(z.zahl - 1 - k) % 10];
        for (std::uint32_t j = 0; j < k; ++j) { // kept by preis1 .. preis<k>
            const double w = gespeichert(*felder[j], v);
            if (w == v && gleichAb[j])
                break;
            v = w;
        }
        folge[k] = v;
    }
    z.preise = folge;
}

// Reads umsatz once, front to back, and sums the lines of the routine's group per title in
// record order, as seeking each line's title in analyse and updating its row would. `ziel` is
// the open analyse, whose fields set the precision.
std::vector<Zeile> titelSammeln(Auswahl gehoertDazu, const db::WorkArea &ziel, const Preisfelder &preisFelder) {
    const db::FieldDef &mengeFeld = ziel.field(ziel.fieldPos("menge"));
    // The fields of umsatz, read from the record images.
    const db::WorkArea &quelle = *db::currentArea();
    struct Feld {
        std::size_t offset, breite;
        int dezimalen;
    };
    const auto feld = [&](const char *name) {
        const db::FieldDef &f = quelle.field(quelle.fieldPos(name));
        return Feld{static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width), f.decimals};
    };
    const Feld sku = feld("sku"), artikel = feld("artikel"), menge = feld("menge"), datum = feld("datum"),
               betrag = feld("preis");
    const auto titelBreite = static_cast<std::size_t>(ziel.field(ziel.fieldPos("artikel")).width);
    const bool versteckt = db::setDeleted();

    std::vector<Zeile> zeilen;
    // The rows by their titles: open addressing over the rows' places (+ 1; 0 where none),
    // each beside the upper half of its title's hash, so that a probe that passes a
    // different title does not visit that row.
    struct Platz {
        std::uint32_t hash = 0, zeile = 0;
    };
    std::vector<Platz> zeileVon(1024);
    const auto oben = [](std::size_t hash) { return static_cast<std::uint32_t>(std::uint64_t(hash) >> 32); };
    auto platz = [&](std::string_view titel, std::size_t hash) -> Platz & {
        const std::size_t maske = zeileVon.size() - 1;
        for (std::size_t i = hash & maske;; i = (i + 1) & maske) {
            Platz &p = zeileVon[i];
            if (p.zeile == 0)
                return p;
            if (p.hash != oben(hash))
                continue;
            const Zeile &z = zeilen[p.zeile - 1];
            if (z.hash == hash && z.artikel == titel)
                return p;
        }
    };
    // A line waiting for its row: what it puts into the row, copied out of the read block.
    struct Wartend {
        std::size_t hash = 0;
        double preis = 0, menge = 0;
        std::string titel, datum; // the title as the seek compares it
    };
    auto eintragen = [&](const Wartend &w) {
        Platz &p = platz(w.titel, w.hash);
        if (p.zeile != 0) {
            Zeile &z = zeilen[p.zeile - 1];
            z.preise[z.zahl % 10] = w.preis;
            ++z.zahl;
            z.datum = w.datum;
            z.menge = gespeichert(mengeFeld, z.menge) + w.menge;
            return;
        }
        Zeile &z = zeilen.emplace_back();
        z.artikel = w.titel;
        z.datum = w.datum;
        z.menge = w.menge;
        z.preise[0] = w.preis;
        z.zahl = 1;
        z.hash = w.hash;
        p = {oben(w.hash), static_cast<std::uint32_t>(zeilen.size())};
        if (zeilen.size() * 2 > zeileVon.size()) { // room again
            std::vector<Platz> alt(zeileVon.size() * 2);
            alt.swap(zeileVon);
            for (const Platz &q : alt)
                if (q.zeile != 0) {
                    const Zeile &y = zeilen[q.zeile - 1];
                    platz(y.artikel, y.hash) = q;
                }
        }
    };
    // The rows are spread over more memory than the processor keeps at hand, and each line
    // needs one at a place that its title decides. So the lines pass a short queue, in their
    // order: when a line enters, its place in the table is fetched ahead, a third of the way
    // the row found there, two thirds of the way that row's title; it is entered when it
    // leaves. Only the entering decides anything.
    constexpr std::size_t kTiefe = 18, kDrittel = kTiefe / 3;
    std::array<Wartend, kTiefe> schlange;
    std::size_t hinein = 0, heraus = 0; // lines entered into and taken from the queue
    db::scanRecords([&](const db::RecordScan &r) {
        if (r.recno() == 1) { // also when a retried read starts the pass again
            std::fill(zeileVon.begin(), zeileVon.end(), Platz{});
            zeilen.clear();
            hinein = heraus = 0;
        }
        const char *bild = r.image();
        if ((versteckt && r.deleted()) || !gehoertDazu({bild + sku.offset, sku.breite}))
            return;
        if (hinein - heraus == kTiefe)
            eintragen(schlange[heraus++ % kTiefe]);
        Wartend &w = schlange[hinein++ % kTiefe];
        const std::string_view suche = schluessel({bild + artikel.offset, artikel.breite}, titelBreite);
        w.hash = streuwert(suche);
        w.titel.assign(suche);
        w.datum.assign(bild + datum.offset, datum.breite);
        w.preis = zahlVon(bild + betrag.offset, betrag.breite, betrag.dezimalen);
        w.menge = zahlVon(bild + menge.offset, menge.breite, menge.dezimalen);
        __builtin_prefetch(&zeileVon[w.hash & (zeileVon.size() - 1)]);
        const auto zeileAn = [&](std::size_t hinten) -> const Zeile * {
            if (hinein - heraus <= hinten)
                return nullptr;
            const Wartend &v = schlange[(hinein - hinten - 1) % kTiefe];
            const Platz &p = zeileVon[v.hash & (zeileVon.size() - 1)];
            return p.zeile != 0 ? &zeilen[p.zeile - 1] : nullptr;
        };
        if (const Zeile *z = zeileAn(kDrittel)) { // all of it: the title's place comes last
            const char *anfang = reinterpret_cast<const char *>(z);
            for (std::size_t b = 0; b < sizeof(Zeile); b += 64)
                __builtin_prefetch(anfang + b);
            __builtin_prefetch(anfang + sizeof(Zeile) - 1);
        }
        if (const Zeile *z = zeileAn(2 * kDrittel))
            __builtin_prefetch(z->artikel.data());
    });
    while (heraus < hinein)
        eintragen(schlange[heraus++ % kTiefe]);
    for (Zeile &z : zeilen)
        preisFolge(z, preisFelder);
    return zeilen;
}

// Appends the rows to the current area in the order their titles first came, with the
// averages of their prices as the fields keep them.
void titelSchreiben(const std::vector<Zeile> &zeilen, const Preisfelder &preisFelder) {
    const int artikel = db::fieldPos("artikel"), menge = db::fieldPos("menge"), datum = db::fieldPos("datum"),
              schnitt = db::fieldPos("schnitt");
    std::array<int, 10> preisFeld;
    for (int i = 0; i < 10; ++i)
        preisFeld[static_cast<std::size_t>(i)] = db::fieldPos(preis(i + 1));
    for (const Zeile &z : zeilen) {
        db::appendBlank();
        db::fieldPutText(artikel, z.artikel);
        db::fieldPut(menge, z.menge);
        db::fieldPutText(datum, z.datum);
        double anzahl = 0, durch = 0;
        for (std::size_t i = 0; i < (z.verschoben() ? 10u : 1u); ++i) {
            db::fieldPut(preisFeld[i], z.preise[i]);
            if (const double p = gespeichert(*preisFelder[i], z.preise[i]); p > 0) {
                anzahl += 1;
                durch += p;
            }
        }
        db::fieldPut(schnitt, rt::divide(durch, anzahl));
    }
}

// Refills analyse: the rows are worked out from one read of umsatz and written while the
// emptied table is still open exclusively; ana_artikel is built over them, ana_menge on a
// shared open. The table and both index files end as seeking and updating row by row leaves
// them.
Ausgang fuellen(Auswahl gehoertDazu) {
    // The window of an earlier run may still show the table; it is refilled from scratch.
    db::closeArea("analyse");

    const auto verweigert = [] {
        db::setExclusive(false);
        return Ausgang::Verweigert;
    };
    // The sales history is had before the result table is emptied: when another program holds
    // either, nothing is changed.
    if (!tabelleOeffnen("umsatz.dbf", "umsatz", db::inNewArea(db::Share::Shared)))
        return verweigert();
    db::setExclusive(true);
    if (!tabelleOeffnen("analyse.dbf", "analyse", db::inNewArea())) {
        db::closeArea("umsatz");
        return verweigert();
    }
    db::zap();
    db::selectArea("umsatz");
    const db::WorkArea &ziel = *db::areaOf("analyse");
    Preisfelder preisFelder;
    for (int i = 0; i < 10; ++i)
        preisFelder[static_cast<std::size_t>(i)] = &ziel.field(ziel.fieldPos(preis(i + 1)));
    const std::vector<Zeile> zeilen = titelSammeln(gehoertDazu, ziel, preisFelder);
    db::closeArea();
    db::selectArea("analyse");
    // The rows go on their way to the disk as they are written: a later emptying, which syncs
    // the table before it cuts it, finds little left to write.
    db::writeBackEarly();
    titelSchreiben(zeilen, preisFelder);
    db::ordCreate("ana_artikel", {}, "artikel");
    db::closeArea();
    // Left off: every later open that names no share mode opens shared.
    db::setExclusive(false);

    if (!tabelleOeffnen("analyse.dbf", {}, db::inNewArea()))
        return verweigert();
    db::ordCreate("ana_menge", {}, "menge", true);
    db::closeArea();
    return Ausgang::Gefuellt;
}

// Games: the SKU begins with 5.
bool spiel(std::string_view sku) { return !sku.empty() && sku.front() == '5'; }

// CDs: the SKU begins neither with 5 nor with N (so a lower-case n is a CD).
bool cd(std::string_view sku) { return sku.empty() || (sku.front() != '5' && sku.front() != 'N'); }

} // namespace

Ausgang analyseFuellen() { return fuellen(spiel); }
Ausgang analyse2Fuellen() { return fuellen(cd); }

} // namespace kw::rechnung
