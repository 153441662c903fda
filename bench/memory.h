#pragma once

// A program's memory, as the kernel tells it.

#include <sys/types.h>

#include <string>

// A line of /proc/pid/status, in MiB.
double statusmib(pid_t pid, const std::string& field);
// Memory that is the process's alone, in MiB: Private_Clean + Private_Dirty.
double ussmib(pid_t pid);
