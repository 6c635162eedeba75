/*
 * Checks how messages travel: sends between threads, posts, timers, peek filters, broadcasts,
 * registered names, the queue's limit and repainting. Windows of the fixture's class write what
 * they receive to log() and answer through reaction(), so a test sets a reaction, causes traffic
 * and reads the log. Where a second thread is needed, WindowThread owns a window there, and a
 * promise used as a gate keeps that thread away from its queue while messages pile up. A test
 * opens the gate before it stops the thread, as the join would otherwise wait for the gate's time
 * limit.
 */
#include <future>
#include <thread>

#include "ui_fixture.h"
#include "zrt/ui.h"

namespace {

using namespace uitest;
using namespace std::chrono_literals;

class MessagesTest : public UiTest {};

// A thread with a window of the test class, which runs a GetMessage loop until
// WM_QUIT; with a gate it waits (busy, not looking at its queue) until the gate opens.
class WindowThread {
 public:
  // Returns only when the window and the thread id exist, so hwnd() and tid() can be read without
  // a lock. `ready` lives on this stack, so the thread must not touch it after set_value.
  explicit WindowThread(std::shared_future<void> gate = {}, bool pump = true) {
    std::promise<void> ready;
    thread_ = std::thread([this, gate, pump, &ready] {
      hwnd_ = CreateWindowExW(0, kClass, u"target", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      tid_ = GetCurrentThreadId();
      ready.set_value();
      // A default shared_future has no state and must not be waited on. The five seconds keep a
      // failed test from hanging in join.
      if (gate.valid()) gate.wait_for(5s);
      // Without a pump the thread ends with its window still there, which is what the test of an
      // ending thread needs.
      if (!pump) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      // Only the thread that made a window may destroy it, so this is done here and not in stop().
      DestroyWindow(hwnd_);
    });
    ready.get_future().wait();
  }
  ~WindowThread() { stop(); }
  // A second call finds the thread already joined and does nothing, so a test may stop early and
  // still let the destructor run. After the join the log holds all that the thread handled.
  void stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD tid() const { return tid_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  DWORD tid_ = 0;
};

// Keeps only the message numbers, in order of arrival, so that a whole sequence can be compared at
// once.
std::vector<UINT> messages_of(const std::vector<Seen>& seen) {
  std::vector<UINT> out;
  for (auto& s : seen) out.push_back(s.message);
  return out;
}

TEST_F(MessagesTest, SendMessageTimeoutRunsOnTheTargetThreadInsideItsGetMessage) {
  // Doubles wParam, so an answer shows that the procedure ran with the right argument: 21 gives
  // 42, 4 gives 8 and 5 gives 10.
  reaction() = [](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT { return m == WM_USER + 1 ? w * 2 : 0; };
  WindowThread t;
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(t.hwnd(), WM_USER + 1, 21, 0, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(result, 42u);
  auto seen = log().of({WM_USER + 1});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread, t.tid());

  // The messaging runtime's form: no time-out while the target is not hung.
  result = 0;
  // The time-out of 0 would end the wait at once if it counted; the flag keeps the sender waiting
  // as long as the target responds.
  ASSERT_TRUE(SendMessageTimeoutW(t.hwnd(), WM_USER + 1, 4, 0, SMTO_NOTIMEOUTIFNOTHUNG, 0, &result));
  EXPECT_EQ(result, 8u);
  EXPECT_EQ(SendMessageW(t.hwnd(), WM_USER + 1, 5, 0), 10);
}

TEST_F(MessagesTest, SendToABusyThreadTimesOutAndIsTakenBack) {
  std::promise<void> gate;
  WindowThread t(gate.get_future().share());
  // Three waits of 50 ms are about 150 ms in all, far below the gate's five seconds, so the target
  // stays busy throughout.
  for (UINT flags : {SMTO_NORMAL, SMTO_BLOCK, SMTO_ABORTIFHUNG}) {
    // 77 is a marker: a send that times out must leave the caller's result as it was.
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(t.hwnd(), WM_USER + 1, 0, 0, flags, 50, &result), 0) << flags;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 77u);
  }
  gate.set_value();
  // Once the target looks at its queue again, later messages arrive; the timed-out ones never do.
  SendMessageW(t.hwnd(), WM_USER + 2, 0, 0);
  EXPECT_EQ(messages_of(log().of({WM_USER + 1, WM_USER + 2})), std::vector<UINT>{WM_USER + 2});
}

// The gate stays closed while all three are queued, so the order seen is the queue's choice and
// not a matter of timing. SendNotifyMessageW does not wait for another thread's answer, so it
// cannot block on the gate. Queued as 1, 2, 3 they arrive as 2, 1, 3.
TEST_F(MessagesTest, SentMessagesGoBeforePostedOnesAndQuitComesLast) {
  std::promise<void> gate;
  WindowThread t(gate.get_future().share());
  ASSERT_TRUE(PostMessageW(t.hwnd(), WM_USER + 1, 0, 0));
  ASSERT_TRUE(SendNotifyMessageW(t.hwnd(), WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessageW(t.hwnd(), WM_USER + 3, 0, 0));
  gate.set_value();
  t.stop();
  EXPECT_EQ(messages_of(log().of({WM_USER + 1, WM_USER + 2, WM_USER + 3})),
            (std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_USER + 3}));
}

TEST_F(MessagesTest, OnOneThreadSendIsADirectCallAndPostWaitsForTheLoop) {
  HWND h = make();
  // Drops what creating the window logged, so only the test's own messages are compared.
  log().clear();
  ASSERT_TRUE(PostMessageW(h, WM_USER + 1, 0, 0));
  SendMessageW(h, WM_USER + 2, 0, 0);
  EXPECT_EQ(messages_of(log().of({WM_USER + 1, WM_USER + 2})), std::vector<UINT>{WM_USER + 2});
  // The quit is held back until no posted message is left, so WM_USER + 3, posted after it, is
  // still delivered first.
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageW(h, WM_USER + 3, 0, 0));

