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

} // namespace bench
