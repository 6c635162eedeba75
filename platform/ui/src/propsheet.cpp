// Property sheets and wizards. A sheet is a dialog of the toolkit: a tab control
// (or, in a wizard, Back/Next/Finish) and its buttons; each page is a child
// dialog (DS_CONTROL) made when it is first activated, with WM_INITDIALOG's
// lParam the sheet's copy of the page's record. Pages answer notifications
// through DWLP_MSGRESULT.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/msgbox.h"

// Builds a sheet's dialog from its pages and moves between them by asking the pages themselves.
// CreatePropertySheetPageW copies a caller's record into a handle, and PropertySheetW gathers
// handles, lays out a template and creates the dialog, whose sheet_proc serves buttons, tabs and
// PSM_ messages. Changes of page go through leave_current, which may be refused, and then
// activate, which makes the page's window when needed. A sheet owns its page handles from the time
// it accepts them and destroys them at WM_NCDESTROY or on a failed start. Page handlers run inside
// these calls and can call back into the sheet.
struct _PSP {
  // dwSize bytes of the caller's record (at least our whole record, zero-filled).
  std::vector<std::byte> record;
  HWND hwnd = nullptr;
  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

namespace zrt::ui {
namespace {

// Bounds the dwSize a caller may claim, since that number sets both the allocation and the bytes
// copied.
constexpr DWORD kMaxPageRecord = 64 * 1024;
// layout creates these two texts just for wizards with a header; show_header takes a missing title
// control to mean there is none.
constexpr int kHeaderTitleId = 0x3026;
constexpr int kHeaderSubtitleId = 0x3027;

std::mutex& pages_lock() {
  static std::mutex m;
  return m;
}
// A handle is in this set from the end of its creation until its destruction begins. Access needs
// pages_lock.
std::set<HPROPSHEETPAGE>& live_pages() {
  static std::set<HPROPSHEETPAGE> s;
  return s;
}
bool is_live(HPROPSHEETPAGE h) {
  // Compares the pointer value without following it, so a handle that was already destroyed can be
  // asked about.
  std::lock_guard g(pages_lock());
  return live_pages().count(h) != 0;
}

std::u16string resource_text(HINSTANCE instance, LPCWSTR s) {
  if (!s) return {};
  // An integer resource stands for a string table entry, read up to 255 characters; a real pointer
  // is copied as text. Null and a failed load both give an empty string.
  if (!IS_INTRESOURCE(s)) return s;
  WCHAR buf[256];
  int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(s)), buf, 256);
  return std::u16string(buf, static_cast<size_t>(std::max(0, n)));
}

const DLGTEMPLATEW* page_template(PROPSHEETPAGEW& p, UINT& id) {
  id = 0;
  if (p.dwFlags & PSP_DLGINDIRECT) {
    // A null in-memory template sets the last error itself, because resolve's callers report the
    // failure from there.
    if (!p.pResource) SetLastError(ERROR_INVALID_PARAMETER);
    return p.pResource;
  }
  return find_template(p.hInstance, p.pszTemplate, id);
}

// One page of a sheet. tmpl is filled by resolve and is needed before layout or make_page reads
// it; hwnd() stays null until the page is first activated, and dirty follows PSM_CHANGED and
// PSM_UNCHANGED.
struct SheetPage {
  HPROPSHEETPAGE handle = nullptr;
  const DLGTEMPLATEW* tmpl = nullptr;
  UINT template_id = 0;
  bool dirty = false;
  HWND hwnd() const { return handle ? handle->hwnd : nullptr; }
};

// The state of one sheet, shared between the dialog window and PropertySheetW. The window's share
// keeps a modeless sheet alive after PropertySheetW has returned.
struct Sheet : Control {
  DWORD flags = 0;
  bool wizard = false;
  bool modeless = false;
  HINSTANCE instance = nullptr;
  PFNPROPSHEETCALLBACK callback = nullptr;
  std::vector<SheetPage> pages;
  // An index into pages, or -1 when no page is current: before the first activation, after a
  // modeless sheet ends, or when the current page is removed and no other accepts.
  int cur = -1;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  RECT page_rect{};
  // Stays true after a successful Apply, so that cancelling later still reports that something was
  // saved.
  bool saved = false;
  bool other_changed = false;  // PSM_CHANGED for a window that is no page
  DWORD wizbuttons = PSWIZB_BACK | PSWIZB_NEXT;
  bool finish_text = false;
  bool ended = false;
  INT_PTR result = 0;
  INT_PTR restart = 0;  // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM asked by a page
  int activating = 0;   // depth of page jumps from PSN_SETACTIVE

