// Global and local memory, private heaps and the memory macros.
//
// Global and local memory are one pool: a fixed block's handle is its address;
// a moveable block has a handle of its own that GlobalLock turns into the
// address. A heap keeps a registry of its blocks, so HeapDestroy frees what is
// left and a pointer that is not the heap's is refused (ERROR_INVALID_PARAMETER)
// rather than freed.
#pragma once

#include <cstring>

#include "win/types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_MODIFY 0x0080u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u
#define HEAP_CREATE_ENABLE_EXECUTE 0x00040000u

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

ZRT_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// A fixed block may move; a locked moveable block only shrinks or grows with
// GMEM_MOVEABLE given. GMEM_ZEROINIT zeroes the added bytes.
ZRT_API HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
ZRT_API SIZE_T GlobalSize(HGLOBAL mem);
// NULL on success; the handle back (ERROR_INVALID_HANDLE) when it is unknown.
ZRT_API HGLOBAL GlobalFree(HGLOBAL mem);
ZRT_API LPVOID GlobalLock(HGLOBAL mem);
// TRUE while still locked; FALSE with NO_ERROR once unlocked (and for fixed
// blocks); FALSE with ERROR_NOT_LOCKED when it was not locked.
ZRT_API BOOL GlobalUnlock(HGLOBAL mem);
ZRT_API HGLOBAL GlobalHandle(LPCVOID address);

ZRT_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
ZRT_API HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
ZRT_API SIZE_T LocalSize(HLOCAL mem);
ZRT_API HLOCAL LocalFree(HLOCAL mem);
ZRT_API LPVOID LocalLock(HLOCAL mem);
ZRT_API BOOL LocalUnlock(HLOCAL mem);
ZRT_API HLOCAL LocalHandle(LPCVOID address);

// maximum_size > 0 bounds the bytes the heap may hold at once.
ZRT_API HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
// Frees every block still allocated from the heap. The process heap cannot be destroyed.
ZRT_API BOOL HeapDestroy(HANDLE heap);
ZRT_API HANDLE GetProcessHeap();
ZRT_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
ZRT_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
// A null pointer is accepted; a pointer the heap did not give fails.
ZRT_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
// (SIZE_T)-1 for a pointer the heap did not give.
ZRT_API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem);

#define ZeroMemory(dst, length) std::memset((dst), 0, (length))
#define RtlZeroMemory(dst, length) std::memset((dst), 0, (length))
#define SecureZeroMemory(dst, length) explicit_bzero((dst), (length))
#define CopyMemory(dst, src, length) std::memcpy((dst), (src), (length))
#define RtlCopyMemory(dst, src, length) std::memcpy((dst), (src), (length))
#define MoveMemory(dst, src, length) std::memmove((dst), (src), (length))
#define RtlMoveMemory(dst, src, length) std::memmove((dst), (src), (length))
#define FillMemory(dst, length, fill) std::memset((dst), (fill), (length))
