/*
 * Runs the order import of a tab-separated report into the sales table `verkauf` in fixed stages,
 * switching between work areas by alias. The stages are: raw fields go into `import`, each line
 * after the header is converted into `verkauf`, lines with one order line key are merged, and
 * lines already in `storno` or `umsatz` are marked deleted and then packed away. Building an index
 * file needs the table opened exclusively. The stages therefore repeat one pattern: close, open
 * exclusively, build, close, reopen shared with the index as controlling order. The order of the
 * calls matters because each stage expects particular tables open or closed.
 */
#include "import/ablauf.h"

#include "import/bericht.h"
#include "import/zeile.h"
#include "platform/db/db.h"
#include "platform/file/file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kw::ablauf {

namespace db = rt::db;

namespace {

// ---- tables and index files -------------------------------------------------------------

enum class Modus { Standard, Exklusiv };

// Opens a table of the data folder in a new work area; the default mode follows the
// program's exclusive setting.
void oeffnen(std::string_view datei, std::string_view alias, Modus modus = Modus::Standard) {
    db::OpenOptions o;
    o.newArea = true;
    if (modus == Modus::Exklusiv)
        o.exclusive = true;
    db::useArea(datei, alias, o);
}

void schliessen(std::string_view alias) {
    // A zero area number means no table is open under that alias, so closing an unopened table
    // does nothing.
    if (db::select(alias) == 0)
        return;
    db::selectArea(alias);
    db::closeArea();
}

// Builds an index file on the current area (the file is replaced).
void indexBauen(std::string_view datei, std::string_view schluessel) { db::ordCreate(datei, {}, schluessel); }

// Opens an index file on the current area as its controlling order.
void indexSetzen(std::string_view datei) { db::dbSetIndex(datei); }

// Seeks an order line key on the current area's controlling order (no soft seek).
bool suchen(const std::string &schluessel) { return db::dbSeek(rt::Value(schluessel), false); }

// Open exclusively, pack, build the two index files of the review and the labels, close.
void packenUndIndizieren() {
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    // Packing removes the records marked deleted and renumbers the rest, so both index files are
    // rebuilt afterwards.
    db::pack();
    indexBauen("verkauf.ntx", "email");
    indexBauen("verkauf2.ntx", "sku");
    db::closeArea();
}

std::string text(std::string_view feld) { return db::fieldGet(feld).text(); }

// Built like the index expression "transaktnr+angebotsnr", so the text can be sought in an index
// with that key.
std::string schluessel() { return text("transaktnr") + text("angebotsnr"); }

// ---- the steps ----------------------------------------------------------------------------

const std::array<const char *, 26> kSpalten = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                               "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                               "s", "t", "u", "v", "w", "x", "y", "z"};

// The staged lines after the header, each appended to `verkauf` by the column map.
long umsetzen(bool steuer) {
    oeffnen("verkauf.dbf", "verkauf");
    std::array<int, 22> ziel{};
    static const std::array<const char *, 22> kFelder = {
        "transaktnr", "datum", "zeit",   "artikel", "sku",       "preis",   "versand", "menge",
        "total",      "email", "name",   "empfaenger", "adresse1", "adresse2", "stadt", "plz",
        "land",       "kommentar", "steuer", "angebotsnr", "anzahl", "sendung"};
    for (std::size_t i = 0; i < kFelder.size(); ++i)
        ziel[i] = db::fieldPos(kFelder[i]);

    db::selectArea("import");
    std::array<int, 26> quelle{};
    for (std::size_t i = 0; i < kSpalten.size(); ++i)
        quelle[i] = db::fieldPos(kSpalten[i]);

    long zaehler = 0;
    db::goTop();
    // The first staged record is the report's header line and is passed over.
    db::skip(1);
    Berichtszeile spalten;
    while (!db::eof()) {
        for (std::size_t i = 0; i < quelle.size(); ++i)
            spalten[i] = quelle[i] ? db::fieldGet(quelle[i]).text() : std::string();
        Verkaufszeile v = verkaufszeile(spalten, steuer);
        db::selectArea("verkauf");
        db::appendBlank();
        const std::array<rt::Value, 22> werte = {
            v.transaktnr, v.datum, v.zeit,     v.artikel,  v.sku,      v.preis,    v.versand, v.menge,
            v.total,      v.email, v.name,     v.empfaenger, v.adresse1, v.adresse2, v.stadt,   v.plz,
            v.land,       v.kommentar, v.steuer, v.angebotsnr, v.anzahl,  v.sendung};
        for (std::size_t i = 0; i < werte.size(); ++i)
            if (ziel[i])
                db::fieldPut(ziel[i], werte[i]);
        ++zaehler;
        // The values are put while `verkauf` is selected, and `import` is selected again before
        // moving on to the next line.
        db::selectArea("import");
        db::skip(1);
    }
    return zaehler;
}

// Lines with one order line key end as the first of them (the lowest record number) carrying
// the sum of the quantities; the others are marked deleted. A quantity is moved only when
// both records can be locked, so none is lost and none counted twice.
void zusammenfassen() {
    // The shared `verkauf` left open by the conversion is closed so the exclusive open for the
    // index build succeeds.
    schliessen("verkauf");
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    indexBauen("verktemp.ntx", "transaktnr+angebotsnr");
    db::closeArea();
    oeffnen("verkauf.dbf", "verkauf");
    indexSetzen("verktemp.ntx");

    struct Eintrag {
        std::uint32_t recno;
        std::string key;
        double menge;
    };
    std::vector<Eintrag> folge;
    // The key order is read into memory first because the merge below jumps between records and
    // would disturb a running scan.
    for (db::goTop(); !db::eof(); db::skip(1))
        folge.push_back({db::recNo(), schluessel(), db::fieldGet("menge").number()});

    // In key order, equal keys stand next to each other. Example: records 7, 3 and 5 with one key
    // and quantities 2, 1 and 4 give erste = record 3. Records 7 and 5 are deleted, and 1+2+4 = 7
    // is written to record 3.
    for (std::size_t lauf = 0; lauf < folge.size();) {
        std::size_t ende = lauf + 1;
        while (ende < folge.size() && folge[ende].key == folge[lauf].key)
            ++ende;
        if (ende - lauf > 1) {
            std::size_t erste = lauf;
            for (std::size_t i = lauf + 1; i < ende; ++i)
                if (folge[i].recno < folge[erste].recno)
                    erste = i;
            double summe = folge[erste].menge;
            bool geaendert = false;
            for (std::size_t i = lauf; i < ende; ++i) {
                if (i == erste)
                    continue;
                db::goTo(folge[erste].recno);
                // A refused lock leaves that line and its quantity in place.
                if (!db::rlock())
                    continue;
                if (!db::dbRLock(folge[i].recno))
                    continue;
                db::goTo(folge[i].recno);
                db::deleteRecord();
                summe += folge[i].menge;
                geaendert = true;
            }
            // The sum is written only when a line was removed and the first record can be locked.
            if (geaendert) {
                db::goTo(folge[erste].recno);
                if (db::rlock())
                    db::fieldPut("menge", summe);
            }
        }
        lauf = ende;
    }
    db::unlock();
    db::closeArea();
}

// Marks every `verkauf` line whose order line key is in `tabelle` deleted; each found line
// lowers the count, even when its lock is refused.
void filtern(const char *tabelle, const char *schluesselAusdruck, long &zaehler) {
    oeffnen(tabelle, tabelle, Modus::Exklusiv);
    // The filter table gets its own index file with the key expression the caller passes, then is
    // reopened shared with it for the seeks.
    indexBauen("transaktnr.ntx", schluesselAusdruck);
    db::closeArea();
    oeffnen(tabelle, tabelle);
    indexSetzen("transaktnr.ntx");

    db::selectArea("verkauf");
    db::goTop();
    while (!db::eof()) {
        std::string key = schluessel();
        // The seek runs in the filter table, while the deletion and the skip run in `verkauf`.
        db::selectArea(tabelle);
        bool gefunden = suchen(key);
        db::selectArea("verkauf");
        if (gefunden) {
            if (db::rlock())
                db::deleteRecord();
            --zaehler;
        }
        db::skip(1);
    }
    db::unlock();
}

void nummerieren() {
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    indexBauen("verkauf.ntx", "email");
    db::closeArea();
    oeffnen("verkauf.dbf", "verkauf");
    indexSetzen("verkauf.ntx");
    // An empty table is closed without numbering.
    if (db::lastRec() == 0) {
        db::closeArea();
        return;
    }
    long nummer = 1;
    db::goTop();
    std::string zuletzt = text("email");
    while (!db::eof()) {
        std::string email = text("email");
        // Lines are read in e-mail order, and the number rises only when the address changes.
        // Addresses a, a, b get 1, 1, 2, so all lines of one buyer share one shipment.
        if (email != zuletzt)
            ++nummer;
        if (db::rlock())
            db::fieldPut("sendung", transzahl(nummer));
        zuletzt = email;
        db::skip(1);
    }
    db::unlock();
    db::closeArea();
}

} // namespace