  bool any_changed() const {
    return other_changed || std::any_of(pages.begin(), pages.end(), [](auto& p) { return p.dirty; });
  }
  void dump(Json& out) const override {
    Json s;
    s.flag("wizard", wizard);
    s.number("pages", static_cast<int64_t>(pages.size()));
    s.number("current", cur);
    s.flag("changed", any_changed());
    if (wizard) s.number("wizard_buttons", wizbuttons);
    out.raw("sheet", s.str());
  }
};

// The returned share keeps the Sheet alive for the length of a message, even if a page handler
// destroys the window meanwhile.
std::shared_ptr<Sheet> sheet_of(HWND hwnd) { return model_of<Sheet>(hwnd); }

LRESULT notify_page(Sheet& s, HWND page, UINT code, LPARAM lp = 0) {
  // No page answers 0, the same as a page that agrees, so callers need no case of their own for
  // it.
  if (!page) return 0;
  PSHNOTIFY n{{s.hwnd, 0, code}, lp};
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

HWND current_page(const Sheet& s) { return s.cur >= 0 ? s.pages[size_t(s.cur)].hwnd() : nullptr; }

// Makes a page's window at its first activation; false when it cannot be made.
bool make_page(Sheet& s, SheetPage& p) {
  if (p.hwnd()) return true;
  PROPSHEETPAGEW* psp = p.handle->psp();
  // A page callback that returns 0 for PSPCB_CREATE refuses the page before a window exists.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp))
    return false;
  // The styles are changed in a copy, because the template belongs to the caller or its module.
  // The result is a hidden child without a frame, which activate shows once the page has accepted.
  DLGTEMPLATEW t = *p.tmpl;
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                         WS_DISABLED | DS_CENTER)) |
            WS_CHILD | DS_CONTROL;
  t.menu = nullptr;
  HWND page = create_dialog(psp->hInstance, &t, p.template_id, s.hwnd, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp),
                            false);
  if (!page) return false;
  p.handle->hwnd = page;
  // The page takes the sheet's page area in pixels, whatever size its own template asked for, so
  // all pages fill the same place.
  MoveWindow(page, s.page_rect.left, s.page_rect.top, s.page_rect.right - s.page_rect.left,
             s.page_rect.bottom - s.page_rect.top, FALSE);
  return true;
}

void show_header(Sheet& s, SheetPage& p) {
  HWND title = GetDlgItem(s.hwnd, kHeaderTitleId);
  if (!title) return;
  PROPSHEETPAGEW* psp = p.handle->psp();
  // An older, shorter record ends before the header fields, so it gets empty texts rather than a
  // reading of them.
  bool full = psp->dwSize > offsetof(PROPSHEETPAGEW, pszHeaderSubTitle);
  bool hide = (psp->dwFlags & PSP_HIDEHEADER) != 0;
  auto text = [&](DWORD flag, LPCWSTR str) {
    return full && !hide && (psp->dwFlags & flag) ? resource_text(psp->hInstance, str) : std::u16string();
  };
  SetWindowTextW(title, text(PSP_USEHEADERTITLE, psp->pszHeaderTitle).c_str());
  SetDlgItemTextW(s.hwnd, kHeaderSubtitleId, text(PSP_USEHEADERSUBTITLE, psp->pszHeaderSubTitle).c_str());
}

void set_wizard_buttons(Sheet& s, DWORD flags) {
  // Remembered so that PSM_SETFINISHTEXTW can run this again with the same flags.
  s.wizbuttons = flags;
  HWND back = GetDlgItem(s.hwnd, IDC_PS_BACK), next = GetDlgItem(s.hwnd, IDC_PS_NEXT),
       finish = GetDlgItem(s.hwnd, IDC_PS_FINISH);
  // Without PSH_WIZARDHASFINISH, Finish replaces Next: PSWIZB_NEXT shows Next alone, while
  // PSWIZB_FINISH shows Finish and hides Next. A finish text set by the program hides both Back
  // and Next for good.
  bool finish_shown = s.finish_text || (s.flags & PSH_WIZARDHASFINISH) || (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH));
  bool next_shown = !s.finish_text && (!finish_shown || (s.flags & PSH_WIZARDHASFINISH));
  EnableWindow(back, (flags & PSWIZB_BACK) && !s.finish_text);
  ShowWindow(back, s.finish_text ? SW_HIDE : SW_SHOW);
  EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
  ShowWindow(next, next_shown ? SW_SHOW : SW_HIDE);
  EnableWindow(finish, s.finish_text || (flags & PSWIZB_FINISH) ||
                           ((s.flags & PSH_WIZARDHASFINISH) && !(flags & PSWIZB_DISABLEDFINISH)));
  ShowWindow(finish, finish_shown ? SW_SHOW : SW_HIDE);
  // Enter should reach a button that works: Finish becomes the default when it is enabled and Next
  // is hidden, or when it is shown and Next is disabled. Otherwise Next is the default.
  HWND def = finish_shown && IsWindowEnabled(finish) && !next_shown ? finish : next;
  if (next_shown && !IsWindowEnabled(next) && finish_shown) def = finish;
  SendMessageW(s.hwnd, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(def)), 0);
  changed(s.hwnd, "sheet");
}

