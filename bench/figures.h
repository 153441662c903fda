#pragma once

// The figures the benchmark reports, made of what it measured.

#include <chrono>
#include <string>
#include <vector>

using steady = std::chrono::steady_clock;

double ms(steady::duration d);
// The p-th percentile (0 to 100) of v, the nearest rank.
double percentile(std::vector<double> v, double p);
double median(std::vector<double> v);
double worst(const std::vector<double>& v);
// v with decimals places; "-" for none.
std::string fixed(double v, int decimals);
