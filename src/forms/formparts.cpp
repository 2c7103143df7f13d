#include "forms/formparts.h"

#include "forms/recdialog.h"
#include "platform/db/db.h"
#include "platform/gui/gui.h"
#include "platform/text/text.h"
#include "shell/kolliwerk.h"

namespace g = rt::gui;
namespace db = rt::db;

namespace kw::formparts {

g::XbpSLE *sle(g::XbpPart *parent, g::Point pos, g::Size size, int length, int group,
               g::DataLink link, const ControlList &controls, bool tabStop) {
    auto *e = new g::XbpSLE(parent, nullptr, pos, size);
    e->setBufferLength(length);
    if (tabStop)
        e->setTabStop(true);
    e->setGroup(group);
    e->setDataLink(std::move(link));
    e->create();
    e->setData();
    controls->push_back(e);
    return e;
}

g::XbpStatic *label(g::XbpPart *parent, g::Point pos, g::Size size, const std::string &caption) {
    auto *l = new g::XbpStatic(parent, nullptr, pos, size);
    l->setCaption(caption);
    l->setOptions(g::TextRight);
    l->create();
    return l;
}

g::XbpStatic *groupBox(g::XbpPart *parent, g::Point pos, g::Size size, const std::string &caption) {
    auto *b = new g::XbpStatic(parent, nullptr, pos, size);
    b->setType(g::StaticGroupBox);
    b->setCaption(caption);
    b->create();
    return b;
}

g::XbpPushButton *button(g::XbpPart *parent, g::Point pos, g::Size size, const std::string &caption,
                         int group, std::function<void()> pressed) {
    auto *b = new g::XbpPushButton(parent, nullptr, pos, size);
    b->setCaption(caption);
    b->setGroup(group);
    b->create();
    b->activate = [pressed](const g::Param &, const g::Param &, g::XbpPart *) { pressed(); };
    return b;
}

void recordButtons(g::XbpDialog *oDlg, int y, const ControlList &controls) {
    g::XbpPart *area = oDlg->drawingArea();
    auto *prev = button(area, {15, y}, {90, 30}, "Previous", g::BeginGroup, [oDlg] { DlgSkip(oDlg, -1); });
    prev->setName(6);
    auto *next = button(area, {135, y}, {90, 30}, "Next", g::WithinGroup, [oDlg] { DlgSkip(oDlg, 1); });
    next->setName(5);
    auto *save = button(area, {255, y}, {90, 30}, "Save", g::WithinGroup, [oDlg] { DlgSave(oDlg); });
    save->setTabStop(true);
    save->disable();
    save->setName(7);
    auto *undo = button(area, {375, y}, {90, 30}, "Undo", g::WithinGroup, [oDlg] { DlgUndo(oDlg); });
    undo->disable();
    undo->setName(8);
    auto *help = button(area, {505, y}, {90, 30}, "Help", g::EndGroup, [] {
        if (g::XbpHelp *h = HelpObject())
            h->showHelpContents();
    });
    for (g::XbpPart *b : {static_cast<g::XbpPart *>(prev), static_cast<g::XbpPart *>(next),
                          static_cast<g::XbpPart *>(save), static_cast<g::XbpPart *>(undo),
                          static_cast<g::XbpPart *>(help)})
        controls->push_back(b);
}

void bindKeys(g::XbpDialog *oDlg, const ControlList &controls) {
    g::Callback handler = [oDlg, controls](const g::Param &mp1, const g::Param &, g::XbpPart *obj) {
        DlgKeyHandler(static_cast<int>(mp1.number()), obj, *controls, oDlg);
    };
    for (g::XbpPart *c : *controls)
        c->keyboard = handler;
}

void startPair(g::XbpDialog *oDlg) { oDlg->cargo = RecordPair{db::recNo(), db::recNo()}; }

g::DataLink trimmedLink(const std::string &field) {
    return [field](const std::optional<rt::Value> &v) -> rt::Value {
        if (!v)
            return rt::text::trim(db::fieldGet(field).text());
        db::fieldPut(field, *v);
        return *v;
    };
}

g::DataLink plainLink(const std::string &field) {
    return [field](const std::optional<rt::Value> &v) -> rt::Value {
        if (!v)
            return db::fieldGet(field);
        db::fieldPut(field, *v);
        return *v;
    };
}

g::DataLink numberLink(const std::string &field, int width, int decimals) {
    return [field, width, decimals](const std::optional<rt::Value> &v) -> rt::Value {
        if (!v)
            return rt::text::ltrim(rt::text::str(db::fieldGet(field).number(), width, decimals));
        const double n = v->isNumber() ? v->number() : rt::text::val(v->isText() ? v->text() : "");
        db::fieldPut(field, n);
        return n;
    };
}

} // namespace kw::formparts
