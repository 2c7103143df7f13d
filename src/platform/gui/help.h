#pragma once
// Help: the help object shows a help file in a help window; a help label binds a help object
// to a window (XbpPart::setHelpLink), so that F1 in that window shows the help.
#include <string>

#include "platform/gui/part.h"

class QTextBrowser;

namespace rt::gui {

class XbpHelp : public PartClass<"XbpHelp", XbpPart> {
public:
    explicit XbpHelp(XbpPart *parent = nullptr);
    ~XbpHelp() override;
    // create() takes the help file (a program path) and the window title (OEM).
    XbpPart &create() override;
    XbpHelp &create(const std::string &helpFile, const std::string &title);
    void destroy() override;

    const std::string &helpFile() const { return helpFile_; }
    const std::string &title() const { return title_; }
    long resGeneralHelp = 0;
    long resKeysHelp = 0;

    // Opens the help window on the file's contents; a file that cannot be read is named in
    // the window instead. Returns at once.
    bool showHelpContents();
    bool showHelp(long id); // topics are not told apart: the contents
    QWidget *helpWindow() const; // nullptr until first shown
    QTextBrowser *helpBrowser() const;

private:
    std::string helpFile_;
    std::string title_;
    QPointer<QWidget> window_;
};

class XbpHelpLabel {
public:
    explicit XbpHelpLabel(XbpHelp *help = nullptr, long id = 0) : helpObject(help), helpId(id) {}
    XbpHelp *helpObject = nullptr;
    long helpId = 0;
    bool showHelp() const { return helpObject && helpObject->showHelpContents(); }
};

} // namespace rt::gui
