#pragma once
// The program's error handling around a batch, without Qt: while a Verweigerung lives, a refused
// open (sharing violation) is defaulted, so that the open fails and the routine goes on, as in
// the program; every other error is thrown.
#include "platform/core/error.h"

#include <utility>

namespace kwtest {

class Verweigerung {
public:
    Verweigerung()
        : vorher_(rt::setErrorHandler([](const rt::RuntimeError &e) -> rt::ErrorAction {
              if (e.kind == rt::ErrorKind::Sharing && e.canDefault)
                  return rt::ErrorAction::Default;
              throw e;
          })) {}
    ~Verweigerung() { rt::setErrorHandler(std::move(vorher_)); }
    Verweigerung(const Verweigerung &) = delete;
    Verweigerung &operator=(const Verweigerung &) = delete;

private:
    rt::ErrorHandler vorher_;
};

} // namespace kwtest
