/*
 * Shows a record list in a QTableWidget with a separate vertical QScrollBar, both inside a
 * focusable container widget. It holds no data of its own. refreshAll steps the source with
 * skipBlock up to the first row shown, reads rows down through the columns' data blocks into
 * cells_, and steps back to the cursor row. render then copies cells_ into the table, fits the
 * column widths and colours the cursor. Mouse presses on the table's viewport and scroll-bar
 * actions are posted as application events and come back through onLbDown and handleEvent. rowPos_
 * must keep naming the screen row the source stands on.
 */
#include "platform/gui/browse.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>

#include "platform/gui/controls.h"
#include "platform/gui/internal.h"
#include "platform/gui/keys.h"
#include "platform/text/text.h"

namespace rt::gui {

namespace {
// What a column's heading needs to show whole.
int headingWidth(const QTableWidget *table, const XbpColumn &c) {
    // The heading text's width in the header font, plus a fixed 12 pixels.
    return QFontMetrics(table->horizontalHeader()->font()).horizontalAdvance(detail::qtText(c.heading)) + 12;
}
} // namespace

XbpBrowse::XbpBrowse(XbpPart *parent, XbpPart *owner, Point pos, Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {}

// The table takes neither focus nor selection, so keys reach the container and only render's
// colouring marks the cursor. The table's own vertical bar is off because it only ever holds one
// screenful; scroll_ stands for the whole source.
QWidget *XbpBrowse::createWidget(QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setFocusPolicy(Qt::StrongFocus);
    table_ = new QTableWidget(box);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->verticalHeader()->hide();
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    scroll_ = new QScrollBar(Qt::Vertical, box);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Each scroll-bar action is posted as VScroll with the slider position and the action code;
    // handleEvent turns it into a move.
    QObject::connect(scroll_, &QScrollBar::actionTriggered, scroll_, [this](int action) {
        postAppEvent(ev::VScroll, scroll_->sliderPosition(), action, this);
    });
    // Registering the viewport lets qtEvent see its mouse events.
    registerWidget(table_->viewport());
    return box;
}

void XbpBrowse::layoutInner() {
    QWidget *box = widget();
    if (!box || !table_)
        return;
    // The scroll bar takes its hinted width at the right edge; the table gets the rest, never less
    // than 0.
    const int sw = scroll_->sizeHint().width();
    table_->setGeometry(0, 0, std::max(0, box->width() - sw), box->height());
    scroll_->setGeometry(box->width() - sw, 0, sw, box->height());
}

void XbpBrowse::applyGeometry() {
    // A zero size means the view fills its parent: it takes the parent widget's size at the origin
    // before the base class places the widget.
    if (size_ == Size{} && widget() && widget()->parentWidget()) {
        const QSize s = widget()->parentWidget()->size();
        size_ = {s.width(), s.height()};
        pos_ = {};
    }
    XbpPart::applyGeometry();
    layoutInner();
}

bool XbpBrowse::qtEvent(QObject *watched, QEvent *event) {
    QWidget *box = widget();
    // Returning false lets the container handle the resize too.
    if (watched == box && event->type() == QEvent::Resize && table_) {
        layoutInner();
        render(); // the columns fit the new width
        return false;
    }
    // On show, the rows are read later, when handleEvent gets the posted Refresh.
    if (watched == box && event->type() == QEvent::Show)
        postAppEvent(ev::Refresh, {}, {}, this);
    if (table_ && watched == table_->viewport()) {
        const auto t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
            t == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            const QPoint q = table_->viewport()->mapTo(box, me->position().toPoint());
            // y is turned to count from the bottom: in a box 200 high, Qt's y=0 becomes 199.
            // cellAt turns it back.
            const Point at{q.x(), box->height() - 1 - q.y()};
            // Only left press, release and double click and right press and release get a code.
            // Other buttons post nothing but are still swallowed.
            int code = 0;
            if (me->button() == Qt::LeftButton)
                code = t == QEvent::MouseButtonPress ? ev::LbDown
                       : t == QEvent::MouseButtonRelease ? ev::LbUp : ev::LbDblClick;
            else if (me->button() == Qt::RightButton && t != QEvent::MouseButtonDblClick)
                code = t == QEvent::MouseButtonPress ? ev::RbDown : ev::RbUp;
            // The container takes focus on a press because the table takes none.
            if (t == QEvent::MouseButtonPress)
                box->setFocus(Qt::MouseFocusReason);
            if (code)
                postAppEvent(code, at, {}, this);
            return true; // the view moves its cursor itself, through the queue
        }
    }
    return false;
}

XbpColumn *XbpBrowse::addColumn(std::function<rt::Value()> dataBlock, int width,
                                const std::string &heading, ValueShape shape) {
    columns_.push_back(XbpColumn{std::move(dataBlock), width, heading, shape});
    // Rows already read get an empty cell, so cells_[r][c] stays in range for render.
    for (auto &row : cells_)
        row.resize(columns_.size()); // the new column is read with the next refresh
    if (table_) {
        render();
    }
    return &columns_.back();
}

XbpColumn *XbpBrowse::getColumn(int col) const {
    // Counted from 1; outside 1..colCount the answer is nullptr.
    return col >= 1 && col <= colCount() ? const_cast<XbpColumn *>(&columns_[col - 1]) : nullptr;
}

void XbpBrowse::setColPos(int col) {
    // An out-of-range column leaves colPos_ as it is, so Left on column 1 or Right on the last
    // column only redraws.
    if (col >= 1 && col <= colCount())
        colPos_ = col;
    render();
}

void XbpBrowse::syncRowHeight() const {
    // Compact rows, as a list of records wants, in the view's font.
    const int rowH = QFontMetrics(table_->font()).height() + 6;
    if (table_->verticalHeader()->defaultSectionSize() != rowH)
        table_->verticalHeader()->setDefaultSectionSize(rowH);
}

int XbpBrowse::rowCount() const {
    if (!table_)
        return 1;
    syncRowHeight();
    const int rh = std::max(1, table_->verticalHeader()->defaultSectionSize());
    // The rows fit into the table's height less the header, the frames and a visible horizontal
    // bar. For example, 300 - 24 - 2*1 = 274 at rows of 20 gives 13 rows, and the answer is never
    // below 1.
    int h = table_->height() - table_->horizontalHeader()->sizeHint().height() - 2 * table_->frameWidth();
    if (table_->horizontalScrollBar()->isVisible())
        h -= table_->horizontalScrollBar()->height();
    return std::max(1, h / rh);
}

void XbpBrowse::refreshAll() {
    cells_.clear();
    // With no skipBlock or no columns the view shows no rows.
    if (!skipBlock || columns_.empty()) {
        render();
        return;
    }
    // Past the end, the view steps back once. If it is still past the end, the source is empty: no
    // rows, cursor on row 1.
    if (eofBlock && eofBlock()) {
        skip(-1); // onto the last row, when there is one
        if (eofBlock()) {
            rowPos_ = 1;
            render();
            return;
        }
    }
    const int n = rowCount();
    rowPos_ = std::clamp(rowPos_, 1, n);
    // Back from the cursor row to the first row shown.
    const long back = skip(-(rowPos_ - 1));
    rowPos_ = 1 + static_cast<int>(-back);
    cells_.push_back(readRow());
    // Rows are read downward until the screen is full or skip stops short at the end.
    while (static_cast<int>(cells_.size()) < n && skip(1) == 1)
        cells_.push_back(readRow());
    // Back to the cursor row.
    const long shown = static_cast<long>(cells_.size());
    // The source now stands on the last row read, screen row shown. With 10 rows shown and rowPos_
    // 3, skip(-7) goes back to the cursor row; a cursor below the last row is first pulled up onto
    // it.
    if (rowPos_ > shown)
        rowPos_ = static_cast<int>(shown);
    skip(rowPos_ - shown);
    render();
}

void XbpBrowse::refreshCurrent() {
    // Only the cursor's entry in cells_ is read again, so the source must stand on that row.
    if (rowPos_ >= 1 && rowPos_ <= rowsShown())
        cells_[rowPos_ - 1] = readRow();
    render();
}

// The current row as the columns show it.
std::vector<XbpBrowse::Cell> XbpBrowse::readRow() const {
    std::vector<Cell> row;
    for (const XbpColumn &c : columns_) {
        const rt::Value v = c.dataBlock ? c.dataBlock() : rt::Value();
        Cell cell;
        if (v.isNumber()) {
            // A numeric field with a width formats by the field's width and decimals, then drops
            // leading blanks; other numbers use displayText. Either way the cell is marked as a
            // number: right-aligned, never cut, no tooltip.
            const bool field = (c.shape.type == 'N' || c.shape.type == 'F') && c.shape.width > 0;
            cell.text = field ? rt::text::ltrim(rt::text::str(v.number(), c.shape.width, c.shape.decimals))
                              : displayText(v);
            cell.number = true;
        } else if (v.isText()) {
            // cells_ holds UTF-8; cellText converts back to OEM.
            cell.text = rt::text::oemToUtf8(rt::text::trim(v.text())); // the blanks that pad the field
        } else {
            cell.text = rt::text::oemToUtf8(displayText(v));
        }
        row.push_back(std::move(cell));
    }
    return row;
}

void XbpBrowse::moveCursor(long n) {
    // rowPos_ moves by the rows actually moved, kept on the screen. On row 12 of 12, down moves
    // the source 1 row but the cursor stays on 12, so refreshAll reads from 11 rows above and the
    // list scrolls.
    const long moved = skip(n);
    rowPos_ = std::clamp(static_cast<int>(rowPos_ + moved), 1, rowCount());
    refreshAll();
}

void XbpBrowse::goTop() {
    if (goTopBlock)
        goTopBlock();
    rowPos_ = 1;
    refreshAll();
}

void XbpBrowse::goBottom() {
    if (goBottomBlock)
        goBottomBlock();
    // The cursor goes to the last screen row, so refreshAll fills the rows above the last record.
    rowPos_ = rowCount();
    refreshAll();
}

void XbpBrowse::up() { moveCursor(-1); }
void XbpBrowse::down() { moveCursor(1); }
// A page is the number of rows the view has room for.
void XbpBrowse::pageUp() { moveCursor(-rowCount()); }
void XbpBrowse::pageDown() { moveCursor(rowCount()); }

std::string XbpBrowse::cellText(int row, int col) const {
    if (row < 1 || row > rowsShown() || col < 1 || col > colCount())
        return {};
    return rt::text::utf8ToOem(cells_[row - 1][col - 1].text);
}

QWidget *XbpBrowse::viewport() const { return table_ ? table_->viewport() : nullptr; }

QPoint XbpBrowse::cellCenter(int row, int col) const {
    if (!table_)
        return {};
    // row and col count from 1 and are turned into a model index.
    return table_->visualRect(table_->model()->index(row - 1, col - 1)).center();
}

void XbpBrowse::cellAt(Point pos, int &row, int &col) const {
    row = col = 0;
    QWidget *box = widget();
    if (!box || !table_)
        return;
    // y is turned back to Qt's top-down form and mapped into the viewport. A row below the rows
    // shown or outside any column gives 0.
    const QPoint q = table_->viewport()->mapFrom(box, QPoint(pos.x, box->height() - 1 - pos.y));
    const int r = table_->rowAt(q.y());
    const int c = table_->columnAt(q.x());
    if (r >= 0 && r < rowsShown())
        row = r + 1;
    if (c >= 0)
        col = c + 1;
}

// In pixels of the view's font: the column's width value, its heading, and the widest value it
// has shown. A column does not shrink back when that value scrolls away, so that the columns
// stay put while the user moves through the rows.
int XbpBrowse::wantedWidth(int col) {
    const XbpColumn &c = columns_[col];
    const QFontMetrics font(table_->font());
    // The width value in the font's average character width plus 8, or the heading, whichever is
    // wider.
    int want = std::max(c.width * font.averageCharWidth() + 8, headingWidth(table_, c));
    // shownWidths_ only grows, across every refresh.
    for (const auto &row : cells_)
        shownWidths_[col] =
            std::max(shownWidths_[col], font.horizontalAdvance(QString::fromStdString(row[col].text)) + 8);
    return std::max(want, shownWidths_[col]);
}

// The wanted widths, with the wide text columns narrowed until the columns fit the view. Such
// a column then needs no more than its heading and its values, and gets at most k times its
// width value, k as large as the room allows, never less than its heading.
std::vector<int> XbpBrowse::fittedWidths() {
    const int n = colCount();
    std::vector<int> want(n), least(n);
    std::vector<bool> cut(n);
    // room starts as the viewport width and loses each uncuttable column's want, leaving what the
    // cuttable columns share.
    int room = table_->maximumViewportSize().width();
    for (int c = 0; c < n; ++c) {
        want[c] = wantedWidth(c);
        const XbpColumn &col = columns_[c];
        // A column is cuttable only when its width value is at least kCutWidth, its field type is
        // neither 'N' nor 'F', and no cell shown holds a number.
        cut[c] = col.width >= kCutWidth && col.shape.type != 'N' && col.shape.type != 'F';
        for (const auto &row : cells_)
            cut[c] = cut[c] && !row[c].number;
        if (!cut[c])
            room -= want[c];
    }
    const auto sum = [&](const std::vector<int> &w) {
        int total = 0;
        for (int c = 0; c < n; ++c)
            total += cut[c] ? w[c] : 0;
        return total;
    };
    if (sum(want) <= room)
        return want;
    // In the second stage the cuttable columns drop their width-value floor and want only their
    // heading or widest value; if that fits, it is used.
    for (int c = 0; c < n; ++c)
        if (cut[c]) {
            least[c] = headingWidth(table_, columns_[c]);
            want[c] = std::max(least[c], shownWidths_[c]);
        }
    // narrowed(k) gives each cuttable column the smaller of its want and k times its width value,
    // but never less than its heading.
    const auto narrowed = [&](double k) {
        std::vector<int> w = want;
        for (int c = 0; c < n; ++c)
            if (cut[c])
                w[c] = std::max(least[c], std::min(want[c], static_cast<int>(k * columns_[c].width)));
        return w;
    };
    if (sum(want) <= room)
        return want;
    // hi is the largest want/width ratio; narrowed(hi) equals want, which is too wide. For
    // example, want 300 at width 30 gives 10. Forty halvings find the largest k that fits. If even
    // k=0, headings only, overflows, the table's horizontal bar shows.
    double lo = 0, hi = 0;
    for (int c = 0; c < n; ++c)
        if (cut[c])
            hi = std::max(hi, double(want[c]) / columns_[c].width);
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (sum(narrowed(mid)) <= room ? lo : hi) = mid;
    }
    return narrowed(lo);
}

