/*
 * Shows a picture in a raised static box and ties it to a data link. create builds a presentation
 * space on the control and a bitmap on that space, and routes paint events to draw. setData and
 * loadFile fill the bitmap and set lIsEmpty, which draw reads to choose between a bare background
 * and the picture. GetBitmapFile drives loadFile from a file dialog and keeps the chosen folder
 * between calls.
 */
#include "forms/bitmapref.h"

#include "platform/file/file.h"
#include "platform/gui/filedialog.h"

namespace gui = rt::gui;

namespace kw {

BitmapRef::BitmapRef(gui::XbpPart *parent, gui::XbpPart *owner, gui::Point pos, gui::Size size, bool visible)
    : PartClass(parent, owner, pos, size, visible) {
    setType(gui::StaticRaisedBox);
}

BitmapRef::~BitmapRef() {
    // The bitmap goes first because it was created on oPS; this is the reverse of the order in
    // create.
    oBmp.destroy();
    oPS.destroy();
}

gui::XbpPart &BitmapRef::create() {
    XbpStatic::create();
    oPS.create(this);
    oBmp.create(&oPS);
    oPS.setAreaColor(gui::gra::PaleGray);
    // The paint event's two points are the corners of the area to repaint, and they become draw's
    // clip rectangle.
    paint = [this](const gui::Param &mp1, const gui::Param &mp2, gui::XbpPart *) {
        const gui::Point a = mp1.point(), b = mp2.point();
        draw(gui::RectF{double(a.x), double(a.y), double(b.x), double(b.y)});
    };
    return *this;
}

void BitmapRef::destroy() {
    oBmp.destroy();
    oPS.destroy();
    XbpStatic::destroy();
}

void BitmapRef::setData(const rt::Value &value) {
    // Only bytes or text can hold a picture; any other kind of value leaves bytes empty, so the
    // control shows as empty.
    std::string bytes;
    if (value.isBytes())
        bytes = value.bytes().data;
    else if (value.isText())
        bytes = value.text();
    original_ = value;
    // Bytes that are no picture show nothing, like an empty field.
    lIsEmpty = bytes.empty() || !oBmp.setBuffer(bytes, gui::BitmapBuffer);
    changed_ = false;
    draw();
}

rt::Value BitmapRef::getData() {
    const rt::Value bytes(rt::Bytes{oBmp.buffer()});
    // An empty control stores nothing through the link, but the bytes are still answered.
    if (link_ && !lIsEmpty) {
        gui::DataLink link = link_;
        link(bytes);
    }
    return bytes;
}

bool BitmapRef::loadFile(const std::string &cBitmap) {
    changed_ = oBmp.loadFile(cBitmap);
    // A failed load leaves lIsEmpty as it was.
    if (changed_)
        lIsEmpty = false;
    return changed_;
}

bool BitmapRef::draw(std::optional<gui::RectF> aClip) {
    if (!oPS.isCreated())
        return false;
    const gui::Size s = currentSize();
    const double w = s.width, h = s.height;
    const gui::RectF clip = aClip.value_or(gui::RectF{1, 1, w - 1, h - 1});

    oPS.lock();
    oPS.pathBegin();
    // The clip box grown by one pixel on each side becomes the clip path, so the background fill
    // touches only the area being repainted.
    oPS.box(clip.x1 - 1, clip.y1 - 1, clip.x2 + 1, clip.y2 + 1, gui::gra::OutlineFill);
    oPS.pathEnd();
    oPS.pathClip(true);
    oPS.box(1, 1, w - 2, h - 2, gui::gra::Fill);
    if (lIsEmpty) {
        oPS.pathClip(false);
        oPS.unlock();
        return false;
    }
    const double xs = oBmp.xSize(), ys = oBmp.ySize();
    const gui::RectF source{0, 0, xs, ys};
    gui::RectF target{1, 1, w - 2, h - 2};
    if (autoScale) {
        // Example: a 202x102 control gives an inner target of 200 by 100. A 400x100 bitmap has
        // aspect 4, so y2 becomes 50, and the centring below moves y1 to 26 and y2 to 75.
        const double aspect = ys == 0 ? 0 : xs / ys;
        if (aspect > 1)
            target.y2 = target.x2 / aspect;
        else
            target.x2 = target.y2 * aspect;
    } else {
        target.x2 = xs;
        target.y2 = ys;
    }
    // Only a side shorter than the inner area is centred. A larger side, which can happen without
    // autoScale, keeps its origin at 1.
    if (target.x2 < w - 2) {
        const double d = (w - 2 - target.x2) / 2;
        target.x1 += d;
        target.x2 += d;
    }
    if (target.y2 < h - 2) {
        const double d = (h - 2 - target.y2) / 2;
        target.y1 += d;
        target.y2 += d;
    }
    const bool ok = oBmp.draw(oPS, target, source, 0, 3);
    oPS.pathClip(false);
    oPS.unlock();
    return ok;
}

namespace {
std::optional<std::string> cPath; // the folder of the last choice, kept while the program runs
} // namespace

std::optional<std::string> GetBitmapFile(BitmapRef *oBmpRef) {
    const std::string dir = rt::file::curDir();
    // Example: drive C with current folder DATA gives "C:\DATA\", and an empty folder gives "C:\".
    const std::string current = rt::file::curDrive() + ":\\" + (dir.empty() ? "" : dir + "\\");
    if (!cPath)
        cPath = current;
    gui::XbpFileDialog dlg;
    dlg.create();
    std::optional<std::string> chosen = dlg.open(*cPath + "*.BMP");
    dlg.destroy();
    if (chosen) {
        // A file outside drive C comes back as a Linux path.
        const size_t cut = chosen->find_last_of("\\/");
        // Keeps the chosen file's folder with its trailing separator; a name with no separator
        // leaves the last folder in place.
        if (cut != std::string::npos)
            cPath = chosen->substr(0, cut + 1);
        oBmpRef->loadFile(*chosen);
        oBmpRef->draw();
    }
    return chosen;
}

} // namespace kw
