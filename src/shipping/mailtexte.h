#pragma once
// Saving the three text parts of the shipping mail (Vorlage1.htm to Vorlage3.htm, Windows-1252
// in the data folder) and the combined Vorlage.htm, without any dialog: the mail-text editor's
// save.
#include "platform/core/error.h"

#include <array>
#include <optional>
#include <string>

namespace kw::mailtexte {

// Vorlage.htm of three parts (Windows-1252): the greeting with its 0xB4 markers as written,
// then the parts and the article placeholder passed through OEM and back.
std::string gesamt(const std::array<std::string, 3> &teile);

struct Gespeichert {
    bool ok = true;
    std::string meldung;                      // when not ok: what failed and what was kept (OEM)
    std::optional<rt::RuntimeError> fehler{}; // for the error log
};

// Writes the parts given (nullopt: left as it is) to their files and Vorlage.htm anew, built from
// them and the other parts as stored (a missing one is an empty part; one that is there but
// cannot be read stops the save, as a file that cannot be written does). All files or
// none: each is written and synced beside its file first, and only then do they take their
// names; a failure before that keeps every old file, and one among the renames puts the old
// contents of those already renamed back.
Gespeichert speichern(const std::array<std::optional<std::string>, 3> &neu);

} // namespace kw::mailtexte
