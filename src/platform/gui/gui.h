#pragma once
// The whole GUI runtime.
#include "platform/gui/boxes.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/errorhandler.h"
#include "platform/gui/events.h"
#include "platform/gui/filedialog.h"
#include "platform/gui/help.h"
#include "platform/gui/keys.h"
#include "platform/gui/part.h"
#include "platform/gui/types.h"
