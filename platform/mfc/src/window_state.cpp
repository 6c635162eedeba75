// CWnd members over the window system's dialog-item, state, focus, style and
// geometry calls.
#include "afx/afxwin.h"

// The handle goes through FromHandle, so a control already attached to a C++ object comes back as
// that object and not as a new wrapper.
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
  return static_cast<int>(GetDlgItemTextW(m_hWnd, nID, lpStr, nMaxCount));
}

// Reads through the control's own GetWindowText, so the caller gives no buffer size and the result
// is the length of the text.
int CWnd::GetDlgItemText(int nID, CString& rString) const {
  // Emptied before the lookup, so an ID with no control gives an empty string and 0, not the
  // caller's old text.
  rString.Empty();
  HWND item = ::GetDlgItem(m_hWnd, nID);
  if (!item) return 0;
  CWnd::FromHandle(item)->GetWindowText(rString);
  return rString.GetLength();
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) { SetDlgItemTextW(m_hWnd, nID, lpszString); }

// A result of 0 can mean the number 0 or text that is no number; only *lpTrans tells them apart.
// bSigned lets a leading minus be read, and the value then comes back as a UINT to be cast.
UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) { ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned); }

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) { ::CheckDlgButton(m_hWnd, nIDButton, nCheck); }

UINT CWnd::IsDlgButtonChecked(int nIDButton) const { return ::IsDlgButtonChecked(m_hWnd, nIDButton); }

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  ::CheckRadioButton(m_hWnd, nIDFirstButton, nIDLastButton, nIDCheckButton);
}

BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* PASCAL CWnd::GetFocus() { return FromHandle(::GetFocus()); }

namespace {

// Bits are removed first and added second, so a bit named in both ends up set. With old 0x6,
// remove 0x2 and add 0x1 the style becomes 0x5. FALSE means that nothing changed, and then neither
// the style is written nor the window repositioned.
BOOL modify(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
  DWORD old = static_cast<DWORD>(GetWindowLongW(hwnd, index));
  DWORD style = (old & ~remove) | add;
  if (style == old) return FALSE;
  SetWindowLongW(hwnd, index, static_cast<LONG>(style));
  // The zero position and size are ignored because of SWP_NOSIZE and SWP_NOMOVE. The call exists
  // to carry the caller's flags, such as SWP_FRAMECHANGED, which has the frame worked out again
  // after a style change.
  if (flags) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return modify(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return modify(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? 1 : 0, reinterpret_cast<LPARAM>(hIcon)));
}

// This only marks the whole client area as needing paint; UpdateWindow has it painted at once
// instead of when the queue runs empty.
void CWnd::Invalidate(BOOL bErase) { InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  // A child over its parent's client area; a popup over its owner, else the screen.
  HWND self = m_hWnd;
  bool child = (GetStyle() & WS_CHILD) != 0;
  // An alternate owner wins for both kinds of window. Without one, a popup that has no owner
  // leaves this null and is centred on the screen.
  HWND over = pAlternateOwner ? pAlternateOwner->m_hWnd : (child ? ::GetParent(self) : GetWindow(self, GW_OWNER));
  RECT area{};
  if (child && !pAlternateOwner && over) {
    ::GetClientRect(over, &area);
  } else if (over && over != GetDesktopWindow()) {
    ::GetWindowRect(over, &area);
    // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle of
    // the alternate owner is converted before use.
    if (child) MapWindowPoints(nullptr, ::GetParent(self), reinterpret_cast<LPPOINT>(&area), 2);
  } else {
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  RECT mine{};
  ::GetWindowRect(self, &mine);
  // Half of the spare room goes on each side: an area from 100 to 500 and a window 200 wide give
  // 100 + (400 - 200) / 2 = 200. A window wider than the area makes the offset negative and
  // overhangs both sides equally.
  int x = area.left + ((area.right - area.left) - (mine.right - mine.left)) / 2;
  int y = area.top + ((area.bottom - area.top) - (mine.bottom - mine.top)) / 2;
  SetWindowPos(self, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The control keeps only the handle, so the CFont must outlive its use there. Null puts the
// control back on the system font.
void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

// Pairs with GetDC on the same window. A null pDC releases nothing and returns 0.
int CWnd::ReleaseDC(CDC* pDC) { return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  // The right and bottom edges lie outside the rectangle, so plain differences give the size: {10,
  // 20, 110, 70} becomes 100 by 50 at 10, 20.
  MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
// A RECT is laid out as two POINTs, so both corners are mapped in one call with a count of 2. A
// null window stands for the screen.
void CWnd::ScreenToClient(LPRECT lpRect) const { MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::ClientToScreen(LPRECT lpRect) const { MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2); }
