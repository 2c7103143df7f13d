// Printing that cannot happen: a printer the settings name that is not there, a machine
// without any printer, a queue that refuses the job. A message box names the printer and says
// why; no job arrives and nothing else is shown.
#include "shipping/etiketten.h"
#include "shipping/laufzettel.h"
#include "shipping/options.h"
#include "shipping/versandordner.h"

#include "platform/db/db.h"
#include "support/gui/gui_test.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace db = rt::db;
namespace tg = kw::testgui;
using namespace kwtest;

class Druckfehler : public Versandordner {
protected:
    void SetUp() override {
        Versandordner::SetUp();
        if (HasFatalFailure())
            return;
        verkauf({{{"sku", "1"}, {"email", "a@example.org"}, {"empfaenger", "Anna"}, {"plz", "10115"}},
                 {{"sku", "2"}, {"email", "b@example.org"}, {"empfaenger", "Bernd"}, {"plz", "1010"}}});
    }

    // Runs a printing task with Yes to its question (when it asks one); the texts of every box
    // it showed, the question first.
    std::vector<std::string> laufen(const std::function<void()> &aufgabe, bool frage = true) {
        tg::clearAnswered();
        if (frage)
            tg::answerYes();
        tg::answerOk();
        aufgabe();
        db::closeAll(); // as the task wrapper does
        tg::dispatchPending();
        EXPECT_EQ(tg::pendingAnswers(), 0);
        EXPECT_EQ(tg::activeModal(), nullptr);
        return tg::answeredTexts();
    }
    // The settings screen's table, as the test label finds it.
    static void optionenOffen() { ASSERT_TRUE(db::useArea("OPTIONS.DBF", {}, db::inNewArea())); }
};

TEST_F(Druckfehler, APrinterTheSettingsNameThatIsNotThereIsToldOnce) {
    optionen({{"laufdruck", "KwNirgends"}, {"etidruck", "KwNirgends  "}, {"etiart", "Endlosetiketten"}});
    const std::size_t laser = jobs(CupsRig::kLaser), label = jobs(CupsRig::kLabel);
    const std::string meldung = "Kein Drucker gefunden: KwNirgends";
    EXPECT_EQ(laufen(kw::laufzettel),
              (std::vector<std::string>{"Soll der Laufzettel gedruckt werden ?", meldung}));
    // Two buyers, one message: the run stops at the first label.
    EXPECT_EQ(laufen(kw::etiketten), (std::vector<std::string>{"Sollen die Etiketten gedruckt werden ?", meldung}));
    optionen({{"etiart", "DIN A4 Blatt mit 16 Stck."}});
    EXPECT_EQ(laufen(kw::etiketten), (std::vector<std::string>{"Sollen die Etiketten gedruckt werden ?", meldung}));
    optionenOffen();
    EXPECT_EQ(laufen(kw::testeti, false), std::vector<std::string>{meldung});
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLaser), laser);
    EXPECT_EQ(jobs(CupsRig::kLabel), label);
}

TEST_F(Druckfehler, AQueueThatRefusesTheJobIsToldWithTheReason) {
    optionen({{"laufdruck", CupsRig::kLaser}, {"etidruck", CupsRig::kLaser}, {"etiart", "Endlosetiketten"}});
    ASSERT_TRUE(CupsRig::shared().acceptJobs(CupsRig::kLaser, false));
    const std::size_t laser = jobs(CupsRig::kLaser);
    for (const auto &aufgabe : {std::function<void()>(kw::laufzettel), std::function<void()>(kw::etiketten)}) {
        const std::vector<std::string> texte = laufen(aufgabe);
        ASSERT_EQ(texte.size(), 2u);
        EXPECT_EQ(texte[1].rfind(std::string("Der Drucker ") + CupsRig::kLaser + " hat den Druckauftrag abgelehnt: ", 0), 0u)
            << texte[1];
        EXPECT_GT(texte[1].size(), std::string("Der Drucker KwLaser hat den Druckauftrag abgelehnt: ").size());
    }
    ASSERT_TRUE(CupsRig::shared().acceptJobs(CupsRig::kLaser, true));
    EXPECT_TRUE(CupsRig::shared().waitIdle());
    EXPECT_EQ(jobs(CupsRig::kLaser), laser);
}

TEST_F(Druckfehler, WithoutAnyPrinterTheSettingsListSaysSoAndTheTestLabelTellsIt) {
    CupsRig keiner({});
    ASSERT_TRUE(keiner.running()) << keiner.error();
    EXPECT_EQ(kw::optionen::listen().drucker, std::vector<std::string>{"(kein Drucker gefunden)"});
    optionen({{"etidruck", ""}});
    optionenOffen();
    EXPECT_EQ(laufen(kw::testeti, false),
              std::vector<std::string>{"Kein Drucker gefunden: kein Drucker eingestellt und kein Standarddrucker"});
}

} // namespace