void stagen(std::string_view bericht, const Meldung &meldung) {
    oeffnen("import.dbf", "import", Modus::Exklusiv);
    // The table is emptied exclusively, then reopened shared for filling.
    db::zap();
    db::closeArea();
    oeffnen("import.dbf", "import");
    std::array<int, 26> pos{};
    for (std::size_t i = 0; i < kSpalten.size(); ++i)
        pos[i] = db::fieldPos(kSpalten[i]);

    FileRecord aFile = F_Use(bericht);
    F_GoTop(aFile);
    while (!F_Eof(aFile)) {
        // Each report line, the header included, becomes one record of `import`.
        db::appendBlank();
        for (std::size_t i = 0; i < pos.size(); ++i) {
            std::string feld = feldimport(aFile);
            if (pos[i])
                db::fieldPut(pos[i], feld);
            if (aFile.lineEnded)
                break;
        }
        while (!aFile.lineEnded)
            feldimport(aFile);
    }
    if (!rt::file::close(aFile.nFileHandle))
        meldung("An error occurred when closing the file: " + std::to_string(rt::file::lastError()));
}

void kaeuferZaehlen() {
    std::uint32_t n = db::lastRec();
    if (n == 0)
        return;
    std::vector<std::string> emails;
    std::vector<double> anzahl;
    emails.reserve(n);
    anzahl.reserve(n);
    // The addresses and counts are read by record number, so index i of the vectors belongs to
    // record i+1. The callback writes back to that record and answers false when the lock is
    // refused.
    for (std::uint32_t r = 1; r <= n; ++r) {
        db::goTo(r);
        emails.push_back(text("email"));
        anzahl.push_back(db::fieldGet("anzahl").number());
    }
    zaehleProKaeufer(emails, anzahl, [](std::size_t i, double zahl) {
        db::goTo(static_cast<std::uint32_t>(i + 1));
        if (!db::rlock())
            return false;
        db::fieldPut("anzahl", zahl);
        return true;
    });
    db::unlock();
}

