#pragma once
// The runtime error and the hook through which the program's error handling answers it.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace rt {

enum class ErrorKind {
    Generic,
    Argument,    // wrong type or value handed to a runtime routine
    Open,        // a file could not be opened
    Sharing,     // an open refused because another user holds the file
    Create,
    Read,
    Write,
    Corrupt,     // a file that is damaged or not of the expected format
    NoTable,     // work area not in use, alias unknown
    Expression,  // a key expression that cannot be compiled or evaluated
    Lock,
    Engine,      // a database engine that is not loaded or known
    ZeroDivide,  // a division by zero (the standard handling answers 0)
};

struct RuntimeError : std::runtime_error {
    RuntimeError(ErrorKind kind, std::string description, std::string file = {}, int osCode = 0,
                 bool canDefault = false, bool canRetry = false);

    ErrorKind kind;
    std::string description; // what failed
    std::string operation;   // the routine that raised it, when known
    std::string file;        // the file concerned, when there is one
    int osCode = 0;          // errno of the failed system call, 0 when none
    bool canDefault = false; // the operation may go on with a default result
    bool canRetry = false;
};

// What the installed handler decided.
enum class ErrorAction { Default, Retry };

using ErrorHandler = std::function<ErrorAction(const RuntimeError &)>;

// Installs the program-wide handler and returns the one it replaced (empty when none).
ErrorHandler setErrorHandler(ErrorHandler handler);

// Hands an error to the installed handler. Returns the handler's decision; the caller then
// goes on with its default result or tries again. Without a handler, or when the handler
// does not accept the error, the error is thrown. A handler that cannot go on throws itself
// (or ends the program).
ErrorAction raise(const RuntimeError &error);

// The error a handler last answered with Default (its routine went on with the default
// result, as a refused open does); empty while there has been none. A caller that sees the
// default result can tell the user what happened.
const std::optional<RuntimeError> &lastDefaulted();

// Division where the program relies on x / 0 giving 0 (averages of empty groups).
inline double divide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Routines run once when the program ends through quit() (tables committed and closed).
void addExitRoutine(std::function<void()> routine);
void runExitRoutines();
[[noreturn]] void quit(int status = 0);

} // namespace rt
