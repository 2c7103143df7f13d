#pragma once
// Failures that a batch (the import's, the mail run's) or the settings screen reports itself
// instead of leaving them to the program's standard error handling.
#include "platform/core/error.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kw {

// While it lives, errors of the kinds given are thrown to the routine as rt::RuntimeError
// instead of reaching the standard handling (which ends the program on a write error); every
// other error goes there as before.
class Abfangen {
public:
    explicit Abfangen(std::initializer_list<rt::ErrorKind> werfen = {});
    ~Abfangen();
    Abfangen(const Abfangen &) = delete;
    Abfangen &operator=(const Abfangen &) = delete;

private:
    std::vector<rt::ErrorKind> werfen_;
    rt::ErrorHandler vorher_;
};

// "Die Datei <file> konnte nicht geschrieben werden: <why>." for a message box (OEM); the
// reason is left out when osCode is 0, and a full disk says so first. The platform's message
// for a write error (rt::file::errorMessage), which the standard handling shows as well.
std::string nichtGeschrieben(const std::filesystem::path &datei, int osCode);

} // namespace kw
