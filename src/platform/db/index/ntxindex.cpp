// An open NTX index file: header, page cache, changes, locks and checks.
#include "platform/db/index/ntx_impl.h"

namespace rt::db {

// Loads and checks page 0 into header, a buffer that is kept: refresh compares the file against
// it, and writeHeader rewrites it in place. Any field that does not fit stops the open or refresh
// as damage.
void NtxIndex::Impl::readHeader() {
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        ioError(ErrorKind::Read, "cannot read");
    if (st.st_size < static_cast<off_t>(kPage))
        corrupt("shorter than its header");
    // Rounds up, so a partial last page counts. Example: 2.5 pages of bytes gives pageCount 3.
    pageCount = static_cast<std::uint32_t>((static_cast<std::uint64_t>(st.st_size) + kPage - 1) / kPage);
    unsigned char *h = header;
    ssize_t r = io::pread(fd, h, kPage, 0);
    if (r < 0)
        ioError(ErrorKind::Read, "cannot read");
    if (r != static_cast<ssize_t>(kPage))
        corrupt("shorter than its header");
    std::uint16_t sig = rd16(h);
    if (sig != kSignature && sig != kSignatureOther)
        corrupt("not an NTX header (signature " + std::to_string(sig) + ")");
    int keySize = rd16(h + kKeySize);
    int itemSize = rd16(h + kItemSize);
    int maxKeys = rd16(h + kMaxKeys);
    if (keySize < 1 || keySize > 256 || itemSize != keySize + 8)
        corrupt("key size " + std::to_string(keySize) + " and item size " + std::to_string(itemSize) + " do not fit");
    // A page holds a 2-byte count and then, for each of maxKeys+1 items, a 2-byte offset and the
    // item itself. All of that must fit in kPage.
    if (maxKeys < 2 || 2 + static_cast<std::size_t>(maxKeys + 1) * (2 + itemSize) > kPage)
        corrupt("keys per page " + std::to_string(maxKeys) + " do not fit a page");
    std::uint32_t rootOff = rd32(h + kRoot);
    std::uint32_t freeOff = rd32(h + kFree);
    // The header stores byte offsets. The root must be a whole page inside the file, and not page
    // 0, which is the header. A free offset of 0 means the free list is empty.
    if (rootOff == 0 || rootOff % kPage != 0 || rootOff / kPage >= pageCount)
        corrupt("root page offset " + std::to_string(rootOff) + " out of range");
    if (freeOff % kPage != 0 || freeOff / kPage >= pageCount)
        corrupt("free page offset " + std::to_string(freeOff) + " out of range");
    const char *expr = reinterpret_cast<const char *>(h + kExprOffset);
    std::size_t len = ::strnlen(expr, kExprSize);
    // A length of kExprSize means no terminating zero was found within the field.
    if (len == 0 || len == kExprSize)
        corrupt("no key expression");
    keyDef.expression.assign(expr, len);
    keyDef.keySize = keySize;
    keyDef.decimals = rd16(h + kDecimals);
    keyDef.unique = h[kUniqueOffset] != 0;
    keyDef.descending = h[kDescendOffset] != 0;
    l = Layout(keySize, keyDef.descending);
    l.maxKeys = maxKeys; // as the writer laid its pages out
    // half is the least fill a page other than the root may keep. Example: maxKeys 7 gives 3.
    l.half = maxKeys / 2;
    version = rd16(h + kVersion);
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

// Writes the buffered header back with the current root, free list, count, stamp and checksum.
// version is written as it stands, so callers raise it first.
void NtxIndex::Impl::writeHeader() {
    unsigned char *h = header;
    // Only the fields that change; whatever else another writer put there stays.
    wr16(h + kVersion, version);
    wr32(h + kRoot, root * static_cast<std::uint32_t>(kPage));
    wr32(h + kFree, freeHead * static_cast<std::uint32_t>(kPage));
    if (dirty || recordCount) {
        std::memcpy(h + kCountMagicOffset, dirty ? kDirtyMagic : kCountMagic, 4);
        wr32(h + kCountOffset, recordCount.value_or(0));
    } else {
        // This clears the 4-byte magic and the count together, so an absent count also loses its
        // magic.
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
        // Written last, because headerHash is taken over the buffer with every other field already
        // in place.
        wr64(h + kHashOffset, pagesHash ^ headerHash(h));
    }
    if (io::pwrite(fd, h, kPage, 0) != static_cast<ssize_t>(kPage))
        ioError(ErrorKind::Write, "cannot write");
    headerWaits = false;
}

// Turns a byte offset read from a page into a page number. It must be nonzero, page-aligned and
// inside the file.
std::uint32_t NtxIndex::Impl::checkedChild(std::uint32_t offset) const {
    if (offset % kPage != 0 || offset / kPage >= pageCount || offset == 0)
        corrupt("page offset " + std::to_string(offset) + " out of range");
    return offset / kPage;
}

// Checks a page just read: its count, that every item lies inside the page, and that leaves and
// inner pages are not mixed. A page counts as a leaf when item 0 has no left pointer. Every child
// pointer of an inner page must be valid and must not point to the page itself. Returns true when
// the page had to be changed in memory, so its bytes now differ from the file.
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
        std::uint32_t left = rd32(it + kItemLeft);
        if (leaf) {
            if (i == n) {
                mended = left != 0;
                wr32(it + kItemLeft, 0); // the unused pointer of a leaf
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

// Returns the cached copy of page p, or reads it into a slot. Slots grow up to capacity. After
// that, a clock sweep picks one: the hand clears the reference bit of each slot it passes and
// takes the first slot whose bit was already clear. A returned pointer may go stale after the next
// call that reads another page.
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
        // The slot's previous page is no longer cached.
        slotOf[slotPage[s]] = -1;
    }
    unsigned char *d = slotData(s);
    const ssize_t r = io::pread(fd, d, kPage, static_cast<std::int64_t>(p) * kPage);
    if (r < 0) {
        // The slot is left holding no page, so a failed read caches nothing.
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
        // A page that fails its check is unmapped again, so the next request reads it anew and
        // reports the damage again. slotExact records whether the slot still matches the file byte
        // for byte.
        slotExact[s] = !checkPage(d, p);
    } catch (...) {
        slotOf[p] = -1;
        slotPage[s] = 0;
        throw;
    }
    return d;
}

// Writes page p straight to the file and keeps pagesHash current by XORing the old page's hash out
// and the new one in. The old bytes come from the cache when the slot matches the file; otherwise
// they are read back. Example: with filePages 5, storing page 7 adds the hashes of zero pages 5
// and 6, then page 7's, and filePages becomes 8.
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
    // allocPage can run pageCount ahead of filePages. pageCount counts pages handed out, and
    // filePages counts pages the file really holds.
    if (p >= pageCount)
        pageCount = p + 1;
    if (cached >= 0) {
        // The cached copy is updated too, so later reads see the new bytes and store() can hash
        // them as the old content next time.
        std::memcpy(slotData(static_cast<std::size_t>(cached)), data, kPage);
        slotExact[static_cast<std::size_t>(cached)] = 1;
    }
}

// A page read in bulk goes into a free slot (none is taken from another page), so that the
// walks after a whole-file read find it there.
void NtxIndex::Impl::admit(std::uint32_t p, const unsigned char *data) {
    // It does nothing when the cache is full, for page 0 or pages outside the file, and when the
    // page is already cached.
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

// Drops every cached page and its memory but keeps slotOf's size, with every entry unmapped.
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

// Takes the head of the free list, if there is one, or else a new page at the end. A free page
// links on through the left pointer of its item 0, as freePage writes it. A next offset that is
// not a valid page is reported as damage, and so is a head that points to itself.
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
    // The page is numbered now but only becomes part of the file when store() writes it.
    return pageCount++;
}

// Turns the page into an empty node whose only child pointer is the old list head, then makes it
// the new head.
void NtxIndex::Impl::freePage(std::uint32_t p) {
    Node empty;
    empty.page = p;
    empty.child = {freeHead};
    writeNode(empty);
    freeHead = p;
}

// Tells whether any entry carries this key, whatever its record number. On each page the search
// takes the first entry not before the key. If that entry is not the key, the key can only lie in
// the subtree to its left.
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
    // The cache holds at least 16 pages, whatever is asked for.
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

// Rereads page 0 and does nothing while it is byte for byte the same as the buffered header. Any
// change reloads the header, drops every cached page and raises the generation, so open cursors
// search their entry again.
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

// Builds the error without throwing it; the caller decides whether to throw.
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
    // The change waits in memory until flushHeader, or until a later header write carries it
    // along.
    m.headerWaits = true;
    if (write)
        flushHeader();
}

