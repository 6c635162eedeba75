// Help calls: each one is recorded under the root in log/help.jsonl.
#include "ui_state.h"
#include "win/ids.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace zrt::ui {
namespace {

// Writes help requests to a log as JSON lines instead of showing help, and keeps one help id per
// window. Both help calls sort their data argument by command, into a table of id pairs or a
// single number, and pass the result to one writer; for other commands the line carries 0 and an
// empty list. The window ids sit in the shared UI state and are read and written under its lock.
constexpr int kMaxPairs = 1024;

// "id:context,..." of a (control id, context id) table ending with 0.
std::string pairs_of(const DWORD* ids) {
  std::string out;
  // Ends at a null table, a zero control id or the pair limit, so a table that lacks its ending 0
  // still stops. The table {10, 100, 11, 101, 0} gives "10:100,11:101".
  for (int i = 0; ids && i < kMaxPairs && ids[2 * i]; ++i) {
    if (!out.empty()) out += ',';
    out += std::to_string(ids[2 * i]) + ":" + std::to_string(ids[2 * i + 1]);
  }
  return out;
}

void record(const char* call, HWND hwnd, LPCWSTR file, UINT command, std::string ids, int64_t context) {
  zrt::jsonl::append(zrt::root::subdir("log") / "help.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"call", std::string(call)},
                      {"window", static_cast<int64_t>(reinterpret_cast<uintptr_t>(hwnd))},
                      {"file", file ? zrt::to_utf8(file) : std::string()},
                      {"command", int64_t{command}},
                      {"context", context},
                      {"ids", std::move(ids)},
                      {"time", zrt::jsonl::utc_timestamp()}});
}

}  // namespace
}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  std::string ids;
  int64_t context = 0;
  // Only for these commands is dwData an address; reading a plain context number as a table would
  // follow a wild pointer.
  if (uCommand == HELP_WM_HELP || uCommand == HELP_CONTEXTMENU) ids = pairs_of(reinterpret_cast<const DWORD*>(dwData));
  else if (uCommand == HELP_CONTEXT || uCommand == HELP_CONTEXTPOPUP || uCommand == HELP_SETCONTENTS)
    context = static_cast<int64_t>(dwData);
  record("WinHelp", hWndMain, lpszHelp, uCommand, std::move(ids), context);
  return TRUE;
}

ZRT_API HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  std::string ids;
  int64_t context = 0;
  if (uCommand == HH_TP_HELP_WM_HELP || uCommand == HH_TP_HELP_CONTEXTMENU)
    ids = pairs_of(reinterpret_cast<const DWORD*>(dwData));
  else if (uCommand == HH_HELP_CONTEXT)
    context = static_cast<int64_t>(dwData);
  record("HtmlHelp", hwndCaller, pszFile, uCommand, std::move(ids), context);
  // No help window is created, so there is no handle to give back.
  return nullptr;
}

ZRT_API DWORD SetWindowContextHelpId(HWND hwnd, DWORD id) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hwnd);
  if (!w) return FALSE;
  w->help_id = id;
  return TRUE;
}

ZRT_API DWORD GetWindowContextHelpId(HWND hwnd) {
  std::lock_guard g(state().lock);
  auto w = window_locked(hwnd);
  // 0 also answers for a handle that names no window.
  return w ? w->help_id : 0;
}
