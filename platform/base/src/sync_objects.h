// Events, mutexes and semaphores: one state record, kept in the object for an
// unnamed object and in a shared-memory segment for a named one. Not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kernel.h"

namespace zrt::kernel {

enum class SyncType : uint32_t { kNone = 0, kEvent = 1, kMutex = 2, kSemaphore = 3 };

// Fixed layout: it lives in shared memory between processes.
struct SyncState {
  SyncType type;
  uint32_t manual_reset;
  int32_t count;      // event: 1 when signalled; semaphore: the count
  int32_t max_count;  // semaphore
  uint64_t pulses;       // PulseEvent count
  uint64_t pulse_taken;  // the last pulse an auto-reset waiter took
  uint32_t owner_pid;  // mutex owner (0: free)
  uint32_t owner_tid;
  uint64_t owner_start;  // the owner process's start time, against pid reuse
  uint32_t recursion;
  uint32_t abandoned;  // the owner ended without releasing it
};
static_assert(sizeof(SyncState) == 56);
static_assert(offsetof(SyncState, owner_pid) == 32);

class SyncObject : public Waitable, public std::enable_shared_from_this<SyncObject> {
 public:
  explicit SyncObject(SyncType type) : type_(type) {}
  SyncType type() const { return type_; }
  std::string_view kind() const override;
  uint64_t snapshot() override;
  bool ready(uint64_t snapshot) override;
  bool consume(uint64_t snapshot) override;
  // With wait_mutex() and lock() held.
  virtual SyncState& state() = 0;
  bool owned_by_caller();

 private:
  const SyncType type_;
};

class LocalSync final : public SyncObject {
 public:
  explicit LocalSync(const SyncState& initial) : SyncObject(initial.type), state_(initial) {}
  SyncState& state() override { return state_; }

 private:
  SyncState state_;
};

struct NamedOpen {
  std::shared_ptr<SyncObject> object;  // null on failure
  DWORD error = 0;                     // the last error to leave (ERROR_ALREADY_EXISTS on success too)
};

// Opens the named object, creating it with `initial` when create is true and no
// live process holds it. Fails with ERROR_INVALID_HANDLE when the name belongs to
// an object of another type, ERROR_FILE_NOT_FOUND when it does not exist and
// create is false.
NamedOpen open_named(std::u16string_view name, const SyncState& initial, bool create);

}  // namespace zrt::kernel
