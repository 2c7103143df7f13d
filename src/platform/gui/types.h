#pragma once
// Basic types of the GUI runtime: geometry, event parameters, callbacks and event codes.
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "platform/core/value.h"

namespace rt::gui {

class XbpPart;

// Positions count from the bottom-left corner of the parent (the desktop for top-level
// windows, the client area for controls), y growing upwards; all in pixels.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
};

// One event parameter (mp1, mp2): nothing, a number (key code, item position), a logical
// (the new state of a check box), a point (mouse position) or a size (resize).
class Param {
public:
    Param() = default;
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Param(T n) : v_(static_cast<long long>(n)) {}
    Param(bool b) : v_(b) {}
    Param(Point p) : v_(p) {}
    Param(Size s) : v_(s) {}

    bool isNil() const { return v_.index() == 0; }
    bool isNumber() const { return v_.index() == 1; }
    bool isLogical() const { return v_.index() == 2; }
    bool isPoint() const { return v_.index() == 3; }
    bool isSize() const { return v_.index() == 4; }

    // Each accessor gives 0 / false / {} when the parameter holds something else.
    long long number() const { return isNumber() ? std::get<1>(v_) : 0; }
    bool logical() const { return isLogical() && std::get<2>(v_); }
    Point point() const { return isPoint() ? std::get<3>(v_) : Point{}; }
    Size size() const { return isSize() ? std::get<4>(v_) : Size{}; }

    bool operator==(const Param &) const = default;

private:
    std::variant<std::monostate, long long, bool, Point, Size> v_;
};

// A callback slot holds one of these or nothing (an empty std::function). Copying a slot and
// assigning the copy back restores it exactly, an empty slot included.
// Arguments: the event's two parameters and the part that raised the event.
using Callback = std::function<void(const Param &mp1, const Param &mp2, XbpPart *obj)>;

// Data link of an edit control: called with no value (nullopt) it answers the value to show;
// called with a value it stores it and answers the stored value.
using DataLink = std::function<rt::Value(const std::optional<rt::Value> &value)>;

// Event codes. Close and Activate are the fixed numbers the program posts itself; the rest are
// this runtime's own choice. mp1 / mp2 of each:
namespace ev {
inline constexpr int None = 0;                // appEvent timed out: no event
inline constexpr int LbDown = 1048577;        // left button pressed: mp1 position
inline constexpr int LbUp = 1048578;          // left button released: mp1 position
inline constexpr int LbDblClick = 1048579;    // left double click: mp1 position
inline constexpr int RbDown = 1048580;        // right button pressed: mp1 position
inline constexpr int RbUp = 1048581;          // right button released: mp1 position
inline constexpr int Keyboard = 1048592;      // a key: mp1 key code (keys.h)
inline constexpr int SetInputFocus = 1048593; // the control got the input focus
inline constexpr int KillInputFocus = 1048594;   // the control lost the input focus
inline constexpr int SetDisplayFocus = 1048595;  // the window was activated
inline constexpr int KillDisplayFocus = 1048596; // the window was deactivated
inline constexpr int Activate = 1048609;      // a push button was pressed
inline constexpr int ItemSelected = 1048610;  // menu item chosen: mp1 position; browse row
                                              // chosen (double click / Enter): mp1 {row, col}
                                              // as a Point; combo box item: mp1 position
inline constexpr int ItemMarked = 1048611;    // browse cursor / combo box entry moved
inline constexpr int ItemRbDown = 1048612;    // right click on a browse row: mp1 position
inline constexpr int Selected = 1048613;      // check box / radio button: mp1 new state
inline constexpr int TabActivate = 1048614;   // a tab page's tab was clicked
inline constexpr int Resize = 1048624;        // mp1 old size, mp2 new size
inline constexpr int Move = 1048625;          // mp1 old position, mp2 new position
inline constexpr int Paint = 1048626;         // the part was redrawn
inline constexpr int HelpRequest = 1048627;   // F1 in a part whose window has a help link
inline constexpr int VScroll = 1048628;        // browse scroll bar moved: mp1 new position
inline constexpr int Refresh = 1048629;        // a browse re-reads its rows (posted when shown)
inline constexpr int Close = 1048632;         // close request on a window
inline constexpr int User = 2097152;          // first code free for the program's own events
} // namespace ev

} // namespace rt::gui