  MSG msg;
  std::vector<UINT> got;
  BOOL r;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop, so r is checked
  // afterwards.
  while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    got.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
}

TEST_F(MessagesTest, AWaitingSenderAnswersWhatIsSentToItUnlessItBlocks) {
  HWND mine = make(u"mine");
  reaction() = [mine](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    // The target sends back to the thread that is waiting for it. That inner send gives 10 and one
    // is added, so the sender gets 11; if the waiting thread did not answer, both would be stuck.
    if (m == WM_USER + 5) return SendMessageW(mine, WM_USER + 6, 0, 0) + 1;
    return m == WM_USER + 6 ? 10 : 0;
  };
  WindowThread t;
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutW(t.hwnd(), WM_USER + 5, 0, 0, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(result, 11u);
  auto back = log().of({WM_USER + 6});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].thread, GetCurrentThreadId());

  // With SMTO_BLOCK the sender does not answer, so it times out; the target's
  // send back is answered by this thread's next look at its queue.
  log().clear();
  EXPECT_EQ(SendMessageTimeoutW(t.hwnd(), WM_USER + 5, 0, 0, SMTO_BLOCK, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Until this pump the target is still inside its own SendMessageW. Answering it lets that thread
  // return to its loop, so that it can be stopped.
  EXPECT_TRUE(pump_until([] { return !log().of({WM_USER + 6}).empty(); }));
}

TEST_F(MessagesTest, SendToAThreadThatEndsFailsAndItsWindowsGo) {
  std::promise<void> gate;
  WindowThread t(gate.get_future().share(), false);
  // Opens the gate after 20 ms, to give the send below time to be waiting when the target thread
  // ends. The sender must then fail with an invalid window, long before its five seconds are over.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.set_value();
  });
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(t.hwnd(), WM_USER + 1, 0, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  opener.join();
  t.stop();
  EXPECT_FALSE(IsWindow(t.hwnd()));
}

// A timer procedure gets no pointer from the caller, so the counts are globals and the test resets
// this one before use.
int timer_calls = 0;
void CALLBACK count_timer(HWND, UINT, UINT_PTR, DWORD) { ++timer_calls; }
int forged_calls = 0;
void CALLBACK forged_timer(HWND, UINT, UINT_PTR, DWORD) { ++forged_calls; }

TEST_F(MessagesTest, TimersComeThroughTheQueue) {
  HWND h = make();
  EXPECT_EQ(SetTimer(h, 7, 10, nullptr), 7u);
  // Both the window and the timer id are compared, so a WM_TIMER of another timer does not count.
  EXPECT_TRUE(pump_until([&] {
    for (auto& s : log().of({WM_TIMER}))
      if (s.hwnd == h && s.wparam == 7) return true;
    return false;
  }));
  EXPECT_TRUE(KillTimer(h, 7));
  EXPECT_FALSE(KillTimer(h, 7));

  timer_calls = 0;
  // With no window the id passed in is not used; the system picks one and returns it, and
  // KillTimer needs that one.
  UINT_PTR id = SetTimer(nullptr, 0, 10, count_timer);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(pump_until([] { return timer_calls >= 2; }));  // it repeats
  EXPECT_TRUE(KillTimer(nullptr, id));

  // A WM_TIMER posted with a callback that no timer has does not call it.
  MSG forged{nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(forged_timer), 0, {0, 0}, 0};
  DispatchMessageW(&forged);
  EXPECT_EQ(forged_calls, 0);
  // A window that does not exist gives no timer, reported as 0.
  EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x4321), 1, 10, nullptr), 0u);
}

