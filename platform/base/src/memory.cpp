// Global/local memory and private heaps over malloc, with a registry of every
// block so that foreign pointers are refused instead of freed.
#include "win/memory.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win/errors.h"
#include "win/lasterror.h"

namespace {

struct FreeBytes {
  void operator()(void* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<void, FreeBytes>;

// A block of at least one byte, so every allocation has an address of its own.
Bytes allocate(size_t bytes, bool zero) {
  size_t n = std::max<size_t>(bytes, 1);
  return Bytes(zero ? std::calloc(n, 1) : std::malloc(n));
}

// Resizes `data` from `old_size` to `bytes`, zeroing the added part when asked;
// data is unchanged on failure.
bool resize(Bytes& data, size_t old_size, size_t bytes, bool zero) {
  // On failure realloc leaves the old block allocated and data still owns it, so ownership may
  // change only after the null check.
  void* p = std::realloc(data.get(), std::max<size_t>(bytes, 1));
  if (!p) return false;
  (void)data.release();
  // The old pointer was released first because realloc has already disposed of it; a plain reset
  // would free it a second time.
  data.reset(p);
  // Growing from 10 to 16 bytes clears bytes 10 to 15 only.
  if (zero && bytes > old_size) std::memset(static_cast<char*>(p) + old_size, 0, bytes - old_size);
  return true;
}

// Lets a failure path set the last error and return in one expression. T is deduced from the
// result, which is why callers spell out typed nulls and sizes.
template <class T>
T fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// ---- global and local memory ----

struct GlobalBlock {
  Bytes data;
  size_t size = 0;
  Bytes handle_cell;  // a moveable block's handle is this cell's address
  // Only moveable blocks are counted; for a fixed block this stays 0.
  int locks = 0;
  bool moveable() const { return handle_cell != nullptr; }
};

// Owns the global and local blocks. blocks_ is keyed by handle: a fixed block's handle is its data
// address, a moveable block's is the address of its one-byte cell, which stays put while the data
// moves. handle_of_ leads back from moveable data to the handle and must change whenever that data
// moves or is freed.
class GlobalPool {
 public:
  HGLOBAL alloc(UINT flags, size_t bytes) {
    GlobalBlock b;
    b.data = allocate(bytes, flags & GMEM_ZEROINIT);
    b.size = bytes;
    if (flags & GMEM_MOVEABLE) b.handle_cell = allocate(1, false);
    // On a partial failure b still owns whatever was allocated, and returning frees it.
    if (!b.data || ((flags & GMEM_MOVEABLE) && !b.handle_cell)) return fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL{});
    std::lock_guard g(lock_);
    // The handle and the data address must be read before b is moved into the map, since the move
    // empties its pointers.
    HGLOBAL h = b.moveable() ? b.handle_cell.get() : b.data.get();
    if (b.moveable()) handle_of_[b.data.get()] = h;
    blocks_.emplace(h, std::move(b));
    return h;
  }

  HGLOBAL realloc(HGLOBAL mem, size_t bytes, UINT flags) {
    // The lock covers the resize as well as the map updates. Otherwise another thread's alloc
    // could receive the address just given up and try to register it while the stale key is still
    // there.
    std::lock_guard g(lock_);
    auto it = blocks_.find(mem);
    if (it == blocks_.end()) return fail(ERROR_INVALID_HANDLE, HGLOBAL{});
    if (flags & GMEM_MODIFY) return mem;
    GlobalBlock& b = it->second;
    bool zero = flags & GMEM_ZEROINIT;
    // Shrinking a locked block changes only its recorded size: going from 100 to 60 bytes keeps
    // the address that lock() handed out.
    if (b.locks > 0 && bytes <= b.size) {  // a locked block stays where it is
      b.size = bytes;
      return mem;
    }
    // Growing may move the data, so a locked block grows only if the caller passes GMEM_MOVEABLE.
    if (b.locks > 0 && !(flags & GMEM_MOVEABLE)) return fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL{});
    // Kept because resize replaces the pointer, and the reverse entry is filed under the old
    // address.
    void* old = b.data.get();
    if (!resize(b.data, b.size, bytes, zero)) return fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL{});
    b.size = bytes;
    if (b.moveable()) {
      handle_of_.erase(old);
      handle_of_[b.data.get()] = mem;
      return mem;
    }
    // A fixed block's handle is its address, so the entry needs a new key. Extracting the node
    // changes the key without moving or freeing the block it holds.
    auto node = blocks_.extract(it);
    node.key() = node.mapped().data.get();
    HGLOBAL h = node.key();
    blocks_.insert(std::move(node));
    return h;
  }

  size_t size(HGLOBAL mem) {
    std::lock_guard g(lock_);
    auto it = blocks_.find(mem);
    return it == blocks_.end() ? fail(ERROR_INVALID_HANDLE, size_t{0}) : it->second.size;
  }

