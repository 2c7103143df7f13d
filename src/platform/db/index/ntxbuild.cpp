// NTX builder: the pairs sorted and the pages written bottom-up.
#include "platform/db/index/ntx_impl.h"

namespace rt::db {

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
        wr32(it + kItemRecord, rec);
        std::memcpy(it + kItemKey, key, static_cast<std::size_t>(l_.keySize));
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

} // namespace rt::db
