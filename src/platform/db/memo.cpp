/*
 * Stores and fetches memo values in numbered blocks of a side file, in two layouts. FPT blocks
 * start with a big-endian type and length head, and the block size comes from the header. DBT text
 * runs through fixed-size blocks until an end byte. The constructor opens the file and takes its
 * block size; `read` checks a block number against the header, the file size and the header's
 * next-free counter. `write` reuses an FPT memo's old blocks when the new value fits, and
 * otherwise calls `allocate`, which appends at the end and advances the next-free counter under a
 * one-byte lock on shared tables. `clear` and `createEmpty` both write `emptyHeader`'s bytes and
 * cut the file after them.
 */
#include "platform/db/memo.h"

#include "platform/db/fileio.h"
#include "platform/db/formats.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace rt::db {

namespace {
constexpr std::uint32_t kFptHeader = memo::kFptHeaderSize;
constexpr std::uint32_t kDbtBlock = memo::kDbtBlockSize;
constexpr std::uint32_t kFptText = memo::kFptText;
constexpr std::uint32_t kFptPicture = memo::kFptPicture;
constexpr std::size_t kBlockHead = memo::kFptBlockHead;
} // namespace

MemoFile::MemoFile(const std::filesystem::path &file, Kind kind, bool writable, bool exclusive)
    : path_(file), kind_(kind), writable_(writable), exclusive_(exclusive) {
    fd_ = io::open(file.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0)
        io::fail(ErrorKind::Open, "cannot open memo file", file, errno);
    // The buffer reaches through the two-byte FPT block-size field; for DBT the same read only
    // proves the file is at least that long.
    unsigned char head[memo::kFptBlockSize + 2] = {};
    if (io::readAt(fd_, reinterpret_cast<char *>(head), sizeof head, 0, path_) < sizeof head) {
        // The descriptor is closed by hand because a constructor that throws does not run the
        // destructor.
        io::close(fd_);
        io::fail(ErrorKind::Corrupt, "memo file is damaged (header too short)", file);
    }
    if (kind == Kind::Fpt) {
        blockSize_ = io::rd16be(head + memo::kFptBlockSize);
        // A zero block size is refused because every block offset and every round-up divides or
        // multiplies by it.
        if (blockSize_ == 0) {
            io::close(fd_);
            io::fail(ErrorKind::Corrupt, "memo file is damaged (block size 0)", file);
        }
    } else {
        blockSize_ = kDbtBlock;
    }
}

MemoFile::~MemoFile() {
    if (fd_ >= 0)
        io::close(fd_);
}

std::string MemoFile::emptyHeader(Kind kind, std::uint32_t blockSize) {
    std::string head(kFptHeader, '\0');
    auto *h = reinterpret_cast<unsigned char *>(head.data());
    if (kind == Kind::Fpt) {
        // The first usable block is the header size rounded up to whole blocks: a 512-byte header
        // with 100-byte blocks gives (512+99)/100 = 6, and the resize below pads the header to 600
        // bytes so block 6 starts at the file's end.
        std::uint32_t first = (kFptHeader + blockSize - 1) / blockSize;
        io::wr32be(h + memo::kNextFree, first);
        io::wr16be(h + memo::kFptBlockSize, static_cast<std::uint16_t>(blockSize));
        head.resize(first * blockSize, '\0');
    } else {
        // DBT keeps its counter little-endian, and 1 skips block 0, which is the header.
        io::wr32(h + memo::kNextFree, 1);
        h[memo::kDbtVersion] = 0x03; // dBASE III memo
    }
    return head;
}

void MemoFile::createEmpty(int fd, Kind kind, std::uint32_t blockSize, const std::filesystem::path &file) {
    const std::string head = emptyHeader(kind, blockSize);
    io::writeAt(fd, head.data(), head.size(), 0, file);
    // Truncating after the write also shortens a file that was longer than the new header.
    if (io::ftruncate(fd, static_cast<std::int64_t>(head.size())) != 0)
        io::fail(ErrorKind::Write, "cannot size memo file", file, errno);
}

