#pragma once
// The whole GUI runtime.
//
// How a screen runs on it:
//     auto *dlg = new XbpDialog(appDesktop(), mainWindow, {x, y}, {w, h}, false);
//     dlg->setTitle("...");                      // OEM 850 texts throughout
//     dlg->create();
//     auto *ok = new XbpPushButton(dlg->drawingArea(), nullptr, {101, 11}, {75, 25});
//     ok->setCaption("OK");
//     ok->create();
//     bool done = false;
//     ok->activate = [&](const Param &, const Param &, XbpPart *) { done = true; };
//     dlg->show();
//     while (!done) {                              // the screen's own loop, nested freely
//         Param mp1, mp2;
//         XbpPart *target = nullptr;
//         const int code = appEvent(mp1, mp2, target);
//         target->handleEvent(code, mp1, mp2);
//     }
//     delete dlg;                                  // or dlg->destroy() to keep the object
#include "platform/gui/boxes.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/events.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/help.h"
#include "platform/gui/keys.h"
#include "platform/gui/language.h"
#include "platform/gui/part.h"
#include "platform/gui/types.h"
