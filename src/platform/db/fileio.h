#pragma once
// Small POSIX and text helpers of the table engine (not part of its interface).
#include "platform/core/error.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rt::db::io {

[[noreturn]] void fail(ErrorKind kind, std::string description, const std::filesystem::path &file,
                       int osCode = 0);

// Whole reads and writes at an offset; a short read returns the bytes there were.
std::size_t readAt(int fd, char *buffer, std::size_t count, std::int64_t offset,
                   const std::filesystem::path &file);
void writeAt(int fd, const char *data, std::size_t count, std::int64_t offset,
             const std::filesystem::path &file);
std::int64_t fileSize(int fd, const std::filesystem::path &file);
void syncFile(int fd, const std::filesystem::path &file);
void syncFolder(const std::filesystem::path &folder);

// Open-file-description locks: they belong to this open of the file, not to the process.
enum class Lock { Read, Write, Unlock };
bool lockRange(int fd, Lock type, std::int64_t start, std::int64_t length, bool wait = false);

// A sibling of a file with another extension, found whatever the case of its name.
std::filesystem::path findSibling(const std::filesystem::path &file, std::string_view extension);

std::uint32_t le32(const unsigned char *p);
std::uint16_t le16(const unsigned char *p);
void putLe32(unsigned char *p, std::uint32_t v);
void putLe16(unsigned char *p, std::uint16_t v);
std::uint32_t be32(const unsigned char *p);
void putBe32(unsigned char *p, std::uint32_t v);

// Names (aliases, fields, engines) compare case-blind in ASCII.
inline std::string upperAscii(std::string_view s) {
    std::string u(s);
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

} // namespace rt::db::io