int index_of_id(const Sheet& s, LRESULT id) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    auto* t = s.pages[i].handle->psp()->pszTemplate;
    // A page is named by number when its template is a resource id, so an answer of 101 finds the
    // page made from template 101. Callers deal with the special answers 0 and -1 before coming
    // here.
    bool by_id = !(s.pages[i].handle->psp()->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(t);
    if (by_id && static_cast<LRESULT>(reinterpret_cast<uintptr_t>(t)) == id) return static_cast<int>(i);
    // A page of a record in memory can be named by its record, as Windows lets it.
    if (!by_id && reinterpret_cast<LRESULT>(s.pages[i].tmpl) == id) return static_cast<int>(i);
  }
  return -1;
}

// Activates a page: PSN_SETACTIVE, then it is shown in place of the current one.
// In a wizard -1 refuses it and a page id sends the activation there. False
// when no page was activated.
bool activate(Sheet& s, int index, int step) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  SheetPage& p = s.pages[size_t(index)];
  // The window has to exist before PSN_SETACTIVE, since the notification is sent to it.
  if (!make_page(s, p)) return false;
  HWND page = p.hwnd();
  LRESULT r = notify_page(s, page, PSN_SETACTIVE);
  // The page's handler may have destroyed the sheet, and then nothing more may be done with its
  // windows.
  if (!IsWindow(s.hwnd)) return false;
  if (s.wizard && r == -1) return false;
  // Two pages that keep sending the activation to each other would recurse without end. After
  // eight jumps the answer is ignored and the page reached is shown. An unknown id, or the page's
  // own, also just shows this page.
  if (s.wizard && r != 0 && s.activating < 8) {
    int to = index_of_id(s, r);
    if (to >= 0 && to != index) {
      ++s.activating;
      bool ok = activate(s, to, step);
      --s.activating;
      return ok;
    }
  }
  HWND old = current_page(s);
  HWND focus = GetFocus();
  // Worked out before the old page is hidden. Focus on a tab or a button stays there while that
  // control is visible; focus inside the old page must move to the new one.
  bool focus_in_old = !focus || focus == s.hwnd || (old && (focus == old || IsChild(old, focus)));
  s.cur = index;
  show_header(s, p);
  ShowWindow(page, SW_SHOW);
  if (old && old != page) ShowWindow(old, SW_HIDE);
  if (s.tab) SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (focus_in_old || !IsWindowVisible(focus)) {
    HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
    SetFocus(first ? first : page);
  }
  changed(s.hwnd, "sheet");
  return true;
}

// Activates the first page from `index` on in the direction of `step` that accepts it.
bool activate_from(Sheet& s, int index, int step) {
  // step must be 1 or -1. From index 2 of five pages with step 1, pages 2, 3 and 4 are tried in
  // turn.
  for (int i = index; i >= 0 && i < static_cast<int>(s.pages.size()); i += step)
    if (activate(s, i, step)) return true;
  return false;
}

// PSN_KILLACTIVE to the current page; false when it keeps the activation.
bool leave_current(Sheet& s) {
  HWND page = current_page(s);
  // A non-zero answer means the page wants to stay, for example because its input is not valid.
  return !page || !notify_page(s, page, PSN_KILLACTIVE);
}

bool set_cur_sel(Sheet& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  // Choosing the current page succeeds without notifying it.
  if (index == s.cur) return true;
  if (!leave_current(s)) return false;
  return activate(s, index, index > s.cur ? 1 : -1);
}

void end_sheet(Sheet& s, INT_PTR result) {
  s.ended = true;
  s.result = result;
  if (s.modeless) {
    // A modeless sheet stays until its program destroys it; no page is current any more.
    s.cur = -1;
    changed(s.hwnd, "sheet");
  } else {
    EndDialog(s.hwnd, result);
  }
}

// PSN_APPLY to every page made so far; false when one refused.
bool apply_all(Sheet& s, bool closing) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    HWND page = s.pages[i].hwnd();
    // A page that was not opened has no window and no edits, so it is not asked.
    if (!page) continue;
    LRESULT r = notify_page(s, page, PSN_APPLY, closing);
    // Both refusals end the round with the changed marks left as they were, though pages asked
    // earlier have applied already. PSNRET_INVALID also tries to bring the refusing page to the
    // front.
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    if (r == PSNRET_INVALID) {
      set_cur_sel(s, static_cast<int>(i));
      return false;
    }
  }
  s.saved = true;
  s.other_changed = false;
  for (auto& p : s.pages) p.dirty = false;
  if (HWND apply = GetDlgItem(s.hwnd, IDC_PS_APPLYNOW)) EnableWindow(apply, FALSE);
  changed(s.hwnd, "sheet");
  return true;
}

// A restart request outranks the rest; otherwise 1 means something was saved and 0 that nothing
// was. Apply followed by Cancel therefore gives 1.
INT_PTR closing_result(const Sheet& s) { return s.restart ? s.restart : (s.saved ? 1 : 0); }

