#include "import/bericht.h"

#include "platform/file/file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kw {

namespace {

namespace f = rt::file;

constexpr long kChunk = 64 * 1024;

bool isOpen(const FileRecord &aFile) { return aFile.nFileHandle >= 0; }

long bufferEnd(const FileRecord &aFile) {
    return aFile.bufferStart + static_cast<long>(aFile.buffer.size());
}

void dropBuffer(FileRecord &aFile) {
    aFile.buffer.clear();
    aFile.bufferStart = aFile.nFilePos;
}

// Makes the byte at the position available in the buffer; false when the file delivers none.
bool fill(FileRecord &aFile) {
    if (aFile.nFilePos >= aFile.bufferStart && aFile.nFilePos < bufferEnd(aFile))
        return true;
    if (!isOpen(aFile))
        return false;
    if (f::seek(aFile.nFileHandle, aFile.nFilePos, f::Origin::Start) != aFile.nFilePos) {
        dropBuffer(aFile);
        return false;
    }
    aFile.buffer.resize(kChunk);
    long got = f::read(aFile.nFileHandle, aFile.buffer.data(), kChunk);
    aFile.buffer.resize(static_cast<std::size_t>(std::max(got, 0L)));
    aFile.bufferStart = aFile.nFilePos;
    return got > 0;
}

// Nothing came although the size said more was there: end the file instead of reading again.
void noteEmptyRead(FileRecord &aFile) {
    if (aFile.nFilePos != aFile.nFileSize)
        aFile.readFailed = true;
}

// The first TAB or LF in [begin, end), or end. Eight bytes are looked at together: a byte
// equal to TAB or LF turns into a zero byte of the word XORed with it.
const char *separator(const char *begin, const char *end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const char *p = begin;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t tab = w ^ (kOnes * '\t'), lf = w ^ (kOnes * '\n');
        if ((((tab - kOnes) & ~tab) | ((lf - kOnes) & ~lf)) & kHighs)
            break;
        p += 8;
    }
    while (p != end && *p != '\t' && *p != '\n')
        ++p;
    return p;
}

void moveTo(FileRecord &aFile, long offset) {
    aFile.nFilePos = offset;
    aFile.readFailed = false;
    aFile.lineEnded = true;
}

} // namespace

FileRecord F_Use(std::string_view cFileName) {
    FileRecord aFile;
    aFile.nFileHandle = f::open(cFileName, f::Mode::Read);
    if (f::lastError() == 0 && aFile.nFileHandle >= 0) {
        long size = f::seek(aFile.nFileHandle, 0, f::Origin::End);
        aFile.nFileSize = std::max(size, 0L);
        f::seek(aFile.nFileHandle, 0, f::Origin::Start);
    }
    return aFile;
}

void F_GoTop(FileRecord &aFile) { moveTo(aFile, 0); }

void F_GoBottom(FileRecord &aFile) {
    if (!isOpen(aFile)) {
        moveTo(aFile, 0);
        return;
    }
    long end = f::seek(aFile.nFileHandle, 0, f::Origin::End);
    dropBuffer(aFile);
    moveTo(aFile, std::max(end, 0L));
}

long F_Skip(FileRecord &aFile, long nBytes) {
    if (!isOpen(aFile)) {
        moveTo(aFile, 0);
        return 0;
    }
    // The seek goes from the position the caller sees, not from where the read-ahead left the
    // system's file pointer; a seek before the start is refused and moves nothing.
    long target = aFile.nFilePos + nBytes;
    if (target >= 0)
        moveTo(aFile, target);
    return aFile.nFilePos;
}

std::string F_Read(FileRecord &aFile, long nBytes) {
    std::string out;
    if (nBytes <= 0 || !isOpen(aFile) || aFile.readFailed)
        return out;
    while (static_cast<long>(out.size()) < nBytes) {
        if (!fill(aFile))
            break;
        long offset = aFile.nFilePos - aFile.bufferStart;
        long take = std::min(nBytes - static_cast<long>(out.size()), bufferEnd(aFile) - aFile.nFilePos);
        out.append(aFile.buffer, static_cast<std::size_t>(offset), static_cast<std::size_t>(take));
        aFile.nFilePos += take;
    }
    if (out.empty())
        noteEmptyRead(aFile);
    return out;
}

bool F_Bof(const FileRecord &aFile) { return aFile.nFilePos == 0; }

bool F_Eof(const FileRecord &aFile) { return aFile.nFilePos == aFile.nFileSize || aFile.readFailed; }

std::string feldimport(FileRecord &aFile) {
    std::string field;
    feldimport(aFile, field);
    return field;
}

void feldimport(FileRecord &aFile, std::string &field) {
    field.clear();
    aFile.lineEnded = true;
    if (F_Eof(aFile) || !isOpen(aFile))
        return;
    for (;;) {
        if (!fill(aFile)) {
            noteEmptyRead(aFile);
            return;
        }
        // Scan up to the end of the buffer, but not past the size taken at open.
        long limit = bufferEnd(aFile);
        if (aFile.nFilePos < aFile.nFileSize)
            limit = std::min(limit, aFile.nFileSize);
        const char *begin = aFile.buffer.data() + (aFile.nFilePos - aFile.bufferStart);
        const char *end = begin + (limit - aFile.nFilePos);
        const char *sep = separator(begin, end);
        field.append(begin, sep);
        if (sep != end) {
            aFile.nFilePos += static_cast<long>(sep - begin) + 1;
            aFile.lineEnded = *sep == '\n';
            return;
        }
        aFile.nFilePos = limit;
        if (aFile.nFilePos == aFile.nFileSize)
            return;
    }
}

} // namespace kw
