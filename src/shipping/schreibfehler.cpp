/*
 * Turns chosen runtime error kinds into exceptions for one scope and passes other errors to the
 * earlier handler. It also builds the OEM message saying a file could not be written, with a
 * reason taken from its OS error code.
 */
#include "shipping/schreibfehler.h"

#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kw {

Abfangen::Abfangen(std::initializer_list<rt::ErrorKind> werfen) : werfen_(werfen) {
    // The handler captures this, so the object must outlive its installation. The destructor puts
    // the earlier handler back, so nested guards must end in reverse order.
    vorher_ = rt::setErrorHandler([this](const rt::RuntimeError &e) -> rt::ErrorAction {
        if (std::find(werfen_.begin(), werfen_.end(), e.kind) != werfen_.end())
            throw e;
        if (!vorher_)
            throw e;
        return vorher_(e);
    });
}

Abfangen::~Abfangen() { rt::setErrorHandler(std::move(vorher_)); }

namespace {

// Why a write failed, as the program's messages say it.
std::string grund(const std::filesystem::path &datei, int osCode) {
    switch (osCode) {
    // Code 0 gives no reason, so the message ends with "werden." and no colon.
    case 0: return {};
    case ENOENT: return "der Ordner " + rt::text::utf8ToOem(datei.parent_path().string()) + " fehlt";
    case EACCES:
    case EPERM: return "keine Schreibberechtigung";
    case ENOSPC:
    case EDQUOT: return "kein Platz mehr auf dem Datentr\x84ger";
    case EFBIG: return "die Datei wird zu gro\xE1";
    case EROFS: return "der Datentr\x84ger ist schreibgesch\x81tzt";
    default: return rt::text::utf8ToOem(std::strerror(osCode));
    }
}

} // namespace

std::string nichtGeschrieben(const std::filesystem::path &datei, int osCode) {
    const std::string warum = grund(datei, osCode);
    return "Die Datei " + rt::text::utf8ToOem(datei.string()) + " konnte nicht geschrieben werden" +
           (warum.empty() ? "" : ": " + warum) + ".";
}

} // namespace kw
