// Printing needs a Qt application for its printer plug-in and fonts.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // No display is needed; also when run by hand or listed by ctest.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
