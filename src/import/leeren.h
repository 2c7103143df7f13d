#pragma once
// The emptying of a table in place (the import undo, leeren in stapel.h) and of the index files
// of an emptied `verkauf`. Internal to kw_import.
#include "platform/db/db.h"

namespace kw::stapel::detail {

// After `verkauf` was emptied in place, its index files emptied in place too, each keeping its
// key, and given the stamp of the emptied table (`stamp`; an index of an empty table is the
// same whatever its key), so that the next open with the table keeps them instead of finding
// them behind their table. A file that is not there, cannot be opened, is marked half-changed
// or does not match its checksum is left as it is: the next open rebuilds it and says why in
// the error log. Needs no room on the disk. A stop or a failure on the way leaves a file that
// the next open rebuilds; the failure goes no further (the table is emptied, and the file
// follows it at that open). Called while the table is open exclusively: no other open uses
// its index files meanwhile, so their lock is not taken (as for an exclusive table's orders).
void indexeLeeren(rt::db::TableStamp stamp);

} // namespace kw::stapel::detail
