/*
 * Shows a help file in a top-level window holding a single text browser, built the first time help
 * is shown. create(helpFile, title) only stores the file and the title. showHelpContents reads the
 * file again on every call and shows it as HTML or plain text. The window is held through a
 * QPointer, so destroy and the destructor delete it only while it still exists.
 */
#include "platform/gui/help.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/file/file.h"
#include "platform/gui/internal.h"
#include "platform/text/text.h"

namespace rt::gui {

XbpHelp::XbpHelp(XbpPart *parent) : PartClass(parent, nullptr, {}, {}, false) {}

XbpHelp::~XbpHelp() { delete window_.data(); }

XbpPart &XbpHelp::create() { return *this; } // the help window is made when first shown

XbpHelp &XbpHelp::create(const std::string &helpFile, const std::string &title) {
    helpFile_ = helpFile;
    title_ = title;
    return *this;
}

void XbpHelp::destroy() {
    delete window_.data();
    XbpPart::destroy();
}

bool XbpHelp::showHelp(long) { return showHelpContents(); }

bool XbpHelp::showHelpContents() {
    if (!window_) {
        // No Qt parent, so the help window stands apart from the program's parts and their
        // widgets.
        auto *w = new QWidget(nullptr, Qt::Window);
        auto *browser = new QTextBrowser(w);
        browser->setOpenExternalLinks(false);
        auto *layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        w->resize(640, 480);
        window_ = w;
    }
    window_->setWindowTitle(detail::qtText(title_.empty() ? helpFile_ : title_));
    QTextBrowser *browser = helpBrowser();
    // The file is read on every call, so an edited help file shows its new text the next time help
    // opens.
    const auto content = helpFile_.empty() ? std::nullopt : rt::file::memoRead(helpFile_);
    if (content) {
        // A help file written on Windows: its text is in the ANSI code page.
        const QString text = QString::fromStdString(rt::text::ansiToUtf8(*content));
        // If "<html" or "<body" appears anywhere in the text, ignoring case, the text is rendered
        // as HTML; anything else is shown verbatim.
        if (text.contains("<html", Qt::CaseInsensitive) || text.contains("<body", Qt::CaseInsensitive))
            browser->setHtml(text);
        else
            browser->setPlainText(text);
    } else {
        browser->setPlainText(QStringLiteral("The help file \"%1\" cannot be found.")
                                  .arg(detail::qtText(helpFile_)));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

QWidget *XbpHelp::helpWindow() const { return window_.data(); }

QTextBrowser *XbpHelp::helpBrowser() const {
    return window_ ? window_->findChild<QTextBrowser *>() : nullptr;
}

} // namespace rt::gui
