// The engine's live objects of one kind, so that a record pointer from a
// driver can be recognised before the engine looks behind it.
#pragma once

#include <mutex>
#include <unordered_set>

namespace zrt::gdi {

class Registry {
 public:
  void add(const void* record) {
    std::lock_guard lock(mutex_);
    live_.insert(record);
  }
  void remove(const void* record) {
    std::lock_guard lock(mutex_);
    live_.erase(record);
  }
  bool contains(const void* record) {
    std::lock_guard lock(mutex_);
    return live_.count(record) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const void*> live_;
};

}  // namespace zrt::gdi
