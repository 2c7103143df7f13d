// NTX index speed: bulk build of a million character and a million numeric keys beside a flat
// in-memory sort of the same fixed-size keys with their record numbers, a million random seeks
// and a full walk in key order. Every seek must land on the record the sorted keys name (the
// first of equal keys), and the walk must give the sorted order.
// Goals: a build within 2x of the sort; a million seeks under a second.
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"

#include "support/result.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace rt;
using namespace rt::db;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Result {
    double sort = 0, build = 0, seek = 0, walk = 0;
    std::size_t wrongSeeks = 0, walked = 0;
    bool walkInOrder = false;
};

// A key of K bytes and its record number, sorted as the index orders them.
template <std::size_t K> struct Flat {
    std::array<unsigned char, K> key;
    std::uint32_t rec;
    bool operator<(const Flat &o) const {
        const int c = std::memcmp(key.data(), o.key.data(), K);
        return c != 0 ? c < 0 : rec < o.rec;
    }
};

template <std::size_t K> std::vector<Flat<K>> flat(const std::vector<std::string> &keys) {
    std::vector<Flat<K>> v(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::memcpy(v[i].key.data(), keys[i].data(), K);
        v[i].rec = static_cast<std::uint32_t>(i + 1);
    }
    return v;
}

template <std::size_t K>
Result run(const char *label, const std::vector<std::string> &keys, const NtxKeyDef &keyDef, const fs::path &file,
           std::mt19937 &rng) {
    Result r;
    const std::size_t n = keys.size();

    // The limit: sorting the fixed-size keys and their record numbers in memory.
    std::vector<Flat<K>> sorted = flat<K>(keys);
    auto t = Clock::now();
    std::sort(sorted.begin(), sorted.end());
    r.sort = seconds(t);

    // Build: hand over (key, record number) pairs, sort, write the pages.
    t = Clock::now();
    {
        NtxBuilder b(keyDef);
        b.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            b.add(keys[i], static_cast<std::uint32_t>(i + 1));
        b.write(file, static_cast<std::uint32_t>(n));
    }
    r.build = seconds(t);

    auto ix = NtxIndex::open(file, true);

    // A million seeks of keys in random order.
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<std::string> probes;
    probes.reserve(n);
    for (std::uint32_t i : order)
        probes.push_back(keys[i]);
    std::vector<std::uint32_t> landed(n);
    NtxCursor c(*ix);
    t = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
        landed[i] = c.seek(probes[i]) ? c.recno() : 0;
    r.seek = seconds(t);
    for (std::size_t i = 0; i < n; ++i) {
        Flat<K> probe{};
        std::memcpy(probe.key.data(), probes[i].data(), K);
        probe.rec = 0;
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), probe);
        if (landed[i] != first->rec)
            ++r.wrongSeeks;
    }

    // Every entry in key order.
    std::vector<std::uint32_t> walk;
    walk.reserve(n);
    t = Clock::now();
    for (bool ok = c.first(); ok; ok = c.next())
        walk.push_back(c.recno());
    r.walk = seconds(t);
    r.walked = walk.size();
    r.walkInOrder = walk.size() == n;
    for (std::size_t i = 0; r.walkInOrder && i < n; ++i)
        r.walkInOrder = walk[i] == sorted[i].rec;

    std::printf("%-10s %9.3f s %9.3f s %6.2fx %9.3f s %9.3f s  %zu wrong seeks, walk %s, %.1f MB\n", label, r.sort,
                r.build, r.build / r.sort, r.seek, r.walk, r.wrongSeeks, r.walkInOrder ? "in order" : "OUT OF ORDER",
                fs::file_size(file) / 1048576.0);
    return r;
}

} // namespace

int main() {
    const std::size_t n = 1000000;
    std::mt19937 rng(4711);
    fs::path dir = fs::temp_directory_path() / ("kw-ntx-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // Character keys: 20 characters, like an e-mail or title prefix.
    std::vector<std::string> chars(n);
    {
        std::uniform_int_distribution<int> ch(0, 35);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (auto &k : chars) {
            k.resize(20);
            for (char &c : k)
                c = alphabet[ch(rng)];
        }
    }
    // Numeric keys: amounts with two decimals in a field N(10, 2), in NTX's sortable form.
    std::vector<double> amounts(n);
    std::vector<std::string> numbers(n);
    const FieldShape shape{'N', 10, 2};
    std::uniform_int_distribution<int> cents(-9999999, 99999999);
    for (auto &a : amounts)
        a = cents(rng) / 100.0;
    auto t = Clock::now();
    for (std::size_t i = 0; i < n; ++i)
        numbers[i] = encodeKey(Value(amounts[i]), shape);
    double encode = seconds(t);
    std::vector<double> sortedAmounts = amounts;
    t = Clock::now();
    std::sort(sortedAmounts.begin(), sortedAmounts.end());
    double sortDoubles = seconds(t);

    std::printf("1,000,000 keys       flat sort     build  ratio   1M seeks  full walk\n");
    Result c = run<20>("character", chars, {"name", 20, 0, false, false}, dir / "chars.ntx", rng);
    Result m = run<10>("numeric", numbers, {"preis", 10, 2, false, false}, dir / "numbers.ntx", rng);
    std::printf("numeric keys: encoding the million values %.3f s (build with encoding %.2fx the sort); "
                "std::sort of the doubles %.3f s\n",
                encode, (m.build + encode) / m.sort, sortDoubles);

    const bool right = c.wrongSeeks == 0 && m.wrongSeeks == 0 && c.walkInOrder && m.walkInOrder;
    if (!right)
        std::printf("the index gave wrong records\n");
    const double ratio = std::max(c.build / c.sort, m.build / m.sort);
    fs::remove_all(dir);
    bench::goalLine("bench_ntx", ratio, "build <= 2x the sort, 1M seeks under 1 s",
                    right && ratio <= 2 && c.seek < 1.0 && m.seek < 1.0);
    return right ? 0 : 1;
}
