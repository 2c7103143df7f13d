#pragma once
// The program started over a data-folder fixture, as its start-up leaves it: the engines
// loaded by dbeSys, the main window made by AppSys and prepared by MainInit, and no task
// routines (a test sets the ones it runs). A box answer scheduled and never used fails the test.
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "shell/kolliwerk.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"
#include "support/scoped_value.h"
#include "support/gui/gui_test.h"

#include <QAction>

#include <gtest/gtest.h>

namespace shelltest {

template <class Ordner>
class Gestartet : public Ordner {
protected:
    using Ordner::Ordner;

    void SetUp() override {
        Ordner::SetUp();
        rt::gui::setAppWindow(nullptr);
        rt::db::resetEngines();
        kw::dbeSys();
        kw::AppSys();
        kw::MainInit();
        haupt = dynamic_cast<rt::gui::XbpDialog *>(rt::gui::setAppWindow());
        ASSERT_NE(haupt, nullptr);
        kw::aufgaben() = {};
        kw::testgui::dispatchPending();
        kw::testgui::clearAnswered();
    }
    void TearDown() override {
        beenden();
        Ordner::TearDown();
    }
    // Takes the main window down (the first half of TearDown).
    void beenden() {
        EXPECT_EQ(kw::testgui::pendingAnswers(), 0);
        kw::aufgaben() = {};
        rt::gui::setAppWindow(nullptr);
        delete haupt;
        haupt = nullptr;
    }

    rt::gui::XbpMenu *menu(int n) const { return dynamic_cast<rt::gui::XbpMenu *>(haupt->childFromName(n)); }
    // The Qt action of a menu item number.
    QAction *action(int id) const {
        rt::gui::XbpMenu *m = menu(id / 100);
        return m ? m->itemAction(id % 100) : nullptr;
    }

    rt::gui::XbpDialog *haupt = nullptr;

private:
    kwtest::Gesetzt<std::string> absender_{kw::E_ABSENDER}; // MainInit sets it
};

} // namespace shelltest
