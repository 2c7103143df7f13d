#pragma once
// The file-open dialog (Qt's own, so that it looks and works the same everywhere).
#include <optional>
#include <string>

#include "platform/gui/part.h"

namespace rt::gui {

class XbpFileDialog : public PartClass<"XbpFileDialog", XbpPart> {
public:
    using PartClass::PartClass;
    XbpPart &create() override { return *this; } // the dialog window exists only in open()

    void setTitle(const std::string &title) { title_ = title; } // OEM
    const std::string &title() const { return title_; }

    // Shows the dialog, modal. mask: the program's file mask, a folder part and a
    // pattern ("\*.*", "c:\kolliwerk\*.txt", "*.BMP"); the folder is resolved like every
    // program path. Answers the chosen file's full path, nothing when cancelled. A file
    // below the program's drive C: comes back in the program's spelling ("c:\dir\file.txt"),
    // any other as its Linux path.
    std::optional<std::string> open(const std::string &mask = "*.*");

private:
    std::string title_;
};

} // namespace rt::gui
