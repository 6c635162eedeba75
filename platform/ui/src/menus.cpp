// Menus: menu bars and popup menus as records of ours, menu resources, and
// TrackPopupMenu waiting for the user's choice.
#include <deque>
#include <fstream>
#include <map>
#include <optional>

#include "controls.h"
#include "answer_files.h"
#include "menus_internal.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "zrt/module.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace zrt::ui {
namespace {

// One entry of a menu. The sub field decides its kind: with a submenu it opens that menu and is
// passed over when searching by command, without one it is a command known by its id.
struct MenuItem {
  UINT type = MFT_STRING;  // MFT_STRING or MFT_SEPARATOR
  UINT state = 0;          // MFS_GRAYED, MFS_CHECKED, MFS_DEFAULT
  UINT id = 0;
  std::u16string text;
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Guards the map and the items of the menus in it. Recursive because the API functions hold it
// while calling find_item and menu_of, which lock it again.
std::recursive_mutex menus_lock;
// A handle is just a key into this map, so a destroyed or foreign one is not found instead of
// being followed as a pointer. The shared pointer keeps a menu alive for code still using it after
// its entry is erased.
std::map<uintptr_t, std::shared_ptr<Menu>> menus;
// Grows by 4 with each menu and is not taken back on destruction, so an old handle does not come
// to mean a newer menu.
uintptr_t next_menu = 0x90000;

std::mutex script_lock;
// Answers prepared in advance; each tracked popup takes one from the front.
std::deque<UINT> script;

// The popup menu being tracked, answered by the user.
struct Tracked {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  DWORD thread = 0;
  // Empty while the user has not chosen; 0 means closed without a choice, another value is the
  // command.
  std::optional<UINT> answer;
};
std::mutex tracked_lock;
// Used as a stack, since a handler running inside one popup's message loop may open another. The
// last entry is the one shown and answered.
std::vector<std::shared_ptr<Tracked>> tracked;

// Sets the last error for an unknown handle, so callers can simply return their failure value.
std::shared_ptr<Menu> menu_of(HMENU h) {
  std::lock_guard g(menus_lock);
  auto it = menus.find(reinterpret_cast<uintptr_t>(h));
  if (it == menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second;
}

HMENU new_menu(bool popup) {
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  std::lock_guard g(menus_lock);
  uintptr_t h = next_menu;
  next_menu += 4;
  menus.emplace(h, m);
  return reinterpret_cast<HMENU>(h);
}

// The item by position, or by command anywhere below (its menu is returned).
MenuItem* find_item(HMENU h, UINT pos, UINT flags, std::shared_ptr<Menu>* owner = nullptr, size_t* index = nullptr) {
  auto m = menu_of(h);
  if (!m) return nullptr;
  // A position counts in this menu alone, while a command is searched through the submenus too,
  // depth first, and the first match wins.
  if (flags & MF_BYPOSITION) {
    if (pos >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = pos;
    return &m->items[pos];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    auto& it = m->items[i];
    if (!it.sub && it.id == pos && it.type != MFT_SEPARATOR) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
    if (it.sub)
      if (auto* found = find_item(it.sub, pos, flags, owner, index)) return found;
  }
  return nullptr;
}

MenuItem item_from(UINT flags, UINT_PTR id, LPCWSTR text) {
  MenuItem it;
  if (flags & MF_SEPARATOR) it.type = MFT_SEPARATOR;
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
  // The same argument carries either the submenu handle or the command id, and MF_POPUP tells
  // which.
  if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(id);
  else it.id = static_cast<UINT>(id);
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) it.text = text;
  // For bitmap and owner-drawn items the text argument is a value of the caller's, not a string,
  // so it is kept as a number and not read.
  if (flags & (MF_BITMAP | MF_OWNERDRAW)) it.data = reinterpret_cast<ULONG_PTR>(text);
  return it;
}

bool choosable(HMENU menu, UINT id) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(menu, id, MF_BYCOMMAND);
  // False for an unknown command as well as for a grayed or disabled one.
  return it && !(it->state & (MF_GRAYED | MF_DISABLED));
}

std::optional<UINT> answer_from_file() {
  // The predicate accepts any line. No line gives an empty answer, which lets TrackPopupMenuEx go
  // on to the user; "cancel" or a line that is no number gives 0, a choice of nothing.
  auto line = take_answer_line("popup-menu-answers", [](const std::string&) { return true; });
  if (!line) return std::nullopt;
  const std::string& first = *line;
  if (first == "cancel") return 0u;
  try {
    return static_cast<UINT>(std::stoul(first));
  } catch (...) {
    return 0u;
  }
}

// Reads the flat template as a tree: a popup entry is followed directly by its own items, and
// MF_END marks the last entry of a level. For File (popup), Open, Exit (end), Help (end), the
// inner call takes Open and Exit and returns the position of Help.
const MENUITEMTEMPLATEW* build(HMENU into, const MENUITEMTEMPLATEW* at, const MENUITEMTEMPLATEW* end) {
  while (at < end) {
    const MENUITEMTEMPLATEW& t = *at++;
    // MF_END describes the template's layout and not the item, so it is not passed on to the menu.
    UINT flags = t.flags & ~MF_END;
    if (t.flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      at = build(sub, at, end);
      AppendMenuW(into, flags, reinterpret_cast<UINT_PTR>(sub), t.text);
    } else {
      AppendMenuW(into, flags, t.id, t.text);
    }
    if (t.flags & MF_END) break;
  }
  return at;
}

}  // namespace

void script_popup_menu_answers(std::vector<unsigned> answers) {
  // Replaces answers that are still waiting instead of adding to them.
  std::lock_guard g(script_lock);
  script.assign(answers.begin(), answers.end());
}

std::string menu_json(HMENU h) {
  auto m = menu_of(h);
  if (!m) return "[]";
  std::vector<std::string> items;
  std::lock_guard g(menus_lock);
  for (auto& it : m->items) {
    Json j;
    j.number("id", it.id);
    j.text("text", it.text);
    j.flag("separator", it.type == MFT_SEPARATOR);
    j.flag("grayed", (it.state & (MF_GRAYED | MF_DISABLED)) != 0);
    j.flag("checked", (it.state & MF_CHECKED) != 0);
    // Calls itself with menus_lock held, which the recursive mutex allows. An entry without a
    // submenu has no "items" field.
    if (it.sub) j.raw("items", menu_json(it.sub));
    items.push_back(j.str());
  }
  return json_array(items);
}

std::string tracked_menu_json() {
  // Takes tracked_lock and then, in menu_json, menus_lock. answer_tracked_menu uses the same
  // order; taking them the other way round elsewhere could deadlock.
  std::lock_guard g(tracked_lock);
  if (tracked.empty()) return "";
  Json j;
  j.number("owner", static_cast<int64_t>(reinterpret_cast<uintptr_t>(tracked.back()->owner)));
  j.raw("items", menu_json(tracked.back()->menu));
  return j.str();
}

// The user's choice of the tracked menu: false when nothing is tracked or the
// command cannot be chosen.
bool answer_tracked_menu(UINT command) {
  std::shared_ptr<Tracked> t;
  {
    std::lock_guard g(tracked_lock);
    if (tracked.empty()) return false;
    t = tracked.back();
    // Command 0 closes the menu and needs no item. A command that cannot be chosen is refused
    // here, and the menu stays open.
    if (command && !choosable(t->menu, command)) return false;
    t->answer = command;
  }
  // The tracking thread may be blocked in GetMessageW and would not see the answer; the empty
  // message wakes it so that it looks again.
  PostThreadMessageW(t->thread, WM_NULL, 0, 0);
  return true;
}

bool menu_has_command(HMENU menu, UINT command) { return choosable(menu, command); }

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API HMENU CreateMenu() { return new_menu(false); }
ZRT_API HMENU CreatePopupMenu() { return new_menu(true); }

ZRT_API BOOL DestroyMenu(HMENU hMenu) {
  auto m = menu_of(hMenu);
  if (!m) return FALSE;
  std::vector<HMENU> subs;
  {
    // The submenu handles are collected and the entry is erased before the recursion. A menu that
    // led back to itself would then be unknown on the second visit, which ends the recursion.
    std::lock_guard g(menus_lock);
    for (auto& it : m->items)
      if (it.sub) subs.push_back(it.sub);
    menus.erase(reinterpret_cast<uintptr_t>(hMenu));
  }
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

ZRT_API BOOL IsMenu(HMENU hMenu) {
  std::lock_guard g(menus_lock);
  return menus.count(reinterpret_cast<uintptr_t>(hMenu)) ? TRUE : FALSE;
}

ZRT_API BOOL InsertMenuW(HMENU hMenu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard g(menus_lock);
  auto m = menu_of(hMenu);
  if (!m) return FALSE;
  MenuItem it = item_from(flags, id, text);
  size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    // 0xFFFFFFFF means the end, and a larger position than the menu has is cut to the end as well.
    if (pos != 0xFFFFFFFFu) at = std::min<size_t>(pos, m->items.size());
  } else {
    std::shared_ptr<Menu> owner;
    size_t index;
    // The item found by command may sit in a submenu; the new one goes in front of it there, in
    // the menu that owns it. Without a match it is appended to hMenu.
    if (find_item(hMenu, pos, flags, &owner, &index)) {
      owner->items.insert(owner->items.begin() + static_cast<long>(index), it);
      return TRUE;
    }
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), it);
  return TRUE;
}