TEST_F(MessagesTest, ThreadMessagesReachAThreadBeforeItLooksAtItsQueue) {
  std::promise<DWORD> tid;
  std::promise<void> gate;
  MSG got{};
  // The future is moved into the lambda and then waited on, hence `mutable`. The thread makes no
  // window and has not looked at its queue when the message is posted.
  std::thread worker([&, open = gate.get_future()]() mutable {
    tid.set_value(GetCurrentThreadId());
    open.wait_for(5s);
    // Peeks until a message comes or two seconds have passed, so a lost message fails the checks
    // below instead of hanging the join.
    auto end = std::chrono::steady_clock::now() + 2s;
    while (!PeekMessageW(&got, nullptr, 0, 0, PM_REMOVE) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
  });
  EXPECT_TRUE(PostThreadMessageW(tid.get_future().get(), WM_APP + 1, 5, 6));
  gate.set_value();
  worker.join();
  EXPECT_EQ(got.message, WM_APP + 1);
  EXPECT_EQ(got.hwnd, nullptr);
  EXPECT_EQ(got.wParam, 5u);
  EXPECT_EQ(got.lParam, 6);

  // An id that no thread has is refused with an error of its own.
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(MessagesTest, PeekFiltersByWindowAndRange) {
  HWND a = make(u"a"), b = make(u"b");
  HWND child = make(u"c", a, WS_CHILD);
  ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageW(b, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 3, 0, 0));
  ASSERT_TRUE(PostMessageW(child, WM_USER + 4, 0, 0));

  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(m.message, WM_USER + 3);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  // The range skips WM_USER + 1, which is older, and finds the child's WM_USER + 4.
  ASSERT_TRUE(PeekMessageW(&m, a, WM_USER + 4, WM_USER + 4, PM_NOREMOVE));  // a's child counts as a
  EXPECT_EQ(m.hwnd, child);
  // What is left for a is 1 and the child's 4. A peek without removal gives 1, the next gives 1
  // again and takes it, and the last gives 4.
  struct Step {
    UINT remove;
    UINT expected;
  } steps[] = {{PM_NOREMOVE, WM_USER + 1}, {PM_REMOVE, WM_USER + 1}, {PM_REMOVE, WM_USER + 4}};
  for (auto& step : steps) {
    ASSERT_TRUE(PeekMessageW(&m, a, 0, 0, step.remove));
    EXPECT_EQ(m.message, step.expected);
  }
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // An unknown window makes GetMessageW return -1 at once instead of waiting.
  EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x4321), 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Of the three windows only `top` may receive a broadcast: one of the others is message-only and
// the other is a child. Each broadcast is also recorded once with its arguments, in call order.
TEST_F(MessagesTest, BroadcastsAreRecordedAndReachTopLevelWindows) {
  HWND top = make(u"top");
  HWND hidden = make(u"hidden", HWND_MESSAGE);
  make(u"child", top, WS_CHILD);
  const char16_t* printer = u"ZRT6200 Card Printer";
  DWORD_PTR result = 1;
  ASSERT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(printer),
                                  SMTO_ABORTIFHUNG, 300, &result));
  auto got = log().of({WM_DEVMODECHANGE});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, top);

  UINT registered = RegisterWindowMessageW(u"ZrtTaskbarCreated");
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, registered, 1, 2));
  // A posted broadcast arrives only when this thread looks at its queue, unlike the sent one
  // above.
  EXPECT_TRUE(pump_until([&] { return !log().of({registered}).empty(); }));
  EXPECT_EQ(log().of({registered})[0].hwnd, top);
  (void)hidden;

  auto recorded = zrt::ui::recorded_broadcasts();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].call, "SendMessageTimeout");
  EXPECT_EQ(recorded[0].message, WM_DEVMODECHANGE);
  EXPECT_EQ(recorded[0].text, printer);
  EXPECT_EQ(recorded[0].flags, SMTO_ABORTIFHUNG);
  EXPECT_EQ(recorded[0].timeout, 300u);
  EXPECT_EQ(recorded[0].pid, GetCurrentProcessId());
  EXPECT_EQ(recorded[1].call, "PostMessage");
  EXPECT_EQ(recorded[1].message, registered);
  EXPECT_EQ(recorded[1].name, u"ZrtTaskbarCreated");
  EXPECT_EQ(recorded[1].wparam, 1u);
  EXPECT_EQ(recorded[1].lparam, 2);
}

