#pragma once
// The on-disk layouts of the engine's files, each field's offset and size once: the code reads
// and writes header fields only through these names. All numbers are little-endian except where
// a table says big-endian.
#include <cstddef>
#include <cstdint>

namespace rt::db {

// What a table's header tells of its changes: the change counter that this engine bumps with
// every change of the table, and the header's last-update date. An index file records the stamp
// of the table as it was when the index last agreed with it; an index whose stamp differs from
// its table's missed a change.
struct TableStamp {
    std::uint32_t changes = 0;
    std::uint32_t date = 0; // (year - 1900) << 16 | month << 8 | day, as the header stores it
    friend bool operator==(const TableStamp &, const TableStamp &) = default;
};

// ---- DBF table (dBASE III+ layout) ----------------------------------------------------------
//
// | offset | size | field                                                                        |
// |--------|------|------------------------------------------------------------------------------|
// | 0      | 1    | version (3 dBASE III+, 0x83 with DBT memo, 0xF5 FoxPro with FPT memo, ...)     |
// | 1      | 3    | last-update date: year - 1900, month, day                                    |
// | 4      | 4    | record count                                                                 |
// | 8      | 2    | header length (records start there)                                          |
// | 10     | 2    | record length (delete flag included)                                         |
// | 12     | 4    | reserved (dBASE IV: transaction and encryption flags at 14 and 15)           |
// | 16     | 4    | change counter of this engine (dBASE III+ reserves 16..27 for its network    |
// |        |      | version, which dBASE III+, Clipper and the DBF libraries leave alone)        |
// | 20     | 8    | reserved                                                                     |
// | 28     | 1    | table flags (dBASE IV production index, FoxPro memo/CDX flags)                |
// | 29     | 1    | language driver (code page)                                                  |
// | 30     | 2    | reserved                                                                     |
// | 32     | 32*n | field descriptors, then 0x0D; Visual FoxPro adds 263 bytes of database link  |
//
// Field descriptor (32 bytes):
// | 0      | 11   | name, zero-padded                                                            |
// | 11     | 1    | type letter                                                                  |
// | 12     | 4    | offset in the record (FoxPro; others leave it 0)                             |
// | 16     | 1    | width (Clipper's long character fields: low byte)                            |
// | 17     | 1    | decimals (Clipper's long character fields: high byte of the width)           |
// | 18     | 14   | reserved                                                                     |
//
// Records follow the header, each a delete flag (' ' or '*') and the fields; 0x1A ends the file.
namespace dbf {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kDate = 1;         // 3 bytes
inline constexpr std::size_t kCount = 4;        // 4 bytes
inline constexpr std::size_t kHeaderLength = 8; // 2 bytes
inline constexpr std::size_t kRecordLength = 10; // 2 bytes
inline constexpr std::size_t kChanges = 16;     // 4 bytes
inline constexpr std::size_t kLanguage = 29;
inline constexpr std::size_t kHeaderSize = 32;  // the fixed part
inline constexpr std::size_t kFieldSize = 32;   // one field descriptor
inline constexpr std::size_t kFieldName = 0;    // 11 bytes
inline constexpr std::size_t kFieldNameSize = 11;
inline constexpr std::size_t kFieldType = 11;
inline constexpr std::size_t kFieldOffset = 12; // 4 bytes
inline constexpr std::size_t kFieldWidth = 16;
inline constexpr std::size_t kFieldDecimals = 17;
inline constexpr unsigned char kFieldsEnd = 0x0d;
inline constexpr std::size_t kFoxLinkSize = 263; // Visual FoxPro's database link after the 0x0D
inline constexpr char kEof = 0x1a;
inline constexpr char kDeleted = '*';
} // namespace dbf

// ---- FPT memo file (FoxPro; big-endian numbers) -----------------------------------------------
//
// | offset | size | field                                                                        |
// |--------|------|------------------------------------------------------------------------------|
// | 0      | 4    | next free block (big-endian)                                                 |
// | 4      | 2    | reserved                                                                     |
// | 6      | 2    | block size in bytes (big-endian)                                             |
// | 8      | 504  | reserved; the blocks start after the 512-byte header                         |
//
// A memo: at its block, type (4, big-endian: 1 text, 0 picture), length (4, big-endian), data.
//
// ---- DBT memo file (dBASE III) ------------------------------------------------------------------
//
// | 0      | 4    | next free block (little-endian); blocks of 512 bytes, the header is block 0  |
// | 16     | 1    | version (3)                                                                  |
//
// A memo: text from its block up to the first 0x1A.
namespace memo {
inline constexpr std::size_t kNextFree = 0;       // 4 bytes, FPT big-endian, DBT little-endian
inline constexpr std::size_t kFptBlockSize = 6;   // 2 bytes, big-endian
inline constexpr std::size_t kFptHeaderSize = 512;
inline constexpr std::size_t kFptType = 0;        // of a memo's block: 4 bytes, big-endian
inline constexpr std::size_t kFptLength = 4;      // 4 bytes, big-endian
inline constexpr std::size_t kFptBlockHead = 8;   // type and length before the data
inline constexpr std::uint32_t kFptText = 1;
inline constexpr std::uint32_t kFptPicture = 0;
inline constexpr std::size_t kDbtVersion = 16;
inline constexpr std::uint32_t kDbtBlockSize = 512;
inline constexpr char kDbtEnd = 0x1a;
} // namespace memo

// ---- NTX index file (Clipper 5), pages of 1024 bytes; page 0 is the header ------------------------
//
// | offset | size | field                                                                        |
// |--------|------|------------------------------------------------------------------------------|
// | 0      | 2    | signature (6; 7 from some writers)                                           |
// | 2      | 2    | update counter                                                               |
// | 4      | 4    | offset of the root page                                                      |
// | 8      | 4    | offset of the first free page (0: none)                                      |
// | 12     | 2    | item size (key size + 8)                                                     |
// | 14     | 2    | key size                                                                     |
// | 16     | 2    | decimals of a numeric key                                                    |
// | 18     | 2    | maximum keys per page                                                        |
// | 20     | 2    | half of it                                                                   |
// | 22     | 256  | key expression, zero-terminated                                              |
// | 278    | 1    | unique flag                                                                  |
// | 279    | 1    | reserved                                                                     |
// | 280    | 1    | descending flag                                                              |
// | 281    | 711  | reserved (Harbour: condition at 282, tag name at 538); zero                   |
// | 992    | 4    | "KWTS": the stamp of the table follows (this engine's; others leave it)      |
// | 996    | 4    | the table's change counter the index agrees with                             |
// | 1000   | 4    | the table's last-update date, as TableStamp::date                            |
// | 1004   | 4    | "KWPH": a checksum of the whole file follows                                 |
// | 1008   | 8    | the checksum (ntx_format.h: pageHash)                                        |
// | 1016   | 4    | "KWRC": the table's record count follows; "KWRU" while a change is unfinished |
// | 1020   | 4    | the record count                                                             |
//
// Other pages: key count (2), (max + 1) item offsets (2 each), items of left page offset (4),
// record number (4) and key (key size); the item after the last key carries only a page.
namespace ntxfile {
inline constexpr std::uint16_t kSignature = 6;
inline constexpr std::uint16_t kSignatureOther = 7;
inline constexpr std::size_t kVersion = 2;
inline constexpr std::size_t kRoot = 4;
inline constexpr std::size_t kFree = 8;
inline constexpr std::size_t kItemSize = 12;
inline constexpr std::size_t kKeySize = 14;
inline constexpr std::size_t kDecimals = 16;
inline constexpr std::size_t kMaxKeys = 18;
inline constexpr std::size_t kHalfKeys = 20;
inline constexpr std::size_t kExprOffset = 22;
inline constexpr std::size_t kExprSize = 256;
inline constexpr std::size_t kUniqueOffset = 278;
inline constexpr std::size_t kDescendOffset = 280;
inline constexpr std::size_t kStampMagicOffset = 992;
inline constexpr std::size_t kStampChangesOffset = 996;
inline constexpr std::size_t kStampDateOffset = 1000;
inline constexpr std::size_t kHashMagicOffset = 1004;
inline constexpr std::size_t kHashOffset = 1008;
inline constexpr std::size_t kCountMagicOffset = 1016;
inline constexpr std::size_t kCountOffset = 1020;
inline constexpr char kHashMagic[4] = {'K', 'W', 'P', 'H'};
inline constexpr char kCountMagic[4] = {'K', 'W', 'R', 'C'};
inline constexpr char kDirtyMagic[4] = {'K', 'W', 'R', 'U'};
inline constexpr char kStampMagic[4] = {'K', 'W', 'T', 'S'};
// Pages: the key count, the item offsets from here, and in each item:
inline constexpr std::size_t kPageCount = 0;   // 2 bytes
inline constexpr std::size_t kPageOffsets = 2; // 2 bytes each
inline constexpr std::size_t kItemLeft = 0;    // 4 bytes
inline constexpr std::size_t kItemRecord = 4;  // 4 bytes
inline constexpr std::size_t kItemKey = 8;
} // namespace ntxfile

// ---- lock bytes -------------------------------------------------------------------------------
//
// Open-file-description locks on bytes far past the end of the files, as Clipper-compatible
// engines place them:
//
// | file  | byte(s)                        | held by                                               |
// |-------|--------------------------------|-------------------------------------------------------|
// | DBF   | 1,000,000,000 + n (1 byte)     | the lock of record n                                  |
// | DBF   | 1,000,000,000 (record 0)       | an append (and the bump of the change counter)        |
// | DBF   | 1,000,000,000 .. +999,999,999  | the file lock                                         |
// | DBF   | 4,000,000,000 (1 byte)         | a write lock for an exclusive open, a read lock for a |
// |       |                                | shared one: they exclude each other                   |
// | NTX   | 1,000,000,000 (1 byte)         | read for lookups, write for changes and rebuilds;     |
// |       |                                | on a work file: the writer whose turn it is           |
// | FPT   | 0 (1 byte)                     | a shared open's allocation of memo blocks             |
namespace locks {
inline constexpr std::int64_t kRecordBase = 1000000000;
inline constexpr std::int64_t kFileSpan = 1000000000;
inline constexpr std::int64_t kShareByte = 4000000000;
inline constexpr std::int64_t kIndexByte = 1000000000;
inline constexpr std::int64_t kMemoAllocationByte = 0;
} // namespace locks

} // namespace rt::db
