// Automation of the window system: what tests (in-process) and uictl (through
// the socket run/ui/<pid>.sock under the root) use to see and drive windows.
//
// Every action goes the way a user's input goes: it is refused for a window
// that is hidden or disabled (or inside one), it moves the focus first, and the
// control itself sends its notifications, on the thread that owns the window.
// Nothing calls a window or dialog procedure directly. Calls made on another
// thread than the window's wait (bounded) until that thread has handled them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/user.h"

#define ZRT_UI_AUTOMATION_API __attribute__((visibility("default")))

namespace zrt::ui {

// The change hook: every change of a window's visible state (text, style, check,
// selection, items, focus, pixels, creation, destruction) calls the listeners
// with the window and a word for the change. Listeners run at once, on the
// thread that made the change and maybe under the window lock: they must not
// call into the window system, only note what to read again.
using ChangeListener = std::function<void(HWND, const char* what)>;
ZRT_UI_AUTOMATION_API int subscribe_changes(ChangeListener listener);
ZRT_UI_AUTOMATION_API void unsubscribe_changes(int id);

namespace automation {

struct TopWindow {
  HWND hwnd = nullptr;
  std::u16string caption;
  std::u16string class_name;
  unsigned template_id = 0;  // of a dialog made from a resource; 0 otherwise
  uint32_t thread = 0;
  bool modal = false;
  bool visible = false;
  bool enabled = true;
  HWND owner = nullptr;
};
// The top-level windows of this process, in creation order (message-only ones left out).
ZRT_UI_AUTOMATION_API std::vector<TopWindow> top_windows();

// A window and all its descendants as JSON: handle, id, class, text (masked for
// passwords), style, ex_style, rect (in the parent's client area), enabled,
// visible, focus, the control's state (checked, selection, items with their
// data, range and position, limit, read-only, ...), the texts drawn into it,
// and children.
ZRT_UI_AUTOMATION_API std::string dump(HWND hwnd);

// Waits (bounded) for a visible top-level window whose caption (or class) is
// `caption`; null when none came.
ZRT_UI_AUTOMATION_API HWND wait_for_window(const std::u16string& caption, int timeout_ms = 5000);
// Waits for a window to go; false when it is still there.
ZRT_UI_AUTOMATION_API bool wait_gone(HWND hwnd, int timeout_ms = 5000);
// The topmost window of the process that is modal (a dialog run by DialogBox, a
// message box), else the last visible top-level window that is enabled; null when none.
ZRT_UI_AUTOMATION_API HWND top_window();

// A control of a window by its id (searched through all descendants).
ZRT_UI_AUTOMATION_API HWND control(HWND parent, int id);

ZRT_UI_AUTOMATION_API bool click(HWND hwnd);
ZRT_UI_AUTOMATION_API bool double_click(HWND hwnd);
ZRT_UI_AUTOMATION_API bool right_click(HWND hwnd);
// Types characters into a control as keystrokes (limits and ES_NUMBER apply).
ZRT_UI_AUTOMATION_API bool type(HWND hwnd, const std::u16string& text);
// Presses a key (VK_*, with kShift for Shift held) with the focus where it is
// (in `hwnd`'s window).
inline constexpr int kShift = 0x100;
ZRT_UI_AUTOMATION_API bool press_key(HWND hwnd, int vk);
// Selects an item of a list or combo box by index, or by its text.
ZRT_UI_AUTOMATION_API bool select(HWND hwnd, int index);
ZRT_UI_AUTOMATION_API bool select_text(HWND hwnd, const std::u16string& text);
// The second press of a double click on an item of a list box or list view
// (the first is `select`): the item is picked when it is not, then the list box
// sends LBN_DBLCLK (with LBS_NOTIFY), the list view NM_DBLCLK and LVN_ITEMACTIVATE.
ZRT_UI_AUTOMATION_API bool double_click_item(HWND hwnd, int index);
// Clicks a check box until it shows `state` (BST_*).
ZRT_UI_AUTOMATION_API bool tick(HWND hwnd, int state);
// Moves a scroll bar's thumb (or a control's that takes it) to `pos`.
ZRT_UI_AUTOMATION_API bool move_slider(HWND hwnd, int pos);
// Asks for help on a control as the "?" button does (WM_HELP).
ZRT_UI_AUTOMATION_API bool help(HWND hwnd);
// Chooses a command of the popup menu that is being tracked (0 cancels it) or,
// when none is, of `hwnd`'s menu bar. False when the command is not there or is grayed.
ZRT_UI_AUTOMATION_API bool choose_menu(HWND hwnd, unsigned command);
// The popup menu being tracked: its items as JSON, or empty when none is.
ZRT_UI_AUTOMATION_API std::string tracked_menu();
// Answers the message box or dialog on top (or `hwnd`): clicks its button with
// that id (IDOK, IDCANCEL, ...).
ZRT_UI_AUTOMATION_API bool answer(HWND hwnd, int id);
// The window (with its children, and a caption band for a top-level window
// with a caption) as a PNG file.
ZRT_UI_AUTOMATION_API bool screenshot(HWND hwnd, const std::string& png_path);
// The same pixels as RGB rows.
ZRT_UI_AUTOMATION_API bool capture(HWND hwnd, std::vector<uint8_t>& rgb, int& width, int& height);

// The tray's icons (zrt/shell.h) as JSON: owner, owner's caption, id,
// callback message, icon, tip, hidden.
ZRT_UI_AUTOMATION_API std::string tray_json();
// A user's click on a tray icon: its callback messages (wParam the id, lParam
// the mouse message) posted to its owner, which may well be hidden: left is
// button down then up; double_left adds the double click and its up; right is
// the right button down then up. False when the icon is not there or has no
// callback message.
enum class TrayClick { left, double_left, right };
ZRT_UI_AUTOMATION_API bool click_tray(HWND owner, UINT id, TrayClick kind);

// Why the last action of this thread was refused ("the window is disabled", ...);
// empty when it said nothing. Reading it clears it.
ZRT_UI_AUTOMATION_API std::string refusal();

// Message boxes and popup menus nobody answered from a script wait for the user
// (the automation, uictl or the front end) when this is on; otherwise a box
// answers its default button at once and a menu is cancelled. On by
// ZRT_UI_WAIT=1 in the environment.
ZRT_UI_AUTOMATION_API void set_wait_for_user(bool wait);
ZRT_UI_AUTOMATION_API bool waits_for_user();

// The socket of this process (run/ui/<pid>.sock under the root, mode 0600),
// served by a thread of its own. Started by the first window when ZRT_UI is
// "headless" (or unset) and ZRT_UI_SOCKET is not "0"; tests may start it.
ZRT_UI_AUTOMATION_API bool start_server();
ZRT_UI_AUTOMATION_API void stop_server();

// One command line of the socket's protocol, answered as uictl prints it
// (see tools/uictl).
ZRT_UI_AUTOMATION_API std::string handle_command(const std::string& line);

}  // namespace automation
}  // namespace zrt::ui
