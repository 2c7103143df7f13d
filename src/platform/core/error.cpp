/*
 * Keeps the error handler, the last error answered with Default and the exit routines in
 * function-local statics, which exist from their first use. raise() lets the handler decide and
 * throws the error when the answer is not allowed by the error's flags. quit() runs the exit
 * routines before it ends the process.
 */
#include "platform/core/error.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace rt {

namespace {
ErrorHandler &handlerSlot() {
    static ErrorHandler h;
    return h;
}
std::optional<RuntimeError> &defaultedSlot() {
    static std::optional<RuntimeError> e;
    return e;
}
std::vector<std::function<void()>> &exitRoutines() {
    static std::vector<std::function<void()>> v;
    return v;
}
std::string describe(const std::string &description, const std::string &file) {
    return file.empty() ? description : description + ": " + file;
}
} // namespace

RuntimeError::RuntimeError(ErrorKind k, std::string d, std::string f, int os, bool def, bool retry)
    : std::runtime_error(describe(d, f)), kind(k), description(std::move(d)), file(std::move(f)),
      osCode(os), canDefault(def), canRetry(retry) {}

ErrorHandler setErrorHandler(ErrorHandler handler) {
    return std::exchange(handlerSlot(), std::move(handler));
}

ErrorAction raise(const RuntimeError &error) {
    ErrorHandler &h = handlerSlot();
    if (!h)
        throw error;
    ErrorAction a = h(error);
    // An answer the error does not allow throws the error itself: Default without canDefault, or
    // Retry without canRetry.
    if ((a == ErrorAction::Default && !error.canDefault) || (a == ErrorAction::Retry && !error.canRetry))
        throw error;
    // Only Default answers are kept; Retry leaves lastDefaulted as it was.
    if (a == ErrorAction::Default)
        defaultedSlot() = error;
    return a;
}

const std::optional<RuntimeError> &lastDefaulted() { return defaultedSlot(); }

void addExitRoutine(std::function<void()> routine) { exitRoutines().push_back(std::move(routine)); }

void runExitRoutines() {
    // The list is taken out and emptied before the routines run, the last added first, so a later
    // call does not run them again.
    auto routines = std::exchange(exitRoutines(), {});
    for (auto it = routines.rbegin(); it != routines.rend(); ++it)
        (*it)();
}

void quit(int status) {
    runExitRoutines();
    std::exit(status);
}

} // namespace rt
