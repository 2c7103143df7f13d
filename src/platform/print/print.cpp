/*
 * Drives a CUPS printer through Qt. XbpPrinter binds to a printer by name and records its paper
 * and its unprintable edges in portrait. It runs one job at a time: the job is painted into a
 * temporary PDF at 1200 dpi, and endDoc sends that file with cupsPrintFile. XbpPresSpace holds a
 * shared printer and turns positions in 0.1 mm, measured upwards from the printable area's
 * lower-left corner, into device pixels from the paper's top-left corner. The gra* functions draw
 * and measure with a space's current font and current point, and use the space created last when
 * given none. They paint only while the printer's painter is active, between startDoc and endDoc.
 */
#include "platform/print/print.h"

#include "platform/print/fonts_p.h"
#include "platform/text/text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>

namespace rt::print {

namespace {

QString fromOem(std::string_view oem) {
    return QString::fromStdString(rt::text::oemToUtf8(oem));
}

std::string toOem(const QString &s) {
    return rt::text::utf8ToOem(s.toStdString());
}

// Rounds to the nearest tenth of a millimetre, for example 210.0 mm gives 2100 and 4.23 mm gives
// 42.
int tenthsOfMm(double mm) {
    return static_cast<int>(std::lround(mm * 10.0));
}

// Device pixels per inch of the jobs (and of the text metrics).
constexpr int kResolution = 1200;

} // namespace

// ---- printer device ---------------------------------------------------------------------

// A job is painted into a PDF file of its own and handed to CUPS at its end, as Qt's own CUPS
// engine does; painting first into a file is what lets a job be discarded without a trace.
struct XbpPrinter::Impl {
    // An empty name means the device is unbound: isCreated tests only this field, so clearing it
    // in destroy is what unbinds.
    QString name;
    QPageSize pageSize;
    QMarginsF edgesMm; // the printer's unprintable edges in portrait: left, top, right, bottom
    Orientation orientation = Orientation::Portrait;
    // The temporary PDF and its writer exist only while a job is open; the painter paints on the
    // writer, which writes into the file.
    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<QPdfWriter> writer;
    QString docName;
    QPainter painter;
    std::string error; // OEM

    // Returns false so that callers can fail with a reason in one statement, as in return
    // d_->fail(...).
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    QPageLayout::Orientation qtOrientation() const {
        return orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    }
    // Tears down in dependency order: the painter stops using the writer before the writer goes,
    // and the writer stops writing into the file before the file goes. Safe to call with no job
    // open.
    void dropJob() {
        if (painter.isActive())
            painter.end();
        writer.reset();
        file.reset();
    }
};

// The one friend of XbpPrinter, XbpPresSpace and XbpFont, through which this file reaches their
// private Impl objects and font fields.
struct Access {
    using PrinterImpl = XbpPrinter::Impl;
    using SpaceImpl = XbpPresSpace::Impl;
    static PrinterImpl *printer(const XbpPrinter *p) { return p ? p->d_.get() : nullptr; }
    static SpaceImpl *space(const XbpPresSpace *s) { return s ? s->d_.get() : nullptr; }
    static void setFace(XbpFont &font, const detail::Face &face) {
        font.compoundName = rt::text::utf8ToOem(face.compound);
        font.family_ = face.family;
        font.style_ = face.style;
        font.weight_ = face.weight;
        font.italic_ = face.italic;
        font.stretch_ = face.stretch;
    }
    static QFont qfont(const XbpFont &font, int resolution);
};

XbpPrinter::XbpPrinter() : d_(std::make_unique<Impl>()) {}

XbpPrinter::~XbpPrinter() {
    destroy();
}

bool XbpPrinter::create(std::string_view deviceName) {
    // Rebinding first discards any open job and the previous printer's state, so a failed create
    // leaves the device unbound.
    destroy();
    const QPrinterInfo info = deviceName.empty() ? QPrinterInfo::defaultPrinter()
                                                 : QPrinterInfo::printerInfo(fromOem(deviceName));
    if (info.isNull())
        return d_->fail(deviceName.empty() ? "no default printer" : "no printer of that name");
    // The printer's own paper and its unprintable edges, as its driver states them.
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid())
        return d_->fail("the printer cannot be used");
    const QPageSize pageSize = info.defaultPageSize();
    if (pageSize.isValid())
        printer.setPageSize(pageSize);
    // Forced to portrait so that minimumMargins gives the edges in portrait order, which paperSize
    // then turns for landscape.
    printer.setPageOrientation(QPageLayout::Portrait);
    QPageLayout layout = printer.pageLayout();
    // Converts the layout's minimum margins to millimetres before they are stored.
    layout.setUnits(QPageLayout::Millimeter);
    d_->pageSize = layout.pageSize();
    d_->edgesMm = layout.minimumMargins();
    d_->name = info.printerName();
    d_->orientation = Orientation::Portrait;
    d_->error.clear();
    return true;
}

