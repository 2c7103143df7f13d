// The table view over navigation callbacks.
#include <gtest/gtest.h>

#include "platform/gui/gui.h"
#include "support/gui/gui_test.h"

using namespace rt::gui;
namespace tg = kw::testgui;

namespace {

// A data source like a work area: records and a record pointer.
struct Source {
    // Each row is one record, and its string is what the first column shows.
    std::vector<std::string> rows;
    // skip and goBottomBlock keep this within 0..rows.size()-1, and at 0 when there are no rows.
    int cur = 0; // index of the current record
    // This logs the navigation requests (skip, top, bottom, goPos) in the order they arrive, so a
    // test can check which callbacks the view used.
    std::vector<std::string> calls;

    // Moves the record pointer by n, stops at the first or last record, and returns how far it
    // really moved. For example, with 30 rows, cur 27 and n 5, the target is clamp(32, 0, 29) =
    // 29, so it returns 2. The request is logged even when there are no rows.
    long skip(long n) {
        calls.push_back("skip " + std::to_string(n));
        if (rows.empty())
            return 0;
        // The empty case has already returned, because with no rows the upper bound would be -1,
        // below the lower bound, and std::clamp does not allow that.
        const long target = std::clamp<long>(cur + n, 0, static_cast<long>(rows.size()) - 1);
        const long moved = target - cur;
        cur = static_cast<int>(target);
        return moved;
    }
    // The lambdas capture this, so the Source must outlive every use of the view's callbacks.
    void bind(XbpBrowse *b) {
        b->skipBlock = [this](long n) { return skip(n); };
        b->goTopBlock = [this] { calls.push_back("top"); cur = 0; };
        b->goBottomBlock = [this] { calls.push_back("bottom"); cur = rows.empty() ? 0 : int(rows.size()) - 1; };
        b->phyPosBlock = [this] { return cur + 1; };
        // Turns the record pointer into a per-mille position, cur * 1000 / (rows - 1). For 30
        // rows, cur 14 gives 14000 / 29 = 482. With fewer than two rows it returns 0.
        b->posBlock = [this] { return rows.size() < 2 ? 0 : cur * 1000 / long(rows.size() - 1); };
        b->goPosBlock = [this](long n) {
            calls.push_back("goPos " + std::to_string(n));
            // The inverse of posBlock, using integer division. For 30 rows, 500 gives 500 * 29 /
            // 1000 = 14.
            cur = rows.size() < 2 ? 0 : int(n * long(rows.size() - 1) / 1000);
        };
        // The scroll range is fixed at 0..1000, which is why posBlock and goPosBlock work in per
        // mille.
        b->lastPosBlock = [] { return 1000L; };
        b->firstPosBlock = [] { return 0L; };
    }
};

// Each test gets a 500x300 dialog holding a 480x200 row-cursor browse over 30 records, "Zeile 1"
// to "Zeile 30", with a text column and a numeric column.
struct Fixture : ::testing::Test {
    XbpDialog *dlg = nullptr;
    XbpBrowse *browse = nullptr;
    Source src;

    void SetUp() override {
        for (int i = 1; i <= 30; ++i)
            src.rows.push_back("Zeile " + std::to_string(i));
        dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {500, 300});
        dlg->create();
        dlg->show();
        browse = new XbpBrowse(dlg->drawingArea(), nullptr, {0, 0}, {480, 200}, false);
        browse->create();
        src.bind(browse);
        // The cells read the source's current record, so the view fills each row by moving the
        // source and reading the column blocks.
        browse->addColumn([this] { return rt::Value(src.rows[src.cur]); }, 15, "ARTIKEL");
        browse->addColumn([this] { return rt::Value(double(src.cur + 1)); }, 4, "POS");
        browse->setCursorMode(CursorRow);
        browse->show();
        // The view is filled starting at the source's current record, which is still 0 here.
        browse->refreshAll();
    }
    void TearDown() override {
        delete dlg;
        // Dispatches whatever is still queued, so no events are left over for the next test.
        tg::dispatchPending();
    }
};

} // namespace

