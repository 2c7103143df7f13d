#pragma once
// A picture control for record forms: shows the bitmap held in a memo field, scaled to the
// control keeping its aspect ratio and centred, and takes part in the data-link protocol
// (loaded with setData, replaced by loadFile, stored with getData).
#include <optional>
#include <string>

#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"

namespace kw {

class BitmapRef : public rt::gui::PartClass<"BitmapRef", rt::gui::XbpStatic>, public rt::gui::DataRef {
public:
    BitmapRef(rt::gui::XbpPart *parent = nullptr, rt::gui::XbpPart *owner = nullptr,
              rt::gui::Point pos = {}, rt::gui::Size size = {}, bool visible = true);
    ~BitmapRef() override;

    rt::gui::XbpPart &create() override;
    void destroy() override;

    // Loads the picture from bytes (from the data link without them) and shows it.
    using DataRef::setData;
    void setData(const rt::Value &value) override;
    // Stores the picture's bytes through the data link unless the control is empty.
    rt::Value getData() override;
    rt::Value editValue() const override { return rt::Value(rt::Bytes{editBuffer()}); }
    std::string editBuffer() const { return oBmp.buffer(); }

    // Paints the control; aClip the rectangle to repaint (the whole control when none).
    bool draw(std::optional<rt::gui::RectF> aClip = std::nullopt);
    // Loads a bitmap file; changed() tells whether it was loaded.
    bool loadFile(const std::string &cBitmap);

    bool autoScale = true;

    bool isEmpty() const { return lIsEmpty; }
    rt::gui::XbpPresSpace &presSpace() { return oPS; }

protected:
    rt::gui::XbpBitmap oBmp;
    rt::gui::XbpPresSpace oPS;
    bool lIsEmpty = true;
};

// Lets the user choose a bitmap file ("*.BMP", starting in the folder of the last choice) and
// loads it into oBmpRef; the chosen path, nothing when cancelled.
std::optional<std::string> GetBitmapFile(BitmapRef *oBmpRef);

} // namespace kw
