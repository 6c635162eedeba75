// Internals shared by the kernel-object sources (waits, clock, threads, processes,
// events, mutexes and semaphores). Not installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zrt/waitable.h"

namespace zrt::kernel {

// Pseudo handles.
inline HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// The condition every blocked wait sleeps on (with wait_mutex()).
std::condition_variable& wait_cv();

// Clock internals; *_locked with wait_mutex() held.
bool clock_held();
void clock_advance_to_locked(uint64_t ms);
// When the virtual clock last moved (real time), so that waits let a moment pass
// after each move before they move it again.
std::chrono::steady_clock::time_point clock_last_move();
// The deadlines of the waits now blocked with a finite time-out, so that virtual
// time reaches them in order.
void add_deadline_locked(uint64_t deadline);
void remove_deadline_locked(uint64_t deadline);
uint64_t earliest_deadline_locked();

// A thread or process: waitable, with an exit code and an id.
class ExitCodeObject : public Waitable {
 public:
  virtual DWORD exit_code() = 0;  // STILL_ACTIVE while it runs; with wait_mutex() held
  virtual DWORD object_id() const = 0;
};

std::shared_ptr<ExitCodeObject> current_thread_object();
std::shared_ptr<ExitCodeObject> current_process_object();
std::shared_ptr<ExitCodeObject> exit_code_object(HANDLE handle);  // pseudo handles resolved

// Ends the calling thread when TerminateThread asked for it (waits call this).
void end_thread_if_terminated();
// Whether TerminateThread has asked the calling thread to end; the caller
// holds wait_mutex(), so a request cannot slip in before it goes to sleep.
bool termination_pending_locked();

// Waits (up to the bound) until no other thread started by CreateThread runs
// its start routine from the module (a link_map): its code may be unmapped then.
void wait_threads_out_of_module(const void* module, std::chrono::milliseconds bound);

// Releases, as abandoned, every mutex the calling thread still owns.
void abandon_owned_mutexes();

// The start time of a live host process (clock ticks since boot); none for a
// process that is gone or a zombie.
std::optional<uint64_t> process_start_time(pid_t pid);
uint64_t own_start_time();

}  // namespace zrt::kernel
