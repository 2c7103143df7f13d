// NTX index speed: bulk build of a million character and a million numeric keys beside a flat
// in-memory sort of the same fixed-size keys with their record numbers, a million random seeks
// and a full walk in key order. Each key type is built and sorted in every run, the two taking
// turns at going first, and the medians of the runs are compared. In every run every seek must
// land on the record the sorted keys name (the first of equal keys), and the walk must give the
// sorted order.
// Goals: a build within 2x of the sort; a million seeks under a second; medians of at least 5
// runs, every check passed.
// Usage: bench_ntx [keys] [runs]
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"

#include "support/result.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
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

// One run of a key type: the sort and the build (which of them first as told), then the seeks
// and the walk, each checked.
template <std::size_t K>
Result once(const std::vector<std::string> &keys, const NtxKeyDef &keyDef, const fs::path &file, std::mt19937 &rng,
            bool sortFirst) {
    Result r;
    const std::size_t n = keys.size();

    // The limit: sorting the fixed-size keys and their record numbers in memory.
    std::vector<Flat<K>> sorted = flat<K>(keys);
    auto sort = [&] {
        auto t = Clock::now();
        std::sort(sorted.begin(), sorted.end());
        r.sort = seconds(t);
    };
    // Build: hand over (key, record number) pairs, sort, write the pages.
    auto build = [&] {
        auto t = Clock::now();
        NtxBuilder b(keyDef);
        b.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            b.add(keys[i], static_cast<std::uint32_t>(i + 1));
        b.write(file, static_cast<std::uint32_t>(n));
        r.build = seconds(t);
    };
    if (sortFirst) {
        sort();
        build();
    } else {
        build();
        sort();
    }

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
    auto t = Clock::now();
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
    return r;
}

// The medians of a key type's runs, and whether every run was right.
struct Medians {
    double sort = 0, build = 0, seek = 0, walk = 0;
    bool right = true;
};

template <std::size_t K>
Medians runs(const char *label, int count, const std::vector<std::string> &keys, const NtxKeyDef &keyDef,
             const fs::path &file, std::mt19937 &rng) {
    std::vector<double> sort, build, seek, walk;
    Medians m;
    std::size_t wrongSeeks = 0, badWalks = 0;
    for (int i = 0; i < count; ++i) {
        const Result r = once<K>(keys, keyDef, file, rng, i % 2 == 0);
        sort.push_back(r.sort);
        build.push_back(r.build);
        seek.push_back(r.seek);
        walk.push_back(r.walk);
        wrongSeeks += r.wrongSeeks;
        badWalks += !r.walkInOrder;
    }
    m = {bench::median(sort), bench::median(build), bench::median(seek), bench::median(walk),
         wrongSeeks == 0 && badWalks == 0};
    std::printf("%-10s %9.3f s %9.3f s %6.2fx %9.3f s %9.3f s  %zu wrong seeks, %zu walks out of order, %.1f MB\n",
                label, m.sort, m.build, m.build / m.sort, m.seek, m.walk, wrongSeeks, badWalks,
                fs::file_size(file) / 1048576.0);
    // The first build of the process takes fresh memory; the later ones the memory it let go of.
    std::printf("%-10s builds run by run:", "");
    for (double b : build)
        std::printf(" %.3f", b);
    std::printf(" s; sorts:");
    for (double x : sort)
        std::printf(" %.3f", x);
    std::printf(" s\n");
    return m;
}

} // namespace

int main(int argc, char **argv) {
    const std::size_t n = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 1000000;
    const int count = argc > 2 ? std::atoi(argv[2]) : bench::kMinRuns;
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

    std::printf("%zu keys, median of %d runs, sort and build taking turns at going first\n", n, count);
    std::printf("                     flat sort     build  ratio      seeks  full walk\n");
    const Medians c = runs<20>("character", count, chars, {"name", 20, 0, false, false}, dir / "chars.ntx", rng);
    const Medians m = runs<10>("numeric", count, numbers, {"preis", 10, 2, false, false}, dir / "numbers.ntx", rng);
    std::printf("numeric keys: encoding the values %.3f s (build with encoding %.2fx the sort); "
                "std::sort of the doubles %.3f s\n",
                encode, (m.build + encode) / m.sort, sortDoubles);

    const bool right = c.right && m.right;
    if (!right)
        std::printf("the index gave wrong records\n");
    const double ratio = std::max(c.build / c.sort, m.build / m.sort);
    // The seek goal is for a million keys.
    const double seekScale = 1e6 / static_cast<double>(n);
    fs::remove_all(dir);
    bench::goalLine("bench_ntx", ratio, "build <= 2x the sort, 1M seeks under 1 s",
                    right && ratio <= 2 && c.seek * seekScale < 1.0 && m.seek * seekScale < 1.0, count);
    return right ? 0 : 1;
}
