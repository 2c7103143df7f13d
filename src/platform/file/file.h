#pragma once
// Files as the program names them: Windows paths mapped onto a Linux home.
// Program paths are texts in the OEM code page (850); the Linux names are UTF-8.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rt::file {

// The folder that plays drive C: ($KOLLIWERK_DRIVE_C, default the user's home folder).
std::filesystem::path driveC();

// The default folder that every relative name is resolved against (the platform's setting 7).
// Takes and gives the program's own (Windows) spelling, such as "c:\kolliwerk\".
void setDefaultFolder(std::string_view windowsPath);
std::string defaultFolder();

// Maps a program path to the Linux file: "c:\" to driveC(), "\" (or "/") as folder separator,
// a rooted name without drive ("\*.*") on the current drive (C:), a relative name in the
// default folder (in the process's working folder while no default folder is set). An
// existing file or folder is found whatever the case of its name, at every folder level; a
// new one takes the name as written. A name that starts with "/" is a Linux path already
// (as the file dialog may give it). Any drive other than C: gives the empty path, on which
// every open fails.
std::filesystem::path resolve(std::string_view name);

// The program's spelling of a Linux path: "c:\..." inside driveC(), else the Linux path
// itself (which resolve() takes back as it is). A trailing "/" keeps its "\".
std::string programPath(const std::filesystem::path &linuxPath);

// CurDrive() and CurDir(): always drive C; the working folder below driveC() without the
// leading and trailing backslash, "" at the root of C or outside it.
std::string curDrive();
std::string curDir();

// File(): does the file exist? (folders do not count)
bool exists(std::string_view name);

// Whole-file read and write (MemoRead, MemoWrit), byte for byte: nothing is added or
// stripped. memoRead gives nothing when the file cannot be read; memoWrit creates or
// replaces the file and answers false when it could not be written whole.
std::optional<std::string> memoRead(std::string_view name);
bool memoWrit(std::string_view name, std::string_view data);
// Copies a file, replacing the target. A failure goes to the runtime's error handling
// (rt::raise, retry and default allowed): true after a successful try, false when the
// handler chose to go on without the copy; without a handler it throws rt::RuntimeError.
bool copyFile(std::string_view from, std::string_view to);

// The error log: "error.log" in the default folder. appendErrorLog adds an entry (a line with
// date and time, the text, an empty line); a log that cannot be written is left alone.
std::filesystem::path errorLog();
void appendErrorLog(std::string_view text);

// ---- low-level files (FOpen, FRead, FSeek, FClose, FError) -----------------------------
enum class Mode { Read, Write, ReadWrite };
enum class Origin { Start, Current, End };

// Returns a handle (>= 0) or -1; the error code of the last call is given by lastError().
// Opening never creates a file; a folder cannot be opened (EISDIR). Calls on a handle that is
// not open fail with EBADF: read/write give 0 bytes, seek -1, close false. read() gives the
// bytes actually read (0 at the end of the file).
int open(std::string_view name, Mode mode = Mode::Read);
long read(int handle, char *buffer, long count);
std::string readText(int handle, long count);
long write(int handle, std::string_view data);
long seek(int handle, long offset, Origin origin = Origin::Start);
bool close(int handle);
int lastError(); // 0 when the last call succeeded, else the OS error number

} // namespace rt::file
