/*
 * Builds the table-view windows over the database layer. The browse's navigation callbacks hold no
 * work area of their own: each call goes to the db functions, so they act on whatever area is
 * current at that moment. The dialog helper sets the icon, task-list entry, title and
 * clip-children before create and the font after it. The field helpers look up the current area
 * when they are called.
 */
#include "shell/browsedb.h"

#include "platform/core/value.h"
#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/text/text.h"

namespace kw {

namespace db = rt::db;
namespace gui = rt::gui;

gui::XbpBrowse *GuiBrowseDB(gui::XbpPart *oParent, std::optional<gui::Point> aPos,
                            std::optional<gui::Size> aSize) {
    auto *view = new gui::XbpBrowse(oParent, nullptr, aPos.value_or(gui::Point{}),
                                    aSize.value_or(gui::Size{}), false);
    view->create();
    // Positions scale the engine's relative position (0..100) to per mille, so the scroll
    // range never depends on the number of records.
    view->skipBlock = [](long n) { return db::dbSkipper(n); };
    view->goTopBlock = [] { db::goTop(); };
    view->goBottomBlock = [] { db::goBottom(); };
    view->phyPosBlock = [] { return static_cast<long>(db::recNo()); };
    // dbPosition times ten, rounded by adding 0.5 and truncating: 42.37 gives 424, and goPosBlock
    // turns 424 back into 42.4.
    view->posBlock = [] { return static_cast<long>(db::dbPosition() * 10.0 + 0.5); };
    view->goPosBlock = [](long n) { db::dbGoPosition(n / 10.0); };
    view->lastPosBlock = [] { return 1000L; };
    view->firstPosBlock = [] { return 0L; };
    view->eofBlock = [] { return db::used() && db::eof(); }; // an empty table shows no row
    return view;
}

gui::XbpDialog *tabellenDialog(const std::optional<std::string> &cTitle, gui::Point pos, gui::Size size,
                               bool taskList) {
    const std::string title = cTitle ? *cTitle : std::string("Standard Dialog Window");
    auto *dlg = new gui::XbpDialog(nullptr, nullptr, pos, size, false);
    dlg->setIcon(1);
    dlg->setTaskList(taskList);
    dlg->setTitle(title);
    dlg->drawingArea()->setClipChildren(true);
    dlg->create();
    dlg->drawingArea()->setFontCompoundName(kTabellenSchrift);
    return dlg;
}

gui::XbpDialog *GuiStdDialog(const std::optional<std::string> &cTitle) {
    return tabellenDialog(cTitle, {10, 10}, {600, 400}, true);
}

gui::ValueShape feldForm(int pos) {
    const db::WorkArea *area = db::currentArea();
    // Positions count from 1. With no current area or a position outside 1..fCount, the result is
    // an empty shape.
    if (!area || pos < 1 || pos > area->fCount())
        return {};
    const db::FieldDef &f = area->field(pos);
    return {f.type, f.width, f.decimals};
}

db::FieldAccessor FieldBlockTrimmed(std::string_view cFieldName, std::string_view cType) {
    // A position of 0 means the current area has no field of that name, so nothing is compiled.
    if (db::fieldPos(cFieldName) == 0)
        return {};
    std::string expr(cFieldName);
    // A bare name gets the FIELD alias ("NAME" becomes "FIELD->NAME"); a name with an alias keeps
    // it.
    if (expr.find("->") == std::string::npos)
        expr = "FIELD->" + expr;
    db::FieldAccessor feld = db::compileFieldBlock(expr);
    if (!feld)
        return {};
    const bool trimmed = rt::beginsWith(cType, "C");
    // The getter captures feld by value, so the accessor outlives this call; only reads of text
    // values are trimmed.
    return {[feld, trimmed] {
                rt::Value v = feld.get();
                if (trimmed && v.isText())
                    return rt::Value(rt::text::trim(v.text()));
                return v;
            },
            feld.set};
}

} // namespace kw
