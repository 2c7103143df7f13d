#include "shell/kolliwerk.h"

#include <optional>

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;

namespace {

constexpr const char *kDataFolder = "c:\\kolliwerk\\";
constexpr const char *kSettingsFile = "c:\\kolliwerk\\kolliwerk.ini";
constexpr const char *kDefaultOrderHost = "sellercentral.amazon.de";
constexpr int kSenderLength = 53;

// The value of "key=" in the installation's settings file, as written (without the line end).
std::optional<std::string> setting(std::string_view key) {
    const std::optional<std::string> ini = rt::file::memoRead(kSettingsFile);
    if (!ini)
        return std::nullopt;
    const std::string prefix = std::string(key) + "=";
    std::size_t start = 0;
    while (start < ini->size()) {
        std::size_t end = ini->find('\n', start);
        if (end == std::string::npos)
            end = ini->size();
        std::string line = ini->substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
        start = end + 1;
    }
    return std::nullopt;
}

void loadStep(bool ok, const char *failure) {
    if (!ok)
        gui::alert(failure, {"OK"});
}

} // namespace

std::string installationSender() {
    return rt::text::padR(setting("absender").value_or(""), kSenderLength);
}

std::string orderHost() {
    const std::string host = rt::text::allTrim(setting("orderhost").value_or(""));
    return host.empty() ? kDefaultOrderHost : host;
}

void dbeSys() {
    db::dbeInfo(41, rt::Value(0));
    loadStep(db::dbeLoad("DBFDBE", true), "Database engine DBFDBE not loaded");
    loadStep(db::dbeLoad("NTXDBE", true), "Database-Engine NTXDBE not loaded");
    loadStep(db::dbeBuild("DBFNTX", "DBFDBE", "NTXDBE"), "DBFNTX Database-Engine;is not created");
    loadStep(db::dbeLoad("FOXDBE", true), "Database engine FOXDBE not loaded");
    loadStep(db::dbeLoad("CDXDBE", true), "Database-Engine CDXDBE not loaded");
    loadStep(db::dbeBuild("FOXCDX", "FOXDBE", "CDXDBE"), "FOXCDX Database-Engine;is not created");
    db::dbeSetDefault("DBFNTX");
}

gui::XbpHelp *HelpObject(const std::string &cHelpFile, const std::string &cTitle) {
    static gui::XbpHelp *oHelp = nullptr;
    if (!oHelp) {
        oHelp = new gui::XbpHelp(gui::setAppWindow());
        oHelp->resGeneralHelp = 2;
        oHelp->resKeysHelp = 1;
        oHelp->create(cHelpFile, cTitle);
    }
    return oHelp;
}

void AppSys() {
    const gui::Size area = gui::setAppWindow()->currentSize();
    // Integer division cuts towards zero: a desktop smaller than the window gives a negative
    // position, and the window hangs over both edges evenly.
    const gui::Point pos{(area.width - 1020) / 2, (area.height - 740) / 2};

    auto *dlg = new gui::XbpDialog(gui::appDesktop(), nullptr, pos, {1020, 740}, false);
    dlg->setTitle("KOLLIWERK V1.0");
    dlg->setBorder(gui::BorderRaisedFixed);
    dlg->setTaskList(true);
    dlg->setMaxButton(false);
    dlg->create();
    dlg->drawingArea()->setFontCompoundName("8.Helv");

    MenuCreate(dlg->menuBar());

    static gui::XbpHelpLabel helpLabel;
    helpLabel.helpObject = HelpObject("ZUDURADA.DED", "Help for ZEZ edaz");
    dlg->setHelpLink(&helpLabel);

    dlg->show();
    gui::setAppWindow(dlg);
    gui::setAppFocus(dlg);
}

void MainInit() {
    E_ABSENDER = installationSender();
    // Texts and table contents are OEM 850 throughout; the GUI runtime converts where it draws.
    rt::file::setDefaultFolder(kDataFolder);
    gui::setAppWindow()->close = [](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        AppQuit();
    };
}

void Main() {
    MainInit();
    for (;;) {
        gui::Param mp1, mp2;
        gui::XbpPart *target = nullptr;
        const int code = gui::appEvent(mp1, mp2, target);
        if (target)
            target->handleEvent(code, mp1, mp2);
    }
}

void AppQuit() {
    gui::XbpPart *focus = gui::setAppFocus();
    const int answer = gui::confirmBox(nullptr, "Do you really want to quit ?", "Quit", gui::MbYesNo, gui::MbQuestion);
    if (answer == gui::MbRetYes) {
        db::closeAll();
        db::selectArea(1);
        rt::quit(0);
    }
    if (focus)
        gui::setAppFocus(focus);
}

} // namespace kw
