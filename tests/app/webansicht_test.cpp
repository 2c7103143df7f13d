// The program and WebEngine: not linked in, loaded when the first web view is made.
#include "platform/gui/dialog.h"
#include "platform/web/htmlviewer.h"
#include "support/gui/gui_test.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

std::string mappedLibraries() { return kwtest::readFile("/proc/self/maps"); }

std::string linkedLibraries(const char *program) {
    std::string out;
    if (FILE *p = ::popen(("ldd " + std::string(program)).c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace

// Needs a process that has made no web view yet (ctest runs each test in one of its own).
TEST(Webansicht, WebEngineIsLoadedWithTheFirstViewAndNotLinkedIntoTheProgram) {
    const std::string linked = linkedLibraries(KW_PROGRAM);
    ASSERT_NE(linked.find("libQt6Widgets"), std::string::npos) << linked;
    for (const char *lib : {"WebEngine", "libQt6Quick", "libQt6Qml"})
        EXPECT_EQ(linked.find(lib), std::string::npos) << lib;

    auto *dlg = new rt::gui::XbpDialog(nullptr, nullptr, {0, 0}, {600, 500});
    dlg->create();
    EXPECT_EQ(mappedLibraries().find("libQt6WebEngineCore"), std::string::npos);
    auto *html = new rt::web::XbpHTMLViewer(dlg->drawingArea(), nullptr, {0, 0}, {580, 400});
    html->create();
    EXPECT_NE(mappedLibraries().find("libQt6WebEngineCore"), std::string::npos);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_TRUE(html->widget()->property("url").isValid()); // a real web view
    delete dlg;
    kw::testgui::dispatchPending();
}
