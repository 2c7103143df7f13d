#pragma once
// A DBF file read straight from its bytes, without the table engine: what the benchmarks check
// the files of the engine (and of the library beside it) against. Only what a check needs: the
// field descriptors, the records with their delete marks, each field's stored bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

struct DbfField {
    std::string name;
    char type = 0;
    int width = 0, decimals = 0;
    std::size_t offset = 0; // in the record, after the delete mark
};

class DbfFile {
public:
    // The file is mapped, not read whole: a table of a gigabyte costs no copy. Throws
    // std::runtime_error when the file cannot be read or its header does not hold.
    explicit DbfFile(const std::filesystem::path &file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot read " + file.string());
        }
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ > 0) {
            void *m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            bytes_ = m == MAP_FAILED ? nullptr : static_cast<const char *>(m);
        }
        ::close(fd);
        if (!bytes_ || size_ < 33)
            throw std::runtime_error(file.string() + ": no table header");
        auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(bytes_[at]); };
        auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(u8(at) | u8(at + 1) << 8); };
        count_ = u16(4) | u16(6) << 16;
        header_ = u16(8);
        length_ = u16(10);
        std::size_t offset = 1;
        for (std::size_t at = 32; at + 32 <= header_ && u8(at) != 0x0d; at += 32) {
            DbfField f;
            f.name.assign(bytes_ + at, strnlen(bytes_ + at, 11));
            f.type = bytes_[at + 11];
            f.width = u8(at + 16);
            f.decimals = u8(at + 17);
            f.offset = offset;
            offset += static_cast<std::size_t>(f.width);
            fields_.push_back(f);
        }
        if (offset != length_ || header_ + std::size_t(count_) * length_ > size_)
            throw std::runtime_error(file.string() + ": header and size do not agree");
    }
    ~DbfFile() {
        if (bytes_)
            ::munmap(const_cast<char *>(bytes_), size_);
    }
    DbfFile(const DbfFile &) = delete;
    DbfFile &operator=(const DbfFile &) = delete;

    std::uint32_t count() const { return count_; }
    std::size_t recordLength() const { return length_; }
    const std::vector<DbfField> &fields() const { return fields_; }
    // The field's index, case-blind; -1 when the table has none of that name.
    int field(std::string_view name) const {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].name.size() == name.size() &&
                strncasecmp(fields_[i].name.data(), name.data(), name.size()) == 0)
                return static_cast<int>(i);
        return -1;
    }
    // Records are numbered from 1. The whole record: the delete mark, then the fields.
    std::string_view record(std::uint32_t recno) const {
        if (recno < 1 || recno > count_)
            throw std::out_of_range("no record " + std::to_string(recno));
        return std::string_view(bytes_ + header_ + std::size_t(recno - 1) * length_, length_);
    }
    bool deleted(std::uint32_t recno) const { return record(recno)[0] == '*'; }
    std::string_view value(std::uint32_t recno, int field) const {
        const DbfField &f = fields_.at(static_cast<std::size_t>(field));
        return record(recno).substr(f.offset, static_cast<std::size_t>(f.width));
    }

private:
    const char *bytes_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t count_ = 0;
    std::size_t header_ = 0, length_ = 0;
    std::vector<DbfField> fields_;
};

// A number as a numeric field of that width and decimals stores it, from hundredths: right-
// aligned, a point before the decimals, rounded half away from zero; asterisks when too wide.
inline std::string storedNumber(long long hundredths, int width, int decimals) {
    const bool negative = hundredths < 0;
    unsigned long long v = static_cast<unsigned long long>(negative ? -hundredths : hundredths);
    std::string digits;
    if (decimals >= 2) {
        digits = std::to_string(v / 100);
        std::string frac = std::to_string(v % 100);
        frac.insert(0, 2 - frac.size(), '0');
        digits += '.' + frac + std::string(static_cast<std::size_t>(decimals - 2), '0');
    } else {
        const unsigned long long scale = decimals == 1 ? 10 : 100;
        const unsigned long long r = (v + scale / 2) / scale; // in units of the last decimal
        digits = decimals == 1 ? std::to_string(r / 10) + '.' + std::to_string(r % 10) : std::to_string(r);
    }
    if (negative)
        digits.insert(0, "-");
    if (digits.size() > static_cast<std::size_t>(width))
        return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

// A text as a character field of that width stores it: cut, or padded with blanks.
inline std::string storedText(std::string_view text, int width) {
    std::string s(text.substr(0, static_cast<std::size_t>(width)));
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

// A stored text for a message: control bytes (a NUL where a blank belongs) as \xNN.
inline std::string shown(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace bench
