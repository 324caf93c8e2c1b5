// The clocks the benchmark programs time their own work with: the process's
// CPU time (user + system, as /usr/bin/time adds them for the import) and a
// monotonic wall clock, both in seconds.
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace zefora::bench {

inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace zefora::bench
