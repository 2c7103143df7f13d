// NTX index speed: bulk build of a million character and a million numeric keys beside
// std::sort of the same keys, a million random seeks and a full walk in key order.
// Goals: a build within 2x of the sort; a million seeks under a second.
#include "platform/db/index/keyexpr.h"
#include "platform/db/index/ntx.h"

#include <algorithm>
#include <chrono>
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
    std::size_t found = 0, walked = 0;
};

Result run(const char *label, const std::vector<std::string> &keys, const NtxKeyDef &keyDef, const fs::path &file,
           std::mt19937 &rng) {
    Result r;
    const std::size_t n = keys.size();

    // The limit: sorting the keys in memory.
    std::vector<std::string> copy = keys;
    auto t = Clock::now();
    std::sort(copy.begin(), copy.end());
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
    NtxCursor c(*ix);
    t = Clock::now();
    for (const std::string &k : probes)
        r.found += c.seek(k) ? 1 : 0;
    r.seek = seconds(t);

    // Every entry in key order.
    t = Clock::now();
    for (bool ok = c.first(); ok; ok = c.next())
        ++r.walked;
    r.walk = seconds(t);

    std::printf("%-10s %9.3f s %9.3f s %6.2fx %9.3f s %9.3f s  %zu found, %zu walked, %.1f MB\n", label, r.sort, r.build,
                r.build / r.sort, r.seek, r.walk, r.found, r.walked, fs::file_size(file) / 1048576.0);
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

    std::printf("1,000,000 keys        std::sort     build  ratio   1M seeks  full walk\n");
    Result c = run("character", chars, {"name", 20, 0, false, false}, dir / "chars.ntx", rng);
    Result m = run("numeric", numbers, {"preis", 10, 2, false, false}, dir / "numbers.ntx", rng);
    std::printf("numeric keys: encoding the million values %.3f s (build with encoding %.2fx the sort); "
                "std::sort of the doubles %.3f s\n",
                encode, (m.build + encode) / m.sort, sortDoubles);

    bool ok = c.build <= 2 * c.sort && m.build <= 2 * m.sort && c.seek < 1.0 && m.seek < 1.0 && c.found == n &&
              m.found == n && c.walked == n && m.walked == n;
    std::printf("goals (build within 2x of the sort, 1M seeks under 1 s): %s\n", ok ? "met" : "NOT met");
    fs::remove_all(dir);
    return 0;
}
