// The window system's side for tests and tools: scripted message-box answers and
// what was shown or broadcast.
//
// Under the root:
//   etc/message-box-answers   answers consumed in order, one a line ("IDYES" or "6")
//   log/message-boxes.jsonl   one line per message box
//   log/broadcasts.jsonl      one line per message sent or posted to HWND_BROADCAST
//   log/debug.log             OutputDebugString lines
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define ZRT_UI_API __attribute__((visibility("default")))

namespace zrt::ui {

// Answers for the next message boxes of this process, taken before the root's file;
// replaces answers not yet taken.
ZRT_UI_API void script_message_box_answers(std::vector<int> answers);

struct RecordedMessageBox {
  uint32_t pid = 0;
  uint32_t thread = 0;
  uint64_t owner = 0;  // the owner window's handle value, 0 for none
  std::u16string text;
  std::u16string caption;
  uint32_t type = 0;
  int answer = 0;
  std::string source;  // "script", "file" or "default"
  std::string time;
};
ZRT_UI_API std::vector<RecordedMessageBox> recorded_message_boxes();

struct RecordedBroadcast {
  uint32_t pid = 0;
  std::string call;  // "SendMessage", "SendMessageTimeout", "SendNotifyMessage", "PostMessage"
  uint32_t message = 0;
  std::u16string name;  // of a registered message
  uint64_t wparam = 0;
  int64_t lparam = 0;
  std::u16string text;  // lParam's text for WM_SETTINGCHANGE and WM_DEVMODECHANGE
  uint32_t flags = 0;
  uint32_t timeout = 0;
  std::string time;
};
ZRT_UI_API std::vector<RecordedBroadcast> recorded_broadcasts();

}  // namespace zrt::ui

namespace zrt::ui {

// Answers for the next popup menus of this process (a command id, 0 cancels),
// taken before the root's etc/popup-menu-answers (one a line: an id or "cancel").
// Each popup menu is recorded in log/popup-menus.jsonl; help calls in log/help.jsonl.
ZRT_UI_API void script_popup_menu_answers(std::vector<unsigned> answers);

}  // namespace zrt::ui