  HGLOBAL free(HGLOBAL mem) {
    // Freeing null succeeds and leaves the last error alone. For other input, null means success
    // and getting mem back means failure.
    if (!mem) return nullptr;
    std::lock_guard g(lock_);
    auto it = blocks_.find(mem);
    if (it == blocks_.end()) return fail(ERROR_INVALID_HANDLE, mem);
    // This must precede the erase below, which destroys the block the key is read from. For a
    // fixed block there is no such entry and nothing happens.
    handle_of_.erase(it->second.data.get());
    blocks_.erase(it);
    return nullptr;
  }

  void* lock(HGLOBAL mem) {
    std::lock_guard g(lock_);
    auto it = blocks_.find(mem);
    if (it == blocks_.end()) return fail(ERROR_INVALID_HANDLE, static_cast<void*>(nullptr));
    if (it->second.moveable()) ++it->second.locks;
    return it->second.data.get();
  }

  BOOL unlock(HGLOBAL mem) {
    std::lock_guard g(lock_);
    auto it = blocks_.find(mem);
    if (it == blocks_.end()) return fail(ERROR_INVALID_HANDLE, FALSE);
    GlobalBlock& b = it->second;
    // For a moveable block locked twice, the first unlock returns TRUE with one lock left, the
    // second returns FALSE with NO_ERROR, and a third returns FALSE with ERROR_NOT_LOCKED.
    if (b.moveable() && b.locks == 0) return fail(ERROR_NOT_LOCKED, FALSE);
    if (b.moveable() && --b.locks > 0) return TRUE;
    return fail(NO_ERROR, FALSE);
  }

  HGLOBAL handle(const void* address) {
    std::lock_guard g(lock_);
    void* key = const_cast<void*>(address);
    if (auto it = handle_of_.find(key); it != handle_of_.end()) return it->second;
    auto it = blocks_.find(key);
    // Only a fixed block's address is its own handle. A moveable block found here means the caller
    // passed the cell's address, which is not a data address.
    if (it == blocks_.end() || it->second.moveable()) return fail(ERROR_INVALID_HANDLE, HGLOBAL{});
    return key;
  }

 private:
  std::mutex lock_;
  std::unordered_map<HGLOBAL, GlobalBlock> blocks_;
  std::unordered_map<void*, HGLOBAL> handle_of_;  // a moveable block's address -> its handle
};

// Never destroyed: threads may still free memory while the process exits.
GlobalPool& global_pool() {
  static GlobalPool& pool = *std::make_unique<GlobalPool>().release();
  return pool;
}

// ---- heaps ----

struct HeapBlock {
  Bytes data;
  size_t size = 0;
};

struct Heap {
  size_t maximum = 0;  // 0: unbounded
  // The sum of the requested sizes of the live blocks; alloc, realloc and free must keep it in
  // step with blocks.
  size_t used = 0;
  bool process = false;
  std::unordered_map<void*, HeapBlock> blocks;
  // The old size is taken out before the new one is added. With a maximum of 100 and 80 used, a
  // block of 30 may grow to 50, since 80 - 30 + 50 = 100, but not to 51.
  bool fits(size_t old_size, size_t new_size) const { return maximum == 0 || used - old_size + new_size <= maximum; }
};

// Owns the heaps, each known by the address of its Heap object. A handle is looked up in heaps_
// before it is used as a heap, so an unknown value is reported and not dereferenced. One mutex
// serves all heaps and their blocks.
class Heaps {
 public:
  HANDLE create(size_t maximum, bool process) {
    auto heap = std::make_unique<Heap>();
    heap->maximum = maximum;
    heap->process = process;
    HANDLE h = heap.get();
    std::lock_guard g(lock_);
    heaps_.emplace(h, std::move(heap));
    return h;
  }

  BOOL destroy(HANDLE h) {
    std::lock_guard g(lock_);
    auto it = heaps_.find(h);
    if (it == heaps_.end()) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (it->second->process) return fail(ERROR_INVALID_PARAMETER, FALSE);
    // Erasing the heap also frees every block still in it, so pointers into it end here.
    heaps_.erase(it);
    return TRUE;
  }

  void* alloc(HANDLE h, DWORD flags, size_t bytes) {
    std::lock_guard g(lock_);
    Heap* heap = find(h);
    if (!heap) return fail(ERROR_INVALID_HANDLE, static_cast<void*>(nullptr));
    if (!heap->fits(0, bytes)) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    HeapBlock b{allocate(bytes, flags & HEAP_ZERO_MEMORY), bytes};
    if (!b.data) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    void* p = b.data.get();
    heap->used += bytes;
    heap->blocks.emplace(p, std::move(b));
    return p;
  }

