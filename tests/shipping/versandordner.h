#pragma once
// A private data folder for the shipping tests: drive C in a temporary folder with the
// installed tables, "c:\kolliwerk\" as the default folder, the test CUPS scheduler, and the
// settings record pointed at its queues (routing slip on KwLaser, labels on KwLabel).
#include "platform/core/value.h"
#include "shipping/druckprobe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kwtest {

using Satz = std::map<std::string, rt::Value>; // field name -> value

class Versandordner : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Sets fields of the settings record (opened exclusively, closed again).
    void optionen(const Satz &felder);
    // Appends sales lines (anzahl 1 unless given), then builds verkauf.ntx and verkauf2.ntx
    // on "email" and "sku" as the import leaves them.
    void verkauf(const std::vector<Satz> &zeilen);
    // Lays verkauf.dbf out anew with another width of its sku field.
    void skuBreite(int breite);
    // Every record of a table in record order.
    std::vector<Satz> saetze(const std::string &tabelle);
    // The key expression an index file records.
    std::string indexSchluessel(const std::string &datei);

    // Answers the next question box with Yes or No as a user would, noting its title and text.
    struct Frage {
        std::string titel, text;
    };
    void antworten(bool ja);
    std::vector<Frage> fragen;

    // Jobs a queue has received so far.
    static std::size_t jobs(const std::string &queue) { return CupsRig::shared().jobs(queue).size(); }

    std::filesystem::path root, daten;

private:
    std::string oldEnv;
    bool hadEnv = false;
};

} // namespace kwtest
