#pragma once
// The first import's own parts: its backups and its end, once its lines are worked out
// (Lauf::erstimportSchreiben). Internal to kw_import.
#include "import/stapel.h"

namespace kw::stapel::detail {

// The first import's backups of `umsatz` and `storno`, under the next free names; a copy that
// failed is removed again, and so is the first when the second failed. Throws the error, which
// names the backup that could not be made.
void sichern(const Sicherungen &namen);

} // namespace kw::stapel::detail
