#pragma once
// Runtime internals shared by the GUI sources (not for the program).
#include <memory>

#include <QKeyEvent>
#include <QPointer>

#include "platform/gui/types.h"

namespace rt::gui::detail {

// Posts a key event that came from Qt, keeping the Qt event for the control's own handling.
void postQtKey(XbpPart *target, int code, const QKeyEvent &event, QObject *receiver);

// The Qt key event of the Keyboard event fetched last, when it is the one being handled by
// target with that code (taken once), else nullptr.
std::unique_ptr<QKeyEvent> takeFetchedKey(XbpPart *target, int code, QPointer<QObject> &receiver);

// Drops every queued event for a part that goes away.
void purgeTarget(XbpPart *part);

// True while the runtime hands a key to a widget itself (the filter lets it pass).
bool deliveringKey();
void setDeliveringKey(bool on);

// Parts that were taken out of the screen (delChild) and stay valid until the program ends.
void retire(XbpPart *part);

// The desktop's height, for the bottom-left origin of top-level windows.
int desktopHeight();

} // namespace rt::gui::detail

#include <QFont>
#include <string>
namespace rt::gui::detail {
// Compound font name ("8.Helv", "12.Arial.bold") to a Qt font based on base.
QFont fontFromCompoundName(const std::string &name, const QFont &base);
// OEM caption with "~" before the access key to a Qt caption with "&".
QString menuCaption(const std::string &oem);
QString qtText(const std::string &oem);
std::string oemText(const QString &text);
} // namespace rt::gui::detail
