// A position in key order of an open NTX index file.
#include "platform/db/index/ntx_impl.h"

namespace rt::db {

// Keeps a pointer to the index, not a copy of it, so the index must outlive the cursor. Every page
// read goes through the index's page cache.
NtxCursor::NtxCursor(NtxIndex &index) : index_(&index) {}

bool NtxCursor::eof() const { return eof_; }
const std::string &NtxCursor::key() const { return key_; }
// Off the end the record number reads as 0, never the number left over from the last entry.
std::uint32_t NtxCursor::recno() const { return eof_ ? 0 : recno_; }

// Moves past the last entry. The generation is stamped here too, so the cursor's state is always
// tagged with the index state it was set in.
void NtxCursor::offEnd() {
    path_.clear();
    eof_ = true;
    recno_ = 0;
    key_.clear();
    generation_ = index_->impl_->generation;
}

// Reads the entry that the top level of path_ names; the caller must have checked that its index
// is below that page's count. key_ gets all keySize bytes, padding included. The generation stamp
// lets resync tell later whether path_ still matches the pages.
void NtxCursor::load() {
    auto &m = *index_->impl_;
    const Level &top = path_.back();
    const unsigned char *it = pgItem(m.page(top.page), top.index);
    key_.assign(reinterpret_cast<const char *>(itKey(it)), static_cast<std::size_t>(m.l.keySize));
    recno_ = itRec(it);
    eof_ = false;
    generation_ = m.generation;
}

// An index equal to a page's count stands past that page's last entry. In key order the next entry
// is then the one the parent level points at, so such levels are dropped. Example: a leaf of 3 at
// index 3, under a parent at index 1, leaves the cursor on the parent's entry 1. Once every level
// is dropped, the cursor is off the end.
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

// Descends from page p through the left pointer of item 0 until a page has none, pushing index 0
// at each level. An empty leaf leaves index 0 equal to its count, which settle then steps past.
void NtxCursor::leftmost(std::uint32_t p) {
    auto &m = *index_->impl_;
    for (;;) {
        // A path deeper than kMaxDepth can only come from pages that point back up the tree.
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
        // A page with n entries holds n+1 items. The left pointer of item n leads to the subtree
        // after the page's last entry.
        std::uint32_t child = itLeft(pgItem(pg, n));
        if (child == 0) {
            // On a leaf the last entry is n-1. An empty leaf gives -1, which the loop below climbs
            // out of.
            path_.push_back({p, n - 1});
            break;
        }
        // Index n stands past this page's last entry. If the subtree below turns out empty, the
        // loop below lowers it to n-1, the page's own last entry.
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

// On an empty tree, settle finds no entry and sets the cursor off the end.
bool NtxCursor::first() {
    path_.clear();
    leftmost(index_->impl_->root);
    return settle();
}

// rightmost already backs out of empty leaves, so an empty path here means the tree holds no entry
// at all.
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

// Page numbers in path_ hold only for the generation they were taken in. After a refresh or
// rebuild, the entry is searched for again by key and record number. exact turns false when that
// entry is gone; find then leaves the cursor on the entry after its place, or off the end.
bool NtxCursor::resync(bool &exact) {
    exact = true;
    if (eof_ || generation_ == index_->impl_->generation)
        return !eof_;
    // A copy is needed, because find reloads key_ while it searches.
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
    // The left pointer of item index+1 leads to the subtree between the current entry and the next
    // one, and its leftmost entry is the successor. Without such a subtree, the raised index names
    // the next entry in this page, or settle climbs to a parent.
    std::uint32_t child = itLeft(pgItem(m.page(top.page), top.index + 1));
    ++top.index;
    if (child != 0)
        leftmost(child);
    return settle();
}

bool NtxCursor::prev() {
    // From off the end, one step back is the last entry.
    if (eof_)
        return last();
    bool exact;
    if (!resync(exact))
        return last(); // it stood on the last entry, which is gone
    auto &m = *index_->impl_;
    Level &top = path_.back();
    // The predecessor is the rightmost entry of the subtree left of the current item, if there is
    // one. Otherwise it is the previous entry of this page, climbing while a level runs below
    // index 0, since the parent's entry before the child taken comes first. After a non-exact
    // resync this lands on the entry before the vanished one.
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

// Finds the first entry whose key is not before the given one, comparing only up to keySize bytes,
// so a shorter key works as a prefix. The descent always ends in a leaf, even past an equal key in
// an inner page, because with repeated keys the first match lies in the subtree left of it. The
// result is false when the cursor lands on a later key or off the end.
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

// Looks for the exact entry of this key and record number; the key is padded to keySize, as stored
// keys are. A match in any page stops the descent there. Without a match, the leaf position where
// the entry would go is settled onto the next entry in order.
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
        // Starting at 1 keeps an empty page from counting as a match.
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

// Estimates where the cursor lies in key order, as a number from 0 to 1. Each inner level with n
// entries splits its share into n+1 subtrees. Example: a root with 3 entries, subtree 1 taken,
// then a leaf of 5 at index 2, gives 1/4 + 1/4 * 2/4 = 0.375.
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
            // On a leaf the entries are spread evenly, so the first counts as 0 and the last as
            // all of the share.
            f += scale * (n > 1 ? static_cast<double>(i) / (n - 1) : 0.0);
        }
    }
    return std::clamp(f, 0.0, 1.0);
}

// Works as the inverse of position. At each inner page it takes subtree floor(f*(n+1)), capped at
// n, and carries the remainder down. On the leaf it rounds f*(n-1) to an entry. Example: 0.375 on
// the tree in position's example gives t = 1.5, so subtree 1 with f = 0.5. The leaf of 5 then
// gives round(2.0), which is entry 2.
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
            // An empty leaf gives index 0, equal to its count, which settle then climbs from.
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
