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

// Fixes E_ABSENDER and the default folder, sets the close callback of the main window, then
// fetches and dispatches events until the program ends.
[[noreturn]] void Main();

// What Main does before its event loop (start-up and tests).
void MainInit();

// "Do you really want to quit ?": Yes closes every table and ends the program; No gives the
// focus back.
void AppQuit();

// The program's help object: made by the first call from its arguments; later calls give the
// same object and ignore theirs.
rt::gui::XbpHelp *HelpObject(const std::string &cHelpFile = {}, const std::string &cTitle = {});

// The installation's settings ("kolliwerk.ini" in the data folder, written by the installer).
// The sender line, always 53 characters (blanks when the file names none).
std::string installationSender();
// The host of the seller site whose order pages the review window shows
// ("sellercentral.amazon.de" when the file names none).
std::string orderHost();

} // namespace kw
