#pragma once
// The installed faces as the printer's font list offers them (internal).
#include <string>
#include <vector>

namespace rt::print::detail {

struct Face {
    std::string compound;   // the name the list shows (UTF-8)
    std::string listFamily; // the face name the list shows ("Courier New")
    std::string family;     // the installed face behind it ("Liberation Mono")
    std::string style;      // fontconfig style ("Bold Italic")
    int weight = 400;       // Qt / OpenType weight
    bool italic = false;
    int stretch = 100;
};

// In list order; read once per process.
const std::vector<Face> &installedFaces();
// fontconfig's choice for "sans-serif" among the installed faces; nullptr when none is installed.
const Face *defaultFace();

} // namespace rt::print::detail
