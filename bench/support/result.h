#pragma once
// What every benchmark reports: medians of single runs and one closing line
// "name: ratio X (goal Y): met|NOT met".
#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The closing line. A benchmark whose results were wrong says NOT met and exits with 1.
inline void goalLine(const char *name, double ratio, const char *goal, bool met) {
    std::printf("%s: ratio %.2f (goal %s): %s\n", name, ratio, goal, met ? "met" : "NOT met");
    std::fflush(stdout);
}

// Medians of fewer runs than this per side say too little for a verdict.
inline constexpr int kMinRuns = 5;

// The closing line of a benchmark whose medians come from `runs` runs per side: met only with
// at least kMinRuns of them.
inline void goalLine(const char *name, double ratio, const char *goal, bool met, int runs) {
    if (runs < kMinRuns)
        std::printf("%d runs per side are too few for a verdict (at least %d)\n", runs, kMinRuns);
    goalLine(name, ratio, goal, met && runs >= kMinRuns);
}

} // namespace bench