void press_ok(Sheet& s) {
  // The current page gets its chance to reject its input before any page is told to apply.
  if (!leave_current(s)) return;
  if (apply_all(s, true)) end_sheet(s, closing_result(s));
}

void press_apply(Sheet& s) {
  if (leave_current(s)) apply_all(s, false);
}

void press_cancel(Sheet& s, bool close_box) {
  // A non-zero answer to PSN_QUERYCANCEL keeps the sheet open, and no page has been reset by then.
  if (HWND page = current_page(s); page && notify_page(s, page, PSN_QUERYCANCEL)) return;
  for (auto& p : s.pages)
    if (p.hwnd()) notify_page(s, p.hwnd(), PSN_RESET, close_box);
  end_sheet(s, closing_result(s));
}

// Back or Next: the page may stay (-1) or name the page to go to; else the
// neighbour in that direction that accepts the activation.
void press_move(Sheet& s, UINT code, int step) {
  LRESULT r = notify_page(s, current_page(s), code);
  // The page is asked twice: first about the direction, then through PSN_KILLACTIVE whether it may
  // be left.
  if (r == -1 || !leave_current(s)) return;
  if (r != 0) {
    int to = index_of_id(s, r);
    if (to >= 0) activate(s, to, step);
    // When the page named a target, the neighbours are not tried, even if the target is unknown or
    // refuses.
    return;
  }
  activate_from(s, s.cur + step, step);
}

void press_finish(Sheet& s) {
  HWND page = current_page(s);
  // A non-zero answer keeps the wizard open. Finishing sends neither PSN_KILLACTIVE nor PSN_APPLY;
  // the last page alone is asked.
  if (notify_page(s, page, PSN_WIZFINISH)) return;
  s.saved = true;
  end_sheet(s, closing_result(s));
}

void press(Sheet& s, int button) {
  // Clicks and PSM_PRESSBUTTON both come through here, so a program cannot press a button that is
  // missing or disabled. Help is sent without this check.
  auto enabled = [&](int id) {
    HWND b = GetDlgItem(s.hwnd, id);
    return b && IsWindowEnabled(b);
  };
  switch (button) {
    case PSBTN_BACK: if (s.wizard && enabled(IDC_PS_BACK)) press_move(s, PSN_WIZBACK, -1); break;
    case PSBTN_NEXT: if (s.wizard && enabled(IDC_PS_NEXT)) press_move(s, PSN_WIZNEXT, 1); break;
    case PSBTN_FINISH: if (s.wizard && enabled(IDC_PS_FINISH)) press_finish(s); break;
    case PSBTN_OK: if (!s.wizard && enabled(IDOK)) press_ok(s); break;
    case PSBTN_APPLYNOW: if (!s.wizard && enabled(IDC_PS_APPLYNOW)) press_apply(s); break;
    case PSBTN_CANCEL: if (enabled(IDCANCEL)) press_cancel(s, false); break;
    case PSBTN_HELP: notify_page(s, current_page(s), PSN_HELP); break;
    default: break;
  }
}

int page_index(const Sheet& s, HWND page) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (page && s.pages[i].hwnd() == page) return static_cast<int>(i);
  return -1;
}

int handle_index(const Sheet& s, HPROPSHEETPAGE h) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (h && s.pages[i].handle == h) return static_cast<int>(i);
  return -1;
}

std::u16string tab_text(SheetPage& p) {
  PROPSHEETPAGEW* psp = p.handle->psp();
  // Without PSP_USETITLE the caption of the page's dialog template serves. PropertySheetW compares
  // the same text when a start page is given by name.
  if (psp->dwFlags & PSP_USETITLE) return resource_text(psp->hInstance, psp->pszTitle);
  return p.tmpl && p.tmpl->title ? std::u16string(p.tmpl->title) : std::u16string();
}

void add_tab(Sheet& s, int at) {
  if (!s.tab) return;
  std::u16string text = tab_text(s.pages[size_t(at)]);
  TCITEMW it{TCIF_TEXT, 0, 0, text.data(), 0, -1, 0};
  SendMessageW(s.tab, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&it));
}

// A page handle's resolved template; false (with the last error) when there is none.
bool resolve(SheetPage& p) {
  p.tmpl = page_template(*p.handle->psp(), p.template_id);
  return p.tmpl != nullptr;
}

void remove_page(Sheet& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return;
  // Later pages are tried before earlier ones. This happens before the erase, while the indexes
  // still match; PSN_KILLACTIVE is not sent, so the page cannot object.
  if (i == s.cur && !activate_from(s, i + 1, 1) && !activate_from(s, i - 1, -1)) s.cur = -1;
  HPROPSHEETPAGE h = s.pages[size_t(i)].handle;
  s.pages.erase(s.pages.begin() + i);
  // Removing page 1 while page 3 is current leaves that same page at index 2.
  if (s.cur > i) --s.cur;
  if (s.tab) SendMessageW(s.tab, TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
  if (s.tab && s.cur >= 0) SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.cur), 0);
  // Comes after the erase, so the sheet no longer lists the page while its window and callback are
  // being dealt with.
  DestroyPropertySheetPage(h);
  changed(s.hwnd, "sheet");
}

