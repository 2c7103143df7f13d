/*
 * Converts staged report lines on a thread of its own. `dazu` copies the columns that `kGelesen`
 * lists into the batch being filled, and every `kZeilen` lines it moves that batch to `voll_`.
 * There `laufen` slices the batch back into fields, calls the work, then returns it to `frei_`.
 * The eight batches pass between the two queues under `m_` and one condition variable, so the
 * staging waits only when no batch is free. `ende` hands over the last batch, lets the thread
 * drain the queue, joins it and rethrows the first failure; the destructor sets `stop_` instead
 * and leaves queued batches unworked.
 */
#include "import/nebenher.h"

#include "platform/text/text.h"

#include <system_error>
#include <utility>

namespace kw::stapel::detail {

namespace t = rt::text;

namespace {

// The report columns (from 0) that the column map reads; the others stay blank in the line
// handed to it.
constexpr std::size_t kGelesen[] = {1, 3, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 21, 22, 23};

} // namespace

Nebenher::Nebenher(Arbeit arbeit) : arbeit_(std::move(arbeit)) {
    for (Stapel &s : stapel_)
        frei_.push_back(&s);
    try {
        // A thread that cannot be started throws `std::system_error`; it is caught and `thread_`
        // stays not joinable, which every method then takes to mean working in place.
        thread_ = std::thread([this] { laufen(); });
    } catch (const std::system_error &) {
    }
    // Only a running thread gets a batch; otherwise `fuellen_` stays null and is never used.
    if (thread_.joinable())
        fuellen_ = nehmen(frei_);
}

Nebenher::~Nebenher() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> halten(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Nebenher::dazu(const std::array<std::string_view, 26> &spalten) {
    if (!thread_.joinable()) {
        Berichtsfelder felder{};
        for (std::size_t c : kGelesen)
            felder[c] = t::unpadded(spalten[c]);
        arbeit_(felder);
        return;
    }
    Stapel &s = *fuellen_;
    for (std::size_t c : kGelesen) {
        s.text.append(t::unpadded(spalten[c]));
        // `ende` holds the running end offset of each column in `text`. For example, the columns
        // "ab", "" and "c" give the text "abc" with the ends 2, 2 and 3, so an empty column costs
        // no text.
        s.ende.push_back(static_cast<std::uint32_t>(s.text.size()));
    }
    if (++s.zeilen == kZeilen) {
        abgeben(fuellen_);
        fuellen_ = nehmen(frei_);
    }
}

void Nebenher::ende() {
    if (!thread_.joinable())
        return;
    // The last batch is handed over even when it holds no lines; `laufen` then loops over zero
    // lines and simply returns it to `frei_`.
    abgeben(fuellen_);
    fuellen_ = nullptr;
    {
        std::lock_guard<std::mutex> halten(m_);
        fertig_ = true;
    }
    cv_.notify_all();

    thread_.join();
    if (fehler_)
        std::rethrow_exception(fehler_);
}

Nebenher::Stapel *Nebenher::nehmen(std::vector<Stapel *> &von) {
    std::unique_lock<std::mutex> halten(m_);
    // With `stop_` set, the wait ends even with no batch free, and the caller gets nullptr.
    cv_.wait(halten, [&] { return !von.empty() || stop_; });
    if (von.empty())
        return nullptr;
    Stapel *s = von.front();
    von.erase(von.begin());
    return s;
}

void Nebenher::abgeben(Stapel *s) {
    {
        std::lock_guard<std::mutex> halten(m_);
        voll_.push_back(s);
    }
    cv_.notify_all();
}

void Nebenher::laufen() {
    Berichtsfelder felder{};
    for (;;) {
        Stapel *s = nullptr;
        {
            std::unique_lock<std::mutex> halten(m_);
            cv_.wait(halten, [&] { return !voll_.empty() || fertig_ || stop_; });
            // With only `fertig_` set, the thread keeps taking batches until `voll_` is empty, so
            // every batch handed over is worked before the join.
            if (stop_ || voll_.empty())
                return;
            s = voll_.front();
            voll_.erase(voll_.begin());
        }
        // After the first failure, later batches are emptied and returned without being worked, so
        // the staging never waits forever; only the first exception is kept.
        if (!fehler_) {
            try {
                std::size_t i = 0, von = 0;
                for (std::size_t z = 0; z < s->zeilen; ++z) {
                    for (std::size_t c : kGelesen) {
                        // `von` and `i` run on across the lines, because the ends count from the
                        // start of the batch and not of the line.
                        felder[c] = std::string_view(s->text).substr(von, s->ende[i] - von);
                        von = s->ende[i++];
                    }
                    arbeit_(felder);
                }
            } catch (...) {
                fehler_ = std::current_exception();
            }
        }
        // The batch is emptied so that its next fill starts again at offset 0.
        s->text.clear();
        s->ende.clear();
        s->zeilen = 0;
        {
            std::lock_guard<std::mutex> halten(m_);
            frei_.push_back(s);
        }
        cv_.notify_all();
    }
}

} // namespace kw::stapel::detail