  void* realloc(HANDLE h, DWORD flags, void* mem, size_t bytes) {
    std::lock_guard g(lock_);
    Heap* heap = find(h);
    if (!heap) return fail(ERROR_INVALID_HANDLE, static_cast<void*>(nullptr));
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) return fail(ERROR_INVALID_PARAMETER, static_cast<void*>(nullptr));
    HeapBlock& b = it->second;
    if (!heap->fits(b.size, bytes)) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    // In place, a smaller size is only recorded and the pointer stays the same; any growth is
    // refused, even if malloc has room to spare.
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
      if (bytes > b.size) return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
      heap->used = heap->used - b.size + bytes;
      b.size = bytes;
      return mem;
    }
    if (!resize(b.data, b.size, bytes, flags & HEAP_ZERO_MEMORY))
      return fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<void*>(nullptr));
    // used must be updated before b.size, because the sum needs the old size.
    heap->used = heap->used - b.size + bytes;
    b.size = bytes;
    // The block may have moved, so it is filed again under its current address; free and size find
    // blocks by that key.
    auto node = heap->blocks.extract(it);
    node.key() = node.mapped().data.get();
    void* p = node.key();
    heap->blocks.insert(std::move(node));
    return p;
  }

  BOOL free(HANDLE h, void* mem) {
    std::lock_guard g(lock_);
    Heap* heap = find(h);
    if (!heap) return fail(ERROR_INVALID_HANDLE, FALSE);
    // Null is accepted only after the heap handle has proved valid.
    if (!mem) return TRUE;
    auto it = heap->blocks.find(mem);
    if (it == heap->blocks.end()) return fail(ERROR_INVALID_PARAMETER, FALSE);
    heap->used -= it->second.size;
    heap->blocks.erase(it);
    return TRUE;
  }

  size_t size(HANDLE h, const void* mem) {
    std::lock_guard g(lock_);
    Heap* heap = find(h);
    // Failure is the largest size_t, because 0 is a valid size for an empty block.
    if (!heap) return fail(ERROR_INVALID_HANDLE, static_cast<size_t>(-1));
    auto it = heap->blocks.find(const_cast<void*>(mem));
    return it == heap->blocks.end() ? fail(ERROR_INVALID_PARAMETER, static_cast<size_t>(-1)) : it->second.size;
  }

 private:
  // Callers hold lock_; the pointer is good only until they release it, as destroy may then delete
  // the heap.
  Heap* find(HANDLE h) {
    auto it = heaps_.find(h);
    return it == heaps_.end() ? nullptr : it->second.get();
  }

  std::mutex lock_;
  std::unordered_map<HANDLE, std::unique_ptr<Heap>> heaps_;
};

Heaps& heaps() {
  static Heaps& all = *std::make_unique<Heaps>().release();
  return all;
}

}  // namespace

ZRT_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return global_pool().alloc(flags, bytes); }
ZRT_API HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return global_pool().realloc(mem, bytes, flags); }
ZRT_API SIZE_T GlobalSize(HGLOBAL mem) { return global_pool().size(mem); }
ZRT_API HGLOBAL GlobalFree(HGLOBAL mem) { return global_pool().free(mem); }
ZRT_API LPVOID GlobalLock(HGLOBAL mem) { return global_pool().lock(mem); }
ZRT_API BOOL GlobalUnlock(HGLOBAL mem) { return global_pool().unlock(mem); }
ZRT_API HGLOBAL GlobalHandle(LPCVOID address) { return global_pool().handle(address); }

// The Local functions share the Global pool, so a handle from one family works with the other.
ZRT_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return global_pool().alloc(flags, bytes); }
ZRT_API HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return global_pool().realloc(mem, bytes, flags); }
ZRT_API SIZE_T LocalSize(HLOCAL mem) { return global_pool().size(mem); }
ZRT_API HLOCAL LocalFree(HLOCAL mem) { return global_pool().free(mem); }
ZRT_API LPVOID LocalLock(HLOCAL mem) { return global_pool().lock(mem); }
ZRT_API BOOL LocalUnlock(HLOCAL mem) { return global_pool().unlock(mem); }
ZRT_API HLOCAL LocalHandle(LPCVOID address) { return global_pool().handle(address); }

ZRT_API HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size) {
  return heaps().create(maximum_size, false);
}
ZRT_API BOOL HeapDestroy(HANDLE heap) { return heaps().destroy(heap); }
ZRT_API HANDLE GetProcessHeap() {
  // Created on first use and then kept: a maximum of 0 makes it unbounded, and the process flag
  // makes destroy refuse it.
  static HANDLE process = heaps().create(0, true);
  return process;
}
ZRT_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) { return heaps().alloc(heap, flags, bytes); }
ZRT_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  return heaps().realloc(heap, flags, mem, bytes);
}
ZRT_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem) { return heaps().free(heap, mem); }
ZRT_API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem) { return heaps().size(heap, mem); }
