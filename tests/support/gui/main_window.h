#pragma once
// A fixture that puts the program's main window up over another fixture (usually a data
// folder): shown and made the application window before each test, taken down after it. A
// box answer scheduled by the test and never used fails it.
#include "platform/gui/dialog.h"
#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

#include <gtest/gtest.h>

namespace kw::testgui {

template <class Basis>
class MitHauptfenster : public Basis {
protected:
    void SetUp() override {
        Basis::SetUp();
        haupt = new rt::gui::XbpDialog(nullptr, nullptr, {100, 60}, {1020, 740}, true);
        haupt->create();
        haupt->show();
        rt::gui::setAppWindow(haupt);
        dispatchPending();
        clearAnswered();
    }
    void TearDown() override {
        EXPECT_EQ(pendingAnswers(), 0);
        rt::gui::setAppWindow(nullptr);
        delete haupt;
        Basis::TearDown();
    }

    rt::gui::XbpDialog *haupt = nullptr;
};

} // namespace kw::testgui
