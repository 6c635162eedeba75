// The standard controls as window objects: each one's messages as members.
// An object attached to a dialog's control (DDX_Control, SubclassWindow) gets
// the owner-drawn requests the control sends its parent (DrawItem, MeasureItem).
#pragma once

#include "afx/afxwin.h"

// Create(style, rect, parent, id) of a control without a caption.
#define ZRT_AFX_CONTROL_CREATE(windowClass)                                    \
 public:                                                                       \
  using CWnd::Create;                                                          \
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {   \
    return CWnd::Create(windowClass, nullptr, dwStyle, rect, pParentWnd, nID); \
  }

namespace afx_detail {
// A control's answer as an int (counts, indexes, LB_ERR/CB_ERR).
inline int send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return static_cast<int>(::SendMessageW(hwnd, message, wParam, lParam));
}
}  // namespace afx_detail

// A static is reached through the messages it answers, so constructing the object is not enough:
// Create, or attaching to an existing control, has to give it a window before the image members
// mean anything.
class AFX_CLASS CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  CStatic() = default;
  using CWnd::Create;
  // Declaring this overload would hide the base one, hence the using line above. The default id
  // 0xFFFF suits a label that nobody looks up by id; give a distinct id to one that must be found
  // again.
  BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    return CWnd::Create(WC_STATICW, lpszText, dwStyle, rect, pParentWnd, nID);
  }
  // SS_ICON / SS_BITMAP statics; the image before.
  HICON SetIcon(HICON hIcon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_GETICON, 0, 0)); }
  // The handle returned is the bitmap replaced, null if there was none. Nothing here deletes
  // either bitmap, so the caller still has to free both, the new one only once the control has
  // stopped showing it.
  HBITMAP SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
  }
};

// Plain buttons need only the message members. An owner-drawn one works through OnChildNotify,
// which receives the WM_DRAWITEM sent to the parent and turns it into a call of the virtual
// DrawItem, so a derived class overrides DrawItem alone.
class AFX_CLASS CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  CButton() = default;
  using CWnd::Create;
  BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_BUTTONW, lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  // Gives 0 for unchecked, 1 for checked and 2 for the indeterminate state of a three-state box,
  // so a plain truth test counts indeterminate as checked.
  int GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
  // A set of bits, not one value: the check state lies in the two lowest, with pushed (4) and
  // focus (8) above. A checked box held down gives 1 + 4 = 5, so mask before comparing.
  UINT GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
  // Changes the pushed look only; the check mark stays as it was and no click is reported to the
  // parent.
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(bHighlight)); }
  // The low word of a window style belongs to the control class and the high word to the WS_ bits.
  // A visible child tab stop with style 0x50010009 gives 0x0009, BS_AUTORADIOBUTTON.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFFu; }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
  // The image before.
  HBITMAP SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0));
  }
  // IMAGE_ICON tells the button how to read the handle in lParam, so it must match the handle's
  // kind. As with bitmaps, the icon replaced comes back and is not destroyed here.
  HICON SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
  }
  // A BS_OWNERDRAW button is drawn here (its parent's WM_DRAWITEM).
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class AFX_CLASS CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  CEdit() = default;
  // The macro passes a null caption, so an edit control starts empty and its first text has to be
  // set after Create.
  ZRT_AFX_CONTROL_CREATE(WC_EDITW)
  // The most characters it takes (0: the largest).
  void SetLimitText(UINT nMax) { SendMessage(EM_LIMITTEXT, nMax); }
  // Sends the same message as SetLimitText. The limit holds back what the user enters; it does not
  // shorten text already there.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
  UINT GetLimitText() const { return static_cast<UINT>(::SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0)); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
  // 0 shows the text again.
  void SetPasswordChar(TCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
  TCHAR GetPasswordChar() const { return static_cast<TCHAR>(::SendMessageW(m_hWnd, EM_GETPASSWORDCHAR, 0, 0)); }
  // From nStartChar up to nEndChar (-1: the end; 0, -1 everything; -1 alone: no selection).
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE) {
    // The casts widen a negative int by its sign, so -1 reaches the control as -1 in both
    // parameters and keeps its special meaning.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
  }
  // Takes both ends packed in one value, start in the low word and end in the high word. Each is
  // read as a signed 16-bit number so that 0xFFFF becomes -1: 0xFFFF0000 gives 0 and -1, which
  // selects everything. Positions above 32767 need the overload with two ints.
  void SetSel(DWORD dwSelection, BOOL bNoScroll = FALSE) {
    SetSel(static_cast<int>(static_cast<short>(LOWORD(dwSelection))), static_cast<int>(static_cast<short>(HIWORD(dwSelection))),
           bNoScroll);
  }
  void GetSel(int& nStartChar, int& nEndChar) const;
  // Packs the start in the low word and the end in the high word, so it serves only text whose
  // positions fit in 16 bits. Use the overload with two references for longer text.
  DWORD GetSel() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, EM_GETSEL, 0, 0)); }
  // A null text is sent as an empty string, which deletes the selection. With nothing selected the
  // text goes in at the caret. Under the default bCanUndo the user cannot undo the change.
  void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE) {
    SendMessage(EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(lpszNewText ? lpszNewText : u""));
  }
  // The control raises this flag when the user edits. Clear it with SetModify(FALSE) after saving,
  // so that it tells of later changes only.
  BOOL GetModify() const { return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_GETMODIFY, 0, 0)); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, bModified); }
  // An empty control still counts one line, and in a multiline control that wraps, each wrapped
  // piece counts as a line.
  int GetLineCount() const { return static_cast<int>(::SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0)); }
  BOOL CanUndo() const { return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_CANUNDO, 0, 0)); }
  BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
  // After this CanUndo gives FALSE until the next edit that can be undone.
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
};