INT_PTR answer(HWND hwnd, LRESULT value) {
  // A dialog procedure's return value just says whether it handled the message; the real answer to
  // the sender travels in DWLP_MSGRESULT.
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK sheet_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // lParam points at PropertySheetW's own shared pointer, which is copied into the window here.
    // Messages that arrive earlier find no sheet and get FALSE.
    auto* owner = reinterpret_cast<std::shared_ptr<Sheet>*>(lp);
    (*owner)->hwnd = hwnd;
    std::lock_guard g(state().lock);
    if (auto w = window_locked(hwnd)) w->control = *owner;
    return FALSE;
  }
  auto s = sheet_of(hwnd);
  if (!s) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      switch (LOWORD(wp)) {
        // A wizard has no OK button, so the IDOK command acts as Next there.
        case IDOK: press(*s, s->wizard ? PSBTN_NEXT : PSBTN_OK); return TRUE;
        case IDCANCEL: press(*s, PSBTN_CANCEL); return TRUE;
        case IDC_PS_APPLYNOW: press(*s, PSBTN_APPLYNOW); return TRUE;
        case IDHELP: press(*s, PSBTN_HELP); return TRUE;
        case IDC_PS_BACK: press(*s, PSBTN_BACK); return TRUE;
        case IDC_PS_NEXT: press(*s, PSBTN_NEXT); return TRUE;
        case IDC_PS_FINISH: press(*s, PSBTN_FINISH); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      // The close box means Cancel while that button is enabled. After PSM_CANCELTOCLOSE it means
      // OK in a tabbed sheet, and in a wizard it does nothing.
      if (cancel && IsWindowEnabled(cancel)) press_cancel(*s, true);
      else if (!s->wizard) press_ok(*s);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<const NMHDR*>(lp);
      if (!h || h->hwndFrom != s->tab) return FALSE;
      // TRUE tells the tab control to keep its selection, which happens when the current page
      // refuses to be left.
      if (h->code == TCN_SELCHANGING) return answer(hwnd, leave_current(*s) ? FALSE : TRUE);
      if (h->code == TCN_SELCHANGE) {
        int to = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
        // By now the tab has moved, so a failed activation has to set the selection back to the
        // page still shown.
        if (!activate(*s, to, to > s->cur ? 1 : -1) && s->cur >= 0)
          SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->cur), 0);
        return TRUE;
      }
      return FALSE;
    }
    case PSM_SETCURSEL: {
      // A page handle takes precedence, and the index in wParam counts when the handle is null. An
      // unknown handle gives -1, which set_cur_sel rejects.
      int i = lp ? handle_index(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      return answer(hwnd, set_cur_sel(*s, i));
    }
    case PSM_SETCURSELID: return answer(hwnd, set_cur_sel(*s, index_of_id(*s, lp)));
    case PSM_CHANGED: {
      int i = page_index(*s, reinterpret_cast<HWND>(wp));
      if (i >= 0) s->pages[size_t(i)].dirty = true;
      else s->other_changed = true;
      if (HWND apply = GetDlgItem(hwnd, IDC_PS_APPLYNOW)) EnableWindow(apply, TRUE);
      changed(hwnd, "sheet");
      return answer(hwnd, TRUE);
    }
    case PSM_UNCHANGED: {
      int i = page_index(*s, reinterpret_cast<HWND>(wp));
      if (i >= 0) s->pages[size_t(i)].dirty = false;
      else s->other_changed = false;
      // Apply is greyed once nothing is marked any more, not merely this page.
      if (HWND apply = GetDlgItem(hwnd, IDC_PS_APPLYNOW); apply && !s->any_changed()) EnableWindow(apply, FALSE);
      changed(hwnd, "sheet");
      return answer(hwnd, 0);
    }
    case PSM_APPLY: press_apply(*s); return answer(hwnd, !s->any_changed());
    // The requests are combined by OR. ID_PSREBOOTSYSTEM contains the bit of ID_PSRESTARTWINDOWS,
    // so a reboot wins in whichever order they come.
    case PSM_RESTARTWINDOWS: s->restart |= ID_PSRESTARTWINDOWS; return answer(hwnd, 0);
    case PSM_REBOOTSYSTEM: s->restart |= ID_PSREBOOTSYSTEM; return answer(hwnd, 0);
    case PSM_CANCELTOCLOSE:
      // The disabled button is also what WM_CLOSE tests to choose between Cancel and OK.
      EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
      if (!s->wizard) SetDlgItemTextW(hwnd, IDOK, u"Close");
      return answer(hwnd, 0);
    case PSM_QUERYSIBLINGS:
      for (auto& p : s->pages)
        if (p.hwnd())
          if (LRESULT r = SendMessageW(p.hwnd(), PSM_QUERYSIBLINGS, wp, lp)) return answer(hwnd, r);
      return answer(hwnd, 0);
    case PSM_SETTITLEW: {
      std::u16string t = resource_text(s->instance, reinterpret_cast<LPCWSTR>(lp));
      if (wp & PSH_PROPTITLE) t += u" Properties";
      SetWindowTextW(hwnd, t.c_str());
      return answer(hwnd, 0);
    }
    case PSM_SETWIZBUTTONS:
      if (s->wizard) set_wizard_buttons(*s, static_cast<DWORD>(lp));
      return answer(hwnd, 0);
    case PSM_SETFINISHTEXTW:
      if (s->wizard) {
        s->finish_text = true;
        SetDlgItemTextW(hwnd, IDC_PS_FINISH, resource_text(s->instance, reinterpret_cast<LPCWSTR>(lp)).c_str());
        set_wizard_buttons(*s, s->wizbuttons);
      }
      return answer(hwnd, 0);
    case PSM_PRESSBUTTON: press(*s, static_cast<int>(wp)); return answer(hwnd, 0);
    case PSM_GETCURRENTPAGEHWND: return answer(hwnd, reinterpret_cast<LRESULT>(current_page(*s)));
    case PSM_GETTABCONTROL: return answer(hwnd, reinterpret_cast<LRESULT>(s->tab));
    case PSM_ISDIALOGMESSAGE: return answer(hwnd, IsDialogMessageW(hwnd, reinterpret_cast<LPMSG>(lp)));
    // A modeless sheet's owner can ask at any time; -1 means that it has not ended yet.
    case PSM_GETRESULT: return answer(hwnd, s->ended ? s->result : -1);
    case PSM_HWNDTOINDEX: return answer(hwnd, page_index(*s, reinterpret_cast<HWND>(wp)));
    case PSM_INDEXTOHWND:
      return answer(hwnd, wp < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wp].hwnd()) : 0);
    case PSM_PAGETOINDEX: return answer(hwnd, handle_index(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_INDEXTOPAGE:
      return answer(hwnd, wp < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wp].handle) : 0);
    case PSM_IDTOINDEX: return answer(hwnd, index_of_id(*s, lp));
    case PSM_INDEXTOID: {
      if (wp >= s->pages.size()) return answer(hwnd, 0);
      auto* psp = s->pages[wp].handle->psp();
      return answer(hwnd, psp->dwFlags & PSP_DLGINDIRECT ? reinterpret_cast<LRESULT>(s->pages[wp].tmpl)
                                                         : reinterpret_cast<LRESULT>(psp->pszTemplate));
    }
    case PSM_ADDPAGE: {
      auto h = reinterpret_cast<HPROPSHEETPAGE>(lp);
      // The handle is checked before it is followed. When the page is turned down, it is not
      // stored, so it still belongs to the caller.
      if (!is_live(h) || s->pages.size() >= MAXPROPPAGES) return answer(hwnd, FALSE);
      SheetPage p{h};
      if (!resolve(p)) return answer(hwnd, FALSE);
      s->pages.push_back(p);
      add_tab(*s, static_cast<int>(s->pages.size()) - 1);
      changed(hwnd, "sheet");
      return answer(hwnd, TRUE);
    }
    case PSM_REMOVEPAGE: {
      int i = lp ? handle_index(*s, reinterpret_cast<HPROPSHEETPAGE>(lp)) : static_cast<int>(wp);
      remove_page(*s, i);
      return answer(hwnd, 0);
    }
    case WM_NCDESTROY:
      // The sheet destroys the pages it was given, as Windows does.
      for (auto& p : s->pages) {
        // With the window forgotten, DestroyPropertySheetPage skips its own DestroyWindow while
        // the sheet is being torn down, and still releases the record.
        p.handle->hwnd = nullptr;
        DestroyPropertySheetPage(p.handle);
      }
      // PropertySheetW may still hold this Sheet, and must not find handles in it that have been
      // deleted.
      s->pages.clear();
      return FALSE;
    default: return FALSE;
  }
}

