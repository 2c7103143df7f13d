#pragma once
// Lays out the data folder: every table the program works on (it never creates tables
// itself), the settings record, the mail templates, the mail folder and the installation
// settings file. Never overwrites an existing file. OPTIONS.DBF, which keeps the mail password,
// is readable and writable by its owner only (mode 0600).
#include "platform/db/table.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kw::install {

struct TableLayout {
    std::string file; // as the program names it, e.g. "verkauf.dbf"
    std::vector<rt::db::FieldDef> fields;
};

// The tables with their fields in order.
const std::vector<TableLayout> &tables();

// Installation settings file in the data folder, a UTF-8 text: lines "absender=<53
// characters>" and "orderhost=<host of the seller site>".
inline constexpr const char *kSettingsFile = "kolliwerk.ini";
inline constexpr const char *kDefaultOrderHost = "sellercentral.amazon.de";
std::string defaultSender(); // 53 characters (OEM 850)

struct Result {
    std::filesystem::path folder;
    std::vector<std::string> created; // file and folder names made by this run
};

// Installs into the data folder "c:\kolliwerk\" (rt::file::resolve; KOLLIWERK_DRIVE_C moves
// drive C). Loads the standard table engines when none is the default. Throws
// rt::RuntimeError or std::filesystem::filesystem_error when something cannot be made.
Result installDataFolder();

} // namespace kw::install