TEST_F(Fixture, ShowsRowsFromTheCursorAndKeepsTheSourceOnTheCursorRow) {
    // This is the number of rows the view can hold. With 30 records it is full.
    const int n = browse->rowCount();
    ASSERT_GE(n, 3);
    EXPECT_EQ(browse->rowsShown(), n);
    EXPECT_EQ(browse->cellText(1, 1), "Zeile 1");
    EXPECT_EQ(browse->cellText(2, 2), "2");
    EXPECT_EQ(browse->rowPos(), 1);
    EXPECT_EQ(src.cur, 0);
    // Keys are queued and take effect only when dispatchPending runs.
    tg::typeKey(browse, key::Down);
    tg::typeKey(browse, key::Down);
    tg::dispatchPending();
    EXPECT_EQ(browse->rowPos(), 3);
    // The source follows the cursor: row 3 of a view that starts at record 0 is index 2.
    EXPECT_EQ(src.cur, 2);
    tg::typeKey(browse, key::CtrlEnd);
    tg::dispatchPending();
    // CtrlEnd moves the source to the last record, index 29.
    EXPECT_EQ(src.cur, 29);
    EXPECT_EQ(browse->cellText(browse->rowPos(), 1), "Zeile 30");
    EXPECT_EQ(browse->rowPos(), n); // the last row at the bottom of the view
    tg::typeKey(browse, key::CtrlHome);
    tg::dispatchPending();
    EXPECT_EQ(src.cur, 0);
    EXPECT_EQ(browse->rowPos(), 1);
}

TEST_F(Fixture, ARightClickMakesTheRowCurrentBeforeItsCallbackRuns) {
    std::string seenInCallback;
    int seenCol = 0;
    std::vector<std::string> order;
    browse->rbDown = [&](const Param &, const Param &, XbpPart *) { order.push_back("rbDown"); };
    browse->itemRbDown = [&](const Param &mp1, const Param &, XbpPart *p) {
        EXPECT_EQ(p, browse);
        EXPECT_TRUE(mp1.isPoint());
        order.push_back("itemRbDown");
        seenInCallback = src.rows[src.cur];
        seenCol = browse->colPos();
    };
    // Right-clicks row 3, column 2. The handlers check that the source and the column were moved
    // before itemRbDown ran.
    tg::rightClickRow(browse, 3, 2);
    EXPECT_TRUE(order.empty()); // waits in the queue
    tg::dispatchPending();
    // The plain rbDown comes first, then itemRbDown.
    EXPECT_EQ(order, (std::vector<std::string>{"rbDown", "itemRbDown"}));
    EXPECT_EQ(seenInCallback, "Zeile 3");
    EXPECT_EQ(seenCol, 2);
    EXPECT_EQ(browse->rowPos(), 3);
}

TEST_F(Fixture, ADoubleClickOrEnterSelectsTheItemWithTheClickedColumnCurrent) {
    std::vector<std::string> got;
    browse->itemSelected = [&](const Param &, const Param &, XbpPart *) {
        got.push_back(src.rows[src.cur] + " col " + std::to_string(browse->colPos()));
    };
    // The double click makes row 2 and column 2 current before itemSelected runs. Down then keeps
    // column 2, and Enter selects "Zeile 3".
    tg::doubleClickRow(browse, 2, 2);
    tg::dispatchPending();
    tg::typeKey(browse, key::Down);
    tg::typeKey(browse, key::Enter);
    tg::dispatchPending();
    EXPECT_EQ(got, (std::vector<std::string>{"Zeile 2 col 2", "Zeile 3 col 2"}));
    // A single click moves the cursor to row 1, column 1, and the source back to index 0.
    tg::clickRow(browse, 1, 1);
    tg::dispatchPending();
    EXPECT_EQ(browse->colPos(), 1);
    EXPECT_EQ(src.cur, 0);
}

TEST_F(Fixture, RefreshAfterTheSourceChangedAndAnEmptySource) {
    src.rows.erase(src.rows.begin()); // the first line cancelled
    src.cur = 0;
    // goTop calls goTopBlock and rereads, so row 1 now shows the former second record.
    browse->goTop();
    EXPECT_EQ(browse->cellText(1, 1), "Zeile 2");
    src.rows.clear();
    src.cur = 0;
    src.calls.clear();
    // With no rows, skip leaves cur at 0 and reports no movement.
    EXPECT_EQ(src.skip(5), 0);
    browse->addColumn([] { return rt::Value(); }, 3, "X");
    // A third column is added to reach column 3 while the source is empty.
    browse->setColPos(3);
    EXPECT_EQ(browse->colPos(), 3);
}

TEST_F(Fixture, TheScrollBarGoesByPerMille) {
    src.calls.clear();
    // A VScroll event with 500 is turned into goPosBlock(500). 500 * 29 / 1000 = 14, so index 14,
    // "Zeile 15", becomes the top row.
    browse->handleEvent(ev::VScroll, 500, 7 /* slider moved */);
    EXPECT_EQ(src.calls.front(), "goPos 500");
    EXPECT_EQ(src.cur, 14);
    EXPECT_EQ(browse->rowPos(), 1);
    EXPECT_EQ(browse->cellText(1, 1), "Zeile 15");
}

