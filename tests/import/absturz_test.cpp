// The program killed right after a change in the review window: the tables hold the change
// as the user saw it. The review runs in a child process (kind.cpp), which the test kills
// with SIGKILL.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "support/child/exec_program.h"
#include "support/data/data_folder.h"

namespace {

using kwtest::Satz;

class Absturz : public kwtest::Testordner {
protected:
    Absturz() : Testordner("kw-absturz") {}

    // Runs the child with one change and kills it once the change is made.
    void aendernUndToeten(const std::string &was) {
        // The child creates this marker file once it has made the change; the test waits for it
        // and then kills the child.
        const std::filesystem::path marke = root / "geaendert";
        // The child runs the test AbsturzKind.Durchsicht and gets the data folder, the change to
        // make and the marker path through environment variables.
        kwtest::Kind kind("tests/import/kind_import", "AbsturzKind.Durchsicht",
                          {{"KW_KIND_LAUFWERK", root.string()}, {"KW_KIND_AENDERUNG", was}, {"KW_KIND_MARKE", marke.string()}});
        ASSERT_TRUE(kind.wartetAuf(marke)) << "the child did not get to the change";
        kind.toeten();
    }

    // One sales line with quantity 2 at 9.99 plus 3 postage, total 22.98; order, offer number and
    // title are all built from nr.
    static Satz zeile(const std::string &nr, const std::string &email, double anzahl, const std::string &sendung) {
        return {{"transaktnr", nr}, {"angebotsnr", "A" + nr}, {"email", email},       {"artikel", "Titel " + nr},
                {"anzahl", anzahl}, {"sendung", sendung},     {"menge", 2},           {"preis", 9.99},
                {"versand", 3},     {"total", 22.98},         {"empfaenger", "Kunde"}, {"adresse1", "Weg 1"}};
    }
    std::string text(const Satz &s, const char *feld) { return rt::text::trim(s.at(feld).text()); }
};

TEST_F(Absturz, KilledRightAfterACancelTheLineIsMarkedAndTheOthersRenumbered) {
    verkauf({zeile("301", "c@x", 1, "0003"), zeile("101", "a@x", 1, "0001"), zeile("201", "b@x", 2, "0002"),
             zeile("202", "b@x", 2, "0002")});
    aendernUndToeten("storno");
    // Read with deleted records included. Record 1, order 101, is still there but marked deleted;
    // shipments 0003 and 0002 of the other lines move down to 0002 and 0001.
    const std::vector<Satz> v = saetze("verkauf", {.klein = true, .loeschmarke = true});
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(v[1].at("_deleted").logical());
    EXPECT_EQ(text(v[0], "sendung"), "0002");
    EXPECT_EQ(text(v[2], "sendung"), "0001");
    EXPECT_EQ(text(v[3], "sendung"), "0001");
    const std::vector<Satz> st = saetze("storno", {.klein = true});
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(text(st[0], "transaktnr"), "101");
}

TEST_F(Absturz, KilledRightAfterAPostageEntryTheLineHasIt) {
    verkauf({zeile("101", "a@x", 1, "0001")});
    aendernUndToeten("porto");
    const std::vector<Satz> v = saetze("verkauf", {.klein = true});
    ASSERT_EQ(v.size(), 1u);
    // Postage goes from 3 to 7 and the total follows: 22.98 - 3 + 7 = 26.98.
    EXPECT_DOUBLE_EQ(v[0].at("versand").number(), 7);
    EXPECT_NEAR(v[0].at("total").number(), 26.98, 1e-9);
}

TEST_F(Absturz, KilledRightAfterAnAddressSaveTheLineHasIt) {
    verkauf({zeile("101", "a@x", 1, "0001")});
    aendernUndToeten("adresse");
    const std::vector<Satz> v = saetze("verkauf", {.klein = true});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(text(v[0], "adresse1"), "NEUER WEG 5");
}

} // namespace
