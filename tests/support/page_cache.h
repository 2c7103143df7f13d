#pragma once
// What the page cache holds of a file: the pages that wait in memory to be written, and whether
// this file system lets a test see them go (cachestat, Linux 6.5 and later).
#include "platform/io/io.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kwtest {

// The pages of a file that wait in memory to be written to the disk; none where the system
// cannot tell.
inline std::optional<std::uint64_t> dirtyPages(const std::filesystem::path &file) {
#ifndef SYS_cachestat
    constexpr long SYS_cachestat = 451;
#endif
    struct Range {
        std::uint64_t offset = 0, length = 0; // 0: to the end
    } range;
    struct Stat {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    const long rc = ::syscall(SYS_cachestat, fd, &range, &stat, 0);
    ::close(fd);
    return rc == 0 ? std::optional(stat.dirty) : std::nullopt;
}

// Whether written pages of a file in `folder` wait in memory, and go on their way when asked
// to: only then does a test see the asking.
inline bool writeBackShows(const std::filesystem::path &folder) {
    const std::filesystem::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const std::string page(4096, 'x');
    bool shows = fd >= 0 && ::write(fd, page.data(), page.size()) == 4096 && dirtyPages(probe) == 1u;
    if (shows) {
        rt::io::writeBackHint(fd, 0, 4096);
        shows = dirtyPages(probe) == 0u;
    }
    if (fd >= 0)
        ::close(fd);
    std::filesystem::remove(probe);
    return shows;
}

} // namespace kwtest
