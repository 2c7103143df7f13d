#pragma once
// Whole files byte for byte, past the program's I/O (the fault seam does not count these).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kwtest {

// The file's bytes as stored; "" when it cannot be read.
inline std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes or empties the file and writes the bytes.
inline void writeFile(const std::filesystem::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace kwtest
