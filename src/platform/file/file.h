#pragma once
// Files as the program names them: Windows paths mapped onto a Linux home.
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

// Maps a program path to the Linux file: "c:\" to driveC(), "\" as folder separator, a
// rooted name without drive on the current drive (C:), a relative name in the default folder.
// An existing file or folder is found whatever the case of its name; a new one takes the
// name as written.
std::filesystem::path resolve(std::string_view name);

// File(): does the file exist?
bool exists(std::string_view name);

// Whole-file read and write (MemoRead, MemoWrit).
std::optional<std::string> memoRead(std::string_view name);
bool memoWrit(std::string_view name, std::string_view data);
bool copyFile(std::string_view from, std::string_view to);

// ---- low-level files (FOpen, FRead, FSeek, FClose, FError) -----------------------------
enum class Mode { Read, Write, ReadWrite };
enum class Origin { Start, Current, End };

// Returns a handle (>= 0) or -1; the error code of the last call is given by lastError().
int open(std::string_view name, Mode mode = Mode::Read);
long read(int handle, char *buffer, long count);
std::string readText(int handle, long count);
long write(int handle, std::string_view data);
long seek(int handle, long offset, Origin origin = Origin::Start);
bool close(int handle);
int lastError(); // 0 when the last call succeeded, else the OS error number

} // namespace rt::file
