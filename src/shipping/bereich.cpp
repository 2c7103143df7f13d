#include "shipping/bereich.h"

#include "shipping/fehler.h"

namespace kw {

bool oeffnen(std::string_view datei, std::string_view alias, const rt::db::OpenOptions &o) {
    std::optional<rt::RuntimeError> fehler;
    {
        Abfangen abfangen;
        if (rt::db::useArea(datei, alias, o))
            return true;
        fehler = abfangen.gemeldet();
    }
    if (fehler)
        melden(*fehler);
    return false;
}

} // namespace kw
