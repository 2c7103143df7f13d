#include "platform/gui/language.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace rt::gui {

namespace {

// Qt's own catalogues: the widgets' texts and the web view's.
constexpr const char *kCatalogues[] = {"qt", "qtwebengine"};

std::vector<std::unique_ptr<QTranslator>> &installed() {
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}

// Loads Qt's catalogues for a language; false when Qt has none for it (its own language,
// English, comes as an empty catalogue and counts as had).
bool load(const QLocale &locale, std::vector<std::unique_ptr<QTranslator>> &into) {
    if (locale.language() == QLocale::C)
        return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool found = false;
    for (const char *name : kCatalogues) {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(locale, QString::fromLatin1(name), QStringLiteral("_"), dir))
            continue;
        if (std::string_view(name) == "qt")
            found = true;
        into.push_back(std::move(t));
    }
    return found;
}

} // namespace

bool useLanguage(std::string_view locale) {
    const QLocale wanted = locale.empty() ? QLocale::system()
                                          : QLocale(QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size())));
    std::vector<std::unique_ptr<QTranslator>> loaded;
    const bool had = load(wanted, loaded);
    QLocale chosen = wanted;
    if (!had) {
        loaded.clear();
        chosen = QLocale(QLocale::German, QLocale::Germany);
        load(chosen, loaded); // finds nothing without Qt's translations; the boxes set their own texts
    }
    for (auto &t : installed())
        QCoreApplication::removeTranslator(t.get());
    installed() = std::move(loaded);
    for (auto &t : installed())
        if (!t->isEmpty())
            QCoreApplication::installTranslator(t.get());
    QLocale::setDefault(chosen);
    return had;
}

std::string uiLanguage() { return QLocale().bcp47Name().toStdString(); }

} // namespace rt::gui
