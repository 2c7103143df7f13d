#include "shell/shell_test.h"

#include "platform/gui/gui.h"
#include "shell/kolliwerk.h"
#include "shell/sdimenu.h"
#include "support/gui/gui_test.h"

#include <QAction>

namespace gui = rt::gui;

namespace shelltest {

void Programm::SetUp() {
    Datenordner::SetUp();
    gui::setAppWindow(nullptr);
    kw::dbeSys();
    kw::AppSys();
    kw::MainInit();
    haupt = dynamic_cast<gui::XbpDialog *>(gui::setAppWindow());
    ASSERT_NE(haupt, nullptr);
    kw::aufgaben() = {};
    kw::testgui::dispatchPending();
    kw::testgui::clearAnswered();
}

void Programm::TearDown() {
    EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
    kw::aufgaben() = {};
    gui::setAppWindow(nullptr);
    delete haupt;
    Datenordner::TearDown();
}

gui::XbpMenu *Programm::menu(int n) const {
    return dynamic_cast<gui::XbpMenu *>(haupt->childFromName(n));
}

QAction *Programm::action(int id) const {
    gui::XbpMenu *m = menu(id / 100);
    return m ? m->itemAction(id % 100) : nullptr;
}

std::string Programm::states(const std::vector<int> &ids) const {
    std::string s;
    for (int id : ids) {
        gui::XbpMenu *m = menu(id / 100);
        QAction *a = action(id);
        if (!m || !a) {
            ADD_FAILURE() << "no menu item " << id;
            s += '?';
            continue;
        }
        const bool on = m->isItemEnabled(id % 100);
        EXPECT_EQ(on, a->isEnabled()) << "item " << id << ": menu and window disagree";
        s += on ? 'E' : 'D';
    }
    return s;
}

std::string Programm::fixedStates() const {
    return states({201, 202, 305, 401, 402, 404, 405, 501, 502, 504, 505});
}

void Programm::choose(int id) {
    QAction *a = action(id);
    ASSERT_NE(a, nullptr) << id;
    ASSERT_TRUE(a->isEnabled()) << "item " << id << " cannot be chosen";
    a->trigger();
    kw::testgui::dispatchPending();
}

} // namespace shelltest
