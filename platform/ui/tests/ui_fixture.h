// A test window class whose procedure logs every message it gets, with the thread
// it ran on; each test has its own state root.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "win/ids.h"
#include "win/lasterror.h"
#include "win/user.h"
#include "zrt/testing/temp_root.h"

namespace uitest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  DWORD thread;
  bool operator==(const Seen&) const = default;
};

class MessageLog {
 public:
  void add(const Seen& s) {
    std::lock_guard g(lock_);
    seen_.push_back(s);
  }
  // The messages seen, only those in `wanted` when it is not empty.
  std::vector<Seen> of(std::vector<UINT> wanted = {}) {
    std::lock_guard g(lock_);
    std::vector<Seen> out;
    for (auto& s : seen_)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), s.message) != wanted.end()) out.push_back(s);
    return out;
  }
  void clear() {
    std::lock_guard g(lock_);
    seen_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<Seen> seen_;
};

inline MessageLog& log() {
  static MessageLog l;
  return l;
}

// Answers for a message: tests put what a window does with a message here.
inline std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>& reaction() {
  static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> r;
  return r;
}

inline LRESULT CALLBACK logging_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  log().add({hwnd, msg, wp, GetCurrentThreadId()});
  if (reaction() && msg >= WM_USER && msg < WM_APP) return reaction()(hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

inline constexpr const char16_t* kClass = u"ZrtTestWindow";

class UiTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    log().clear();
    reaction() = nullptr;
    WNDCLASSW wc{};
    wc.lpfnWndProc = logging_proc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = kClass;
    atom_ = RegisterClassW(&wc);
    ASSERT_NE(atom_, 0);
  }
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    UnregisterClassW(kClass, nullptr);
    reaction() = nullptr;
    TempRootTest::TearDown();
  }
  HWND make(const char16_t* name = u"w", HWND parent = nullptr, DWORD style = 0, LONG_PTR id = 0) {
    HWND h = CreateWindowExW(0, kClass, name, style, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(id), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    made_.push_back(h);
    return h;
  }
  ATOM atom_ = 0;

 private:
  std::vector<HWND> made_;
};

// Runs this thread's messages until `done` holds or two seconds have passed.
template <class Done>
bool pump_until(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  MSG msg;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace uitest