// Ids lie between 0xC000 and 0xFFFF, and the case of the name does not matter. An empty name is
// refused with 0.
TEST_F(MessagesTest, RegisteredMessagesAreOnePerName) {
  UINT a = RegisterWindowMessageW(u"ZRT_STATUS_CHANGED");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"zrt_status_changed"), a);
  EXPECT_NE(RegisterWindowMessageW(u"ZRT_OTHER"), a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(MessagesTest, PostedMessagesHaveALimit) {
  HWND h = make();
  // 10000 messages fit and the next is refused. Once the queue is emptied, posting works again.
  for (int k = 0; k < 10000; ++k) ASSERT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0));
}

// What a painting procedure does with WM_PAINT: paint (BeginPaint, with the area
// invalidated again before EndPaint, as another thread may do while it paints) or
// ignore it.
enum class Paints { again_while_painting, never };
// A window procedure gets no data from the test, so the case is passed through this global, set
// before the window is made.
Paints paints_how;
LRESULT CALLBACK painting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wp, lp);
  if (paints_how == Paints::never) return 0;
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  // BeginPaint has already cleared the old area, so this one is new, and EndPaint must leave it in
  // place.
  InvalidateRect(hwnd, nullptr, FALSE);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(MessagesTest, AnAreaInvalidatedWhilePaintingIsPaintedAgainAndAnIgnoredPaintEnds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = painting_proc;
  wc.lpszClassName = u"ZrtPaintingWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  struct Case {
    Paints how;
    bool needs_paint_after;
  } cases[] = {{Paints::again_while_painting, true}, {Paints::never, false}};
  for (auto& c : cases) {
    paints_how = c.how;
    HWND h = CreateWindowExW(0, wc.lpszClassName, u"p", WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    InvalidateRect(h, nullptr, FALSE);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, h, WM_PAINT, WM_PAINT, PM_REMOVE));
    DispatchMessageW(&m);
    // Painting that invalidates again leaves an area and a further WM_PAINT. An ignored WM_PAINT
    // leaves neither, or a loop that drains the queue would get it for ever.
    EXPECT_EQ(GetUpdateRect(h, nullptr, FALSE) != FALSE, c.needs_paint_after) << static_cast<int>(c.how);
    EXPECT_EQ(PeekMessageW(&m, h, WM_PAINT, WM_PAINT, PM_NOREMOVE) != FALSE, c.needs_paint_after);
    DestroyWindow(h);
  }
  UnregisterClassW(wc.lpszClassName, nullptr);
}

}  // namespace
