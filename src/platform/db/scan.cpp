#include "platform/db/scan.h"

#include "platform/core/error.h"
#include "platform/db/ntxorder.h"
#include "platform/text/text.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace rt::db {

// Reads the next block into a second buffer while the scan looks at the current one, and
// hands it over when the scan gets there. A failed read reaches the scan as its own error.
class RecordScan::ReadAhead {
public:
    ReadAhead(const DbfTable &table, std::size_t bytes) : table_(table), buffer_(bytes) {
        thread_ = std::thread([this] { run(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void order(std::uint32_t first, std::uint32_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        first_ = first;
        count_ = count;
        got_ = 0;
        error_ = nullptr;
        state_ = State::Ordered;
        pending_ = first;
        changed_.notify_all();
    }
    bool ordered(std::uint32_t first) const { return pending_ == first; }

    // Waits for the block ordered, swaps it into `block` and answers how many records it holds.
    std::uint32_t take(std::vector<char> &block) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return state_ == State::Done; });
        state_ = State::Idle;
        pending_ = 0;
        if (error_)
            std::rethrow_exception(error_);
        block.swap(buffer_);
        return got_;
    }

private:
    enum class State { Idle, Ordered, Reading, Done };
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || state_ == State::Ordered; });
            if (stop_)
                return;
            state_ = State::Reading;
            const std::uint32_t first = first_, count = count_;
            lock.unlock();
            std::uint32_t got = 0;
            std::exception_ptr error;
            try {
                got = table_.readImages(first, count, buffer_.data());
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            got_ = got;
            error_ = error;
            state_ = State::Done;
            changed_.notify_all();
        }
    }

    const DbfTable &table_;
    std::vector<char> buffer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    bool stop_ = false;
    std::uint32_t first_ = 0, count_ = 0, got_ = 0;
    std::exception_ptr error_;
    std::uint32_t pending_ = 0; // the first record of the block ordered; the scan's thread only
    std::thread thread_;
};

RecordScan::RecordScan(WorkArea &area, std::size_t blockBytes) : area_(area) {
    area.flushRecord();
    const auto length = static_cast<std::size_t>(area.table().recordLength());
    perBlock_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, blockBytes / length));
    total_ = area.table().recordCount(!area.exclusive());
    block_.resize(std::size_t(std::min(perBlock_, std::max<std::uint32_t>(total_, 1))) * length);
    if (total_ > perBlock_)
        ahead_ = std::make_unique<ReadAhead>(area.table(), block_.size());
}

RecordScan::~RecordScan() = default;

bool RecordScan::next() {
    if (recno_ >= total_)
        return false;
    ++recno_;
    if (recno_ >= blockFirst_ + blockCount_) {
        const std::uint32_t want = std::min(perBlock_, total_ - recno_ + 1);
        blockFirst_ = recno_;
        blockCount_ = 0; // a failed read leaves no block
        // The first block is read here, which also writes what the table buffers; the others
        // come from the read ahead.
        blockCount_ = ahead_ && ahead_->ordered(recno_) ? std::min(ahead_->take(block_), want)
                                                        : area_.table().readRecords(recno_, want, block_.data());
        if (blockCount_ == 0)
            throw RuntimeError(ErrorKind::Read, "record " + std::to_string(recno_) + " cannot be read",
                               area_.path().string());
        const std::uint32_t after = blockFirst_ + blockCount_;
        if (ahead_ && blockCount_ == want && after <= total_)
            ahead_->order(after, std::min(perBlock_, total_ - after + 1));
    }
    const auto length = static_cast<std::size_t>(area_.table().recordLength());
    image_ = block_.data() + std::size_t(recno_ - blockFirst_) * length;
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
