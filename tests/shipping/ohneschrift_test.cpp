// The printouts on a machine without "Courier New" (nor a face fontconfig takes for it): each
// task runs in a child process (kind.cpp) whose fontconfig knows Liberation Sans only.
#include "shipping/versandordner.h"

#include "installer/install.h"
#include "platform/text/text.h"
#include "support/child/exec_program.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace t = rt::text;
namespace fs = std::filesystem;
using namespace kwtest;

// Each test runs one task in a fresh process whose only font is Liberation Sans, then checks the
// print queue and the data folder that process left behind.
class OhneCourier : public Versandordner {
protected:
    // Runs the task in the child; its exit code.
    int kind(const std::string &aufgabe) {
        const fs::path fonts = root / "fonts";
        fs::create_directories(fonts);
        fs::path sans;
        // Scans the system fonts for the Liberation Sans file; if several match, the last one
        // found is used.
        for (const auto &e : fs::recursive_directory_iterator("/usr/share/fonts"))
            if (e.path().filename() == "LiberationSans-Regular.ttf")
                sans = e.path();
        // -2 when the font is missing, which fails the callers' check for exit code 0.
        if (sans.empty())
            return -2;
        // Checked first because create_symlink throws when the link already exists.
        if (!fs::exists(fonts / sans.filename()))
            fs::create_symlink(sans, fonts / sans.filename());
        const fs::path conf = root / "fonts.conf";
        // The config names only the folder holding that one font, and keeps the font cache under
        // root so the system cache is left untouched.
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                            << "<fontconfig><dir>" << fonts.string() << "</dir><cachedir>" << (root / "fc-cache").string()
                            << "</cachedir></fontconfig>\n";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FONTCONFIG_FILE", QString::fromStdString(conf.string()));
        // The child sets KOLLIWERK_DRIVE_C from this, so it works on this fixture's data folder.
        env.insert("KW_KIND_LAUFWERK", QString::fromStdString(root.string()));
        env.insert("KW_KIND_AUFGABE", QString::fromStdString(aufgabe));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        // The child's output shows up in this test's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Only the child test runs, so its exit code is 0 only if that test passed.
        child.start(QString::fromStdString(Kind::programm("tests/shipping/kind_shipping")),
                    {"--gtest_filter=OhneCourierKind.Aufgabe"});
        // After 90 seconds the child is killed and reaped, and -1 is returned.
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        // A crash counts as -1 whatever exit code Qt reports.
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
};

TEST_F(OhneCourier, RoutingSlipPrintsNothingYetRebuildsItsIndex) {
    verkauf({{{"sku", "12345"}, {"email", "a@example.org"}}});
    const std::size_t before = jobs(CupsRig::kLaser);
    ASSERT_EQ(kind("laufzettel"), 0);
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLaser), before); // the job begun before the font search is discarded
    // The index is still rebuilt with the trimmed key even though nothing prints.
    EXPECT_EQ(indexSchluessel("verkauf2.ntx"), "ftrim(sku)");
}

TEST_F(OhneCourier, A4SheetPrintsNothingYetRebuildsTheBuyerList) {
    optionen({{"etiart", "DIN A4 Blatt mit 16 Stck."}, {"etidruck", CupsRig::kLaser}});
    verkauf({{{"sku", "1"}, {"email", "a@example.org"}, {"empfaenger", "Anna"}},
             {{"sku", "2"}, {"email", "b@example.org"}, {"empfaenger", "Bernd"}}});
    const std::size_t before = jobs(CupsRig::kLaser);
    ASSERT_EQ(kind("etiketten"), 0);
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLaser), before);
    // One buyer record for each of the two email addresses.
    EXPECT_EQ(saetze("adress.dbf").size(), 2u);
}

TEST_F(OhneCourier, ContinuousLabelsPrintWithTheDefaultFaceWhenNoFaceMatches) {
    optionen({{"etiart", "Endlosetiketten"},
              {"abschrift", "Courier New"},
              {"abgro", 8},
              {"emschrift", "Courier New"},
              {"emgro", 14}});
    verkauf({{{"sku", "1"}, {"email", "a@example.org"}, {"empfaenger", "Anna Aalbaum"}, {"plz", "10115"},
              {"stadt", "Berlin"}, {"land", "DE"}}});
    const std::size_t before = jobs(CupsRig::kLabel);
    ASSERT_EQ(kind("etiketten"), 0);
    const auto job = neueJobs(CupsRig::kLabel, before, 1);
    ASSERT_EQ(job.size(), 1u);
    ASSERT_EQ(job[0].size(), 1u);
    EXPECT_EQ(zeilenTexte(job[0][0]),
              (std::vector<std::string>{t::trim(kw::install::defaultSender()), "Anna Aalbaum", "10115 Berlin"}));
    auto fonts = kwtest::pdfFonts(CupsRig::shared().jobs(CupsRig::kLabel).back());
    ASSERT_EQ(fonts.size(), 1u);
    // Drops the subset prefix before '+' that embedded font names carry.
    EXPECT_EQ(fonts[0].substr(fonts[0].find('+') + 1), "LiberationSans");
    // The recipient lines keep the sender's size: 8 points, not 14.
    const auto lines = zeilen(job[0][0]);
    // The gap between recipient baselines is the 8-point text top plus 11 tenths of a millimetre,
    // converted to points.
    EXPECT_NEAR(lines[2].words[0].yMax - lines[1].words[0].yMax,
                kwtest::tenthMmToPoints(textTop("Liberation Sans", 8) + 11), 0.6);
}

} // namespace
