// The program killed right after a change in the review window: the tables hold the change
// as the user saw it. The review runs in a child process, which the test kills with SIGKILL.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "import/review.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "support/data/kind.h"
#include "support/data/testordner.h"
#include "support/gui/gui_test.h"
#include "support/gui/schritte.h"

namespace db = rt::db;
namespace g = rt::gui;
namespace tg = kw::testgui;

namespace {

using kwtest::Satz;

// The parts of the modal dialog the step answers.
template <class T>
std::vector<T *> teile(g::XbpPart *p) {
    std::vector<T *> out;
    for (g::XbpPart *c : p->childList()) {
        if (auto *x = dynamic_cast<T *>(c))
            out.push_back(x);
        for (T *x : teile<T>(c))
            out.push_back(x);
    }
    return out;
}

g::XbpDialog *dialog(QWidget *fenster) { return dynamic_cast<g::XbpDialog *>(g::XbpPart::fromWidget(fenster)); }

// The child: the review window over the parent's data folder; one change on its first line
// (by e-mail), then it says so and waits to be killed.
TEST(AbsturzKind, DISABLED_Durchsicht) {
    const char *laufwerk = std::getenv("KW_KIND_LAUFWERK");
    const char *aenderung = std::getenv("KW_KIND_AENDERUNG");
    const char *marke = std::getenv("KW_KIND_MARKE");
    ASSERT_TRUE(laufwerk && aenderung && marke);
    setenv("KOLLIWERK_DRIVE_C", laufwerk, 1);
    db::dbeStandardSetup();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    kw::seiteZeigen = [](rt::web::XbpHTMLViewer *, const std::string &) {};
    auto *haupt = new g::XbpDialog(g::appDesktop(), nullptr, {50, 20}, {1020, 740});
    haupt->create();
    g::setAppWindow(haupt);

    const std::string was = aenderung;
    std::function<void()> aendern;
    if (was == "storno") {
        aendern = [] {
            tg::answerYes();
            tg::rightClickRow(kw::durchsichtBrowse(), 1, 3);
        };
    } else if (was == "porto") {
        aendern = [] {
            tg::whenModal([](QWidget *fenster) {
                g::XbpDialog *d = dialog(fenster);
                ASSERT_TRUE(d);
                tg::typeText(teile<g::XbpSLE>(d->drawingArea()).at(0), "7");
                tg::click(teile<g::XbpPushButton>(d->drawingArea()).at(0));
            });
            tg::doubleClickRow(kw::durchsichtBrowse(), 1, 6);
        };
    } else {
        aendern = [] {
            tg::whenModal([](QWidget *fenster) {
                g::XbpDialog *d = dialog(fenster);
                ASSERT_TRUE(d);
                g::XbpSLE *adresse1 = teile<g::XbpSLE>(d->drawingArea()).at(1);
                // The read puts the focus there once the window system has activated the dialog.
                QElapsedTimer warten;
                warten.start();
                while (!adresse1->hasInputFocus() && warten.elapsed() < 5000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                adresse1->clear();
                tg::typeText(adresse1, "NEUER WEG 5");
                for (g::XbpPushButton *b : teile<g::XbpPushButton>(d->drawingArea()))
                    if (b->caption() == "Speichern")
                        tg::click(b);
            });
            tg::doubleClickRow(kw::durchsichtBrowse(), 1, 10);
        };
    }
    tg::Schritte schritte;
    schritte.liste = {[] {}, aendern, [&] { kwtest::Kind::angekommen(marke); }};
    schritte.weiter();
    kw::durchsicht(haupt);
    ADD_FAILURE() << "the review ended before the change";
}

class Absturz : public kwtest::Testordner {
protected:
    Absturz() : Testordner("kw-absturz") {}

    // Runs the child with one change and kills it once the change is made.
    void aendernUndToeten(const std::string &was) {
        const std::filesystem::path marke = root / "geaendert";
        kwtest::Kind kind("AbsturzKind.DISABLED_Durchsicht",
                          {{"KW_KIND_LAUFWERK", root.string()}, {"KW_KIND_AENDERUNG", was}, {"KW_KIND_MARKE", marke.string()}});
        ASSERT_TRUE(kind.wartetAuf(marke)) << "the child did not get to the change";
        kind.toeten();
    }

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
