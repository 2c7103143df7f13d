#pragma once
// A private data folder for tests that work on the program's tables: drive C in a temporary
// folder, "c:\kolliwerk\" laid out by the installer and made the default folder, the standard
// table engines; everything put back in TearDown.
#include "platform/core/value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kwtest {

using Satz = std::map<std::string, rt::Value>; // field name -> value

// How Testordner::saetze gives a record.
struct Lesart {
    bool klein = false;       // field names in lower case (else as the table gives them)
    bool loeschmarke = false; // "_deleted" tells the delete mark
};

// How Testordner::anhaengen fills a record.
struct Fuellart {
    Satz vorgabe{};             // put first in every new record
    bool nurVorhandene = false; // names the table lacks are left out (else they fail the put)
};

class Testordner : public ::testing::Test {
protected:
    // kennung names the temporary folder ("<ort>/<kennung>-XXXXXX", ort /tmp unless set).
    explicit Testordner(std::string kennung = "kw-test") : kennung(std::move(kennung)) {}

    void SetUp() override;
    void TearDown() override;

    std::filesystem::path pfad(const std::string &name) const { return daten / name; }
    // The file's contents as stored.
    std::string bytes(const std::string &name) const;
    // The key expression an index file of the data folder records.
    std::string indexSchluessel(const std::string &datei) const;

    // Every record of a table in record order (opened shared in a new area, closed again).
    std::vector<Satz> saetze(const std::string &tabelle, Lesart art = {});

    // Appends records to a table (opened exclusively in a new area, closed again).
    void anhaengen(const std::string &tabelle, const std::vector<Satz> &zeilen, const Fuellart &art = {});
    // Sales lines appended as the import leaves them, with verkauf.ntx (email) and verkauf2.ntx
    // (sku) built anew.
    void verkauf(const std::vector<Satz> &zeilen, const Fuellart &art = {});
    // Sets fields of the settings record (OPTIONS.DBF opened exclusively, closed again).
    void optionen(const Satz &felder);

    std::filesystem::path root, daten;
    // The folder the temporary folder is made in (set before SetUp).
    std::filesystem::path ort = "/tmp";

private:
    std::string kennung;
    std::string oldEnv;
    bool hadEnv = false;
};

} // namespace kwtest