void NtxIndex::flushHeader() {
    Impl &m = *impl_;
    if (!m.headerWaits)
        return;
    // Each header write that carries a change raises the update count, so other openers see the
    // header differ and refresh.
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

// Adds the entry for key and record number. It returns false when the same entry is already there,
// or when a unique index already holds the key. The search descends from the root and keeps the
// pages it passed in path, then places the entry in a leaf. Overfull pages are split upwards until
// one fits or a new root is made.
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
        // Taking the first entry after an equal key puts a new repeat after existing ones with the
        // same key and lower record number, as entryCmp orders them.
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
            // A leaf keeps one zero child pointer per item, count plus one.
            cur.child.push_back(0);
            break;
        }
        std::uint32_t next = cur.child[lo];
        path.push_back({std::move(cur), lo});
        cur = m.readNode(next);
    }

    // Split upwards while a page overflows.
    while (cur.n() > l.maxKeys) {
        // Entries 0..h-1 stay, entry h moves up to the parent, and entries h+1 to the end go to a
        // new right page. Example: maxKeys 4, half 2, and 5 entries: 0 and 1 stay, 2 moves up, 3
        // and 4 move right.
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
            // When the root itself split, a new root of one entry points at both halves, and the
            // tree grows one level.
            top.child = {cur.page, right.page};
            m.writeNode(top);
            m.root = top.page;
            m.endChange();
            return true;
        }
        Step up = std::move(path.back());
        path.pop_back();
        nodeInsert(up.node, up.index, midKey.data(), midRec, ks);
        // The separator goes in where the child was taken, and the right half comes in after it.
        // The parent then has one more entry and is checked by the loop.
        up.node.child.insert(up.node.child.begin() + up.index + 1, right.page);
        cur = std::move(up.node);
    }
    // Pages above the last changed one are unchanged, so only this page is written.
    m.writeNode(cur);
    m.endChange();
    return true;
}

