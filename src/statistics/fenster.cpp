/*
 * Wraps the shell's browse, dialog and trimmed-field helpers under kex names and runs a statistics
 * window. The dialog helper makes a 1010 x 689 window at the origin. tabellenFensterZeigen keeps
 * the first child of the drawing area sized to it, shows the window and view, focuses the view and
 * dispatches application events until a close event has been handled.
 */
#include "statistics/fenster.h"

#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "shell/browsedb.h"

namespace kw {

namespace gui = rt::gui;

gui::XbpBrowse *kexGuiBrowseDB(gui::XbpPart *oParent, std::optional<gui::Point> aPos,
                               std::optional<gui::Size> aSize) {
    return GuiBrowseDB(oParent, aPos, aSize);
}

gui::XbpDialog *kexGuiStdDialog(const std::optional<std::string> &cTitle) {
    return tabellenDialog(cTitle, {0, 0}, {1010, 689}, false);
}

rt::db::FieldAccessor kexFieldBlockTrimmed(std::string_view cFieldName, std::string_view cType) {
    return FieldBlockTrimmed(cFieldName, cType);
}

void tabellenFensterZeigen(gui::XbpDialog *dlg, gui::XbpBrowse *view) {
    gui::XbpIWindow *da = dlg->drawingArea();
    da->resize = [da](const gui::Param &, const gui::Param &mp2, gui::XbpPart *) {
        // With no child on the drawing area a resize changes nothing.
        if (!da->childList().empty())
            da->childList().front()->setSize(mp2.size());
    };
    dlg->show();
    view->show();
    gui::setAppFocus(view);
    int code = gui::ev::None;
    // The close event is dispatched before the test ends the loop, whichever window it was meant
    // for.
    while (code != gui::ev::Close) {
        gui::Param mp1, mp2;
        gui::XbpPart *target = nullptr;
        code = gui::appEvent(mp1, mp2, target);
        if (target)
            target->handleEvent(code, mp1, mp2);
    }
}

} // namespace kw