ZRT_API BOOL AppendMenuW(HMENU hMenu, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(hMenu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id, text);
}

ZRT_API BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mi) {
  if (!mi || mi->cbSize != sizeof(MENUITEMINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Translates the structure into InsertMenuW's flags. A field counts just when its fMask bit is
  // set; without MIIM_ID the id is 0.
  UINT flags = byPosition ? MF_BYPOSITION : MF_BYCOMMAND;
  if ((mi->fMask & (MIIM_FTYPE | MIIM_TYPE)) && (mi->fType & MFT_SEPARATOR)) flags |= MF_SEPARATOR;
  if (mi->fMask & MIIM_STATE) flags |= mi->fState & (MF_GRAYED | MF_CHECKED | MF_DEFAULT);
  UINT_PTR id = (mi->fMask & MIIM_ID) ? mi->wID : 0;
  // A submenu takes the place of the id in the call, as item_from expects with MF_POPUP.
  if ((mi->fMask & MIIM_SUBMENU) && mi->hSubMenu) flags |= MF_POPUP, id = reinterpret_cast<UINT_PTR>(mi->hSubMenu);
  LPCWSTR text = (mi->fMask & (MIIM_STRING | MIIM_TYPE)) ? mi->dwTypeData : nullptr;
  if (!InsertMenuW(hmenu, item, flags, id, text)) return FALSE;
  if (mi->fMask & MIIM_DATA) {
    std::lock_guard g(menus_lock);
    if (auto* it = find_item(hmenu, byPosition ? item : mi->wID, flags & MF_BYPOSITION)) it->data = mi->dwItemData;
  }
  return TRUE;
}

ZRT_API BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL byPosition, LPMENUITEMINFOW mi) {
  if (!mi || mi->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hmenu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  if (mi->fMask & (MIIM_FTYPE | MIIM_TYPE)) mi->fType = it->type;
  if (mi->fMask & MIIM_STATE) mi->fState = it->state;
  if (mi->fMask & MIIM_ID) mi->wID = it->id;
  if (mi->fMask & MIIM_SUBMENU) mi->hSubMenu = it->sub;
  if (mi->fMask & MIIM_DATA) mi->dwItemData = it->data;
  // cch is the buffer's size on entry and the text's length on return. "Open" with a size of 3
  // gives "Op" and 2; without a buffer the full length 4 comes back, so a caller can ask first and
  // allocate then.
  if (mi->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (mi->dwTypeData && mi->cch > 0) {
      size_t n = std::min<size_t>(it->text.size(), mi->cch - 1);
      std::copy_n(it->text.data(), n, mi->dwTypeData);
      mi->dwTypeData[n] = 0;
      mi->cch = static_cast<UINT>(n);
    } else {
      mi->cch = static_cast<UINT>(it->text.size());
    }
  }
  return TRUE;
}

ZRT_API BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mi) {
  if (!mi || mi->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hmenu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  // Keeps the separator bit alone, so another type is stored as MFT_STRING, which is 0.
  if (mi->fMask & (MIIM_FTYPE | MIIM_TYPE)) it->type = mi->fType & MFT_SEPARATOR;
  if (mi->fMask & MIIM_STATE) it->state = mi->fState;
  if (mi->fMask & MIIM_ID) it->id = mi->wID;
  if (mi->fMask & MIIM_SUBMENU) it->sub = mi->hSubMenu;
  if (mi->fMask & MIIM_DATA) it->data = mi->dwItemData;
  if ((mi->fMask & (MIIM_STRING | MIIM_TYPE)) && mi->dwTypeData) it->text = mi->dwTypeData;
  return TRUE;
}

ZRT_API BOOL ModifyMenuW(HMENU hMnu, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMnu, pos, flags);
  if (!it) return FALSE;
  *it = item_from(flags, id, text);
  return TRUE;
}

ZRT_API BOOL RemoveMenu(HMENU hMenu, UINT pos, UINT flags) {
  std::lock_guard g(menus_lock);
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!find_item(hMenu, pos, flags, &owner, &index)) return FALSE;
  // Takes the entry out without destroying its submenu, whose handle stays usable; DeleteMenu is
  // the call that destroys it too.
  owner->items.erase(owner->items.begin() + static_cast<long>(index));
  return TRUE;
}