// Removes the exact entry for key and record number, and returns false when it is not there. An
// entry in an inner page is replaced by its predecessor from a leaf, so entries are only ever
// taken out of leaves. Pages left below half are then mended upwards. Changed parents are marked
// dirty and written once at the end.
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
        // The page holding the entry stays on path, marked dirty, because its entry is overwritten
        // below.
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
        // The predecessor leaf must have an entry to give up.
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
                // A root left with no entry but one child hands the root role to that child, and
                // the tree loses a level.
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
        // The parent changes in every case below, so it is marked for writing.
        Step &up = path.back();
        Node &parent = up.node;
        int j = up.index;
        up.dirty = true;
        std::optional<Node> left, right;
        if (j > 0) {
            left = m.readNode(parent.child[j - 1]);
            // A left neighbour with more than half can give one entry: the parent's separator
            // drops to the front of cur, and the neighbour's last entry takes its place in the
            // parent.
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
            // Same as the left case, mirrored: the separator goes to the end of cur and the right
            // neighbour's first entry replaces it.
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
        // A merge always fits: one page is below half and the other holds at most half. Example:
        // half 2, maxKeys 4: 1 + separator + 2 gives 4.
        nodeInsert(*a, a->n(), nodeKey(parent, s, ks), parent.rec[s], ks);
        a->rec.insert(a->rec.end(), b->rec.begin(), b->rec.end());
        a->keys += b->keys;
        a->child.insert(a->child.end(), b->child.begin(), b->child.end());
        m.writeNode(*a);
        m.freePage(b->page);
        nodeErase(parent, s, ks);
        parent.child.erase(parent.child.begin() + s + 1);
        // The parent has lost an entry and may now be below half itself, so the loop goes on with
        // it.
        cur = std::move(parent);
        path.pop_back();
    }
    // Pages the loop marked, or the holder of a replaced entry, that it did not itself write on
    // the way up.
    for (auto &s : path)
        if (s.dirty)
            m.writeNode(s.node);
    m.endChange();
    return true;
}

// Has the builder write a whole new file with the next update count, swaps it in for the old file,
// and takes over its descriptor. The lock held before is taken again on the new descriptor: state
// 0 unlocks and state 1 takes a read lock. The cache is dropped before the header is read again,
// and the generation is raised, so cursors search their place anew.
void NtxIndex::rebuild(NtxBuilder &builder, std::uint32_t recordCount, std::optional<TableStamp> tableStamp) {
    Impl &m = *impl_;
    m.requireWritable();
    WorkFile out(m.file);
    const BuildSummary s =
        builder.impl_->write(out, recordCount, static_cast<std::uint16_t>(m.version + 1), tableStamp);
    int fd = out.replace();
    // Records the new descriptor with what was written, for asWritten to compare with later.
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

void NtxIndex::clear(std::uint32_t recordCount, std::optional<TableStamp> tableStamp) {
    Impl &m = *impl_;
    m.beginChange();
    // The header is marked first and already points at page 1 as the root, so that a stop at
    // any later step leaves a file that opens (its root inside it) and is known half-changed.
    m.root = 1;
    m.freeHead = 0;
    m.dirty = true;
    m.writeHeader();
    Node empty;
    empty.page = 1;
    empty.child = {0};
    m.writeNode(empty);
    // A file longer than header and root is cut to those two pages. The checksum is then rebuilt
    // from the root alone, and the cache is dropped, since cached pages may lie past the cut.
    if (m.filePages > 2) {
        if (io::ftruncate(m.fd, 2 * static_cast<std::int64_t>(kPage)) != 0)
            m.ioError(ErrorKind::Write, "cannot cut");
        unsigned char d[kPage];
        encodeNode(empty, d, m.l);
        m.pagesHash = pageHash(1, d); // the checksum covers what is left: the root
        m.filePages = m.pageCount = 2;
        m.clearCache();
    }
    m.recordCount = recordCount;
    m.tableStamp = tableStamp;
    // dirty is cleared only after every step of the page work has succeeded.
    m.dirty = false;
    m.endChange();
}

// Opens a separate descriptor and locks it. If the file cannot be opened, no lock is held and fd_
// stays negative.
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

// lockState is 0 for none, 1 for read and 2 for write. A held write lock covers a read request.
// lockCurrent may replace the descriptor with one for a newer file.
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
        // If the header cannot be read again after locking, the lock is let go, so the caller
        // never holds a lock over a header that was not checked.
        refresh();
    } catch (...) {
        unlock();
        throw;
    }
}

