#pragma once
// A private data folder for the import tests: drive C in a temporary folder, "c:\kolliwerk\"
// as the default folder, the tables of the import laid out empty.
#include "platform/core/value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kwtest {

using Satz = std::map<std::string, rt::Value>; // field name (lower case) -> value

class Datenordner : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the data folder and gives its program name ("c:\kolliwerk\name").
    std::string datei(const std::string &name, const std::string &bytes);
    std::filesystem::path pfad(const std::string &name) const { return daten / name; }

    // Every record of a table in record order (opened in a new area, closed again), with
    // "_deleted" telling the delete mark.
    std::vector<Satz> saetze(const std::string &tabelle);
    // Appends records to a table (opened exclusively in a new area, closed again).
    void anhaengen(const std::string &tabelle, const std::vector<Satz> &zeilen);

    std::filesystem::path root, daten;

private:
    std::string oldEnv;
    bool hadEnv = false;
};

} // namespace kwtest
