#include "shell/kolliwerk.h"

#include <optional>

#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/publics.h"
#include "shell/sdimenu.h"
#include "shell/tabellen.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;

namespace {

constexpr const char *kDataFolder = "c:\\kolliwerk\\";
constexpr const char *kSettingsFile = "c:\\kolliwerk\\kolliwerk.ini";
constexpr const char *kDefaultOrderHost = "sellercentral.amazon.de";
constexpr int kSenderLength = 53;

struct Setting {
    std::string value; // as written (UTF-8), without the line end
    int line = 0;      // its line in the file, from 1
};

// The line "key=..." of the installation's settings file, the first one that names the key.
// The file is UTF-8 (what Linux editors write); a byte order mark before the first line is
// passed over.
std::optional<Setting> setting(std::string_view key) {
    const std::optional<std::string> ini = rt::file::memoRead(kSettingsFile);
    if (!ini)
        return std::nullopt;
    const std::string prefix = std::string(key) + "=";
    std::size_t start = ini->rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (int number = 1; start < ini->size(); ++number) {
        std::size_t end = ini->find('\n', start);
        if (end == std::string::npos)
            end = ini->size();
        std::string line = ini->substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(prefix, 0) == 0)
            return Setting{line.substr(prefix.size()), number};
        start = end + 1;
    }
    return std::nullopt;
}

// Where a UTF-8 text cannot become OEM 850 text: the position of the first character (from 1)
// that is no UTF-8 or that code page 850 lacks, and which of the two; 0 when it can.
struct Unfit {
    std::size_t position = 0;
    bool notUtf8 = false;
};
Unfit unfit(std::string_view s) {
    std::size_t i = 0;
    for (std::size_t position = 1; i < s.size(); ++position) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra))
            return {position, true};
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto f = static_cast<unsigned char>(s[i + k]);
            if ((f & 0xC0) != 0x80)
                return {position, true};
            c = (c << 6) | (f & 0x3F);
        }
        // Overlong forms and surrogates are no characters.
        const char32_t kleinste[] = {0, 0x80, 0x800, 0x10000};
        if (c < kleinste[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return {position, true};
        if (!rt::text::holds(rt::text::CodePage::Oem, c))
            return {position, false};
        i += extra + 1;
    }
    return {};
}

struct Sender {
    std::string text;  // OEM 850, 53 characters
    std::string refusal; // why its line was refused (OEM); "" when it was taken
};

// The sender line of the settings file. A line that cannot become the program's OEM text
// whole is refused rather than printed with stand-ins on every label: the sender stays blank
// and the reason names the line.
Sender readSender() {
    Sender s;
    const std::optional<Setting> entry = setting("absender");
    const Unfit u = entry ? unfit(entry->value) : Unfit{};
    if (u.position) {
        const std::string line = std::to_string(entry->line);
        const std::string position = std::to_string(u.position);
        s.refusal = u.notUtf8
                       ? "kolliwerk.ini, Zeile " + line + ": Das " + position +
                             ". Zeichen des Absenders ist kein UTF-8. Bitte die Datei als UTF-8 speichern."
                       : "kolliwerk.ini, Zeile " + line + ": Das " + position +
                             ". Zeichen des Absenders gibt es im Zeichensatz der Etiketten (Codepage 850) nicht.";
        s.refusal += "\nDie Zeile wird nicht \x81" "bernommen: Die Etiketten tragen keinen Absender, bis sie "
                    "ge\x84ndert ist.";
    }
    const std::string text = entry && !u.position ? rt::text::utf8ToOem(entry->value) : std::string();
    s.text = rt::text::padR(text, kSenderLength);
    return s;
}

void loadStep(bool ok, const char *failure) {
    if (!ok)
        gui::alert(failure, {"OK"});
}

} // namespace

std::string installationSender() { return readSender().text; }

std::string installationSenderRefused() { return readSender().refusal; }

std::string orderHost() {
    const std::optional<Setting> entry = setting("orderhost");
    const std::string host = entry ? rt::text::allTrim(entry->value) : std::string();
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
    schluesselfunktionenAnmelden();
    indexeAnmelden();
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
    const Sender sender = readSender();
    E_ABSENDER = sender.text;
    // Texts and table contents are OEM 850 throughout; the GUI runtime converts where it draws.
    rt::file::setDefaultFolder(kDataFolder);
    gui::setAppWindow()->close = [](const gui::Param &, const gui::Param &, gui::XbpPart *) {
        AppQuit();
    };
    // The program works on without the refused line; the message is shown on every start
    // until the file is mended.
    if (!sender.refusal.empty())
        gui::msgBox(sender.refusal, "kolliwerk.ini");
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
