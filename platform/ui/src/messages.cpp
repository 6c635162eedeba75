// Message queues of threads: posted and sent messages, timers and the quit flag.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "ui_state.h"
#include "win/ids.h"
#include "win/lasterror.h"

namespace zrt::ui {
namespace {

using namespace std::chrono_literals;

// A thread that has not looked at its queue for this long, outside a wait, is hung.
constexpr auto kHungAfter = 5s;
// How often a sender whose time-out does not count re-checks that the target is not hung.
constexpr auto kHungCheck = 100ms;
constexpr size_t kPostedLimit = 10000;

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

void end_thread(const std::shared_ptr<Queue>& q);

struct Attachment {
  std::shared_ptr<Queue> queue;
  ~Attachment() {
    if (queue) end_thread(queue);
  }
};
thread_local Attachment attachment;

bool thread_in_this_process(DWORD tid) {
  std::error_code ec;
  return tid && std::filesystem::exists("/proc/self/task/" + std::to_string(tid), ec);
}

// When a thread ends its windows go without messages, and senders waiting on it fail.
void end_thread(const std::shared_ptr<Queue>& q) {
  std::lock_guard g(state().lock);
  auto& st = state();
  q->alive = false;
  if (auto it = st.queues.find(q->thread_id); it != st.queues.end() && it->second == q) st.queues.erase(it);
  for (auto& m : q->sent) {
    m->failed = m->done = true;
    if (m->sender) m->sender->wake.notify_all();
  }
  q->sent.clear();
  for (auto& m : q->posted)
    if (m.message == kRunMessage) drop_call(m.wParam);
  q->posted.clear();
  q->timers.clear();
  std::vector<std::shared_ptr<Window>> roots;
  for (auto& [h, w] : st.windows) {
    auto parent = window_locked(w->parent);
    if (w->thread_id == q->thread_id && (!parent || parent->thread_id != q->thread_id)) roots.push_back(w);
  }
  for (auto& w : roots)
    if (window_locked(w->handle)) forget_window_locked(w);
}

// The queue a message posted to a thread goes to. A live thread of this process
// gets its queue now, so that a post right after the thread starts is not lost.
std::shared_ptr<Queue> queue_for_post_locked(DWORD tid) {
  // A queue made by a post that came as its thread was ending has no thread to take it.
  if (auto q = queue_locked(tid); q && (q->attached || thread_in_this_process(tid))) return q;
  if (!thread_in_this_process(tid)) {
    state().queues.erase(tid);
    return nullptr;
  }
  auto& queues = state().queues;
  std::erase_if(queues, [](const auto& e) { return !e.second->attached && !thread_in_this_process(e.first); });
  auto q = std::make_shared<Queue>();
  q->thread_id = tid;
  queues.emplace(tid, q);
  return q;
}

bool post_locked(Queue& q, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (q.posted.size() >= kPostedLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  q.posted.push_back(MSG{hwnd, message, wparam, lparam, message_time(), {0, 0}, 0});
  q.wake.notify_all();
  return true;
}

// The keyboard's state as the keys taken from queues left it (GetKeyState).
std::atomic<bool> keys_down[256];

void note_key(const MSG& m) {
  if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP) && m.wParam < 256) keys_down[m.wParam] = m.message == WM_KEYDOWN;
}

bool in_range(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

bool hwnd_matches_locked(HWND filter, HWND hwnd) {
  if (!filter) return true;
  if (filter == kThreadMessagesOnly) return hwnd == nullptr;
  return hwnd == filter || is_descendant_locked(filter, hwnd);
}

std::shared_ptr<SentMessage> pop_sent_locked(Queue& q) {
  auto m = q.sent.front();
  q.sent.pop_front();
  m->started = true;
  return m;
}

// The heart of GetMessage, PeekMessage and WaitMessage: runs the messages other
// threads sent, then takes a posted message, WM_QUIT or a due timer, in that order.
bool take(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool block) {
  auto q = own_queue();
  std::unique_lock l(state().lock);
  for (;;) {
    q->last_look = now();
    if (!q->sent.empty()) {
      auto m = pop_sent_locked(*q);
      l.unlock();
      handle_sent(m);
      l.lock();
      continue;
    }
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (hwnd_matches_locked(filter, it->hwnd) && in_range(it->message, min, max)) {
        *out = *it;
        if (remove) {
          q->posted.erase(it);
          note_key(*out);
        }
        return true;
      }
    }
    if (q->quit && in_range(WM_QUIT, min, max)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0, message_time(), {0, 0}, 0};
      if (remove) q->quit = false;
      return true;
    }
    // A window that needs painting gets WM_PAINT until it is validated.
    if (in_range(WM_PAINT, min, max))
      if (HWND paint = window_to_paint_locked(q->thread_id); paint && hwnd_matches_locked(filter, paint)) {
        *out = MSG{paint, WM_PAINT, 0, 0, message_time(), {0, 0}, 0};
        return true;
      }
    auto t = now();
    Timer* due = nullptr;
    std::optional<Clock::time_point> next;
    for (auto& timer : q->timers) {
      if (!next || timer.due < *next) next = timer.due;
      if (timer.due <= t && hwnd_matches_locked(filter, timer.hwnd) && in_range(WM_TIMER, min, max) &&
          (!due || timer.due < due->due))
        due = &timer;
    }
    if (due) {
      *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), message_time(), {0, 0}, 0};
      if (remove) due->due = t + std::chrono::milliseconds(due->interval_ms);
      return true;
    }
    if (!block) return false;
    q->waiting = true;
    if (next) q->wake.wait_until(l, *next);
    else q->wake.wait(l);
    q->waiting = false;
  }
}

