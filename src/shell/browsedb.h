#pragma once
// Table-view windows: a view that navigates whatever work area is current, the top-level
// window that holds it, and a get/set accessor for a field of the current work area.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/workarea.h"
#include "platform/gui/types.h"

namespace rt::gui {
class XbpBrowse;
class XbpDialog;
class XbpPart;
struct ValueShape;
} // namespace rt::gui

namespace kw {

// The client-area font of the table-view windows (the runtime's national text 114).
inline constexpr const char *kTabellenSchrift = "8.Helv";

// A created, hidden table view under oParent, without columns. Its eight navigation callbacks
// act on the work area that is current when the view calls them; the scroll range is 0..1000
// (the engine's relative position times ten). Without position or size the view takes the
// platform's defaults (it fills its parent).
rt::gui::XbpBrowse *GuiBrowseDB(rt::gui::XbpPart *oParent,
                                std::optional<rt::gui::Point> aPos = std::nullopt,
                                std::optional<rt::gui::Size> aSize = std::nullopt);

// A created, hidden top-level window, 600 x 400 at (10, 10), with a task-list entry; the title
// defaults to "Standard Dialog Window".
rt::gui::XbpDialog *GuiStdDialog(const std::optional<std::string> &cTitle = std::nullopt);

// Accessor of a field of whatever work area is current when it runs ("alias->name" addresses
// that alias). Type "C..." reads the value without trailing blanks; storing never trims. An
// empty accessor (NIL) when the current work area has no field of that name.
rt::db::FieldAccessor FieldBlockTrimmed(std::string_view cFieldName, std::string_view cType);

// What the field at pos of the current work area is (type, width, decimals), for a table-view
// column that shows it.
rt::gui::ValueShape feldForm(int pos);

// The window of both sets: icon 1, ClipChildren on the client area, the table-view font.
rt::gui::XbpDialog *tabellenDialog(const std::optional<std::string> &cTitle, rt::gui::Point pos,
                                   rt::gui::Size size, bool taskList);

} // namespace kw
