/*
 * Works out in memory how the seller's report merges into `verkauf`, before any table is written.
 * One entry per line sits in parallel containers indexed alike: keys, emails and shipment numbers
 * packed at fixed widths into texts, plus record number, report-line index, amounts, count, and
 * changed and deleted flags. The constructor reads the table's lines and stages the report, adding
 * each line whose key is new. zusammenfassen merges equal keys, packen drops deleted lines,
 * filtern marks lines found in another table, kaeuferZaehlen and nummerieren work per buyer, and
 * schreiben rewrites the table and both index files.
 */
#include "import/lauf.h"

#include "import/nebenher.h"
#include "platform/db/index/keyexpr.h"
#include "platform/file/file.h"
#include "shell/textfunktionen.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

namespace kw::stapel::detail {

namespace db = rt::db;

namespace {

// The fields of `verkauf` in the order the run keeps them (felder_, kTransaktnr ...).
const std::array<const char *, 22> kVerkauf = {
    "transaktnr", "datum", "zeit",      "artikel", "sku",        "preis",    "versand", "menge",
    "total",      "email", "name",      "empfaenger", "adresse1", "adresse2", "stadt", "plz",
    "land",       "kommentar", "steuer", "angebotsnr", "anzahl",  "sendung"};

// A text cut or padded to the width, appended to texts of that width one after the other.
template <class Text> void setzen(Text &flach, std::string_view wert, std::size_t breite) {
    // Example: "AB" at width 4 gives "AB  " and "ABCDEF" gives "ABCD". Every entry thus takes
    // exactly breite bytes, which the fixed strides of the packed texts depend on.
    std::size_t n = std::min(wert.size(), breite);
    flach.append(wert.data(), n);
    flach.append(breite - n, ' ');
}

// What a failure after the new table took its place leaves.
std::string importiertOhneIndex() {
    return convert("Die Bestellungen wurden importiert, ihre Indexdateien nicht: bitte den Bericht "
                   "noch einmal importieren.");
}

} // namespace

Lauf::Lauf(std::string_view bericht, bool steuer, const Meldung &meldung, std::size_t zeilen, Art art)
    : steuer_(steuer) {
    db::setDecimals(2);
    db::setFixed(true);

    // In the default mode, as the merge opens it: when the program opens its tables shared,
    // another program may hold a line's lock, and the changes of lines from before honour it.
    // The first import changes no line from before and has the table to itself.
    stapelOeffnen("verkauf.dbf", "verkauf", art == Art::Erstimport ? Modus::Exklusiv : Modus::Standard);
    // geteilt_ decides whether sperren must lock lines from the table; the first import's
    // exclusive open makes it false.
    geteilt_ = !db::currentArea()->exclusive();
    // The run empties the staging table first and comes to the others later: it only
    // begins when it can have them all.
    if (!frei({"import.dbf", "storno.dbf", "umsatz.dbf"}))
        throw Verweigert{};
    // felder_ follows the order of kVerkauf, which is the order the index constants kTransaktnr,
    // kSku and the others rely on.
    for (const char *name : kVerkauf)
        felder_.push_back(feld(name));
    // A key is the transaktnr field padded to its width, followed by the angebotsnr field padded
    // to its width; keys_ holds one key per line at this stride.
    keyBreite_ = static_cast<std::size_t>(felder_[kTransaktnr].breite + felder_[kAngebotsnr].breite);
    emailBreite_ = static_cast<std::size_t>(felder_[kEmail].breite);
    sendungBreite_ = static_cast<std::size_t>(felder_[kSendung].breite);
    skuBreite_ = static_cast<std::size_t>(felder_[kSku].breite);
    // New lines start with a count of 1, stored as the anzahl field stores it.
    anzahlNeu_ = gespeichert(1.0, felder_[kAnzahl]);

    // The first import reads no line from the table: verkauf is emptied before it is written.
    const std::uint32_t bisher = art == Art::Erstimport ? 0 : db::lastRec();
    nachKey_.emplace(db::NtxKeyDef{"transaktnr+angebotsnr", static_cast<int>(keyBreite_), 0, false, false});
    reservieren(bisher + zeilen);
    // skus_ holds each record's sku at stride skuBreite_, in record order, so that schreiben can
    // look one up by record number.
    skus_.reserve(bisher * skuBreite_);
    if (bisher)
        db::scanRecords([&](const db::RecordScan &r) {
            skus_.append(text(r, kSku));
            anhaengen(r.recno(), text(r, kTransaktnr), text(r, kAngebotsnr), text(r, kEmail),
                      {zahl(r, kMenge), zahl(r, kPreis), zahl(r, kVersand), zahl(r, kTotal)}, zahl(r, kAnzahl),
                      text(r, kSendung), r.deleted());
        });
    // Taken before the report is staged, so only lines from the table count as already imported.
    bisherMerken();

    // Staging; every staged line after the header that is an order line becomes a new
    // line, converted by the column map beside the staging and kept in memory until the
    // table is written.
    std::error_code ohne;
    // The report's byte size sizes the store of new lines; when the size cannot be read, 0 is
    // passed instead.
    const std::uintmax_t bytes = std::filesystem::file_size(rt::file::resolve(bericht), ohne);
    neueZeilen_.reservieren(zeilen, ohne ? 0 : static_cast<std::size_t>(bytes));
    {
        Nebenher nebenher([this](const Berichtsfelder &spalten) { neueZeile(spalten); });
        bool kopf = true;
        // The first staged line is the header and is skipped; every later line goes to nebenher,
        // which hands it to neueZeile.
        const bool gestagt = stagen(bericht, meldung, [&](const std::array<std::string_view, 26> &spalten) {
            if (!kopf)
                nebenher.dazu(spalten);
            kopf = false;
        });
        // Ended before the staging result is checked, so it is ended also when staging failed.
        nebenher.ende();
        if (!gestagt)
            throw Verweigert{};
    }

    // The staged lines are in the file before anything else changes (a full disk meets the
    // staging while every other table is as it was).
    db::areaOf("import")->flush();
}

void Lauf::zusammenfassen() {
    // nachKey_ is used up here: it is moved out and emptied, so the key order can be taken only
    // once.
    db::NtxBuilder temp = std::move(*nachKey_);
    nachKey_.reset();
    // Record number r in this index stands for line r - 1.
    temp.write(rt::file::resolve("verktemp.ntx"), static_cast<std::uint32_t>(size()));

    // Key order, record order among equal keys (the order of the index file); hidden
    // deleted lines take no part.
    Liste<std::uint32_t> folge;
    folge.reserve(size());
    const bool versteckt = db::setDeleted();
    for (std::uint32_t r : temp.recordsInOrder())
        if (!(versteckt && geloescht_[r - 1]))
            folge.push_back(r - 1);
    for (std::size_t lauf = 0; lauf < folge.size();) {
        std::uint32_t erste = folge[lauf];
        std::size_t ende = lauf + 1;
        for (; ende < folge.size() && key(folge[ende]) == key(erste); ++ende) {
            // A line whose lock is refused stays a line of its own and keeps its amounts.
            if (!sperren(erste) || !sperren(folge[ende]))
                continue;
            Betrag &summe = betraege_[erste];
            const Betrag &dazu = betraege_[folge[ende]];
            // Each sum is stored as its field stores it, so memory holds what the table will hold.
            summe.menge = gespeichert(summe.menge + dazu.menge, felder_[kMenge]);
            summe.preis = gespeichert(summe.preis + dazu.preis, felder_[kPreis]);
            summe.versand = gespeichert(summe.versand + dazu.versand, felder_[kVersand]);
            summe.total = gespeichert(summe.total + dazu.total, felder_[kTotal]);
            // berichtZeilen_ counts the report lines a line stands for: two new lines merged give
            // 2.
            berichtZeilen_[erste] += berichtZeilen_[folge[ende]];
            geaendert_[erste] = true;
            geloescht_[folge[ende]] = true;
        }
        lauf = ende;
    }
}

void Lauf::packen() {
    // Line numbers change here, so the email order is dropped, and nachEmail builds it again when
    // it is next needed.
    nachEmail_.clear();
    emailIndex_.reset();
    std::size_t ziel = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        if (geloescht_[i]) {
            // A dropped line from the table is kept in entfernt_, which tells schreiben that the
            // table must be rewritten; a dropped new line leaves no trace.
            if (recno_[i])
                entfernt_.push_back(recno_[i]);
            continue;
        }
        if (ziel != i) {
            // Moved forward inside the same texts, ziel < i: plain copies will do.
            std::memmove(keys_.data() + ziel * keyBreite_, keys_.data() + i * keyBreite_, keyBreite_);
            std::memmove(emails_.data() + ziel * emailBreite_, emails_.data() + i * emailBreite_, emailBreite_);
            std::memmove(sendungen_.data() + ziel * sendungBreite_, sendungen_.data() + i * sendungBreite_,
                         sendungBreite_);
            recno_[ziel] = recno_[i];
            neu_[ziel] = neu_[i];
            betraege_[ziel] = betraege_[i];
            anzahl_[ziel] = anzahl_[i];
            berichtZeilen_[ziel] = berichtZeilen_[i];
            geaendert_[ziel] = geaendert_[i];
            geloescht_[ziel] = false;
        }
        ++ziel;
    }
    keys_.resize(ziel * keyBreite_);
    emails_.resize(ziel * emailBreite_);
    sendungen_.resize(ziel * sendungBreite_);
    // skus_ is indexed by record number, not by line, so it is left as it is.
    for (auto *v : {&recno_, &neu_, &berichtZeilen_})
        v->resize(ziel);
    betraege_.resize(ziel);
    anzahl_.resize(ziel);
    for (auto *v : {&geaendert_, &geloescht_})
        v->resize(ziel);
}

