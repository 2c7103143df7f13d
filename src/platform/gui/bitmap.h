#pragma once
// Drawing on a control: a presentation space bound to a part's window, the area drawing
// functions with path clipping, and bitmaps loaded from files and from bytes.
//
// A presentation space keeps an image the size of its part; drawing goes into that image
// (under the space's lock, from any thread) and the part's window shows it. When the window
// system asks the part to repaint, the space first runs the part's paint callback with the
// rectangle to repaint (mp1 its bottom-left, mp2 its top-right pixel, both as Points), on the
// GUI thread, and then shows the image. Drawing from another thread only asks the GUI thread
// for a repaint (queued); it never touches the window itself.
//
// Coordinates: pixels, origin at the bottom-left corner, y upwards; a box from {x1, y1} to
// {x2, y2} covers both corner pixels. Fractional coordinates are kept (anti-aliased edges).
#include <QImage>
#include <QPainterPath>
#include <QPointer>

#include <mutex>
#include <string>
#include <string_view>

#include "platform/gui/types.h"

class QObject;

namespace rt::gui {

class XbpPart;

// Area colours of the drawing functions.
namespace gra {
inline constexpr long White = -2;
inline constexpr long Black = -1;
inline constexpr long Background = 0;
inline constexpr long Blue = 1;
inline constexpr long Red = 2;
inline constexpr long Pink = 3;
inline constexpr long Green = 4;
inline constexpr long Cyan = 5;
inline constexpr long Yellow = 6;
inline constexpr long Neutral = 7;
inline constexpr long DarkGray = 8;
inline constexpr long DarkBlue = 9;
inline constexpr long DarkRed = 10;
inline constexpr long DarkPink = 11;
inline constexpr long DarkGreen = 12;
inline constexpr long DarkCyan = 13;
inline constexpr long Brown = 14;
inline constexpr long PaleGray = 15;
// Box styles.
inline constexpr int Outline = 0;
inline constexpr int Fill = 1;
inline constexpr int OutlineFill = 2;
} // namespace gra

// The RGB colour of an area colour index.
QRgb graColor(long index);

struct RectF {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const RectF &) const = default;
};

class XbpPresSpace {
public:
    XbpPresSpace();
    ~XbpPresSpace();
    XbpPresSpace(const XbpPresSpace &) = delete;
    XbpPresSpace &operator=(const XbpPresSpace &) = delete;

    // Binds the space to the part's window (created): its image takes the window's size.
    bool create(XbpPart *device);
    void destroy();
    bool isCreated() const;

    // Drawing from two threads: each drawing between lock() and unlock() (the drawing
    // functions lock for themselves as well; the lock may be taken again by its holder).
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // The size of the image (the window's), also from other threads.
    Size size();

    // setAttrArea: element 1, the area colour.
    void setAreaColor(long color);
    long areaColor() const { return areaColor_; }

    // GraBox: inside a path the box only adds to the path; else drawn with the style.
    void box(double x1, double y1, double x2, double y2, int style = gra::Outline);
    // GraPathBegin / GraPathEnd / GraPathClip.
    void pathBegin();
    void pathEnd();
    void pathClip(bool on);
    bool isClipped() const { return clipOn_; }

    // Draws an image into target from source (source in the image's pixels, bottom-left origin,
    // {0, 0, width, height} the whole image), stretched. False when nothing could be drawn.
    bool drawImage(const QImage &image, RectF target, RectF source);

    // A copy of what the space shows (tests, printing).
    QImage image();

private:
    class Hook;
    friend class Hook;
    QRectF toQt(double x1, double y1, double x2, double y2) const;
    void changed(const QRectF &area);
    void resizeImage(int w, int h);
    void paintRequest(const QRect &qtRect);

    std::recursive_mutex mutex_;
    QImage image_;
    long areaColor_ = gra::Background;
    bool inPath_ = false;
    bool clipOn_ = false;
    bool painting_ = false;
    QPainterPath path_, clip_;
    XbpPart *device_ = nullptr;
    Hook *hook_ = nullptr; // lives on the GUI thread
};

// Format of bitmap bytes: what buffer() hands out (BMP file bytes).
inline constexpr int BitmapBuffer = 512;

class XbpBitmap {
public:
    bool create(XbpPresSpace *ps = nullptr) { ps_ = ps; return true; }
    void destroy() { image_ = QImage(); ps_ = nullptr; }

    // Loads bytes; nFormat BitmapBuffer (other values are read by content as well). False when
    // the bytes are no picture (the bitmap keeps what it held).
    bool setBuffer(std::string_view bytes, int nFormat = BitmapBuffer);
    // The picture's bytes ("" when it holds none).
    std::string buffer() const;
    // Loads a picture file (program path, resolved like every program path).
    bool loadFile(std::string_view name);
    int xSize() const { return image_.width(); }
    int ySize() const { return image_.height(); }
    const QImage &image() const { return image_; }

    // Draws the picture into ps stretched from source to target. rop and mode are accepted
    // for the program's calls; the picture is always stretched smoothly.
    bool draw(XbpPresSpace &ps, RectF target, RectF source, int rop = 0, int mode = 0);

private:
    QImage image_;
    XbpPresSpace *ps_ = nullptr;
};

} // namespace rt::gui
