// Program paths are Windows spellings in the OEM code page ("c:\kolliwerk\OPTIONS.DBF");
// they are mapped here onto the Linux file system, whose names are UTF-8.
#include "platform/file/file.h"

#include "platform/core/error.h"
#include "platform/io/io.h"
#include "platform/text/text.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace rt::file {

namespace {

// Each thread keeps its own last error. Every low-level call sets it, and lastError() returns it.
thread_local int g_lastError = 0;
// Stored in the program's Windows spelling and resolved again on every resolve() call.
std::string g_defaultFolder;

// Handles opened through open() or memoWrit. known() accepts only these, and close() removes them.
// The set is shared by all threads.
std::set<int> &openHandles() {
    static std::set<int> handles;
    return handles;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Both separators split, and empty parts are dropped, so "\kolliwerk\\OPTIONS.DBF\" gives
// {"kolliwerk", "OPTIONS.DBF"}.
std::vector<std::string> components(std::string_view s) {
    std::vector<std::string> out;
    std::string part;
    for (char c : s) {
        if (isSeparator(c)) {
            if (!part.empty())
                out.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        out.push_back(std::move(part));
    return out;
}

// The entry of `dir` that `name` (OEM) stands for: the exact name when it exists, else the
// first entry whose name equals it ignoring case, else the name as written.
fs::path findEntry(const fs::path &dir, const std::string &name) {
    fs::path exact = dir / text::oemToUtf8(name);
    std::error_code ec;
    // symlink_status also counts a dangling symlink as an existing exact name.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec)
        return exact;
    const std::string wanted = text::lower(name);
    fs::path best;
    // Any error ends the scan. A folder that does not exist yields the exact name.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path candidate = it->path().filename();
        // Names are compared as lower-case OEM. When several entries match, the smallest wins, so
        // the result does not depend on directory order. With "Options.dbf" and "options.DBF",
        // "Options.dbf" wins because 'O' sorts before 'o'.
        if (text::lower(text::utf8ToOem(candidate.string())) == wanted && (best.empty() || candidate < best))
            best = candidate;
    }
    // With no match, the name keeps the spelling as written, so a new file is created that way.
    return best.empty() ? exact : dir / best;
}

// Walks the components from `base`; ".." never climbs above `floor`.
fs::path walk(fs::path current, const fs::path &floor, const std::vector<std::string> &parts) {
    for (const std::string &part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            // The floor keeps ".." inside drive C. has_relative_path stops the walk at "/".
            if (current != floor && current.has_relative_path())
                current = current.parent_path();
            continue;
        }
        // Later parts are looked up inside this result even when it does not exist yet, and then
        // fall back to their exact spelling.
        current = findEntry(current, part);
    }
    return current;
}

bool startsWithDrive(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' &&
           ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

fs::path resolveWith(std::string_view name, std::string_view defaultFolder) {
    if (startsWithDrive(name)) {
        // An empty path makes open fail with ENOENT.
        if (name[0] != 'c' && name[0] != 'C')
            return {}; // there is no other drive: every open of it fails
        name.remove_prefix(2);
        if (!name.empty() && isSeparator(name.front()))
            return walk(driveC(), driveC(), components(name));
        // "c:name" is relative to the current folder of drive C.
        std::vector<std::string> parts = components(curDir());
        for (std::string &p : components(name))
            parts.push_back(std::move(p));
        return walk(driveC(), driveC(), parts);
    }
    if (!name.empty() && name.front() == '/')
        return walk("/", "/", components(name)); // a Linux path, as the file dialog gives it
    if (!name.empty() && name.front() == '\\')
        return walk(driveC(), driveC(), components(name));
    // The default folder is resolved with an empty default, so it cannot recurse. A relative
    // default folder therefore falls back to the working folder.
    if (!defaultFolder.empty()) {
        fs::path base = resolveWith(defaultFolder, {});
        if (base.empty())
            return {};
        // The floor is "/", so ".." may climb above the default folder.
        return walk(base, "/", components(name));
    }
    std::error_code ec;
    return walk(fs::current_path(ec), "/", components(name));
}

// Records the error and returns -1, the failure value of open and seek.
int fail(int err) {
    g_lastError = err;
    return -1;
}

// Copies the bytes of `src` into `dst` (created or emptied, with the permissions of `src`);
// the errno of the first failure, 0 when it went through.
int copyBytes(const fs::path &src, const fs::path &dst) {
    const int in = io::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat from{}, to{};
    if (::fstat(in, &from) != 0) {
        const int e = errno;
        io::close(in);
        return e;
    }
    // Device and inode detect the same file under another name before O_TRUNC would empty it.
    if (::stat(dst.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        io::close(in);
        return EEXIST; // a file copied onto itself would be emptied first
    }
    // The create mode is reduced by the umask. fchmod then sets the exact bits, also on a target
    // that already existed.
    const int out = io::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, from.st_mode & 07777);
    if (out < 0) {
        const int e = errno;
        io::close(in);
        return e;
    }
    int error = ::fchmod(out, from.st_mode & 07777) == 0 ? 0 : errno;
    std::vector<char> buffer(std::size_t(1) << 20);
    while (!error) {
        const ssize_t n = io::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        // Short writes are continued until all n bytes are out, and EINTR is retried.
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = io::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
    }
    // The source is closed first. A close error on the target counts only when nothing failed
    // before it.
    io::close(in);
    // Copies are backups that protect the history: on the disk, name and all, before they count.
    if (!error && io::fsync(out) != 0)
        error = errno;
    if (io::close(out) != 0 && !error)
        error = errno;
    if (!error)
        io::syncFolder(dst.parent_path()); // as a rename: a failure can only lose it in a power cut
    return error;
}

// A handle never opened here, or already closed, sets EBADF.
bool known(int handle) {
    if (openHandles().count(handle))
        return true;
    g_lastError = EBADF;
    return false;
}

} // namespace

fs::path driveC() {
    // Tried in order: $KOLLIWERK_DRIVE_C, $HOME, the passwd home folder, then "/".
    const char *env = std::getenv("KOLLIWERK_DRIVE_C");
    if (!env || !*env)
        env = std::getenv("HOME");
    if (!env || !*env) {
        if (const passwd *pw = getpwuid(getuid()))
            env = pw->pw_dir;
    }
    fs::path p = env && *env ? fs::path(env) : fs::path("/");
    std::error_code ec;
    // A relative setting is made absolute against the working folder, and if that fails it is kept
    // as it is.
    fs::path abs = fs::absolute(p, ec);
    if (!ec)
        p = abs;
    p = p.lexically_normal();
    // "/" has no relative path, so the root stays "/".
    if (p.filename().empty() && p.has_relative_path())
        p = p.parent_path(); // "/home/u/" -> "/home/u"
    return p;
}

void setDefaultFolder(std::string_view windowsPath) { g_defaultFolder = windowsPath; }
std::string defaultFolder() { return g_defaultFolder; }

std::string curDrive() { return "C"; }

std::string curDir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec)
        return {};
    fs::path rel = cwd.lexically_relative(driveC());
    // A path that starts with ".." lies outside drive C. With the working folder at
    // driveC/kolliwerk/daten, the result is "kolliwerk\daten".
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return {};
    std::string out;
    for (const fs::path &p : rel) {
        if (!out.empty())
            out += '\\';
        out += text::utf8ToOem(p.string());
    }
    return out;
}

