#include "import/stapel.h"

#include "import/bericht.h"
#include "import/zeile.h"
#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/db.h"
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"
#include "shell/textfunktionen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace kw::stapel {

namespace db = rt::db;
namespace t = rt::text;

namespace {

// ---- tables -------------------------------------------------------------------------------

enum class Modus { Standard, Exklusiv };

// A table the run needs could not be opened (another program holds it, and the error handling
// let the open fail): the run stops before it reaches the table.
struct Verweigert {};

// Opens a table of the data folder in a new work area; the default mode follows the
// program's exclusive setting.
void oeffnen(std::string_view datei, std::string_view alias, Modus modus = Modus::Standard) {
    const db::Share share = modus == Modus::Exklusiv ? db::Share::Exclusive : db::Share::BySetting;
    if (!tabelleOeffnen(datei, alias, db::inNewArea(share)))
        throw Verweigert{};
}

void mitIndex(std::string_view datei) {
    if (!db::dbSetIndex(datei))
        throw Verweigert{};
}

// Whether every one of the tables can be opened exclusively now: each is opened and closed
// again, the current area kept.
bool frei(std::initializer_list<const char *> tabellen) {
    const int vorher = db::select();
    bool ok = true;
    for (const char *tabelle : tabellen) {
        ok = tabelleOeffnen(tabelle, "FREI", db::inNewArea(db::Share::Exclusive));
        if (!ok)
            break;
        db::closeArea();
    }
    db::selectArea(vorher);
    return ok;
}

// Position, width and decimals of a field of the current area (position 0: no such field).
struct Feld {
    int pos = 0, breite = 0, dezimalen = 0;
};

Feld feld(std::string_view name) {
    Feld f;
    f.pos = db::fieldPos(name);
    if (f.pos && db::currentArea()) {
        f.breite = db::currentArea()->field(f.pos).width;
        f.dezimalen = db::currentArea()->field(f.pos).decimals;
    }
    return f;
}

// A text as a character field of that width holds it, and a number as a numeric field does.
std::string gespeichert(std::string_view s, int breite) { return t::padR(t::left(s, breite), breite); }
double gespeichert(double n, const Feld &f) { return t::asStored(n, f.breite, f.dezimalen); }

const std::array<const char *, 26> kSpalten = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                               "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                               "s", "t", "u", "v", "w", "x", "y", "z"};

// The report columns (from 0) that the column map reads; the others stay blank in the line
// handed to it.
constexpr std::size_t kGelesen[] = {1, 3, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 21, 22, 23};

const std::array<const char *, 22> kVerkauf = {
    "transaktnr", "datum", "zeit",      "artikel", "sku",        "preis",    "versand", "menge",
    "total",      "email", "name",      "empfaenger", "adresse1", "adresse2", "stadt", "plz",
    "land",       "kommentar", "steuer", "angebotsnr", "anzahl",  "sendung"};

// ---- one run over the sales lines ---------------------------------------------------------

// The lines of `verkauf` while the steps run: those that were there before the import (with
// their record number) and the report's new ones (with their place in the report), each
// with what the steps look at and change. Kept small: a report of 100,000 lines is held as
// its keys and addresses only; the new lines' other fields are read from the staging table
// when they are written.
class Lauf {
public:
    // `zeilen`: the report's lines as far as they are known (room is made for them).
    Lauf(std::string_view bericht, bool steuer, const Meldung &meldung, std::size_t zeilen) : steuer_(steuer) {
        db::setDecimals(2);
        db::setFixed(true);

        // In the default mode, as the merge opens it: when the program opens its tables shared,
        // another program may hold a line's lock, and the changes of lines from before honour it.
        oeffnen("verkauf.dbf", "verkauf");
        geteilt_ = !db::currentArea()->exclusive();
        // The run empties the staging table first and comes to the others later: it only
        // begins when it can have them all.
        if (!frei({"import.dbf", "storno.dbf", "umsatz.dbf"}))
            throw Verweigert{};
        for (const char *name : kVerkauf)
            felder_.push_back(feld(name));
        keyBreite_ = static_cast<std::size_t>(felder_[kTransaktnr].breite + felder_[kAngebotsnr].breite);
        emailBreite_ = static_cast<std::size_t>(felder_[kEmail].breite);
        sendungBreite_ = static_cast<std::size_t>(felder_[kSendung].breite);
        anzahlNeu_ = gespeichert(1.0, felder_[kAnzahl]);

        const std::uint32_t bisher = db::lastRec();
        reservieren(bisher + zeilen);
        skus_.reserve(bisher);
        db::scanRecords([&](const db::RecordScan &r) {
            skus_.emplace_back(text(r, kSku));
            anhaengen(r.recno(), kAlt, std::string(text(r, kTransaktnr)) += text(r, kAngebotsnr), text(r, kEmail),
                      {zahl(r, kMenge), zahl(r, kPreis), zahl(r, kVersand), zahl(r, kTotal)}, zahl(r, kAnzahl),
                      text(r, kSendung), r.deleted());
        });
        bisherMerken();

        // Staging; every staged line after the header that is an order line becomes a new
        // line: one with an order number, whose order line is not among the lines from before
        // (a report imported again brings the same order lines, not more of them).
        long gestaged = 0;
        std::string schluessel;
        const bool gestagt = stagen(bericht, meldung, [&](const std::array<std::string_view, 26> &spalten) {
            if (gestaged++ == 0)
                return;
            std::uint32_t neu = static_cast<std::uint32_t>(neueAnzahl_++);
            if (spalten[1].find_first_not_of(" \r") == std::string_view::npos)
                return; // no order number: an empty line
            schluessel.clear();
            setzen(schluessel, spalten[1], static_cast<std::size_t>(felder_[kTransaktnr].breite));
            setzen(schluessel, spalten[6], static_cast<std::size_t>(felder_[kAngebotsnr].breite));
            if (vonBisher(schluessel))
                return;
            anhaengenNeu(neu, schluessel, spalten[14],
                         {gespeichert(t::val(spalten[10]), felder_[kMenge]),
                          gespeichert(make_number(spalten[8]), felder_[kPreis]),
                          gespeichert(make_number(spalten[9]), felder_[kVersand]),
                          gespeichert(make_number(spalten[11]), felder_[kTotal])});
        });
        if (!gestagt)
            throw Verweigert{};
    }