TEST(BrowseWindow, AViewMadeWithoutSizeFillsTheClientAreaAndReadsItsRowsWhenShown) {
    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {500, 300}, false);
    dlg->create();
    Source src;
    for (int i = 1; i <= 5; ++i)
        src.rows.push_back("Monat " + std::to_string(i));
    // The empty position and size make the view fill the drawing area.
    auto *b = new XbpBrowse(dlg->drawingArea(), nullptr, {}, {}, false);
    b->create();
    src.bind(b);
    b->addColumn([&] { return rt::Value(src.rows[src.cur]); }, 4, " Monat ");
    // The resize handler sizes the area's first child, the browse, to the new size carried in mp2.
    dlg->drawingArea()->resize = [](const Param &, const Param &mp2, XbpPart *area) {
        area->childList().front()->setSize(mp2.size());
    };
    EXPECT_EQ(b->currentSize(), dlg->drawingArea()->currentSize());
    // No rows are read before the view is shown.
    EXPECT_EQ(b->rowsShown(), 0);
    dlg->show();
    b->show();
    tg::dispatchPending();
    EXPECT_EQ(b->rowsShown(), 5);
    EXPECT_EQ(b->cellText(5, 1), "Monat 5");
    // Resizing the dialog reaches the browse only through the area's resize callback, once events
    // are dispatched.
    dlg->setSize({600, 400});
    tg::dispatchPending();
    EXPECT_EQ(b->currentSize(), dlg->drawingArea()->currentSize());
    delete dlg;
    tg::dispatchPending();
}

TEST(BrowseCells, NumbersShowAsTheirFieldHoldsThemAndTextsWithoutTheirPadding) {
    struct Zeile {
        double preis, ertrag;
        std::string kunde; // OEM, padded as a field holds it
    };
    const std::vector<Zeile> zeilen = {
        {12.5, 61539.57, "Zo\x89" + std::string(27, ' ')},
        {7791.7, 1e12, std::string(30, ' ')}, // too wide for its field
        {-3.4, 0, "Zo\x89 \x99zt\x81rk" + std::string(20, ' ')},
    };
    Source src;
    // Three empty rows give the source three records to move over. The cells read zeilen at
    // src.cur.
    src.rows.resize(zeilen.size());
    auto *dlg = new XbpDialog(nullptr, nullptr, {0, 0}, {1010, 300});
    dlg->create();
    // The column widths and headings below are smaller than their contents need.
    dlg->drawingArea()->setFontCompoundName("8.Helv");
    dlg->show();
    auto *b = new XbpBrowse(dlg->drawingArea(), nullptr, {0, 0}, {1000, 280}, false);
    b->create();
    src.bind(b);
    // Widths and headings smaller than what the values and headings need.
    b->addColumn([&] { return rt::Value(zeilen[src.cur].preis); }, 3, "PREIS", {'N', 10, 2});
    b->addColumn([&] { return rt::Value(zeilen[src.cur].ertrag); }, 5, " Ertrag ", {'N', 12, 2});
    b->addColumn([&] { return rt::Value(zeilen[src.cur].kunde); }, 3, "KUNDE", {'C', 30, 0});
    // This column has no field description, unlike the three before it.
    b->addColumn([&] { return rt::Value(double(src.cur + 1)); }, 1, "NR");
    b->show();
    tg::dispatchPending();
    ASSERT_EQ(b->rowsShown(), 3);

    using Cell = tg::ShownCell;
    EXPECT_EQ(tg::shownCell(b, 1, 1), (Cell{"12.50", true}));
    EXPECT_EQ(tg::shownCell(b, 1, 2), (Cell{"61539.57", true}));
    EXPECT_EQ(tg::shownCell(b, 2, 1), (Cell{"7791.70", true}));
    // 1e12 with two decimals needs more than the field's 12 places, so the field is filled with 12
    // asterisks.
    EXPECT_EQ(tg::shownCell(b, 2, 2), (Cell{"************", true}));
    EXPECT_EQ(tg::shownCell(b, 3, 1), (Cell{"-3.40", true}));
    EXPECT_EQ(tg::shownCell(b, 3, 2), (Cell{"0.00", true}));
    EXPECT_EQ(tg::shownCell(b, 1, 3), (Cell{"Zoë", false}));
    // A text made only of padding shows as empty.
    EXPECT_EQ(tg::shownCell(b, 2, 3), (Cell{"", false}));
    EXPECT_EQ(tg::shownCell(b, 2, 4), (Cell{"2", true})); // a number of no field: shortest form
    EXPECT_EQ(b->cellText(1, 1), "12.50");
    // cellText gives the field's own bytes with the trailing padding dropped.
    EXPECT_EQ(b->cellText(1, 3), "Zo\x89");
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(tg::headingWhole(b, c)) << c;
    EXPECT_EQ(tg::shownCell(b, 3, 3), (Cell{"Zoë Öztürk", false}));
    delete dlg;
    tg::dispatchPending();
}
