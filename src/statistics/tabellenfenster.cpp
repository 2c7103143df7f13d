#include "statistics/tabellenfenster.h"

#include "platform/db/db.h"
#include "platform/gui/browse.h"
#include "platform/gui/dialog.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "shell/browsedb.h"

#include <vector>

namespace kw {

namespace gui = rt::gui;

gui::XbpBrowse *kexGuiBrowseDB(gui::XbpPart *oParent, std::optional<gui::Point> aPos,
                               std::optional<gui::Size> aSize) {
    return GuiBrowseDB(oParent, aPos, aSize);
}

gui::XbpDialog *kexGuiStdDialog(const std::optional<std::string> &cTitle) {
    return tabellenDialog(cTitle, {0, 0}, {1010, 689}, false);
}

rt::db::FieldAccessor kexFieldBlockTrimmed(std::string_view cFieldName, std::string_view cType) {
    return FieldBlockTrimmed(cFieldName, cType);
}

namespace {

// The view stays on its own table while other work areas become current (a menu command run
// inside the window's loop): each of its callbacks runs with that table selected and selects
// back afterwards. Once the table has been closed (a wrapped task closes every table), the
// view moves nothing and shows blank cells instead of working on an unused area.
class Bindung {
public:
    Bindung() : bereich_(rt::db::select()), alias_(rt::db::alias()) {}

    template <class F, class R>
    R auf(const F &f, R sonst) const {
        if (alias_.empty() || rt::db::alias(bereich_) != alias_)
            return sonst;
        const int vorher = rt::db::select();
        rt::db::selectArea(bereich_);
        R r = f();
        rt::db::selectArea(vorher);
        return r;
    }

private:
    int bereich_;
    std::string alias_;
};

void binden(gui::XbpBrowse *view) {
    const Bindung b;
    auto skip = view->skipBlock;
    view->skipBlock = [b, skip](long n) { return b.auf([&] { return skip(n); }, 0L); };
    auto top = view->goTopBlock;
    view->goTopBlock = [b, top] { b.auf([&] { return top(), 0; }, 0); };
    auto bottom = view->goBottomBlock;
    view->goBottomBlock = [b, bottom] { b.auf([&] { return bottom(), 0; }, 0); };
    auto phy = view->phyPosBlock;
    view->phyPosBlock = [b, phy] { return b.auf([&] { return phy(); }, 0L); };
    auto pos = view->posBlock;
    view->posBlock = [b, pos] { return b.auf([&] { return pos(); }, 0L); };
    if (auto eof = view->eofBlock)
        view->eofBlock = [b, eof] { return b.auf([&] { return eof(); }, false); };
    auto goPos = view->goPosBlock;
    view->goPosBlock = [b, goPos](long n) { b.auf([&] { return goPos(n), 0; }, 0); };
    for (int i = 1; i <= view->colCount(); ++i) {
        gui::XbpColumn *c = view->getColumn(i);
        auto data = c->dataBlock;
        c->dataBlock = [b, data] { return b.auf([&] { return data(); }, rt::Value("")); };
    }
}

// The windows whose loop has ended: hidden, kept (a caller may still look at its window) until
// the next statistics window is shown.
std::vector<gui::XbpDialog *> &beendet() {
    static std::vector<gui::XbpDialog *> fenster;
    return fenster;
}

// Esc in the window ends its loop as its close button does.
void escSchliesst(gui::XbpPart *teil, gui::XbpDialog *dlg) {
    auto vorher = teil->keyboard;
    teil->keyboard = [vorher, dlg](const gui::Param &mp1, const gui::Param &mp2, gui::XbpPart *self) {
        if (mp1.number() == gui::key::Esc) {
            gui::postAppEvent(gui::ev::Close, {}, {}, dlg);
            gui::consumeKey();
            return;
        }
        if (vorher)
            vorher(mp1, mp2, self);
    };
}

} // namespace

void tabellenFensterZeigen(gui::XbpDialog *dlg, gui::XbpBrowse *view) {
    std::vector<gui::XbpDialog *> alt;
    alt.swap(beendet());
    for (gui::XbpDialog *d : alt)
        if (d != dlg)
            delete d;
    binden(view);
    escSchliesst(view, dlg);
    escSchliesst(dlg, dlg);
    gui::XbpIWindow *da = dlg->drawingArea();
    da->resize = [da](const gui::Param &, const gui::Param &mp2, gui::XbpPart *) {
        if (!da->childList().empty())
            da->childList().front()->setSize(mp2.size());
    };
    dlg->show();
    view->show();
    gui::setAppFocus(view);
    int code = gui::ev::None;
    while (code != gui::ev::Close) {
        gui::Param mp1, mp2;
        gui::XbpPart *target = nullptr;
        code = gui::appEvent(mp1, mp2, target);
        if (target)
            target->handleEvent(code, mp1, mp2);
    }
    dlg->hide();
    beendet().push_back(dlg);
}

} // namespace kw
