#pragma once
// The state of a builder and of an open index file, shared by the index engine's parts.
// Internal to rt_dbindex.
#include "platform/db/index/ntx_format.h"

namespace rt::db {

using namespace ntx;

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

} // namespace rt::db