    // The report lines whose order line is among the lines: a merged line stands for every
    // report line merged into it, a line from before the import for none.
    long zaehler() const { return std::accumulate(berichtZeilen_.begin(), berichtZeilen_.end(), 0L); }

    // Lines with one order line key end as the first of them (the lowest record number) with
    // the sums of the quantities and amounts, so that it states what the buyer paid for all of
    // them; the later ones are marked deleted. verktemp.ntx is built on the table as it stands
    // before the merge and left on disk.
    // The new lines are appended at the end and need no lock; a line from before is changed
    // or removed only under its record lock. A later line whose quantity cannot be added to
    // the kept one (either lock refused) stays as it is, and so does the kept one for it.
    void zusammenfassen() {
        db::NtxBuilder temp(db::NtxKeyDef{"transaktnr+angebotsnr", static_cast<int>(keyBreite_), 0, false, false});
        temp.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            temp.add(key(i), static_cast<std::uint32_t>(i + 1));
        temp.write(rt::file::resolve("verktemp.ntx"), static_cast<std::uint32_t>(size()));

        // Key order, record order among equal keys (the order of the index file); hidden
        // deleted lines take no part.
        std::vector<std::uint32_t> folge;
        folge.reserve(size());
        const bool versteckt = db::setDeleted();
        for (std::uint32_t r : temp.recordsInOrder())
            if (!(versteckt && geloescht_[r - 1]))
                folge.push_back(r - 1);
        for (std::size_t lauf = 0; lauf < folge.size();) {
            std::uint32_t erste = folge[lauf];
            std::size_t ende = lauf + 1;
            for (; ende < folge.size() && key(folge[ende]) == key(erste); ++ende) {
                if (!sperren(erste) || !sperren(folge[ende]))
                    continue;
                Betrag &summe = betraege_[erste];
                const Betrag &dazu = betraege_[folge[ende]];
                summe.menge = gespeichert(summe.menge + dazu.menge, felder_[kMenge]);
                summe.preis = gespeichert(summe.preis + dazu.preis, felder_[kPreis]);
                summe.versand = gespeichert(summe.versand + dazu.versand, felder_[kVersand]);
                summe.total = gespeichert(summe.total + dazu.total, felder_[kTotal]);
                berichtZeilen_[erste] += berichtZeilen_[folge[ende]];
                geaendert_[erste] = true;
                geloescht_[folge[ende]] = true;
            }
            lauf = ende;
        }
    }

