#pragma once
// The three text parts of the shipping mail (Vorlage1.htm to Vorlage3.htm, Windows-1252 in the
// data folder) edited in a modal dialog, and the test mail that the settings screen prepares
// for Postkurier.
namespace rt::gui {
class XbpDialog;
}

namespace kw {

// "Email-Details:": edits the three templates (shown in OEM) over the main window altodlg,
// which stays disabled until "SPEICHERN". Writes back, in Windows-1252, only the parts the
// user changed, then Vorlage.htm, all of them or none (mailtexte::speichern); a save that
// fails says so and goes to the error log. Answers altodlg.
rt::gui::XbpDialog *EDITEMAIL(rt::gui::XbpDialog *altodlg);

// Empties the mail list and, when the EMAIL setting (as stored in the OPTIONS work area) is
// not blank, prepares one mail with fixed lines to it: a row "emailtest" and the body files
// emailtest.htm and emailtest.txt in the mail folder. OPTIONS is the current area afterwards.
void testmail();

} // namespace kw