// Drops whatever lock is held, so a later lock() starts from state 0.
void NtxIndex::unlock() {
    Impl &m = *impl_;
    if (m.lockState == 0)
        return;
    ofdLock(m.fd, io::Lock::Unlock, false);
    m.lockState = 0;
}

bool NtxIndex::dirty() const { return impl_->dirty; }

// beginChange runs before the check, so even an already dirty index gets its checks. Only the
// first mark writes the header.
void NtxIndex::markDirty() {
    Impl &m = *impl_;
    m.beginChange();
    if (m.dirty)
        return;
    m.dirty = true;
    m.writeHeader();
}

// A clean index returns before the writability check; only a real change needs a writable file.
void NtxIndex::markClean() {
    Impl &m = *impl_;
    if (!m.dirty)
        return;
    m.requireWritable();
    m.dirty = false;
    m.writeHeader();
}

// Returns every record number in key order.
std::vector<std::uint32_t> NtxIndex::records() {
    Impl &m = *impl_;
    // Changes are written through, so the file holds every page as it stands. When the page
    // cache could hold them all, the whole file is read into one block and walked there; a
    // larger file is walked through the cache, page by page.
    std::vector<unsigned char, LargeAllocator<unsigned char>> alle;
    std::vector<bool> geprueft;
    if (m.pageCount <= m.capacity) {
        // alle holds every page at its own offset. geprueft makes sure each page is checked once,
        // the first time the walk reaches it.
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
        // Past its last subtree the page is done.
        if (at.next > n) {
            path.pop_back();
            continue;
        }
        const int i = at.next++;
        // Item i-1's entry comes after subtree i-1 and before subtree i. Example: a page of 2
        // gives child 0, entry 0, child 1, entry 1, child 2, then pops.
        if (i > 0)
            out.push_back(itRec(pgItem(pg, i - 1)));
        if (const std::uint32_t child = itLeft(pgItem(pg, i)))
            path.push_back({child, 0});
    }
    return out;
}

// Tells whether this descriptor and header match a file this process recorded after writing it,
// and, when a record count is given, whether that file fits it. No record number may exceed the
// count. A non-unique index must also hold exactly one entry per record. A unique one may leave
// records out, so its count is not compared.
bool NtxIndex::asWritten(std::optional<std::uint32_t> records) const {
    const Impl &m = *impl_;
    const std::optional<BuildSummary> s = WrittenFiles::find(m.fd, m.header);
    if (!s)
        return false;
    if (!records)
        return true;
    return s->highest <= *records && (m.keyDef.unique || s->entries == *records);
}

// Hashes every page of the file and compares the result, combined with the header's own hash, with
// the checksum stored in the header. Each page read on the way is offered to the cache through
// admit, which fills only free slots. A header shorter than a page counts as not intact.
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

// Reads the key definition from a file that may be too damaged to open. It needs only the
// signature and the expression, which must be printable characters from 32 to 126. Here only a
// byte of exactly 1 counts as unique or descending.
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
    if (sig != kSignature && sig != kSignatureOther)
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
    def.keySize = rd16(h + kKeySize);
    def.decimals = rd16(h + kDecimals);
    def.unique = h[kUniqueOffset] == 1;
    def.descending = h[kDescendOffset] == 1;
    return def;
}

// Counts entries over every page, depth first, without building a list of records. Pages deeper
// than kMaxDepth are reported as a loop in the tree.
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

// Checks the whole tree. No page may be reached twice, every page but the root must be at least
// half full, and all leaves must lie at one depth. Then a cursor walks every entry in order. Given
// a record count, each record number must lie between 1 and that count and appear once. A
// non-unique index must also hold exactly as many entries as records.
void NtxIndex::verify(std::optional<std::uint32_t> records) {
    Impl &m = *impl_;
    const Layout &l = m.l;
    // Depth and fill of every page.
    int leafDepth = -1;
    std::vector<std::pair<std::uint32_t, int>> stack{{m.root, 0}};
    // Pages beyond pageCount are not tracked here; page() rejects them when they are read.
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
    // Sized one past the count, so a record number indexes it directly.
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

} // namespace rt::db