void Lauf::filtern(const char *tabelle, const char *ausdruck) {
    stapelOeffnen(tabelle, tabelle, Modus::Exklusiv);
    const bool versteckt = db::setDeleted();
    // The lines by their keys cut to that length (open addressing; kAlt where none).
    std::size_t laenge = 0;
    Liste<std::uint32_t> zeilen;
    auto hash = [](std::string_view k) { return std::hash<std::string_view>{}(k); };
    // Building the table's index hands each record and its key to the callback. A table without
    // records never calls it, so nothing is filtered.
    db::ordCreate("transaktnr.ntx", {}, ausdruck, false, [&](const db::RecordScan &r, std::string_view k) {
        // On the first record the lines are hashed by their keys cut to the table's key length.
        // The slot count is a power of two, at least 16 and at least twice the number of lines (20
        // lines get 64), so every probe chain ends at an empty slot.
        if (zeilen.empty()) {
            laenge = std::min(keyBreite_, k.size());
            std::size_t groesse = 16;
            while (groesse < size() * 2)
                groesse *= 2;
            zeilen.assign(groesse, kAlt);
            for (std::size_t i = 0; i < size(); ++i) {
                std::size_t h = hash(key(i).substr(0, laenge)) & (groesse - 1);
                while (zeilen[h] != kAlt)
                    h = (h + 1) & (groesse - 1);
                zeilen[h] = static_cast<std::uint32_t>(i);
            }
        }
        if (versteckt && r.deleted())
            return;
        // Lines match on their first laenge characters: with a 20-character key in the table, a
        // line matches when the first 20 characters of its key agree.
        k = k.substr(0, laenge);
        const std::size_t maske = zeilen.size() - 1;
        for (std::size_t h = hash(k) & maske; zeilen[h] != kAlt; h = (h + 1) & maske)
            if (key(zeilen[h]).substr(0, laenge) == k)
                geloescht_[zeilen[h]] = true;
    });
    db::closeArea();
}