void XbpBrowse::render() {
    if (!table_)
        return;
    syncRowHeight();
    table_->setColumnCount(colCount());
    QStringList heads;
    for (const XbpColumn &c : columns_)
        heads << rt::gui::detail::qtText(c.heading);
    table_->setHorizontalHeaderLabels(heads);
    // Set when the wanted width changes (a new column, another font, a wider value), so that a
    // column the user has dragged to another width keeps it meanwhile.
    widths_.resize(columns_.size());
    shownWidths_.resize(columns_.size());
    const std::vector<int> fitted = fittedWidths();
    for (int c = 0; c < colCount(); ++c) {
        // setColumnWidth runs only when the fitted width changes, so a width the user dragged
        // survives redraws meanwhile.
        if (widths_[c] != fitted[c]) {
            widths_[c] = fitted[c];
            table_->setColumnWidth(c, fitted[c]);
        }
    }
    // Items already made are reused; only missing ones are created.
    table_->setRowCount(rowsShown());
    const QPalette pal = table_->palette();
    for (int r = 0; r < rowsShown(); ++r) {
        for (int c = 0; c < colCount(); ++c) {
            auto *item = table_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                table_->setItem(r, c, item);
            }
            const Cell &cell = cells_[r][c];
            item->setText(QString::fromStdString(cell.text));
            // Where a column cuts its text, the whole of it is at hand.
            item->setToolTip(cell.number ? QString() : item->text());
            item->setTextAlignment(Qt::AlignVCenter | (cell.number ? Qt::AlignRight : Qt::AlignLeft));
            // CursorRow marks the whole cursor row, CursorCell only the current column in it, and
            // CursorNone nothing.
            const bool mark = r + 1 == rowPos_ &&
                              (cursorMode_ == CursorRow || (cursorMode_ == CursorCell && c + 1 == colPos_));
            item->setBackground(mark ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
            item->setForeground(mark ? pal.brush(QPalette::HighlightedText) : pal.brush(QPalette::Text));
        }
    }
    updateScroll();
}

