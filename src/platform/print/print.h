#pragma once
// Printing: printer devices (CUPS, found through Qt PrintSupport; each job is painted into a PDF
// and handed to CUPS, as Qt does), presentation spaces in 0.1 mm with the origin at the lower-left
// corner of the printable area and y growing upwards, and the printer's fonts (fontconfig).
//
// Every text in and out - printer names, font names, drawn texts - is OEM (code page 850) bytes.
//
// The caller must have a QGuiApplication (or QApplication) before using anything here: Qt's
// printer plug-in and its font engine need it. CUPS is found the way libcups finds it
// (CUPS_SERVER, ~/.cups/client.conf, /etc/cups/client.conf, then the local scheduler); the first
// call that talks to CUPS fixes the server for the whole process.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::print {

// Positions and sizes in 0.1 mm.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
};

enum class Orientation { Portrait = 1, Landscape = 2 };

// Six numbers in 0.1 mm: paper width, paper height, then the left, bottom, right and top edges of
// the printable area, measured from the lower-left corner of the paper in the current
// orientation. The printable area is (e[4] - e[2]) x (e[5] - e[3]).
using PaperSize = std::array<int, 6>;

// A printer device. Every startDoc/endDoc pair is one print job holding one page.
class XbpPrinter {
public:
    XbpPrinter();
    ~XbpPrinter();
    XbpPrinter(const XbpPrinter &) = delete;
    XbpPrinter &operator=(const XbpPrinter &) = delete;

    // Binds the device to the printer with this device name, or to the default printer when the
    // name is empty. False, and the device stays unbound, when there is no such printer. An
    // unbound device prints nothing and reports a paper size of zeros.
    bool create(std::string_view deviceName = {});
    void destroy(); // discards an open job
    bool isCreated() const;
    std::string devName() const; // empty while unbound

    // The names of the installed printers, in the order CUPS reports them; also while unbound.
    std::vector<std::string> list() const;

    PaperSize paperSize() const;
    Orientation orientation() const;
    // Takes effect for the next job; false while a job is open or the device is unbound.
    bool setOrientation(Orientation orientation);

    // One job: startDoc opens it (false while unbound or when a job is already open), endDoc
    // hands it to the printer (false when CUPS does not take it), abortDoc discards it so that
    // nothing reaches the printer.
    bool startDoc(std::string_view docName = {});
    bool endDoc();
    bool abortDoc();
    bool isPrinting() const;

    // Why the last create, startDoc or endDoc failed, as CUPS or the system says it; empty
    // after a success.
    std::string lastError() const;

private:
    friend struct Access;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class XbpPresSpace;

// A face of a printer in a given size. Entries of list() carry the face; a font object that is
// only created (or never created) stands for the printer's default face.
class XbpFont {
public:
    XbpFont() = default;
    explicit XbpFont(XbpPresSpace *ps) : ps_(ps) {}

    // Makes this the printer's default face (fontconfig's choice for "sans-serif") at
    // nominalPointSize. False when no scalable face is installed.
    bool create();

    // The printer's fonts: one entry per installed face and style, by face name (case-blind),
    // each face as regular, bold, italic, bold italic, then its other weights and widths.
    // "Courier New", "Arial" and "Times New Roman" are listed, with the styles of the face, when
    // fontconfig maps them to their installed metric-compatible face (Liberation Mono, Liberation
    // Sans, Liberation Serif) and no face of that name is installed. Stable between calls.
    std::vector<XbpFont> list() const;

    std::string compoundName;       // "Liberation Mono Bold", "Courier New", ...
    double nominalPointSize = 10.0; // real points, whatever the page unit
    bool underscore = false;        // underlined

    // The installed face behind the entry (UTF-8 family and style as fontconfig names them).
    const std::string &faceFamily() const { return family_; }
    const std::string &faceStyle() const { return style_; }
    XbpPresSpace *presSpace() const { return ps_; }

private:
    friend struct Access;
    XbpPresSpace *ps_ = nullptr;
    std::string family_; // empty: the default face
    std::string style_;
    int weight_ = 400; // Qt weight
    bool italic_ = false;
    int stretch_ = 100;
};

// A drawing surface on a printer device, page unit 0.1 mm, origin at the lower-left corner of the
// printable area (in the device's orientation at the time of drawing), x to the right, y upwards.
class XbpPresSpace {
public:
    XbpPresSpace();
    ~XbpPresSpace();
    XbpPresSpace(const XbpPresSpace &) = delete;
    XbpPresSpace &operator=(const XbpPresSpace &) = delete;

    // Binds the space to the device; size is its extent in 0.1 mm (the printable area's size).
    // The space keeps the device alive. False without a device.
    bool create(std::shared_ptr<XbpPrinter> device, Size size);
    void destroy();
    bool isCreated() const;
    XbpPrinter *device() const;
    Size size() const;

private:
    friend struct Access;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The presentation space the drawing functions use when given none: the one created last that
// still exists; nullptr when there is none.
XbpPresSpace *defaultPresSpace();

// Draws the text with its start point on the baseline at pos in the current font and leaves the
// current point at the end of the text on its baseline. False (the current point moves all the
// same) when no job is open.
bool graStringAt(XbpPresSpace *ps, Point pos, std::string_view oemText);

// The text box of the text in the current font, relative to its start point on the baseline:
// left-top, left-bottom, right-top, right-bottom. Top is the face's ascent and bottom its
// descent below the baseline for every text, the empty one included (which is 0 wide).
std::array<Point, 4> graQueryTextBox(XbpPresSpace *ps, std::string_view oemText);

// The current point.
Point graPos(XbpPresSpace *ps);

// A line from start, or from the current point when start is empty, to end; leaves the current
// point at end. False (the current point moves all the same) when no job is open.
bool graLine(XbpPresSpace *ps, std::optional<Point> start, Point end);

// Makes the font (its face, nominalPointSize and underscore as they are now) the current font.
bool graSetFont(XbpPresSpace *ps, const XbpFont &font);

} // namespace rt::print
