// The window system's shared state: windows, classes, atoms and the message queues
// of threads. One lock guards all of it; window procedures always run unlocked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win/user.h"

namespace zrt::ui {

// The clock of timers and send time-outs: the one place to move onto the process clock.
using Clock = std::chrono::steady_clock;
inline Clock::time_point now() { return Clock::now(); }
// Milliseconds for MSG::time.
DWORD message_time();

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int class_extra = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // set for WS_CHILD windows
  HWND owner = nullptr;   // a top-level window's owner
  bool message_only = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  RECT rect{};
  std::u16string text;
  LONG_PTR user_data = 0;
  std::vector<std::byte> extra;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  std::vector<HWND> children;  // in creation order
  DWORD thread_id = 0;
  bool destroying = false;
};

struct Queue;

// A message sent from another thread, waiting for (or done by) the target thread.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::shared_ptr<Queue> sender;  // null for a notification nobody waits for
  bool started = false;
  bool done = false;
  bool failed = false;  // the target thread ended first
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval_ms;
  Clock::time_point due;
  TIMERPROC proc;
};

struct Queue {
  DWORD thread_id = 0;
  bool attached = false;  // the thread itself has used its queue
  bool alive = true;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  int in_send = 0;  // depth of sent messages being handled
  // A thread that has not looked at its queue for a while, outside a wait, is hung.
  Clock::time_point last_look = now();
  bool waiting = false;
};

struct State {
  std::mutex lock;
  std::map<uintptr_t, std::shared_ptr<Window>> windows;  // by handle, so in creation order
  uintptr_t next_handle = 0x10010;
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by folded name
  std::map<std::u16string, ATOM> atoms;                            // by folded name
  std::map<ATOM, std::u16string> atom_names;
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  UINT_PTR next_thread_timer = 1;
};

State& state();

// Everything below expects state().lock to be held.
std::u16string fold(std::u16string_view s);
std::shared_ptr<Window> window_locked(HWND hwnd);
// The same, setting ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
std::shared_ptr<Window> checked_window_locked(HWND hwnd);
std::shared_ptr<Queue> queue_locked(DWORD thread_id);  // null when the thread has none
std::optional<std::u16string> atom_name_locked(ATOM atom);
bool hung_locked(const Queue& q);
bool is_descendant_locked(HWND ancestor, HWND hwnd);

// The calling thread's queue, made on first use and ended with the thread.
std::shared_ptr<Queue> own_queue();

// A window's record (copied reference), or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<Window> find_window(HWND hwnd);

// Calls the window's current procedure on this thread; 0 for a window that is gone.
LRESULT call_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Drops a window's record and what is queued for it (no messages are sent).
void forget_window_locked(const std::shared_ptr<Window>& w);

// Handles one sent message on the target thread.
void handle_sent(const std::shared_ptr<SentMessage>& m);

// Top-level windows that a broadcast reaches, in creation order.
std::vector<HWND> broadcast_targets();
// Records a broadcast under the root.
void record_broadcast(const char* call, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout);

inline bool is_atom(LPCWSTR s) { return IS_INTRESOURCE(s); }
inline ATOM atom_of(LPCWSTR s) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(s)); }

}  // namespace zrt::ui
