/*
 * Finishes the first import and makes its backups. Lauf::erstimportSchreiben empties `verkauf` and
 * rewrites `umsatz` with the run's lines in email order, after whatever history is kept. It then
 * builds the history's index and empties `storno`. Along the way it sets stand to the text that
 * describes what the tables hold if a later step fails. sicherungsNamen derives backup names from
 * a date text, freieSicherungen finds the first numbered pair of names that are both unused, and
 * sichern copies both tables there, removing what it copied when either copy fails.
 */
#include "import/erstimport.h"

#include "import/lauf.h"
#include "import/leeren.h"
#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "shell/textfunktionen.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kw::stapel {

namespace db = rt::db;
namespace t = rt::text;

namespace detail {

namespace {

// The fields of a sales line that the first import copies into `umsatz` by name (besides
// `verschickt`, set true, and `angebotsnr`).
const std::array<const char *, 19> kArchiv = {"transaktnr", "datum",     "zeit",       "artikel",  "sku",
                                              "preis",      "versand",   "menge",      "total",    "email",
                                              "name",       "empfaenger", "adresse1",  "adresse2", "stadt",
                                              "plz",        "land",      "kommentar",  "steuer"};

// What a failure leaves once `verkauf` is emptied, and once `umsatz` is written.
std::string verkaufGeleert() {
    return convert("Die noch nicht verschickten Bestellungen wurden gel\xF6scht, Verkaufshistorie und "
                   "Stornos sind unver\xE4ndert.");
}
std::string erstimportUnvollstaendig() {
    return convert("Die Verkaufshistorie ist gef\xFCllt, der Erstimport aber nicht abgeschlossen: bitte "
                   "den Erstimport wiederholen.");
}

} // namespace

void Lauf::erstimportSchreiben(bool weitererAccount, std::string &stand) {
    // nachEmail_ is built from the lines in memory, which do not depend on the table about to be
    // emptied; its order is the order of the appended history lines.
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
    // From here on a failure leaves verkauf empty, whatever else happens.
    stand = verkaufGeleert();
    indexeLeeren(verkauf.table().changeStamp());
    stapelOeffnen("umsatz.dbf", "umsatz", Modus::Exklusiv);
    db::WorkArea &umsatz = *db::areaOf("umsatz");
    // A position of 0 marks a field missing from that table; such pairs are skipped when copying.
    std::vector<std::pair<int, int>> felder; // position in verkauf and in umsatz
    for (const char *name : kArchiv)
        felder.emplace_back(verkauf.fieldPos(name), umsatz.fieldPos(name));
    const int verschickt = umsatz.fieldPos("verschickt");
    const std::pair<int, int> angebotsnr{verkauf.fieldPos("angebotsnr"), umsatz.fieldPos("angebotsnr")};

    // With another account, the records now in umsatz are copied through first; otherwise none
    // are, and the history is replaced. Example: 3 kept records and 2 lines give 3 copies and then
    // 2 built records, and the sixth call ends the rewrite.
    const std::uint32_t bleiben = weitererAccount ? umsatz.lastRec() : 0;
    // The old records are read through alt while rewrite produces the new file; alt.satz counts
    // from 1.
    Saetze alt(umsatz.table(), Saetze::bloecke(umsatz.table()));
    const std::size_t laenge = static_cast<std::size_t>(umsatz.table().recordLength());
    // A blank record image shaped like verkauf: each line is first built as a verkauf record, and
    // its fields are then read from that image into umsatz's image.
    std::string zeile(static_cast<std::size_t>(verkauf.table().recordLength()), ' ');
    std::uint32_t r = 0;
    std::size_t k = 0;
    const std::filesystem::path datei = umsatz.path();
    // A different file identity after a failure means the rewritten file has already replaced
    // umsatz, so the history has changed.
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
            // Every line of the first import is new (no record was read from verkauf), so each is
            // rebuilt from its report line with its merged amounts.
            neuesBild(verkauf, zeile.data(), neueZeileFertig(i, false));
            // Fields not set below stay blank.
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
    // Once umsatz is written, a later failure (in the index or in storno) leaves the first import
    // unfinished.
    stand = erstimportUnvollstaendig();
    db::selectArea("umsatz");
    // The history's index is built anew over the rewritten table.
    db::ordCreate("transaktnr.ntx", {}, kUmsatzSchluessel);
    db::closeArea();
    stapelOeffnen("storno.dbf", "storno", Modus::Exklusiv);
    db::areaOf("storno")->zap();
    db::closeArea();
}

void sichern(const Sicherungen &namen) {
    // The free names are looked up again here, so the backups take the next free pair at the time
    // of copying.
    const Sicherungen frei = freieSicherungen(namen);
    std::vector<std::filesystem::path> gemacht;
    for (const auto &[tabelle, kopie] : {std::pair{"umsatz.dbf", frei.umsatz}, std::pair{"storno.dbf", frei.storno}}) {
        // The path is listed before the copy is tried, so a partly written copy is removed
        // together with the others.
        gemacht.push_back(rt::file::resolve(kopie));
        std::optional<rt::RuntimeError> fehler;
        try {
            if (!rt::file::copyFile(tabelle, kopie))
                fehler = rt::lastDefaulted().value_or(rt::RuntimeError(rt::ErrorKind::Create, "file copy failed"));
        } catch (const rt::RuntimeError &e) {
            fehler = e;
        }
        if (fehler) {
            // Removes every backup made so far, the failed one included: when storno's copy fails,
            // umsatz's copy is removed too.
            for (const std::filesystem::path &f : gemacht)
                rt::io::unlink(f.c_str());
            // The thrown error names the backup file that failed, with its path resolved.
            fehler->file = gemacht.back().string();
            throw *fehler;
        }
    }
}

} // namespace detail

Sicherungen sicherungsNamen(std::string_view datumText) {
    // Takes characters 1-2, 4-5 and 7-8 (counted from 1), skipping positions 3 and 6: a text
    // "AB.CD.EF" gives umsatzABCDEF.dbf and stornoABCDEF.dbf.
    std::string tag = t::substr(datumText, 1, 2) + t::substr(datumText, 4, 2) + t::substr(datumText, 7, 2);
    return {"umsatz" + tag + ".dbf", "storno" + tag + ".dbf"};
}

Sicherungen freieSicherungen(const Sicherungen &namen) {
    const auto mitNummer = [](const std::string &name, int n) {
        // Number 1 is the plain name; from 2 on, "_n" goes before the last four characters, so
        // umsatzX.dbf becomes umsatzX_2.dbf.
        return n == 1 ? name : name.substr(0, name.size() - 4) + "_" + std::to_string(n) + name.substr(name.size() - 4);
    };
    // Both tables share one number, and the search stops only at a number whose two names are both
    // unused.
    for (int n = 1;; ++n) {
        Sicherungen frei{mitNummer(namen.umsatz, n), mitNummer(namen.storno, n)};
        // Whatever has the name takes it, a folder too (the copy could not replace it).
        std::error_code fehler;
        // An error during the check makes exists answer false, which counts as free.
        if (!std::filesystem::exists(rt::file::resolve(frei.umsatz), fehler) &&
            !std::filesystem::exists(rt::file::resolve(frei.storno), fehler))
            return frei;
    }
}

} // namespace kw::stapel
