#include "memory.h"

#include <cstdlib>
#include <fstream>

// A line of /proc/pid/status, in MiB.
double statusmib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024;
    return -1;
}

// Memory that is the process's alone, in MiB: Private_Clean + Private_Dirty,
// summed by the kernel in smaps_rollup, or over every mapping in smaps where
// the kernel has no rollup.
double ussmib(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto sum = [](const std::string& file) {
        std::ifstream in(file);
        if (!in) return -1.0;
        double kib = 0;
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
                kib += std::atof(line.c_str() + line.find(':') + 1);
        return kib / 1024;
    };
    const double rollup = sum(proc + "/smaps_rollup");
    return rollup >= 0 ? rollup : sum(proc + "/smaps");
}
