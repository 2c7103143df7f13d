#pragma once
// The program over a data folder of its own as main() runs it: started as its start-up leaves
// it, with the runtime's error handler and the task routines hooked into the menu; the test
// CUPS scheduler is up for the printers a test sets in the settings record.
#include "app/aufgaben.h"
#include "platform/core/error.h"
#include "platform/gui/gui.h"
#include "shell/gestartet.h"
#include "support/cups/cups_rig.h"
#include "support/data/data_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace apptest {

class Programm : public shelltest::Gestartet<kwtest::Testordner> {
protected:
    // kennung names the temporary data folder.
    explicit Programm(std::string kennung) : Gestartet(std::move(kennung)) {}

    static void SetUpTestSuite() {
        ASSERT_TRUE(kwtest::CupsRig::shared().running()) << kwtest::CupsRig::shared().error();
    }
    void SetUp() override {
        Gestartet::SetUp();
        if (HasFatalFailure())
            return;
        vorher_ = rt::gui::installErrorHandler();
        kw::aufgabenEintragen();
    }
    void TearDown() override {
        rt::setErrorHandler(vorher_);
        Gestartet::TearDown();
    }

private:
    rt::ErrorHandler vorher_;
};

} // namespace apptest