void XbpPrinter::destroy() {
    d_->dropJob();
    d_->name.clear();
    d_->pageSize = QPageSize();
    d_->edgesMm = QMarginsF();
    d_->orientation = Orientation::Portrait;
}

bool XbpPrinter::isCreated() const {
    return !d_->name.isEmpty();
}

std::string XbpPrinter::devName() const {
    return toOem(d_->name);
}

std::vector<std::string> XbpPrinter::list() const {
    std::vector<std::string> names;
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        names.push_back(toOem(name));
    return names;
}

PaperSize XbpPrinter::paperSize() const {
    // An unbound device reports six zeros.
    if (!isCreated())
        return {0, 0, 0, 0, 0, 0};
    // The full sheet in the current orientation, so width and height swap in landscape.
    const QRectF full = QPageLayout(d_->pageSize, d_->qtOrientation(), QMarginsF()).fullRect(QPageLayout::Millimeter);
    const int width = tenthsOfMm(full.width());
    const int height = tenthsOfMm(full.height());
    const QMarginsF &m = d_->edgesMm;
    // Landscape turns the sheet a quarter turn: the portrait's bottom edge becomes the left one,
    // its right edge the bottom one, and so on.
    double left = m.left(), bottom = m.bottom(), right = m.right(), top = m.top();
    if (d_->orientation == Orientation::Landscape) {
        left = m.bottom();
        bottom = m.right();
        right = m.top();
        top = m.left();
    }
    // The right and top edges are turned into distances from the left and bottom of the sheet. For
    // example, A4 portrait with 4.2 mm edges all round gives {2100, 2970, 42, 42, 2058, 2928}.
    return {width, height, tenthsOfMm(left), tenthsOfMm(bottom), width - tenthsOfMm(right), height - tenthsOfMm(top)};
}

Orientation XbpPrinter::orientation() const {
    return d_->orientation;
}

bool XbpPrinter::setOrientation(Orientation orientation) {
    // The page layout of a job is fixed when startDoc creates its writer, so a change during a job
    // would not match the page being painted.
    if (!isCreated() || isPrinting())
        return false;
    d_->orientation = orientation;
    return true;
}

std::string XbpPrinter::lastError() const {
    return d_->error;
}

bool XbpPrinter::startDoc(std::string_view docName) {
    if (!isCreated())
        return d_->fail("no printer");
    if (isPrinting())
        return d_->fail("a job is open already");
    // QTemporaryFile replaces the XXXXXX with a unique part and, by default, deletes the file when
    // it is destroyed.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kw-print-XXXXXX.pdf"));
    if (!file->open())
        return d_->fail("cannot write the job: " + rt::text::utf8ToOemShown(file->errorString().toStdString()));
    auto writer = std::make_unique<QPdfWriter>(file.get());
    // This must match kResolution, which scale() and the font pixel sizes use to turn 0.1 mm and
    // points into device pixels.
    writer->setResolution(kResolution);
    writer->setCreator(QStringLiteral("kolliwerk"));
    writer->setTitle(fromOem(docName));
    // No margins: the painter's origin is the paper's top-left corner.
    writer->setPageLayout(QPageLayout(d_->pageSize, d_->qtOrientation(), QMarginsF()));
    // The job's objects are moved into d_ before begin, so that dropJob can clean them up if begin
    // fails.
    d_->file = std::move(file);
    d_->writer = std::move(writer);
    d_->docName = fromOem(docName);
    if (!d_->painter.begin(d_->writer.get())) {
        d_->dropJob();
        return d_->fail("cannot begin the job");
    }
    d_->error.clear();
    return true;
}