void XbpBrowse::updateScroll() {
    if (!scroll_)
        return;
    // Signals are blocked while range and value are set from the source.
    const QSignalBlocker block(scroll_);
    const long first = firstPosBlock ? firstPosBlock() : 0;
    const long last = lastPosBlock ? lastPosBlock() : 0;
    scroll_->setRange(static_cast<int>(first), static_cast<int>(std::max(first, last)));
    // The page step is a tenth of the range, at least 1.
    scroll_->setPageStep(std::max<long>(1, (last - first) / 10));
    if (posBlock)
        scroll_->setValue(static_cast<int>(posBlock()));
}

void XbpBrowse::keyDefault(int k) {
    const int before = rowPos_;
    // Only moves reach the ItemMarked at the end; Enter and unknown keys return first.
    switch (k) {
    case key::Up: up(); break;
    case key::Down: down(); break;
    case key::PgUp: pageUp(); break;
    case key::PgDn: pageDown(); break;
    case key::CtrlFlag + key::PgUp:
    case key::CtrlHome: goTop(); break;
    case key::CtrlFlag + key::PgDn:
    case key::CtrlEnd: goBottom(); break;
    case key::Home: setColPos(1); break;
    case key::End: setColPos(colCount()); break;
    case key::Left: setColPos(colPos_ - 1); break;
    case key::Right: setColPos(colPos_ + 1); break;
    case key::Enter:
        if (rowsShown()) // no row, nothing to select
            onItemSelected(Point{rowPos_, colPos_}, {});
        return;
    default: return;
    }
    (void)before;
    onItemMarked(Point{rowPos_, colPos_}, {});
}

