#pragma once
// Where the subsystems' task routines are hooked into the menu dispatch.

namespace kw {

// Fills kw::aufgaben() with the routines that exist; run once at start-up before the event
// loop.
void aufgabenEintragen();

} // namespace kw
