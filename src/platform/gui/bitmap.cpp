/*
 * Keeps an off-screen image for a part's window and lets drawing calls paint into it from any
 * thread under one recursive lock. A Hook, installed as an event filter on the window, resizes the
 * image on resize events and, on paint events, first runs the part's paint callback and then
 * copies the image onto the window. Drawing functions convert bottom-left coordinates with toQt,
 * paint into the image and report the area to changed, which asks for a repaint directly on the
 * GUI thread or through a queued call from others. XbpBitmap holds a picture loaded from bytes or
 * a file and draws it through the space.
 */
#include "platform/gui/bitmap.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/file/file.h"
#include "platform/gui/part.h"

namespace rt::gui {

QRgb graColor(long index) {
    static const QRgb table[] = {
        qRgb(255, 255, 255), // background (white)
        qRgb(0, 0, 255),     qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(0, 255, 0),
        qRgb(0, 255, 255),   qRgb(255, 255, 0),   qRgb(0, 0, 0),       qRgb(128, 128, 128),
        qRgb(0, 0, 128),     qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(0, 128, 0),
        qRgb(0, 128, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
    };
    // White and Black are negative indexes outside the table; any index other than those and 0 to
    // 15 gives black.
    if (index == gra::White)
        return qRgb(255, 255, 255);
    if (index == gra::Black)
        return qRgb(0, 0, 0);
    if (index >= 0 && index <= 15)
        return table[index];
    return qRgb(0, 0, 0);
}

// Watches the device's window on the GUI thread: repaints show the image after the part's
// paint callback, resizes resize the image; repaint requests from other threads arrive here.
class XbpPresSpace::Hook : public QObject {
public:
    // widget_ is a QPointer, so a window destroyed first leaves it null and the hook then neither
    // repaints nor removes its filter.
    Hook(XbpPresSpace *ps, QWidget *w) : ps_(ps), widget_(w) { w->installEventFilter(this); }
    ~Hook() override {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    void repaint(const QRect &r) {
        if (widget_)
            widget_->update(r);
    }
    QWidget *widget() const { return widget_; }

protected:
    // Returning false lets the window handle every event as usual after the hook.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != widget_)
            return false;
        if (event->type() == QEvent::Resize) {
            const QSize s = static_cast<QResizeEvent *>(event)->size();
            ps_->resizeImage(s.width(), s.height());
        } else if (event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            // The callback runs before the lock is taken here, and what it draws (locking for
            // itself) is in the image shown next.
            ps_->paintRequest(r);
            QPainter p(widget_);
            std::lock_guard<std::recursive_mutex> lk(ps_->mutex_);
            p.drawImage(r, ps_->image_, r);
        }
        return false;
    }

private:
    XbpPresSpace *ps_;
    QPointer<QWidget> widget_;
};

XbpPresSpace::XbpPresSpace() = default;
XbpPresSpace::~XbpPresSpace() { destroy(); }

bool XbpPresSpace::create(XbpPart *device) {
    // Unbinds any earlier window first; a part without a widget leaves the space uncreated.
    destroy();
    if (!device || !device->widget())
        return false;
    device_ = device;
    QWidget *w = device->widget();
    hook_ = new Hook(this, w);
    // The image starts at the window's size; later sizes come from the hook's resize events.
    resizeImage(w->width(), w->height());
    return true;
}

void XbpPresSpace::destroy() {
    // Deleting the hook removes its filter, so no paint or resize event reaches this space
    // afterwards.
    delete hook_;
    hook_ = nullptr;
    device_ = nullptr;
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    image_ = QImage();
}

bool XbpPresSpace::isCreated() const { return hook_ != nullptr; }

Size XbpPresSpace::size() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return {image_.width(), image_.height()};
}

void XbpPresSpace::resizeImage(int w, int h) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // A zero or negative size leaves a null image, which box and drawImage then skip.
    if (w <= 0 || h <= 0) {
        image_ = QImage();
        return;
    }
    if (image_.width() == w && image_.height() == h)
        return;
    QImage next(w, h, QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::transparent);
    if (!image_.isNull()) {
        // Bottom-left origin: what was drawn keeps its place above the bottom edge.
        QPainter p(&next);
        // An image 100 high grown to 120 is drawn at y 20, so its bottom row 99 lands on the new
        // bottom row 119 and the new top rows stay transparent; a shrink cuts rows off the top.
        p.drawImage(QPointF(0, h - image_.height()), image_);
    }
    image_ = std::move(next);
}

void XbpPresSpace::paintRequest(const QRect &r) {
    if (!device_ || !device_->paint)
        return;
    int h = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(mutex_);
        h = image_.height();
    }
    // Qt's rows run down from the top: with h 100 a rectangle over rows 10 to 19 becomes y 80 to
    // 89 here, bottom-left first.
    const Point from{r.left(), h - 1 - r.bottom()};
    const Point to{r.right(), h - 1 - r.top()};
    Callback cb = device_->paint;
    // While painting_ is set, changed asks for no repaint, since the image is drawn onto the
    // window right after the callback.
    painting_ = true;
    cb(from, to, device_);
    painting_ = false;
}

