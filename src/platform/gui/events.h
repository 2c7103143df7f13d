#pragma once
// The application's event queue. Every user action on a widget (key, click, menu choice, close
// request, focus change, resize ...) is appended here as {code, mp1, mp2, target part} instead
// of being handled at once; the program fetches events with appEvent and hands each to its
// target's handleEvent. Loops nest: a handler may run a loop of its own on the same queue.
#include "platform/gui/types.h"

namespace rt::gui {

// Fetches the next event, running Qt's own event processing while the queue is empty.
// timeoutMs < 0 waits without limit; otherwise ev::None is answered when nothing arrived in
// time (target nullptr). An event posted without a target is answered with the application
// window (setAppWindow) as its target, the desktop before there is one.
int appEvent(Param &mp1, Param &mp2, XbpPart *&target, int timeoutMs = -1);

// Appends an event; target nullptr means "no target window" (see appEvent).
void postAppEvent(int code, const Param &mp1 = {}, const Param &mp2 = {}, XbpPart *target = nullptr);

// Is an event waiting in the queue (without processing Qt events)?
bool eventPending();

// The code of the event appEvent fetched last (ev::None before the first).
int lastAppEvent();

// Drops the pending keyboard events from the queue (typed-ahead input). Close events that were
// posted without a target are dropped as well: they are requests that a dialog's callbacks
// raise while it ends, and must not reach the loop that continues after it.
void clearKeyboardBuffer();

// Application-wide key handlers: setAppEvent(key, handler) installs (an empty handler removes)
// and answers the previous one; setAppEvent(key) only answers the current one. The runtime
// keeps the table; the program's key handling (the input controller) looks it up.
Callback setAppEvent(int keyCode, Callback handler);
Callback setAppEvent(int keyCode);

// The focus: setAppFocus(part) gives it the input focus (activating its window) and answers the
// part that had it; setAppFocus() only answers the part that has it (nullptr when none). The
// part gets its SetInputFocus event also when its window only becomes active afterwards.
XbpPart *setAppFocus(XbpPart *part);
XbpPart *setAppFocus();

// The application window: setAppWindow(part) registers it and answers the previous one;
// setAppWindow() answers it (the desktop until one is registered).
XbpPart *setAppWindow(XbpPart *window);
XbpPart *setAppWindow();

// The desktop: parent of every top-level window; its size is the screen's.
XbpPart *appDesktop();

} // namespace rt::gui