bool XbpPrinter::endDoc() {
    if (!isPrinting())
        return d_->fail("no job is open");
    // The painter's active state is the only marker of an open job, so isPrinting is false from
    // here on even if sending fails.
    d_->painter.end();
    d_->writer.reset(); // finishes the file
    d_->file->flush();
    // The options Qt's CUPS engine sends with its jobs.
    cups_option_t *options = nullptr;
    int count = 0;
    // The CUPS media name is taken from Qt's page size key.
    const QByteArray media = d_->pageSize.key().toUtf8();
    count = cupsAddOption("media", media.constData(), count, &options);
    if (d_->orientation == Orientation::Landscape)
        count = cupsAddOption("landscape", "", count, &options);
    const QByteArray printer = d_->name.toUtf8();
    const QByteArray path = QFile::encodeName(d_->file->fileName());
    // CUPS is given a fixed title when the document has no name.
    const QByteArray title = (d_->docName.isEmpty() ? QStringLiteral("kolliwerk") : d_->docName).toUtf8();
    const int job = cupsPrintFile(printer.constData(), path.constData(), title.constData(), count, options);
    cupsFreeOptions(count, options);
    // The temporary file is dropped only after cupsPrintFile has returned. On failure the job is
    // gone as well, and only the error is kept.
    d_->file.reset();
    if (job <= 0)
        return d_->fail(rt::text::utf8ToOemShown(cupsLastErrorString()));
    d_->error.clear();
    return true;
}

bool XbpPrinter::abortDoc() {
    if (!isPrinting())
        return false;
    d_->dropJob();
    return true;
}

bool XbpPrinter::isPrinting() const {
    return d_->painter.isActive();
}

// ---- fonts ------------------------------------------------------------------------------

