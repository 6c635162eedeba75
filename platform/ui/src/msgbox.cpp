// A message box as a modal dialog of the toolkit: icon, text, buttons, the
// default button; owned by its owner, which it disables while it runs.
#include <algorithm>

#include "controls.h"
#include "win/ids.h"

namespace zrt::ui {
namespace {

constexpr WORD kTextId = 0xFFFF;
// The icon item carries this id so that WM_INITDIALOG can find it and hand it the loaded icon.
constexpr WORD kIconId = 0x0014;

// The ampersand marks the access key. An id not listed still gets a button, but one without text.
const char16_t* button_text(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    case IDHELP: return u"Help";
    default: return u"";
  }
}

// Null means the type asks for no icon; the layout then adds no icon item and starts the text
// further left.
LPCWSTR icon_of(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

// Lives on the stack of show_message_box, which stays there until the modal loop ends; the dialog
// holds only a pointer to it.
struct Box {
  std::vector<int> buttons;
  UINT type;
};

INT_PTR CALLBACK box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Kept in the dialog because WM_COMMAND gets no creation parameter and reads the box back
      // from here.
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      auto* box = reinterpret_cast<Box*>(lp);
      if (LPCWSTR icon = icon_of(box->type))
        SendDlgItemMessageW(dlg, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
      // MB_DEFBUTTON2 is 0x100, which gives index 1. An index past the last button falls back to
      // the first, so the list must not be empty.
      size_t def = (box->type & MB_DEFMASK) >> 8;
      HWND button = GetDlgItem(dlg, box->buttons[def < box->buttons.size() ? def : 0]);
      SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(button)), 0);
      SetFocus(button);
      MessageBeep(box->type & MB_ICONMASK);
      // FALSE tells the dialog manager to leave the focus on the button chosen above.
      return FALSE;
    }
    case WM_COMMAND: {
      auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dlg, DWLP_USER));
      int id = LOWORD(wp);
      bool has = std::find(box->buttons.begin(), box->buttons.end(), id) != box->buttons.end();
      // Esc and the close box answer Cancel only when the box has it; an OK box takes them as OK.
      if (id == IDCANCEL && !has && box->buttons.size() == 1 && box->buttons[0] == IDOK) id = IDOK, has = true;
      // Help leaves the box open and only notifies the owner; ids without a button are swallowed.
      if (!has || id == IDHELP) {
        if (id == IDHELP) SendMessageW(GetWindow(dlg, GW_OWNER), WM_HELP, 0, 0);
        return TRUE;
      }
      EndDialog(dlg, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

int show_message_box(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type,
                     const std::vector<int>& buttons) {
  // Laid out in dialog units of the box's font: the text's lines set its size.
  size_t longest = 0, lines = 0;
  // The <= lets empty text count as one line. Lines wrap at an estimated 70 characters: one of 150
  // adds 1 + 150 / 70 = 3 lines.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    size_t n = end - start;
    longest = std::max(longest, std::min<size_t>(n, 70));
    lines += 1 + n / 70;
    start = end + 1;
  }
  bool icon = icon_of(type) != nullptr;
  short text_x = icon ? 36 : 8;
  // Four units per character plus slack: 20 characters give 88.
  short text_cx = static_cast<short>(std::clamp<size_t>(longest * 4 + 8, 60, 300));
  short text_cy = static_cast<short>(std::min<size_t>(lines, 30) * 8 + 2);
  short buttons_cx = static_cast<short>(buttons.size() * 54);
  short cx = std::max<short>(static_cast<short>(text_x + text_cx + 8), static_cast<short>(buttons_cx + 12));
  short body = std::max<short>(text_cy, icon ? 22 : 8);
  // Text starts at 10 and buttons at cy - 20, which is body + 16, so at least 6 units stay between
  // them.
  short cy = static_cast<short>(body + 36);
  // The templates take null-terminated strings, which a view does not promise.
  std::u16string caption_copy(caption), text_copy(text);
  std::vector<DLGITEMTEMPLATEW> items;
  if (icon)
    items.push_back({WS_CHILD | WS_VISIBLE | SS_ICON, 0, 8, 8, 20, 20, kIconId, MAKEINTRESOURCEW(0x0082), u""});
  items.push_back({WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, text_x, 10, text_cx, text_cy, kTextId,
                   MAKEINTRESOURCEW(0x0082), text_copy.c_str()});
  // Each button takes 50 units and a gap of 4; the 2 is half a gap. With two buttons and cx 120, x
  // starts at 8 and the last ends at 112, leaving 8 on both sides.
  short x = static_cast<short>((cx - buttons_cx) / 2 + 2);
  for (size_t i = 0; i < buttons.size(); ++i) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == 0 ? WS_GROUP : 0u);
    items.push_back({style, 0, x, static_cast<short>(cy - 20), 50, 14, static_cast<WORD>(buttons[i]),
                     MAKEINTRESOURCEW(0x0080), button_text(buttons[i])});
    x = static_cast<short>(x + 54);
  }
  DLGTEMPLATEW t{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
                 (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0u,
                 static_cast<WORD>(items.size()),
                 0,
                 0,
                 cx,
                 cy,
                 caption_copy.c_str(),
                 8,
                 u"MS Shell Dlg",
                 items.data(),
                 nullptr,
                 nullptr};
  Box box{buttons, type};
  HWND dlg = create_dialog(nullptr, &t, 0, owner, box_proc, reinterpret_cast<LPARAM>(&box), true);
  if (!dlg) return 0;
  {
    std::lock_guard g(state().lock);
    // Looked up again under the lock, since the window may already be gone.
    if (auto w = window_locked(dlg)) w->dialog->message_box = true;
  }
  INT_PTR r = run_modal(dlg);
  // Button ids are positive, so any other result of the loop counts as Cancel; 0 is kept for a box
  // that could not be created.
  return r > 0 ? static_cast<int>(r) : IDCANCEL;
}

}  // namespace zrt::ui
