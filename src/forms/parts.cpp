/*
 * Builds the parts record form in a host dialog's client area: a group box of labelled edit fields
 * bound to fields of the current record, a picture control beside it, and a button that loads the
 * picture through GetBitmapFile. Each control is pushed onto one shared focus list in creation
 * order. That list is then handed to recordButtons and bindKeys.
 */
#include "forms/parts.h"

#include "forms/bitmapref.h"
#include "forms/formparts.h"
#include "forms/recdialog.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"

namespace gui = rt::gui;
namespace db = rt::db;
using namespace kw::formparts;

namespace kw {
void Parts(gui::XbpDialog *oDlg) {
    gui::XbpPart *area = oDlg->drawingArea();
    // A dialog that already has controls keeps them, so the form is built once per dialog.
    if (!area->childList().empty())
        return;
    startPair(oDlg);
    auto controls = std::make_shared<std::vector<gui::XbpPart *>>();

    gui::XbpStatic *box = groupBox(area, {13, 87}, {288, 247}, "Part");
    label(box, {14, 197}, {94, 22}, "Part No:");
    auto *partno = new gui::XbpSLE(box, nullptr, {114, 197}, {85, 22});
    partno->setBufferLength(8);
    partno->setTabStop(true);
    partno->setGroup(gui::BeginGroup);
    partno->setDataLink(trimmedLink("PARTNO"));
    // The key is trimmed and then right-padded to the buffer length before the seek in order 1, so
    // " AB " is looked up as "AB" followed by six blanks. The value is accepted only when no
    // record has that key.
    partno->setValidate([](gui::DataRef &d) {
        return IsIndexUnique(1, rt::Value(rt::text::padR(rt::text::trim(d.editValue().text()), 8)));
    });
    partno->create();
    partno->setData();
    controls->push_back(partno);
    // Name 4 marks the key field, which DlgNew focuses after moving to the ghost record.
    partno->setName(4);
    // On a stored record the key cannot be edited and the name field takes the focus; on the ghost
    // record the key field takes it.
    if (!db::eof())
        partno->disable();
    else
        gui::setAppFocus(partno);

    label(box, {14, 167}, {94, 22}, "Part Name:");
    gui::XbpSLE *name = sle(box, {114, 167}, {152, 22}, 20, gui::WithinGroup, trimmedLink("PARTNAME"), controls, true);
    if (!db::eof())
        gui::setAppFocus(name);
    label(box, {14, 137}, {94, 22}, "Type:");
    sle(box, {114, 137}, {152, 22}, 20, gui::WithinGroup, trimmedLink("PARTTYPE"), controls);
    label(box, {14, 107}, {94, 22}, "Purchase:");
    sle(box, {114, 107}, {83, 22}, 8, gui::WithinGroup, numberLink("PURCHASE", 8, 2), controls);
    label(box, {14, 77}, {94, 22}, "Sell Price:");
    sle(box, {114, 77}, {84, 22}, 8, gui::WithinGroup, numberLink("SELLPRICE", 8, 2), controls);
    label(box, {14, 47}, {94, 22}, "Calc.:");
    sle(box, {114, 47}, {48, 22}, 4, gui::WithinGroup, numberLink("MARGIN", 4, 1), controls);

    BitmapRef *picture = nullptr;
    // The handler starts empty because the picture does not exist yet; it is replaced once the
    // picture is created, capturing its pointer.
    gui::XbpPushButton *bitmap = button(box, {114, 17}, {152, 22}, "Bitmap", gui::EndGroup,
                                      [] {});
    picture = new BitmapRef(area, nullptr, {310, 87}, {295, 238});
    picture->setDataLink(plainLink("BMPIMAGE"));
    picture->create();
    picture->setData();
    bitmap->activate = [picture](const gui::Param &, const gui::Param &, gui::XbpPart *) { GetBitmapFile(picture); };
    controls->push_back(bitmap);
    controls->push_back(picture);

    recordButtons(oDlg, 15, controls);
    bindKeys(oDlg, controls);
}

} // namespace kw