QFont Access::qfont(const XbpFont &font, int resolution) {
    // A font with no family stands for the default face; it is resolved on a copy so that the
    // caller's font keeps an empty family.
    XbpFont resolved = font;
    if (resolved.family_.empty())
        if (const detail::Face *face = detail::defaultFace())
            setFace(resolved, *face);
    QFont f;
    f.setFamilies({QString::fromStdString(resolved.family_)});
    if (!resolved.style_.empty())
        f.setStyleName(QString::fromStdString(resolved.style_));
    // The weight is clamped to 1 to 1000, the range QFont accepts.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(resolved.weight_, 1, 1000)));
    f.setItalic(resolved.italic_);
    f.setStretch(resolved.stretch_);
    // Sized in device pixels of the printer, so the size is in real points on paper.
    const double pixels = std::max(0.0, font.nominalPointSize) * resolution / 72.0;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setUnderline(font.underscore);
    // Without kerning or hinting, a text's advance is the plain sum of its glyph advances at the
    // exact pixel size.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Only the face fields change; nominalPointSize, underscore and the presentation space stay as
// they are.
bool XbpFont::create() {
    const detail::Face *face = detail::defaultFace();
    if (!face)
        return false;
    Access::setFace(*this, *face);
    return true;
}

std::vector<XbpFont> XbpFont::list() const {
    std::vector<XbpFont> fonts;
    for (const detail::Face &face : detail::installedFaces()) {
        // Each entry carries this font's presentation space and point size, with only the face
        // taken from the installed face.
        XbpFont f(ps_);
        Access::setFace(f, face);
        f.nominalPointSize = nominalPointSize;
        fonts.push_back(std::move(f));
    }
    return fonts;
}

// ---- presentation space -----------------------------------------------------------------

namespace {
// Every created presentation space in order of creation; the last one is the default. destroy,
// which the destructor calls, removes a space, so no entry outlives its object.
std::vector<XbpPresSpace *> &liveSpaces() {
    static std::vector<XbpPresSpace *> spaces;
    return spaces;
}
} // namespace

struct XbpPresSpace::Impl {
    std::shared_ptr<XbpPrinter> device;
    Size size;
    Point current;
    XbpFont font; // the current font; without a face it is the default face
    bool created = false;

    // Device pixels per 0.1 mm.
    static double scale() { return kResolution / 254.0; }
    QFont qfont() const { return Access::qfont(font, kResolution); }
    // The open job's painter, or nullptr.
    QPainter *painter() const {
        Access::PrinterImpl *p = Access::printer(device.get());
        return p && p->painter.isActive() ? &p->painter : nullptr;
    }
    // A point of the space in device pixels from the paper's top-left corner.
    QPointF toDevice(Point pt) const {
        // The paper size is read on each call, so the mapping follows the device's orientation at
        // the time of drawing.
        const PaperSize paper = device->paperSize();
        const double k = scale();
        // The x offset is the left edge; y is flipped from the bottom edge. For example, on A4
        // portrait with 4.2 mm edges, point (0, 0) maps to (42 × 4.724, (2970 − 42) × 4.724),
        // about (198.4, 13833.1).
        return {(paper[2] + pt.x) * k, (paper[1] - paper[3] - pt.y) * k};
    }
};

XbpPresSpace::XbpPresSpace() : d_(std::make_unique<Impl>()) {}

XbpPresSpace::~XbpPresSpace() {
    destroy();
}

bool XbpPresSpace::create(std::shared_ptr<XbpPrinter> device, Size size) {
    // Re-creating first removes the space from the live list, so it is pushed again at the end and
    // becomes the default.
    destroy();
    if (!device)
        return false;
    d_->device = std::move(device);
    d_->size = size;
    d_->current = {};
    // A fresh font tied to this space, with an empty family, so text uses the default face until
    // graSetFont.
    d_->font = XbpFont(this);
    d_->created = true;
    liveSpaces().push_back(this);
    return true;
}

void XbpPresSpace::destroy() {
    if (!d_->created)
        return;
    auto &spaces = liveSpaces();
    spaces.erase(std::remove(spaces.begin(), spaces.end(), this), spaces.end());
    d_->device.reset();
    d_->created = false;
}

bool XbpPresSpace::isCreated() const {
    return d_->created;
}

XbpPrinter *XbpPresSpace::device() const {
    return d_->device.get();
}

Size XbpPresSpace::size() const {
    return d_->size;
}

XbpPresSpace *defaultPresSpace() {
    const auto &spaces = liveSpaces();
    return spaces.empty() ? nullptr : spaces.back();
}

namespace {
// A null ps means the default space. Any space that is not created yields nullptr, which makes
// every gra* call fail or return zeros.
Access::SpaceImpl *spaceOrDefault(XbpPresSpace *ps) {
    Access::SpaceImpl *d = Access::space(ps ? ps : defaultPresSpace());
    return d && d->created ? d : nullptr;
}
} // namespace

bool graStringAt(XbpPresSpace *ps, Point pos, std::string_view oemText) {
    Access::SpaceImpl *d = spaceOrDefault(ps);
    if (!d)
        return false;
    const QString text = fromOem(oemText);
    const QFont font = d->qfont();
    // The advance is measured in device pixels and divided by scale() to get 0.1 mm, then rounded
    // to a whole tenth.
    const double advance = QFontMetricsF(font).horizontalAdvance(text) / d->scale();
    d->current = {pos.x + static_cast<int>(std::lround(advance)), pos.y};
    QPainter *painter = d->painter();
    if (!painter)
        return false;
    painter->setFont(font);
    // The pen is set on every call because the painter is shared with graLine, which sets its own
    // pen.
    painter->setPen(QPen(Qt::black));
    painter->drawText(d->toDevice(pos), text);
    return true;
}

std::array<Point, 4> graQueryTextBox(XbpPresSpace *ps, std::string_view oemText) {
    Access::SpaceImpl *d = spaceOrDefault(ps);
    if (!d)
        return {};
    // These metrics use the same QFont that graStringAt draws with, so the box matches the drawn
    // text.
    const QFontMetricsF metrics(d->qfont());
    const double k = d->scale();
    const int right = static_cast<int>(std::lround(metrics.horizontalAdvance(fromOem(oemText)) / k));
    const int top = static_cast<int>(std::lround(metrics.ascent() / k));
    // The descent is positive in Qt and is negated because y grows upwards in the space.
    const int bottom = -static_cast<int>(std::lround(metrics.descent() / k));
    return {Point{0, top}, Point{0, bottom}, Point{right, top}, Point{right, bottom}};
}

Point graPos(XbpPresSpace *ps) {
    Access::SpaceImpl *d = spaceOrDefault(ps);
    return d ? d->current : Point{};
}

bool graLine(XbpPresSpace *ps, std::optional<Point> start, Point end) {
    Access::SpaceImpl *d = spaceOrDefault(ps);
    if (!d)
        return false;
    // The start falls back to the current point before that point is moved to end.
    const Point from = start.value_or(d->current);
    d->current = end;
    QPainter *painter = d->painter();
    if (!painter)
        return false;
    // A rule 0.1 mm wide that ends where it is told to.
    painter->setPen(QPen(QBrush(Qt::black), d->scale(), Qt::SolidLine, Qt::FlatCap));
    painter->drawLine(d->toDevice(from), d->toDevice(end));
    return true;
}

bool graSetFont(XbpPresSpace *ps, const XbpFont &font) {
    Access::SpaceImpl *d = spaceOrDefault(ps);
    if (!d)
        return false;
    // The font is copied, so later changes to the caller's font have no effect until graSetFont is
    // called again.
    d->font = font;
    return true;
}

} // namespace rt::print
