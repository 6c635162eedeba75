// The shell: the tray as a list of icons, special folders mapped into the
// root. ShellExecute is in shell_execute.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "commctrl_internal.h"
#include "controls.h"
#include "json.h"
#include "win/lasterror.h"
#include "win/ids.h"
#include "win/shellapi.h"
#include "win/text.h"
#include "zrt/identity.h"
#include "zrt/json_lines.h"
#include "zrt/paths.h"
#include "zrt/root.h"
#include "zrt/shell.h"
#include "zrt/text.h"
#include "zrt/ui_automation.h"

namespace {

using zrt::shell::TrayIcon;

// The lock and the list are function-local statics, built on first use, so they are ready even for
// a caller that runs during static initialisation. Take the lock before touching tray().
std::mutex& tray_lock() {
  static std::mutex m;
  return m;
}
std::vector<TrayIcon>& tray() {
  static std::vector<TrayIcon> t;
  return t;
}

// The common part of both records, read within the size the caller gave.
struct IconRequest {
  HWND owner;
  UINT id, flags, callback;
  HICON icon;
  std::u16string tip;
  DWORD state = 0, state_mask = 0;
};

BOOL apply(DWORD message, const IconRequest& r) {
  // A unique_lock, because it is released before changed() is called. The mutex is not recursive,
  // so anything reached from there that calls tray_icons() would deadlock if it were still held.
  std::unique_lock g(tray_lock());
  auto& t = tray();
  auto it = std::find_if(t.begin(), t.end(), [&](auto& i) { return i.owner == r.owner && i.id == r.id; });
  switch (message) {
    case NIM_ADD: {
      // An icon is known by owner and id together. Adding the same pair twice fails, as does
      // adding one for a window that does not exist.
      if (it != t.end() || !IsWindow(r.owner)) return FALSE;
      TrayIcon icon{r.owner, r.id, 0, nullptr, {}, false};
      t.push_back(icon);
      // push_back may move the vector's storage and makes the old end iterator invalid, so it is
      // taken again. The new icon then gets its fields from the same code as NIM_MODIFY.
      it = t.end() - 1;
      break;
    }
    case NIM_MODIFY:
      if (it == t.end()) return FALSE;
      break;
    case NIM_DELETE:
      if (it == t.end()) return FALSE;
      t.erase(it);
      g.unlock();
      zrt::ui::changed(r.owner, "tray");
      return TRUE;
    case NIM_SETFOCUS:
    // These two only report whether the icon exists; nothing is stored and no change is announced.
    case NIM_SETVERSION: return it != t.end();
    default: return FALSE;
  }
  // Only flagged fields are copied, so a NIM_MODIFY with just NIF_TIP keeps the earlier callback
  // and image.
  if (r.flags & NIF_MESSAGE) it->callback = r.callback;
  if (r.flags & NIF_ICON) it->icon = r.icon;
  if (r.flags & NIF_TIP) it->tip = r.tip;
  if (r.flags & NIF_STATE) it->hidden = (r.state & r.state_mask & NIS_HIDDEN) != 0;
  g.unlock();
  zrt::ui::changed(r.owner, "tray");
  return TRUE;
}

// Null is rejected here before cbSize is read, so callers may use the record once this returns
// true. The size also decides which fields they may read.
template <class Record>
bool known_size(const Record* d, size_t v1, size_t v2, size_t v3) {
  return d && (d->cbSize == v1 || d->cbSize == v2 || d->cbSize == v3 || d->cbSize == sizeof(Record));
}

// The tip may fill its whole array without a terminator, so the scan stops at max as well as at a
// zero.
std::u16string bounded(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return std::u16string(s, n);
}

}  // namespace

namespace zrt::shell {

std::vector<TrayIcon> tray_icons() {
  // Returns a copy, so callers can walk the list and call window functions without holding the
  // lock.
  std::lock_guard g(tray_lock());
  return tray();
}

bool click_tray_icon(HWND owner, UINT id, UINT mouse_message) {
  // Stays 0 when the icon is missing or never gave a callback message; then nothing is posted and
  // the result is false. The lock is released before posting.
  UINT callback = 0;
  {
    std::lock_guard g(tray_lock());
    for (auto& i : tray())
      if (i.owner == owner && i.id == id) callback = i.callback;
  }
  return callback && PostMessageW(owner, callback, id, static_cast<LPARAM>(mouse_message));
}

}  // namespace zrt::shell