void Lauf::zusammenfassenUndFiltern(bool gegenStorno, const char *umsatzAusdruck) {
    // Each packen runs before the next filtern, so lines already dropped are neither hashed nor
    // matched again. A null umsatzAusdruck skips the check against umsatz.
    zusammenfassen();
    packen();
    if (gegenStorno) {
        filtern("storno", kUmsatzSchluessel);
        packen();
    }
    if (umsatzAusdruck) {
        filtern("umsatz", umsatzAusdruck);
        packen();
    }
}

void Lauf::kaeuferZaehlen() {
    Liste<std::string_view> emails;
    emails.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        emails.push_back(email(i));
    nachEmail();
    // zaehleProKaeufer hands over each line with its count. The callback stores the count only
    // where the stored value differs, and answers false when the line's lock is refused.
    zaehleProKaeufer(emails, nachEmail_, anzahl_, [&](std::size_t i, double zahl) {
        double neu = gespeichert(zahl, felder_[kAnzahl]);
        if (neu == anzahl_[i])
            return true;
        if (!sperren(i))
            return false;
        geaendert_[i] = true;
        anzahl_[i] = neu;
        return true;
    });
}

void Lauf::nummerieren() {
    nachEmail();
    const Liste<std::size_t> &folge = nachEmail_;
    long nummer = 0;
    // Buyers are numbered 1, 2, ... in email order, so emails a, a, b give 1, 1, 2. A line that
    // already holds its number, or whose lock is refused, is left alone.
    for (std::size_t k = 0; k < folge.size(); ++k) {
        std::size_t i = folge[k];
        if (k == 0 || email(i) != email(folge[k - 1]))
            ++nummer;
        // Stored at the sendung field's width, the same form that is compared with sendung(i) and
        // written into sendungen_.
        std::string neu = gespeichert(transzahl(nummer), static_cast<int>(sendungBreite_));
        if (neu == sendung(i) || !sperren(i))
            continue;
        geaendert_[i] = true;
        sendungen_.replace(i * sendungBreite_, sendungBreite_, neu);
    }
}

