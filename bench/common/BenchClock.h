#pragma once

#include <sys/types.h>

#include <cstdint>

// The monotonic clock in nanoseconds: one time line for every process of a run.
int64_t NowNs();

// The CPU time (user + system) a process has used so far, in seconds; 0 once it is gone.
double CpuSeconds(pid_t pid);
