#pragma once
// The embedded web view (Chromium through Qt WebEngine, in a module loaded when the first view
// is made: webmodule.h). Pages keep their cookies and storage in a persistent profile in the
// user's data folder, so that a login to a site stays.
#include <string>

#include "platform/gui/part.h"

namespace rt::web {

// Makes Chromium startable here (as root it runs without its sandbox). Runs by itself before
// the first view is made.
void prepareWebEngine();

class XbpHTMLViewer : public rt::gui::PartClass<"XbpHTMLViewer", rt::gui::XbpPart> {
public:
    using PartClass::PartClass;

    // Goes to a URL (OEM text; "http://...", "https://...", "file:///..."); returns at once.
    bool navigate(const std::string &url);
    std::string location() const; // the URL shown (OEM)
    std::string title() const;    // the page's title (OEM)
    bool isLoading() const { return loading_; }

protected:
    QWidget *createWidget(QWidget *parentContainer) override;

private:
    std::string pending_;
    bool loading_ = false;
};

} // namespace rt::web