ZRT_API BOOL DeleteMenu(HMENU hMenu, UINT pos, UINT flags) {
  HMENU sub = nullptr;
  {
    std::lock_guard g(menus_lock);
    MenuItem* it = find_item(hMenu, pos, flags);
    if (!it) return FALSE;
    // The submenu handle is copied before RemoveMenu, which erases the item that this pointer
    // refers to.
    sub = it->sub;
  }
  if (!RemoveMenu(hMenu, pos, flags)) return FALSE;
  if (sub) DestroyMenu(sub);
  return TRUE;
}

ZRT_API BOOL EnableMenuItem(HMENU hMenu, UINT id, UINT enable) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, id, enable & MF_BYPOSITION);
  if (!it) return -1;
  UINT before = it->state & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together: MF_ENABLED is 0, so passing it clears them. The earlier bits
  // are returned, or -1 if the item is not found.
  it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(before);
}

ZRT_API DWORD CheckMenuItem(HMENU hMenu, UINT id, UINT check) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, id, check & MF_BYPOSITION);
  if (!it) return 0xFFFFFFFFu;
  DWORD before = it->state & MF_CHECKED;
  it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return before;
}

ZRT_API UINT GetMenuState(HMENU hMenu, UINT id, UINT flags) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, id, flags);
  if (!it) return 0xFFFFFFFFu;
  return it->state | it->type | (it->sub ? MF_POPUP : 0);
}