void XbpBrowse::onLbDown(Point pos) {
    XbpPart::onLbDown(pos);
    int row = 0, col = 0;
    cellAt(pos, row, col);
    // The column is taken even when the click is below the last row; then the view only redraws.
    if (col)
        colPos_ = col;
    if (row) {
        // The source moves by the difference in rows and the cursor follows it.
        moveCursor(row - rowPos_);
        onItemMarked(Point{rowPos_, colPos_}, {});
    } else {
        render();
    }
}

// Makes the clicked cell current; false when the click hit no row.
bool XbpBrowse::goToCell(Point pos) {
    int row = 0, col = 0;
    cellAt(pos, row, col);
    if (!row)
        return false;
    if (col)
        colPos_ = col;
    moveCursor(row - rowPos_);
    return true;
}

void XbpBrowse::onLbDblClick(Point pos) {
    XbpPart::onLbDblClick(pos);
    if (goToCell(pos))
        onItemSelected(Point{rowPos_, colPos_}, {});
}

void XbpBrowse::onRbDown(Point pos) {
    XbpPart::onRbDown(pos);
    if (goToCell(pos)) // the clicked row is current before the callback runs
        onItemRbDown(pos, {});
}

void XbpBrowse::onResize(Size oldSize, Size newSize) {
    XbpPart::onResize(oldSize, newSize);
    // This also refreshes on every resize while the source has fewer rows than fit.
    if (rowsShown() != rowCount())
        refreshAll();
}

void XbpBrowse::handleEvent(int code, const Param &mp1, const Param &mp2) {
    if (code == ev::Refresh) {
        refreshAll();
        return;
    }
    if (code != ev::VScroll) {
        XbpPart::handleEvent(code, mp1, mp2);
        return;
    }
    // mp2 carries the scroll action and mp1 the slider position. A drag or any other action moves
    // the source by goPosBlock and puts the cursor on the top row.
    switch (mp2.number()) {
    case QAbstractSlider::SliderSingleStepAdd: down(); break;
    case QAbstractSlider::SliderSingleStepSub: up(); break;
    case QAbstractSlider::SliderPageStepAdd: pageDown(); break;
    case QAbstractSlider::SliderPageStepSub: pageUp(); break;
    case QAbstractSlider::SliderToMinimum: goTop(); break;
    case QAbstractSlider::SliderToMaximum: goBottom(); break;
    default:
        if (goPosBlock)
            goPosBlock(static_cast<long>(mp1.number()));
        rowPos_ = 1;
        refreshAll();
        break;
    }
    // Every VScroll ends by raising ItemMarked.
    onItemMarked(Point{rowPos_, colPos_}, {});
}

} // namespace rt::gui
