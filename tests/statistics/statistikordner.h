#pragma once
// A private data folder for the statistics tests: drive C in a temporary folder with the
// installed tables and "c:\kolliwerk\" as the default folder; helpers to fill umsatz, read a
// table back and run a statistics window until a check has looked at it.
#include "support/data/testordner.h"

#include <functional>
#include <vector>

namespace rt::gui {
class XbpBrowse;
class XbpDialog;
} // namespace rt::gui

namespace kwtest {

class Statistikordner : public Testordner {
protected:
    Statistikordner() : Testordner("kw-stat") {}

    void SetUp() override;
    void TearDown() override;

    // Appends sales lines to umsatz (datum, sku, artikel, preis, menge).
    void umsatz(const std::vector<Satz> &zeilen) { anhaengen("umsatz.dbf", zeilen); }
    // Every record of a table in record order, field names in upper case (the tables are
    // closed first).
    std::vector<Satz> saetze(const std::string &tabelle);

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

// Trimmed text of a field value, and a number.
std::string text(const rt::Value &v);
double zahl(const rt::Value &v);

} // namespace kwtest