// SB_CTL in each call says that the handle is itself the scroll bar, not a window with bars along
// its edges. The :: before the calls is needed because the members bear the same names as the
// system functions and would otherwise call themselves.
class AFX_CLASS CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  CScrollBar() = default;
  ZRT_AFX_CONTROL_CREATE(WC_SCROLLBARW)
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the position before the change, not the new one.
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
  void GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const;
  // The caller must have set cbSize and fMask, since the structure is passed on as it is;
  // GetScrollInfo below fills them itself.
  BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) {
    ::SetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo, bRedraw);
    // The system call answers with the thumb's position, where 0 is a valid place and not a
    // failure, so its result is not passed on as a BOOL.
    return TRUE;
  }
  BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL);
};

// Indexes start at 0, and failures come back as negative numbers (LB_ERR is -1). GetCurSel and
// SetCurSel are for single-selection lists; SetSel, GetSelCount and GetSelItems are for
// multiple-selection ones and give LB_ERR on the other kind.
class AFX_CLASS CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  CListBox() = default;
  ZRT_AFX_CONTROL_CREATE(WC_LISTBOXW)
  int GetCount() const { return afx_detail::send(m_hWnd, LB_GETCOUNT); }
  int GetCurSel() const { return afx_detail::send(m_hWnd, LB_GETCURSEL); }
  // Passing -1 clears the selection, and the control then answers LB_ERR although nothing failed.
  int SetCurSel(int nSelect) { return afx_detail::send(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(nSelect)); }
  // Above 0 when the item is selected, 0 when it is not, and LB_ERR for a bad index. Compare with
  // > 0, since LB_ERR also tests as true.
  int GetSel(int nIndex) const { return afx_detail::send(m_hWnd, LB_GETSEL, static_cast<WPARAM>(nIndex)); }
  // The flag travels in wParam and the index in lParam, the reverse of the neighbouring messages.
  // An index of -1 applies the flag to the whole list.
  int SetSel(int nIndex, BOOL bSelect = TRUE) { return afx_detail::send(m_hWnd, LB_SETSEL, static_cast<WPARAM>(bSelect), nIndex); }
  int GetSelCount() const { return afx_detail::send(m_hWnd, LB_GETSELCOUNT); }
  // rgIndex must have room for nMaxItems ints; GetSelCount tells how many are needed. The result
  // is the number of indexes written.
  int GetSelItems(int nMaxItems, LPINT rgIndex) const {
    return afx_detail::send(m_hWnd, LB_GETSELITEMS, static_cast<WPARAM>(nMaxItems), reinterpret_cast<LPARAM>(rgIndex));
  }
  int GetTopIndex() const { return afx_detail::send(m_hWnd, LB_GETTOPINDEX); }
  int SetTopIndex(int nIndex) { return afx_detail::send(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(nIndex)); }
  // lpszBuffer must hold GetTextLen(nIndex) + 1 characters.
  int GetText(int nIndex, LPTSTR lpszBuffer) const {
    return afx_detail::send(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer));
  }
  // Empty for an index beyond the list.
  void GetText(int nIndex, CString& rString) const;
  // The length leaves out the terminating null, which is why a buffer needs one character more.
  int GetTextLen(int nIndex) const { return afx_detail::send(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(nIndex)); }
  // Does not go through send, because an int would cut off the upper half of a 64-bit pointer kept
  // as item data. A bad index gives LB_ERR widened to all one bits, which looks the same as a
  // stored -1.
  DWORD_PTR GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
  }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return afx_detail::send(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData));
  }
  // A bad index yields a pointer with all bits set, not null, so check the index before using the
  // result.
  void* GetItemDataPtr(int nIndex) const { return reinterpret_cast<void*>(GetItemData(nIndex)); }
  // The list keeps the bare pointer and does not free what it points to. Release the objects
  // before DeleteString or ResetContent drops their items.
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData)); }
  int GetItemRect(int nIndex, LPRECT lpRect) const {
    return afx_detail::send(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect));
  }
  // In a list with items of varying height nIndex picks the item; otherwise one height serves the
  // whole list and the index should be 0.
  int GetItemHeight(int nIndex) const { return afx_detail::send(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex)); }
  int SetItemHeight(int nIndex, UINT cyItemHeight) {
    return afx_detail::send(m_hWnd, LB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(cyItemHeight));
  }
  // Returns the index the item received. In a sorted list that need not be the last, so use this
  // result for SetItemData and not the count.
  int AddString(LPCTSTR lpszItem) { return afx_detail::send(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)); }
  // Puts the item at nIndex even in a sorted list, where it can break the order; -1 appends it.
  int InsertString(int nIndex, LPCTSTR lpszItem) {
    return afx_detail::send(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszItem));
  }
  // The count left.
  int DeleteString(UINT nIndex) { return afx_detail::send(m_hWnd, LB_DELETESTRING, nIndex); }
  void ResetContent() { afx_detail::send(m_hWnd, LB_RESETCONTENT); }
  // From the item after nStartAfter (-1: the first), wrapping round; LB_ERR when none.
  int FindString(int nStartAfter, LPCTSTR lpszItem) const {
    return afx_detail::send(m_hWnd, LB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem));
  }
  // Matches the whole string, where FindString is content with a matching beginning; neither
  // regards case.
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return afx_detail::send(m_hWnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), reinterpret_cast<LPARAM>(lpszFind));
  }
  // Searches like FindString, by the beginning of the text, and also selects the item found; on
  // LB_ERR the selection stays.
  int SelectString(int nStartAfter, LPCTSTR lpszItem) {
    return afx_detail::send(m_hWnd, LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem));
  }
  // An owner-drawn list's items are drawn and measured here.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  // A list with one fixed item height asks for it while it is being created. An object attached
  // afterwards is too late to answer, and SetItemHeight has to set the height instead.
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Mirrors CListBox with the CB_ messages, CB_ERR being -1 as well, and adds members for the edit
// field and the drop-down part. Owner-drawn requests take the same route, through OnChildNotify to
// DrawItem and MeasureItem.
class AFX_CLASS CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  CComboBox() = default;
  ZRT_AFX_CONTROL_CREATE(WC_COMBOBOXW)
  int GetCount() const { return afx_detail::send(m_hWnd, CB_GETCOUNT); }
  int GetCurSel() const { return afx_detail::send(m_hWnd, CB_GETCURSEL); }
  // -1 selects nothing; CB_ERR for an index beyond the list (nothing selected).
  int SetCurSel(int nSelect) { return afx_detail::send(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect)); }
  // lpszText must hold GetLBTextLen(nIndex) + 1 characters.
  int GetLBText(int nIndex, LPTSTR lpszText) const {
    return afx_detail::send(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText));
  }
  // Empty for an index beyond the list.
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const { return afx_detail::send(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex)); }
  // As with the list box, a sorted combo box chooses the place itself, so keep the returned index.
  int AddString(LPCTSTR lpszString) { return afx_detail::send(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)); }
  int InsertString(int nIndex, LPCTSTR lpszString) {
    return afx_detail::send(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString));
  }
  int DeleteString(UINT nIndex) { return afx_detail::send(m_hWnd, CB_DELETESTRING, nIndex); }
  void ResetContent() { afx_detail::send(m_hWnd, CB_RESETCONTENT); }
  int FindString(int nStartAfter, LPCTSTR lpszString) const {
    return afx_detail::send(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString));
  }
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return afx_detail::send(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), reinterpret_cast<LPARAM>(lpszFind));
  }
  // Matches by beginning; on success the item is selected and its text is shown in the edit field.
  int SelectString(int nStartAfter, LPCTSTR lpszString) {
    return afx_detail::send(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString));
  }
  // Sent directly to keep the full pointer width, as in CListBox::GetItemData; CB_ERR appears as
  // all one bits.
  DWORD_PTR GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
  }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return afx_detail::send(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData));
  }
  void* GetItemDataPtr(int nIndex) const { return reinterpret_cast<void*>(GetItemData(nIndex)); }
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData)); }
  void ShowDropDown(BOOL bShowIt = TRUE) { afx_detail::send(m_hWnd, CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt)); }
  BOOL GetDroppedState() const { return afx_detail::send(m_hWnd, CB_GETDROPPEDSTATE); }
  BOOL LimitText(int nMaxChars) { return afx_detail::send(m_hWnd, CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars)); }
  // Both positions share one LPARAM, 16 bits each, start low and end high. SetEditSel(0, -1) packs
  // to 0xFFFF0000, which selects the whole text.
  BOOL SetEditSel(int nStartChar, int nEndChar) { return afx_detail::send(m_hWnd, CB_SETEDITSEL, 0, MAKELONG(nStartChar, nEndChar)); }
  // Start in the low word, end in the high word: 0x00050002 means from 2 up to 5. Passing through
  // int leaves these 32 bits unchanged.
  DWORD GetEditSel() const { return static_cast<DWORD>(afx_detail::send(m_hWnd, CB_GETEDITSEL)); }
  // An index of -1 asks for the height of the selection field instead of a list item;
  // SetItemHeight follows the same rule.
  int GetItemHeight(int nIndex) const { return afx_detail::send(m_hWnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex)); }
  int SetItemHeight(int nIndex, UINT cyItemHeight) {
    return afx_detail::send(m_hWnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(cyItemHeight));
  }
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
