#include "platform/db/scan.h"

#include "platform/core/error.h"
#include "platform/core/memory.h"
#include "platform/db/ntxorder.h"
#include "platform/text/text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rt::db {

// Reads the blocks after the first one on threads of its own, into a ring of buffers: block k
// (counted from 0, records from `from` on) goes into slot k % slots, and is read once the scan
// has come to block k - ahead. The threads take the blocks in turn, so that their copies out
// of the page cache overlap each other and the scan's own work. A reader that finds no block
// it may read sleeps until half the ring is free again, so that the scan and the readers wake
// each other rarely. A failed read reaches the scan as its own error when it comes to that block;
// after a short block (a file cut short meanwhile) nothing further is read here.
class RecordScan::ReadAhead {
public:
    ReadAhead(const DbfTable &table, std::size_t length, std::uint32_t perBlock, std::uint32_t from,
              std::uint32_t total, unsigned ahead, unsigned readers)
        : table_(table), length_(length), perBlock_(perBlock), from_(from), total_(total), ahead_(ahead),
          slots_(ahead + 1), blocks_((total - from + perBlock) / perBlock),
          memory_(static_cast<char *>(allocateLarge(std::size_t(slots_) * perBlock * length))), slot_(slots_) {
        try {
            for (unsigned i = 0; i < readers; ++i)
                threads_.emplace_back([this] { run(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~ReadAhead() { stop(); }

    // Waits for block k (the blocks are taken in order), hands over its first record and answers
    // how many records it holds (0 when no block after a short one is read); the block before
    // it may be read over from now on.
    std::uint32_t take(std::uint64_t k, const char *&data) {
        std::unique_lock<std::mutex> lock(mutex_);
        at_ = static_cast<std::int64_t>(k);
        if (sleeping_ > 0 && free() >= (slots_ + 1) / 2)
            room_.notify_all();
        if (cut_ && next_ <= k) // no reader comes to it any more
            return 0;
        Slot &s = slot_[k % slots_];
        while (s.block != static_cast<std::int64_t>(k) || !s.done) {
            waiting_ = true;
            ready_.wait(lock);
        }
        waiting_ = false;
        if (s.error)
            std::rethrow_exception(s.error);
        data = memory_.get() + std::size_t(k % slots_) * perBlock_ * length_;
        return s.got;
    }

private:
    struct Slot {
        std::int64_t block = -1;
        bool done = false;
        std::uint32_t got = 0;
        std::exception_ptr error;
    };
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };

    // Blocks that may be read now.
    std::int64_t free() const { return at_ + ahead_ + 1 - static_cast<std::int64_t>(next_); }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!stop_ && !cut_ && next_ < blocks_ && free() <= 0) {
                ++sleeping_;
                room_.wait(lock);
                --sleeping_;
            }
            if (stop_ || cut_ || next_ >= blocks_)
                return;
            const std::uint64_t k = next_++;
            Slot &s = slot_[k % slots_];
            s = Slot{static_cast<std::int64_t>(k), false, 0, nullptr};
            const auto first = static_cast<std::uint32_t>(from_ + k * perBlock_);
            const std::uint32_t want = std::min(perBlock_, total_ - first + 1);
            lock.unlock();
            std::uint32_t got = 0;
            std::exception_ptr error;
            try {
                got = table_.readImages(first, want, memory_.get() + std::size_t(k % slots_) * perBlock_ * length_);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            s.got = got;
            s.error = error;
            s.done = true;
            if (error || got < want)
                cut_ = true;
            if (waiting_)
                ready_.notify_one();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    const DbfTable &table_;
    const std::size_t length_;
    const std::uint32_t perBlock_, from_, total_;
    const unsigned ahead_, slots_;
    const std::uint64_t blocks_;
    std::unique_ptr<char, Free> memory_;
    std::mutex mutex_;
    std::condition_variable ready_, room_; // for the scan, for the readers
    std::vector<Slot> slot_;
    std::uint64_t next_ = 0; // the next block to read
    std::int64_t at_ = -1;   // the block the scan looks at (-1: the first one, read by the scan)
    bool stop_ = false, cut_ = false, waiting_ = false;
    unsigned sleeping_ = 0;
    std::vector<std::thread> threads_;
};

namespace {
// Two readers copy a block each at a time; fewer on a machine with fewer processors.
unsigned readers() { return std::thread::hardware_concurrency() > 2 ? 2 : 1; }
} // namespace

RecordScan::RecordScan(WorkArea &area, std::size_t blockBytes, unsigned ahead)
    : area_(area), blocksAhead_(std::max(ahead, 1u)) {
    area.flushRecord();
    const auto length = static_cast<std::size_t>(area.table().recordLength());
    perBlock_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, blockBytes / length));
    total_ = area.table().recordCount(!area.exclusive());
    block_.resize(std::size_t(std::min(perBlock_, std::max<std::uint32_t>(total_, 1))) * length);
}

RecordScan::~RecordScan() = default;

bool RecordScan::next() {
    if (recno_ >= total_)
        return false;
    ++recno_;
    const auto length = static_cast<std::size_t>(area_.table().recordLength());
    if (recno_ >= blockFirst_ + blockCount_) {
        const std::uint32_t want = std::min(perBlock_, total_ - recno_ + 1);
        blockFirst_ = recno_;
        blockCount_ = 0; // a failed read leaves no block
        // After a short block (the file was cut meanwhile) the next read is the scan's own and
        // meets the end: nothing read ahead is looked at any more.
        if (ahead_ && !cut_) {
            blockCount_ = std::min(ahead_->take((recno_ - perBlock_ - 1) / perBlock_, blockData_), want);
            cut_ = blockCount_ < want; // the rest is read here
        } else {
            // The first block is read here, which also writes what the table buffers.
            blockCount_ = area_.table().readRecords(recno_, want, block_.data());
            blockData_ = block_.data();
            if (recno_ == 1 && blockCount_ == want && total_ > perBlock_)
                ahead_ = std::make_unique<ReadAhead>(area_.table(), length, perBlock_, perBlock_ + 1, total_,
                                                     blocksAhead_, readers());
        }
        if (blockCount_ == 0)
            throw RuntimeError(ErrorKind::Read, "record " + std::to_string(recno_) + " cannot be read",
                               area_.path().string());
    }
    image_ = blockData_ + std::size_t(recno_ - blockFirst_) * length;
    // The record after next, asked for now: the block came from another processor's cache.
    if (recno_ + 2 < blockFirst_ + blockCount_)
        for (std::size_t line = 0; line < length; line += 64)
            __builtin_prefetch(image_ + 2 * length + line);
    return true;
}

std::string_view RecordScan::text(int pos) const {
    const FieldDef &f = area_.field(pos);
    return {image_ + f.offset, static_cast<std::size_t>(f.width)};
}

double RecordScan::number(int pos) const { return rt::text::val(text(pos)); }

std::vector<std::uint32_t> orderedRecords(WorkArea &area) {
    area.flushRecord();
    if (area.controllingOrder() == 0) {
        std::vector<std::uint32_t> out(area.table().recordCount(!area.exclusive()));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint32_t>(i + 1);
        return out;
    }
    auto *ntx = dynamic_cast<NtxOrder *>(area.order(area.controllingOrder()));
    if (!ntx)
        throw RuntimeError(ErrorKind::Generic, "the controlling order cannot be walked", area.path().string());
    return ntx->recordsInOrder();
}

} // namespace rt::db
