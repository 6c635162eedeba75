// The shell's state that tests and a front end read: the tray's icons.
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

#define ZRT_SHELL_API __attribute__((visibility("default")))

namespace zrt::shell {

struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callback = 0;  // 0: no NIF_MESSAGE yet
  HICON icon = nullptr;
  std::u16string tip;
  bool hidden = false;
};

// The tray's icons in the order they were added.
ZRT_SHELL_API std::vector<TrayIcon> tray_icons();

// A user's click on an icon: its callback message (wParam the id, lParam the
// mouse message, WM_LBUTTONDOWN ...) is posted to its owner. False when the
// icon is not there or has no callback message.
ZRT_SHELL_API bool click_tray_icon(HWND owner, UINT id, UINT mouse_message);

}  // namespace zrt::shell
