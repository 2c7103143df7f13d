#pragma once
// The menu bar, the dispatch of the menu item numbers and the menu states.
//
// Menu item number: 100 x menu number + position in the menu, separators counted (menus
// 1 "~Programm", 2 "~Amazon", 3 "~Versand", 4 "~Rechnungen", 5 "~Auswertungen").
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rt::gui {
class XbpDialog;
class XbpMenu;
class XbpMenuBar;
class XbpMenuBase;
class XbpPart;
} // namespace rt::gui

namespace kw {

// The task routines that MenuSelect starts. Each subsystem registers its routines at
// start-up (src/app); an entry left empty does nothing, and a wrapped item still runs the
// task wrapper around it.
struct Aufgaben {
    std::function<void(rt::gui::XbpDialog *)> options;         // 101, settings screen
    std::function<void(rt::gui::XbpDialog *)> erstimport;      // 102, wrapped, with "Schliessen"
    std::function<void(rt::gui::XbpDialog *)> importieren;     // 204, wrapped, with "Schliessen"
    std::function<void(rt::gui::XbpDialog *)> import_loeschen; // 205, wrapped
    std::function<void()> laufzettel;                          // 301, wrapped
    std::function<void()> etiketten;                           // 302, wrapped
    std::function<void(rt::gui::XbpDialog *)> versandmails;    // 304, wrapped
    std::function<void()> jahresstat;                          // 402 and 502
    std::function<void()> analyse2;                            // 504
    std::function<void()> analyse;                             // 505
};
Aufgaben &aufgaben();

// Builds the six submenus into the menu bar (the help menu last).
void MenuCreate(rt::gui::XbpMenuBar *oMenuBar);
// A new submenu of oMenu with that title, created; the caller names it, fills it and adds it.
rt::gui::XbpMenu *SubMenuNew(rt::gui::XbpMenuBase *oMenu, const std::string &cTitle);
// "~Hilfe" with its one item "~Product information".
void HelpMenu(rt::gui::XbpMenuBar *oMenuBar);

// Runs the menu item nID on the application window (the main window); oMenu is not used.
void MenuSelect(rt::gui::XbpPart *oMenu, int nID);

// Task state: items 101, 102, 104, 106, 204, 205, 301, 302, 304 disabled.
void alleszu(rt::gui::XbpPart *odlg);
// Idle state: the same items enabled, except 104 ("Schliessen") disabled.
void allesfrei(rt::gui::XbpPart *odlg);

// Finds the descendant named nNameID; with a list and a menu, disables (enables) those item
// positions, else the part itself. Answers the part, nullptr when none has that name.
rt::gui::XbpPart *DisableXbp(rt::gui::XbpPart *oDlg, long nNameID,
                             const std::optional<std::vector<int>> &aMenuItemIDs = std::nullopt);
rt::gui::XbpPart *EnableXbp(rt::gui::XbpPart *oDlg, long nNameID,
                            const std::optional<std::vector<int>> &aMenuItemIDs = std::nullopt);

// Clears the client area: hides and removes every child except inner windows and menus.
void DelChildList(rt::gui::XbpPart *oDlg);

} // namespace kw
