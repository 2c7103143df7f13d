/*
 * Opens the batch's tables through tabelleOeffnen and turns a refused open into Verweigert, checks
 * that tables can be had exclusively, reads a field's position and size from the current area, and
 * tells a file by its device and inode.
 */
#include "import/stapeltabellen.h"

#include "shell/tabellen.h"

#include <sys/stat.h>

namespace kw::stapel::detail {

namespace db = rt::db;

void stapelOeffnen(std::string_view datei, std::string_view alias, Modus modus) {
    // Only Exklusiv forces an exclusive open; Standard leaves the choice to the program's setting.
    const db::Share share = modus == Modus::Exklusiv ? db::Share::Exclusive : db::Share::BySetting;
    if (!tabelleOeffnen(datei, alias, db::inNewArea(share)))
        throw Verweigert{};
}

bool frei(std::initializer_list<const char *> tabellen) {
    const int vorher = db::select();
    bool ok = true;
    for (const char *tabelle : tabellen) {
        ok = tabelleOeffnen(tabelle, "FREI", db::inNewArea(db::Share::Exclusive));
        if (!ok)
            break;
        db::closeArea();
    }
    // Each probe opens in a new area, so the area selected before is chosen again, after a refusal
    // too.
    db::selectArea(vorher);
    return ok;
}

Feld feld(std::string_view name) {
    Feld f;
    f.pos = db::fieldPos(name);
    // With no current area, or with position 0, width and decimals stay 0.
    if (f.pos && db::currentArea()) {
        f.breite = db::currentArea()->field(f.pos).width;
        f.dezimalen = db::currentArea()->field(f.pos).decimals;
    }
    return f;
}

std::pair<std::uintmax_t, std::uintmax_t> dateiNummer(const std::filesystem::path &datei) {
    struct stat st {};
    // A file that cannot be examined gives {0, 0}, so two missing files compare as the same.
    if (::stat(datei.c_str(), &st) != 0)
        return {0, 0};
    return {static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino)};
}

} // namespace kw::stapel::detail
