// The child program of the shipping tests that need a process of their own: a task on a
// machine whose fontconfig lacks "Courier New" (ohneschrift_test.cpp), the settings screen
// killed right after a save (absturz_test.cpp).
#include "shipping/etiketten.h"
#include "shipping/laufzettel.h"
#include "shipping/options.h"

#include "installer/install.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/print/print.h"
#include "shell/kolliwerk.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"
#include "support/child/exec_program.h"
#include "support/gui/gui_test.h"
#include "support/gui/script.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace db = rt::db;
namespace gui = rt::gui;
namespace p = rt::print;
namespace tg = kw::testgui;

// The child: runs the task named in its environment on the data folder of its parent.
TEST(OhneCourierKind, Aufgabe) {
    const char *laufwerk = std::getenv("KW_KIND_LAUFWERK");
    const char *aufgabe = std::getenv("KW_KIND_AUFGABE");
    ASSERT_TRUE(laufwerk && aufgabe);
    for (const p::XbpFont &f : p::XbpFont().list())
        ASSERT_NE(f.compoundName.rfind("Courier New", 0), 0u) << "fontconfig still offers " << f.compoundName;
    setenv("KOLLIWERK_DRIVE_C", laufwerk, 1);
    db::dbeStandardSetup();
    rt::file::setDefaultFolder("c:\\kolliwerk\\");
    kw::E_ABSENDER = kw::install::defaultSender();
    kw::testgui::answerYes();
    if (std::string(aufgabe) == "laufzettel")
        kw::laufzettel();
    else
        kw::etiketten();
    EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
    db::closeAll();
}

template <class T>
void sammeln(gui::XbpPart *p, std::vector<T *> &out) {
    for (gui::XbpPart *c : p->childList()) {
        if (auto *x = dynamic_cast<T *>(c))
            out.push_back(x);
        if (!dynamic_cast<gui::XbpCombobox *>(c))
            sammeln(c, out);
    }
}

// The child: the program started on the parent's data folder, the settings screen chosen from
// the menu, a new SMTP server typed and saved; then it says so and waits to be killed.
TEST(AbsturzKind, Einstellungen) {
    const char *laufwerk = std::getenv("KW_KIND_LAUFWERK");
    const char *marke = std::getenv("KW_KIND_MARKE");
    ASSERT_TRUE(laufwerk && marke);
    setenv("KOLLIWERK_DRIVE_C", laufwerk, 1);
    kw::dbeSys();
    kw::AppSys();
    kw::MainInit();
    kw::aufgaben().options = kw::options;
    gui::XbpPart *area = dynamic_cast<gui::XbpDialog *>(gui::setAppWindow())->drawingArea();

    tg::Script s;
    s.then([area] {
        std::vector<gui::XbpSLE *> felder;
        sammeln(area, felder);
        gui::XbpSLE *smtp = nullptr;
        for (gui::XbpSLE *f : felder)
            if (f->editBuffer() == "smtp.alt.example.org")
                smtp = f;
        ASSERT_TRUE(smtp);
        smtp->clear();
        tg::typeText(smtp, "smtp.neu.example.org");
        tg::dispatchPending();
        std::vector<gui::XbpPushButton *> knoepfe;
        sammeln(area, knoepfe);
        tg::answerOk(); // "Einstellungen wurden gespeichert"
        for (gui::XbpPushButton *b : knoepfe)
            if (b->caption() == "Speichern")
                tg::click(b);
        tg::dispatchPending();
    });
    s.then([marke] { kwtest::Kind::angekommen(marke); });
    s.start([] { std::_Exit(3); });
    kw::MenuSelect(nullptr, 101);
    ADD_FAILURE() << "the settings screen ended before the save";
}

} // namespace
