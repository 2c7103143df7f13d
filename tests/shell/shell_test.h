#pragma once
// The started program for the shell tests: a data folder, the engines, the main window made by
// AppSys and prepared by MainInit, and the task routines recorded instead of run.
#include "shell/datenordner.h"
#include "shell/gestartet.h"

#include <string>
#include <vector>

namespace shelltest {

// The items whose state the task wrapper changes, in this order.
inline const std::vector<int> kTaskItems{101, 102, 104, 106, 204, 205, 301, 302, 304};
inline constexpr const char *kIdle = "EEDEEEEEE";
inline constexpr const char *kTask = "DDDDDDDDD";
inline constexpr const char *kImport = "DDEDDDDDD";
inline constexpr const char *kSettings = "DDEDDEDDD";

class Programm : public Gestartet<Datenordner> {
protected:
    // "E"/"D" per item, as the menu and its Qt action agree (a test failure when they do not).
    std::string states(const std::vector<int> &ids) const;
    std::string taskStates() const { return states(kTaskItems); }
    // Menus 4 and 5 and the items 201, 202, 305: never changed by any state.
    std::string fixedStates() const;
    // Chooses a menu item as the user would (its Qt action) and dispatches the events.
    void choose(int id);
};

} // namespace shelltest