QRectF XbpPresSpace::toQt(double x1, double y1, double x2, double y2) const {
    const double h = image_.height();
    const double l = std::min(x1, x2), r = std::max(x1, x2);
    const double b = std::min(y1, y2), t = std::max(y1, y2);
    // Both corners are inclusive, hence the +1: with h 100, a box from {10, 10} to {19, 19}
    // becomes a 10 by 10 Qt rectangle at x 10, y 80.
    return QRectF(l, h - 1 - t, r - l + 1, t - b + 1);
}

void XbpPresSpace::changed(const QRectF &area) {
    if (!hook_)
        return;
    // Grown by one pixel on each side to cover the anti-aliased edges of fractional coordinates.
    const QRect r = area.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (QThread::currentThread() == hook_->thread()) {
        if (!painting_)
            hook_->repaint(r);
        return;
    }
    // Another thread drew: the window is the GUI thread's, so only a repaint is asked for.
    QMetaObject::invokeMethod(hook_, [h = hook_, r] { h->repaint(r); }, Qt::QueuedConnection);
}

void XbpPresSpace::setAreaColor(long color) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    areaColor_ = color;
}

void XbpPresSpace::box(double x1, double y1, double x2, double y2, int style) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    const QRectF r = toQt(x1, y1, x2, y2);
    // Inside a path nothing is drawn and no repaint is asked for; the rectangle only becomes part
    // of a later clip.
    if (inPath_) {
        path_.addRect(r);
        return;
    }
    if (image_.isNull())
        return;
    {
        QPainter p(&image_);
        if (clipOn_)
            p.setClipPath(clip_);
        // The fill uses the area colour; the outline here is always black.
        const QColor c = QColor::fromRgb(graColor(areaColor_));
        if (style == gra::Fill || style == gra::OutlineFill)
            p.fillRect(r, c);
        if (style != gra::Fill) {
            p.setPen(QColor::fromRgb(graColor(gra::Black)));
            // A one-pixel pen draws past the rectangle's right and bottom edge, so the rectangle
            // is shrunk by one to stay on the pixels the box covers.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    changed(r);
}

void XbpPresSpace::pathBegin() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // A new path starts empty; pathEnd keeps it, so pathClip can take it after the path is closed.
    path_ = QPainterPath();
    inPath_ = true;
}

void XbpPresSpace::pathEnd() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    inPath_ = false;
}

void XbpPresSpace::pathClip(bool on) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    clipOn_ = on;
    // The clip is a copy of the path at this call; turning clipping off keeps that copy but stops
    // using it.
    if (on)
        clip_ = path_;
}

bool XbpPresSpace::drawImage(const QImage &picture, RectF target, RectF source) {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (image_.isNull() || picture.isNull())
        return false;
    const QRectF t = toQt(target.x1, target.y1, target.x2, target.y2);
    // The source flips y from the bottom-left: {0, 0, w, h} becomes the whole picture from Qt's 0,
    // 0; unlike the target, its corners are not inclusive.
    const QRectF s(source.x1, picture.height() - source.y2, source.x2 - source.x1, source.y2 - source.y1);
    // A source with no width or height, or a target with a non-finite size, draws nothing and
    // answers false.
    if (!(t.width() > 0 && t.height() > 0 && s.width() > 0 && s.height() > 0) || !std::isfinite(t.width() + t.height()))
        return false;
    {
        QPainter p(&image_);
        if (clipOn_)
            p.setClipPath(clip_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(t, picture, s);
    }
    changed(t);
    return true;
}

QImage XbpPresSpace::image() {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // A copy, so the caller can keep it after the lock is released while drawing goes on.
    return image_.copy();
}

// ---- XbpBitmap ------------------------------------------------------------------------------

bool XbpBitmap::setBuffer(std::string_view bytes, int) {
    QImage next;
    // loadFromData picks the format from the bytes, so the format argument is not used; on failure
    // image_ keeps the old picture.
    if (!next.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size())))
        return false;
    image_ = std::move(next);
    return true;
}

std::string XbpBitmap::buffer() const {
    if (image_.isNull())
        return {};
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // Written as BMP whatever format the picture was read from.
    image_.save(&buf, "BMP");
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

bool XbpBitmap::loadFile(std::string_view name) {
    const auto path = rt::file::resolve(name);
    // A name that does not resolve fails without touching the current picture.
    if (path.empty())
        return false;
    QImage next;
    if (!next.load(QString::fromStdString(path.string())))
        return false;
    image_ = std::move(next);
    return true;
}

bool XbpBitmap::draw(XbpPresSpace &ps, RectF target, RectF source, int, int) {
    // rop and mode are not used.
    return ps.drawImage(image_, target, source);
}

} // namespace rt::gui
