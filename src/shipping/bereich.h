#pragma once
// Work areas of the shipping routines: every table is opened in a new area.
#include "platform/db/db.h"

namespace kw {

// A new work area in the default sharing mode, or exclusively.
inline rt::db::OpenOptions neuerBereich(bool exklusiv = false) {
    rt::db::OpenOptions o;
    o.newArea = true;
    if (exklusiv)
        o.exclusive = true;
    return o;
}

} // namespace kw