void Lauf::schreiben(std::string &stand) {
    nachEmail(); // verkauf.ntx's entries
    db::NtxBuilder nachSku(db::NtxKeyDef{"sku", felder_[kSku].breite, 0, false, false});
    nachSku.reserve(size());
    // When nothing is removed, new or changed, the table stays as it is and line i is still record
    // i + 1. In that case only the index files are written.
    const bool unveraendert =
        entfernt_.empty() && std::none_of(recno_.begin(), recno_.end(), [](std::uint32_t r) { return r == 0; }) &&
        std::none_of(geaendert_.begin(), geaendert_.end(), [](bool g) { return g; });
    if (unveraendert) {
        for (std::size_t i = 0; i < size(); ++i)
            nachSku.add(sku(recno_[i]), static_cast<std::uint32_t>(i + 1));
    } else {
        db::selectArea("verkauf");
        // The rewrite is done with the table opened exclusively, so a shared open is closed and
        // the table reopened exclusively.
        if (geteilt_) {
            db::closeArea();
            stapelOeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
            geteilt_ = false;
        }
        db::WorkArea &verkauf = *db::areaOf("verkauf");
        Saetze alt(verkauf.table(), Saetze::bloecke(verkauf.table()));
        const std::size_t laenge = static_cast<std::size_t>(verkauf.table().recordLength());
        std::size_t i = 0;
        const std::filesystem::path datei = verkauf.path();
        const auto vorher = dateiNummer(datei);
        try {
            // Record i + 1 of the new file is line i. A line from the table is copied from its old
            // record, with its merged fields set when it changed; a new line is built from its
            // report line.
            verkauf.rewrite([&](char *bild) {
                if (i == size())
                    return false;
                if (recno_[i]) {
                    std::memcpy(bild, alt.satz(recno_[i]), laenge);
                    if (geaendert_[i])
                        aenderungenSetzen(verkauf, bild, i);
                    nachSku.add(sku(recno_[i]), static_cast<std::uint32_t>(i + 1));
                } else {
                    const Verkaufszeile &v = neueZeileFertig(i, steuer_);
                    neuesBild(verkauf, bild, v);
                    nachSku.add(v.sku, static_cast<std::uint32_t>(i + 1));
                }
                ++i;
                return true;
            });
        } catch (...) {
            // What failed after the new table took its place (the read of its first record)
            // leaves it imported.
            if (dateiNummer(datei) != vorher)
                stand = importiertOhneIndex();
            throw;
        }
    }

    // With the table written, only its two index files can still fail.
    stand = importiertOhneIndex();
    // Each records the stamp of the table it was built for: the table as it is now.
    db::selectArea("verkauf");
    const db::TableStamp tabelle = db::tableStamp();
    emailIndex_->write(rt::file::resolve("verkauf.ntx"), static_cast<std::uint32_t>(size()), tabelle);
    nachSku.write(rt::file::resolve("verkauf2.ntx"), static_cast<std::uint32_t>(size()), tabelle);
}

// Builds the email index and nachEmail_ (line numbers from 0, in email order) once. packen drops
// them, and the next call builds them from the lines as they are then.
void Lauf::nachEmail() {
    if (emailIndex_)
        return;
    emailIndex_.emplace(db::NtxKeyDef{"email", felder_[kEmail].breite, 0, false, false});
    emailIndex_->reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        emailIndex_->add(email(i), static_cast<std::uint32_t>(i + 1));
    nachEmail_.clear();
    nachEmail_.reserve(size());
    for (std::uint32_t r : emailIndex_->recordsInOrder())
        nachEmail_.push_back(r - 1);
}

