#pragma once
// One run over the sales lines, the import's or the first import's: the lines of `verkauf` held
// in memory while the steps (the merge, the filters, the count per buyer, the numbering) work
// on them, and `verkauf` written once at the end. Internal to kw_import.
#include "import/stapel.h"
#include "import/stapeltabellen.h"
#include "import/zeile.h"
#include "platform/db/db.h"
#include "platform/db/index/ntx.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::stapel::detail {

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
    Lauf(std::string_view bericht, bool steuer, const Meldung &meldung, std::size_t zeilen, Art art = Art::Import);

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
    void zusammenfassen();
    // Removes the lines marked deleted, as a pack of the table does.
    void packen();
    // Marks every line whose order line key is in the table deleted; the report lines merged
    // into it no longer count. transaktnr.ntx is built on the table first, with the given key
    // expression; its build hands on the keys. A line's key is found as a seek on the index
    // file finds it: compared on the shorter of the two lengths, hidden deleted records passed
    // over.
    void filtern(const char *tabelle, const char *ausdruck);
    // The merge and the filters against `storno` and `umsatz` (its index built on the given
    // key expression), each followed by the pack. Without a table the filter against it is left
    // out: the first import empties `storno`, and `umsatz` unless another account is added.
    void zusammenfassenUndFiltern(bool gegenStorno, const char *umsatzAusdruck);
    // The count of lines per buyer address, in record order.
    void kaeuferZaehlen();
    // One shipment number per buyer address, counting up in the order of the addresses.
    void nummerieren();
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
    void schreiben(std::string &stand);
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
    // which needs room for the whole history. `stand` tells what a failure leaves. Its code is
    // in erstimport.cpp.
    void erstimportSchreiben(bool weitererAccount, std::string &stand);

private:
    // The lines in the order of their addresses, record order among equal ones: the order of
    // verkauf.ntx, whose entries are collected here and sorted once for the count per buyer,
    // the numbering and the file (the lines do not change in between).
    void nachEmail();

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
    bool sperren(std::size_t i);

    // The order line keys of the lines from before (a deleted line only while deleted lines
    // are shown), looked up by vonBisher (open addressing over the line numbers).
    void bisherMerken();
    bool vonBisher(std::string_view schluessel) const;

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
    std::string_view text(const rt::db::RecordScan &r, int i) const {
        return felder_[i].pos ? r.text(felder_[i].pos) : std::string_view();
    }
    double zahl(const rt::db::RecordScan &r, int i) const { return felder_[i].pos ? r.number(felder_[i].pos) : 0.0; }

    // Room for the lines from before and the report's: the tables fill without being copied
    // as they grow (fresh memory costs a page fault per page when it is first touched).
    void reservieren(std::size_t n);
    void anhaengen(std::uint32_t recno, std::string_view transaktnr, std::string_view angebotsnr,
                   std::string_view email, const Betrag &betrag, double anzahl, std::string_view sendung,
                   bool geloescht);
    // `schluessel`: the order line key as stored (keyBreite_ characters).
    void anhaengenNeu(std::uint32_t neu, std::string_view schluessel, std::string_view email, const Betrag &betrag);

    // A staged line after the header (the columns the column map reads, as the staging table
    // holds them): an order line becomes a new line when it has an order number and its order
    // line is not among the lines from before (a report imported again brings the same order
    // lines, not more of them). Runs beside the staging: it alone touches the lines' tables
    // until the staging is through.
    void neueZeile(const Berichtsfelder &spalten);

    // A new line as it goes into the table: its texts as the column map gave them, with what
    // the steps worked out for it (the amounts, the count and the shipment).
    const Verkaufszeile &neueZeileFertig(std::size_t i, bool steuer);

    // A new line's record image, blank first, its fields put in the order of kVerkauf.
    void neuesBild(rt::db::WorkArea &a, char *bild, const Verkaufszeile &v);

    // What the steps changed in a line from before: the sums of a merge, the count per buyer,
    // the shipment number.
    void aenderungenSetzen(rt::db::WorkArea &a, char *bild, std::size_t i);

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
    std::optional<rt::db::NtxBuilder> nachKey_;    // verktemp.ntx's entries, filled with the lines
    std::optional<rt::db::NtxBuilder> emailIndex_; // verkauf.ntx's entries, see nachEmail()
};

} // namespace kw::stapel::detail
