/*
 * Empties a table in place, exclusively opened, and, when the emptied table is `verkauf` with no
 * records left, empties its two index files too, each stamped with the table's stamp.
 */
#include "import/leeren.h"

#include "import/stapel.h"
#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/db/index/ntx.h"
#include "platform/file/file.h"
#include "platform/text/text.h"
#include "shell/tabellen.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace kw::stapel {

namespace db = rt::db;
namespace t = rt::text;

namespace detail {

namespace {

// The index files the imports keep on `verkauf`.
constexpr const char *kVerkaufIndexe[] = {"verkauf.ntx", "verkauf2.ntx"};

} // namespace

void indexeLeeren(db::TableStamp stamp) {
    for (const char *name : kVerkaufIndexe) {
        const std::filesystem::path datei = rt::file::resolve(name);
        std::error_code ohne;
        // The error_code form keeps a failed check from throwing; a missing file is skipped.
        if (!std::filesystem::is_regular_file(datei, ohne))
            continue;
        // An open or clear that fails is swallowed: the table stays emptied and the next open
        // rebuilds the file.
        try {
            std::unique_ptr<db::NtxIndex> index = db::NtxIndex::open(datei);
            if (!index->dirty() && index->intact())
                index->clear(0, stamp);
        } catch (const rt::RuntimeError &) {
        }
    }
}

} // namespace detail

bool leeren(std::string_view tabelle) {
    // A refused exclusive open returns false with nothing emptied.
    if (!tabelleOeffnen(tabelle, {}, db::inNewArea(db::Share::Exclusive)))
        return false;
    db::zap();
    // The stem is compared lowercased, so "VERKAUF.dbf" matches too.
    if (t::lower(db::currentArea()->path().stem().string()) == "verkauf" && db::lastRec() == 0)
        detail::indexeLeeren(db::tableStamp());
    db::closeArea();
    return true;
}

} // namespace kw::stapel