// The sheet's template in dialog units: the largest page, the tabs or the
// wizard's header around it, and a row of buttons.
struct SheetLayout {
  std::vector<DLGITEMTEMPLATEW> items;
  RECT page{};
  short cx = 0, cy = 0;
};

SheetLayout layout(const Sheet& s) {
  SheetLayout l;
  short pcx = 212, pcy = 114;
  // The page area starts at 212 x 114 and grows to the largest template in each direction, so tmpl
  // must have been resolved for every page.
  for (auto& p : s.pages) pcx = std::max(pcx, p.tmpl->cx), pcy = std::max(pcy, p.tmpl->cy);
  auto button = [&](int id, const char16_t* text, short x, short y, DWORD extra) {
    l.items.push_back({WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | extra, 0, x, y, 50, 14, static_cast<WORD>(id),
                       MAKEINTRESOURCEW(0x0080), text});
  };
  // One page with PSP_HASHELP is enough to give the whole sheet a Help button.
  bool help = (s.flags & PSH_HASHELP) ||
              std::any_of(s.pages.begin(), s.pages.end(), [](auto& p) { return p.handle->psp()->dwFlags & PSP_HASHELP; });
  if (s.wizard) {
    short top = 0;
    if ((s.flags & PSH_WIZARD97) && (s.flags & PSH_HEADER)) {
      l.items.push_back({WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 4, short(pcx - 14), 10, kHeaderTitleId,
                         MAKEINTRESOURCEW(0x0082), u""});
      l.items.push_back({WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 14, 15, short(pcx - 21), 10, kHeaderSubtitleId,
                         MAKEINTRESOURCEW(0x0082), u""});
      top = 30;
    }
    l.page = {0, top, pcx, short(top + pcy)};
    short y = short(top + pcy + 8);
    // Buttons are placed from right to left. With a width of 212 and no Help, Cancel is at 155,
    // Next at 98 and Back at 48, touching Next.
    short x = short(pcx - 7 - 50);
    if (help) button(IDHELP, u"Help", x, y, 0), x = short(x - 57);
    button(IDCANCEL, u"Cancel", x, y, 0);
    x = short(x - 57);
    button(IDC_PS_FINISH, u"Finish", x, y, 0);
    button(IDC_PS_NEXT, u"Next >", x, y, BS_DEFPUSHBUTTON);
    button(IDC_PS_BACK, u"< Back", short(x - 50), y, 0);
    l.cx = pcx;
    l.cy = short(y + 14 + 7);
  } else {
    l.items.push_back({WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 4, 4, short(pcx + 8), short(pcy + 20), IDC_PS_TABCONTROL,
                       WC_TABCONTROLW, u""});
    // The page lies inside the tab control, which starts at (4,4); the larger offset at the top
    // leaves room for the row of tabs.
    l.page = {8, 20, short(8 + pcx), short(20 + pcy)};
    short y = short(pcy + 30);
    // Lines the last button up with the tab control's right edge: for a width of 212 it spans 174
    // to 224. Absent buttons leave no gap, as x moves on just when one is added.
    short x = short(pcx + 12 - 50);
    if (help) button(IDHELP, u"Help", x, y, 0), x = short(x - 54);
    if (!(s.flags & PSH_NOAPPLYNOW)) button(IDC_PS_APPLYNOW, u"Apply", x, y, WS_DISABLED), x = short(x - 54);
    button(IDCANCEL, u"Cancel", x, y, 0);
    button(IDOK, u"OK", short(x - 54), y, BS_DEFPUSHBUTTON);
    l.cx = short(pcx + 16);
    l.cy = short(y + 14 + 6);
  }
  return l;
}

}  // namespace
}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW p) {
  if (!p || p->dwSize < PROPSHEETPAGEW_V1_SIZE || p->dwSize > kMaxPageRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* h = new _PSP;
  // Room for the whole current structure even when the caller's is older and shorter, with zeros
  // in the fields it lacks. A longer record keeps its extra bytes, so a page can carry data of its
  // own.
  h->record.assign(std::max<size_t>(p->dwSize, sizeof(PROPSHEETPAGEW)), std::byte{0});
  std::memcpy(h->record.data(), p, p->dwSize);
  PROPSHEETPAGEW* psp = h->psp();
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) ++*psp->pcRefParent;
  // The callback gets the copy, the same address that later reaches PSPCB_RELEASE and the page's
  // WM_INITDIALOG.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_ADDREF, psp);
  std::lock_guard g(pages_lock());
  live_pages().insert(h);
  return h;
}

