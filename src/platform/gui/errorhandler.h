#pragma once
// The program's standard handling of runtime errors that no routine handles.
#include <string>

#include "platform/core/error.h"

namespace rt::gui {

// Installs the handler (rt::setErrorHandler) and answers the one it replaced:
// - a division by zero yields 0 and a refused open for sharing is defaulted: the work goes on;
// - any other error is written to the error log (errorLogFile()) as describeError gives it,
//   shown in a message box as the user's German text (rt::file::errorMessage), and the program
//   ends through rt::quit(1), whose exit routines commit and close the tables.
rt::ErrorHandler installErrorHandler();

// The error log: "error.log" in the default data folder.
std::string errorLogFile();

// The technical text the handler logs for an error (English, with the system's error number).
std::string describeError(const rt::RuntimeError &error);

// Writes the error to the log and shows the user's text as the handler does, but the program
// goes on: a task that stops because the handler defaulted an error of its own (a refused
// open) tells the user why with it.
void reportError(const rt::RuntimeError &error);

} // namespace rt::gui
