// Allocation-failure injection for tests: a program linked with the
// zrt_allocation_failure library gets an operator new that fails, on the
// thread that asked for it only, from a chosen allocation on.
#pragma once

namespace zrt::testing {

// While alive, the calling thread's allocations through operator new succeed
// `succeed` more times and then throw std::bad_alloc (nothrow forms return
// null) until the object goes. Other threads allocate as usual.
class FailAllocations {
 public:
  explicit FailAllocations(long succeed);
  ~FailAllocations();
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;

  // Allocations refused so far.
  long refused() const;
};

}  // namespace zrt::testing
