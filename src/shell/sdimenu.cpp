/*
 * Builds the main window's five numbered submenus and the help menu, and turns each selection into
 * 100 x menu number + position. MenuSelect dispatches that number to the routines registered in
 * the shared Aufgaben instance. Wrapped items run through aufgabe: alleszu switches to the task
 * state, the routine runs, and then allesfrei restores the idle state, the client area is cleared
 * and every table is closed. Enabling and disabling find a submenu by the name addMenu gave it,
 * which is its menu number, and switch item positions in it.
 */
#include "shell/sdimenu.h"

#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "shell/funktionen.h"
#include "shell/kolliwerk.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;

namespace {

struct Eintrag {
    const char *caption; // nullptr: a separator
    bool enabled = true;
};

// A separator gets only its style; caption and enabled are not read for it.
gui::MenuItem item(const Eintrag &e) {
    gui::MenuItem m;
    if (!e.caption) {
        m.style = gui::MenuStyleSeparator;
        return m;
    }
    m.caption = e.caption;
    if (!e.enabled)
        m.attribute = gui::MenuAttrDisabled;
    return m;
}

// The menu is named n so that DisableXbp and EnableXbp find it by menu number; menu 2, position 4
// gives item 204 ("~Daten Importieren").
void addMenu(gui::XbpMenuBar *bar, int n, const char *title, const std::vector<Eintrag> &items) {
    gui::XbpMenu *menu = SubMenuNew(bar, title);
    menu->setName(n);
    for (const Eintrag &e : items)
        menu->addItem(item(e));
    menu->itemSelected = [n](const gui::Param &mp1, const gui::Param &, gui::XbpPart *obj) {
        MenuSelect(obj, 100 * n + static_cast<int>(mp1.number()));
    };
    bar->addItem(menu);
}

// When there is no list, or the part is not a menu, the whole part is switched.
gui::XbpPart *setItems(gui::XbpPart *oDlg, long nNameID, const std::optional<std::vector<int>> &ids,
                       bool enable) {
    gui::XbpPart *obj = oDlg ? oDlg->childFromName(nNameID) : nullptr;
    if (!obj)
        return nullptr;
    auto *menu = dynamic_cast<gui::XbpMenuBase *>(obj);
    if (ids && menu && obj->className().find("XbpMenu") != std::string::npos) {
        for (int pos : *ids)
            enable ? menu->enableItem(pos) : menu->disableItem(pos);
    } else {
        enable ? obj->enable() : obj->disable();
    }
    return obj;
}

// The task wrapper: task state, the routine, idle state, client area cleared, every table
// closed. The two imports enable "Schliessen" while they run.
template <class Routine>
void aufgabe(gui::XbpPart *haupt, bool schliessen, const Routine &routine) {
    // The task items are disabled before the routine runs, so they cannot be chosen again
    // meanwhile.
    alleszu(haupt);
    if (schliessen)
        EnableXbp(haupt, 1, std::vector<int>{4});
    routine();
    allesfrei(haupt);
    // Clearing and closing come after the idle state is back, so the next task starts with an
    // empty client area and no open table.
    DelChildList(haupt);
    db::closeAll();
}

// "Schliessen": clears the screen, closes every table and packs verkauf (the cancelled lines
// go for good). The pack needs the table to itself; when another process holds it the open is
// refused, the user is told, and the pack is left for the next time.
void schliessenUndPacken(gui::XbpPart *haupt) {
    // allesfrei also disables "Schliessen" (104) itself.
    allesfrei(haupt);
    DelChildList(haupt);
    // Every table of this program is closed first, because the exclusive open of verkauf needs the
    // table to itself.
    db::closeAll();
    // The pack runs only after a successful open; a refused open has already shown its message.
    if (tabelleOeffnenOderMelden("verkauf", {}, db::inNewArea(db::Share::Exclusive)))
        db::pack();
    db::closeAll();
}

} // namespace

// One instance, made on first use, that the subsystems fill and MenuSelect reads.
Aufgaben &aufgaben() {
    static Aufgaben a;
    return a;
}

gui::XbpMenu *SubMenuNew(gui::XbpMenuBase *oMenu, const std::string &cTitle) {
    auto *menu = new gui::XbpMenu(oMenu);
    menu->setTitle(cTitle);
    menu->create();
    return menu;
}

void MenuCreate(gui::XbpMenuBar *oMenuBar) {
    addMenu(oMenuBar, 1, "~Programm",
            {{"~Einstellungen"}, {"E~rstimport Bericht"}, {nullptr}, {"Schliessen", false},
             {nullptr}, {"~Beenden"}});
    // Kept in a local so the caption pointer passed for this item stays valid while addMenu builds
    // the menu.
    const std::string loeschen = "~Import " + convert("l\xF6schen"); // Windows-1252 text
    addMenu(oMenuBar, 2, "~Amazon",
            {{"~Bericht erstellen", false}, {"B~ericht abholen", false}, {nullptr},
             {"~Daten Importieren"}, {loeschen.c_str()}});
    addMenu(oMenuBar, 3, "~Versand",
            {{"~Laufzettel drucken"}, {"~Adressetiketten drucken"}, {nullptr},
             {"~Versandmails versenden"}, {"L~eer", false}});
    addMenu(oMenuBar, 4, "~Rechnungen",
            {{"~Einstellungen", false}, {"~Leer"}, {nullptr}, {"L~eer", false}, {"Lee~r", false}});
    addMenu(oMenuBar, 5, "~Auswertungen",
            {{"~Monatsauswertung", false}, {"~Jahresauswertung"}, {nullptr},
             {"~CD Verkaufsanalyse"}, {"Spiele Verkaufsanalyse"}});
    HelpMenu(oMenuBar);
}

