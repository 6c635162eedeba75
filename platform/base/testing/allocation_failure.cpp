// The replaceable allocation functions of the program, over malloc, with a
// per-thread countdown that FailAllocations arms.
#include "zrt/testing/allocation_failure.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Per thread, so arming one thread leaves the others alone. A positive value counts the
// allocations still allowed, and 0 refuses.
thread_local long countdown = -1;  // -1: never fail
thread_local long refused_count = 0;

// With FailAllocations(2) the countdown goes 2, 1, 0 and the third call is refused. It then stays
// at 0, so later calls are refused too until the guard goes.
bool refuse() noexcept {
  if (countdown < 0) return false;
  if (countdown > 0) {
    --countdown;
    return false;
  }
  ++refused_count;
  return true;
}

void* allocate(std::size_t size, std::size_t align) noexcept {
  if (refuse()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* allocate_or_throw(std::size_t size, std::size_t align) {
  if (void* p = allocate(size, align)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace zrt::testing {

FailAllocations::FailAllocations(long succeed) {
  // A negative count must not reach countdown, where it would mean never fail.
  countdown = succeed < 0 ? 0 : succeed;
  refused_count = 0;
}
// The state belongs to the thread, not the object, so the guard must end on the thread that made
// it, and ending an inner guard also disarms an outer one.
FailAllocations::~FailAllocations() { countdown = -1; }
long FailAllocations::refused() const { return refused_count; }

}  // namespace zrt::testing

// Alignment 0 selects the plain malloc path.
void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(a));
}
// free releases memory from both malloc and aligned_alloc, so every delete form can ignore size
// and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
