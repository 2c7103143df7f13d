#pragma once
// Work areas of the shipping routines: every table is opened in a new area.
#include "platform/db/db.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw {

// A new work area in the default sharing mode, or exclusively; with index files, the first
// one controlling.
inline rt::db::OpenOptions neuerBereich(bool exklusiv = false, std::vector<std::string> indexe = {}) {
    rt::db::OpenOptions o;
    o.newArea = true;
    if (exklusiv)
        o.exclusive = true;
    o.indexes = std::move(indexe);
    return o;
}

// Opens a table in a new work area. When the open is refused (another user holds the table,
// which the standard error handling lets pass quietly), shows the standard message for it and
// answers false: the caller ends its task there.
bool oeffnen(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o);

} // namespace kw
