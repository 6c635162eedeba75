// The control classes: owner-drawn requests passed to the control's object and
// the members that fill a caller's buffer or string.
#include <vector>

#include "afx/afxcmn.h"

// Implements the parts of the control classes that need more than one message. Owner-drawn
// requests arrive in OnChildNotify and go on to virtual DrawItem and MeasureItem members, whose
// versions here do nothing. The other members fill a structure on the stack, send it to the
// control and copy the answer into the caller's variables, buffer or string. The objects hold no
// copy of the items: each call asks the window anew.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CComboBoxEx, CComboBox)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CIPAddressCtrl, CWnd)

namespace {

// An item's text through a message that fills a buffer of (length + 1)
// characters; the buffer is sized from the length asked just before.
template <class Wnd>
void item_text(const Wnd* wnd, UINT len_message, UINT text_message, int index, CString& out) {
  // Emptied first, so that either early return leaves an empty string and not the caller's old
  // text.
  out.Empty();
  LRESULT len = ::SendMessageW(wnd->m_hWnd, len_message, static_cast<WPARAM>(index), 0);
  // A bad index answers -1; carried on, it would give a buffer of size 0 for the next message to
  // write into.
  if (len < 0) return;
  std::vector<char16_t> buffer(static_cast<size_t>(len) + 1, 0);
  LRESULT got = ::SendMessageW(wnd->m_hWnd, text_message, static_cast<WPARAM>(index),
                               reinterpret_cast<LPARAM>(buffer.data()));
  if (got < 0) return;
  // The smaller of the two lengths is used, so the string never reads past the buffer, whatever
  // the second message reports.
  out = CString(buffer.data(), static_cast<int>(std::min<LRESULT>(got, len)));
}

}  // namespace

// ---- owner-drawn controls ----

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// TRUE says the request is dealt with and FALSE leaves other messages to the caller. It gives TRUE
// for WM_DRAWITEM even if DrawItem is not overridden, and the button then stays undrawn.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (pResult) *pResult = TRUE;
  return TRUE;
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
// Leaves the structure as it came, so the item keeps the size already entered there.
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}

namespace {
// Serves both list classes, which have no common base declaring these two members. The calls are
// virtual, so an override in a derived class runs although List is the library's class.
template <class List>
BOOL list_child_notify(List* list, UINT message, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_DRAWITEM)
    list->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  else if (message == WM_MEASUREITEM)
    list->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
  else
    return FALSE;
  if (pResult) *pResult = TRUE;
  return TRUE;
}
}  // namespace

BOOL CListBox::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* pResult) {
  return list_child_notify(this, message, lParam, pResult);
}
BOOL CComboBox::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* pResult) {
  return list_child_notify(this, message, lParam, pResult);
}

// ---- standard controls ----

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
  // The control writes both ends through the pointers as full 32-bit values, free of the 16-bit
  // limit of the packed result.
  DWORD start = 0, end = 0;
  ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  nStartChar = static_cast<int>(start);
  nEndChar = static_cast<int>(end);
}

void CScrollBar::SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw) {
  // SIF_RANGE makes the system ignore the zeros for page and position, so both settings stay as
  // they were unless the new range forces them inside it.
  SCROLLINFO si{sizeof si, SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  ::SetScrollInfo(m_hWnd, SB_CTL, &si, bRedraw);
}

void CScrollBar::GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const {
  // The zeros are what the caller gets if the query fails. Either pointer may be null when that
  // end is not wanted.
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  ::GetScrollInfo(m_hWnd, SB_CTL, &si);
  if (lpMinPos) *lpMinPos = si.nMin;
  if (lpMaxPos) *lpMaxPos = si.nMax;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask) {
  // Size and mask are filled in here, so the caller may pass an uninitialised structure, but not a
  // null pointer. Fields outside nMask are not filled.
  lpScrollInfo->cbSize = sizeof(SCROLLINFO);
  lpScrollInfo->fMask = nMask;
  return ::GetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo);
}

void CListBox::GetText(int nIndex, CString& rString) const {
  item_text(this, LB_GETTEXTLEN, LB_GETTEXT, nIndex, rString);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
  item_text(this, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex, rString);
}

