#include "platform/web/htmlviewer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/text/text.h"

namespace rt::web {

void prepareWebEngine() {
    // Chromium refuses to start its sandbox as root: turn it off there, as the runtime
    // (not a start script) must do for every way the program is started.
    if (::geteuid() == 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--no-sandbox")) {
            flags = (flags.isEmpty() ? QByteArray() : flags + ' ') + "--no-sandbox";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // WebEngine shares OpenGL contexts with the widgets; this must precede the QApplication.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {

const bool prepared = (prepareWebEngine(), true);

QWebEngineProfile *profile() {
    static QWebEngineProfile *p = [] {
        auto *pr = new QWebEngineProfile(QStringLiteral("kolliwerk"), qApp);
        QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty())
            base = QDir::homePath() + "/.local/share/kolliwerk";
        pr->setPersistentStoragePath(base + "/webengine");
        pr->setCachePath(base + "/webengine-cache");
        pr->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        // Sites are asked for the runtime's language too; the view's own pages (an error page)
        // follow the default locale, which the runtime sets before the first view.
        pr->setHttpAcceptLanguage(QLocale().uiLanguages().join(QLatin1Char(',')));
        return pr;
    }();
    return p;
}

} // namespace

QWidget *XbpHTMLViewer::createWidget(QWidget *parent) {
    (void)prepared;
    auto *v = new QWebEngineView(parent);
    v->setPage(new QWebEnginePage(profile(), v));
    QObject::connect(v, &QWebEngineView::loadStarted, v, [this] { loading_ = true; });
    QObject::connect(v, &QWebEngineView::loadFinished, v, [this](bool) { loading_ = false; });
    if (!pending_.empty())
        v->setUrl(QUrl::fromUserInput(QString::fromStdString(rt::text::oemToUtf8(pending_))));
    return v;
}

QWebEngineView *XbpHTMLViewer::view() const { return qobject_cast<QWebEngineView *>(widget()); }

bool XbpHTMLViewer::navigate(const std::string &url) {
    pending_ = url;
    QWebEngineView *v = view();
    if (!v)
        return false;
    const QUrl u = QUrl::fromUserInput(QString::fromStdString(rt::text::oemToUtf8(url)));
    if (!u.isValid())
        return false;
    loading_ = true;
    v->setUrl(u);
    return true;
}

std::string XbpHTMLViewer::location() const {
    QWebEngineView *v = view();
    return rt::text::utf8ToOem(v ? v->url().toString().toStdString() : pending_);
}

std::string XbpHTMLViewer::title() const {
    QWebEngineView *v = view();
    return v ? rt::text::utf8ToOem(v->title().toStdString()) : std::string{};
}

} // namespace rt::web
