// The web view navigating to local pages (no network in tests). The view comes from the web
// view module; this test links WebEngine itself to look into it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include "platform/gui/dialog.h"
#include "platform/gui/language.h"
#include "platform/web/htmlviewer.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
using rt::web::XbpHTMLViewer;

namespace {
// Answers the viewer's Qt widget as a web view, or null if it is some other kind of widget.
QWebEngineView *seite(const XbpHTMLViewer *html) { return qobject_cast<QWebEngineView *>(html->widget()); }
} // namespace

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
    // The origin is at the bottom left: position y 0 puts the viewer's lower edge on the drawing
    // area's last pixel row, and Qt's bottom() is top + height - 1.
    EXPECT_EQ(html->widget()->geometry().bottom(), dlg->drawingArea()->currentSize().height - 1);
    // The spy is attached before navigate, so a loadFinished that comes quickly is not missed.
    QSignalSpy loaded(seite(html), &QWebEngineView::loadFinished);
    ASSERT_TRUE(html->navigate("file://" + page.toStdString()));
    ASSERT_TRUE(loaded.wait(60000)) << "the page did not load";
    // The first argument of the first loadFinished tells whether the load succeeded.
    EXPECT_TRUE(loaded.front().front().toBool());
    EXPECT_EQ(html->title(), "Bestellung 302-1");
    EXPECT_NE(html->location().find("order.html"), std::string::npos);
    EXPECT_FALSE(html->isLoading());
    delete dlg;
    kw::testgui::dispatchPending();
}

TEST(WebView, RootRunsChromiumWithoutItsSandbox) {
    // Chromium refuses to start as root unless its sandbox is switched off, so prepareWebEngine
    // adds the flag only in that case.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only as root";
    rt::web::prepareWebEngine();
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"));
    const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    rt::web::prepareWebEngine(); // does not add it twice
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), before);
}

TEST(WebView, ItsOwnPagesSpeakTheRuntimesLanguage) {
    rt::gui::useLanguage("de");
    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {600, 500});
    dlg->create();
    auto *html = new XbpHTMLViewer(dlg->drawingArea(), nullptr, {0, 0}, {580, 400});
    html->create();
    QSignalSpy loaded(seite(html), &QWebEngineView::loadFinished);
    // A port the browser refuses by itself: its error page, without any network.
    ASSERT_TRUE(html->navigate("http://127.0.0.1:9/"));
    ASSERT_TRUE(loaded.wait(60000)) << "the error page did not come";
    QString text;
    bool read = false;
    // toPlainText answers through a callback, and qWaitFor keeps the event loop running until the
    // callback has set read.
    seite(html)->page()->toPlainText([&](const QString &t) {
        text = t;
        read = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return read; }, 10000)) << "the page's text did not come";
    // "nicht erreichbar" appears only if the error page follows the language chosen with
    // useLanguage("de").
    EXPECT_TRUE(text.contains("nicht erreichbar")) << text.toStdString();
    delete dlg;
    kw::testgui::dispatchPending();
}