// Sends to a window of another thread and waits, running messages sent to this
// thread meanwhile (unless SMTO_BLOCK). No time-out when `timeout` is empty.
bool send_across(const std::shared_ptr<Window>& w, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                 std::optional<Clock::duration> timeout, LRESULT* result) {
  auto me = own_queue();
  auto m = std::make_shared<SentMessage>(SentMessage{w->handle, message, wparam, lparam, me});
  std::unique_lock l(state().lock);
  auto target = queue_locked(w->thread_id);
  if (!target || !target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if ((flags & SMTO_ABORTIFHUNG) && hung_locked(*target)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  target->sent.push_back(m);
  target->wake.notify_all();
  std::optional<Clock::time_point> deadline;
  if (timeout) deadline = now() + *timeout;
  for (;;) {
    if (m->done) {
      if (m->failed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      *result = m->result;
      return true;
    }
    if (!(flags & SMTO_BLOCK) && !me->sent.empty()) {
      auto in = pop_sent_locked(*me);
      l.unlock();
      handle_sent(in);
      l.lock();
      continue;
    }
    auto t = now();
    if (deadline && t >= *deadline) {
      if ((flags & SMTO_NOTIMEOUTIFNOTHUNG) && !hung_locked(*target)) {
        deadline = t + kHungCheck;
      } else {
        // A message not yet started is taken back: its parameters may point into
        // the sender's memory, which is no longer waited for.
        if (!m->started) std::erase(target->sent, m);
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
    }
    me->last_look = t;
    me->waiting = !(flags & SMTO_BLOCK);
    if (deadline) me->wake.wait_until(l, *deadline);
    else me->wake.wait(l);
    me->waiting = false;
  }
}

// One window of a send: direct call on its own thread, else across threads.
bool send_one(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
              std::optional<Clock::duration> timeout, LRESULT* result) {
  auto w = find_window(hwnd);
  if (!w) return false;
  if (w->thread_id == GetCurrentThreadId()) {
    *result = call_window(hwnd, message, wparam, lparam);
    return true;
  }
  return send_across(w, message, wparam, lparam, flags, timeout, result);
}

bool notify_one(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto w = find_window(hwnd);
  if (!w) return false;
  if (w->thread_id == GetCurrentThreadId()) {
    call_window(hwnd, message, wparam, lparam);
    return true;
  }
  std::lock_guard g(state().lock);
  auto target = queue_locked(w->thread_id);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  target->sent.push_back(std::make_shared<SentMessage>(SentMessage{hwnd, message, wparam, lparam, nullptr}));
  target->wake.notify_all();
  return true;
}

}  // namespace

bool post_call(DWORD thread_id, void* call) {
  std::lock_guard g(state().lock);
  auto q = queue_locked(thread_id);
  // Only a thread that still runs its queue gets it; else nobody would run it.
  if (!q || !q->alive || !q->attached || !post_locked(*q, nullptr, kRunMessage, reinterpret_cast<WPARAM>(call), 0)) {
    drop_call(reinterpret_cast<WPARAM>(call));
    return false;
  }
  return true;
}

DWORD message_time() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count());
}

std::shared_ptr<Queue> queue_locked(DWORD thread_id) {
  auto& queues = state().queues;
  auto it = queues.find(thread_id);
  return it == queues.end() ? nullptr : it->second;
}

bool hung_locked(const Queue& q) { return !q.waiting && now() - q.last_look > kHungAfter; }

std::shared_ptr<Queue> own_queue() {
  if (attachment.queue) return attachment.queue;
  DWORD tid = GetCurrentThreadId();
  std::lock_guard g(state().lock);
  auto& q = state().queues[tid];
  if (!q || !q->alive) {
    q = std::make_shared<Queue>();
    q->thread_id = tid;
  }
  q->attached = true;
  attachment.queue = q;
  return q;
}

void handle_sent(const std::shared_ptr<SentMessage>& m) {
  auto q = own_queue();
  {
    std::lock_guard g(state().lock);
    ++q->in_send;
  }
  LRESULT r = call_window(m->hwnd, m->message, m->wparam, m->lparam);
  std::lock_guard g(state().lock);
  --q->in_send;
  m->result = r;
  m->done = true;
  if (m->sender) m->sender->wake.notify_all();
}

std::vector<HWND> broadcast_targets() {
  std::lock_guard g(state().lock);
  std::vector<HWND> out;
  for (auto& [h, w] : state().windows)
    if (!w->message_only && !w->parent) out.push_back(w->handle);
  return out;
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
  return lpMsg->message == WM_QUIT ? 0 : 1;
}

ZRT_API BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

ZRT_API BOOL WaitMessage() {
  MSG msg;
  take(&msg, nullptr, 0, 0, false, true);
  return TRUE;
}

// No keyboard layout in the headless system: key messages are not turned into
// characters; the automation side posts WM_CHAR itself.
ZRT_API BOOL TranslateMessage(const MSG*) { return FALSE; }

ZRT_API LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // Only the callback of a live timer of this thread is called: a posted
    // WM_TIMER must not make this thread jump to an address of the poster's choice.
    auto q = own_queue();
    TIMERPROC proc = nullptr;
    {
      std::lock_guard g(state().lock);
      for (auto& t : q->timers)
        if (t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam && reinterpret_cast<LPARAM>(t.proc) == lpMsg->lParam)
          proc = t.proc;
    }
    if (proc) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, message_time());
    return 0;
  }
  if (!lpMsg->hwnd) return lpMsg->message == kRunMessage && run_call(lpMsg->wParam) ? 1 : 0;
  auto w = find_window(lpMsg->hwnd);
  if (!w) return 0;
  if (w->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  unsigned begun = 0;
  if (lpMsg->message == WM_PAINT) {
    std::lock_guard g(state().lock);
    begun = w->paints_begun;
  }
  LRESULT r = call_window(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  // A procedure that handled WM_PAINT without BeginPaint would get it forever;
  // one that did paint keeps what another thread invalidated while it painted.
  if (lpMsg->message == WM_PAINT) {
    bool painted;
    {
      std::lock_guard g(state().lock);
      painted = w->paints_begun != begun;
    }
    if (!painted) ValidateRect(lpMsg->hwnd, nullptr);
  }
  return r;
}

ZRT_API BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  if (hWnd == HWND_BROADCAST) {
    record_broadcast("PostMessage", Msg, wParam, lParam, 0, 0);
    for (HWND target : broadcast_targets()) PostMessageW(target, Msg, wParam, lParam);
    return TRUE;
  }
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  if (!w) return FALSE;
  auto q = queue_locked(w->thread_id);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return post_locked(*q, hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

ZRT_API BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (idThread == GetCurrentThreadId()) own_queue();
  std::lock_guard g(state().lock);
  auto q = queue_for_post_locked(idThread);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return post_locked(*q, nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
}

ZRT_API void PostQuitMessage(int nExitCode) {
  auto q = own_queue();
  std::lock_guard g(state().lock);
  q->quit = true;
  q->quit_code = nExitCode;
  q->wake.notify_all();
}

ZRT_API LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hWnd == HWND_BROADCAST) {
    record_broadcast("SendMessage", Msg, wParam, lParam, 0, 0);
    for (HWND target : broadcast_targets()) send_one(target, Msg, wParam, lParam, SMTO_NORMAL, std::nullopt, &result);
    return 0;
  }
  return send_one(hWnd, Msg, wParam, lParam, SMTO_NORMAL, std::nullopt, &result) ? result : 0;
}