std::string programPath(const fs::path &linuxPath) {
    // Purely lexical: symlinks are not followed, and a relative path stays relative.
    fs::path abs = linuxPath.lexically_normal();
    fs::path rel = abs.lexically_relative(driveC());
    // A path outside drive C, or a relative one, comes back as the Linux path in OEM. resolve()
    // takes a leading "/" back unchanged.
    if (!abs.is_absolute() || rel.empty() || *rel.begin() == "..")
        return text::utf8ToOem(abs.string());
    std::string out = "c:";
    if (rel == ".")
        return out + "\\";
    for (const fs::path &p : rel) {
        // A trailing "/" leaves an empty last element. It is skipped here and its backslash is
        // added below, so driveC/kolliwerk/ gives "c:\kolliwerk\".
        if (p.empty())
            continue;
        out += '\\';
        out += text::utf8ToOem(p.string());
    }
    if (linuxPath.filename().empty())
        out += '\\';
    return out;
}

fs::path resolve(std::string_view name) { return resolveWith(name, g_defaultFolder); }

// Resolved on each call, so a change of the default folder moves the log.
fs::path errorLog() { return resolve("error.log"); }

void appendErrorLog(std::string_view text) {
    // If the stream cannot open, the writes that follow do nothing.
    std::ofstream log(errorLog(), std::ios::app | std::ios::binary);
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", std::localtime(&now));
    log << stamp << "\n" << text << "\n\n";
}

bool exists(std::string_view name) {
    // An empty name would resolve to the base folder itself.
    if (name.empty())
        return false;
    fs::path p = resolve(name);
    std::error_code ec;
    // Errors while testing count as "does not exist".
    return !p.empty() && fs::exists(p, ec) && !fs::is_directory(p, ec);
}

