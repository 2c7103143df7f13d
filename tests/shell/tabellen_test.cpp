// The program's tables as every subsystem opens them: a damaged index file of the program is
// rebuilt as the program builds it (tabellen.h: indexeAnmelden), whatever its damaged header says.
#include "shell/tabellen.h"

#include "platform/db/index/ntx.h"
#include "platform/file/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace db = rt::db;

TEST(Tabellen, ADamagedIndexOfTheProgramIsRebuiltAsTheProgramBuildsIt) {
    std::string muster = (fs::temp_directory_path() / "kw-tabellen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(muster.data()), nullptr);
    const fs::path ordner = muster;
    rt::file::setDefaultFolder(ordner.string());
    db::dbeStandardSetup();
    ASSERT_TRUE(db::createTable((ordner / "verkauf.dbf").string(), {{"SKU", 'C', 12}, {"EMAIL", 'C', 20}}));
    ASSERT_TRUE(kw::tabelleOeffnen((ordner / "verkauf.dbf").string(), {}, db::inNewArea(db::Share::Exclusive)));
    for (const char *sku : {"555", "9", "555", "12"}) {
        db::appendBlank();
        db::fieldPut("sku", sku);
        db::fieldPut("email", "same@x");
    }
    // As the routing slip leaves it; then its unique and descending flags set by a damage.
    db::ordCreate((ordner / "verkauf2.ntx").string(), {}, "ftrim(sku)");
    db::closeAll();
    const fs::path ntx = ordner / "verkauf2.ntx";
    std::string bild;
    {
        std::ifstream in(ntx, std::ios::binary);
        bild.assign(std::istreambuf_iterator<char>(in), {});
    }
    bild[278] = 1;
    bild[280] = 1;
    std::ofstream(ntx, std::ios::binary | std::ios::trunc) << bild;

    ASSERT_TRUE(kw::tabelleOeffnen((ordner / "verkauf.dbf").string(), {},
                                   db::inNewArea(db::Share::Shared, {"verkauf2.ntx"})));
    EXPECT_EQ(db::ordKey(1), "ftrim(sku)");
    std::vector<std::uint32_t> folge;
    for (db::goTop(); !db::eof(); db::skip())
        folge.push_back(db::recNo());
    EXPECT_EQ(folge, (std::vector<std::uint32_t>{2, 4, 1, 3})); // 0000000009, 0000000012, 0000000555 twice
    db::closeAll();
    auto ix = db::NtxIndex::open(ntx);
    EXPECT_FALSE(ix->unique());
    EXPECT_FALSE(ix->descending());
    rt::file::setDefaultFolder("");
    fs::remove_all(ordner);
}