bool Lauf::sperren(std::size_t i) {
    // New lines and a table held exclusively need no lock; a missing work area counts as a refused
    // lock.
    if (!recno_[i] || !geteilt_)
        return true;
    db::WorkArea *verkauf = db::areaOf("verkauf");
    return verkauf && verkauf->lockRecord(recno_[i]);
}

void Lauf::bisherMerken() {
    bisherAnzahl_ = size();
    const bool versteckt = db::setDeleted();
    // The slot count is a power of two from 16 up, at least twice the number of lines: 100 lines
    // get 256 slots, so linear probing always finds a free slot. Hidden deleted lines are not
    // entered, so a report line that matches only such a line is imported again.
    std::size_t groesse = 16;
    while (groesse < size() * 2)
        groesse *= 2;
    bisher_.assign(groesse, kAlt);
    for (std::size_t i = 0; i < size(); ++i) {
        if (versteckt && geloescht_[i])
            continue;
        std::size_t h = std::hash<std::string_view>{}(key(i)) & (groesse - 1);
        while (bisher_[h] != kAlt)
            h = (h + 1) & (groesse - 1);
        bisher_[h] = static_cast<std::uint32_t>(i);
    }
}

// True when a line from the table has the same full key, so importing a report again adds none of
// its lines twice. Two report lines with the same key are both added and later merged by
// zusammenfassen.
bool Lauf::vonBisher(std::string_view schluessel) const {
    if (bisherAnzahl_ == 0)
        return false;
    const std::size_t maske = bisher_.size() - 1;
    for (std::size_t h = std::hash<std::string_view>{}(schluessel) & maske; bisher_[h] != kAlt; h = (h + 1) & maske)
        if (key(bisher_[h]) == schluessel)
            return true;
    return false;
}

void Lauf::reservieren(std::size_t n) {
    keys_.reserve(n * keyBreite_);
    emails_.reserve(n * emailBreite_);
    sendungen_.reserve(n * sendungBreite_);
    nachKey_->reserve(n);
    recno_.reserve(n);
    neu_.reserve(n);
    berichtZeilen_.reserve(n);
    betraege_.reserve(n);
    anzahl_.reserve(n);
    geaendert_.reserve(n);
    geloescht_.reserve(n);
}

void Lauf::anhaengen(std::uint32_t recno, std::string_view transaktnr, std::string_view angebotsnr,
                     std::string_view email, const Betrag &betrag, double anzahl, std::string_view sendung,
                     bool geloescht) {
    // A line from the table: its email and sendung are appended as given, so they must already
    // have their field widths for the strides to hold. neu_ is kAlt because no report line belongs
    // to it, and berichtZeilen_ is 0.
    setzen(keys_, transaktnr, static_cast<std::size_t>(felder_[kTransaktnr].breite));
    setzen(keys_, angebotsnr, static_cast<std::size_t>(felder_[kAngebotsnr].breite));
    emails_.append(email);
    sendungen_.append(sendung);
    recno_.push_back(recno);
    neu_.push_back(kAlt);
    berichtZeilen_.push_back(0);
    betraege_.push_back(betrag);
    anzahl_.push_back(anzahl);
    geaendert_.push_back(false);
    geloescht_.push_back(geloescht);
    // Record number size(), that is i + 1, stands for line i.
    nachKey_->add(key(size() - 1), static_cast<std::uint32_t>(size()));
}

void Lauf::anhaengenNeu(std::uint32_t neu, std::string_view schluessel, std::string_view email, const Betrag &betrag) {
    // schluessel arrives already padded to keyBreite_ by neueZeile. The shipment number starts
    // blank, and recno 0 marks the line as new.
    keys_.append(schluessel);
    setzen(emails_, email, emailBreite_);
    sendungen_.append(sendungBreite_, ' ');
    recno_.push_back(0);
    neu_.push_back(neu);
    berichtZeilen_.push_back(1);
    betraege_.push_back(betrag);
    anzahl_.push_back(anzahlNeu_);
    geaendert_.push_back(false);
    geloescht_.push_back(false);
    nachKey_->add(schluessel, static_cast<std::uint32_t>(size()));
}

