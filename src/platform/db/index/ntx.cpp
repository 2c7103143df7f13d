#include "platform/db/index/ntx.h"

#include "platform/core/memory.h"
#include "platform/db/fileio.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace rt::db {

namespace {

constexpr std::size_t kPage = kNtxPageSize;
constexpr std::uint16_t kSignature = 6;
constexpr std::size_t kExprOffset = 22;
constexpr std::size_t kExprSize = 256;
constexpr std::size_t kUniqueOffset = 278;
constexpr std::size_t kDescendOffset = 280;
constexpr std::size_t kStampMagicOffset = 992;
constexpr std::size_t kStampChangesOffset = 996;
constexpr std::size_t kStampDateOffset = 1000;
constexpr std::size_t kHashMagicOffset = 1004;
constexpr std::size_t kHashOffset = 1008;
constexpr std::size_t kCountMagicOffset = 1016;
constexpr std::size_t kCountOffset = 1020;
constexpr char kHashMagic[4] = {'K', 'W', 'P', 'H'};
constexpr char kCountMagic[4] = {'K', 'W', 'R', 'C'};
constexpr char kDirtyMagic[4] = {'K', 'W', 'R', 'U'};
constexpr char kStampMagic[4] = {'K', 'W', 'T', 'S'};
// The byte that NTX programs lock while they read or change an index file (far past its end).
constexpr std::int64_t kLockOffset = 1000000000;
constexpr int kMaxDepth = 48; // far beyond any real tree: a deeper path means a loop

using io::rd16;
using io::rd32;
using io::rd64;
using io::wr16;
using io::wr32;
using io::wr64;

// Checksum of a file: the XOR of one hash per page (page number and contents), so that a page
// write changes it by the hashes of the page before and after. Every step of a page's hash is
// one-to-one, so a change of any single eight bytes changes the hash.
std::uint64_t pageHash(std::uint32_t p, const unsigned char *d) {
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
std::uint64_t headerHash(const unsigned char *h) {
    unsigned char copy[kPage];
    std::memcpy(copy, h, kPage);
    std::memset(copy + kHashOffset, 0, 8);
    return pageHash(0, copy);
}

// Reads the pages after the header in large blocks and hands each to `seen` (a short last
// page as if filled up with zeros).
void readPages(int fd, const std::filesystem::path &file,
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
std::uint64_t hashPages(int fd, const std::filesystem::path &file,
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
bool ofdLock(int fd, io::Lock type, bool wait) { return io::lockRange(fd, type, kLockOffset, 1, wait); }

bool sameFile(int fd, const std::filesystem::path &name) {
    struct stat a{}, b{};
    if (::fstat(fd, &a) != 0 || ::stat(name.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks `fd`, an open of `file`. When the name leads to another file by then (another open
// renamed a rebuilt file over it), that one is opened and locked instead: `fd` becomes its
// descriptor (the other one is closed).
void lockCurrent(const std::filesystem::path &file, int &fd, io::Lock type, int openFlags) {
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
int maxKeysFor(int keySize) {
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
inline int pgCount(const unsigned char *pg) { return rd16(pg); }
inline const unsigned char *pgItem(const unsigned char *pg, int i) { return pg + rd16(pg + 2 + 2 * i); }
inline std::uint32_t itLeft(const unsigned char *it) { return rd32(it) / kPage; }
inline std::uint32_t itRec(const unsigned char *it) { return rd32(it + 4); }
inline const unsigned char *itKey(const unsigned char *it) { return it + 8; }

// A page taken apart, for changes.
struct Node {
    std::uint32_t page = 0;
    std::vector<std::uint32_t> child; // n + 1 page numbers, all 0 in a leaf
    std::vector<std::uint32_t> rec;   // n
    std::string keys;                 // n keys one after the other
    int n() const { return static_cast<int>(rec.size()); }
    bool leaf() const { return child.empty() || child[0] == 0; }
};

Node decodeNode(const unsigned char *pg, std::uint32_t page, const Layout &l) {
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

void encodeNode(const Node &nd, unsigned char *pg, const Layout &l) {
    std::memset(pg, 0, kPage);
    int n = nd.n();
    wr16(pg, static_cast<std::uint32_t>(n));
    for (int i = 0; i <= l.maxKeys; ++i)
        wr16(pg + 2 + 2 * i, static_cast<std::uint32_t>(l.slot(i)));
    for (int i = 0; i <= n; ++i) {
        unsigned char *it = pg + l.slot(i);
        wr32(it, nd.child[i] * static_cast<std::uint32_t>(kPage));
        if (i < n) {
            wr32(it + 4, nd.rec[i]);
            std::memcpy(it + 8, nd.keys.data() + static_cast<std::size_t>(i) * l.keySize, l.keySize);
        }
    }
}

// Entry helpers on Node.
void nodeInsert(Node &nd, int i, const char *key, std::uint32_t rec, int ks) {
    nd.rec.insert(nd.rec.begin() + i, rec);
    nd.keys.insert(static_cast<std::size_t>(i) * ks, key, static_cast<std::size_t>(ks));
}
void nodeErase(Node &nd, int i, int ks) {
    nd.rec.erase(nd.rec.begin() + i);
    nd.keys.erase(static_cast<std::size_t>(i) * ks, static_cast<std::size_t>(ks));
}
const char *nodeKey(const Node &nd, int i, int ks) { return nd.keys.data() + static_cast<std::size_t>(i) * ks; }

std::string padKey(std::string_view key, int ks) {
    std::string k(key.substr(0, static_cast<std::size_t>(ks)));
    k.resize(static_cast<std::size_t>(ks), ' ');
    return k;
}

void fillHeader(unsigned char *h, const NtxKeyDef &keyDef, const Layout &l, std::uint16_t version, std::uint32_t root,
                std::uint32_t freeHead, std::optional<std::uint32_t> recordCount, std::optional<TableStamp> stamp) {
    std::memset(h, 0, kPage);
    wr16(h, kSignature);
    wr16(h + 2, version);
    wr32(h + 4, root * static_cast<std::uint32_t>(kPage));
    wr32(h + 8, freeHead * static_cast<std::uint32_t>(kPage));
    wr16(h + 12, static_cast<std::uint32_t>(l.itemSize));
    wr16(h + 14, static_cast<std::uint32_t>(l.keySize));
    wr16(h + 16, static_cast<std::uint32_t>(keyDef.decimals));
    wr16(h + 18, static_cast<std::uint32_t>(l.maxKeys));
    wr16(h + 20, static_cast<std::uint32_t>(l.half));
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

void checkKeyDef(const NtxKeyDef &keyDef) {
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
    explicit WorkFile(const std::filesystem::path &file) : io::WorkFile(file, turns()) {}

private:
    static io::WorkFileOptions turns() {
        io::WorkFileOptions o;
        o.turnByte = kLockOffset;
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

} // namespace

// =============================================================================================
// Builder
// =============================================================================================

// The entries are kept as they are sorted: the first sixteen key bytes as two numbers in key
// order (a descending index's inverted), the record number, and the place of the rest of the
// key among the key tails (kept apart, so that the sort moves 24 bytes an entry).
struct NtxBuilder::Impl {
    struct Item {
        std::uint64_t prefix;
        std::uint64_t prefix2;
        std::uint32_t rec;
        std::uint32_t idx;
    };

    NtxKeyDef keyDef;
    std::size_t ks = 0;   // key size
    std::size_t tail = 0; // key bytes after the sixteenth
    Block items, tails;
    std::size_t count = 0;

    Item *item(std::size_t i) const { return reinterpret_cast<Item *>(items.data()) + i; }
    const unsigned char *tailOf(const Item &it) const { return tails.data() + static_cast<std::size_t>(it.idx) * tail; }
    void room(std::size_t n);
    void add(std::string_view key, std::uint32_t recno);
    // The key bytes of an entry (ks of them).
    void keyOf(const Item &it, unsigned char *out) const;
    bool ascending = true; // the record numbers came in ascending
    bool sorted = false;
    // Entry order: key, then record number.
    bool before(const Item &a, const Item &b) const;
    void sort();
    void sortRun(Item *run, Item *spare, std::size_t n, int byte);
    // Calls `each` with every entry the file holds, in its order (sorting them first).
    template <class F> void inOrder(F &&each);
    // Writes the whole file.
    BuildSummary write(WorkFile &out, std::uint32_t recordCount, std::uint16_t version, std::optional<TableStamp> stamp);
};

void NtxBuilder::Impl::room(std::size_t n) {
    if (n <= items.size() / sizeof(Item) && n * tail <= tails.size())
        return;
    Block more = Block::take(n * sizeof(Item));
    if (count)
        std::memcpy(more.data(), items.data(), count * sizeof(Item));
    items = std::move(more);
    if (tail) {
        Block t = Block::take(n * tail);
        if (count)
            std::memcpy(t.data(), tails.data(), count * tail);
        tails = std::move(t);
    }
}

void NtxBuilder::Impl::add(std::string_view key, std::uint32_t recno) {
    if (count == items.size() / sizeof(Item) || (tail && (count + 1) * tail > tails.size()))
        room(std::max<std::size_t>(count * 2, 1024));
    unsigned char k[256 + 16];
    const std::size_t n = std::min(ks, key.size());
    std::memcpy(k, key.data(), n);
    std::memset(k + n, ' ', ks - n);
    std::memset(k + ks, 0, 16);
    std::uint64_t p, p2;
    std::memcpy(&p, k, 8);
    std::memcpy(&p2, k + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
        p = __builtin_bswap64(p);
        p2 = __builtin_bswap64(p2);
    }
    if (keyDef.descending) {
        p = ~p;
        p2 = ks > 8 ? ~p2 : 0;
    }
    if (count && recno <= item(count - 1)->rec)
        ascending = false;
    sorted = false;
    *item(count) = {p, p2, recno, static_cast<std::uint32_t>(count)};
    if (tail)
        std::memcpy(tails.data() + count * tail, k + 16, tail);
    ++count;
}

void NtxBuilder::Impl::keyOf(const Item &it, unsigned char *out) const {
    std::uint64_t p = keyDef.descending ? ~it.prefix : it.prefix;
    std::uint64_t p2 = keyDef.descending ? ~it.prefix2 : it.prefix2;
    if constexpr (std::endian::native == std::endian::little) {
        p = __builtin_bswap64(p);
        p2 = __builtin_bswap64(p2);
    }
    unsigned char head[16];
    std::memcpy(head, &p, 8);
    std::memcpy(head + 8, &p2, 8);
    std::memcpy(out, head, std::min<std::size_t>(ks, 16));
    if (tail)
        std::memcpy(out + 16, tailOf(it), tail);
}

bool NtxBuilder::Impl::before(const Item &a, const Item &b) const {
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    if (a.prefix2 != b.prefix2)
        return a.prefix2 < b.prefix2;
    if (tail) {
        const int c = std::memcmp(tailOf(a), tailOf(b), tail);
        if (c != 0)
            return keyDef.descending ? c > 0 : c < 0;
    }
    return a.rec < b.rec;
}

// A radix sort on the sixteen bytes of the two numbers, the first byte first: each step
// spreads a run of entries with equal bytes so far over the values of the next byte (stable,
// through a buffer as large), and a byte that is the same throughout a run is passed over.
// Short runs, and runs that agree in all sixteen bytes, are sorted by comparison; those are
// already in order when the record numbers came in ascending and the key is not longer.
void NtxBuilder::Impl::sort() {
    if (count < 2)
        return;
    Block spare = Block::take(count * sizeof(Item));
    sortRun(item(0), reinterpret_cast<Item *>(spare.data()), count, 0);
}

void NtxBuilder::Impl::sortRun(Item *run, Item *spare, std::size_t n, int byte) {
    constexpr std::size_t kShort = 48;
    while (n > kShort && byte < 16) {
        auto digit = [byte](const Item &it) {
            return static_cast<unsigned>((byte < 8 ? it.prefix >> (56 - 8 * byte) : it.prefix2 >> (120 - 8 * byte)) &
                                         0xff);
        };
        std::size_t at[257] = {};
        for (std::size_t i = 0; i < n; ++i)
            ++at[digit(run[i]) + 1];
        if (at[digit(run[0]) + 1] == n) { // the same byte throughout
            ++byte;
            continue;
        }
        for (int d = 0; d < 256; ++d)
            at[d + 1] += at[d];
        std::size_t to[256];
        std::copy(at, at + 256, to);
        for (std::size_t i = 0; i < n; ++i)
            spare[to[digit(run[i])]++] = run[i];
        std::memcpy(static_cast<void *>(run), spare, n * sizeof(Item));
        for (int d = 0; d < 256; ++d)
            if (at[d + 1] - at[d] > 1)
                sortRun(run + at[d], spare + at[d], at[d + 1] - at[d], byte + 1);
        return;
    }
    if (n > 1 && (byte < 16 || tail || !ascending))
        std::sort(run, run + n, [this](const Item &a, const Item &b) { return before(a, b); });
}

namespace {

// Writes sorted entries into pages bottom-up: leaves are filled to the maximum, and every
// entry that does not fit goes up as the separator between two pages. The pages on the right
// edge are evened out with their left neighbours at the end.
//
// The pages go to the file a chunk at a time, in the order of their numbers. The pages that
// may still change (the open page of each level and the one closed before it, which the
// evening out shares with it) are kept aside until they cannot; the checksum takes every page
// once it is final.
class PageWriter {
public:
    PageWriter(WorkFile &out, const Layout &l) : out_(out), l_(l), chunk_(Block::take(kChunkPages * kPage)) {}

    void addEntry(const unsigned char *key, std::uint32_t rec) { addAt(0, key, rec); }

    // Writes the rest of the pages; returns the root page.
    std::uint32_t finish() {
        if (lv_.empty())
            lv_.push_back({newPage(), 0, 0});
        for (std::size_t L = 0; L + 1 < lv_.size(); ++L) {
            setCount(lv_[L].open, lv_[L].count);
            setLeft(lv_[L + 1].open, lv_[L + 1].count, lv_[L].open);
        }
        setCount(lv_.back().open, lv_.back().count);
        for (std::size_t L = lv_.size() - 1; L-- > 0;) {
            if (lv_[L].count >= l_.half)
                continue;
            even(lv_[L + 1].open, lv_[L].prev, lv_[L].open);
        }
        const std::uint32_t root = lv_.back().open;
        lv_.clear(); // nothing changes any more
        flush();
        return root;
    }

    // The XOR of the hashes of all pages written (see pageHash).
    std::uint64_t hash() const { return hash_; }

private:
    static constexpr std::uint32_t kChunkPages = 1024;

    struct Level {
        std::uint32_t open;
        int count;
        std::uint32_t prev;
    };
    struct Aside {
        std::uint32_t page;
        unsigned char data[kPage];
    };

    unsigned char *pg(std::uint32_t p) {
        if (p >= base_)
            return chunk_.data() + static_cast<std::size_t>(p - base_) * kPage;
        for (auto &a : aside_)
            if (a->page == p)
                return a->data;
        throw std::logic_error("index page written before it was finished");
    }
    bool changing(std::uint32_t p) const {
        for (const Level &lv : lv_)
            if (lv.open == p || lv.prev == p)
                return true;
        return false;
    }
    void put(std::uint32_t p, const unsigned char *d, bool written) {
        if (!written)
            out_.write(d, kPage, static_cast<std::uint64_t>(p) * kPage);
        hash_ ^= pageHash(p, d);
    }
    // Writes the chunk: the pages that may still change are copied aside (written again once
    // they are final), and those aside that are final by now are written.
    void flush() {
        if (next_ > base_)
            out_.write(chunk_.data(), static_cast<std::size_t>(next_ - base_) * kPage,
                       static_cast<std::uint64_t>(base_) * kPage);
        for (std::uint32_t p = base_; p < next_; ++p) {
            unsigned char *d = chunk_.data() + static_cast<std::size_t>(p - base_) * kPage;
            if (changing(p)) {
                aside_.push_back(std::make_unique<Aside>());
                aside_.back()->page = p;
                std::memcpy(aside_.back()->data, d, kPage);
            } else {
                put(p, d, true);
            }
        }
        base_ = next_;
        for (std::size_t i = 0; i < aside_.size();) {
            if (changing(aside_[i]->page)) {
                ++i;
                continue;
            }
            put(aside_[i]->page, aside_[i]->data, false);
            aside_.erase(aside_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    std::uint32_t newPage() {
        if (next_ - base_ == kChunkPages)
            flush();
        std::uint32_t p = next_++;
        unsigned char *d = pg(p);
        std::memset(d, 0, kPage);
        for (int i = 0; i <= l_.maxKeys; ++i)
            wr16(d + 2 + 2 * i, static_cast<std::uint32_t>(l_.slot(i)));
        return p;
    }
    void setCount(std::uint32_t p, int n) { wr16(pg(p), static_cast<std::uint32_t>(n)); }
    void setLeft(std::uint32_t p, int i, std::uint32_t child) {
        wr32(pg(p) + l_.slot(i), child * static_cast<std::uint32_t>(kPage));
    }
    void setEntry(std::uint32_t p, int i, const unsigned char *key, std::uint32_t rec) {
        unsigned char *it = pg(p) + l_.slot(i);
        wr32(it + 4, rec);
        std::memcpy(it + 8, key, static_cast<std::size_t>(l_.keySize));
    }

    // Adds an entry at a level: in a leaf after the entries there, above it after the child
    // just attached. A full page is closed: it becomes the next child one level up and the
    // entry goes up as the key after it.
    void addAt(std::size_t L, const unsigned char *key, std::uint32_t rec) {
        if (L == lv_.size())
            lv_.push_back({newPage(), 0, 0});
        if (lv_[L].count < l_.maxKeys) {
            setEntry(lv_[L].open, lv_[L].count, key, rec);
            ++lv_[L].count;
            return;
        }
        setCount(lv_[L].open, lv_[L].count);
        std::uint32_t closed = lv_[L].open;
        lv_[L].prev = closed;
        lv_[L].open = newPage();
        lv_[L].count = 0;
        if (L + 1 == lv_.size())
            lv_.push_back({newPage(), 0, 0});
        setLeft(lv_[L + 1].open, lv_[L + 1].count, closed);
        addAt(L + 1, key, rec);
    }

    // The last page of a level is short: share the entries of it, its full left neighbour and
    // their separator in the parent evenly between the two.
    void even(std::uint32_t parentPage, std::uint32_t leftPage, std::uint32_t rightPage) {
        const int ks = l_.keySize;
        Node parent = decodeNode(pg(parentPage), parentPage, l_);
        Node left = decodeNode(pg(leftPage), leftPage, l_);
        Node right = decodeNode(pg(rightPage), rightPage, l_);
        int s = parent.n() - 1; // separator between left and right
        Node all;
        all.rec = left.rec;
        all.keys = left.keys;
        all.rec.push_back(parent.rec[s]);
        all.keys.append(nodeKey(parent, s, ks), ks);
        all.rec.insert(all.rec.end(), right.rec.begin(), right.rec.end());
        all.keys += right.keys;
        all.child = left.child;
        all.child.insert(all.child.end(), right.child.begin(), right.child.end());
        int total = all.n();
        int a = (total - 1) / 2;
        left.rec.assign(all.rec.begin(), all.rec.begin() + a);
        left.keys.assign(all.keys, 0, static_cast<std::size_t>(a) * ks);
        left.child.assign(all.child.begin(), all.child.begin() + a + 1);
        parent.rec[s] = all.rec[a];
        std::memcpy(parent.keys.data() + static_cast<std::size_t>(s) * ks, nodeKey(all, a, ks), ks);
        right.rec.assign(all.rec.begin() + a + 1, all.rec.end());
        right.keys.assign(all.keys, static_cast<std::size_t>(a + 1) * ks);
        right.child.assign(all.child.begin() + a + 1, all.child.end());
        encodeNode(parent, pg(parentPage), l_);
        encodeNode(left, pg(leftPage), l_);
        encodeNode(right, pg(rightPage), l_);
    }

    WorkFile &out_;
    const Layout &l_;
    Block chunk_;
    std::uint32_t base_ = 1; // page number of the chunk's first page (page 0 is the header)
    std::uint32_t next_ = 1; // the next page number to hand out
    std::vector<std::unique_ptr<Aside>> aside_;
    std::vector<Level> lv_;
    std::uint64_t hash_ = 0;
};

} // namespace

template <class F> void NtxBuilder::Impl::inOrder(F &&each) {
    if (!sorted)
        sort();
    sorted = true;
    unsigned char key[256], last[256];
    bool have = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Item &it = *item(i);
        keyOf(it, key);
        if (keyDef.unique && have && std::memcmp(last, key, ks) == 0)
            continue;
        each(key, it.rec);
        std::memcpy(last, key, ks);
        have = true;
    }
}

BuildSummary NtxBuilder::Impl::write(WorkFile &out, std::uint32_t recordCount, std::uint16_t version,
                                     std::optional<TableStamp> stamp) {
    const Layout l(keyDef.keySize, keyDef.descending);
    PageWriter w(out, l);
    BuildSummary s;
    inOrder([&](const unsigned char *key, std::uint32_t rec) {
        w.addEntry(key, rec);
        ++s.entries;
        s.highest = std::max(s.highest, rec);
    });
    // Whether a record number is 0 or comes twice among all pairs added: told where the
    // numbers are not far beyond their count.
    std::uint32_t lowest = UINT32_MAX, highest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        lowest = std::min(lowest, item(i)->rec);
        highest = std::max(highest, item(i)->rec);
    }
    s.eachOnce = count == 0 || (ascending && lowest > 0);
    if (!s.eachOnce && count && lowest > 0 && highest <= std::uint64_t(count) * 4 + 1024) {
        std::vector<bool> seen(std::size_t(highest) + 1);
        s.eachOnce = true;
        for (std::size_t i = 0; i < count && s.eachOnce; ++i) {
            const std::uint32_t rec = item(i)->rec;
            s.eachOnce = !seen[rec];
            seen[rec] = true;
        }
    }
    const std::uint32_t root = w.finish();
    unsigned char *h = s.header;
    fillHeader(h, keyDef, l, version, root, 0, recordCount, stamp);
    std::memcpy(h + kHashMagicOffset, kHashMagic, 4);
    wr64(h + kHashOffset, w.hash() ^ headerHash(h));
    out.write(h, kPage, 0);
    return s;
}

NtxBuilder::NtxBuilder(NtxKeyDef keyDef) : impl_(std::make_unique<Impl>()) {
    checkKeyDef(keyDef);
    impl_->keyDef = std::move(keyDef);
    impl_->ks = static_cast<std::size_t>(impl_->keyDef.keySize);
    impl_->tail = impl_->ks > 16 ? impl_->ks - 16 : 0;
}
NtxBuilder::~NtxBuilder() = default;
NtxBuilder::NtxBuilder(NtxBuilder &&) noexcept = default;
NtxBuilder &NtxBuilder::operator=(NtxBuilder &&) noexcept = default;

const NtxKeyDef &NtxBuilder::keyDef() const { return impl_->keyDef; }

void NtxBuilder::reserve(std::size_t count) { impl_->room(count); }

void NtxBuilder::add(std::string_view key, std::uint32_t recno) { impl_->add(key, recno); }

std::size_t NtxBuilder::size() const { return impl_->count; }

std::vector<std::uint32_t> NtxBuilder::recordsInOrder() {
    std::vector<std::uint32_t> out;
    out.reserve(impl_->count);
    impl_->inOrder([&out](const unsigned char *, std::uint32_t rec) { out.push_back(rec); });
    return out;
}

void NtxBuilder::write(const std::filesystem::path &file, std::uint32_t recordCount,
                       std::optional<TableStamp> tableStamp) {
    WorkFile out(file);
    const BuildSummary s = impl_->write(out, recordCount, 1, tableStamp);
    const int fd = out.replace();
    WrittenFiles::note(fd, s);
    io::close(fd);
}

// =============================================================================================
// Open index
// =============================================================================================

struct NtxIndex::Impl {
    std::filesystem::path file;
    int fd = -1;
    bool readOnly = false;
    NtxKeyDef keyDef;
    Layout l;
    std::uint16_t version = 0;
    std::uint32_t root = 0;     // page number
    std::uint32_t freeHead = 0; // page number, 0 = none
    std::optional<std::uint32_t> recordCount;
    std::optional<TableStamp> tableStamp;
    bool headerWaits = false;    // a change of the header is not written yet
    bool dirty = false;          // the header carries the mark of an unfinished change
    std::uint32_t pageCount = 0; // pages in the file and pages handed out for new nodes
    std::uint32_t filePages = 0; // pages the file holds
    // The hashes of the pages after the header (see pageHash); known once the file had a
    // checksum or it was worked out.
    bool hashKnown = false;
    std::uint64_t pagesHash = 0;
    int lockState = 0; // 0 none, 1 read, 2 write
    std::uint64_t generation = 1;
    unsigned char header[kPage] = {};

    // Page cache: a slot per cached page, found through slotOf (indexed by page number),
    // replaced in clock order.
    std::size_t capacity = 0;
    std::vector<std::int32_t> slotOf;
    std::vector<std::uint32_t> slotPage;
    std::vector<unsigned char> slotRef;
    std::vector<unsigned char> slotExact; // the slot holds the page's bytes as in the file
    // Slot memory: the first kSmallSlots in chunks of 64, the rest in 2 MB chunks that the
    // kernel may back with huge pages (random seeks over a large index then miss the TLB
    // far less often).
    struct FreeChunk {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    static constexpr std::size_t kSmallChunk = 64;
    static constexpr std::size_t kSmallSlots = 4 * kSmallChunk;
    static constexpr std::size_t kBigChunk = 2048;
    std::vector<std::unique_ptr<unsigned char[]>> smallChunks;
    std::vector<std::unique_ptr<unsigned char, FreeChunk>> bigChunks;
    std::size_t slots = 0;
    unsigned char *slotData(std::size_t s) {
        if (s < kSmallSlots)
            return smallChunks[s / kSmallChunk].get() + (s % kSmallChunk) * kPage;
        s -= kSmallSlots;
        return bigChunks[s / kBigChunk].get() + (s % kBigChunk) * kPage;
    }
    void addSlotMemory(std::size_t s) {
        if (s < kSmallSlots) {
            if (s % kSmallChunk == 0)
                smallChunks.push_back(std::make_unique<unsigned char[]>(kSmallChunk * kPage));
            return;
        }
        if ((s - kSmallSlots) % kBigChunk != 0)
            return;
        bigChunks.emplace_back(static_cast<unsigned char *>(allocateLarge(kBigChunk * kPage)));
    }
    std::size_t hand = 0;

    [[noreturn]] void corrupt(const std::string &what) const {
        throw RuntimeError(ErrorKind::Corrupt, "index file " + file.string() + " is damaged: " + what, file.string());
    }
    [[noreturn]] void ioError(ErrorKind kind, const std::string &what) const {
        throw RuntimeError(kind, what + " index file " + file.string(), file.string(), errno);
    }

    void readHeader();
    void writeHeader();
    const unsigned char *page(std::uint32_t p);
    bool checkPage(unsigned char *d, std::uint32_t p) const; // true when it mended a byte
    void store(std::uint32_t p, const unsigned char *data);
    void admit(std::uint32_t p, const unsigned char *data);
    void clearCache();
    std::uint32_t checkedChild(std::uint32_t offset) const;

    Node readNode(std::uint32_t p) { return decodeNode(page(p), p, l); }
    void writeNode(const Node &nd) {
        unsigned char buf[kPage];
        encodeNode(nd, buf, l);
        store(nd.page, buf);
    }
    std::uint32_t allocPage();
    void freePage(std::uint32_t p);
    void requireWritable() const {
        if (readOnly)
            throw RuntimeError(ErrorKind::Write, "index file " + file.string() + " is open read-only", file.string());
    }
    void beginChange() {
        requireWritable();
        if (!hashKnown) { // a file without checksum (other programs): worked out once
            pagesHash = hashPages(fd, file);
            hashKnown = true;
        }
    }
    void endChange() {
        ++version;
        ++generation;
        writeHeader();
    }
    bool holdsKey(const char *key);
};

void NtxIndex::Impl::readHeader() {
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        ioError(ErrorKind::Read, "cannot read");
    if (st.st_size < static_cast<off_t>(kPage))
        corrupt("shorter than its header");
    pageCount = static_cast<std::uint32_t>((static_cast<std::uint64_t>(st.st_size) + kPage - 1) / kPage);
    unsigned char *h = header;
    ssize_t r = io::pread(fd, h, kPage, 0);
    if (r < 0)
        ioError(ErrorKind::Read, "cannot read");
    if (r != static_cast<ssize_t>(kPage))
        corrupt("shorter than its header");
    std::uint16_t sig = rd16(h);
    if (sig != 6 && sig != 7)
        corrupt("not an NTX header (signature " + std::to_string(sig) + ")");
    int keySize = rd16(h + 14);
    int itemSize = rd16(h + 12);
    int maxKeys = rd16(h + 18);
    if (keySize < 1 || keySize > 256 || itemSize != keySize + 8)
        corrupt("key size " + std::to_string(keySize) + " and item size " + std::to_string(itemSize) + " do not fit");
    if (maxKeys < 2 || 2 + static_cast<std::size_t>(maxKeys + 1) * (2 + itemSize) > kPage)
        corrupt("keys per page " + std::to_string(maxKeys) + " do not fit a page");
    std::uint32_t rootOff = rd32(h + 4);
    std::uint32_t freeOff = rd32(h + 8);
    if (rootOff == 0 || rootOff % kPage != 0 || rootOff / kPage >= pageCount)
        corrupt("root page offset " + std::to_string(rootOff) + " out of range");
    if (freeOff % kPage != 0 || freeOff / kPage >= pageCount)
        corrupt("free page offset " + std::to_string(freeOff) + " out of range");
    const char *expr = reinterpret_cast<const char *>(h + kExprOffset);
    std::size_t len = ::strnlen(expr, kExprSize);
    if (len == 0 || len == kExprSize)
        corrupt("no key expression");
    keyDef.expression.assign(expr, len);
    keyDef.keySize = keySize;
    keyDef.decimals = rd16(h + 16);
    keyDef.unique = h[kUniqueOffset] != 0;
    keyDef.descending = h[kDescendOffset] != 0;
    l = Layout(keySize, keyDef.descending);
    l.maxKeys = maxKeys; // as the writer laid its pages out
    l.half = maxKeys / 2;
    version = rd16(h + 2);
    root = rootOff / kPage;
    freeHead = freeOff / kPage;
    filePages = pageCount;
    const bool hashed = std::memcmp(h + kHashMagicOffset, kHashMagic, 4) == 0;
    const bool counted = std::memcmp(h + kCountMagicOffset, kCountMagic, 4) == 0;
    dirty = std::memcmp(h + kCountMagicOffset, kDirtyMagic, 4) == 0;
    // A count without checksum comes from an older writer: no longer trusted.
    if (hashed && (counted || dirty))
        recordCount = rd32(h + kCountOffset);
    else
        recordCount.reset();
    if (hashed && std::memcmp(h + kStampMagicOffset, kStampMagic, 4) == 0)
        tableStamp = TableStamp{rd32(h + kStampChangesOffset), rd32(h + kStampDateOffset)};
    else
        tableStamp.reset();
    hashKnown = hashed;
    if (hashed)
        pagesHash = rd64(h + kHashOffset) ^ headerHash(h);
}

void NtxIndex::Impl::writeHeader() {
    unsigned char *h = header;
    // Only the fields that change; whatever else another writer put there stays.
    wr16(h + 2, version);
    wr32(h + 4, root * static_cast<std::uint32_t>(kPage));
    wr32(h + 8, freeHead * static_cast<std::uint32_t>(kPage));
    if (dirty || recordCount) {
        std::memcpy(h + kCountMagicOffset, dirty ? kDirtyMagic : kCountMagic, 4);
        wr32(h + kCountOffset, recordCount.value_or(0));
    } else {
        std::memset(h + kCountMagicOffset, 0, 8);
    }
    if (tableStamp) {
        std::memcpy(h + kStampMagicOffset, kStampMagic, 4);
        wr32(h + kStampChangesOffset, tableStamp->changes);
        wr32(h + kStampDateOffset, tableStamp->date);
    } else {
        std::memset(h + kStampMagicOffset, 0, 12);
    }
    if (hashKnown) {
        std::memcpy(h + kHashMagicOffset, kHashMagic, 4);
        wr64(h + kHashOffset, pagesHash ^ headerHash(h));
    }
    if (io::pwrite(fd, h, kPage, 0) != static_cast<ssize_t>(kPage))
        ioError(ErrorKind::Write, "cannot write");
    headerWaits = false;
}

std::uint32_t NtxIndex::Impl::checkedChild(std::uint32_t offset) const {
    if (offset % kPage != 0 || offset / kPage >= pageCount || offset == 0)
        corrupt("page offset " + std::to_string(offset) + " out of range");
    return offset / kPage;
}

bool NtxIndex::Impl::checkPage(unsigned char *d, std::uint32_t p) const {
    int n = pgCount(d);
    const auto where = [p] { return "page at offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage); };
    if (n > l.maxKeys)
        corrupt(where() + " holds " + std::to_string(n) + " keys");
    for (int i = 0; i <= n; ++i) {
        std::size_t off = rd16(d + 2 + 2 * i);
        if (off < 2 || off + static_cast<std::size_t>(l.itemSize) > kPage)
            corrupt(where() + " has an item outside the page");
    }
    bool leaf = rd32(pgItem(d, 0)) == 0;
    bool mended = false;
    for (int i = 0; i <= n; ++i) {
        unsigned char *it = d + rd16(d + 2 + 2 * i);
        std::uint32_t left = rd32(it);
        if (leaf) {
            if (i == n) {
                mended = left != 0;
                wr32(it, 0); // the unused pointer of a leaf
            } else if (left != 0)
                corrupt(where() + " mixes entries with and without lower pages");
        } else {
            checkedChild(left);
            if (left / kPage == p)
                corrupt(where() + " points to itself");
        }
    }
    return mended;
}

const unsigned char *NtxIndex::Impl::page(std::uint32_t p) {
    if (p < slotOf.size()) {
        std::int32_t s = slotOf[p];
        if (s >= 0) {
            slotRef[static_cast<std::size_t>(s)] = 1;
            unsigned char *d = slotData(static_cast<std::size_t>(s));
            // Ask for all of the page at once: a binary search over it then waits for one
            // memory access instead of one per probe.
            for (std::size_t line = 0; line < kPage; line += 64)
                __builtin_prefetch(d + line);
            return d;
        }
    }
    if (p == 0 || p >= pageCount)
        corrupt("page offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage) + " out of range");
    std::size_t s;
    if (slots < capacity) {
        s = slots++;
        addSlotMemory(s);
        slotPage.push_back(0);
        slotRef.push_back(0);
        slotExact.push_back(0);
    } else {
        for (;;) {
            hand = (hand + 1) % slots;
            if (!slotRef[hand])
                break;
            slotRef[hand] = 0;
        }
        s = hand;
        slotOf[slotPage[s]] = -1;
    }
    unsigned char *d = slotData(s);
    const ssize_t r = io::pread(fd, d, kPage, static_cast<std::int64_t>(p) * kPage);
    if (r < 0) {
        slotPage[s] = 0;
        slotRef[s] = 0;
        ioError(ErrorKind::Read, "cannot read");
    }
    if (r != static_cast<ssize_t>(kPage))
        std::memset(d + r, 0, kPage - static_cast<std::size_t>(r)); // a short last page
    if (p >= slotOf.size())
        slotOf.resize(std::max<std::size_t>(p + 1, pageCount), -1);
    slotPage[s] = p;
    slotRef[s] = 1;
    slotOf[p] = static_cast<std::int32_t>(s);
    try {
        slotExact[s] = !checkPage(d, p);
    } catch (...) {
        slotOf[p] = -1;
        slotPage[s] = 0;
        throw;
    }
    return d;
}

void NtxIndex::Impl::store(std::uint32_t p, const unsigned char *data) {
    const off_t at = static_cast<off_t>(static_cast<std::uint64_t>(p) * kPage);
    unsigned char old[kPage] = {};
    const std::int32_t cached = p < slotOf.size() ? slotOf[p] : -1;
    if (p < filePages && cached >= 0 && slotExact[static_cast<std::size_t>(cached)]) {
        pagesHash ^= pageHash(p, slotData(static_cast<std::size_t>(cached)));
    } else if (p < filePages) {
        if (io::pread(fd, old, kPage, at) < 0)
            ioError(ErrorKind::Read, "cannot read");
        pagesHash ^= pageHash(p, old);
    } else {
        for (std::uint32_t q = filePages; q < p; ++q) // pages skipped read back as zeros
            pagesHash ^= pageHash(q, old);
    }
    pagesHash ^= pageHash(p, data);
    if (io::pwrite(fd, data, kPage, at) != static_cast<ssize_t>(kPage))
        ioError(ErrorKind::Write, "cannot write");
    filePages = std::max(filePages, p + 1);
    if (p >= pageCount)
        pageCount = p + 1;
    if (cached >= 0) {
        std::memcpy(slotData(static_cast<std::size_t>(cached)), data, kPage);
        slotExact[static_cast<std::size_t>(cached)] = 1;
    }
}

// A page read in bulk goes into a free slot (none is taken from another page), so that the
// walks after a whole-file read find it there.
void NtxIndex::Impl::admit(std::uint32_t p, const unsigned char *data) {
    if (slots >= capacity || p == 0 || p >= pageCount || (p < slotOf.size() && slotOf[p] >= 0))
        return;
    std::size_t s = slots++;
    addSlotMemory(s);
    slotPage.push_back(0);
    slotRef.push_back(0);
    slotExact.push_back(0);
    unsigned char *d = slotData(s);
    std::memcpy(d, data, kPage);
    try {
        slotExact[s] = !checkPage(d, p);
    } catch (const RuntimeError &) {
        return; // the slot stays free of pages; page() reports the damage when it is asked for
    }
    if (p >= slotOf.size())
        slotOf.resize(std::max<std::size_t>(p + 1, pageCount), -1);
    slotPage[s] = p;
    slotOf[p] = static_cast<std::int32_t>(s);
}

void NtxIndex::Impl::clearCache() {
    slotOf.assign(slotOf.size(), -1);
    smallChunks.clear();
    bigChunks.clear();
    slots = 0;
    slotPage.clear();
    slotRef.clear();
    slotExact.clear();
    hand = 0;
}

std::uint32_t NtxIndex::Impl::allocPage() {
    if (freeHead != 0) {
        std::uint32_t p = freeHead;
        unsigned char d[kPage];
        if (io::pread(fd, d, kPage, static_cast<std::int64_t>(p) * kPage) != static_cast<ssize_t>(kPage))
            corrupt("free page at offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage) + " cannot be read");
        std::size_t off = rd16(d + 2);
        std::uint32_t next = off + 4 <= kPage ? rd32(d + off) : 0;
        freeHead = next == 0 ? 0 : checkedChild(next);
        if (freeHead == p)
            corrupt("free page list loops");
        return p;
    }
    return pageCount++;
}

void NtxIndex::Impl::freePage(std::uint32_t p) {
    Node empty;
    empty.page = p;
    empty.child = {freeHead};
    writeNode(empty);
    freeHead = p;
}

bool NtxIndex::Impl::holdsKey(const char *key) {
    std::uint32_t p = root;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const unsigned char *pg = page(p);
        int lo = 0, hi = pgCount(pg);
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (l.keyCmp(itKey(pgItem(pg, mid)), key, static_cast<std::size_t>(l.keySize)) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < pgCount(pg) && std::memcmp(itKey(pgItem(pg, lo)), key, static_cast<std::size_t>(l.keySize)) == 0)
            return true;
        std::uint32_t child = itLeft(pgItem(pg, lo));
        if (child == 0)
            return false;
        p = child;
    }
    corrupt("the tree loops");
}

NtxIndex::NtxIndex() : impl_(std::make_unique<Impl>()) {}

NtxIndex::~NtxIndex() {
    if (impl_ && impl_->fd >= 0)
        io::close(impl_->fd);
}

std::unique_ptr<NtxIndex> NtxIndex::open(const std::filesystem::path &file, bool readOnly, std::size_t cachePages) {
    std::unique_ptr<NtxIndex> ix(new NtxIndex());
    Impl &m = *ix->impl_;
    m.file = file;
    m.readOnly = readOnly;
    m.capacity = std::max<std::size_t>(cachePages, 16);
    m.fd = io::open(file.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m.fd < 0)
        throw RuntimeError(ErrorKind::Open, "cannot open index file " + file.string(), file.string(), errno);
    m.readHeader();
    m.page(m.root); // a root page that cannot be read fails the open
    return ix;
}

const std::filesystem::path &NtxIndex::file() const { return impl_->file; }
const NtxKeyDef &NtxIndex::keyDef() const { return impl_->keyDef; }
int NtxIndex::keySize() const { return impl_->keyDef.keySize; }
bool NtxIndex::descending() const { return impl_->keyDef.descending; }
bool NtxIndex::unique() const { return impl_->keyDef.unique; }
int NtxIndex::maxKeysPerPage() const { return impl_->l.maxKeys; }
std::uint16_t NtxIndex::updateCount() const { return impl_->version; }
std::optional<std::uint32_t> NtxIndex::recordCount() const { return impl_->recordCount; }
std::uint64_t NtxIndex::generation() const { return impl_->generation; }

bool NtxIndex::refresh() {
    Impl &m = *impl_;
    unsigned char h[kPage];
    const ssize_t r = io::pread(m.fd, h, kPage, 0);
    if (r == static_cast<ssize_t>(kPage) && std::memcmp(h, m.header, kPage) == 0)
        return false;
    m.readHeader(); // reports a header that is no longer whole
    m.clearCache();
    ++m.generation;
    return true;
}

RuntimeError NtxIndex::corrupt(std::string_view what) const {
    return RuntimeError(ErrorKind::Corrupt, "index file " + impl_->file.string() + " is damaged: " + std::string(what),
                        impl_->file.string());
}

std::optional<TableStamp> NtxIndex::tableStamp() const { return impl_->tableStamp; }

void NtxIndex::setTableStamp(TableStamp stamp, bool write) {
    Impl &m = *impl_;
    m.requireWritable();
    if (m.tableStamp == stamp)
        return;
    m.tableStamp = stamp;
    m.headerWaits = true;
    if (write)
        flushHeader();
}

void NtxIndex::flushHeader() {
    Impl &m = *impl_;
    if (!m.headerWaits)
        return;
    ++m.version;
    m.writeHeader();
}

void NtxIndex::setRecordCount(std::uint32_t count) {
    Impl &m = *impl_;
    m.requireWritable();
    if (m.recordCount == count)
        return;
    m.recordCount = count;
    ++m.version;
    m.writeHeader();
}

bool NtxIndex::insert(std::string_view keyIn, std::uint32_t recno) {
    Impl &m = *impl_;
    m.beginChange();
    const Layout &l = m.l;
    const int ks = l.keySize;
    std::string key = padKey(keyIn, ks);
    if (m.keyDef.unique && m.holdsKey(key.data()))
        return false;

    struct Step {
        Node node;
        int index; // child taken
    };
    std::vector<Step> path;
    Node cur = m.readNode(m.root);
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth)
            m.corrupt("the tree loops");
        int lo = 0, hi = cur.n();
        while (lo < hi) { // first entry after (key, recno)
            int mid = (lo + hi) / 2;
            if (l.entryCmp(nodeKey(cur, mid, ks), cur.rec[mid], key.data(), recno) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0 && cur.rec[lo - 1] == recno && std::memcmp(nodeKey(cur, lo - 1, ks), key.data(), ks) == 0)
            return false;
        if (cur.leaf()) {
            nodeInsert(cur, lo, key.data(), recno, ks);
            cur.child.push_back(0);
            break;
        }
        std::uint32_t next = cur.child[lo];
        path.push_back({std::move(cur), lo});
        cur = m.readNode(next);
    }

    // Split upwards while a page overflows.
    while (cur.n() > l.maxKeys) {
        int h = l.half;
        Node right;
        right.page = m.allocPage();
        right.rec.assign(cur.rec.begin() + h + 1, cur.rec.end());
        right.keys.assign(cur.keys, static_cast<std::size_t>(h + 1) * ks);
        right.child.assign(cur.child.begin() + h + 1, cur.child.end());
        std::string midKey(nodeKey(cur, h, ks), static_cast<std::size_t>(ks));
        std::uint32_t midRec = cur.rec[h];
        cur.rec.resize(static_cast<std::size_t>(h));
        cur.keys.resize(static_cast<std::size_t>(h) * ks);
        cur.child.resize(static_cast<std::size_t>(h) + 1);
        m.writeNode(right);
        m.writeNode(cur);
        if (path.empty()) {
            Node top;
            top.page = m.allocPage();
            nodeInsert(top, 0, midKey.data(), midRec, ks);
            top.child = {cur.page, right.page};
            m.writeNode(top);
            m.root = top.page;
            m.endChange();
            return true;
        }
        Step up = std::move(path.back());
        path.pop_back();
        nodeInsert(up.node, up.index, midKey.data(), midRec, ks);
        up.node.child.insert(up.node.child.begin() + up.index + 1, right.page);
        cur = std::move(up.node);
    }
    m.writeNode(cur);
    m.endChange();
    return true;
}

bool NtxIndex::remove(std::string_view keyIn, std::uint32_t recno) {
    Impl &m = *impl_;
    m.beginChange();
    const Layout &l = m.l;
    const int ks = l.keySize;
    std::string key = padKey(keyIn, ks);

    struct Step {
        Node node;
        int index;
        bool dirty;
    };
    std::vector<Step> path;
    Node cur = m.readNode(m.root);
    int at = -1;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth)
            m.corrupt("the tree loops");
        int lo = 0, hi = cur.n();
        while (lo < hi) { // first entry not before (key, recno)
            int mid = (lo + hi) / 2;
            if (l.entryCmp(nodeKey(cur, mid, ks), cur.rec[mid], key.data(), recno) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < cur.n() && cur.rec[lo] == recno && std::memcmp(nodeKey(cur, lo, ks), key.data(), ks) == 0) {
            at = lo;
            break;
        }
        if (cur.leaf())
            return false;
        std::uint32_t next = cur.child[lo];
        path.push_back({std::move(cur), lo, false});
        cur = m.readNode(next);
    }

    if (!cur.leaf()) {
        // Replace the entry by its predecessor, the last entry of the leaf on its left.
        std::size_t holder = path.size();
        std::uint32_t next = cur.child[at];
        path.push_back({std::move(cur), at, true});
        Node leaf = m.readNode(next);
        for (int depth = 0; !leaf.leaf(); ++depth) {
            if (depth >= kMaxDepth)
                m.corrupt("the tree loops");
            int n = leaf.n();
            std::uint32_t down = leaf.child[n];
            path.push_back({std::move(leaf), n, false});
            leaf = m.readNode(down);
        }
        if (leaf.n() == 0)
            m.corrupt("page at offset " + std::to_string(static_cast<std::uint64_t>(leaf.page) * kPage) + " is empty");
        int last = leaf.n() - 1;
        Node &h = path[holder].node;
        h.rec[at] = leaf.rec[last];
        std::memcpy(h.keys.data() + static_cast<std::size_t>(at) * ks, nodeKey(leaf, last, ks), ks);
        nodeErase(leaf, last, ks);
        leaf.child.pop_back();
        cur = std::move(leaf);
    } else {
        nodeErase(cur, at, ks);
        cur.child.pop_back();
    }

    // Mend pages that fell below half: borrow from a neighbour, or merge with it.
    for (;;) {
        if (path.empty()) {
            if (cur.n() == 0 && !cur.leaf()) {
                m.root = cur.child[0];
                m.freePage(cur.page);
            } else {
                m.writeNode(cur);
            }
            break;
        }
        if (cur.n() >= l.half) {
            m.writeNode(cur);
            break;
        }
        Step &up = path.back();
        Node &parent = up.node;
        int j = up.index;
        up.dirty = true;
        std::optional<Node> left, right;
        if (j > 0) {
            left = m.readNode(parent.child[j - 1]);
            if (left->n() > l.half) {
                int last = left->n() - 1;
                nodeInsert(cur, 0, nodeKey(parent, j - 1, ks), parent.rec[j - 1], ks);
                cur.child.insert(cur.child.begin(), left->child[last + 1]);
                parent.rec[j - 1] = left->rec[last];
                std::memcpy(parent.keys.data() + static_cast<std::size_t>(j - 1) * ks, nodeKey(*left, last, ks), ks);
                nodeErase(*left, last, ks);
                left->child.pop_back();
                m.writeNode(*left);
                m.writeNode(cur);
                break;
            }
        }
        if (j < parent.n()) {
            right = m.readNode(parent.child[j + 1]);
            if (right->n() > l.half) {
                nodeInsert(cur, cur.n(), nodeKey(parent, j, ks), parent.rec[j], ks);
                cur.child.push_back(right->child[0]);
                parent.rec[j] = right->rec[0];
                std::memcpy(parent.keys.data() + static_cast<std::size_t>(j) * ks, nodeKey(*right, 0, ks), ks);
                nodeErase(*right, 0, ks);
                right->child.erase(right->child.begin());
                m.writeNode(*right);
                m.writeNode(cur);
                break;
            }
        }
        // Merge: left + separator + right into the left page; the right page is freed.
        Node *a;
        Node *b;
        int s;
        if (left) {
            a = &*left;
            b = &cur;
            s = j - 1;
        } else {
            if (!right)
                m.corrupt("page at offset " + std::to_string(static_cast<std::uint64_t>(parent.page) * kPage) +
                          " has no keys");
            a = &cur;
            b = &*right;
            s = j;
        }
        nodeInsert(*a, a->n(), nodeKey(parent, s, ks), parent.rec[s], ks);
        a->rec.insert(a->rec.end(), b->rec.begin(), b->rec.end());
        a->keys += b->keys;
        a->child.insert(a->child.end(), b->child.begin(), b->child.end());
        m.writeNode(*a);
        m.freePage(b->page);
        nodeErase(parent, s, ks);
        parent.child.erase(parent.child.begin() + s + 1);
        cur = std::move(parent);
        path.pop_back();
    }
    for (auto &s : path)
        if (s.dirty)
            m.writeNode(s.node);
    m.endChange();
    return true;
}

void NtxIndex::rebuild(NtxBuilder &builder, std::uint32_t recordCount, std::optional<TableStamp> tableStamp) {
    Impl &m = *impl_;
    m.requireWritable();
    WorkFile out(m.file);
    const BuildSummary s =
        builder.impl_->write(out, recordCount, static_cast<std::uint16_t>(m.version + 1), tableStamp);
    int fd = out.replace();
    WrittenFiles::note(fd, s);
    io::close(m.fd); // and with it the lock of the old file: its waiters find the new one
    m.fd = fd;
    if (m.lockState == 0)
        ofdLock(fd, io::Lock::Unlock, false);
    else if (m.lockState == 1)
        ofdLock(fd, io::Lock::Read, false);
    m.clearCache();
    m.readHeader();
    ++m.generation;
}

NtxFileLock::NtxFileLock(const std::filesystem::path &file, bool write) {
    fd_ = io::open(file.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0)
        return;
    try {
        lockCurrent(file, fd_, write ? io::Lock::Write : io::Lock::Read, write ? O_RDWR : O_RDONLY);
    } catch (...) {
        io::close(fd_);
        throw;
    }
}

NtxFileLock::~NtxFileLock() {
    if (fd_ >= 0)
        io::close(fd_);
}

void NtxIndex::lock(bool write) {
    Impl &m = *impl_;
    if (m.lockState == 2 || (m.lockState == 1 && !write))
        return;
    if (m.lockState == 1)
        unlock(); // no conversion in place: two readers that both wanted to write would wait forever
    const int before = m.fd;
    lockCurrent(m.file, m.fd, write ? io::Lock::Write : io::Lock::Read, m.readOnly ? O_RDONLY : O_RDWR);
    if (m.fd != before)
        std::memset(m.header, 0, kPage); // another file now: read all of it anew
    m.lockState = write ? 2 : 1;
    try {
        refresh();
    } catch (...) {
        unlock();
        throw;
    }
}

void NtxIndex::unlock() {
    Impl &m = *impl_;
    if (m.lockState == 0)
        return;
    ofdLock(m.fd, io::Lock::Unlock, false);
    m.lockState = 0;
}

bool NtxIndex::dirty() const { return impl_->dirty; }

void NtxIndex::markDirty() {
    Impl &m = *impl_;
    m.beginChange();
    if (m.dirty)
        return;
    m.dirty = true;
    m.writeHeader();
}

void NtxIndex::markClean() {
    Impl &m = *impl_;
    if (!m.dirty)
        return;
    m.requireWritable();
    m.dirty = false;
    m.writeHeader();
}

std::vector<std::uint32_t> NtxIndex::records() {
    Impl &m = *impl_;
    // Changes are written through, so the file holds every page as it stands. When the page
    // cache could hold them all, the whole file is read into one block and walked there; a
    // larger file is walked through the cache, page by page.
    std::vector<unsigned char, LargeAllocator<unsigned char>> alle;
    std::vector<bool> geprueft;
    if (m.pageCount <= m.capacity) {
        geprueft.assign(m.pageCount, false);
        alle.resize(std::size_t(m.pageCount) * kPage);
        const std::size_t got = io::readAt(m.fd, reinterpret_cast<char *>(alle.data()), alle.size(), 0, m.file);
        std::memset(alle.data() + got, 0, alle.size() - got); // a short last page
    }
    auto seite = [&](std::uint32_t p) -> const unsigned char * {
        if (alle.empty())
            return m.page(p);
        if (p == 0 || p >= m.pageCount)
            m.corrupt("page offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage) + " out of range");
        unsigned char *d = alle.data() + std::size_t(p) * kPage;
        if (!geprueft[p]) {
            m.checkPage(d, p);
            geprueft[p] = true;
        }
        return d;
    };
    std::vector<std::uint32_t> out;
    // Each page: the subtree left of each entry, then the entry; the last subtree at the end.
    // A page is asked for again at every step: in the cache, the walk below it may have put
    // another page into its slot.
    struct Step {
        std::uint32_t page;
        int next; // the item whose subtree comes next
    };
    std::vector<Step> path{{m.root, 0}};
    while (!path.empty()) {
        if (path.size() > static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        Step &at = path.back();
        const unsigned char *pg = seite(at.page);
        const int n = pgCount(pg);
        if (at.next > n) {
            path.pop_back();
            continue;
        }
        const int i = at.next++;
        if (i > 0)
            out.push_back(itRec(pgItem(pg, i - 1)));
        if (const std::uint32_t child = itLeft(pgItem(pg, i)))
            path.push_back({child, 0});
    }
    return out;
}

bool NtxIndex::asWritten(std::optional<std::uint32_t> records) const {
    const Impl &m = *impl_;
    const std::optional<BuildSummary> s = WrittenFiles::find(m.fd, m.header);
    if (!s)
        return false;
    if (!records)
        return true;
    return s->highest <= *records && (m.keyDef.unique || s->entries == *records);
}

bool NtxIndex::intact() {
    Impl &m = *impl_;
    unsigned char h[kPage];
    if (io::readAt(m.fd, reinterpret_cast<char *>(h), kPage, 0, m.file) < kPage)
        return false;
    if (std::memcmp(h + kHashMagicOffset, kHashMagic, 4) != 0)
        return true; // no checksum to compare with
    const std::uint64_t pages = hashPages(m.fd, m.file, [&m](std::uint32_t p, const unsigned char *d) { m.admit(p, d); });
    return (pages ^ headerHash(h)) == rd64(h + kHashOffset);
}

std::optional<NtxKeyDef> NtxIndex::salvageKeyDef(const std::filesystem::path &file) {
    int fd = io::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    unsigned char h[kPage] = {};
    ssize_t got = io::pread(fd, h, kPage, 0);
    io::close(fd);
    if (got < static_cast<ssize_t>(kExprOffset + 1))
        return std::nullopt;
    std::uint16_t sig = rd16(h);
    if (sig != 6 && sig != 7)
        return std::nullopt;
    const char *expr = reinterpret_cast<const char *>(h + kExprOffset);
    std::size_t len = ::strnlen(expr, kExprSize);
    if (len == 0 || len == kExprSize)
        return std::nullopt;
    for (std::size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(expr[i]) < 32 || static_cast<unsigned char>(expr[i]) > 126)
            return std::nullopt;
    NtxKeyDef def;
    def.expression.assign(expr, len);
    def.keySize = rd16(h + 14);
    def.decimals = rd16(h + 16);
    def.unique = h[kUniqueOffset] == 1;
    def.descending = h[kDescendOffset] == 1;
    return def;
}

std::size_t NtxIndex::count() {
    std::size_t total = 0;
    std::vector<std::pair<std::uint32_t, int>> stack{{impl_->root, 0}};
    while (!stack.empty()) {
        auto [p, depth] = stack.back();
        stack.pop_back();
        if (depth >= kMaxDepth)
            impl_->corrupt("the tree loops");
        const unsigned char *pg = impl_->page(p);
        int n = pgCount(pg);
        total += static_cast<std::size_t>(n);
        if (itLeft(pgItem(pg, 0)) != 0)
            for (int i = 0; i <= n; ++i)
                stack.push_back({itLeft(pgItem(impl_->page(p), i)), depth + 1});
    }
    return total;
}

void NtxIndex::verify(std::optional<std::uint32_t> records) {
    Impl &m = *impl_;
    const Layout &l = m.l;
    // Depth and fill of every page.
    int leafDepth = -1;
    std::vector<std::pair<std::uint32_t, int>> stack{{m.root, 0}};
    std::vector<unsigned char> seen(m.pageCount, 0);
    while (!stack.empty()) {
        auto [p, depth] = stack.back();
        stack.pop_back();
        if (p < seen.size()) {
            if (seen[p])
                m.corrupt("page at offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage) + " is used twice");
            seen[p] = 1;
        }
        const unsigned char *pg = m.page(p);
        int n = pgCount(pg);
        if (p != m.root && n < l.half)
            m.corrupt("page at offset " + std::to_string(static_cast<std::uint64_t>(p) * kPage) + " holds only " +
                      std::to_string(n) + " keys");
        if (itLeft(pgItem(pg, 0)) == 0) {
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                m.corrupt("leaves at different depths");
        } else {
            for (int i = 0; i <= n; ++i)
                stack.push_back({itLeft(pgItem(m.page(p), i)), depth + 1});
        }
    }
    // Order of all entries.
    NtxCursor c(*this);
    std::string prevKey;
    std::uint32_t prevRec = 0;
    bool have = false;
    std::vector<bool> indexed(records ? *records + 1 : 0);
    std::uint32_t entries = 0;
    for (bool ok = c.first(); ok; ok = c.next()) {
        if (have && l.entryCmp(prevKey.data(), prevRec, c.key().data(), c.recno()) >= 0)
            m.corrupt("entries out of order at record " + std::to_string(c.recno()));
        if (have && m.keyDef.unique && prevKey == c.key())
            m.corrupt("a key twice in a unique index");
        if (records) {
            if (c.recno() == 0 || c.recno() > *records)
                m.corrupt("record number " + std::to_string(c.recno()) + " beyond the end of the table (" +
                          std::to_string(*records) + " records)");
            if (indexed[c.recno()])
                m.corrupt("record " + std::to_string(c.recno()) + " twice");
            indexed[c.recno()] = true;
        }
        ++entries;
        prevKey = c.key();
        prevRec = c.recno();
        have = true;
    }
    if (records && !m.keyDef.unique && entries != *records)
        m.corrupt(std::to_string(entries) + " entries for " + std::to_string(*records) + " records");
}

// =============================================================================================
// Cursor
// =============================================================================================

NtxCursor::NtxCursor(NtxIndex &index) : index_(&index) {}

bool NtxCursor::eof() const { return eof_; }
const std::string &NtxCursor::key() const { return key_; }
std::uint32_t NtxCursor::recno() const { return eof_ ? 0 : recno_; }

void NtxCursor::offEnd() {
    path_.clear();
    eof_ = true;
    recno_ = 0;
    key_.clear();
    generation_ = index_->impl_->generation;
}

void NtxCursor::load() {
    auto &m = *index_->impl_;
    const Level &top = path_.back();
    const unsigned char *it = pgItem(m.page(top.page), top.index);
    key_.assign(reinterpret_cast<const char *>(itKey(it)), static_cast<std::size_t>(m.l.keySize));
    recno_ = itRec(it);
    eof_ = false;
    generation_ = m.generation;
}

bool NtxCursor::settle() {
    auto &m = *index_->impl_;
    while (!path_.empty() && path_.back().index >= pgCount(m.page(path_.back().page)))
        path_.pop_back();
    if (path_.empty()) {
        offEnd();
        return false;
    }
    load();
    return true;
}

void NtxCursor::leftmost(std::uint32_t p) {
    auto &m = *index_->impl_;
    for (;;) {
        if (path_.size() >= static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        path_.push_back({p, 0});
        std::uint32_t child = itLeft(pgItem(m.page(p), 0));
        if (child == 0)
            return;
        p = child;
    }
}

void NtxCursor::rightmost(std::uint32_t p) {
    auto &m = *index_->impl_;
    for (;;) {
        if (path_.size() >= static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        const unsigned char *pg = m.page(p);
        int n = pgCount(pg);
        std::uint32_t child = itLeft(pgItem(pg, n));
        if (child == 0) {
            path_.push_back({p, n - 1});
            break;
        }
        path_.push_back({p, n});
        p = child;
    }
    // An empty leaf: back up to the entry before it.
    while (!path_.empty() && path_.back().index < 0) {
        path_.pop_back();
        if (!path_.empty())
            --path_.back().index;
    }
}

bool NtxCursor::first() {
    path_.clear();
    leftmost(index_->impl_->root);
    return settle();
}

bool NtxCursor::last() {
    path_.clear();
    rightmost(index_->impl_->root);
    if (path_.empty()) {
        offEnd();
        return false;
    }
    load();
    return true;
}

bool NtxCursor::resync(bool &exact) {
    exact = true;
    if (eof_ || generation_ == index_->impl_->generation)
        return !eof_;
    std::string k = key_;
    exact = find(k, recno_);
    return !eof_;
}

bool NtxCursor::next() {
    bool exact;
    if (!resync(exact))
        return false;
    if (!exact)
        return true; // the entry is gone: the one after its place is next
    auto &m = *index_->impl_;
    Level &top = path_.back();
    std::uint32_t child = itLeft(pgItem(m.page(top.page), top.index + 1));
    ++top.index;
    if (child != 0)
        leftmost(child);
    return settle();
}

bool NtxCursor::prev() {
    if (eof_)
        return last();
    bool exact;
    if (!resync(exact))
        return last(); // it stood on the last entry, which is gone
    auto &m = *index_->impl_;
    Level &top = path_.back();
    std::uint32_t child = itLeft(pgItem(m.page(top.page), top.index));
    if (child != 0) {
        rightmost(child);
    } else {
        --top.index;
        while (!path_.empty() && path_.back().index < 0) {
            path_.pop_back();
            if (!path_.empty())
                --path_.back().index;
        }
    }
    if (path_.empty()) {
        // before the first entry
        offEnd();
        return false;
    }
    load();
    return true;
}

bool NtxCursor::seek(std::string_view keyIn) {
    auto &m = *index_->impl_;
    const Layout &l = m.l;
    std::string_view k = keyIn.substr(0, static_cast<std::size_t>(l.keySize));
    path_.clear();
    std::uint32_t p = m.root;
    for (;;) {
        if (path_.size() >= static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        const unsigned char *pg = m.page(p);
        int lo = 0, hi = pgCount(pg);
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (l.keyCmp(itKey(pgItem(pg, mid)), k.data(), k.size()) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        path_.push_back({p, lo});
        std::uint32_t child = itLeft(pgItem(pg, lo));
        if (child == 0)
            break;
        p = child;
    }
    if (!settle())
        return false;
    return std::memcmp(key_.data(), k.data(), k.size()) == 0;
}

bool NtxCursor::find(std::string_view keyIn, std::uint32_t recno) {
    auto &m = *index_->impl_;
    const Layout &l = m.l;
    std::string k = padKey(keyIn, l.keySize);
    path_.clear();
    std::uint32_t p = m.root;
    for (;;) {
        if (path_.size() >= static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        const unsigned char *pg = m.page(p);
        int lo = 0, hi = pgCount(pg);
        int c = 1;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            const unsigned char *it = pgItem(pg, mid);
            c = l.entryCmp(itKey(it), itRec(it), k.data(), recno);
            if (c < 0) {
                lo = mid + 1;
            } else if (c > 0) {
                hi = mid;
            } else {
                lo = mid;
                break;
            }
        }
        path_.push_back({p, lo});
        if (c == 0 && lo < pgCount(pg)) {
            load();
            return true;
        }
        std::uint32_t child = itLeft(pgItem(pg, lo));
        if (child == 0)
            break;
        p = child;
    }
    settle();
    return false;
}

double NtxCursor::position() {
    if (eof_)
        return 1.0;
    bool exact;
    if (!resync(exact))
        return 1.0;
    auto &m = *index_->impl_;
    double f = 0.0, scale = 1.0;
    for (std::size_t k = 0; k < path_.size(); ++k) {
        const unsigned char *pg = m.page(path_[k].page);
        int n = pgCount(pg);
        int i = path_[k].index;
        if (k + 1 < path_.size()) {
            f += scale * i / (n + 1);
            scale /= (n + 1);
        } else if (itLeft(pgItem(pg, 0)) != 0) {
            f += scale * (i + 1) / (n + 1);
        } else {
            f += scale * (n > 1 ? static_cast<double>(i) / (n - 1) : 0.0);
        }
    }
    return std::clamp(f, 0.0, 1.0);
}

bool NtxCursor::goPosition(double fraction) {
    if (fraction <= 0.0)
        return first();
    if (fraction >= 1.0)
        return last();
    auto &m = *index_->impl_;
    path_.clear();
    std::uint32_t p = m.root;
    double f = fraction;
    for (;;) {
        if (path_.size() >= static_cast<std::size_t>(kMaxDepth))
            m.corrupt("the tree loops");
        const unsigned char *pg = m.page(p);
        int n = pgCount(pg);
        std::uint32_t child0 = itLeft(pgItem(pg, 0));
        if (child0 == 0) {
            int i = n > 1 ? static_cast<int>(f * (n - 1) + 0.5) : 0;
            path_.push_back({p, std::clamp(i, 0, std::max(0, n - 1))});
            break;
        }
        double t = f * (n + 1);
        int j = std::min(n, static_cast<int>(t));
        f = t - j;
        path_.push_back({p, j});
        p = itLeft(pgItem(pg, j));
    }
    return settle();
}

} // namespace rt::db
