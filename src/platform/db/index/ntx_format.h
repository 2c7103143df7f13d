#pragma once
// The NTX file format for the index engine's parts (ntxbuild.cpp, ntxindex.cpp, ntxcursor.cpp):
// the header fields (formats.h), page layout, checksums, the lock byte and the work files.
// Internal to rt_dbindex.
#include "platform/db/index/ntx.h"

#include "platform/core/memory.h"
#include "platform/db/fileio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace rt::db::ntx {


inline constexpr std::size_t kPage = kNtxPageSize;
using namespace ntxfile; // the header fields (formats.h)
inline constexpr std::int64_t kLockOffset = locks::kIndexByte;
inline constexpr int kMaxDepth = 48; // far beyond any real tree: a deeper path means a loop

using io::rd16;
using io::rd32;
using io::rd64;
using io::wr16;
using io::wr32;
using io::wr64;

// Checksum of a file: the XOR of one hash per page (page number and contents), so that a page
// write changes it by the hashes of the page before and after. Every step of a page's hash is
// one-to-one, so a change of any single eight bytes changes the hash.
inline std::uint64_t pageHash(std::uint32_t p, const unsigned char *d) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(p) + 1);
    for (std::size_t i = 0; i < kPage; i += 8) {
        h = (h ^ rd64(d + i)) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

// The header's share: the header without the checksum itself.
inline std::uint64_t headerHash(const unsigned char *h) {
    unsigned char copy[kPage];
    std::memcpy(copy, h, kPage);
    std::memset(copy + kHashOffset, 0, 8);
    return pageHash(0, copy);
}

// Reads the pages after the header in large blocks and hands each to `seen` (a short last
// page as if filled up with zeros).
inline void readPages(int fd, const std::filesystem::path &file,
               const std::function<void(std::uint32_t, const unsigned char *)> &seen) {
    const std::size_t chunk = 256 * kPage;
    std::vector<unsigned char> buf(chunk);
    std::uint32_t p = 1;
    for (std::int64_t at = kPage;; at += static_cast<std::int64_t>(chunk)) {
        std::size_t got = io::readAt(fd, reinterpret_cast<char *>(buf.data()), chunk, at, file);
        if (got == 0)
            break;
        std::memset(buf.data() + got, 0, (kPage - got % kPage) % kPage);
        for (std::size_t off = 0; off < got; off += kPage, ++p)
            seen(p, buf.data() + off);
        if (got < chunk)
            break;
    }
}

// The hashes of the pages after the header, read from the file; `seen` gets every page read.
inline std::uint64_t hashPages(int fd, const std::filesystem::path &file,
                        const std::function<void(std::uint32_t, const unsigned char *)> &seen = {}) {
    std::uint64_t sum = 0;
    readPages(fd, file, [&](std::uint32_t p, const unsigned char *d) {
        sum ^= pageHash(p, d);
        if (seen)
            seen(p, d);
    });
    return sum;
}

// The NTX lock byte of an index file, as other NTX readers lock it.
inline bool ofdLock(int fd, io::Lock type, bool wait) { return io::lockRange(fd, type, kLockOffset, 1, wait); }

inline bool sameFile(int fd, const std::filesystem::path &name) {
    struct stat a{}, b{};
    if (::fstat(fd, &a) != 0 || ::stat(name.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks `fd`, an open of `file`. When the name leads to another file by then (another open
// renamed a rebuilt file over it), that one is opened and locked instead: `fd` becomes its
// descriptor (the other one is closed).
inline void lockCurrent(const std::filesystem::path &file, int &fd, io::Lock type, int openFlags) {
    for (;;) {
        if (!ofdLock(fd, type, true))
            throw RuntimeError(ErrorKind::Lock, "cannot lock index file " + file.string(), file.string(), errno);
        struct stat named{};
        if (::stat(file.c_str(), &named) != 0 || sameFile(fd, file))
            return; // gone from its name: keep what we have
        int next = io::open(file.c_str(), openFlags | O_CLOEXEC);
        if (next < 0)
            return;
        io::close(fd);
        fd = next;
    }
}

// Keys per page: count, (max + 1) offsets and (max + 1) items in 1024 bytes, an even number.
inline int maxKeysFor(int keySize) {
    int m = static_cast<int>((kPage - 4) / static_cast<std::size_t>(keySize + 10)) - 1;
    return m & ~1;
}

struct Layout {
    int keySize = 0;
    int itemSize = 0;
    int maxKeys = 0;
    int half = 0;
    bool descending = false;

    explicit Layout(int ks = 1, bool desc = false)
        : keySize(ks), itemSize(ks + 8), maxKeys(maxKeysFor(ks)), half(maxKeysFor(ks) / 2), descending(desc) {}
    std::size_t slot(int i) const { return 2 + static_cast<std::size_t>(maxKeys + 1) * 2 + static_cast<std::size_t>(i) * itemSize; }
    // Key order of the index: byte order, reversed for a descending index.
    int keyCmp(const void *a, const void *b, std::size_t len) const {
        int c;
        if (len >= 8) {
            // Eight bytes as one number first: most keys differ there.
            std::uint64_t x, y;
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
            if (x != y) {
                if constexpr (std::endian::native == std::endian::little) {
                    x = __builtin_bswap64(x);
                    y = __builtin_bswap64(y);
                }
                c = x < y ? -1 : 1;
            }
            else
                c = std::memcmp(static_cast<const char *>(a) + 8, static_cast<const char *>(b) + 8, len - 8);
        } else {
            c = std::memcmp(a, b, len);
        }
        return descending ? -c : c;
    }
    int entryCmp(const void *ka, std::uint32_t ra, const void *kb, std::uint32_t rb) const {
        int c = keyCmp(ka, kb, static_cast<std::size_t>(keySize));
        if (c != 0)
            return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
};

// Raw page access (pages as stored).
inline int pgCount(const unsigned char *pg) { return rd16(pg + kPageCount); }
inline const unsigned char *pgItem(const unsigned char *pg, int i) { return pg + rd16(pg + kPageOffsets + 2 * i); }
inline std::uint32_t itLeft(const unsigned char *it) { return rd32(it + kItemLeft) / kPage; }
inline std::uint32_t itRec(const unsigned char *it) { return rd32(it + kItemRecord); }
inline const unsigned char *itKey(const unsigned char *it) { return it + kItemKey; }

// A page taken apart, for changes.
struct Node {
    std::uint32_t page = 0;
    std::vector<std::uint32_t> child; // n + 1 page numbers, all 0 in a leaf
    std::vector<std::uint32_t> rec;   // n
    std::string keys;                 // n keys one after the other
    int n() const { return static_cast<int>(rec.size()); }
    bool leaf() const { return child.empty() || child[0] == 0; }
};

inline Node decodeNode(const unsigned char *pg, std::uint32_t page, const Layout &l) {
    Node nd;
    nd.page = page;
    int n = pgCount(pg);
    nd.rec.resize(static_cast<std::size_t>(n));
    nd.child.resize(static_cast<std::size_t>(n) + 1);
    nd.keys.resize(static_cast<std::size_t>(n) * l.keySize);
    for (int i = 0; i <= n; ++i) {
        const unsigned char *it = pgItem(pg, i);
        nd.child[i] = itLeft(it);
        if (i < n) {
            nd.rec[i] = itRec(it);
            std::memcpy(nd.keys.data() + static_cast<std::size_t>(i) * l.keySize, itKey(it), l.keySize);
        }
    }
    if (nd.child[0] == 0)
        nd.child[n] = 0;
    return nd;
}

inline void encodeNode(const Node &nd, unsigned char *pg, const Layout &l) {
    std::memset(pg, 0, kPage);
    int n = nd.n();
    wr16(pg, static_cast<std::uint32_t>(n));
    for (int i = 0; i <= l.maxKeys; ++i)
        wr16(pg + kPageOffsets + 2 * i, static_cast<std::uint32_t>(l.slot(i)));
    for (int i = 0; i <= n; ++i) {
        unsigned char *it = pg + l.slot(i);
        wr32(it + kItemLeft, nd.child[i] * static_cast<std::uint32_t>(kPage));
        if (i < n) {
            wr32(it + kItemRecord, nd.rec[i]);
            std::memcpy(it + kItemKey, nd.keys.data() + static_cast<std::size_t>(i) * l.keySize, l.keySize);
        }
    }
}

// Entry helpers on Node.
inline void nodeInsert(Node &nd, int i, const char *key, std::uint32_t rec, int ks) {
    nd.rec.insert(nd.rec.begin() + i, rec);
    nd.keys.insert(static_cast<std::size_t>(i) * ks, key, static_cast<std::size_t>(ks));
}
inline void nodeErase(Node &nd, int i, int ks) {
    nd.rec.erase(nd.rec.begin() + i);
    nd.keys.erase(static_cast<std::size_t>(i) * ks, static_cast<std::size_t>(ks));
}
inline const char *nodeKey(const Node &nd, int i, int ks) { return nd.keys.data() + static_cast<std::size_t>(i) * ks; }

inline std::string padKey(std::string_view key, int ks) {
    std::string k(key.substr(0, static_cast<std::size_t>(ks)));
    k.resize(static_cast<std::size_t>(ks), ' ');
    return k;
}

inline void fillHeader(unsigned char *h, const NtxKeyDef &keyDef, const Layout &l, std::uint16_t version, std::uint32_t root,
                std::uint32_t freeHead, std::optional<std::uint32_t> recordCount, std::optional<TableStamp> stamp) {
    std::memset(h, 0, kPage);
    wr16(h, kSignature);
    wr16(h + kVersion, version);
    wr32(h + kRoot, root * static_cast<std::uint32_t>(kPage));
    wr32(h + kFree, freeHead * static_cast<std::uint32_t>(kPage));
    wr16(h + kItemSize, static_cast<std::uint32_t>(l.itemSize));
    wr16(h + kKeySize, static_cast<std::uint32_t>(l.keySize));
    wr16(h + kDecimals, static_cast<std::uint32_t>(keyDef.decimals));
    wr16(h + kMaxKeys, static_cast<std::uint32_t>(l.maxKeys));
    wr16(h + kHalfKeys, static_cast<std::uint32_t>(l.half));
    std::memcpy(h + kExprOffset, keyDef.expression.data(), std::min(keyDef.expression.size(), kExprSize - 1));
    h[kUniqueOffset] = keyDef.unique ? 1 : 0;
    h[kDescendOffset] = keyDef.descending ? 1 : 0;
    if (recordCount) {
        std::memcpy(h + kCountMagicOffset, kCountMagic, 4);
        wr32(h + kCountOffset, *recordCount);
    }
    if (stamp) {
        std::memcpy(h + kStampMagicOffset, kStampMagic, 4);
        wr32(h + kStampChangesOffset, stamp->changes);
        wr32(h + kStampDateOffset, stamp->date);
    }
}

inline void checkKeyDef(const NtxKeyDef &keyDef) {
    if (keyDef.keySize < 1 || keyDef.keySize > 256)
        throw RuntimeError(ErrorKind::Argument, "index key size " + std::to_string(keyDef.keySize) + " outside 1 to 256");
    if (keyDef.expression.empty() || keyDef.expression.size() >= kExprSize)
        throw RuntimeError(ErrorKind::Argument, "index key expression must have 1 to 255 characters");
}

// A new index file written beside `file` (name + ".tmp"), persisted and renamed over it: a
// kill or a full disk at any moment leaves the old file or the new one. Two writers of one
// file take turns on the lock byte of the work file; the new file's descriptor keeps the
// write lock, so that other opens wait until its writer lets go.
class WorkFile : public io::WorkFile {
public:
    explicit WorkFile(const std::filesystem::path &file) : io::WorkFile(file, turns(file)) {}

private:
    static io::WorkFileOptions turns(const std::filesystem::path &file) {
        io::WorkFileOptions o;
        o.turnByte = kLockOffset;
        // A new index file holds customer data (names, addresses as keys): for its owner only.
        // One that is there keeps its permissions.
        std::error_code none;
        if (!std::filesystem::exists(file, none))
            o.mode = 0600;
        return o;
    }
};

// Memory for index builds (see memory.h): a build takes the memory that an earlier build of
// the program let go of, whose pages are touched already.
class Block {
public:
    Block() = default;
    // At least `bytes`, contents undefined.
    static Block take(std::size_t bytes) {
        Block b;
        {
            std::lock_guard<std::mutex> hold(sparesLock());
            auto &spares = spareBlocks();
            std::size_t best = spares.size();
            for (std::size_t i = 0; i < spares.size(); ++i)
                if (spares[i].second >= bytes && (best == spares.size() || spares[i].second < spares[best].second))
                    best = i;
            if (best < spares.size()) {
                b.data_ = spares[best].first;
                b.size_ = spares[best].second;
                spareBytes() -= b.size_;
                spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(best));
                return b;
            }
        }
        b.size_ = std::max<std::size_t>(bytes, 4096);
        if (b.size_ >= kHugePage / 2) // what allocateLarge gives
            b.size_ = (b.size_ + kHugePage - 1) / kHugePage * kHugePage;
        b.data_ = static_cast<unsigned char *>(allocateLarge(b.size_));
        return b;
    }
    ~Block() { give(); }
    Block(Block &&o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Block &operator=(Block &&o) noexcept {
        if (this != &o) {
            give();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }

    unsigned char *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kSpareBytes = std::size_t(64) << 20; // kept for later builds at most
    static constexpr std::size_t kSpareBlocks = 8;
    static std::mutex &sparesLock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<unsigned char *, std::size_t>> &spareBlocks() {
        static std::vector<std::pair<unsigned char *, std::size_t>> v;
        return v;
    }
    static std::size_t &spareBytes() {
        static std::size_t n = 0;
        return n;
    }

    // Hands the memory on to later builds, the smallest blocks first out when there is no room.
    void give() {
        if (!data_)
            return;
        {
            std::lock_guard<std::mutex> hold(sparesLock());
            auto &spares = spareBlocks();
            if (size_ <= kSpareBytes) {
                while (!spares.empty() && (spares.size() >= kSpareBlocks || spareBytes() + size_ > kSpareBytes)) {
                    auto smallest = std::min_element(spares.begin(), spares.end(),
                                                     [](const auto &a, const auto &b) { return a.second < b.second; });
                    if (smallest->second > size_)
                        break;
                    spareBytes() -= smallest->second;
                    std::free(smallest->first);
                    spares.erase(smallest);
                }
                if (spares.size() < kSpareBlocks && spareBytes() + size_ <= kSpareBytes) {
                    spares.emplace_back(data_, size_);
                    spareBytes() += size_;
                    data_ = nullptr;
                }
            }
        }
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// What the build of a file knew of it: its header, its entries, the highest record number
// among them, and whether no record number is 0 or comes twice.
struct BuildSummary {
    unsigned char header[kPage];
    std::uint32_t entries = 0, highest = 0;
    bool eachOnce = false;
};

// The index files this program wrote whole, as they were when written: an open that finds one
// unchanged (the same file, size, times of change and header) has what its checks would read
// the whole file for from the build.
class WrittenFiles {
public:
    static void note(int fd, const BuildSummary &s) {
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            return;
        std::lock_guard<std::mutex> hold(lock());
        auto &all = files();
        for (auto it = all.begin(); it != all.end();)
            it = it->dev == st.st_dev && it->ino == st.st_ino ? all.erase(it) : it + 1;
        if (!s.eachOnce)
            return;
        if (all.size() >= kKept)
            all.erase(all.begin());
        all.push_back({st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, s});
    }
    // The build's summary of the file open at `fd`, when it is unchanged since.
    static std::optional<BuildSummary> find(int fd, const unsigned char *header) {
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            return std::nullopt;
        std::lock_guard<std::mutex> hold(lock());
        for (const File &f : files())
            if (f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size && same(f.mtime, st.st_mtim) &&
                same(f.ctime, st.st_ctim) && std::memcmp(f.summary.header, header, kPage) == 0)
                return f.summary;
        return std::nullopt;
    }

private:
    static constexpr std::size_t kKept = 64;
    struct File {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec mtime, ctime;
        BuildSummary summary;
    };
    static bool same(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
    static std::mutex &lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<File> &files() {
        static std::vector<File> v;
        return v;
    }
};


} // namespace rt::db::ntx
