/*
 * Sorts copies of the readings to get medians and percentiles; no readings give NaN, which fixed()
 * prints as "-".
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The p-th percentile (0 to 100) of v, the nearest rank.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    // For 10 values and p = 99, ceil(9.9) gives rank 10, index 9; the clamp keeps p = 0 at rank 1.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// v must not be empty, or the end iterator would be dereferenced.
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
