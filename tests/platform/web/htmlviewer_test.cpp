// The web view navigating to a local page (no network in tests), and WebEngine loaded only
// with the first view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/gui/dialog.h"
#include "platform/web/htmlviewer.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
using rt::web::XbpHTMLViewer;

namespace {

std::string mappedLibraries() {
    std::ifstream in("/proc/self/maps");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// First in this file: it needs a process that has made no web view yet.
TEST(WebView, WebEngineIsLoadedWithTheFirstViewAndNotLinkedIntoTheProgram) {
    const std::string linked = linkedLibraries(KW_PROGRAM);
    ASSERT_NE(linked.find("libQt6Widgets"), std::string::npos) << linked;
    for (const char *lib : {"WebEngine", "libQt6Quick", "libQt6Qml"})
        EXPECT_EQ(linked.find(lib), std::string::npos) << lib;

    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 500});
    dlg->create();
    EXPECT_EQ(mappedLibraries().find("libQt6WebEngineCore"), std::string::npos);
    auto *html = new XbpHTMLViewer(dlg->drawingArea(), nullptr, {0, 0}, {580, 400});
    html->create();
    EXPECT_NE(mappedLibraries().find("libQt6WebEngineCore"), std::string::npos);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_TRUE(html->widget()->property("url").isValid()); // a real web view
    delete dlg;
    kw::testgui::dispatchPending();
}

TEST(WebView, NavigatesToALocalFileUrl) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath("order.html");
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><head><title>Bestellung 302-1</title></head><body>Details</body></html>");
    }
    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 500});
    dlg->create();
    auto *html = new XbpHTMLViewer(dlg->drawingArea(), nullptr, {0, 0}, {580, 400});
    html->create();
    EXPECT_EQ(html->className(), "XbpHTMLViewer");
    EXPECT_EQ(html->widget()->geometry().bottom(), dlg->drawingArea()->currentSize().height - 1);
    QSignalSpy loaded(html->widget(), SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(loaded.isValid());
    ASSERT_TRUE(html->navigate("file://" + page.toStdString()));
    ASSERT_TRUE(loaded.wait(60000)) << "the page did not load";
    EXPECT_TRUE(loaded.front().front().toBool());
    EXPECT_EQ(html->title(), "Bestellung 302-1");
    EXPECT_NE(html->location().find("order.html"), std::string::npos);
    EXPECT_FALSE(html->isLoading());
    delete dlg;
    kw::testgui::dispatchPending();
}

TEST(WebView, RootRunsChromiumWithoutItsSandbox) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only as root";
    rt::web::prepareWebEngine();
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"));
    const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    rt::web::prepareWebEngine(); // does not add it twice
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), before);
}
