#pragma once
// The customer form: fills an empty host dialog with the controls of a customer record of the
// current work area (CUSTNO as order 1), with "Previous", "Next", "Save", "Undo" and "Help".
namespace rt::gui {
class XbpDialog;
}

namespace kw {

// Builds the form once per dialog; a dialog whose client area has children is left alone.
void Customer(rt::gui::XbpDialog *oDlg);

} // namespace kw
