// The reference-counted heap: blocks that outlive the worker that took them.
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "netpmrt.h"
#include "runtime_internal.h"

// Hands out zeroed blocks that several holders can share, releasing each when its last reference
// goes. Blocks sit in one list under one lock and are looked up by address; each starts with a
// count of one, which later calls raise or lower. The counting calls treat a null heap or block as
// nothing to do and return TRUE, but return FALSE for an address not in the list.
struct VX_REFCOUNT_ALLOC {
  struct Entry {
    std::unique_ptr<unsigned char[]> block;
    LONG count;
  };
  std::mutex lock;
  std::list<Entry> entries;  // newest first

  // The caller holds the lock, also while it uses the iterator.
  std::list<Entry>::iterator find(LPVOID block) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->block.get() == block) return it;
    return entries.end();
  }
};

VX_REFCOUNT_ALLOC* CvxRefCountHeapInit() {
  try {
    return std::make_unique<VX_REFCOUNT_ALLOC>().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LPVOID CvxRefCountHeapAlloc(VX_REFCOUNT_ALLOC* heap, DWORD size) {
  if (!heap) return nullptr;
  // A size of 0 still takes one byte, so the block gets its own address.
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size ? size : 1]());
  if (!block) return nullptr;
  std::lock_guard g(heap->lock);
  heap->entries.push_front({std::move(block), 1});
  return heap->entries.front().block.get();
}

BOOL CvxRefCountHeapAddRef(VX_REFCOUNT_ALLOC* heap, LPVOID block) {
  if (!heap || !block) return TRUE;
  std::lock_guard g(heap->lock);
  auto it = heap->find(block);
  if (it == heap->entries.end()) return FALSE;
  ++it->count;
  return TRUE;
}

BOOL CvxRefCountHeapFree(VX_REFCOUNT_ALLOC* heap, LPVOID block) {
  if (!heap || !block) return TRUE;
  std::lock_guard g(heap->lock);
  auto it = heap->find(block);
  if (it == heap->entries.end()) return FALSE;
  if (--it->count <= 0) heap->entries.erase(it);
  return TRUE;
}

bool pmrt::shared_block(VX_REFCOUNT_ALLOC* heap, LPVOID block) {
  if (!heap || !block) return false;
  std::lock_guard g(heap->lock);
  auto it = heap->find(block);
  return it != heap->entries.end() && it->count > 1;
}

BOOL CvxRefCountHeapDestroy(VX_REFCOUNT_ALLOC* heap) {
  // Blocks go whatever their count, so no holder may remain.
  std::unique_ptr<VX_REFCOUNT_ALLOC> owned(heap);
  return TRUE;
}