ZRT_API int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard g(menus_lock);
  auto m = menu_of(hMenu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

ZRT_API UINT GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  if (!it) return 0xFFFFFFFFu;
  // An entry that opens a submenu has no command id and gives the same value as a missing
  // position. A negative nPos becomes a huge position and is not found.
  return it->sub ? 0xFFFFFFFFu : it->id;
}

ZRT_API int GetMenuStringW(HMENU hMenu, UINT id, LPWSTR buf, int cchMax, UINT flags) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, id, flags);
  if (!it) return 0;
  // Without a buffer it answers with the full length, without the terminator.
  if (!buf || cchMax <= 0) return static_cast<int>(it->text.size());
  size_t n = std::min<size_t>(it->text.size(), size_t(cchMax) - 1);
  std::copy_n(it->text.data(), n, buf);
  buf[n] = 0;
  return static_cast<int>(n);
}

ZRT_API HMENU GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard g(menus_lock);
  MenuItem* it = find_item(hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
  return it ? it->sub : nullptr;
}

ZRT_API BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  // A null menu is allowed and takes the window's menu away.
  if (hMenu && !IsMenu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard g(state().lock);
    auto w = checked_window_locked(hWnd);
    if (!w) return FALSE;
    // A child window has no menu bar, so it is refused here and GetMenu returns null for it.
    if (w->style & WS_CHILD) return FALSE;
    w->menu = hMenu;
  }
  // Called after the state lock is released, so that lock is not held here while the change is
  // announced.
  changed(hWnd, "menu");
  return TRUE;
}

