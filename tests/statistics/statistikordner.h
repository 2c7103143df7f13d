#pragma once
// The statistics' data folder (rechenordner.h) for the tests of their windows: runs a
// statistics window until a check has looked at it.
#include "statistics/rechenordner.h"

#include <functional>
#include <vector>

namespace rt::gui {
class XbpBrowse;
class XbpDialog;
} // namespace rt::gui

namespace kwtest {

class Statistikordner : public Rechenordner {
protected:
    // Runs a statistics routine; once its window shows its view, runs pruefen on it and then
    // schliessen, which by default posts a close event without target. The window stays the
    // statistics' own (hidden once its loop has ended).
    using Fensterarbeit = std::function<void(rt::gui::XbpDialog *, rt::gui::XbpBrowse *)>;
    void laufen(const std::function<void()> &routine, const Fensterarbeit &pruefen = {},
                const Fensterarbeit &schliessen = {});
    bool fensterGesehen = false;
    rt::gui::XbpDialog *letztesFenster = nullptr; // of the last run
};

// The statistics windows (top-level windows whose client area holds a shown table view): all
// there are, or those on the screen.
std::vector<rt::gui::XbpDialog *> statistikFenster(bool nurGezeigte);

} // namespace kwtest
