#pragma once
// The windows of the statistics: a table view on the current work area inside a top-level
// window of 1010 x 689 at the desktop's corner, without a task-list entry.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/workarea.h"
#include "platform/gui/types.h"

namespace rt::gui {
class XbpBrowse;
class XbpDialog;
class XbpPart;
} // namespace rt::gui

namespace kw {

// As GuiBrowseDB (shell/browsedb.h): hidden, no columns, navigation on the current work area.
rt::gui::XbpBrowse *kexGuiBrowseDB(rt::gui::XbpPart *oParent,
                                   std::optional<rt::gui::Point> aPos = std::nullopt,
                                   std::optional<rt::gui::Size> aSize = std::nullopt);

// Hidden, created window 1010 x 689 at (0, 0) without task-list entry; title defaults to
// "Standard Dialog Window".
rt::gui::XbpDialog *kexGuiStdDialog(const std::optional<std::string> &cTitle = std::nullopt);

// As FieldBlockTrimmed (shell/browsedb.h).
rt::db::FieldAccessor kexFieldBlockTrimmed(std::string_view cFieldName, std::string_view cType);

// Runs the statistics window: binds the view and its columns to the current work area's
// table (they keep working on it while other areas are current, and rest once it is closed),
// shows the window and its view (which fills the client area, also after a resize), gives the
// view the focus and dispatches every event of the application until the first close event has
// been handled, whatever window it was meant for. Esc in the window posts a close event to it,
// as its close button does. Then the window is hidden; it stays the statistics' own and is
// deleted when the next statistics window is shown, so that runs do not pile up windows.
void tabellenFensterZeigen(rt::gui::XbpDialog *dlg, rt::gui::XbpBrowse *view);

} // namespace kw