void MemoFile::clear() {
    if (!writable_)
        io::fail(ErrorKind::Write, "memo file opened read-only", path_);
    const std::string head = emptyHeader(kind_, blockSize_);
    io::writeAt(fd_, head.data(), head.size(), 0, path_);
    // The header is made durable before the cut, so a stop between the two leaves a header that
    // already says the file is empty.
    io::syncData(fd_, path_);
    if (io::ftruncate(fd_, static_cast<std::int64_t>(head.size())) != 0)
        io::fail(ErrorKind::Write, "cannot empty memo file", path_, errno);
    io::syncData(fd_, path_);
}

void MemoFile::sync() {
    if (writable_)
        io::syncFile(fd_, path_);
}

bool MemoFile::inHeader(std::uint32_t block) const {
    // Block 0 means "no memo" and is not reported here; the product is taken in 64 bits so a large
    // block number cannot wrap.
    return block != 0 && static_cast<std::uint64_t>(block) * blockSize_ < (kind_ == Kind::Fpt ? kFptHeader : kDbtBlock);
}

std::string MemoFile::read(std::uint32_t block, bool &isText) {
    isText = true;
    if (block == 0)
        return {};
    if (inHeader(block))
        io::fail(ErrorKind::Corrupt, "memo block " + std::to_string(block) + " lies in the header of the memo file", path_);
    std::int64_t size = io::fileSize(fd_, path_);
    std::int64_t offset = static_cast<std::int64_t>(block) * blockSize_;
    if (offset >= size)
        io::fail(ErrorKind::Corrupt, "memo block " + std::to_string(block) + " lies past the end of the memo file", path_);
    // The counter is read from disk on each call, so blocks that another program has just
    // allocated count as given out.
    if (block >= nextFree())
        io::fail(ErrorKind::Corrupt,
                 "memo block " + std::to_string(block) + " lies past the next free block of the memo file", path_);
    if (kind_ == Kind::Fpt) {
        unsigned char head[kBlockHead];
        if (io::readAt(fd_, reinterpret_cast<char *>(head), sizeof head, offset, path_) < sizeof head)
            io::fail(ErrorKind::Corrupt, "memo block " + std::to_string(block) + " is cut off", path_);
        std::uint32_t type = io::rd32be(head + memo::kFptType);
        std::uint32_t length = io::rd32be(head + memo::kFptLength);
        // The stored length is checked against the file size before the string is allocated, so a
        // damaged length cannot ask for more memory than the file holds.
        if (offset + std::int64_t(kBlockHead) + static_cast<std::int64_t>(length) > size)
            io::fail(ErrorKind::Corrupt, "memo block " + std::to_string(block) + " is cut off", path_);
        std::string data(length, '\0');
        io::readAt(fd_, data.data(), length, offset + std::int64_t(kBlockHead), path_);
        isText = type == kFptText;
        return data;
    }
    // dBASE III: text up to the first 0x1A.
    std::string data;
    std::string chunk(kDbtBlock, '\0');
    // The last chunk may be short, and text with no end byte is returned up to the end of the
    // file.
    for (std::int64_t at = offset; at < size; at += kDbtBlock) {
        std::size_t n = io::readAt(fd_, chunk.data(), kDbtBlock, at, path_);
        std::string_view part(chunk.data(), n);
        auto end = part.find(memo::kDbtEnd);
        if (end != std::string_view::npos) {
            data.append(part.substr(0, end));
            return data;
        }
        data.append(part);
    }
    return data;
}

void MemoFile::badBlock(const char *what, std::uint32_t block, const char *where) const {
    io::fail(ErrorKind::Corrupt,
             std::string("memo file is damaged: ") + what + " " + std::to_string(block) + " lies " + where, path_);
}

std::uint32_t MemoFile::nextFree() {
    unsigned char head[4];
    if (io::readAt(fd_, reinterpret_cast<char *>(head), sizeof head, memo::kNextFree, path_) < sizeof head)
        io::fail(ErrorKind::Corrupt, "memo file is damaged (header too short)", path_);
    return kind_ == Kind::Fpt ? io::rd32be(head) : io::rd32(head);
}

