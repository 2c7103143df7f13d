#pragma once
// The parts form: fills an empty host dialog with the controls of a parts record of the
// current work area (PARTNO as order 1) and its picture, with the record buttons.
namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Builds the form once per dialog; a dialog whose client area has children is left alone.
void Parts(rt::gui::XbpDialog *oDlg);

} // namespace kw
