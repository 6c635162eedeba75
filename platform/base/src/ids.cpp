/*
 * Reports the host's process and thread ids, caching the latter per thread.
 */
#include "win/ids.h"

#include <sys/syscall.h>
#include <unistd.h>

ZRT_API DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
ZRT_API DWORD GetCurrentThreadId() {
  thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}
