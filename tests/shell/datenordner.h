#pragma once
// A private data folder for the shell tests: drive C in a temporary folder, "c:\kolliwerk\"
// laid out by the installer and made the default folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace shelltest {

class Datenordner : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path pfad(const std::string &name) const { return daten / name; }
    std::string bytes(const std::string &name) const; // the file's contents as stored

    std::filesystem::path root, daten;

private:
    std::string oldEnv;
    bool hadEnv = false;
};

} // namespace shelltest
