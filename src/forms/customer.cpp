/*
 * Builds the customer entry form inside a dialog's drawing area: a key box with the number, the
 * blocked flag and sales, then an address box, a notes box and the record buttons. Each entry
 * control is linked to a field of the current work area, loaded when it is made and appended to
 * one shared list. bindKeys runs last so that every control in the list, the buttons included,
 * hands its keys to DlgKeyHandler. Whether the record pointer is at end of file decides which
 * field gets the focus and whether the number can be edited.
 */
#include "forms/customer.h"

#include "forms/formparts.h"
#include "forms/recdialog.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/sdimenu.h"

namespace gui = rt::gui;
namespace db = rt::db;
using namespace kw::formparts;

namespace kw {
namespace {

// Customer numbers are stored right-aligned in 6 characters.
std::string keyOf(const std::string &typed) { return rt::text::padL(rt::text::trim(typed), 6); }

} // namespace

void Customer(gui::XbpDialog *oDlg) {
    gui::XbpPart *area = oDlg->drawingArea();
    // A second call on the same dialog finds the controls already there and builds nothing.
    if (!area->childList().empty())
        return;
    startPair(oDlg);
    // The list is shared so that the key handlers bound at the end still reach it after this
    // function returns.
    auto controls = std::make_shared<std::vector<gui::XbpPart *>>();

    gui::XbpStatic *frame = groupBox(area, {12, 277}, {579, 58}, "");
    label(frame, {9, 14}, {80, 22}, "Cust.No.:");
    auto *custno = new gui::XbpSLE(frame, nullptr, {95, 14}, {68, 22});
    custno->setBufferLength(6);
    custno->setTabStop(true);
    custno->setGroup(gui::BeginGroup);
    custno->setDataLink([](const std::optional<rt::Value> &v) -> rt::Value {
        // Reading shows the stored key without its padding, and writing pads it again. For
        // example, " 42" is trimmed to "42" and stored as "    42".
        if (!v)
            return rt::text::trim(db::fieldGet("CUSTNO").text());
        const rt::Value key(keyOf(v->text()));
        db::fieldPut("CUSTNO", key);
        return key;
    });
    // The uniqueness check on order 1 gets the padded key, the same form the field holds.
    custno->setValidate([](gui::DataRef &d) { return IsIndexUnique(1, rt::Value(keyOf(d.editValue().text()))); });
    custno->create();
    custno->setData();
    controls->push_back(custno);
    custno->setName(4);
    // Away from end of file the number cannot be edited and Lastname takes the focus further down;
    // at end of file the number field takes it.
    if (!db::eof())
        custno->disable();
    else
        gui::setAppFocus(custno);

    auto *blocked = new gui::XbpCheckBox(frame, nullptr, {209, 14}, {94, 20});
    blocked->setCaption("Blocked");
    blocked->setDataLink(plainLink("BLOCKED"));
    blocked->setTabStop(true);
    blocked->setGroup(gui::WithinGroup);
    blocked->create();
    blocked->setData();
    // Ticking the box calls EnableXbp with 8, the name recordButtons gives the Undo button.
    blocked->selected = [oDlg](const gui::Param &, const gui::Param &, gui::XbpPart *) { EnableXbp(oDlg, 8); };
    controls->push_back(blocked);

    label(frame, {339, 14}, {80, 22}, "Sales:");
    gui::XbpSLE *sales = sle(frame, {426, 14}, {144, 22}, 8, gui::WithinGroup,
                           [](const std::optional<rt::Value> &v) -> rt::Value {
                               if (!v)
                                   return gui::displayText(db::fieldGet("TOTALSALES"));
                               // Text goes through val; any other kind of value is read as empty
                               // text.
                               const double n = rt::text::val(v->isText() ? v->text() : "");
                               db::fieldPut("TOTALSALES", n);
                               return n;
                           },
                           controls);
    sales->disable();

    gui::XbpStatic *address = groupBox(area, {11, 64}, {288, 208}, "Address:");
    label(address, {5, 165}, {80, 22}, "Mr/Mrs:");
    // The trailing true makes this the only address field with a tab stop.
    sle(address, {95, 165}, {180, 22}, 20, gui::WithinGroup, trimmedLink("MR_MRS"), controls, true);
    label(address, {5, 135}, {80, 22}, "Lastname:");
    gui::XbpSLE *lastname = sle(address, {95, 135}, {180, 22}, 20, gui::WithinGroup, trimmedLink("LASTNAME"), controls);
    if (!db::eof())
        gui::setAppFocus(lastname);
    label(address, {5, 105}, {80, 22}, "Firstname:");
    sle(address, {95, 105}, {180, 22}, 20, gui::WithinGroup, trimmedLink("FIRSTNAME"), controls);
    label(address, {5, 75}, {80, 22}, "Street:");
    sle(address, {95, 75}, {178, 22}, 30, gui::WithinGroup, trimmedLink("STREET"), controls);
    label(address, {5, 45}, {80, 22}, "Zip:");
    sle(address, {95, 45}, {60, 22}, 5, gui::WithinGroup, trimmedLink("ZIP"), controls);
    label(address, {5, 15}, {80, 22}, "City:");
    sle(address, {95, 15}, {180, 22}, 30, gui::WithinGroup, trimmedLink("CITY"), controls);

    gui::XbpStatic *notesBox = groupBox(area, {315, 64}, {276, 209}, "Notes:");
    auto *notes = new gui::XbpMLE(notesBox, nullptr, {7, 70}, {253, 115});
    notes->setDataLink(plainLink("NOTES"));
    notes->setIgnoreTab(true);
    notes->setTabStop(true);
    notes->setGroup(gui::WithinGroup);
    notes->create();
    notes->setData();
    controls->push_back(notes);
    label(notesBox, {7, 40}, {80, 22}, "Phone:");
    sle(notesBox, {95, 40}, {140, 22}, 15, gui::WithinGroup, trimmedLink("PHONE"), controls);
    label(notesBox, {7, 10}, {80, 22}, "Fax:");
    // EndGroup closes the group that the number field began.
    sle(notesBox, {95, 10}, {140, 22}, 15, gui::EndGroup, trimmedLink("FAX"), controls);

    recordButtons(oDlg, 10, controls);
    bindKeys(oDlg, controls);
}

} // namespace kw
