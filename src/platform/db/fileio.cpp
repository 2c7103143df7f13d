/*
 * Throws the engine's errors, sets and tests byte-range locks that belong to one open of a file,
 * and finds a file by another extension whatever the case of its name.
 */
#include "platform/db/fileio.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt::db::io {

void fail(ErrorKind kind, std::string description, const std::filesystem::path &file, int osCode) {
    // Only Sharing, Open and Lock errors may be defaulted; Sharing and Open also pass true as the
    // last argument.
    bool canDefault = kind == ErrorKind::Sharing || kind == ErrorKind::Open || kind == ErrorKind::Lock;
    throw RuntimeError(kind, std::move(description), file.string(), osCode, canDefault,
                       kind == ErrorKind::Sharing || kind == ErrorKind::Open);
}

bool lockRange(int fd, Lock type, std::int64_t start, std::int64_t length, bool wait) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type == Lock::Read ? F_RDLCK : type == Lock::Write ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    for (;;) {
        // The waiting form blocks until the lock is granted; the other fails at once on a
        // conflicting lock. A signal interruption retries; other failures answer false.
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

std::int64_t heldLength(int fd, Lock type, std::int64_t start, std::int64_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type == Lock::Read ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK)
        return 0;
    // A length of 0 means the lock runs to the end of the file and beyond, so it counts as the
    // largest length.
    return fl.l_len == 0 ? std::numeric_limits<std::int64_t>::max() : fl.l_len;
}

std::filesystem::path findSibling(const std::filesystem::path &file, std::string_view extension) {
    std::filesystem::path want = file;
    want.replace_extension(std::string(extension));
    std::error_code ec;
    if (std::filesystem::exists(want, ec))
        return want;
    std::string name = want.filename().string();
    auto folder = file.parent_path();
    // A folder that cannot be read sets ec and yields no entries, so the result is then an empty
    // path.
    for (const auto &entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        std::string other = entry.path().filename().string();
        if (other.size() == name.size() && ::strncasecmp(other.c_str(), name.c_str(), name.size()) == 0)
            return entry.path();
    }
    return {};
}

} // namespace rt::db::io
