// Host processes: starting one with no shell, and telling a live process from
// one that ended, even when its pid was reused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zrt {

// Starts a host program with no shell in between: `argv` as the argument list,
// `envp` the environment, in `cwd` unless it is null or empty, with the
// standard streams only (no other descriptor of this process, so a pipe is
// never kept open by a child that outlives it) and no signal blocked. The
// posix_spawn error; 0 when started, `pid` then set.
__attribute__((visibility("default"))) int spawn_plain(pid_t& pid, const char* program, char* const argv[],
                                                       char* const envp[], const char* cwd = nullptr);

// The start time of a live process (from /proc, in clock ticks since boot);
// none for a process that ended or was never there.
__attribute__((visibility("default"))) std::optional<uint64_t> process_start_time(pid_t pid);

// True while the process with this pid and start time runs.
inline bool process_alive(pid_t pid, uint64_t start) {
  auto now = process_start_time(pid);
  return pid > 0 && now && *now == start;
}

}  // namespace zrt