ZRT_API LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                    PDWORD_PTR lpdwResult) {
  std::optional<Clock::duration> timeout = std::chrono::milliseconds(uTimeout);
  LRESULT result = 0;
  if (hWnd == HWND_BROADCAST) {
    record_broadcast("SendMessageTimeout", Msg, wParam, lParam, fuFlags, uTimeout);
    for (HWND target : broadcast_targets()) send_one(target, Msg, wParam, lParam, fuFlags, timeout, &result);
    if (lpdwResult) *lpdwResult = 0;
    return TRUE;
  }
  if (!send_one(hWnd, Msg, wParam, lParam, fuFlags, timeout, &result)) return 0;
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(result);
  return TRUE;
}

ZRT_API BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    record_broadcast("SendNotifyMessage", Msg, wParam, lParam, 0, 0);
    for (HWND target : broadcast_targets()) notify_one(target, Msg, wParam, lParam);
    return TRUE;
  }
  return notify_one(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

ZRT_API BOOL InSendMessage() {
  auto q = own_queue();
  std::lock_guard g(state().lock);
  return q->in_send > 0 ? TRUE : FALSE;
}

ZRT_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  auto q = own_queue();
  std::lock_guard g(state().lock);
  if (hWnd) {
    auto w = checked_window_locked(hWnd);
    if (!w) return 0;
    if (w->thread_id != q->thread_id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  UINT interval = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto same = [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; };
  if (!hWnd && std::none_of(q->timers.begin(), q->timers.end(), same)) {
    // A thread timer gets an id of its own unless it names one that exists.
    auto& st = state();
    do nIDEvent = st.next_thread_timer++;
    while (!nIDEvent || std::any_of(q->timers.begin(), q->timers.end(), same));
  }
  Timer timer{hWnd, nIDEvent, interval, now() + std::chrono::milliseconds(interval), lpTimerFunc};
  auto it = std::find_if(q->timers.begin(), q->timers.end(), same);
  if (it != q->timers.end()) *it = timer;
  else q->timers.push_back(timer);
  q->wake.notify_all();
  return nIDEvent ? nIDEvent : 1;
}

ZRT_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto q = own_queue();
  std::lock_guard g(state().lock);
  if (hWnd) {
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    q = queue_locked(w->thread_id);
  }
  if (!q || !std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; })) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

ZRT_API SHORT GetKeyState(int nVirtKey) {
  return nVirtKey >= 0 && nVirtKey < 256 && keys_down[nVirtKey] ? static_cast<SHORT>(0x8000) : 0;
}
ZRT_API SHORT GetAsyncKeyState(int vKey) { return GetKeyState(vKey); }