namespace zrt::ui::automation {

std::string tray_json() {
  std::vector<std::string> out;
  for (auto& i : zrt::shell::tray_icons()) {
    Json j;
    char owner[32];
    std::snprintf(owner, sizeof owner, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(i.owner)));
    j.text("owner", owner);
    // The owner is often a hidden child; its top-level window names it.
    j.text("window", window_text(GetAncestor(i.owner, GA_ROOT)));
    j.number("id", i.id);
    j.number("callback", i.callback);
    j.number("icon", static_cast<int64_t>(reinterpret_cast<uintptr_t>(i.icon)));
    j.text("tip", i.tip);
    j.flag("hidden", i.hidden);
    out.push_back(j.str());
  }
  return json_array(out);
}

}  // namespace zrt::ui::automation

ZRT_API BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW d) {
  if (!known_size(d, NOTIFYICONDATAW_V1_SIZE, NOTIFYICONDATAW_V2_SIZE, NOTIFYICONDATAW_V3_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The first record's tip has 64 characters; nothing past the record is read.
  size_t tip = d->cbSize == NOTIFYICONDATAW_V1_SIZE ? 64 : 128;
  IconRequest r{d->hWnd, d->uID, d->uFlags, d->uCallbackMessage, d->hIcon, bounded(d->szTip, tip)};
  // The first record ends before these two fields, so they are read only from a larger one and
  // otherwise stay 0.
  if (d->cbSize > NOTIFYICONDATAW_V1_SIZE) r.state = d->dwState, r.state_mask = d->dwStateMask;
  return apply(message, r);
}

ZRT_API BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA d) {
  if (!known_size(d, NOTIFYICONDATAA_V1_SIZE, NOTIFYICONDATAA_V2_SIZE, NOTIFYICONDATAA_V3_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int tip = d->cbSize == NOTIFYICONDATAA_V1_SIZE ? 64 : 128;
  int n = 0;
  while (n < tip && d->szTip[n]) ++n;
  WCHAR wide[128]{};
  // An empty tip skips the call, since MultiByteToWideChar treats a length of 0 as an error. A
  // failed conversion returns 0 and leaves the tip empty. The length is passed on explicitly, so
  // 128 characters need no terminator.
  int got = n ? MultiByteToWideChar(CP_ACP, 0, d->szTip, n, wide, 128) : 0;
  IconRequest r{d->hWnd, d->uID, d->uFlags, d->uCallbackMessage, d->hIcon, std::u16string(wide, size_t(std::max(0, got)))};
  if (d->cbSize > NOTIFYICONDATAA_V1_SIZE) r.state = d->dwState, r.state_mask = d->dwStateMask;
  return apply(message, r);
}

namespace {

// The Windows folder of a CSIDL, as the suite's folders sit in the root.
std::u16string folder_of(int csidl) {
  std::u16string user = u"C:\\Users\\" + zrt::identity::current_user_name();
  // The create flag is removed so that CSIDL_APPDATA with or without it finds the same folder. An
  // id not listed gives an empty string, which SHGetFolderPathW turns into E_INVALIDARG.
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return user + u"\\Desktop";
    case CSIDL_PERSONAL: return user + u"\\Documents";
    case CSIDL_APPDATA: return user + u"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA: return user + u"\\AppData\\Local";
    case CSIDL_PROGRAMS: return user + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    case CSIDL_STARTUP: return user + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    case CSIDL_COMMON_APPDATA: return u"C:\\ProgramData";
    case CSIDL_COMMON_DOCUMENTS: return u"C:\\Users\\Public\\Documents";
    case CSIDL_WINDOWS: return u"C:\\Windows";
    case CSIDL_SYSTEM: return u"C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES: return u"C:\\Program Files";
    default: return {};
  }
}

}  // namespace

ZRT_API HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  std::u16string f = folder_of(csidl);
  // MAX_PATH counts the terminating zero, so the longest path that fits has MAX_PATH - 1
  // characters.
  if (f.empty() || f.size() >= MAX_PATH) {
    path[0] = 0;
    return E_INVALIDARG;
  }
  auto host = zrt::paths::to_host(f);
  std::error_code ec;
  // The error of creating is not looked at here, because the is_directory test at the end decides
  // the result.
  if (csidl & CSIDL_FLAG_CREATE) std::filesystem::create_directories(host, ec);
  // The caller gets the Windows path; the host path serves only to create and test the folder. It
  // is copied before that test, so the buffer is filled even when the folder is reported missing.
  std::copy_n(f.c_str(), f.size() + 1, path);
  // A folder that is not there (and not asked for) is reported as Windows does.
  return std::filesystem::is_directory(host, ec) ? S_OK : static_cast<HRESULT>(0x80070002u);
}

ZRT_API BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR path, int csidl, BOOL create) {
  HRESULT r = SHGetFolderPathW(hwnd, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path);
  // Only S_OK counts as success, so a folder that is missing gives FALSE although its path has
  // been written.
  return r == S_OK;
}
