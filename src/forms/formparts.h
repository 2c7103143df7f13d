#pragma once
// Pieces the record forms build their controls from (not for other callers).
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace rt::gui {
class XbpDialog;
class XbpPart;
class XbpStatic;
class XbpPushButton;
class XbpSLE;
} // namespace rt::gui

namespace kw::formparts {

using ControlList = std::shared_ptr<std::vector<rt::gui::XbpPart *>>;

// A right-aligned label.
rt::gui::XbpStatic *label(rt::gui::XbpPart *parent, rt::gui::Point pos, rt::gui::Size size,
                          const std::string &caption);
// A group box (no caption: a plain frame).
rt::gui::XbpStatic *groupBox(rt::gui::XbpPart *parent, rt::gui::Point pos, rt::gui::Size size,
                             const std::string &caption);
rt::gui::XbpPushButton *button(rt::gui::XbpPart *parent, rt::gui::Point pos, rt::gui::Size size,
                               const std::string &caption, int group, std::function<void()> pressed);
// A single-line field loaded from its data link at once, added to the list.
rt::gui::XbpSLE *sle(rt::gui::XbpPart *parent, rt::gui::Point pos, rt::gui::Size size, int length, int group,
                     rt::gui::DataLink link, const ControlList &controls, bool tabStop = false);
// "Previous", "Next", "Save", "Undo", "Help" along the bottom at height y, added to the list.
void recordButtons(rt::gui::XbpDialog *oDlg, int y, const ControlList &controls);
// Every control of the list hands its keys to DlgKeyHandler.
void bindKeys(rt::gui::XbpDialog *oDlg, const ControlList &controls);
// The current record pair in the dialog's cargo.
void startPair(rt::gui::XbpDialog *oDlg);

// Data links on a field of the current work area.
rt::gui::DataLink trimmedLink(const std::string &field);                 // shown trimmed, stored as typed
rt::gui::DataLink plainLink(const std::string &field);                   // as it is both ways
rt::gui::DataLink numberLink(const std::string &field, int width, int decimals); // str(), val()

} // namespace kw::formparts
