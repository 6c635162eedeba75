// The dialog manager: dialogs from templates, modal loops to any depth, the
// default dialog procedure, dialog items and keyboard navigation.
#include <algorithm>
#include <cwchar>

#include "controls.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "zrt/text.h"

namespace zrt::ui {
namespace {

// Builds dialog windows from templates, runs them and answers the messages their procedures leave
// alone. create_dialog makes the window, attaches a shared DialogData, then the procedure, then
// the items, and sends WM_INITDIALOG last; run_modal pumps messages until EndDialog marks that
// data as ended. IsDialogMessageW turns keys into focus moves and commands, relying on the dialog
// codes controls report and on the two GetNext functions. The DialogData is held by shared
// pointer, so a loop can still read the result after the window has gone.
LONG_PTR extra_get(HWND dlg, int index) { return GetWindowLongPtrW(dlg, index); }

// create_dialog stores the procedure after CreateWindowExW has returned, so it does not see the
// messages sent during window creation.
DLGPROC dialog_proc(HWND dlg) { return reinterpret_cast<DLGPROC>(extra_get(dlg, DWLP_DLGPROC)); }

// The lock covers just the lookup; the shared pointer keeps the data alive after it is released.
// Null means the window is gone or has no dialog data.
std::shared_ptr<DialogData> dialog_data(HWND dlg) {
  std::lock_guard g(state().lock);
  auto w = window_locked(dlg);
  return w ? w->dialog : nullptr;
}

bool has_class(HWND hwnd, std::u16string_view name) {
  WCHAR cls[64];
  int n = GetClassNameW(hwnd, cls, 64);
  return n > 0 && fold(std::u16string_view(cls, size_t(n))) == fold(name);
}

// Messages whose answer is the dialog procedure's own result, not DWLP_MSGRESULT.
bool answers_directly(UINT msg) {
  // The colour messages are numbered in one run, so a range test covers them; their answer is a
  // brush, which must come back as the procedure gave it.
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM || msg == WM_INITDIALOG ||
         msg == 0x002E /* WM_VKEYTOITEM */ || msg == 0x002F /* WM_CHARTOITEM */ || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

// The base units of a font: the average width of the letters and the height.
void base_units(HFONT font, int& x, int& y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  TEXTMETRICW tm{};
  if (GetTextExtentPoint32W(dc, kLetters, 52, &size) && GetTextMetricsW(dc, &tm) && size.cx > 0) {
    // 52 letters divided by 26 gives twice the average width, and the +1 rounds the halving: 390
    // pixels give 15, then 8.
    x = static_cast<int>((size.cx / 26 + 1) / 2);
    y = static_cast<int>(tm.tmHeight);
  }
  // The font must be deselected before the DC is deleted, as the caller goes on using it.
  SelectObject(dc, old);
  DeleteDC(dc);
  // If measuring failed, positive values passed in by the caller stay; others become 8 by 16, so
  // later scaling does not collapse to zero.
  if (x <= 0) x = 8;
  if (y <= 0) y = 16;
}

HWND default_button(HWND dlg) {
  // Asked by message rather than looked up, so the dialog procedure can give its own answer.
  LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
  if (HIWORD(def) == DC_HASDEFID) return GetDlgItem(dlg, LOWORD(def));
  return nullptr;
}

// The push button the dialog has as its default: BS_DEFPUSHBUTTON moves with it.
void set_default(HWND dlg, HWND button) {
  // Walks direct children and restyles just those in the wrong state. With a null button, each
  // default button found goes back to a plain one. Other button types keep their style, even when
  // passed as the new default.
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!has_class(c, u"Button")) continue;
    UINT t = style_of(c) & BS_TYPEMASK;
    if (c == button && t == BS_PUSHBUTTON) SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    else if (c != button && t == BS_DEFPUSHBUTTON) SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

// Moves the focus to a control as the dialog manager does: an edit gets all its text selected.
void focus_control(HWND dlg, HWND ctl) {
  if (!ctl) return;
  SetFocus(ctl);
  // DLGC_HASSETSEL marks a control that understands EM_SETSEL, such as the edit control; 0 to -1
  // selects the whole text.
  if (SendMessageW(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
}

// Looks at the window's own style bits, not at its parents'.
bool candidate(HWND c) {
  DWORD s = style_of(c);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

bool control_parent(HWND c) { return (GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0; }

// The dialog's items in tab order: a child with WS_EX_CONTROLPARENT (a page of a
// sheet) stands for its own items.
void tab_items(HWND parent, std::vector<HWND>& out) {
  // Items without WS_TABSTOP are listed too, so that a search can start from them. A hidden or
  // disabled page is added as a single item, which keeps the search from entering its controls.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (control_parent(c) && candidate(c)) tab_items(c, out);
    else out.push_back(c);
  }
}

// The item of the dialog a window belongs to: a control inside a control (the
// edit of a combo box) counts as that control.
HWND item_of(HWND dlg, HWND ctl) {
  // Climbs until the parent is the dialog or a page. The result is then a window that tab_items
  // can have listed; the inner edit of a combo box would not be found there.
  while (ctl) {
    HWND parent = GetAncestor(ctl, GA_PARENT);
    if (!parent || parent == dlg || control_parent(parent)) return ctl;
    ctl = parent;
  }
  return ctl;
}

// Searches direct children; if two share an id, the first in sibling order wins.
HWND item_with_id(HWND dlg, int id) {
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

}  // namespace

HWND create_dialog(HINSTANCE instance, const DLGTEMPLATEW* t, UINT template_id, HWND parent, DLGPROC proc,
                   LPARAM init, bool modal) {
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Reached by run_modal and EndDialog through the window, so it has to be filled in before the
  // procedure can run.
  auto data = std::make_shared<DialogData>();
  data->template_id = template_id;
  data->modal = modal;
  if ((t->style & DS_SETFONT) && t->typeface) {
    LOGFONTW lf{};
    // Points to pixels at 96 dpi, rounded: 8 points give (768 + 36) / 72 = 11. The minus sign asks
    // for character height rather than cell height.
    lf.lfHeight = -static_cast<LONG>((t->pointsize * 96 + 36) / 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string_view face(t->typeface);
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed structure keeps its terminator.
    std::copy_n(face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    data->font = CreateFontIndirectW(&lf);
    data->own_font = data->font != nullptr;
    data->font_face = std::u16string(face.substr(0, LF_FACESIZE - 1));
    data->font_pixels = static_cast<int>(-lf.lfHeight);
  }
  // Must follow the font creation, because the layout below is scaled by the size of that font.
  base_units(data->font, data->base_x, data->base_y);
  // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the base
  // height, each rounded. With base_x 7, 50 units give 352 / 4 = 88 pixels.
  auto px = [&](int v) { return (v * data->base_x + 2) / 4; };
  auto py = [&](int v) { return (v * data->base_y + 4) / 8; };
  bool child = (t->style & WS_CHILD) != 0;
  // Sizes are the difference of two converted edges, so neighbours meet without gaps. With base_x
  // 6, x 3 and cx 5 the edges are 5 and 12, a width of 7, where converting 5 alone would give 8.
  int width = px(t->x + t->cx) - px(t->x), height = py(t->y + t->cy) - py(t->y);
  // WS_CAPTION is made of two bits, hence the full comparison; a border alone adds no height.
  if (!child && (t->style & WS_CAPTION) == WS_CAPTION) height += kCaptionHeight;
  int x = px(t->x), y = py(t->y);
  HWND owner = parent;
  if (!child && parent) {
    // A child control may be passed as parent, but ownership goes to its top-level window, and the
    // template position is relative to that window's client area.
    owner = GetAncestor(parent, GA_ROOT);
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x, y += o.y;
  }
  // A template placed at 0,0 is centred as if it had DS_CENTER: over the owner when that is
  // visible, else on the screen.
  if (!child && ((t->style & DS_CENTER) || (t->x == 0 && t->y == 0))) {
    RECT around{0, 0, kScreenWidth, kScreenHeight};
    if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
    // An owner from 0 to 800 and a width of 300 give x = 250. The lower bound keeps the left and
    // top edges on the screen when the dialog is larger than its owner.
    x = std::max<LONG>(0, around.left + (around.right - around.left - width) / 2);
    y = std::max<LONG>(0, around.top + (around.bottom - around.top - height) / 2);
  }
  LPCWSTR cls = t->windowClass ? t->windowClass : WC_DIALOG;
  HMENU menu = nullptr;
  if (t->menu && !child) menu = LoadMenuW(instance, t->menu);
  // DS_CONTROL dialogs serve as pages in other dialogs; the extended style is what makes tab_items
  // descend into them.
  DWORD ex = t->dwExtendedStyle | ((t->style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0u);
  // Created without WS_VISIBLE, so it is not seen before its items exist and WM_INITDIALOG has
  // run.
  HWND dlg = CreateWindowExW(ex, cls, t->title, t->style & ~WS_VISIBLE, x, y, width, height,
                             owner, menu, instance, nullptr);
  if (!dlg) return nullptr;
  {
    std::lock_guard g(state().lock);
    // Attached before the procedure is set, so a procedure that calls EndDialog or MapDialogRect
    // finds the data.
    if (auto w = window_locked(dlg)) w->dialog = data;
  }
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The procedure is already in place and may see this message before WM_INITDIALOG.
  if (data->font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(data->font), FALSE);
  for (WORD i = 0; i < t->cdit && t->items; ++i) {
    const DLGITEMTEMPLATEW& it = t->items[i];
    // Item positions use the same edge conversion as the dialog. The id travels in the menu
    // argument, which is how child windows receive it.
    HWND c = CreateWindowExW(it.dwExtendedStyle | WS_EX_NOPARENTNOTIFY, it.windowClass, it.title, it.style | WS_CHILD,
                             px(it.x), py(it.y), px(it.x + it.cx) - px(it.x), py(it.y + it.cy) - py(it.y), dlg,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), instance, nullptr);
    if (!c) {
      // With DS_NOFAILCREATE a control that cannot be made is left out; otherwise one failure
      // gives up the whole dialog.
      if (t->style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      return nullptr;
    }
    if (data->font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(data->font), FALSE);
  }
  // Null when no item can take the focus; the dialog itself then gets it below.
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && IsWindow(dlg)) {
    // The focus rule: a TRUE answer gives the focus to the first tab stop.
    focus_control(dlg, first ? first : dlg);
  }
  // The procedure may have destroyed the dialog while handling WM_INITDIALOG or the focus change.
  if (!IsWindow(dlg)) return nullptr;
  if (HWND def = default_button(dlg)) set_default(dlg, def);
  // EndDialog may have been called during initialisation; such a dialog stays hidden.
  if ((t->style & WS_VISIBLE) && !data->ended) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

// The modal loop of DialogBox: the owner is disabled while it runs.
INT_PTR run_modal(HWND dlg) {
  // This shared pointer is kept because ended and result are read after the window may have been
  // destroyed.
  auto data = dialog_data(dlg);
  if (!data) return -1;
  HWND owner = GetWindow(dlg, GW_OWNER);
  // An owner that was already disabled is not recorded, so this loop does not enable a window that
  // something else had disabled.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    data->owner_disabled = owner;
  }
  if (!data->ended) ShowWindow(dlg, SW_SHOW);
  changed(dlg, "modal");
  MSG msg;
  bool quit = false;
  int quit_code = 0;
  while (!data->ended && IsWindow(dlg)) {
    // No window filter, so other windows of this thread keep getting their messages while the
    // dialog is up.
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r <= 0) {
      // Zero means WM_QUIT, whose code is kept for reposting; a negative result ends the loop
      // without a quit.
      quit = r == 0;
      quit_code = static_cast<int>(msg.wParam);
      break;
    }
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Still set when the loop ended without EndDialog, which otherwise enables the owner itself and
  // clears this field.
  if (data->owner_disabled) {
    EnableWindow(data->owner_disabled, TRUE);
    if (IsWindow(data->owner_disabled)) SetActiveWindow(data->owner_disabled);
  }
  // -1 covers a dialog destroyed from outside and a loop broken off by WM_QUIT.
  INT_PTR result = data->ended ? data->result : -1;
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // The quit message was consumed here, so it is posted again to let the enclosing loops end as
  // well.
  if (quit) PostQuitMessage(quit_code);
  return result;
}

const DLGTEMPLATEW* find_template(HINSTANCE instance, LPCWSTR name, UINT& id) {
  // Templates are looked up by integer id; a string name is refused.
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  HRSRC r = FindResourceW(instance, name, RT_DIALOG);
  if (!r) return nullptr;
  if (SizeofResource(instance, r) < sizeof(DLGTEMPLATEW)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The resource is used in place as a DLGTEMPLATEW, without a copy, which is why its size was
  // checked first.
  return static_cast<const DLGTEMPLATEW*>(LockResource(LoadResource(instance, r)));
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  // There is no resource id for a template passed by pointer, so 0 is recorded.
  return create_dialog(hInstance, lpTemplate, 0, hWndParent, lpDialogFunc, dwInitParam, false);
}

ZRT_API HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam) {
  UINT id = 0;
  auto* t = find_template(hInstance, lpTemplateName, id);
  if (!t) return nullptr;
  return create_dialog(hInstance, t, id, hWndParent, lpDialogFunc, dwInitParam, false);
}

ZRT_API INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  HWND dlg = create_dialog(hInstance, hDialogTemplate, 0, hWndParent, lpDialogFunc, dwInitParam, true);
  // A dialog that could not be created gives -1, the same value run_modal returns when no result
  // was set.
  return dlg ? run_modal(dlg) : -1;
}

ZRT_API INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam) {
  UINT id = 0;
  auto* t = find_template(hInstance, lpTemplateName, id);
  if (!t) return -1;
  HWND dlg = create_dialog(hInstance, t, id, hWndParent, lpDialogFunc, dwInitParam, true);
  return dlg ? run_modal(dlg) : -1;
}

ZRT_API BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  auto data = dialog_data(hDlg);
  if (!data) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Ending just marks the data. The window is destroyed by run_modal once the procedure has
  // returned; a modeless dialog stays until its creator destroys it.
  data->ended = true;
  data->result = nResult;
  // The owner comes back before the dialog goes, so the focus can return to it.
  if (data->owner_disabled) {
    EnableWindow(data->owner_disabled, TRUE);
    data->owner_disabled = nullptr;
  }
  if (data->modal) ShowWindow(hDlg, SW_HIDE);
  // Wakes the modal loop, which may be waiting in GetMessage.
  PostMessageW(hDlg, WM_NULL, 0, 0);
  changed(hDlg, "ended");
  return TRUE;
}

ZRT_API LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (DLGPROC proc = dialog_proc(hDlg)) {
    // Cleared before each call so that a procedure returning TRUE without setting a result answers
    // 0, not a value left by an earlier message.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(hDlg, Msg, wParam, lParam);
    // The procedure may have destroyed the dialog, and then DWLP_MSGRESULT can no longer be read.
    if (!IsWindow(hDlg)) return r;
    if (r) return answers_directly(Msg) ? r : extra_get(hDlg, DWLP_MSGRESULT);
  }
  if (!IsWindow(hDlg)) return 0;
  switch (Msg) {
    case WM_INITDIALOG: return 0;
    case WM_CLOSE: {
      // Closing a dialog is its Cancel button, when that may be pressed.
      HWND cancel = GetDlgItem(hDlg, IDCANCEL);
      // Posted, not sent, so the Cancel handler runs after WM_CLOSE has returned. Without a Cancel
      // button the command still goes out, with a null handle.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero lParam means wParam is the window to focus; otherwise wParam chooses the
      // direction, nonzero for the previous item.
      HWND to = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
      focus_control(hDlg, to);
      return 0;
    }
    case DM_GETDEFID: {
      for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
          return MAKELONG(GetDlgCtrlID(c), DC_HASDEFID);
      return 0;
    }
    // An unknown id gives a null button, which leaves the dialog without a default push button.
    case DM_SETDEFID: set_default(hDlg, GetDlgItem(hDlg, static_cast<int>(wParam))); return TRUE;
    case DM_REPOSITION: return 0;
    case WM_SETFOCUS: {
      auto data = dialog_data(hDlg);
      // Focus given to the dialog passes on to the remembered control if that still exists, else
      // to the first tab stop.
      HWND to = data && data->last_focus && IsWindow(data->last_focus) ? data->last_focus
                                                                         : GetNextDlgTabItem(hDlg, nullptr, FALSE);
      if (to) SetFocus(to);
      return 0;
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Sent to the dialog itself, so its procedure can supply the background brush; a null answer
      // falls back to the button face colour.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
      RECT r;
      GetClientRect(hDlg, &r);
      FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCDESTROY: {
      auto data = dialog_data(hDlg);
      // The flag is cleared with the deletion so the font is not deleted twice.
      if (data && data->own_font) DeleteObject(data->font), data->own_font = false;
      return 0;
    }
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

ZRT_API HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND c = item_with_id(hDlg, nIDDlgItem);
  if (!c) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return c;
}

ZRT_API int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard g(state().lock);
  auto w = checked_window_locked(hWnd);
  // Ids belong to child windows; for a top-level window the answer is 0.
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// A result of 0 can be the control's answer or mean that the control was not found.
ZRT_API LRESULT SendDlgItemMessageW(HWND hDlg, int id, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

ZRT_API BOOL SetDlgItemTextW(HWND hDlg, int id, LPCWSTR lpString) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? SetWindowTextW(c, lpString) : FALSE;
}

ZRT_API UINT GetDlgItemTextW(HWND hDlg, int id, LPWSTR lpString, int cchMax) {
  // Emptied first, so the caller has a terminated string even when the control does not exist.
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND c = GetDlgItem(hDlg, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, lpString, cchMax)) : 0;
}

ZRT_API BOOL SetDlgItemInt(HWND hDlg, int id, UINT uValue, BOOL bSigned) {
  // The same bits print differently: 0xFFFFFFFF is "-1" when signed and "4294967295" when not.
  std::string s = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  return SetDlgItemTextW(hDlg, id, zrt::to_utf16(s).c_str());
}

ZRT_API UINT GetDlgItemInt(HWND hDlg, int id, BOOL* lpTranslated, BOOL bSigned) {
  // Set to FALSE at the start, so each early return reports failure; a 0 with TRUE is a real zero.
  if (lpTranslated) *lpTranslated = FALSE;
  WCHAR buf[64];
  if (!GetDlgItemTextW(hDlg, id, buf, 64) && !GetDlgItem(hDlg, id)) return 0;
  std::u16string_view s(buf);
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  bool negative = false;
  if (bSigned && !s.empty() && s.front() == u'-') negative = true, s.remove_prefix(1);
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + (c - u'0');
    // Checked at each digit, so a long number cannot overflow v. The signed bound is one above the
    // largest positive value, to let -2147483648 through.
    if (v > (bSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  // Refuses 2147483648 without a minus sign, which the looser bound above let pass.
  if (bSigned && !negative && v > 0x7FFFFFFF) return 0;
  if (lpTranslated) *lpTranslated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

ZRT_API BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

ZRT_API UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND c = GetDlgItem(hDlg, nIDButton);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

ZRT_API BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
  // The range includes both ends. Ids without a control are skipped, and the answer is TRUE even
  // if none exists.
  for (int id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(hDlg, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

ZRT_API BOOL MapDialogRect(HWND hDlg, LPRECT r) {
  auto data = dialog_data(hDlg);
  if (!data || !r) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Must round exactly as create_dialog does, or rectangles mapped here would not line up with the
  // controls it placed.
  r->left = (r->left * data->base_x + 2) / 4;
  r->right = (r->right * data->base_x + 2) / 4;
  r->top = (r->top * data->base_y + 4) / 8;
  r->bottom = (r->bottom * data->base_y + 4) / 8;
  return TRUE;
}

ZRT_API LONG GetDialogBaseUnits() {
  static int x = 0, y = 0;
  static std::once_flag once;
  // x and y start at 0, so a failed measurement ends in the 8 by 16 fallback. The result is kept
  // for later calls.
  std::call_once(once, [] { base_units(nullptr, x, y); });
  return MAKELONG(x, y);
}

ZRT_API HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> items;
  tab_items(hDlg, items);
  if (items.empty()) return nullptr;
  hCtl = item_of(hDlg, hCtl);
  auto n = static_cast<long>(items.size());
  // With no start the search begins one step outside: forward from n - 1 the first item tried is
  // 0, backward from 0 it is n - 1.
  long at = hCtl ? std::find(items.begin(), items.end(), hCtl) - items.begin() : (bPrevious ? 0 : n - 1);
  if (at >= n) at = bPrevious ? 0 : n - 1;
  for (long k = 1; k <= n; ++k) {
    // The extra + n is needed because % keeps the sign in C++: at 0, k 1 and n 5 give -1, then 4.
    // With k up to n, the starting item itself is tried last.
    long i = bPrevious ? ((at - k) % n + n) % n : (at + k) % n;
    HWND c = items[size_t(i)];
    if ((style_of(c) & WS_TABSTOP) && candidate(c)) return c;
  }
  return hCtl;
}

ZRT_API HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!hCtl) return GetNextDlgTabItem(hDlg, nullptr, FALSE);
  hCtl = item_of(hDlg, hCtl);
  // The group: from the item with WS_GROUP at or before the control to the next
  // one, among the control's siblings.
  std::vector<HWND> items;
  for (HWND c = GetWindow(GetAncestor(hCtl, GA_PARENT), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) items.push_back(c);
  auto it = std::find(items.begin(), items.end(), hCtl);
  if (it == items.end()) return nullptr;
  // Without WS_GROUP on any item before the control, the group starts at the first sibling. For A
  // (group), B, C, D (group), the group of C is A to C, and the item after C is A.
  auto begin = it;
  while (begin != items.begin() && !(style_of(*begin) & WS_GROUP)) --begin;
  auto end = it + 1;
  while (end != items.end() && !(style_of(*end) & WS_GROUP)) ++end;
  std::vector<HWND> group(begin, end);
  auto n = static_cast<long>(group.size());
  long at = std::find(group.begin(), group.end(), hCtl) - group.begin();
  for (long k = 1; k <= n; ++k) {
    long i = bPrevious ? ((at - k) % n + n) % n : (at + k) % n;
    // WS_TABSTOP is not required here: arrow keys also reach the radio buttons that Tab passes
    // over.
    if (candidate(group[size_t(i)])) return group[size_t(i)];
  }
  return hCtl;
}

ZRT_API BOOL IsDialogMessageW(HWND hDlg, LPMSG msg) {
  if (!msg || !hDlg || (msg->hwnd != hDlg && !IsChild(hDlg, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    HWND focus = GetFocus();
    // The focus may have moved since the key was queued, so the focused control is used if it is
    // inside this dialog.
    HWND target = focus && (focus == hDlg || IsChild(hDlg, focus)) ? focus : msg->hwnd;
    // The message is passed along so that a control can decide per key, as the edit control does
    // for Enter.
    LRESULT code = SendMessageW(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS))) {
      switch (msg->wParam) {
        case VK_TAB:
          // This break leaves the switch, so the key is dispatched to the control below instead of
          // moving the focus.
          if (code & DLGC_WANTTAB) break;
          focus_control(hDlg, GetNextDlgTabItem(hDlg, target, GetKeyState(VK_SHIFT) < 0));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND to = GetNextDlgGroupItem(hDlg, target, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (to && to != target) {
            SetFocus(to);
            // An automatic radio button is chosen as the focus reaches it.
            LRESULT to_code = SendMessageW(to, WM_GETDLGCODE, 0, 0);
            if ((to_code & DLGC_RADIOBUTTON) && (style_of(to) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageW(to, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          // A push button with the focus takes Enter itself; from other controls it goes to the
          // dialog's default button.
          HWND button = (code & DLGC_DEFPUSHBUTTON) || (code & DLGC_UNDEFPUSHBUTTON) ? target : default_button(hDlg);
          // With no button, IDOK is sent with a null handle. A disabled button uses up the key
          // without a command.
          int id = button ? GetDlgCtrlID(button) : IDOK;
          if (!button || IsWindowEnabled(button))
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(hDlg, IDCANCEL);
          if (!cancel || IsWindowEnabled(cancel))
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
      }
    }
    // Other keys go to the control with the focus.
    MSG copy = *msg;
    copy.hwnd = target;
    DispatchMessageW(&copy);
    return TRUE;
  }
  if (msg->message == WM_CHAR || msg->message == WM_KEYUP) {
    HWND focus = GetFocus();
    MSG copy = *msg;
    if (focus && (focus == hDlg || IsChild(hDlg, focus))) copy.hwnd = focus;
    DispatchMessageW(&copy);
    return TRUE;
  }
  // Other messages for the dialog are dispatched here, and TRUE tells the caller not to dispatch
  // them again.
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}