void HelpMenu(gui::XbpMenuBar *oMenuBar) {
    gui::XbpMenu *menu = SubMenuNew(oMenuBar, "~Hilfe");
    gui::MenuItem info;
    info.caption = "~Product information";
    info.action = [](const gui::Param &, const gui::Param &, gui::XbpPart *) { gui::msgBox("Absatzpult"); };
    menu->addItem(info);
    oMenuBar->addItem(menu);
}

void MenuSelect(gui::XbpPart *, int nID) {
    gui::XbpPart *haupt = gui::setAppWindow();
    auto *dlg = dynamic_cast<gui::XbpDialog *>(haupt);
    Aufgaben &a = aufgaben();
    // Wraps a routine that takes the window into the form that aufgabe calls. It holds f by
    // reference, which holds up because f is a member of the static Aufgaben and aufgabe calls the
    // wrapper before MenuSelect returns; dlg is nullptr when the application window is no
    // XbpDialog.
    const auto mitFenster = [dlg](const std::function<void(gui::XbpDialog *)> &f) {
        return [&f, dlg] {
            if (f)
                f(dlg);
        };
    };
    const auto ohne = [](const std::function<void()> &f) {
        if (f)
            f();
    };

    // Numbers with no case, such as separators and disabled placeholders, do nothing.
    if (nID < 200) {
        switch (nID) {
        case 101: // not wrapped: the settings state stays after the screen's read has ended
            DisableXbp(haupt, 1, std::vector<int>{1, 2, 6});
            DisableXbp(haupt, 2, std::vector<int>{4});
            DisableXbp(haupt, 3, std::vector<int>{1, 2, 4});
            // No wrapper restores these items afterwards; "Schliessen" (104) leads back to the
            // idle state through schliessenUndPacken, which calls allesfrei.
            EnableXbp(haupt, 1, std::vector<int>{4});
            if (a.options)
                a.options(dlg);
            break;
        case 102: aufgabe(haupt, true, mitFenster(a.erstimport)); break;
        case 104: schliessenUndPacken(haupt); break;
        case 106: AppQuit(); break;
        default: break;
        }
    } else if (nID < 300) {
        switch (nID) {
        case 204: aufgabe(haupt, true, mitFenster(a.importieren)); break;
        case 205: aufgabe(haupt, false, mitFenster(a.import_loeschen)); break;
        default: break;
        }
    } else if (nID < 400) {
        switch (nID) {
        case 301: aufgabe(haupt, false, [&] { ohne(a.laufzettel); }); break;
        case 302: aufgabe(haupt, false, [&] { ohne(a.etiketten); }); break;
        case 304: aufgabe(haupt, false, mitFenster(a.versandmails)); break;
        default: break;
        }
    } else if (nID < 500) {
        // Item 402 ("~Leer" in "~Rechnungen") runs the same routine as 502.
        if (nID == 402)
            ohne(a.jahresstat);
    } else if (nID < 600) {
        switch (nID) {
        case 502: ohne(a.jahresstat); break;
        case 504: ohne(a.analyse2); break;
        case 505: ohne(a.analyse); break;
        default: break;
        }
    }
}

void alleszu(gui::XbpPart *odlg) {
    DisableXbp(odlg, 1, std::vector<int>{1, 2, 4, 6});
    DisableXbp(odlg, 2, std::vector<int>{4, 5});
    DisableXbp(odlg, 3, std::vector<int>{1, 2, 4});
}

// With 104 disabled here, "Schliessen" can be chosen only while a task that enables it runs, or
// after 101.
void allesfrei(gui::XbpPart *odlg) {
    EnableXbp(odlg, 1, std::vector<int>{1, 2, 6});
    DisableXbp(odlg, 1, std::vector<int>{4});
    EnableXbp(odlg, 2, std::vector<int>{4, 5});
    EnableXbp(odlg, 3, std::vector<int>{1, 2, 4});
}

gui::XbpPart *DisableXbp(gui::XbpPart *oDlg, long nNameID, const std::optional<std::vector<int>> &aMenuItemIDs) {
    return setItems(oDlg, nNameID, aMenuItemIDs, false);
}

gui::XbpPart *EnableXbp(gui::XbpPart *oDlg, long nNameID, const std::optional<std::vector<int>> &aMenuItemIDs) {
    return setItems(oDlg, nNameID, aMenuItemIDs, true);
}

void DelChildList(gui::XbpPart *oDlg) {
    if (!oDlg)
        return;
    // For a dialog the children are looked up in its drawing area; any other part is searched
    // itself.
    auto *dlg = dynamic_cast<gui::XbpDialog *>(oDlg);
    gui::XbpPart *area = dlg ? dlg->drawingArea() : oDlg;
    const std::vector<gui::XbpPart *> children = area->childList(); // taken once, at the start
    // Class names are matched as substrings of this text, so "XbpMenu" is kept as well as
    // "XbpMenubar".
    const std::string keep = "XbpIWindow,XbpMenubar";
    for (gui::XbpPart *child : children) {
        if (keep.find(child->className()) != std::string::npos)
            continue;
        child->hide();
        oDlg->delChild(child);
    }
}

} // namespace kw
