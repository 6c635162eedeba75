// Telling a live process from one that ended, even when its pid was reused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zrt {

// The start time of a live process (from /proc, in clock ticks since boot);
// none for a process that ended or was never there.
__attribute__((visibility("default"))) std::optional<uint64_t> process_start_time(pid_t pid);

// True while the process with this pid and start time runs.
inline bool process_alive(pid_t pid, uint64_t start) {
  auto now = process_start_time(pid);
  return pid > 0 && now && *now == start;
}

}  // namespace zrt