void Lauf::neueZeile(const Berichtsfelder &spalten) {
    if (spalten[1].find_first_not_of(" \r") == std::string_view::npos)
        return; // no order number: an empty line
    // zeile_ and schluessel_ are reused for every report line.
    verkaufszeile(spalten, steuer_, zeile_);
    schluessel_.clear();
    setzen(schluessel_, zeile_.transaktnr, static_cast<std::size_t>(felder_[kTransaktnr].breite));
    setzen(schluessel_, zeile_.angebotsnr, static_cast<std::size_t>(felder_[kAngebotsnr].breite));
    if (vonBisher(schluessel_))
        return;
    // neueZeilen_ keeps the converted report line and answers its index, which neu_ holds for
    // neueZeileFertig.
    anhaengenNeu(neueZeilen_.dazu(zeile_), schluessel_, zeile_.email,
                 {gespeichert(zeile_.menge, felder_[kMenge]), gespeichert(zeile_.preis, felder_[kPreis]),
                  gespeichert(zeile_.versand, felder_[kVersand]), gespeichert(zeile_.total, felder_[kTotal])});
}

const Verkaufszeile &Lauf::neueZeileFertig(std::size_t i, bool steuer) {
    // Answers zeile_, which the next call overwrites, so the caller must use it before asking for
    // another line. The stored report line gets the merged amounts, the count and the shipment
    // number of line i.
    neueZeilen_.holen(neu_[i], zeile_);
    zeile_.steuer = steuer;
    zeile_.menge = betraege_[i].menge;
    zeile_.preis = betraege_[i].preis;
    zeile_.versand = betraege_[i].versand;
    zeile_.total = betraege_[i].total;
    zeile_.anzahl = anzahl_[i];
    zeile_.sendung.assign(sendung(i));
    return zeile_;
}

void Lauf::neuesBild(db::WorkArea &a, char *bild, const Verkaufszeile &v) {
    std::memset(bild, ' ', static_cast<std::size_t>(a.table().recordLength()));
    // A character field takes a text as it is, cut or padded to its width (as fieldPut puts
    // it); any other field through its value.
    const auto text = [&](int f, const std::string &wert) {
        if (!felder_[f].pos)
            return;
        const db::FieldDef &feld = a.field(felder_[f].pos);
        if (feld.type != 'C')
            return feldSetzen(a, bild, felder_[f].pos, rt::Value(wert));
        std::memcpy(bild + feld.offset, wert.data(), std::min(wert.size(), static_cast<std::size_t>(feld.width)));
    };
    const auto zahl = [&](int f, double wert) { feldSetzen(a, bild, felder_[f].pos, rt::Value(wert)); };
    // Indices 0 to 21 follow kVerkauf; field 18 takes the tax flag as a logical value.
    text(0, v.transaktnr);
    text(1, v.datum);
    text(2, v.zeit);
    text(3, v.artikel);
    text(4, v.sku);
    zahl(5, v.preis);
    zahl(6, v.versand);
    zahl(7, v.menge);
    zahl(8, v.total);
    text(9, v.email);
    text(10, v.name);
    text(11, v.empfaenger);
    text(12, v.adresse1);
    text(13, v.adresse2);
    text(14, v.stadt);
    text(15, v.plz);
    text(16, v.land);
    text(17, v.kommentar);
    feldSetzen(a, bild, felder_[18].pos, rt::Value(v.steuer));
    text(19, v.angebotsnr);
    zahl(20, v.anzahl);
    text(21, v.sendung);
}

void Lauf::aenderungenSetzen(db::WorkArea &a, char *bild, std::size_t i) {
    // Only the fields the run changes are overwritten; every other field keeps the old record's
    // bytes.
    feldSetzen(a, bild, felder_[kMenge].pos, rt::Value(betraege_[i].menge));
    feldSetzen(a, bild, felder_[kPreis].pos, rt::Value(betraege_[i].preis));
    feldSetzen(a, bild, felder_[kVersand].pos, rt::Value(betraege_[i].versand));
    feldSetzen(a, bild, felder_[kTotal].pos, rt::Value(betraege_[i].total));
    feldSetzen(a, bild, felder_[kAnzahl].pos, rt::Value(anzahl_[i]));
    feldSetzen(a, bild, felder_[kSendung].pos, rt::Value(std::string(sendung(i))));
}

} // namespace kw::stapel::detail