ZRT_API HMENU GetMenu(HWND hWnd) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

ZRT_API HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }
ZRT_API BOOL DrawMenuBar(HWND hWnd) { return IsWindow(hWnd); }

ZRT_API HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR name) {
  // Menus are looked up by number; a name given as a string fails as not found.
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto data = zrt::modules::find_resource(hInstance, RT_MENU, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
  if (data.size() < sizeof(MENUITEMTEMPLATEW)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* begin = reinterpret_cast<const MENUITEMTEMPLATEW*>(data.data());
  HMENU menu = CreateMenu();
  // The division drops a trailing piece smaller than one template entry, so build does not read
  // past the resource.
  build(menu, begin, begin + data.size() / sizeof(MENUITEMTEMPLATEW));
  return menu;
}

ZRT_API BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS) {
  if (!IsMenu(hMenu) || !IsWindow(hwnd)) {
    SetLastError(!IsMenu(hMenu) ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Comes before an answer is looked for, because the owner may add, gray or check items in its
  // handler, and choosable has to judge the menu as it stands afterwards.
  if (!(uFlags & TPM_NONOTIFY)) SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
  std::optional<UINT> answer;
  std::string source = "script";
  {
    // The sources are asked in order: the script, the answer file, then the user if the automation
    // waits for one. With none of them the menu counts as cancelled.
    std::lock_guard g(script_lock);
    if (!script.empty()) answer = script.front(), script.pop_front();
  }
  if (!answer && (answer = answer_from_file())) source = "file";
  if (!answer && automation::waits_for_user()) {
    auto t = std::make_shared<Tracked>(Tracked{hMenu, hwnd, GetCurrentThreadId(), std::nullopt});
    {
      std::lock_guard g(tracked_lock);
      tracked.push_back(t);
    }
    // Announced once the entry is in the list, so an observer who reacts to it finds the menu in
    // tracked_menu_json.
    changed(hwnd, "menu-tracking");
    MSG msg;
    for (;;) {
      {
        std::lock_guard g(tracked_lock);
        // Looked at before each wait. An answer given just after this test is not lost, since its
        // WM_NULL stays in the queue and ends the wait below.
        if (t->answer) break;
      }
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        // WM_QUIT was meant for the program's own message loop; it is posted again so that loop
        // still ends, and the menu closes without a choice.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      // Dispatching keeps the thread's windows working while the menu is open.
      DispatchMessageW(&msg);
    }
    {
      std::lock_guard g(tracked_lock);
      answer = t->answer.value_or(0);
      // Removes this entry by its pointer, wherever it stands among nested ones.
      std::erase(tracked, t);
    }
    changed(hwnd, "menu-tracking");
    source = "user";
  }
  if (!answer) answer = 0u, source = "cancel";
  // An answer from the script or the file was not checked before, and the menu may have changed
  // since the user's choice, so a command not choosable now becomes 0. The log below records that
  // final value.
  if (*answer && !choosable(hMenu, *answer)) answer = 0u;
  zrt::jsonl::append(zrt::root::subdir("log") / "popup-menus.jsonl",
                     {{"pid", int64_t{GetCurrentProcessId()}},
                      {"owner", static_cast<int64_t>(reinterpret_cast<uintptr_t>(hwnd))},
                      {"x", int64_t{x}},
                      {"y", int64_t{y}},
                      {"flags", int64_t{uFlags}},
                      {"answer", int64_t{*answer}},
                      {"source", source},
                      {"time", zrt::jsonl::utc_timestamp()}});
  // With TPM_RETURNCMD the caller gets the command itself and no WM_COMMAND is posted. Otherwise
  // the command is posted to the owner, to be handled after this call, and the result just says
  // whether something was chosen.
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(*answer);
  if (*answer) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(*answer, 0), 0);
  return *answer ? TRUE : FALSE;
}

ZRT_API BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}
