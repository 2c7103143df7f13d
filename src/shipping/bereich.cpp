/*
 * Opens a table, showing the standard refusal message when the open is refused.
 */
#include "shipping/bereich.h"

#include "shell/funktionen.h"

namespace kw {

bool oeffnen(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o) {
    if (rt::db::useArea(datei, alias, o))
        return true;
    oeffnenVerweigert();
    return false;
}

} // namespace kw
