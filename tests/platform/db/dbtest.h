#pragma once
// Shared fixture of the table engine tests: a fresh data folder (the default folder, where
// error.log goes), the standard engines, no error handler, default settings.
#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace dbtest {

inline std::filesystem::path makeTempDir(const char *tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("kwdb-") + tag + "-XXXXXX")).string();
    char *made = ::mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    return made;
}

// The stamp of a table's changes as its header holds it (what an index file made for the
// table as it stands records).
inline rt::db::TableStamp tableStamp(const std::filesystem::path &dbf) {
    rt::db::DbfTable t(dbf, false, true);
    return t.changeStamp();
}

using kwtest::readFile;
using kwtest::writeFile;

// Runs Debian's python3 on a script; returns its standard output, fails the test on a
// non-zero exit.
inline std::string python(const std::filesystem::path &dir, const std::string &script) {
    auto file = dir / "oracle.py";
    writeFile(file, script);
    std::string cmd = "/usr/bin/python3 " + file.string() + " 2>&1";
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("t");
        rt::setErrorHandler({});
        rt::db::resetEngines();
        rt::db::dbeStandardSetup();
        rt::db::clearIndexDefinitions();
        rt::db::setDeleted(false);
        rt::db::setExclusive(true);
        rt::db::setSoftSeek(false);
        rt::file::setDefaultFolder(dir.string()); // error.log goes there
    }
    void TearDown() override {
        rt::db::closeAll();
        rt::file::setDefaultFolder("");
        rt::setErrorHandler({});
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }

    // A table t(name C10, n N8.2, ok L, day D, note M) with `count` records: name "R<i>",
    // n = i * 1.5, ok = odd, day 2024-01-i.
    void makeSample(const std::string &name, int count, bool memo = false) {
        std::vector<rt::db::FieldDef> f{{"NAME", 'C', 10}, {"N", 'N', 8, 2}, {"OK", 'L', 1}, {"DAY", 'D', 8}};
        if (memo)
            f.push_back({"NOTE", 'M', 10});
        ASSERT_TRUE(rt::db::createTable(path(name), f));
        ASSERT_TRUE(rt::db::useArea(path(name), "", {.newArea = true}));
        for (int i = 1; i <= count; ++i) {
            rt::db::appendBlank();
            rt::db::fieldPut("name", "R" + std::to_string(i));
            rt::db::fieldPut("n", i * 1.5);
            rt::db::fieldPut("ok", i % 2 == 1);
            rt::db::fieldPut("day", rt::Date::fromYmd(2024, 1, 1) + (i - 1));
            if (memo)
                rt::db::fieldPut("note", "memo " + std::to_string(i));
        }
        rt::db::closeArea();
    }

    std::filesystem::path dir;
};

} // namespace dbtest
