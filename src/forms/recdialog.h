#pragma once
// Record dialogs: one record of the current work area shown in a host dialog, with moving,
// saving (also as a new record on the ghost record after the last one), undo, new and delete.
//
// Conventions of a host dialog and its form:
// - the dialog's cargo holds a RecordPair: {record shown, record to go back to after an
//   undone new entry}; a form sets both to the current record when it builds its controls;
// - named controls: 4 key field, 5 "Next", 6 "Previous", 7 "Save", 8 "Undo"; a submenu named
//   2 is the record menu (items 1 and 4 for a stored record, 2 and 3 for an edit);
// - every control that shows a field is a DataRef with a data link; labels and frames are
//   XbpStatic; a child with children of its own (a group box) is walked into.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace rt::gui {
class XbpDialog;
class XbpPart;
} // namespace rt::gui

namespace kw {

using RecordPair = std::array<std::uint32_t, 2>;

// Moves by nSkip records after saving pending edits (0 re-reads the record shown), loads the
// controls and sets the states.
void DlgSkip(rt::gui::XbpDialog *oDlg, long nSkip = 0);
// Writes the controls to the record shown, appending on the ghost record.
void DlgSave(rt::gui::XbpDialog *oDlg);
// Drops the edits (and a new entry) and reloads.
void DlgUndo(rt::gui::XbpDialog *oDlg);
// Starts a new record on the ghost record, the focus in the key field.
void DlgNew(rt::gui::XbpDialog *oDlg);
// Deletes the record shown after confirmation.
void DlgDelete(rt::gui::XbpDialog *oDlg);
// Loads every data control below oXbp from its data link.
void DlgReadData(rt::gui::XbpPart *oXbp);
// Validates and appends, or locks the record shown; writes every data control; true when
// written.
bool DlgWriteData(rt::gui::XbpDialog *oDlg, bool lAppend = false);
// Has some data control below oXbp been edited?
bool DlgHasChanged(rt::gui::XbpPart *oXbp);
// Does every data control below oXbp accept its value? The first one that does not gets a
// tone and the focus.
bool DlgValidateData(rt::gui::XbpPart *oXbp);
// The keyboard callback of a form's controls (aControls: the focus list).
void DlgKeyHandler(int nKey, rt::gui::XbpPart *oXbp, const std::vector<rt::gui::XbpPart *> &aControls,
                   rt::gui::XbpDialog *oDlg);

// The children of a dialog's client area, or of the part itself.
std::vector<rt::gui::XbpPart *> ChildList(rt::gui::XbpPart *oXbp);
// True when xIndexValue is not found in order nOrder of the current work area; the
// controlling order and the record pointer stay as they were.
bool IsIndexUnique(int nOrder, const rt::Value &xIndexValue);
// True when every named file exists (an empty list too).
bool AllFilesExist(const std::vector<std::string> &aFiles);

} // namespace kw
