/*
 * Entry point for GUI tests: picks the offscreen platform unless one is set, makes the
 * QApplication, installs the watch, then runs every test.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "support/gui/gui_test.h"

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kw::testgui::installWatch();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
