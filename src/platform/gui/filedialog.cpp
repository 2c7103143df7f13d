#include "platform/gui/filedialog.h"

#include <filesystem>

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include "platform/file/file.h"
#include "platform/gui/internal.h"

namespace rt::gui {

namespace fs = std::filesystem;

std::optional<std::string> XbpFileDialog::open(const std::string &mask) {
    const std::string m = mask.empty() ? std::string("*.*") : mask;
    const size_t cut = m.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : m.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? m : m.substr(cut + 1);
    if (pattern.empty())
        pattern = "*.*";
    fs::path dir = folder.empty() ? rt::file::resolve(rt::file::defaultFolder()) : rt::file::resolve(folder);
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec))
        dir = rt::file::driveC();
    // "*.*" means every file, with or without a dot; other patterns match in any case.
    QString filter = "*";
    if (pattern != "*.*" && pattern != "*") {
        const QString p = detail::qtText(pattern);
        filter = p + " " + p.toLower() + " " + p.toUpper();
    }
    XbpPart *owner = parent() && parent() != appDesktop() ? parent() : setAppWindow();
    QWidget *pw = owner && owner->widget() ? owner->widget()->window() : nullptr;
    QFileDialog dlg(pw, detail::qtText(title_), QString::fromStdString(dir.string()), filter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setWindowModality(Qt::ApplicationModal);
    // Every column of the file list as wide as its texts, so that sizes and dates read whole.
    if (auto *list = dlg.findChild<QTreeView *>(QStringLiteral("treeView")))
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    // The file as the program spells it: below drive C: in its Windows form.
    return rt::file::programPath(fs::path(dlg.selectedFiles().front().toStdString()));
}

} // namespace rt::gui
