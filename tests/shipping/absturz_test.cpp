// The program killed right after "Speichern" on the settings screen: OPTIONS.DBF holds what
// was saved. The screen runs in a child process (kind.cpp), which the test kills with SIGKILL.
#include "platform/db/db.h"
#include "platform/text/text.h"
#include "support/child/exec_program.h"
#include "support/data/data_folder.h"

#include <gtest/gtest.h>

namespace {

namespace db = rt::db;

class Absturz : public kwtest::Testordner {
protected:
    Absturz() : Testordner("kw-absturz") {}
};

TEST_F(Absturz, KilledRightAfterTheSettingsSaveTheRecordHasIt) {
    {
        ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea()));
        db::fieldPut("SMTP", "smtp.alt.example.org");
        db::closeArea();
    }
    const std::filesystem::path marke = root / "gespeichert";
    kwtest::Kind kind("tests/shipping/kind_shipping", "AbsturzKind.Einstellungen",
                      {{"KW_KIND_LAUFWERK", root.string()}, {"KW_KIND_MARKE", marke.string()}});
    ASSERT_TRUE(kind.wartetAuf(marke)) << "the child did not get to the save";
    kind.toeten();
    const std::vector<kwtest::Satz> r = saetze("OPTIONS.DBF", {.klein = true});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(rt::text::trim(r[0].at("smtp").text()), "smtp.neu.example.org");
}

} // namespace