// ---- common controls ----

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
  LVCOLUMN column{};
  column.mask = LVCF_FMT | LVCF_TEXT;
  column.fmt = nFormat;
  column.pszText = const_cast<LPWSTR>(lpszColumnHeading ? lpszColumnHeading : u"");
  // -1 stands for not given. The mask bit then stays off and the control uses its own default
  // instead of a width of -1; nSubItem below works the same way.
  if (nWidth != -1) {
    column.mask |= LVCF_WIDTH;
    column.cx = nWidth;
  }
  if (nSubItem != -1) {
    column.mask |= LVCF_SUBITEM;
    column.iSubItem = nSubItem;
  }
  return InsertColumn(nCol, &column);
}

// Only LVIF_TEXT is set, so the control ignores the zeros passed for state, image and data.
int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                          LPARAM lParam) {
  LVITEM item{};
  item.mask = nMask;
  item.iItem = nItem;
  // The cast is needed because the same structure also serves for reading text; on insertion the
  // control only reads from it.
  item.pszText = const_cast<LPWSTR>(lpszItem ? lpszItem : u"");
  item.state = nState;
  item.stateMask = nStateMask;
  item.iImage = nImage;
  item.lParam = lParam;
  return InsertItem(&item);
}

// The row travels in wParam and the structure names only the column; subitem 0 is the item's own
// label.
BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
  LVITEM item{};
  item.iSubItem = nSubItem;
  item.pszText = const_cast<LPWSTR>(lpszText ? lpszText : u"");
  return afx_detail::send(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
  if (!lpszText || nLen <= 0) return 0;
  LVITEM item{};
  item.iSubItem = nSubItem;
  item.pszText = lpszText;
  item.cchTextMax = nLen;
  // Ends the buffer at once, so the caller finds an empty string if the control writes nothing.
  lpszText[0] = 0;
  return afx_detail::send(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  // The control cuts the text to the buffer: grow it until the text fits.
  for (int size = 256;; size *= 2) {
    std::vector<char16_t> buffer(static_cast<size_t>(size), 0);
    int got = GetItemText(nItem, nSubItem, buffer.data(), size);
    // A result of size - 1 may mean the text was cut, so the loop tries again with double the
    // size. A text of 300 characters fills 255 of 256, then fits in 512. Growth stops at 1 << 20
    // characters, where the text is returned as far as it was read.
    if (got < size - 1 || size >= (1 << 20)) return CString(buffer.data(), std::max(got, 0));
  }
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  // Returns 0 when the item cannot be read, which a caller cannot tell from a stored 0.
  return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
  LVITEM item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  item.lParam = static_cast<LPARAM>(dwData);
  return SetItem(&item);
}

// nMask names the bits to change and nState their new values: LVIS_SELECTED with state 0 deselects
// the item and leaves its focus alone. An index of -1 applies the change to all items.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
  LVITEM item{};
  item.state = nState;
  item.stateMask = nMask;
  return afx_detail::send(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

// A position is the index of the selected item + 1 (null: no more).
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int first = GetNextItem(-1, LVNI_SELECTED);
  // The + 1 keeps item 0 apart from the null that ends the walk.
  return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(first) + 1);
}

// Returns the item pos stands for and moves pos to the next. With items 2 and 5 selected, pos 3
// returns 2 and becomes 6; that returns 5 and pos becomes null. Call it only with a non-null pos.
// As the next index is fixed in advance, deleting the returned item during the walk makes pos
// point one row too far.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  int index = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
  int next = GetNextItem(index, LVNI_SELECTED);
  pos = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(next) + 1);
  return index;
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
  // Starts at zero, so both limits read 0 if the control does not answer.
  PBRANGE range{};
  ::SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  nLower = range.iLow;
  nUpper = range.iHigh;
}

LONG CTabCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPWSTR>(lpszItem ? lpszItem : u"");
  return InsertItem(nItem, &item);
}

// The first field is the highest byte: 0xC0A80001 gives 192, 168, 0 and 1. The result is the
// number of fields filled in; a blank one reads as 0, so check for 4 before taking the address as
// complete.
int CIPAddressCtrl::GetAddress(BYTE& nField0, BYTE& nField1, BYTE& nField2, BYTE& nField3) {
  DWORD address = 0;
  int filled = GetAddress(address);
  nField0 = static_cast<BYTE>(FIRST_IPADDRESS(address));
  nField1 = static_cast<BYTE>(SECOND_IPADDRESS(address));
  nField2 = static_cast<BYTE>(THIRD_IPADDRESS(address));
  nField3 = static_cast<BYTE>(FOURTH_IPADDRESS(address));
  return filled;
}