std::optional<std::string> memoRead(std::string_view name) {
    int h = open(name, Mode::Read);
    if (h < 0)
        return std::nullopt;
    std::string data;
    char buf[65536];
    long n;
    // read() returns 0 at end of file, or fewer bytes after an error it has recorded in
    // g_lastError.
    while ((n = read(h, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<std::size_t>(n));
    // Saved because close() resets g_lastError to 0.
    int readError = g_lastError;
    close(h);
    if (readError) {
        g_lastError = readError;
        return std::nullopt;
    }
    return data;
}

bool memoWrit(std::string_view name, std::string_view data) {
    fs::path p = resolve(name);
    if (p.empty()) {
        g_lastError = ENOENT;
        return false;
    }
    // Opened directly because open() never creates a file. The handle is then registered so that
    // write and close accept it.
    int fd = io::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        g_lastError = errno;
        return false;
    }
    openHandles().insert(fd);
    bool ok = write(fd, data) == static_cast<long>(data.size());
    // Kept for the same reason: a successful close would clear it.
    int writeError = g_lastError;
    ok = close(fd) && ok;
    if (writeError)
        g_lastError = writeError;
    return ok;
}

bool copyFile(std::string_view from, std::string_view to) {
    // Each retry resolves both names afresh. Any answer from raise other than Default repeats the
    // attempt.
    for (;;) {
        fs::path src = resolve(from);
        fs::path dst = resolve(to);
        std::error_code ec;
        // A missing source, a folder, or an unresolvable drive is reported as ENOENT.
        if (src.empty() || !fs::is_regular_file(src, ec))
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        else if (dst.empty())
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        else if (const int e = copyBytes(src, dst))
            ec = std::error_code(e, std::generic_category());
        if (!ec) {
            g_lastError = 0;
            return true;
        }
        g_lastError = ec.value();
        // ErrorKind Create makes errorMessage say "konnte nicht angelegt werden". The file field
        // holds "from -> to".
        RuntimeError err(ErrorKind::Create, "file copy failed (" + ec.message() + ")",
                         std::string(from) + " -> " + std::string(to), ec.value(), true, true);
        err.operation = "copyFile";
        if (raise(err) == ErrorAction::Default)
            return false;
    }
}

int open(std::string_view name, Mode mode) {
    fs::path p = resolve(name);
    if (p.empty())
        return fail(ENOENT);
    // Write and ReadWrite open without O_CREAT or O_TRUNC, so existing content stays.
    int flags = mode == Mode::Read ? O_RDONLY : mode == Mode::Write ? O_WRONLY : O_RDWR;
    int fd = io::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    // Opening a folder read-only succeeds on Linux, so fstat is needed to refuse it.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        io::close(fd);
        return fail(EISDIR);
    }
    openHandles().insert(fd);
    g_lastError = 0;
    return fd;
}

long read(int handle, char *buffer, long count) {
    if (!known(handle))
        return 0;
    long total = 0;
    // Short reads are repeated until count bytes have arrived or the end of the file is reached.
    while (total < count) {
        ssize_t n = io::read(handle, buffer + total, static_cast<std::size_t>(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            g_lastError = errno;
            // Returns the bytes read before the error.
            return total;
        }
        if (n == 0)
            break;
        total += n;
    }
    g_lastError = 0;
    return total;
}

std::string readText(int handle, long count) {
    // No read is made, but an unknown handle still sets EBADF. A known handle clears the error.
    if (count <= 0) {
        if (known(handle))
            g_lastError = 0;
        return {};
    }
    std::string buf(static_cast<std::size_t>(count), '\0');
    // Shrinks the text to the bytes actually read.
    buf.resize(static_cast<std::size_t>(read(handle, buf.data(), count)));
    return buf;
}

long write(int handle, std::string_view data) {
    if (!known(handle))
        return 0;
    std::size_t total = 0;
    while (total < data.size()) {
        ssize_t n = io::write(handle, data.data() + total, data.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves zero bytes is treated as EIO, so the loop cannot spin.
            g_lastError = n < 0 ? errno : EIO;
            return static_cast<long>(total);
        }
        total += static_cast<std::size_t>(n);
    }
    g_lastError = 0;
    return static_cast<long>(total);
}

long seek(int handle, long offset, Origin origin) {
    if (!known(handle))
        return -1;
    int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(handle, offset, whence);
    if (pos < 0)
        return fail(errno);
    g_lastError = 0;
    return static_cast<long>(pos);
}

bool close(int handle) {
    if (!known(handle))
        return false;
    // The handle is erased before io::close, so even a failed close leaves it unknown.
    openHandles().erase(handle);
    if (io::close(handle) != 0) {
        g_lastError = errno;
        return false;
    }
    g_lastError = 0;
    return true;
}

int lastError() { return g_lastError; }

} // namespace rt::file
