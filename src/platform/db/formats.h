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

} // namespace rt::db
