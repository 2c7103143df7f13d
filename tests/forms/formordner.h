#pragma once
// A private data folder with a host dialog for the record forms: drive C in a temporary
// folder, "c:\kolliwerk\" as the default folder, the form's table created there and opened
// shared with its key index as order 1.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/value.h"
#include "platform/db/table.h"
#include "platform/gui/gui.h"

namespace formtest {

using Satz = std::map<std::string, rt::Value>; // field name (upper case) -> value

class Formordner : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the table with its records and an index on key, and opens it shared (current area).
    void tabelle(const std::string &name, const std::vector<rt::db::FieldDef> &felder,
                 const std::string &key, const std::vector<Satz> &saetze);
    // A shown host dialog.
    rt::gui::XbpDialog *host();
    // Processes events until cond holds (false after 5 s).
    static bool warte(const std::function<bool()> &cond);
    // The named control of the host.
    rt::gui::XbpPart *teil(long name) const { return dlg->childFromName(name); }

    std::filesystem::path root;
    rt::gui::XbpDialog *dlg = nullptr;
    bool warExklusiv = true;
};

// Every descendant of a part in creation order.
void alle(rt::gui::XbpPart *p, std::vector<rt::gui::XbpPart *> &out);

} // namespace formtest
