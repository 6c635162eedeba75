// A program whose thread ends while the process exits: the thread's queue goes
// after the window system's static objects (all made after `late`) were destroyed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "win/sync.h"
#include "win/thread.h"
#include "win/user.h"

namespace {

std::mutex lock;
std::condition_variable changed;
bool thread_gone = false;
HANDLE go = nullptr;

// Made on the thread before its queue, so it goes after the queue's own clean-up.
struct LastOfThread {
  ~LastOfThread() {
    std::lock_guard g(lock);
    thread_gone = true;
    changed.notify_all();
  }
  void touch() {}
};
thread_local LastOfThread last_of_thread;

struct EndThreadLate {
  ~EndThreadLate() {
    if (!go) return;
    SetEvent(go);
    std::unique_lock g(lock);
    if (!changed.wait_for(g, std::chrono::seconds(30), [] { return thread_gone; })) std::fputs("thread still running\n", stderr);
  }
} late;

DWORD WINAPI with_queue(LPVOID ready) {
  last_of_thread.touch();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  SetEvent(static_cast<HANDLE>(ready));
  WaitForSingleObject(go, INFINITE);
  return 0;
}

}  // namespace

int main() {
  go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, with_queue, ready, 0, nullptr);
  if (!go || !ready || !thread || WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) return 2;
  std::puts("exiting");
  return 0;
}
