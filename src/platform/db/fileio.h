#pragma once
// Small POSIX, byte-order and text helpers of the table engine and its index files (not part of
// its interface). Their files are read and written through the program's I/O seam, whose calls
// and helpers (readAt, writeAt, syncFile, WorkFile, ...) are reachable as io:: here too.
#include "platform/core/error.h"
#include "platform/io/io.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rt::db::io {

using namespace ::rt::io;

[[noreturn]] void fail(ErrorKind kind, std::string description, const std::filesystem::path &file,
                       int osCode = 0);

// Open-file-description locks: they belong to this open of the file, not to the process.
enum class Lock { Read, Write, Unlock };
bool lockRange(int fd, Lock type, std::int64_t start, std::int64_t length, bool wait = false);
// The length of a lock that another open of the file holds against this one (0: none).
std::int64_t heldLength(int fd, Lock type, std::int64_t start, std::int64_t length);

// A sibling of a file with another extension, found whatever the case of its name.
std::filesystem::path findSibling(const std::filesystem::path &file, std::string_view extension);

// Numbers in the files: little-endian (tables, DBT memos, index files), and big-endian in
// FoxPro memos (rd16be, rd32be, wr16be, wr32be). Inline: the index pages read and write them in their loops.
inline std::uint16_t rd16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t rd32(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t rd64(const unsigned char *p) { return rd32(p) | static_cast<std::uint64_t>(rd32(p + 4)) << 32; }
inline void wr16(unsigned char *p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void wr32(unsigned char *p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void wr64(unsigned char *p, std::uint64_t v) {
    wr32(p, static_cast<std::uint32_t>(v));
    wr32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint32_t rd32be(const unsigned char *p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint16_t rd16be(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline void wr16be(unsigned char *p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void wr32be(unsigned char *p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Names (aliases, fields, engines) compare case-blind in ASCII.
inline std::string upperAscii(std::string_view s) {
    std::string u(s);
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

} // namespace rt::db::io
