// The window system's shared state: windows, classes, atoms and the message queues
// of threads. One lock guards all of it; window procedures always run unlocked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
  HCURSOR cursor = nullptr;
  HICON icon = nullptr;
  LPCWSTR menu_name = nullptr;  // a resource id, or a name kept in menu_name_text
  std::u16string menu_name_text;
  int windows = 0;
};

// A control's own state: what automation dumps and a front end mirrors.
struct Json;
struct Control {
  virtual ~Control() = default;
  virtual void dump(Json& out) const = 0;
  // The text as the control shows it (a password edit masks it).
  virtual std::u16string shown(const std::u16string& text) const { return text; }
};

// A window's pixels: a 24-bit top-down DIB selected into a memory DC of the GDI stand-in.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_bitmap = nullptr;
  uint8_t* bits = nullptr;
  int width = 0, height = 0, stride = 0;
};

// What the dialog manager keeps beside a dialog's extra bytes (DWLP_*).
struct DialogData {
  UINT template_id = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int base_x = 8, base_y = 16;  // dialog base units of the template's font, in pixels
  HFONT font = nullptr;
  bool own_font = false;
  std::u16string font_face;  // the template's, and its height in pixels (a front end matches it)
  int font_pixels = 0;
  HWND last_focus = nullptr;
  HWND owner_disabled = nullptr;  // the owner this modal dialog disabled
  bool message_box = false;
};

struct WindowScroll {
  int min = 0, max = 100, page = 0, pos = 0, track = 0;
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
  HFONT font = nullptr;
  HICON icons[2]{};
  HMENU menu = nullptr;
  DWORD help_id = 0;
  std::shared_ptr<Control> control;
  std::shared_ptr<DialogData> dialog;
  Surface surface;
  bool needs_paint = false;
  bool erase = false;
  unsigned paints_begun = 0;  // BeginPaint calls, to tell a procedure that never called it
  RECT update{};
  std::vector<std::u16string> drawn;  // texts drawn into it since its last erase
  WindowScroll scroll[2];
  bool flashing = false;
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
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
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

// Every change of a window's visible state passes here. Listeners (automation, a
// front end) are called at once, maybe under the window lock: they must not call back
// into the window system, only note what to read again. `what` names the change.
void changed(HWND hwnd, const char* what);

// Registers the window system's own classes (controls, dialogs) once.
void register_system_classes();

// Runs `fn` on the thread of `hwnd` (at once when that is this thread) and waits.
bool run_on_window_thread(HWND hwnd, const std::function<void()>& fn);
// The private message that carries such a call.
inline constexpr UINT kRunMessage = 0x03F7;

// Painting: WM_PAINT for a window of this thread that needs it, or null.
HWND window_to_paint_locked(DWORD thread_id);
// Frees a window's surface (at destruction).
void free_surface(Surface& s);

// DefWindowProcW's answers beyond text and closing (defproc.cpp).
LRESULT default_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
inline void style_changed_later(HWND hwnd) { changed(hwnd, "style"); }

// The headless screen and the non-client area: top-level windows with a caption
// have a caption band above their client area, and no frame.
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;
inline constexpr int kCaptionHeight = 20;
int caption_height(const Window& w);
POINT client_origin_locked(const Window& w);  // in screen coordinates
RECT client_rect_locked(const Window& w);
inline RECT client_rect_of(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}
bool visible_locked(const Window& w);
DWORD change_style(HWND hwnd, DWORD set, DWORD clear, const char* what);

// Window DCs and surfaces (paint.cpp).
HWND window_of_dc(HDC dc);
bool read_surface(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height);

// Calls carried by kRunMessage: made here, run once by call_window.
void* make_call(std::function<void()> fn);
bool run_call(WPARAM wparam);
void drop_call(WPARAM wparam);  // one that will never run
// Posts a call to a thread that still runs its queue; dropped (false) otherwise.
bool post_call(DWORD thread_id, void* call);
inline constexpr UINT kRunTimeoutMs = 10000;
// The user's pick of an item in a list or combo box (wParam the index, lParam a
// double click), as the front end or the automation reports it.
inline constexpr UINT kPickMessage = 0x03F6;
// The user's move of a slider or scroll bar thumb to wParam.
inline constexpr UINT kSlideMessage = 0x03F5;

LRESULT CALLBACK button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK combobox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK scrollbar_proc(HWND, UINT, WPARAM, LPARAM);

// The dialog manager (dialogs.cpp): a dialog from a template, and DialogBox's loop.
HWND create_dialog(HINSTANCE instance, const DLGTEMPLATEW* t, UINT template_id, HWND parent, DLGPROC proc,
                   LPARAM init, bool modal);
INT_PTR run_modal(HWND dlg);
// A message box shown as a modal dialog; its answer.
int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type,
                     const std::vector<int>& buttons);

// Images (images.cpp): the name of a system cursor ("arrow", "wait"), a thread's cursor.
std::string cursor_name(HCURSOR c);
HCURSOR cursor_of_thread(DWORD thread);

// The front end and the automation socket, started with the first top-level window shown.
void start_front_end();
// "headless", "qt" or "qt-offscreen": ZRT_UI, else "qt" with a display.
std::string front_end_mode();

inline bool is_atom(LPCWSTR s) { return IS_INTRESOURCE(s); }
inline ATOM atom_of(LPCWSTR s) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(s)); }

}  // namespace zrt::ui
