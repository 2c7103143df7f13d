#pragma once
// The batch's way to its tables: opening them (a refusal ends the run), the fields of a record
// image, records read in blocks, and the memory of the run's large tables. Internal to
// kw_import.
#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/db.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::stapel::detail {

enum class Modus { Standard, Exklusiv };

// A table the run needs could not be opened (another program holds it, and the error handling
// let the open fail): the run stops before it reaches the table.
struct Verweigert {};

// Opens a table of the data folder for the batch in a new work area; the default mode follows
// the program's exclusive setting. A refusal throws Verweigert: the run ends as
// Ausgang::Verweigert.
void stapelOeffnen(std::string_view datei, std::string_view alias, Modus modus = Modus::Standard);

// Whether every one of the tables can be opened exclusively now: each is opened and closed
// again, the current area kept.
bool frei(std::initializer_list<const char *> tabellen);

// Position, width and decimals of a field of the current area (position 0: no such field).
struct Feld {
    int pos = 0, breite = 0, dezimalen = 0;
};
Feld feld(std::string_view name);

// A text as a character field of that width holds it, and a number as a numeric field does.
inline std::string gespeichert(std::string_view s, int breite) {
    return rt::text::padR(rt::text::left(s, breite), breite);
}
inline double gespeichert(double n, const Feld &f) { return rt::text::asStored(n, f.breite, f.dezimalen); }

// A value put into a field of a record image as fieldPut puts it; a refusal (a value of the
// wrong type for the installed table) goes to the error handling, which may let the field be.
inline void feldSetzen(rt::db::WorkArea &a, char *bild, int pos, const rt::Value &wert) {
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
    Saetze(rt::db::DbfTable &tabelle, std::size_t block)
        : tabelle_(tabelle), laenge_(static_cast<std::size_t>(tabelle.recordLength())), block_(block),
          puffer_(block * laenge_) {}
    static std::size_t bloecke(const rt::db::DbfTable &tabelle) {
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
    rt::db::DbfTable &tabelle_;
    std::size_t laenge_, block_;
    std::vector<char> puffer_;
    std::uint32_t erster_ = 0, anzahl_ = 0;
};

// The identity of a table's file: a rewrite puts another file in its place.
std::pair<std::uintmax_t, std::uintmax_t> dateiNummer(const std::filesystem::path &datei);

// Large tables of the run in memory (see memory.h): fresh memory costs a page fault per page
// when it is first touched, far fewer in huge pages.
using Texte = std::basic_string<char, std::char_traits<char>, rt::LargeAllocator<char>>;
template <class T> using Liste = std::vector<T, rt::LargeAllocator<T>>;

} // namespace kw::stapel::detail
