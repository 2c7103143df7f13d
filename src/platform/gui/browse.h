#pragma once
// The table view. It knows no table: it moves through its data source by eight navigation
// callbacks and reads each cell by its column's data block while the source stands on that
// row. The cursor row is the data source's current row.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/part.h"

class QTableWidget;
class QScrollBar;

namespace rt::gui {

inline constexpr int CursorNone = 0;
inline constexpr int CursorCell = 1;
inline constexpr int CursorRow = 2;

// The field a column's values come from: its type letter ('N', 'C', 'D', 'L'), width and
// decimals. A numeric field's values show as the field holds them: with its decimals, and as
// asterisks when a value does not fit its width. Without a field (type 0) numbers show in
// their shortest form.
struct ValueShape {
    char type = 0;
    int width = 0;
    int decimals = 0;
};

// A column is at least as wide as its heading, and as wide as its width value and the values
// it shows. Numbers are right-aligned; texts show without their trailing blanks, each with its
// whole text as the cell's tooltip. When the columns together are wider than the view, the
// text columns of a width value of kCutWidth characters or more (free texts: names, titles,
// addresses) give up room in proportion to their width values until every column fits; their
// texts are cut with "…". Narrower columns (codes, a postcode, a country) and numbers always
// show whole.
inline constexpr int kCutWidth = 15;
struct XbpColumn {
    std::function<rt::Value()> dataBlock; // the value of the current row
    int width = 10;                       // in characters of the view's font
    std::string heading;                  // OEM
    ValueShape shape;
};

// Made without a size, the view fills its parent's client area. When shown it reads its rows
// (through a Refresh event). Events: a double click or Enter posts ItemSelected (mp1 {row, column} as a Point); a right
// click first makes the clicked row (and column) current, then raises ItemRbDown (mp1 the
// click position); a left click makes the clicked cell current. Keys Up, Down, PgUp, PgDn,
// Ctrl+PgUp / Ctrl+Home (top), Ctrl+PgDn / Ctrl+End (bottom), Left, Right move the cursor.
class XbpBrowse : public PartClass<"XbpBrowse", XbpPart, "tabStop", "cursorMode"> {
public:
    XbpBrowse(XbpPart *parent = nullptr, XbpPart *owner = nullptr, Point pos = {},
              Size size = {}, bool visible = true);

    // Navigation callbacks.
    std::function<long(long n)> skipBlock;  // moves up to n rows, answers the rows moved
    std::function<void()> goTopBlock;
    std::function<void()> goBottomBlock;
    std::function<long()> phyPosBlock;      // identity of the current row (record number)
    std::function<long()> posBlock;         // scroll position of the current row
    std::function<void(long n)> goPosBlock; // to the row at scroll position n
    std::function<long()> lastPosBlock;     // scroll range
    std::function<long()> firstPosBlock;
    // Optional: whether the source stands on no row (past its end). Where it still does after
    // a step back, the source is empty and the view shows no row, rather than the blank one
    // the source reads there.
    std::function<bool()> eofBlock;

    XbpColumn *addColumn(std::function<rt::Value()> dataBlock, int width = 10,
                         const std::string &heading = {}, ValueShape shape = {});
    int colCount() const { return static_cast<int>(columns_.size()); }
    XbpColumn *getColumn(int col) const; // from 1

    void setCursorMode(int mode) { cursorMode_ = mode; }
    int cursorMode() const { return cursorMode_; }
    int rowPos() const { return rowPos_; } // cursor row on screen, from 1
    int colPos() const { return colPos_; } // current column, from 1
    void setColPos(int col);
    int rowCount() const;                  // rows the view has room for

    // Re-reads every row shown, keeping the cursor on the data source's current row.
    void refreshAll();
    void refreshCurrent();
    void goTop();
    void goBottom();
    void up();
    void down();
    void pageUp();
    void pageDown();

    // What a shown cell reads (row from 1 on screen, column from 1); "" outside the rows shown.
    std::string cellText(int row, int col) const;
    int rowsShown() const { return static_cast<int>(cells_.size()); }
    // The widget that takes the mouse and a cell's centre in it (test helpers).
    QWidget *viewport() const;
    QPoint cellCenter(int row, int col) const;

    void onLbDown(Point pos) override;
    void onLbDblClick(Point pos) override;
    void onRbDown(Point pos) override;
    void onResize(Size oldSize, Size newSize) override;
    void handleEvent(int code, const Param &mp1, const Param &mp2) override;
    void applyGeometry() override;

protected:
    QWidget *createWidget(QWidget *parentContainer) override;
    bool qtEvent(QObject *watched, QEvent *event) override;
    void keyDefault(int key) override;

private:
    struct Cell {
        std::string text; // UTF-8
        bool number = false;
    };
    std::vector<Cell> readRow() const;
    int wantedWidth(int col);
    std::vector<int> fittedWidths();
    void layoutInner();
    void syncRowHeight() const;
    void moveCursor(long n);
    void cellAt(Point pos, int &row, int &col) const;
    bool goToCell(Point pos);
    void render();
    void updateScroll();
    long skip(long n) { return skipBlock ? skipBlock(n) : 0; }

    std::vector<XbpColumn> columns_;
    std::vector<std::vector<Cell>> cells_; // rows shown
    std::vector<int> widths_;              // the column widths set last (the user may drag them)
    std::vector<int> shownWidths_;         // what the widest value of each column has needed
    int cursorMode_ = CursorCell;
    int rowPos_ = 1;
    int colPos_ = 1;
    QTableWidget *table_ = nullptr;
    QScrollBar *scroll_ = nullptr;
};

} // namespace rt::gui
