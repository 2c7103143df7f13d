#pragma once
// Start-up, the main window, quitting and the program's one help object.
//
// The program starts as: rt::gui::installErrorHandler(); dbeSys(); AppSys(); Main().
#include <string>

namespace rt::gui {
class XbpHelp;
}

namespace kw {

// Makes the database engines available: DBFNTX (the default) and FOXCDX. A failed step shows
// an alert and start-up goes on.
void dbeSys();

// Creates the main window (centred, 1020 x 740, menu bar, F1 help), shows it and makes it the
// application window.
void AppSys();

// Fixes E_ABSENDER and the default folder, sets the close callback of the main window (and
// tells a refused sender line), then fetches and dispatches events until the program ends.
[[noreturn]] void Main();

// What Main does before its event loop (start-up and tests).
void MainInit();

// "Do you really want to quit ?": Yes closes every table and ends the program; No gives the
// focus back.
void AppQuit();

// The program's help object: made by the first call from its arguments; later calls give the
// same object and ignore theirs.
rt::gui::XbpHelp *HelpObject(const std::string &cHelpFile = {}, const std::string &cTitle = {});

// The installation's settings ("kolliwerk.ini" in the data folder, written by the installer),
// a UTF-8 text file.
// The sender line in the program's OEM 850, always 53 characters: blanks when the file names
// none or its line is refused (a byte that is no UTF-8, a character that code page 850 lacks).
std::string installationSender();
// Why the sender line is refused (OEM, naming the file's line), "" when it is taken. MainInit
// shows it in a message box and the program starts all the same.
std::string installationSenderRefused();
// The host of the seller site whose order pages the review window shows
// ("sellercentral.amazon.de" when the file names none).
std::string orderHost();

} // namespace kw
