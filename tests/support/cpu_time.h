// Time spent by the calling thread, to tell a wait that sleeps from one that spins: other
// threads (an in-process simulator's) do not count.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace testsupport {

inline double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace testsupport