ZRT_API BOOL DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  {
    std::lock_guard g(pages_lock());
    // Removing the handle under the lock lets one caller through; a second destruction finds
    // nothing and fails. The rest runs unlocked, because callbacks may create or destroy pages.
    if (!live_pages().erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // The window goes before the record, since its dialog procedure was given a pointer into that
  // record.
  if (h->hwnd && IsWindow(h->hwnd)) DestroyWindow(h->hwnd);
  PROPSHEETPAGEW* psp = h->psp();
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent && *psp->pcRefParent) --*psp->pcRefParent;
  delete h;
  return TRUE;
}

ZRT_API INT_PTR PropertySheetW(LPCPROPSHEETHEADERW h) {
  // Two header sizes are accepted, and the page source that the flags select, records or handles,
  // must be present.
  if (!h || (h->dwSize != sizeof(PROPSHEETHEADERW) && h->dwSize != PROPSHEETHEADERW_V1_SIZE) || h->nPages == 0 ||
      h->nPages > MAXPROPPAGES || (!(h->dwFlags & PSH_PROPSHEETPAGE) ? !h->phpage : !h->ppsp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto s = std::make_shared<Sheet>();
  s->flags = h->dwFlags;
  s->wizard = (h->dwFlags & (PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE)) != 0;
  s->modeless = (h->dwFlags & PSH_MODELESS) != 0;
  s->instance = h->hInstance;
  s->callback = (h->dwFlags & PSH_USECALLBACK) ? h->pfnCallback : nullptr;
  // Pages given as records are made into handles here; handles given are the sheet's from now on.
  auto drop_pages = [&] {
    // Handles passed in by the caller and already taken are destroyed too, not just those made
    // from records.
    for (auto& p : s->pages) DestroyPropertySheetPage(p.handle);
    s->pages.clear();
  };
  // Records follow each other, each dwSize bytes long.
  auto* next_record = reinterpret_cast<const std::byte*>(h->ppsp);
  for (UINT i = 0; i < h->nPages; ++i) {
    HPROPSHEETPAGE page = nullptr;
    if (h->dwFlags & PSH_PROPSHEETPAGE) {
      auto* rec = reinterpret_cast<LPCPROPSHEETPAGEW>(next_record);
      page = CreatePropertySheetPageW(rec);
      // The next record is found from this one's dwSize, not from sizeof, because records may be
      // shorter or carry extra data. Creation has checked the size by now.
      if (page) next_record += rec->dwSize;
    } else {
      page = is_live(h->phpage[i]) ? h->phpage[i] : nullptr;
      if (!page) SetLastError(ERROR_INVALID_PARAMETER);
    }
    if (!page) {
      // The error is saved first, since destroying pages runs callbacks that can overwrite it.
      DWORD e = GetLastError();
      drop_pages();
      SetLastError(e);
      return -1;
    }
    s->pages.push_back(SheetPage{page});
    if (!resolve(s->pages.back())) {
      DWORD e = GetLastError();
      drop_pages();
      SetLastError(e ? e : ERROR_RESOURCE_NAME_NOT_FOUND);
      return -1;
    }
  }
  SheetLayout l = layout(*s);
  std::u16string caption = resource_text(h->hInstance, h->pszCaption);
  if ((h->dwFlags & PSH_PROPTITLE) && !s->wizard) caption += u" Properties";
  DLGTEMPLATEW t{};
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER |
            ((s->wizard || (h->dwFlags & PSH_NOCONTEXTHELP)) ? 0u : DS_CONTEXTHELP);
  t.dwExtendedStyle = WS_EX_CONTROLPARENT;
  t.cdit = static_cast<WORD>(l.items.size());
  t.cx = l.cx;
  t.cy = l.cy;
  t.title = caption.c_str();
  t.pointsize = 8;
  t.typeface = u"MS Shell Dlg";
  // The template borrows the items and the caption, so l and caption must live until create_dialog
  // has returned.
  t.items = l.items.data();
  // The program may alter the template here, before a window is made from it.
  if (s->callback) s->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&t));
  HWND sheet = create_dialog(h->hInstance, &t, 0, h->hwndParent, sheet_proc, reinterpret_cast<LPARAM>(&s),
                             !s->modeless);
  if (!sheet) {
    DWORD e = GetLastError();
    drop_pages();
    SetLastError(e);
    return -1;
  }
  // Null in a wizard, which the tab code takes as having no tabs to update.
  s->tab = GetDlgItem(sheet, IDC_PS_TABCONTROL);
  s->page_rect = l.page;
  // Turns dialog units into pixels. It has to be done before the first activation, because
  // make_page places the page by this rectangle.
  MapDialogRect(sheet, &s->page_rect);
  for (int i = 0; i < static_cast<int>(s->pages.size()); ++i) add_tab(*s, i);
  if (s->callback) s->callback(sheet, PSCB_INITIALIZED, 0);
  // Set before the first page is activated, so the buttons that page chooses in PSN_SETACTIVE are
  // not overwritten.
  if (s->wizard) set_wizard_buttons(*s, s->wizbuttons);
  int start = 0;
  if (h->dwFlags & PSH_USEPSTARTPAGE) {
    std::u16string want = resource_text(h->hInstance, h->pStartPage);
    for (size_t i = 0; i < s->pages.size(); ++i)
      if (tab_text(s->pages[i]) == want) start = static_cast<int>(i);
  } else if (h->nStartPage < s->pages.size()) {
    start = static_cast<int>(h->nStartPage);
  }
  // If the start page and those after it fail, the earlier ones are tried backwards. A sheet that
  // cannot show a page is not opened.
  if (!activate_from(*s, start, 1) && !activate_from(*s, start - 1, -1)) {
    DWORD e = GetLastError();
    // No drop_pages here: the sheet's WM_NCDESTROY releases the pages.
    DestroyWindow(sheet);
    SetLastError(e ? e : ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (s->modeless) {
    ShowWindow(sheet, SW_SHOW);
    // A modeless sheet returns its window handle at once, and the caller's own message loop drives
    // it from then on.
    return reinterpret_cast<INT_PTR>(sheet);
  }
  return run_modal(sheet);
}