void insUmsatz() {
    schliessen("verkauf");
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    // Reading `verkauf` in e-mail order appends the lines to `umsatz` in that order; `umsatz` has
    // transaktnr.ntx open so that index follows the new records.
    indexBauen("verkauf.ntx", "email");
    db::closeArea();
    oeffnen("verkauf.dbf", "verkauf");
    indexSetzen("verkauf.ntx");
    schliessen("umsatz");
    oeffnen("umsatz.dbf", "umsatz");
    indexSetzen("transaktnr.ntx");

    static const char *const kFelder[] = {"transaktnr", "datum",    "zeit",     "artikel",  "sku",
                                          "preis",      "versand",  "menge",    "total",    "email",
                                          "name",       "empfaenger", "adresse1", "adresse2", "stadt",
                                          "plz",        "land",     "kommentar", "steuer"};
    db::selectArea("verkauf");
    for (db::goTop(); !db::eof(); db::skip(1)) {
        std::vector<rt::Value> werte;
        for (const char *f : kFelder)
            werte.push_back(db::fieldGet(f));
        // The values are read while `verkauf` is selected, because field access works on the
        // current area.
        rt::Value angebotsnr = db::fieldGet("angebotsnr");
        db::selectArea("umsatz");
        db::appendBlank();
        for (std::size_t i = 0; i < werte.size(); ++i)
            db::fieldPut(kFelder[i], werte[i]);
        // Each copied line is marked shipped, besides the fields named above and its angebotsnr.
        db::fieldPut("verschickt", true);
        db::fieldPut("angebotsnr", angebotsnr);
        db::selectArea("verkauf");
    }
    schliessen("umsatz");
    schliessen("verkauf");
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    // `verkauf` is emptied exclusively only after every line has been copied.
    db::zap();
    db::closeAll();
}

long einlesen(std::string_view bericht, bool steuer, const char *umsatzSchluessel, const Meldung &meldung) {
    // Set before any conversion, so numeric values use two fixed decimals throughout the import.
    db::setDecimals(2);
    db::setFixed(true);
    stagen(bericht, meldung);
    long zaehler = umsetzen(steuer);
    zusammenfassen();
    // The pack after the merge removes the merged-away lines before the filters seek their keys.
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    db::pack();
    db::closeArea();

    oeffnen("verkauf.dbf", "verkauf");
    // `storno` is always indexed with the plain key, while `umsatz` uses the caller's expression.
    // The count drops only through these two filters.
    filtern("storno", kUmsatzSchluessel, zaehler);
    schliessen("storno");
    schliessen("verkauf");
    packenUndIndizieren();

    oeffnen("verkauf.dbf", "verkauf");
    filtern("umsatz", umsatzSchluessel, zaehler);
    schliessen("verkauf");
    packenUndIndizieren();
    return zaehler;
}

void zaehlenUndNummerieren() {
    oeffnen("verkauf.dbf", "verkauf");
    // Works on the shared `verkauf` in record order. Closing `umsatz` and `import`, which
    // `einlesen` left open, precedes the exclusive reopen in nummerieren.
    kaeuferZaehlen();
    schliessen("verkauf");
    schliessen("umsatz");
    schliessen("import");
    nummerieren();
    oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
    // The last pack and index build leave `verkauf` with both index files current, and every table
    // closed.
    db::pack();
    indexBauen("verkauf.ntx", "email");
    indexBauen("verkauf2.ntx", "sku");
    db::closeArea();
}

} // namespace kw::ablauf
