#include "import/stapel.h"

#include "import/bericht.h"
#include "import/zeile.h"
#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/db.h"
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"
#include "platform/file/file.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "shell/schreibfehler.h"
#include "shell/tabellen.h"
#include "shell/textfunktionen.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace kw::stapel {

namespace db = rt::db;
namespace t = rt::text;

namespace {

// ---- tables -------------------------------------------------------------------------------

enum class Modus { Standard, Exklusiv };

// A table the run needs could not be opened (another program holds it, and the error handling
// let the open fail): the run stops before it reaches the table.
struct Verweigert {};

// Opens a table of the data folder for the batch in a new work area; the default mode follows
// the program's exclusive setting. A refusal throws Verweigert: the run ends as
// Ausgang::Verweigert.
void stapelOeffnen(std::string_view datei, std::string_view alias, Modus modus = Modus::Standard) {
    const db::Share share = modus == Modus::Exklusiv ? db::Share::Exclusive : db::Share::BySetting;
    if (!tabelleOeffnen(datei, alias, db::inNewArea(share)))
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

// The fields of a sales line that the first import copies into `umsatz` by name (besides
// `verschickt`, set true, and `angebotsnr`).
const std::array<const char *, 19> kArchiv = {"transaktnr", "datum",     "zeit",       "artikel",  "sku",
                                              "preis",      "versand",   "menge",      "total",    "email",
                                              "name",       "empfaenger", "adresse1",  "adresse2", "stadt",
                                              "plz",        "land",      "kommentar",  "steuer"};

// A value put into a field of a record image as fieldPut puts it; a refusal (a value of the
// wrong type for the installed table) goes to the error handling, which may let the field be.
void feldSetzen(db::WorkArea &a, char *bild, int pos, const rt::Value &wert) {
    if (!pos)
        return;
    for (;;) {
        try {
            a.setFieldValue(bild, pos, wert);
            return;
        } catch (const rt::RuntimeError &e) {
            if (rt::raise(e) != rt::ErrorAction::Retry)
                return;
        }
    }
}

// Records of a table read by number with one read for many: front to back in blocks of about
// a megabyte, or one at a time (`block` 1) for a walk that jumps.
class Saetze {
public:
    Saetze(db::DbfTable &tabelle, std::size_t block)
        : tabelle_(tabelle), laenge_(static_cast<std::size_t>(tabelle.recordLength())), block_(block),
          puffer_(block * laenge_) {}
    static std::size_t bloecke(const db::DbfTable &tabelle) {
        return std::max<std::size_t>(1, (std::size_t(1) << 20) / static_cast<std::size_t>(tabelle.recordLength()));
    }
    const char *satz(std::uint32_t recno) {
        if (recno < erster_ || recno >= erster_ + anzahl_) {
            erster_ = recno;
            anzahl_ = tabelle_.readRecords(recno, static_cast<std::uint32_t>(block_), puffer_.data());
            if (anzahl_ == 0)
                throw rt::RuntimeError(rt::ErrorKind::Read, "record " + std::to_string(recno) + " cannot be read",
                                       tabelle_.path().string());
        }
        return puffer_.data() + std::size_t(recno - erster_) * laenge_;
    }

private:
    db::DbfTable &tabelle_;
    std::size_t laenge_, block_;
    std::vector<char> puffer_;
    std::uint32_t erster_ = 0, anzahl_ = 0;
};

// Large tables of the run in memory (see memory.h): fresh memory costs a page fault per page
// when it is first touched, far fewer in huge pages.
using Texte = std::basic_string<char, std::char_traits<char>, rt::LargeAllocator<char>>;
template <class T> using Liste = std::vector<T, rt::LargeAllocator<T>>;

// The report's new lines as the column map gave them, kept in memory from the staging to the
// writing of the table: per line the lengths of its texts and then the texts, one line after
// the other. A line's amounts, count and shipment are the steps' and kept apart.
class NeueZeilen {
public:
    void reservieren(std::size_t zeilen, std::size_t bytes) {
        anfang_.reserve(zeilen);
        daten_.reserve(bytes);
    }
    std::size_t size() const { return anfang_.size(); }
    // Its number, counted from 0.
    std::uint32_t dazu(const Verkaufszeile &v) {
        anfang_.push_back(daten_.size());
        std::uint16_t laengen[kTexte.size()];
        for (std::size_t i = 0; i < kTexte.size(); ++i)
            laengen[i] = static_cast<std::uint16_t>((v.*kTexte[i]).size()); // no wider than a field
        daten_.append(reinterpret_cast<const char *>(laengen), sizeof laengen);
        for (std::size_t i = 0; i < kTexte.size(); ++i)
            daten_.append((v.*kTexte[i]).data(), laengen[i]);
        return static_cast<std::uint32_t>(anfang_.size() - 1);
    }
    // The texts of line n into v (its other values stay).
    void holen(std::uint32_t n, Verkaufszeile &v) const {
        const char *p = daten_.data() + anfang_[n];
        std::uint16_t laengen[kTexte.size()];
        std::memcpy(laengen, p, sizeof laengen);
        p += sizeof laengen;
        for (std::size_t i = 0; i < kTexte.size(); ++i) {
            (v.*kTexte[i]).assign(p, laengen[i]);
            p += laengen[i];
        }
    }

private:
    static constexpr std::array<std::string Verkaufszeile::*, 15> kTexte = {
        &Verkaufszeile::transaktnr, &Verkaufszeile::datum,    &Verkaufszeile::zeit,       &Verkaufszeile::artikel,
        &Verkaufszeile::sku,        &Verkaufszeile::email,    &Verkaufszeile::name,       &Verkaufszeile::empfaenger,
        &Verkaufszeile::adresse1,   &Verkaufszeile::adresse2, &Verkaufszeile::stadt,      &Verkaufszeile::plz,
        &Verkaufszeile::land,       &Verkaufszeile::kommentar, &Verkaufszeile::angebotsnr};
    Texte daten_;
    Liste<std::size_t> anfang_;
};

// The staged lines worked on beside the staging, on a thread of their own: the staging reads
// the report and writes `import`, the thread converts what it hands over. The columns the
// column map reads are copied into batches of lines that go to the thread and come back to be
// filled again. Without a thread (none could be started) the work is done in place.
class Nebenher {
public:
    using Arbeit = std::function<void(const Berichtsfelder &)>;
    explicit Nebenher(Arbeit arbeit) : arbeit_(std::move(arbeit)) {
        for (Stapel &s : stapel_)
            frei_.push_back(&s);
        try {
            thread_ = std::thread([this] { laufen(); });
        } catch (const std::system_error &) {
        }
        if (thread_.joinable())
            fuellen_ = nehmen(frei_);
    }
    // Stops the thread where it is (a run that failed).
    ~Nebenher() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> halten(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Nebenher(const Nebenher &) = delete;
    Nebenher &operator=(const Nebenher &) = delete;

    // A staged line, as the staging hands it on.
    void dazu(const std::array<std::string_view, 26> &spalten) {
        if (!thread_.joinable()) {
            Berichtsfelder felder{};
            for (std::size_t c : kGelesen)
                felder[c] = t::unpadded(spalten[c]);
            arbeit_(felder);
            return;
        }
        Stapel &s = *fuellen_;
        for (std::size_t c : kGelesen) {
            s.text.append(t::unpadded(spalten[c]));
            s.ende.push_back(static_cast<std::uint32_t>(s.text.size()));
        }
        if (++s.zeilen == kZeilen) {
            abgeben(fuellen_);
            fuellen_ = nehmen(frei_);
        }
    }
    // Once the staging is through: hands over the rest and waits until the thread is done;
    // what failed on it is thrown here.
    void ende() {
        if (!thread_.joinable())
            return;
        abgeben(fuellen_);
        fuellen_ = nullptr;
        {
            std::lock_guard<std::mutex> halten(m_);
            fertig_ = true;
        }
        cv_.notify_all();

        thread_.join();
        if (fehler_)
            std::rethrow_exception(fehler_);
    }

private:
    static constexpr std::size_t kZeilen = 512;
    struct Stapel {
        std::string text;
        std::vector<std::uint32_t> ende; // of each column read, line after line
        std::size_t zeilen = 0;
    };

    Stapel *nehmen(std::vector<Stapel *> &von) {
        std::unique_lock<std::mutex> halten(m_);
        cv_.wait(halten, [&] { return !von.empty() || stop_; });
        if (von.empty())
            return nullptr;
        Stapel *s = von.front();
        von.erase(von.begin());
        return s;
    }
    void abgeben(Stapel *s) {
        {
            std::lock_guard<std::mutex> halten(m_);
            voll_.push_back(s);
        }
        cv_.notify_all();
    }
    void laufen() {
        Berichtsfelder felder{};
        for (;;) {
            Stapel *s = nullptr;
            {
                std::unique_lock<std::mutex> halten(m_);
                cv_.wait(halten, [&] { return !voll_.empty() || fertig_ || stop_; });
                if (stop_ || voll_.empty())
                    return;
                s = voll_.front();
                voll_.erase(voll_.begin());
            }
            if (!fehler_) {
                try {
                    std::size_t i = 0, von = 0;
                    for (std::size_t z = 0; z < s->zeilen; ++z) {
                        for (std::size_t c : kGelesen) {
                            felder[c] = std::string_view(s->text).substr(von, s->ende[i] - von);
                            von = s->ende[i++];
                        }
                        arbeit_(felder);
                    }
                } catch (...) {
                    fehler_ = std::current_exception();
                }
            }
            s->text.clear();
            s->ende.clear();
            s->zeilen = 0;
            {
                std::lock_guard<std::mutex> halten(m_);
                frei_.push_back(s);
            }
            cv_.notify_all();
        }
    }

    Arbeit arbeit_;
    std::array<Stapel, 8> stapel_{};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Stapel *> frei_, voll_; // guarded by m_
    bool fertig_ = false, stop_ = false; // guarded by m_
    Stapel *fuellen_ = nullptr;          // the staging's
    std::exception_ptr fehler_;          // the thread's, read after the join
    std::thread thread_;
};

// ---- the index files of an emptied `verkauf` -------------------------------------------------

// The index files the imports keep on `verkauf`.
constexpr const char *kVerkaufIndexe[] = {"verkauf.ntx", "verkauf2.ntx"};

// After `verkauf` was emptied in place, its index files emptied in place too, each keeping its
// key, and given the stamp of the emptied table (`stamp`; an index of an empty table is the
// same whatever its key), so that the next open with the table keeps them instead of finding
// them behind their table. A file that is not there, cannot be opened, is marked half-changed
// or does not match its checksum is left as it is: the next open rebuilds it and says why in
// the error log. Needs no room on the disk. A stop or a failure on the way leaves a file that
// the next open rebuilds; the failure goes no further (the table is emptied, and the file
// follows it at that open). Called while the table is open exclusively: no other open uses
// its index files meanwhile, so their lock is not taken (as for an exclusive table's orders).
void indexeLeeren(db::TableStamp stamp) {
    for (const char *name : kVerkaufIndexe) {
        const std::filesystem::path datei = rt::file::resolve(name);
        std::error_code ohne;
        if (!std::filesystem::is_regular_file(datei, ohne))
            continue;
        try {
            std::unique_ptr<db::NtxIndex> index = db::NtxIndex::open(datei);
            if (!index->dirty() && index->intact())
                index->clear(0, stamp);
        } catch (const rt::RuntimeError &) {
        }
    }
}

// ---- one run over the sales lines ---------------------------------------------------------

// The lines of `verkauf` while the steps run: those that were there before the import (with
// their record number) and the report's new ones (converted by the column map while the report
// is staged), each with what the steps look at and change. Kept small: a line from before is
// held as its key, address and what the steps may change, and read from the table again when
// it is written; a new line as the texts the column map gave it.
class Lauf {
public:
    // The first import works on an empty `verkauf`: it empties the table itself, once its
    // lines are worked out (see erstimportSchreiben), and takes none of the lines in it.
    enum class Art { Import, Erstimport };

    // `zeilen`: the report's lines as far as they are known (room is made for them).
    Lauf(std::string_view bericht, bool steuer, const Meldung &meldung, std::size_t zeilen, Art art = Art::Import)
        : steuer_(steuer) {
        db::setDecimals(2);
        db::setFixed(true);

        // In the default mode, as the merge opens it: when the program opens its tables shared,
        // another program may hold a line's lock, and the changes of lines from before honour it.
        // The first import changes no line from before and has the table to itself.
        stapelOeffnen("verkauf.dbf", "verkauf", art == Art::Erstimport ? Modus::Exklusiv : Modus::Standard);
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
        skuBreite_ = static_cast<std::size_t>(felder_[kSku].breite);
        anzahlNeu_ = gespeichert(1.0, felder_[kAnzahl]);

        const std::uint32_t bisher = art == Art::Erstimport ? 0 : db::lastRec();
        nachKey_.emplace(db::NtxKeyDef{"transaktnr+angebotsnr", static_cast<int>(keyBreite_), 0, false, false});
        reservieren(bisher + zeilen);
        skus_.reserve(bisher * skuBreite_);
        if (bisher)
            db::scanRecords([&](const db::RecordScan &r) {
                skus_.append(text(r, kSku));
                anhaengen(r.recno(), text(r, kTransaktnr), text(r, kAngebotsnr), text(r, kEmail),
                          {zahl(r, kMenge), zahl(r, kPreis), zahl(r, kVersand), zahl(r, kTotal)}, zahl(r, kAnzahl),
                          text(r, kSendung), r.deleted());
            });
        bisherMerken();

        // Staging; every staged line after the header that is an order line becomes a new
        // line, converted by the column map beside the staging and kept in memory until the
        // table is written.
        std::error_code ohne;
        const std::uintmax_t bytes = std::filesystem::file_size(rt::file::resolve(bericht), ohne);
        neueZeilen_.reservieren(zeilen, ohne ? 0 : static_cast<std::size_t>(bytes));
        {
            Nebenher nebenher([this](const Berichtsfelder &spalten) { neueZeile(spalten); });
            bool kopf = true;
            const bool gestagt = stagen(bericht, meldung, [&](const std::array<std::string_view, 26> &spalten) {
                if (!kopf)
                    nebenher.dazu(spalten);
                kopf = false;
            });
            nebenher.ende();
            if (!gestagt)
                throw Verweigert{};
        }

        // The staged lines are in the file before anything else changes (a full disk meets the
        // staging while every other table is as it was).
        db::areaOf("import")->flush();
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
        db::NtxBuilder temp = std::move(*nachKey_);
        nachKey_.reset();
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
        stapelOeffnen(tabelle, tabelle, Modus::Exklusiv);
        const bool versteckt = db::setDeleted();
        // The lines by their keys cut to that length (open addressing; kAlt where none).
        std::size_t laenge = 0;
        Liste<std::uint32_t> zeilen;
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
    // key expression), each followed by the pack. Without a table the filter against it is left
    // out: the first import empties `storno`, and `umsatz` unless another account is added.
    void zusammenfassenUndFiltern(bool gegenStorno, const char *umsatzAusdruck) {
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

    // The count of lines per buyer address, in record order.
    void kaeuferZaehlen() {
        Liste<std::string_view> emails;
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
        const Liste<std::size_t> &folge = nachEmail_;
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

    // Writes the finished `verkauf` in one step, then its index files: the lines from before
    // (with the changes the steps made under their locks) and the new ones, as the column map
    // converted them, go through a work file that is renamed over the table
    // (a rewrite), so that a kill or a write error at any moment leaves `verkauf` as it was
    // before the import or as it is after it; a run after a stop begins again from the table as
    // it finds it. verkauf.ntx and verkauf2.ntx, each written through a work file of its own,
    // follow the table and record its stamp: an index file that a stop left behind its table
    // records an older one, and the next open with the table rebuilds it. Writing the table
    // needs it to itself: opened shared, it is opened again exclusively first (refused: nothing
    // is written). A run that changes no line leaves the table as it is and writes only the
    // index files. `stand` tells what a failure from here on leaves.
    void schreiben(std::string &stand) {
        nachEmail(); // verkauf.ntx's entries
        db::NtxBuilder nachSku(db::NtxKeyDef{"sku", felder_[kSku].breite, 0, false, false});
        nachSku.reserve(size());
        const bool unveraendert =
            entfernt_.empty() && std::none_of(recno_.begin(), recno_.end(), [](std::uint32_t r) { return r == 0; }) &&
            std::none_of(geaendert_.begin(), geaendert_.end(), [](bool g) { return g; });
        if (unveraendert) {
            for (std::size_t i = 0; i < size(); ++i)
                nachSku.add(sku(recno_[i]), static_cast<std::uint32_t>(i + 1));
        } else {
            db::selectArea("verkauf");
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

        stand = importiertOhneIndex();
        // Each records the stamp of the table it was built for: the table as it is now.
        db::selectArea("verkauf");
        const db::TableStamp tabelle = db::tableStamp();
        emailIndex_->write(rt::file::resolve("verkauf.ntx"), static_cast<std::uint32_t>(size()), tabelle);
        nachSku.write(rt::file::resolve("verkauf2.ntx"), static_cast<std::uint32_t>(size()), tabelle);
    }

    // The first import's end, once its lines are worked out. The order makes every stop leave
    // each of `verkauf`, `umsatz` and `storno` as before or as after the import, and no line
    // in two of them:
    //   1. `verkauf` is emptied (in place; the first import takes none of its lines, and no
    //      line of the report ever goes into it, so that none is in `verkauf` and `umsatz` at
    //      once, whatever the moment of a stop);
    //   2. `umsatz` is written anew in one step through a work file renamed over it: the lines
    //      it keeps when another account is added (as they are, deleted ones too), then the
    //      report's lines in e-mail order as shipped, each as `verkauf` would have stored it
    //      and copied by field name;
    //   3. transaktnr.ntx is built on it; 4. `storno` is emptied (in place).
    // A stop before 2 leaves the history as it was, a stop after it the history filled. A new
    // run after a stop starts from the tables as they are and ends with the same tables as one
    // run without a stop: without another account the history is replaced again; with one,
    // the lines the stopped run put there are in `umsatz` and filtered out. A full disk most
    // likely meets the staging, before anything else changes, or the work file of `umsatz`,
    // which needs room for the whole history. `stand` tells what a failure leaves.
    void erstimportSchreiben(bool weitererAccount, std::string &stand) {
        nachEmail();
        db::WorkArea &verkauf = *db::areaOf("verkauf");
        try {
            verkauf.zap();
        } catch (...) {
            // A zap that failed keeps the records the file still holds: none, when it failed
            // after it had cut the file.
            if (verkauf.lastRec() == 0)
                stand = verkaufGeleert();
            throw;
        }
        stand = verkaufGeleert();
        indexeLeeren(verkauf.table().changeStamp());
        stapelOeffnen("umsatz.dbf", "umsatz", Modus::Exklusiv);
        db::WorkArea &umsatz = *db::areaOf("umsatz");
        std::vector<std::pair<int, int>> felder; // position in verkauf and in umsatz
        for (const char *name : kArchiv)
            felder.emplace_back(verkauf.fieldPos(name), umsatz.fieldPos(name));
        const int verschickt = umsatz.fieldPos("verschickt");
        const std::pair<int, int> angebotsnr{verkauf.fieldPos("angebotsnr"), umsatz.fieldPos("angebotsnr")};

        const std::uint32_t bleiben = weitererAccount ? umsatz.lastRec() : 0;
        Saetze alt(umsatz.table(), Saetze::bloecke(umsatz.table()));
        const std::size_t laenge = static_cast<std::size_t>(umsatz.table().recordLength());
        std::string zeile(static_cast<std::size_t>(verkauf.table().recordLength()), ' ');
        std::uint32_t r = 0;
        std::size_t k = 0;
        const std::filesystem::path datei = umsatz.path();
        const auto vorher = dateiNummer(datei);
        try {
            umsatz.rewrite([&](char *bild) {
                if (r < bleiben) {
                    std::memcpy(bild, alt.satz(++r), laenge);
                    return true;
                }
                if (k == nachEmail_.size())
                    return false;
                const std::size_t i = nachEmail_[k++];
                neuesBild(verkauf, zeile.data(), neueZeileFertig(i, false));
                std::memset(bild, ' ', laenge);
                for (const auto &[von, nach] : felder)
                    if (von && nach)
                        feldSetzen(umsatz, bild, nach, verkauf.fieldValue(zeile.data(), von));
                feldSetzen(umsatz, bild, verschickt, rt::Value(true));
                if (angebotsnr.first && angebotsnr.second)
                    feldSetzen(umsatz, bild, angebotsnr.second, verkauf.fieldValue(zeile.data(), angebotsnr.first));
                return true;
            });
        } catch (...) {
            if (dateiNummer(datei) != vorher)
                stand = erstimportUnvollstaendig();
            throw;
        }
        stand = erstimportUnvollstaendig();
        db::selectArea("umsatz");
        db::ordCreate("transaktnr.ntx", {}, kUmsatzSchluessel);
        db::closeArea();
        stapelOeffnen("storno.dbf", "storno", Modus::Exklusiv);
        db::areaOf("storno")->zap();
        db::closeArea();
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
        bisherAnzahl_ = size();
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
        if (bisherAnzahl_ == 0)
            return false;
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
    // The `sku` of a line from before as stored, by its record number.
    std::string_view sku(std::uint32_t recno) const {
        return std::string_view(skus_).substr(std::size_t(recno - 1) * skuBreite_, skuBreite_);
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
        nachKey_->reserve(n);
        recno_.reserve(n);
        neu_.reserve(n);
        berichtZeilen_.reserve(n);
        betraege_.reserve(n);
        anzahl_.reserve(n);
        geaendert_.reserve(n);
        geloescht_.reserve(n);
    }
    void anhaengen(std::uint32_t recno, std::string_view transaktnr, std::string_view angebotsnr,
                   std::string_view email, const Betrag &betrag, double anzahl, std::string_view sendung,
                   bool geloescht) {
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
        nachKey_->add(key(size() - 1), static_cast<std::uint32_t>(size()));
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
        nachKey_->add(schluessel, static_cast<std::uint32_t>(size()));
    }

    // A staged line after the header (the columns the column map reads, as the staging table
    // holds them): an order line becomes a new line when it has an order number and its order
    // line is not among the lines from before (a report imported again brings the same order
    // lines, not more of them). Runs beside the staging: it alone touches the lines' tables
    // until the staging is through.
    void neueZeile(const Berichtsfelder &spalten) {
        if (spalten[1].find_first_not_of(" \r") == std::string_view::npos)
            return; // no order number: an empty line
        verkaufszeile(spalten, steuer_, zeile_);
        schluessel_.clear();
        setzen(schluessel_, zeile_.transaktnr, static_cast<std::size_t>(felder_[kTransaktnr].breite));
        setzen(schluessel_, zeile_.angebotsnr, static_cast<std::size_t>(felder_[kAngebotsnr].breite));
        if (vonBisher(schluessel_))
            return;
        anhaengenNeu(neueZeilen_.dazu(zeile_), schluessel_, zeile_.email,
                     {gespeichert(zeile_.menge, felder_[kMenge]), gespeichert(zeile_.preis, felder_[kPreis]),
                      gespeichert(zeile_.versand, felder_[kVersand]), gespeichert(zeile_.total, felder_[kTotal])});
    }

    // A new line as it goes into the table: its texts as the column map gave them, with what
    // the steps worked out for it (the amounts, the count and the shipment).
    const Verkaufszeile &neueZeileFertig(std::size_t i, bool steuer) {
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

    // A new line's record image, blank first, its fields put in the order of kVerkauf.
    void neuesBild(db::WorkArea &a, char *bild, const Verkaufszeile &v) {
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

    // What the steps changed in a line from before: the sums of a merge, the count per buyer,
    // the shipment number.
    void aenderungenSetzen(db::WorkArea &a, char *bild, std::size_t i) {
        feldSetzen(a, bild, felder_[kMenge].pos, rt::Value(betraege_[i].menge));
        feldSetzen(a, bild, felder_[kPreis].pos, rt::Value(betraege_[i].preis));
        feldSetzen(a, bild, felder_[kVersand].pos, rt::Value(betraege_[i].versand));
        feldSetzen(a, bild, felder_[kTotal].pos, rt::Value(betraege_[i].total));
        feldSetzen(a, bild, felder_[kAnzahl].pos, rt::Value(anzahl_[i]));
        feldSetzen(a, bild, felder_[kSendung].pos, rt::Value(std::string(sendung(i))));
    }

    // The identity of a table's file: a rewrite puts another file in its place.
    static std::pair<std::uintmax_t, std::uintmax_t> dateiNummer(const std::filesystem::path &datei) {
        struct stat st {};
        if (::stat(datei.c_str(), &st) != 0)
            return {0, 0};
        return {static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino)};
    }

    static std::string importiertOhneIndex() {
        return convert("Die Bestellungen wurden importiert, ihre Indexdateien nicht: bitte den Bericht "
                       "noch einmal importieren.");
    }
    static std::string verkaufGeleert() {
        return convert("Die noch nicht verschickten Bestellungen wurden gel\xF6scht, Verkaufshistorie und "
                       "Stornos sind unver\xE4ndert.");
    }
    static std::string erstimportUnvollstaendig() {
        return convert("Die Verkaufshistorie ist gef\xFCllt, der Erstimport aber nicht abgeschlossen: bitte "
                       "den Erstimport wiederholen.");
    }

    bool steuer_;
    bool geteilt_ = false; // `verkauf` opened shared: changes of lines from before need locks
    std::vector<Feld> felder_;
    std::size_t keyBreite_ = 0, emailBreite_ = 0, sendungBreite_ = 0, skuBreite_ = 0;
    double anzahlNeu_ = 1;

    // One entry per line, in record order.
    Texte keys_, emails_, sendungen_;       // fixed widths, as stored (megabytes: see memory.h)
    Liste<std::uint32_t> recno_;         // the record number of a line from before, else 0
    Liste<std::uint32_t> neu_;           // a new line's number in neueZeilen_, else kAlt
    Liste<std::uint32_t> berichtZeilen_; // report lines merged into the line
    Liste<Betrag> betraege_;
    Liste<double> anzahl_;
    std::vector<bool> geaendert_, geloescht_;

    Texte skus_;                          // of the lines from before, by record number, as stored
    NeueZeilen neueZeilen_;               // the report's new lines
    Verkaufszeile zeile_;                 // one line at a time (its texts keep their storage)
    std::string schluessel_;              // the staging's order line key at hand
    std::vector<std::uint32_t> entfernt_; // lines from before that a pack removes
    Liste<std::uint32_t> bisher_;         // see bisherMerken()
    std::size_t bisherAnzahl_ = 0;
    Liste<std::size_t> nachEmail_;        // see nachEmail()
    std::optional<db::NtxBuilder> nachKey_;    // verktemp.ntx's entries, filled with the lines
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
        stapelOeffnen("import.dbf", "import", Modus::Exklusiv);
        db::zap();
        db::closeArea();
        stapelOeffnen("import.dbf", "import");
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
    // A read that failed inside the report ended it early: the lines staged are not the whole
    // report, and a run on them would import part of it as if it were all.

    const int lesefehler = aFile.readFailed ? rt::file::lastError() : 0;
    if (!rt::file::close(aFile.nFileHandle))
        meldung("An error occurred when closing the file: " + std::to_string(rt::file::lastError()));
    if (aFile.readFailed)
        throw rt::RuntimeError(rt::ErrorKind::Read, "read error", rt::file::resolve(bericht).string(), lesefehler);
    return true;
}

namespace {

// Runs the batch (given the report's lines) unless the file is no order report; a refused
// open ends it with the tables it opened closed again.
// What a run that stopped on a file error before it changed a table tells.
std::string nichtsGeaendert() { return convert("Es wurde nichts ge\xE4ndert."); }

// The file errors of a run's own tables and files, which it reports as its result (a full disk
// among them) instead of leaving them to the standard handling, which ends the program.
bool dateifehler(const rt::RuntimeError &e) {
    return e.kind == rt::ErrorKind::Write || e.kind == rt::ErrorKind::Create || e.kind == rt::ErrorKind::Read;
}

// Closes the tables a run may have opened. After a file error what they still buffer may fail
// to reach the file again: it goes with them.
void schliessen() {
    for (const char *alias : {"verkauf", "import", "storno", "umsatz"}) {
        try {
            db::closeArea(alias);
        } catch (const rt::RuntimeError &) {
        }
    }
}

// Runs the batch (given the report's lines and what a failure from the moment leaves, which
// the steps keep up to date) unless the file is no order report. A refused open ends it with
// the tables it opened closed again, and so does a file error, which is given with what the
// tables hold then.
template <class Schritte>
Ergebnis laufen(std::string_view bericht, const Meldung &meldung, Schritte &&schritte) {

    const std::optional<std::size_t> zeilen = berichtZeilen(bericht, meldung);

    if (!zeilen)
        return {Ausgang::KeinBericht, 0};
    std::string stand = nichtsGeaendert();
    Abfangen abfangen({rt::ErrorKind::Write, rt::ErrorKind::Create, rt::ErrorKind::Read});
    try {
        return {Ausgang::Importiert, schritte(*zeilen, stand)};
    } catch (const Verweigert &) {
        schliessen();
        return {Ausgang::Verweigert, 0};
    } catch (const rt::RuntimeError &e) {
        if (!dateifehler(e))
            throw;
        schliessen();
        return {Ausgang::Schreibfehler, 0, e, stand};
    }
}

// The first import's backups of `umsatz` and `storno`, under the next free names; a copy that
// failed is removed again, and so is the first when the second failed. Throws the error, which
// names the backup that could not be made.
void sichern(const Sicherungen &namen) {
    const Sicherungen frei = freieSicherungen(namen);
    std::vector<std::filesystem::path> gemacht;
    for (const auto &[tabelle, kopie] : {std::pair{"umsatz.dbf", frei.umsatz}, std::pair{"storno.dbf", frei.storno}}) {
        gemacht.push_back(rt::file::resolve(kopie));
        std::optional<rt::RuntimeError> fehler;
        try {
            if (!rt::file::copyFile(tabelle, kopie))
                fehler = rt::lastDefaulted().value_or(rt::RuntimeError(rt::ErrorKind::Create, "file copy failed"));
        } catch (const rt::RuntimeError &e) {
            fehler = e;
        }
        if (fehler) {
            for (const std::filesystem::path &f : gemacht)
                rt::io::unlink(f.c_str());
            fehler->file = gemacht.back().string();
            throw *fehler;
        }
    }
}

} // namespace

Ergebnis importieren(std::string_view bericht, bool steuer, const Meldung &meldung) {
    return laufen(bericht, meldung, [&](std::size_t zeilen, std::string &stand) {

        Lauf lauf(bericht, steuer, meldung, zeilen);

        lauf.zusammenfassenUndFiltern(true, kUmsatzSchluesselImport);

        lauf.kaeuferZaehlen();
        lauf.nummerieren();

        lauf.schreiben(stand);

        db::closeArea("verkauf");
        db::closeArea("import");
        return lauf.zaehler();
    });
}

Ergebnis erstimportieren(std::string_view bericht, bool weitererAccount, const Sicherungen &sicherung,
                         const Meldung &meldung) {
    Ergebnis e = laufen(bericht, meldung, [&](std::size_t zeilen, std::string &stand) {
        sichern(sicherung);
        // `storno` is emptied, and `umsatz` too unless another account is added: the lines are
        // filtered against what is left of them.
        Lauf lauf(bericht, false, meldung, zeilen, Lauf::Art::Erstimport);
        lauf.zusammenfassenUndFiltern(false, weitererAccount ? kUmsatzSchluessel : nullptr);
        lauf.erstimportSchreiben(weitererAccount, stand);
        return lauf.zaehler();
    });
    db::closeAll();
    return e;
}

bool leeren(std::string_view tabelle) {
    if (!tabelleOeffnen(tabelle, {}, db::inNewArea(db::Share::Exclusive)))
        return false;
    db::zap();
    if (t::lower(db::currentArea()->path().stem().string()) == "verkauf" && db::lastRec() == 0)
        indexeLeeren(db::tableStamp());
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

} // namespace kw::stapel
