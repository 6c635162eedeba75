// Spinning on a condition another thread makes true, with a bound.
#pragma once

#include <chrono>
#include <thread>

namespace zrt::testing {

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace zrt::testing