std::uint32_t MemoFile::allocate(std::uint32_t blocks, std::string_view payload) {
    // Another user of a shared table may append at the same time: the header byte 0 of the
    // memo file serialises the allocation (held only for these few writes).
    bool locked = !exclusive_ && io::lockRange(fd_, io::Lock::Write, 0, 1, true);
    std::uint32_t next;
    try {
        unsigned char head[4];
        next = nextFree();
        std::int64_t size = io::fileSize(fd_, path_);
        // This is the file size rounded up to whole blocks: 1000 bytes with 64-byte blocks gives
        // 16.
        std::uint32_t atEnd = static_cast<std::uint32_t>((size + blockSize_ - 1) / blockSize_);
        // Past the end: a memo written there would grow the file by the gap (gigabytes for a
        // damaged high byte). In the header: it would overwrite the header.
        if (next > atEnd)
            badBlock("the next free block", next, "past the end of the file");
        if (next == 0 || inHeader(next))
            badBlock("the next free block", next, "in the header");
        if (next < atEnd)
            next = atEnd; // a stop after a memo's blocks, before the header: never hand out a block in use
        std::string padded(payload);
        // The payload is padded to whole blocks, with zeros for FPT and end bytes for DBT, so the
        // file ends on a block boundary.
        padded.resize(static_cast<std::size_t>(blocks) * blockSize_, kind_ == Kind::Fpt ? '\0' : memo::kDbtEnd);
        io::writeAt(fd_, padded.data(), padded.size(), static_cast<std::int64_t>(next) * blockSize_, path_);
        if (kind_ == Kind::Fpt)
            io::wr32be(head, next + blocks);
        else
            io::wr32(head, next + blocks);
        // The counter is written after the data. If the program stops between the two writes, the
        // counter lags behind the file end, and the check above then moves the next memo past the
        // orphaned blocks.
        io::writeAt(fd_, reinterpret_cast<const char *>(head), sizeof head, memo::kNextFree, path_);
    } catch (...) {
        if (locked)
            io::lockRange(fd_, io::Lock::Unlock, 0, 1);
        throw;
    }
    if (locked)
        io::lockRange(fd_, io::Lock::Unlock, 0, 1);
    return next;
}

std::uint32_t MemoFile::write(std::string_view data, bool isText, std::uint32_t oldBlock) {
    if (!writable_)
        io::fail(ErrorKind::Write, "memo file opened read-only", path_);
    if (data.empty())
        return 0;
    if (kind_ == Kind::Fpt) {
        std::string payload(kBlockHead, '\0');
        io::wr32be(reinterpret_cast<unsigned char *>(payload.data()) + memo::kFptType, isText ? kFptText : kFptPicture);
        io::wr32be(reinterpret_cast<unsigned char *>(payload.data()) + memo::kFptLength, static_cast<std::uint32_t>(data.size()));
        payload.append(data);
        // The head and the data are rounded up to blocks: a 130-byte payload with 64-byte blocks
        // takes 3.
        std::uint32_t blocks = static_cast<std::uint32_t>((payload.size() + blockSize_ - 1) / blockSize_);
        // The old memo's place is written over only where the file gave it out: after the
        // header, before the next free block. Through a damaged pointer, which may lead into
        // the header, past the end or into space handed out later, nothing is written: the
        // new memo goes into new blocks.
        const std::int64_t at = static_cast<std::int64_t>(oldBlock) * blockSize_;
        if (oldBlock != 0 && !inHeader(oldBlock) && at < io::fileSize(fd_, path_)) {
            unsigned char head[kBlockHead];
            if (io::readAt(fd_, reinterpret_cast<char *>(head), sizeof head, at, path_) == sizeof head) {
                // The old memo's block count comes from its own length field. Example: an old
                // length that needs 3 blocks lets a new 2-block memo reuse the same place,
                // provided that place ends before the next free block.
                std::uint64_t oldBlocks = (kBlockHead + io::rd32be(head + memo::kFptLength) + blockSize_ - 1) / blockSize_;
                if (blocks <= oldBlocks && oldBlock + blocks <= nextFree()) {
                    io::writeAt(fd_, payload.data(), payload.size(), at, path_);
                    return oldBlock;
                }
            }
        }
        return allocate(blocks, payload);
    }
    // dBASE III memos end at 0x1A, so they are always written anew.
    std::string payload(data);
    // Two end bytes are appended; a memo that already fills its last block still gets a terminator
    // in the next one.
    payload.append(2, memo::kDbtEnd);
    std::uint32_t blocks = static_cast<std::uint32_t>((payload.size() + kDbtBlock - 1) / kDbtBlock);
    return allocate(blocks, payload);
}

} // namespace rt::db
