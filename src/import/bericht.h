#pragma once
// Reader of the seller's order report: a tab-separated text file read field by field.
// A field ends at a TAB or an LF (both consumed); every other byte, CR and NUL included, is
// content and comes back unchanged. The reader knows nothing of columns: the caller takes the
// fields of a line in order.
#include <string>
#include <string_view>

namespace kw {

// The open report (aFile). The first three members are the file record proper; the rest is
// the reader's own read-ahead, which keeps one system call from serving every single byte.
struct FileRecord {
    int nFileHandle = 0; // low-level handle, -1 when the open failed
    long nFilePos = 0;   // bytes from the start of the file
    long nFileSize = 0;  // size taken at open, 0 when the open failed

    // True after a field that ended its line (at an LF or at the end of the file), so the
    // caller can tell a short line from a full one.
    bool lineEnded = true;
    // A read that delivered nothing while the size said more was to come (the file shrank,
    // or a read error): the file counts as ended from then on, until the next seek.
    bool readFailed = false;

    std::string buffer{}; // bytes read ahead, starting at file offset bufferStart
    long bufferStart = 0;
};

// Opens the report for reading only (the reader never writes); on failure the record holds
// handle -1, position 0 and size 0, and every routine keeps position and size at 0.
FileRecord F_Use(std::string_view cFileName);
void F_GoTop(FileRecord &aFile);
void F_GoBottom(FileRecord &aFile);
long F_Skip(FileRecord &aFile, long nBytes);
std::string F_Read(FileRecord &aFile, long nBytes);
bool F_Bof(const FileRecord &aFile);
bool F_Eof(const FileRecord &aFile);

// The next field; the empty text at the end of the file. The last byte of a file without a
// final line end belongs to its last field.
std::string feldimport(FileRecord &aFile);
// The same into a text the caller keeps from field to field (its storage is reused).
void feldimport(FileRecord &aFile, std::string &field);

} // namespace kw
