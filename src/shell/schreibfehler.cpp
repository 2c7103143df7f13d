/*
 * Abfangen puts in a handler that throws the listed error kinds and passes every other error to
 * the handler it replaced; its destructor puts that one back, so nested instances must end in
 * reverse order.
 */
#include "shell/schreibfehler.h"

#include "platform/file/errortext.h"

#include <algorithm>

namespace kw {

Abfangen::Abfangen(std::initializer_list<rt::ErrorKind> werfen) : werfen_(werfen) {
    vorher_ = rt::setErrorHandler([this](const rt::RuntimeError &e) -> rt::ErrorAction {
        if (std::find(werfen_.begin(), werfen_.end(), e.kind) != werfen_.end())
            throw e;
        // With no earlier handler to pass to, every error is thrown to the routine.
        if (!vorher_)
            throw e;
        return vorher_(e);
    });
}

Abfangen::~Abfangen() { rt::setErrorHandler(std::move(vorher_)); }

std::string nichtGeschrieben(const std::filesystem::path &datei, int osCode) {
    return rt::file::errorMessage(rt::RuntimeError(rt::ErrorKind::Write, "write error", datei.string(), osCode));
}

} // namespace kw
