/*
 * Pins down the Global, Local and Heap memory calls: their return values, their error codes and
 * what happens to the content. Blocks are filled with known bytes, resized or passed to the wrong
 * call, and then read back. Refused calls matter as much as successful ones, because the block has
 * to stay usable after them. Several tests depend on the order of their steps, since lock counts
 * and block sizes carry over from one line to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/memory.h"
#include "zrt/testing/temp_root.h"

namespace {

using MemoryTest = zrt::testing::TempRootTest;

bool all_zero(const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST_F(MemoryTest, FixedBlocksAreTheirOwnHandles) {
  HGLOBAL h = GlobalAlloc(GPTR, 64);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(all_zero(h, 64));
  EXPECT_EQ(GlobalSize(h), 64u);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalHandle(h), h);
  // The non-zero fill tells kept bytes from new ones: after growing to 256, byte 63 is still 0x5A
  // and the 192 bytes behind it are zero. From here on only the returned handle is used, as the
  // block may have moved.
  std::memset(h, 0x5A, 64);
  HGLOBAL bigger = GlobalReAlloc(h, 256, GMEM_ZEROINIT);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(bigger)[63], 0x5A);
  EXPECT_TRUE(all_zero(static_cast<char*>(bigger) + 64, 192));
  EXPECT_EQ(GlobalFree(bigger), nullptr);
}

TEST_F(MemoryTest, MoveableBlocksLockThroughTheirHandle) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_TRUE(all_zero(p, 16));
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalLock(h), p);  // lock count 2
  EXPECT_TRUE(GlobalUnlock(h));
  SetLastError(1);
  // This unlock takes the count from 1 to 0. It returns FALSE although it worked, and only the
  // last error, reset to NO_ERROR, tells it from the next call, which finds nothing locked.
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemoryTest, ALockedMoveableBlockStaysPut) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, "keep", 5);
  SetLastError(0);
  // Growing would have to move the block, which the pointer held in p forbids, so the call fails
  // and leaves block and content as they were.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_STREQ(p, "keep");
  EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);  // shrinking keeps the address
  EXPECT_EQ(GlobalLock(h), p);
  // Two unlocks match the two locks above; with one left the block would still count as locked and
  // could not move.
  GlobalUnlock(h);
  GlobalUnlock(h);
  // Unlocked, it may move but keeps its handle and content.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT), h);
  auto* q = static_cast<char*>(GlobalLock(h));
  EXPECT_STREQ(q, "keep");
  EXPECT_EQ(GlobalSize(h), size_t{1} << 20);
  EXPECT_EQ(GlobalHandle(q), h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemoryTest, UnknownHandlesAreRefused) {
  int on_stack = 0;
  SetLastError(0);
  // GlobalFree returns the handle itself on failure and null on success, so getting the argument
  // back means it was refused.
  EXPECT_EQ(GlobalFree(&on_stack), &on_stack);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(&on_stack), 0u);
  EXPECT_EQ(GlobalLock(&on_stack), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // a second free is refused
}

TEST_F(MemoryTest, LocalMemoryIsTheSamePool) {
  HLOCAL l = LocalAlloc(LPTR, 32);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(all_zero(l, 32));
  EXPECT_EQ(LocalSize(l), 32u);
  EXPECT_EQ(LocalFree(l), nullptr);
  HLOCAL m = LocalAlloc(LHND, 8);
  EXPECT_NE(LocalLock(m), nullptr);
  // FALSE is the good result here: the only lock is gone. The block from LocalAlloc then goes to
  // GlobalFree, which has to accept it.
  EXPECT_FALSE(LocalUnlock(m));
  EXPECT_EQ(GlobalFree(m), nullptr);
}

TEST_F(MemoryTest, HeapDestroyFreesEverythingLeft) {
  // LeakSanitizer checks that nothing of these outlives the heap.
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100 + i));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(all_zero(blocks[i], 100 + i));
  // Block i has 100 + i bytes, so the sizes differ and block 7 must report 107.
  EXPECT_EQ(HeapSize(heap, 0, blocks[7]), 107u);
  EXPECT_TRUE(HeapDestroy(heap));
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(HeapDestroy(heap));
}

TEST_F(MemoryTest, AForeignPointerIsRefusedAndStaysValid) {
  HANDLE a = HeapCreate(0, 0, 0);
  HANDLE b = HeapCreate(0, 0, 0);
  auto* p = static_cast<char*>(HeapAlloc(a, 0, 16));
  std::memcpy(p, "mine", 5);
  SetLastError(0);
  EXPECT_FALSE(HeapFree(b, 0, p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(HeapReAlloc(b, 0, p, 32), nullptr);
  // HeapSize signals failure with the largest SIZE_T, as 0 could be a real size.
  EXPECT_EQ(HeapSize(b, 0, p), static_cast<SIZE_T>(-1));
  int on_stack = 0;
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, &on_stack));
  EXPECT_STREQ(p, "mine");
  EXPECT_EQ(HeapSize(a, 0, p), 16u);
  EXPECT_TRUE(HeapFree(a, 0, p));
  EXPECT_FALSE(HeapFree(a, 0, p));  // a second free is refused too
  EXPECT_TRUE(HeapFree(a, 0, nullptr));
  EXPECT_TRUE(HeapDestroy(a));
  EXPECT_TRUE(HeapDestroy(b));
}

TEST_F(MemoryTest, HeapReAllocKeepsContentAndZeroesTheGrowth) {
  HANDLE heap = GetProcessHeap();
  auto* p = static_cast<char*>(HeapAlloc(heap, 0, 4));
  std::memcpy(p, "abc", 4);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 2), p);
  EXPECT_EQ(HeapSize(heap, 0, p), 2u);
  // The block was cut to 2 bytes, so the growth starts at byte 2: the old 'c' and its terminator
  // must read as zero too, which makes 4094 zero bytes.
  auto* q = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "ab", 2), 0);
  EXPECT_TRUE(all_zero(q + 2, 4094));
  EXPECT_TRUE(HeapFree(heap, 0, q));
  EXPECT_FALSE(HeapDestroy(heap));  // the process heap stays
}

TEST_F(MemoryTest, AHeapWithAMaximumRefusesMore) {
  HANDLE heap = HeapCreate(0, 0, 1000);
  void* p = HeapAlloc(heap, 0, 600);
  ASSERT_NE(p, nullptr);
  // 600 + 600 would pass the maximum of 1000. Once the first block is freed, a request for exactly
  // 1000 fits, so the freed bytes count as available again.
  EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, p, 1001), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_NE(HeapAlloc(heap, 0, 1000), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST_F(MemoryTest, MemoryMacros) {
  char buf[8];
  FillMemory(buf, sizeof buf, 'x');
  ZeroMemory(buf, 2);
  CopyMemory(buf + 2, "ab", 2);
  // Source and target overlap. The bytes "abx" move up by one and give "aabxxx" after the two
  // zeros; a plain forward byte copy would smear the first 'a' over them.
  MoveMemory(buf + 3, buf + 2, 3);
  EXPECT_EQ(std::memcmp(buf, "\0\0aabxxx", 8), 0);
  SecureZeroMemory(buf, sizeof buf);
  EXPECT_TRUE(all_zero(buf, sizeof buf));
}

}  // namespace
