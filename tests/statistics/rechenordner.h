#pragma once
// A private data folder for the statistics tests: drive C in a temporary folder with the
// installed tables and "c:\kolliwerk\" as the default folder, the exclusive-open setting on as
// the program starts with it; helpers to fill umsatz and read a table back. Needs no Qt.
#include "platform/core/error.h"
#include "support/data/data_folder.h"
#include "support/data/refused_open.h"

#include <string>
#include <vector>

namespace kwtest {

class Rechenordner : public Testordner {
protected:
    Rechenordner() : Testordner("kw-stat") {}

    void SetUp() override;
    void TearDown() override;

    // Appends sales lines to umsatz (datum, sku, artikel, preis, menge).
    void umsatz(const std::vector<Satz> &zeilen) { anhaengen("umsatz.dbf", zeilen); }
    // Every record of a table in record order, field names in upper case (the tables are
    // closed first).
    std::vector<Satz> saetze(const std::string &tabelle);
};

// Trimmed text of a field value, and a number.
std::string text(const rt::Value &v);
double zahl(const rt::Value &v);

} // namespace kwtest
