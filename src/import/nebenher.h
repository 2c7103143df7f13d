#pragma once
// The staged lines worked on beside the staging, on a thread of their own: the staging reads
// the report and writes `import`, the thread converts what it hands over. The columns the
// column map reads are copied into batches of lines that go to the thread and come back to be
// filled again. Without a thread (none could be started) the work is done in place. Internal
// to kw_import.
#include "import/zeile.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kw::stapel::detail {

class Nebenher {
public:
    // Given the columns the column map reads, the others blank.
    using Arbeit = std::function<void(const Berichtsfelder &)>;
    explicit Nebenher(Arbeit arbeit);
    // Stops the thread where it is (a run that failed).
    ~Nebenher();
    Nebenher(const Nebenher &) = delete;
    Nebenher &operator=(const Nebenher &) = delete;

    // A staged line, as the staging hands it on.
    void dazu(const std::array<std::string_view, 26> &spalten);
    // Once the staging is through: hands over the rest and waits until the thread is done;
    // what failed on it is thrown here.
    void ende();

private:
    static constexpr std::size_t kZeilen = 512;
    struct Stapel {
        std::string text;
        std::vector<std::uint32_t> ende; // of each column read, line after line
        std::size_t zeilen = 0;
    };

    Stapel *nehmen(std::vector<Stapel *> &von);
    void abgeben(Stapel *s);
    void laufen();

    Arbeit arbeit_;
    std::array<Stapel, 8> stapel_{};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Stapel *> frei_, voll_; // guarded by m_
    bool fertig_ = false, stop_ = false; // guarded by m_
    Stapel *fuellen_ = nullptr;          // the staging's
    std::exception_ptr fehler_;          // the thread's, read after the join
    std::thread thread_;
};

} // namespace kw::stapel::detail
