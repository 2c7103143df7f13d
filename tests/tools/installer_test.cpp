// The installer, run as ./run runs it, on a temporary drive C.
#include "installer/install.h"

#include "platform/db/db.h"
#include "platform/text/text.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace rt::db;

namespace {

using kwtest::readFile;

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kwinst-XXXXXX").string();
        drive = ::mkdtemp(pattern.data());
        ::setenv("KOLLIWERK_DRIVE_C", drive.c_str(), 1);
        data = drive / "kolliwerk";
        resetEngines();
        dbeStandardSetup();
    }
    void TearDown() override {
        closeAll();
        fs::remove_all(drive);
    }
    // Runs the installer program; returns its output.
    std::string run() {
        std::string exe = KW_INSTALLER;
        std::string out = (drive / "out.txt").string();
        int rc = std::system((exe + " > " + out + " 2>&1").c_str());
        EXPECT_EQ(rc, 0) << readFile(out);
        return readFile(out);
    }
    std::vector<FieldDef> fieldsOf(const std::string &table) {
        EXPECT_TRUE(useArea((data / table).string(), "", inNewArea(Share::Shared)));
        std::vector<FieldDef> f = currentArea()->fields();
        closeArea();
        return f;
    }
    fs::path drive, data;
};

} // namespace

TEST_F(InstallerTest, LaysOutEveryTableAndFile) {
    run();
    for (const char *name : {"verkauf.dbf", "umsatz.dbf", "storno.dbf", "import.dbf", "OPTIONS.DBF", "email.dbf",
                             "adress.dbf", "jahresst.dbf", "analyse.dbf", "Vorlage1.htm", "Vorlage2.htm",
                             "Vorlage3.htm", "kolliwerk.ini", "verkauf.ntx", "verkauf2.ntx"})
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    EXPECT_TRUE(fs::is_directory(data / "email"));

    // Positions the program addresses by number.
    auto verkauf = fieldsOf("verkauf.dbf");
    ASSERT_EQ(verkauf.size(), 22u);
    std::map<int, std::string> fixed{{1, "TRANSAKTNR"}, {4, "ARTIKEL"},  {6, "PREIS"},   {7, "VERSAND"},
                                     {8, "MENGE"},      {9, "TOTAL"},    {12, "EMPFAENGER"}, {13, "ADRESSE1"},
                                     {14, "ADRESSE2"},  {15, "STADT"},   {16, "PLZ"},    {17, "LAND"},
                                     {22, "SENDUNG"}};
    for (const auto &[pos, name] : fixed)
        EXPECT_EQ(verkauf[pos - 1].name, name) << pos;
    auto byName = [](const std::vector<FieldDef> &f, const std::string &n) {
        for (const FieldDef &d : f)
            if (d.name == n)
                return d;
        return FieldDef{"", '?', 0};
    };
    EXPECT_EQ(byName(verkauf, "TRANSAKTNR").width, 19);
    EXPECT_GE(byName(verkauf, "ARTIKEL").width, 200);
    EXPECT_GE(byName(verkauf, "EMAIL").width, 60);
    EXPECT_EQ(byName(verkauf, "DATUM").width, 8);
    EXPECT_EQ(byName(verkauf, "ZEIT").width, 5);
    EXPECT_EQ(byName(verkauf, "SENDUNG").width, 4);
    EXPECT_EQ(byName(verkauf, "SKU").width, 10); // the pick list's columns are laid out for it
    EXPECT_EQ(byName(verkauf, "PREIS").decimals, 2);
    EXPECT_EQ(byName(verkauf, "STEUER").type, 'L');

    auto umsatz = fieldsOf("umsatz.dbf");
    ASSERT_EQ(umsatz.size(), 21u);
    EXPECT_EQ(umsatz[19].name, "VERSCHICKT");
    EXPECT_EQ(umsatz[20].name, "ANGEBOTSNR");
    auto storno = fieldsOf("storno.dbf");
    ASSERT_EQ(storno.size(), 21u);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(storno[i].name, verkauf[i].name);
    auto staging = fieldsOf("import.dbf");
    ASSERT_EQ(staging.size(), 26u);
    EXPECT_EQ(staging.front().name, "A");
    EXPECT_EQ(staging.back().name, "Z");
    EXPECT_GE(staging[3].width, 16);
    std::vector<std::string> jahresst;
    for (const FieldDef &f : fieldsOf("jahresst.dbf"))
        jahresst.push_back(f.name);
    EXPECT_EQ(jahresst, (std::vector<std::string>{"MON", "UMSATZ", "ANZAHL", "SCHNITTVK", "PROZ", "GESERTRAG",
                                                  "UMSATZCD", "ANZAHLCD", "SCHNITTCD", "CDERTRAG", "UMSATZSP",
                                                  "ANZAHLSP", "SCHNITTSP", "SPERTRAG", "UMSATZKO", "ANZAHLKO",
                                                  "SCHNITTKO"}));
    EXPECT_GE(byName(fieldsOf("jahresst.dbf"), "MON").width, 5);
    EXPECT_GE(byName(fieldsOf("jahresst.dbf"), "PROZ").width, 7);
    auto analyse = fieldsOf("analyse.dbf");
    ASSERT_EQ(analyse.size(), 14u);
    EXPECT_EQ(analyse[4].name, "PREIS1");
    EXPECT_EQ(analyse[13].name, "PREIS10");
    EXPECT_GE(byName(fieldsOf("email.dbf"), "HTM").width, 9);

    // A field name shared by the sales tables, the buyer list, the mail list and the analysis
    // has one type and width everywhere (lines are copied between them by field name).
    std::map<std::string, FieldDef> seen;
    for (const char *t : {"verkauf.dbf", "umsatz.dbf", "storno.dbf", "adress.dbf", "analyse.dbf"})
        for (const FieldDef &f : fieldsOf(t)) {
            auto [it, fresh] = seen.emplace(f.name, f);
            EXPECT_TRUE(fresh || (it->second.type == f.type && it->second.width == f.width &&
                                  it->second.decimals == f.decimals))
                << t << " " << f.name;
        }
    EXPECT_EQ(byName(fieldsOf("email.dbf"), "AN").width, byName(verkauf, "EMAIL").width);

    // The settings record: exactly one, with usable defaults.
    ASSERT_TRUE(useArea((data / "options").string(), "", {.exclusive = false}));
    EXPECT_EQ(lastRec(), 1u);
    EXPECT_EQ(fieldGet("etiart"), rt::Value(std::string("Endlosetiketten") + std::string(15, ' ')));
    EXPECT_EQ(fieldGet("hochformat"), rt::Value(true));
    EXPECT_EQ(fieldGet("abgro"), rt::Value(8));
    closeArea();

    std::string ini = readFile(data / "kolliwerk.ini");
    std::istringstream lines(ini);
    std::string sender, host;
    std::getline(lines, sender);
    std::getline(lines, host);
    ASSERT_EQ(sender.rfind("absender=", 0), 0u);
    EXPECT_EQ(sender.size() - 9, 53u);
    EXPECT_EQ(sender.substr(9), rt::text::oemToUtf8(kw::install::defaultSender())); // UTF-8
    EXPECT_EQ(host, "orderhost=sellercentral.amazon.de");

    // Templates in Windows-1252: umlauts as single bytes, no UTF-8.
    std::string t1 = readFile(data / "Vorlage1.htm");
    EXPECT_NE(t1.find('\xfc'), std::string::npos);
    for (const char *name : {"Vorlage1.htm", "Vorlage2.htm", "Vorlage3.htm"})
        EXPECT_EQ(readFile(data / name).find('\xc3'), std::string::npos) << name;
}

