// The web view module: Chromium through Qt WebEngine. Pages keep their cookies and storage in
// a persistent profile in the user's data folder, so that a login to a site stays.
#include "platform/web/webmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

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

extern "C" Q_DECL_EXPORT QWidget *kolliwerk_make_web_view(QWidget *parent, std::function<void(bool)> loading) {
    // WebEngine's start-up code asks for this when it runs before the application exists; it
    // runs later here, when the module is loaded.
    static const bool api = (QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL), true);
    (void)api;
    auto *v = new QWebEngineView(parent);
    v->setPage(new QWebEnginePage(profile(), v));
    QObject::connect(v, &QWebEngineView::loadStarted, v, [loading] { loading(true); });
    QObject::connect(v, &QWebEngineView::loadFinished, v, [loading](bool) { loading(false); });
    return v;
}
