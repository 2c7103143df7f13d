/*
 * Turns runtime errors into log text and user messages, and installs the program's default error
 * handler. describeError builds the technical text that both reportError and the handler append to
 * the error log, while the message box shows rt::file::errorMessage. The handler lets division by
 * zero and defaultable sharing refusals go on, and ends the program on any other error.
 */
#include "platform/gui/errorhandler.h"

#include <cstdlib>
#include <cstring>

#include "platform/file/errortext.h"
#include "platform/file/file.h"
#include "platform/gui/boxes.h"

namespace rt::gui {

namespace {
// Kinds not listed here fall back to "runtime error".
const char *kindName(rt::ErrorKind k) {
    switch (k) {
    case rt::ErrorKind::Argument: return "argument error";
    case rt::ErrorKind::Open: return "open error";
    case rt::ErrorKind::Sharing: return "sharing violation";
    case rt::ErrorKind::Create: return "create error";
    case rt::ErrorKind::Read: return "read error";
    case rt::ErrorKind::Write: return "write error";
    case rt::ErrorKind::Corrupt: return "corrupt file";
    case rt::ErrorKind::NoTable: return "no table in use";
    case rt::ErrorKind::Expression: return "expression error";
    case rt::ErrorKind::Lock: return "lock error";
    case rt::ErrorKind::Engine: return "database engine error";
    case rt::ErrorKind::ZeroDivide: return "division by zero";
    default: return "runtime error";
    }
}
} // namespace

std::string errorLogFile() { return rt::file::errorLog().string(); }

// For example, a read error on file a.dbf gives "Error: read error", then "Description: …", then
// "File: a.dbf", each on its own line. Empty parts are left out.
std::string describeError(const rt::RuntimeError &e) {
    std::string s = "Error: ";
    s += kindName(e.kind);
    s += "\nDescription: " + e.description;
    if (!e.operation.empty())
        s += "\nOperation: " + e.operation;
    if (!e.file.empty())
        s += "\nFile: " + e.file;
    // An osCode of 0 means there is no system error, so no OS line is added.
    if (e.osCode)
        s += "\nOS error: " + std::to_string(e.osCode) + " (" + std::strerror(e.osCode) + ")";
    return s;
}

void reportError(const rt::RuntimeError &e) {
    rt::file::appendErrorLog(describeError(e));
    msgBox(rt::file::errorMessage(e), "Fehler");
}

rt::ErrorHandler installErrorHandler() {
    return rt::setErrorHandler([](const rt::RuntimeError &e) -> rt::ErrorAction {
        // The work goes on: x / 0 gives 0, a refused shared open gives its default.
        if (e.kind == rt::ErrorKind::ZeroDivide || (e.kind == rt::ErrorKind::Sharing && e.canDefault))
            return rt::ErrorAction::Default;
        // busy is set before the message box, so a second error raised by the box or by quit's
        // exit routines is logged and then ends at once through _Exit(1), with no further box and
        // no exit routines.
        static bool busy = false;
        rt::file::appendErrorLog(describeError(e));
        if (busy) // an error while the program is already ending on one
            std::_Exit(1);
        busy = true;
        msgBox(rt::file::errorMessage(e) + "\nDas Programm wird beendet.", "Fehler");
        rt::quit(1);
    });
}

} // namespace rt::gui