TEST_F(InstallerTest, NeverOverwritesWhatIsThere) {
    fs::create_directories(data);
    ASSERT_TRUE(createTable((data / "VERKAUF.DBF").string(), {{"own", 'C', 3}}));
    std::ofstream(data / "vorlage2.htm") << "mine";
    std::string first = run();
    EXPECT_EQ(first.find("verkauf"), std::string::npos) << first;
    EXPECT_FALSE(fs::exists(data / "verkauf.dbf"));
    EXPECT_EQ(fieldsOf("verkauf.dbf").front().name, "OWN");
    EXPECT_EQ(readFile(data / "vorlage2.htm"), "mine");
    EXPECT_FALSE(fs::exists(data / "Vorlage2.htm"));

    // A second run finds everything in place and changes nothing.
    ASSERT_TRUE(useArea((data / "umsatz").string()));
    appendBlank();
    fieldPut("artikel", "kept");
    closeArea();
    std::ofstream(data / "kolliwerk.ini") << "absender=x\norderhost=example.org\n";
    EXPECT_EQ(run(), "");
    ASSERT_TRUE(useArea((data / "umsatz").string()));
    EXPECT_EQ(lastRec(), 1u);
    closeArea();
    EXPECT_EQ(readFile(data / "kolliwerk.ini"), "absender=x\norderhost=example.org\n");
    ASSERT_TRUE(useArea((data / "options").string()));
    EXPECT_EQ(lastRec(), 1u);
}

// OPTIONS.DBF keeps the mail password in clear for Postkurier: only its owner may read it.
// The other tables keep what the user's umask gives them.
TEST_F(InstallerTest, SettingsFileIsForItsOwnerOnly) {
    const mode_t umaskVorher = ::umask(022);
    auto modus = [](const fs::path &p) { return fs::status(p).permissions() & fs::perms::mask; };
    const fs::perms nurBesitzer = fs::perms::owner_read | fs::perms::owner_write;
    run();
    EXPECT_EQ(modus(data / "OPTIONS.DBF"), nurBesitzer);
    EXPECT_EQ(modus(data / "email.dbf"), nurBesitzer | fs::perms::group_read | fs::perms::others_read);

    // An earlier installation left it readable: the next run closes it, its record stays.
    fs::permissions(data / "OPTIONS.DBF", fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const std::string vorher = readFile(data / "OPTIONS.DBF");
    run();
    EXPECT_EQ(modus(data / "OPTIONS.DBF"), nurBesitzer);
    EXPECT_EQ(readFile(data / "OPTIONS.DBF"), vorher);
    ::umask(umaskVorher);
}

// The data folder holds the customers' names, addresses and mails: for its owner only, laid out
// so and closed when an earlier installation left it open; the index files the installer
// builds are its owner's alone as well.
TEST_F(InstallerTest, DataFolderIsForItsOwnerOnly) {
    const mode_t umaskVorher = ::umask(022);
    auto modus = [](const fs::path &p) { return fs::status(p).permissions() & fs::perms::mask; };
    run();
    EXPECT_EQ(modus(data), fs::perms::owner_all);
    EXPECT_EQ(modus(data / "verkauf2.ntx"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    run();
    EXPECT_EQ(modus(data), fs::perms::owner_all);
    ::umask(umaskVorher);
}
