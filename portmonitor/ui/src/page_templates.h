// What the pages' dialog templates share: the item classes, the page frame
// (228 x 150 dialog units) and the port name line at the top.
#pragma once

#include "port_ui.h"
#include "win/user.h"

namespace port_ui {

inline constexpr DWORD kVisibleChild = WS_CHILD | WS_VISIBLE;
inline const LPCWSTR kButtonClass = MAKEINTRESOURCEW(0x0080);
inline const LPCWSTR kEditClass = MAKEINTRESOURCEW(0x0081);
inline const LPCWSTR kStaticClass = MAKEINTRESOURCEW(0x0082);
inline const LPCWSTR kComboClass = MAKEINTRESOURCEW(0x0085);

inline DLGTEMPLATEW PageTemplate(const DLGITEMTEMPLATEW* items, size_t count, const char16_t* title) {
  return {WS_CHILD | WS_CAPTION | DS_SETFONT, 0, WORD(count), 0, 0, 228, 150, title, 8, u"MS Shell Dlg", items,
          nullptr, nullptr};
}

// The label and the field of the port name (kPortNameField).
#define ZRT_PORT_NAME_ITEMS                                                                                    \
  {kVisibleChild | SS_LEFT, 0, 10, 12, 56, 8, 0xFFFF, kStaticClass, u"Port Name:"},                            \
  {                                                                                                            \
    kVisibleChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 70, 10, 146, 12, kPortNameField, kEditClass, u"" \
  }

}  // namespace port_ui
