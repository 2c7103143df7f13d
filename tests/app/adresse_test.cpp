// The road of a corrected address, from the menu: import a report, correct the address on a
// buyer's third line in the review window, print the labels. The label takes the buyer's first
// line in SKU order, which is not the line edited: it carries the new address all the same.
#include "app/programm.h"

#include "import/bericht_fixture.h"
#include "import/review.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace tg = kw::testgui;
using kwtest::CupsRig;

class Adresse : public apptest::Programm {
protected:
    Adresse() : Programm("kw-adresse") {}

    void SetUp() override {
        Programm::SetUp();
        if (HasFatalFailure())
            return;
        optionen({{"etidruck", CupsRig::kLabel}, {"etiart", "Endlosetiketten"}});
    }

    kwtest::Gesetzt<decltype(kw::seiteZeigen)> seite{kw::seiteZeigen,
                                                     [](rt::web::XbpHTMLViewer *, const std::string &) {}};
    kwtest::Gesetzt<std::string> bestellseite{kw::amazon}; // the import sets it
};

TEST_F(Adresse, CorrectedOnTheBuyersThirdLineItIsOnHisLabel) {
    kwtest::Bestellung anna{"302-0000001", "L1", "anna@example.de", 1, "Annas CD", "ANNA ALT", "A-1"};
    kwtest::Bestellung b1{"302-0000002", "L2", "bernd@example.de", 1, "Erste CD", "BERND BAUER", "B-1"};
    kwtest::Bestellung b2 = b1, b3 = b1;
    b2.listing = "L3", b2.sku = "B-2", b2.titel = "Zweite CD";
    b3.listing = "L4", b3.sku = "B-3", b3.titel = "Dritte CD";
    std::ofstream(pfad("bericht.txt"), std::ios::binary) << kwtest::bericht({b1, anna, b2, b3});

    tg::answerFileDialog(pfad("bericht.txt").string());
    tg::answerYes(); // VAT
    tg::answerOk();  // "    4 Datensätze erfolgreich importiert"
    tg::Script schritte;
    schritte
        .then([&] {
            gui::XbpBrowse *b = kw::durchsichtBrowse();
            ASSERT_TRUE(b);
            EXPECT_EQ(rt::text::trim(b->cellText(4, 3)), "Dritte CD"); // anna's line comes first
            tg::whenModal([](QWidget *fenster) {
                auto *dlg = dynamic_cast<gui::XbpDialog *>(gui::XbpPart::fromWidget(fenster));
                ASSERT_TRUE(dlg);
                std::vector<gui::XbpSLE *> felder;
                gui::XbpPushButton *speichern = nullptr;
                std::function<void(gui::XbpPart *)> sammeln = [&](gui::XbpPart *p) {
                    for (gui::XbpPart *c : p->childList()) {
                        if (auto *e = dynamic_cast<gui::XbpSLE *>(c))
                            felder.push_back(e);
                        if (auto *k = dynamic_cast<gui::XbpPushButton *>(c); k && k->caption() == "Speichern")
                            speichern = k;
                        sammeln(c);
                    }
                };
                sammeln(dlg->drawingArea());
                ASSERT_EQ(felder.size(), 6u);
                ASSERT_TRUE(speichern);
                EXPECT_TRUE(QTest::qWaitFor([&] { return felder[1]->hasInputFocus(); }));
                for (auto [feld, text] : {std::pair{1, "Neue Str. 7"}, std::pair{3, "54321"}, std::pair{4, "Neustadt"}}) {
                    felder[static_cast<std::size_t>(feld)]->clear();
                    tg::typeText(felder[static_cast<std::size_t>(feld)], text);
                }
                tg::click(speichern);
            });
            tg::doubleClickRow(b, 4, 10); // ADRESSE1 of bernd's third line
        })
        .then([] {
            tg::answerNo(); // the quit question
            gui::postAppEvent(gui::ev::Close);
        });
    schritte.start();
    kw::MenuSelect(nullptr, 204);
    schritte.stop();
    EXPECT_TRUE(schritte.finished());
    EXPECT_EQ(tg::pendingAnswers(), 0);

    const std::size_t vorherJobs = CupsRig::shared().jobs(CupsRig::kLabel).size();
    tg::answerYes(); // "Sollen die Etiketten gedruckt werden ?"
    kw::MenuSelect(nullptr, 302);
    const auto jobs = CupsRig::shared().waitForJobs(CupsRig::kLabel, vorherJobs + 2);
    ASSERT_EQ(jobs.size(), vorherJobs + 2);
    std::vector<std::vector<std::string>> etiketten; // the lines of each label
    for (std::size_t i = vorherJobs; i < jobs.size(); ++i) {
        std::vector<kwtest::PdfPage> seiten = kwtest::pdfWords(jobs[i]);
        ASSERT_EQ(seiten.size(), 1u);
        std::vector<std::string> zeilen;
        for (const kwtest::PdfLine &l : kwtest::pdfLines(seiten[0]))
            zeilen.push_back(l.text());
        etiketten.push_back(zeilen);
    }
    // Labels in the order of the SKUs: anna's "A-1", then bernd's first, "B-1".
    ASSERT_GE(etiketten[1].size(), 4u);
    EXPECT_EQ(etiketten[1][1], "Bernd Bauer");
    EXPECT_EQ(etiketten[1][2], "Neue Str. 7");
    EXPECT_NE(etiketten[1][3].find("54321 Neustadt"), std::string::npos) << etiketten[1][3];
    ASSERT_GE(etiketten[0].size(), 4u);
    EXPECT_EQ(etiketten[0][1], "Anna Alt");
    EXPECT_EQ(etiketten[0][2], "Hauptstra\xC3\x9F" "e 5");
}

} // namespace
