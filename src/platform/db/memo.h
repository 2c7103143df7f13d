#pragma once
// The memo file beside a table: FoxPro .fpt (length-prefixed blocks, so any byte can be
// stored; what new tables get) or dBASE III .dbt (text ended by 0x1A, read and written for
// tables that come with one). Internal to the table engine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rt::db {

class MemoFile {
public:
    enum class Kind { Fpt, Dbt3 };
    static constexpr std::uint32_t kFptBlockSize = 64;

    MemoFile(const std::filesystem::path &file, Kind kind, bool writable, bool exclusive);
    ~MemoFile();
    MemoFile(const MemoFile &) = delete;
    MemoFile &operator=(const MemoFile &) = delete;

    // Writes an empty memo file of the kind (the file must not be open).
    static void createEmpty(int fd, Kind kind, std::uint32_t blockSize, const std::filesystem::path &file);

    const std::filesystem::path &path() const { return path_; }
    Kind kind() const { return kind_; }
    std::uint32_t blockSize() const { return blockSize_; }

    // A block inside the file's header, past its end or at or past the header's next free
    // block (space that no memo was given) is an error (kind Corrupt) naming the file.
    std::string read(std::uint32_t block, bool &isText);
    // Nothing is written through such an old block: the new memo goes into new blocks. A next
    // free block in the header or past the end of the file is an error (kind Corrupt) naming
    // the file, and nothing is written.
    std::uint32_t write(std::string_view data, bool isText, std::uint32_t oldBlock);
    void sync();
    // Back to an empty memo file, in place: the header first (persisted), then the file cut
    // after it.
    void clear();

private:
    static std::string emptyHeader(Kind kind, std::uint32_t blockSize);
    bool inHeader(std::uint32_t block) const; // a block number that points into the header
    std::uint32_t allocate(std::uint32_t blocks, std::string_view payload);
    std::uint32_t nextFree(); // as the header says it
    [[noreturn]] void badBlock(const char *what, std::uint32_t block, const char *where) const;

    std::filesystem::path path_;
    Kind kind_;
    bool writable_;
    bool exclusive_;
    int fd_ = -1;
    std::uint32_t blockSize_ = 512;
};

} // namespace rt::db
