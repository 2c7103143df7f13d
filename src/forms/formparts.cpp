/*
 * Small builders shared by the record forms. Each control builder creates a part, sets it up
 * before create, creates it and answers it; sle also loads the control from its data link and
 * appends it to the caller's list. Each data-link factory answers one callable that reads its
 * field of the current work area when called with nothing and stores the given value otherwise.
 */
#include "forms/formparts.h"

#include "forms/recdialog.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/kolliwerk.h"

namespace gui = rt::gui;
namespace db = rt::db;

namespace kw::formparts {

gui::XbpSLE *sle(gui::XbpPart *parent, gui::Point pos, gui::Size size, int length, int group,
               gui::DataLink link, const ControlList &controls, bool tabStop) {
    auto *e = new gui::XbpSLE(parent, nullptr, pos, size);
    e->setBufferLength(length);
    // A tab stop is set only when asked for; otherwise the control keeps its default.
    if (tabStop)
        e->setTabStop(true);
    e->setGroup(group);
    e->setDataLink(std::move(link));
    e->create();
    e->setData();
    controls->push_back(e);
    return e;
}

gui::XbpStatic *label(gui::XbpPart *parent, gui::Point pos, gui::Size size, const std::string &caption) {
    auto *l = new gui::XbpStatic(parent, nullptr, pos, size);
    l->setCaption(caption);
    l->setOptions(gui::TextRight);
    l->create();
    return l;
}

gui::XbpStatic *groupBox(gui::XbpPart *parent, gui::Point pos, gui::Size size, const std::string &caption) {
    auto *b = new gui::XbpStatic(parent, nullptr, pos, size);
    b->setType(gui::StaticGroupBox);
    b->setCaption(caption);
    b->create();
    return b;
}

gui::XbpPushButton *button(gui::XbpPart *parent, gui::Point pos, gui::Size size, const std::string &caption,
                         int group, std::function<void()> pressed) {
    auto *b = new gui::XbpPushButton(parent, nullptr, pos, size);
    b->setCaption(caption);
    b->setGroup(group);
    b->create();
    // pressed is copied into the callback, so the caller's function object may go out of scope.
    b->activate = [pressed](const gui::Param &, const gui::Param &, gui::XbpPart *) { pressed(); };
    return b;
}

void recordButtons(gui::XbpDialog *oDlg, int y, const ControlList &controls) {
    gui::XbpPart *area = oDlg->drawingArea();
    auto *prev = button(area, {15, y}, {90, 30}, "Previous", gui::BeginGroup, [oDlg] { DlgSkip(oDlg, -1); });
    prev->setName(6);
    auto *next = button(area, {135, y}, {90, 30}, "Next", gui::WithinGroup, [oDlg] { DlgSkip(oDlg, 1); });
    next->setName(5);
    auto *save = button(area, {255, y}, {90, 30}, "Save", gui::WithinGroup, [oDlg] { DlgSave(oDlg); });
    save->setTabStop(true);
    // Save and Undo start disabled, and Save is the only one of the five buttons with a tab stop.
    save->disable();
    save->setName(7);
    auto *undo = button(area, {375, y}, {90, 30}, "Undo", gui::WithinGroup, [oDlg] { DlgUndo(oDlg); });
    undo->disable();
    undo->setName(8);
    auto *help = button(area, {505, y}, {90, 30}, "Help", gui::EndGroup, [] {
        // When HelpObject answers null, the button does nothing.
        if (gui::XbpHelp *h = HelpObject())
            h->showHelpContents();
    });
    for (gui::XbpPart *b : {static_cast<gui::XbpPart *>(prev), static_cast<gui::XbpPart *>(next),
                          static_cast<gui::XbpPart *>(save), static_cast<gui::XbpPart *>(undo),
                          static_cast<gui::XbpPart *>(help)})
        controls->push_back(b);
}

void bindKeys(gui::XbpDialog *oDlg, const ControlList &controls) {
    // A single handler is shared by every control. It holds the list's shared pointer, which keeps
    // the list alive, and reads the list at each key, so it also sees controls added later.
    gui::Callback handler = [oDlg, controls](const gui::Param &mp1, const gui::Param &, gui::XbpPart *obj) {
        DlgKeyHandler(static_cast<int>(mp1.number()), obj, *controls, oDlg);
    };
    for (gui::XbpPart *c : *controls)
        c->keyboard = handler;
}

void startPair(gui::XbpDialog *oDlg) { oDlg->cargo = RecordPair{db::recNo(), db::recNo()}; }

gui::DataLink trimmedLink(const std::string &field) {
    return [field](const std::optional<rt::Value> &v) -> rt::Value {
        if (!v)
            return rt::text::trim(db::fieldGet(field).text());
        db::fieldPut(field, *v);
        return *v;
    };
}

gui::DataLink plainLink(const std::string &field) {
    return [field](const std::optional<rt::Value> &v) -> rt::Value {
        if (!v)
            return db::fieldGet(field);
        db::fieldPut(field, *v);
        return *v;
    };
}

gui::DataLink numberLink(const std::string &field, int width, int decimals) {
    return [field, width, decimals](const std::optional<rt::Value> &v) -> rt::Value {
        // The number is formatted with the given width and decimals and then stripped of leading
        // spaces; for example, 12.5 with width 8 and 2 decimals shows as "12.50".
        if (!v)
            return rt::text::ltrim(rt::text::str(db::fieldGet(field).number(), width, decimals));
        // A number is stored as it is, and text goes through val. Any other kind is read as empty
        // text. The stored number is answered.
        const double n = v->isNumber() ? v->number() : rt::text::val(v->isText() ? v->text() : "");
        db::fieldPut(field, n);
        return n;
    };
}

} // namespace kw::formparts