    // Removes the lines marked deleted, as a pack of the table does.
    void packen() {
        nachEmail_.clear();
        emailIndex_.reset();
        std::size_t ziel = 0;
        for (std::size_t i = 0; i < size(); ++i) {
            if (geloescht_[i]) {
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
        for (auto *v : {&recno_, &neu_, &berichtZeilen_})
            v->resize(ziel);
        betraege_.resize(ziel);
        anzahl_.resize(ziel);
        for (auto *v : {&geaendert_, &geloescht_})
            v->resize(ziel);
    }

    // Marks every line whose order line key is in the table deleted; the report lines merged
    // into it no longer count. transaktnr.ntx is built on the table first, with the given key
    // expression; its build hands on the keys. A line's key is found as a seek on the index
    // file finds it: compared on the shorter of the two lengths, hidden deleted records passed
    // over.
    void filtern(const char *tabelle, const char *ausdruck) {
        oeffnen(tabelle, tabelle, Modus::Exklusiv);
        const bool versteckt = db::setDeleted();
        // The lines by their keys cut to that length (open addressing; kAlt where none).
        std::size_t laenge = 0;
        std::vector<std::uint32_t> zeilen;
        auto hash = [](std::string_view k) { return std::hash<std::string_view>{}(k); };
        db::ordCreate("transaktnr.ntx", {}, ausdruck, false, [&](const db::RecordScan &r, std::string_view k) {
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
            k = k.substr(0, laenge);
            const std::size_t maske = zeilen.size() - 1;
            for (std::size_t h = hash(k) & maske; zeilen[h] != kAlt; h = (h + 1) & maske)
                if (key(zeilen[h]).substr(0, laenge) == k)
                    geloescht_[zeilen[h]] = true;
        });
        db::closeArea();
    }

    // The merge and the filters against `storno` and `umsatz` (its index built on the given
    // key expression), each followed by the pack.
    void zusammenfassenUndFiltern(const char *umsatzAusdruck) {
        zusammenfassen();
        packen();
        filtern("storno", kUmsatzSchluessel);
        packen();
        filtern("umsatz", umsatzAusdruck);
        packen();
    }

    // The count of lines per buyer address, in record order.
    void kaeuferZaehlen() {
        std::vector<std::string_view> emails;
        emails.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            emails.push_back(email(i));
        nachEmail();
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

    // One shipment number per buyer address, counting up in the order of the addresses.
    void nummerieren() {
        nachEmail();
        const std::vector<std::size_t> &folge = nachEmail_;
        long nummer = 0;
        for (std::size_t k = 0; k < folge.size(); ++k) {
            std::size_t i = folge[k];
            if (k == 0 || email(i) != email(folge[k - 1]))
                ++nummer;
            std::string neu = gespeichert(transzahl(nummer), static_cast<int>(sendungBreite_));
            if (neu == sendung(i) || !sperren(i))
                continue;
            geaendert_[i] = true;
            sendungen_.replace(i * sendungBreite_, sendungBreite_, neu);
        }
    }

    // Writes the lines into `verkauf`: the changes of the lines from before (each under the
    // lock the step that changed it took), the removal of those deleted, then the new lines,
    // converted from the report by the column map; and builds verkauf.ntx and verkauf2.ntx.
    // `verkauf` stays open. Removing lines needs the table to itself: opened shared, it is
    // opened again exclusively first, before anything is written.
    void schreiben() {
        db::selectArea("verkauf");
        if (!entfernt_.empty() && geteilt_) {
            db::closeArea();
            oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
            geteilt_ = false;
        }
        for (std::size_t i = 0; i < size(); ++i) {
            if (!recno_[i] || !geaendert_[i])
                continue;
            db::goTo(recno_[i]);
            db::fieldPut(felder_[kMenge].pos, betraege_[i].menge);
            db::fieldPut(felder_[kPreis].pos, betraege_[i].preis);
            db::fieldPut(felder_[kVersand].pos, betraege_[i].versand);
            db::fieldPut(felder_[kTotal].pos, betraege_[i].total);
            db::fieldPut(felder_[kAnzahl].pos, anzahl_[i]);
            db::fieldPut(felder_[kSendung].pos, std::string(sendung(i)));
        }
        for (std::uint32_t r : entfernt_) {
            db::goTo(r);
            db::deleteRecord();
        }
        if (!entfernt_.empty())
            db::pack();

        // The index files are built from the keys of the lines: the same files as building them
        // on the finished table, without reading it twice more. After the pack the lines stand
        // in the table in the order they have here. verkauf.ntx goes first, while the disk has
        // nothing else to write; it is for the table with all the lines (a stop before they
        // are written leaves it stale, and the next open rebuilds it).
        nachEmail(); // verkauf.ntx's entries
        emailIndex_->write(rt::file::resolve("verkauf.ntx"), static_cast<std::uint32_t>(size()));
        db::NtxBuilder nachSku(db::NtxKeyDef{"sku", felder_[kSku].breite, 0, false, false});
        nachSku.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) {
            if (recno_[i])
                nachSku.add(skus_[recno_[i] - 1], static_cast<std::uint32_t>(i + 1)); // padded or cut as a key
        }
        neueSchreiben([&](std::string_view sku, std::uint32_t recno) { nachSku.add(sku, recno); });
        nachSku.write(rt::file::resolve("verkauf2.ntx"), db::lastRec());
    }

private:
    // The lines in the order of their addresses, record order among equal ones: the order of
    // verkauf.ntx, whose entries are collected here and sorted once for the count per buyer,
    // the numbering and the file (the lines do not change in between).
    void nachEmail() {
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

    using Texte = std::basic_string<char, std::char_traits<char>, rt::LargeAllocator<char>>;
    enum {
        kTransaktnr = 0,
        kSku = 4,
        kPreis = 5,
        kVersand = 6,
        kMenge = 7,
        kTotal = 8,
        kEmail = 9,
        kAngebotsnr = 19,
        kAnzahl = 20,
        kSendung = 21
    };
    static constexpr std::uint32_t kAlt = std::numeric_limits<std::uint32_t>::max();

    // The quantity and the amounts of a line, as their fields hold them.
    struct Betrag {
        double menge = 0, preis = 0, versand = 0, total = 0;
    };

    // The record lock of a line from before, taken for a change of it and held until the
    // table is closed; a new line needs none. An exclusive open grants every lock.
    bool sperren(std::size_t i) {
        if (!recno_[i] || !geteilt_)
            return true;
        db::WorkArea *verkauf = db::areaOf("verkauf");
        return verkauf && verkauf->lockRecord(recno_[i]);
    }

    // The order line keys of the lines from before (a deleted line only while deleted lines
    // are shown), looked up by vonBisher (open addressing over the line numbers).
    void bisherMerken() {
        const bool versteckt = db::setDeleted();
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
    bool vonBisher(std::string_view schluessel) const {
        const std::size_t maske = bisher_.size() - 1;
        for (std::size_t h = std::hash<std::string_view>{}(schluessel) & maske; bisher_[h] != kAlt; h = (h + 1) & maske)
            if (key(bisher_[h]) == schluessel)
                return true;
        return false;
    }

    std::size_t size() const { return recno_.size(); }
    std::string_view key(std::size_t i) const { return std::string_view(keys_).substr(i * keyBreite_, keyBreite_); }
    std::string_view email(std::size_t i) const {
        return std::string_view(emails_).substr(i * emailBreite_, emailBreite_);
    }
    std::string_view sendung(std::size_t i) const {
        return std::string_view(sendungen_).substr(i * sendungBreite_, sendungBreite_);
    }
    // A field of a line from before as fieldGet reads it (a field the table lacks: blank, 0).
    std::string_view text(const db::RecordScan &r, int i) const {
        return felder_[i].pos ? r.text(felder_[i].pos) : std::string_view();
    }
    double zahl(const db::RecordScan &r, int i) const { return felder_[i].pos ? r.number(felder_[i].pos) : 0.0; }

    // Room for the lines from before and the report's: the tables fill without being copied
    // as they grow (fresh memory costs a page fault per page when it is first touched).
    void reservieren(std::size_t n) {
        keys_.reserve(n * keyBreite_);
        emails_.reserve(n * emailBreite_);
        sendungen_.reserve(n * sendungBreite_);
        recno_.reserve(n);
        neu_.reserve(n);
        berichtZeilen_.reserve(n);
        betraege_.reserve(n);
        anzahl_.reserve(n);
        geaendert_.reserve(n);
        geloescht_.reserve(n);
    }
    void anhaengen(std::uint32_t recno, std::uint32_t neu, std::string_view key, std::string_view email,
                   const Betrag &betrag, double anzahl, std::string_view sendung, bool geloescht) {
        keys_.append(t::padR(t::left(key, static_cast<long>(keyBreite_)), static_cast<long>(keyBreite_)));
        emails_.append(email);
        sendungen_.append(sendung);
        recno_.push_back(recno);
        neu_.push_back(neu);
        berichtZeilen_.push_back(0);
        betraege_.push_back(betrag);
        anzahl_.push_back(anzahl);
        geaendert_.push_back(false);
        geloescht_.push_back(geloescht);
    }

    template <class Text> static void setzen(Text &flach, std::string_view wert, std::size_t breite) {
        std::size_t n = std::min(wert.size(), breite);
        flach.append(wert.data(), n);
        flach.append(breite - n, ' ');
    }
    // `schluessel`: the order line key as stored (keyBreite_ characters).
    void anhaengenNeu(std::uint32_t neu, std::string_view schluessel, std::string_view email, const Betrag &betrag) {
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
    }

    // The new lines that are left, in report order, converted from the staging table by the
    // column map.
    void neueSchreiben(const std::function<void(std::string_view, std::uint32_t)> &sku) {
        std::vector<std::uint32_t> ziel(neueAnzahl_, kAlt);
        for (std::size_t i = 0; i < size(); ++i)
            if (neu_[i] != kAlt)
                ziel[neu_[i]] = static_cast<std::uint32_t>(i);

        const int import = db::select("import"), verkauf = db::select("verkauf");
        db::selectArea(import);
        db::WorkArea *staging = db::currentArea();
        std::array<std::pair<int, int>, 26> spalten{}; // offset and width in the record image
        for (std::size_t c = 0; c < kSpalten.size(); ++c)
            if (int pos = db::fieldPos(kSpalten[c]))
                spalten[c] = {staging->field(pos).offset, staging->field(pos).width};
        db::selectArea(verkauf);
        // The columns as views of the staged record; the line kept from line to line, so that
        // its texts keep their storage. The staging table is read front to back in blocks.
        Berichtsfelder zeile{};
        Verkaufszeile v;
        std::size_t weiter = 0; // the staged lines before it are done (a retried read starts again)
        db::selectArea(import);
        db::scanRecords([&](const db::RecordScan &r) {
            if (r.recno() < 2 || r.recno() - 2 < weiter || r.recno() - 2 >= ziel.size())
                return; // the header, or done
            const std::size_t j = r.recno() - 2;
            weiter = j + 1;
            if (ziel[j] == kAlt)
                return;
            for (std::size_t c : kGelesen)
                zeile[c] = t::unpadded(std::string_view(r.image() + spalten[c].first,
                                                         static_cast<std::size_t>(spalten[c].second)));
            db::selectArea(verkauf);
            schreibeNeu(zeile, ziel[j], sku, v);
            db::selectArea(import);
        });
        db::selectArea(verkauf);
    }

    void schreibeNeu(const Berichtsfelder &zeile, std::size_t i,
                     const std::function<void(std::string_view, std::uint32_t)> &sku, Verkaufszeile &v) {
        verkaufszeile(zeile, steuer_, v);
        v.menge = betraege_[i].menge;
        v.preis = betraege_[i].preis;
        v.versand = betraege_[i].versand;
        v.total = betraege_[i].total;
        v.anzahl = anzahl_[i];
        v.sendung.assign(sendung(i));
        sku(v.sku, static_cast<std::uint32_t>(i + 1));
        db::appendBlank();
        // The fields straight into the work area; should the engine refuse one, the line is
        // put again through the calls that hand the error to the error handler.
        if (db::WorkArea *verkauf = db::currentArea()) {
            try {
                felderSetzen(v, verkauf);
                return;
            } catch (const rt::RuntimeError &) {
            }
        }
        felderSetzen(v, nullptr);
    }
    // In the order of kVerkauf.
    void felderSetzen(const Verkaufszeile &v, db::WorkArea *direkt) {
        setze(direkt, 0, v.transaktnr);
        setze(direkt, 1, v.datum);
        setze(direkt, 2, v.zeit);
        setze(direkt, 3, v.artikel);
        setze(direkt, 4, v.sku);
        setze(direkt, 5, v.preis);
        setze(direkt, 6, v.versand);
        setze(direkt, 7, v.menge);
        setze(direkt, 8, v.total);
        setze(direkt, 9, v.email);
        setze(direkt, 10, v.name);
        setze(direkt, 11, v.empfaenger);
        setze(direkt, 12, v.adresse1);
        setze(direkt, 13, v.adresse2);
        setze(direkt, 14, v.stadt);
        setze(direkt, 15, v.plz);
        setze(direkt, 16, v.land);
        setze(direkt, 17, v.kommentar);
        setze(direkt, 18, rt::Value(v.steuer));
        setze(direkt, 19, v.angebotsnr);
        setze(direkt, 20, v.anzahl);
        setze(direkt, 21, v.sendung);
    }
    void setze(db::WorkArea *direkt, std::size_t f, const std::string &text) {
        if (!felder_[f].pos)
            return;
        if (direkt)
            direkt->fieldPutText(felder_[f].pos, text);
        else
            db::fieldPutText(felder_[f].pos, text);
    }
    void setze(db::WorkArea *direkt, std::size_t f, double zahl) { setze(direkt, f, rt::Value(zahl)); }
    void setze(db::WorkArea *direkt, std::size_t f, const rt::Value &wert) {
        if (!felder_[f].pos)
            return;
        if (direkt)
            direkt->fieldPut(felder_[f].pos, wert);
        else
            db::fieldPut(felder_[f].pos, wert);
    }

    bool steuer_;
    bool geteilt_ = false; // `verkauf` opened shared: changes of lines from before need locks
    std::vector<Feld> felder_;
    std::size_t keyBreite_ = 0, emailBreite_ = 0, sendungBreite_ = 0;
    double anzahlNeu_ = 1;

    // One entry per line, in record order.
    Texte keys_, emails_, sendungen_;       // fixed widths, as stored (megabytes: see memory.h)
    std::vector<std::uint32_t> recno_;      // the record number of a line from before, else 0
    std::vector<std::uint32_t> neu_;        // a new line's place among the report's lines
    std::vector<std::uint32_t> berichtZeilen_; // report lines merged into the line
    std::vector<Betrag> betraege_;
    std::vector<double> anzahl_;
    std::vector<bool> geaendert_, geloescht_;

    std::vector<std::string> skus_;       // of the lines from before, by record number
    std::size_t neueAnzahl_ = 0;          // lines staged after the header
    std::vector<std::uint32_t> entfernt_; // lines from before that a pack removes
    std::vector<std::uint32_t> bisher_;   // see bisherMerken()
    std::vector<std::size_t> nachEmail_;  // see nachEmail()
    std::optional<db::NtxBuilder> emailIndex_; // verkauf.ntx's entries, see nachEmail()
};

} // namespace

namespace {

// Whether the file may be an order report (see istBericht), with the number of its lines (the
// line feeds in it, and one more); nullopt when it is none.
std::optional<std::size_t> berichtInhalt(std::string_view bericht) {
    std::ifstream in(rt::file::resolve(bericht), std::ios::binary);
    if (!in)
        return 0; // the reader meets the failure and says so
    // A report is text: no NUL byte anywhere, and a header line of TAB-separated columns. The
    // blocks are small enough to stay in the processor's cache for the searches.
    std::vector<char> puffer(128 << 10);
    bool inErsterZeile = true, tab = false;
    std::size_t zeilen = 1;
    for (;;) {
        in.read(puffer.data(), static_cast<std::streamsize>(puffer.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            break;
        if (std::memchr(puffer.data(), '\0', n))
            return std::nullopt;
        for (const char *lf = puffer.data(), *ende = lf + n;
             (lf = static_cast<const char *>(std::memchr(lf, '\n', static_cast<std::size_t>(ende - lf)))); ++lf)
            ++zeilen;
        if (inErsterZeile) {
            const char *anfang = puffer.data();
            const char *lf = static_cast<const char *>(std::memchr(anfang, '\n', n));
            const char *bis = lf ? lf : anfang + n;
            tab = std::find(anfang, bis, '\t') != bis;
            inErsterZeile = !lf && !tab;
        }
    }
    if (!tab)
        return std::nullopt;
    return zeilen;
}

std::optional<std::size_t> berichtZeilen(std::string_view bericht, const Meldung &meldung) {
    std::optional<std::size_t> zeilen = berichtInhalt(bericht);
    if (!zeilen)
        meldung(std::string(bericht) + " ist kein Amazon-Bestellbericht");
    return zeilen;
}

} // namespace

bool istBericht(std::string_view bericht, const Meldung &meldung) {
    return berichtZeilen(bericht, meldung).has_value();
}

bool tabellenFrei() { return frei({"verkauf.dbf", "import.dbf", "storno.dbf", "umsatz.dbf"}); }

bool stagen(std::string_view bericht, const Meldung &meldung, const Gestaged &weiter) {
    try {
        oeffnen("import.dbf", "import", Modus::Exklusiv);
        db::zap();
        db::closeArea();
        oeffnen("import.dbf", "import");
    } catch (const Verweigert &) {
        return false;
    }
    std::array<Feld, 26> spalten{};
    for (std::size_t i = 0; i < kSpalten.size(); ++i)
        spalten[i] = feld(kSpalten[i]);

    FileRecord aFile = F_Use(bericht);
    F_GoTop(aFile);
    // The fields of a line are read into texts kept from line to line, put from there and
    // handed on as views of them.
    Berichtszeile werte;
    std::string rest;
    std::array<std::string_view, 26> zeile{};
    while (!F_Eof(aFile)) {
        db::appendBlank();
        std::size_t i = 0;
        for (; i < spalten.size(); ++i) {
            feldimport(aFile, werte[i]);
            if (spalten[i].pos)
                db::fieldPutText(spalten[i].pos, werte[i]);
            if (weiter)
                zeile[i] = spalten[i].pos ? std::string_view(werte[i]).substr(0, static_cast<std::size_t>(spalten[i].breite))
                                          : std::string_view();
            if (aFile.lineEnded)
                break;
        }
        while (!aFile.lineEnded)
            feldimport(aFile, rest);
        if (weiter) {
            for (++i; i < spalten.size(); ++i)
                zeile[i] = {};
            weiter(zeile);
        }
    }
    if (!rt::file::close(aFile.nFileHandle))
        meldung("An error occurred when closing the file: " + std::to_string(rt::file::lastError()));
    return true;
}

namespace {

// Runs the batch (given the report's lines) unless the file is no order report; a refused
// open ends it with the tables it opened closed again.
template <class Schritte>
Ergebnis laufen(std::string_view bericht, const Meldung &meldung, Schritte &&schritte) {
    const std::optional<std::size_t> zeilen = berichtZeilen(bericht, meldung);
    if (!zeilen)
        return {Ausgang::KeinBericht, 0};
    try {
        return {Ausgang::Importiert, schritte(*zeilen)};
    } catch (const Verweigert &) {
        for (const char *alias : {"verkauf", "import", "storno", "umsatz"})
            db::closeArea(alias);
        return {Ausgang::Verweigert, 0};
    }
}

} // namespace

Ergebnis importieren(std::string_view bericht, bool steuer, const Meldung &meldung) {
    return laufen(bericht, meldung, [&](std::size_t zeilen) {
        Lauf lauf(bericht, steuer, meldung, zeilen);
        lauf.zusammenfassenUndFiltern(kUmsatzSchluesselImport);
        lauf.kaeuferZaehlen();
        lauf.nummerieren();
        // The batch is committed at its end: what it writes goes on its way to the disk at once.
        db::selectArea("verkauf");
        db::writeBackEarly();
        lauf.schreiben();
        // The batch went to the file in one pass; it goes to the disk once, here.
        db::selectArea("verkauf");
        db::commit();
        db::closeArea("verkauf");
        db::closeArea("import");
        return lauf.zaehler();
    });
}

Ergebnis erstimportieren(std::string_view bericht, const Meldung &meldung) {
    Ergebnis e = laufen(bericht, meldung, [&](std::size_t zeilen) {
        Lauf lauf(bericht, false, meldung, zeilen);
        lauf.zusammenfassenUndFiltern(kUmsatzSchluessel);
        lauf.schreiben();
        db::selectArea("verkauf");
        mitIndex("verkauf.ntx");

        // Every line, in e-mail order, into the sales history as shipped.
        oeffnen("umsatz.dbf", "umsatz");
        mitIndex("transaktnr.ntx");
        static const char *const kFelder[] = {"transaktnr", "datum",    "zeit",     "artikel",  "sku",
                                              "preis",      "versand",  "menge",    "total",    "email",
                                              "name",       "empfaenger", "adresse1", "adresse2", "stadt",
                                              "plz",        "land",     "kommentar", "steuer"};
        db::selectArea("verkauf");
        for (db::goTop(); !db::eof(); db::skip(1)) {
            std::vector<rt::Value> w;
            for (const char *f : kFelder)
                w.push_back(db::fieldGet(f));
            rt::Value angebotsnr = db::fieldGet("angebotsnr");
            db::selectArea("umsatz");
            db::appendBlank();
            for (std::size_t i = 0; i < w.size(); ++i)
                db::fieldPut(kFelder[i], w[i]);
            db::fieldPut("verschickt", true);
            db::fieldPut("angebotsnr", angebotsnr);
            db::selectArea("verkauf");
        }
        db::selectArea("umsatz");
        db::commit();
        db::closeArea("umsatz");
        db::closeArea("verkauf");
        oeffnen("verkauf.dbf", "verkauf", Modus::Exklusiv);
        db::zap();
        return lauf.zaehler();
    });
    db::closeAll();
    return e;
}

bool leeren(std::string_view tabelle) {
    if (!tabelleOeffnen(tabelle, {}, db::inNewArea(db::Share::Exclusive)))
        return false;
    db::zap();
    db::closeArea();
    return true;
}

Sicherungen sicherungsNamen(std::string_view datumText) {
    std::string tag = t::substr(datumText, 1, 2) + t::substr(datumText, 4, 2) + t::substr(datumText, 7, 2);
    return {"umsatz" + tag + ".dbf", "storno" + tag + ".dbf"};
}

Sicherungen freieSicherungen(const Sicherungen &namen) {
    const auto mitNummer = [](const std::string &name, int n) {
        return n == 1 ? name : name.substr(0, name.size() - 4) + "_" + std::to_string(n) + name.substr(name.size() - 4);
    };
    for (int n = 1;; ++n) {
        Sicherungen frei{mitNummer(namen.umsatz, n), mitNummer(namen.storno, n)};
        // Whatever has the name takes it, a folder too (the copy could not replace it).
        std::error_code fehler;
        if (!std::filesystem::exists(rt::file::resolve(frei.umsatz), fehler) &&
            !std::filesystem::exists(rt::file::resolve(frei.storno), fehler))
            return frei;
    }
}

Vorbereitung erstimportVorbereiten(bool weitererAccount, const Sicherungen &sicherung) {
    const Sicherungen frei = freieSicherungen(sicherung);
    if (!rt::file::copyFile("umsatz.dbf", frei.umsatz) || !rt::file::copyFile("storno.dbf", frei.storno))
        return Vorbereitung::OhneSicherung;
    if (!leeren("storno.dbf") || !(weitererAccount || leeren("umsatz.dbf")))
        return Vorbereitung::Verweigert;
    return Vorbereitung::Fertig;
}

} // namespace kw::stapel
