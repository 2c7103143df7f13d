#include "platform/web/htmlviewer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QOpenGLContext>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "platform/text/text.h"
#include "platform/web/webmodule.h"

// The context that WebEngine's OpenGL contexts share with the widgets': QtGui keeps it under
// these names (exported for WebEngine, not in its public headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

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
}

namespace {

QOpenGLContext *sharedContext = nullptr;

void dropSharedContext() {
    qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// WebEngine, and Chromium, Quick and Qml behind it, live in a module of their own that is loaded
// when the first web view is made: a start of the program pays nothing for them, nor for the
// OpenGL context they need. Null when the module cannot be loaded (said on stderr).
MakeWebView module() {
    static const MakeWebView make = []() -> MakeWebView {
        prepareWebEngine();
        // What a program linked with WebEngine gets at start-up: a context shared with the
        // widgets', made before WebEngine's own start-up code runs as the module loads.
        if (!qt_gl_global_share_context()) {
            sharedContext = new QOpenGLContext;
            sharedContext->setFormat(QSurfaceFormat::defaultFormat());
            sharedContext->create();
            qt_gl_set_global_share_context(sharedContext);
            qAddPostRoutine(dropSharedContext);
        }
        // Qt warns that the attribute comes after the application; it is meant to.
        const QtMessageHandler handler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qInstallMessageHandler(handler);
        // Beside the program, else where the build put it.
        QString error;
        for (const QString &file : {QCoreApplication::applicationDirPath() + "/libkolliwerk-webview.so",
                                    QStringLiteral(KW_WEBVIEW_MODULE)}) {
            if (!QFile::exists(file))
                continue;
            QLibrary lib(file);
            if (auto f = reinterpret_cast<MakeWebView>(lib.resolve(kMakeWebView)))
                return f;
            error = lib.errorString();
        }
        if (error.isEmpty())
            error = QStringLiteral("libkolliwerk-webview.so not found");
        qWarning("web view not available: %s", qPrintable(error));
        return nullptr;
    }();
    return make;
}

QUrl toUrl(const std::string &oem) { return QUrl::fromUserInput(QString::fromStdString(rt::text::oemToUtf8(oem))); }

} // namespace

QWidget *XbpHTMLViewer::createWidget(QWidget *parent) {
    MakeWebView make = module();
    if (!make)
        return new QWidget(parent);
    QWidget *v = make(parent, [this](bool busy) { loading_ = busy; });
    if (!pending_.empty())
        v->setProperty("url", toUrl(pending_));
    return v;
}

bool XbpHTMLViewer::navigate(const std::string &url) {
    pending_ = url;
    QWidget *v = widget();
    if (!v || !v->property("url").isValid())
        return false;
    const QUrl u = toUrl(url);
    if (!u.isValid())
        return false;
    loading_ = true;
    v->setProperty("url", u);
    return true;
}

std::string XbpHTMLViewer::location() const {
    QWidget *v = widget();
    const QVariant url = v ? v->property("url") : QVariant();
    return url.isValid() ? rt::text::utf8ToOem(url.toUrl().toString().toStdString()) : pending_;
}

std::string XbpHTMLViewer::title() const {
    QWidget *v = widget();
    return v ? rt::text::utf8ToOem(v->property("title").toString().toStdString()) : std::string{};
}

} // namespace rt::web
