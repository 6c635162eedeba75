// The common controls as window objects: each one's messages as members.
#pragma once

#include "afx/afxwin.h"
#include "win/commctrl.h"

// The unsuffixed names stand for the wide structures, matching the W messages sent below.
typedef LVITEMW LVITEM;
typedef LVCOLUMNW LVCOLUMN;
typedef TCITEMW TCITEM;
typedef COMBOBOXEXITEMW COMBOBOXEXITEM;

// A list view driven by messages: the columns, items and states live in the control, and the
// inline members read or change them there on each call. An item's index travels in WPARAM or, for
// the calls that take an LVITEM, inside the structure.
class AFX_CLASS CListCtrl : public CWnd {
  DECLARE_DYNAMIC(CListCtrl)
 public:
  CListCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(WC_LISTVIEWW)
  // nWidth -1 leaves the width to the control; the index of the column or -1.
  int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                   int nSubItem = -1);
  // The position goes in WPARAM, since the message takes the new column's index from there and not
  // from the structure.
  int InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    return afx_detail::send(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn));
  }
  BOOL DeleteColumn(int nCol) { return afx_detail::send(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol)); }
  int GetColumnWidth(int nCol) const { return afx_detail::send(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol)); }
  // cx widens with its sign, so the special widths survive: LVSCW_AUTOSIZE arrives as -1.
  BOOL SetColumnWidth(int nCol, int cx) { return afx_detail::send(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), cx); }
  // The index the item got (sorted lists place it), or -1.
  int InsertItem(const LVITEM* pItem) { return afx_detail::send(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pItem)); }
  int InsertItem(int nItem, LPCTSTR lpszItem);
  int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam);
  BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
  // At most nLen - 1 characters and a terminator; the count copied.
  int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const;
  CString GetItemText(int nItem, int nSubItem) const;
  // The caller fills iItem, iSubItem and mask first; the mask picks the fields that are answered.
  // For text, pszText and cchTextMax must describe a buffer too.
  BOOL GetItem(LVITEM* pItem) const { return afx_detail::send(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)); }
  // Only the fields named in pItem's mask are changed, on the item and subitem it names.
  BOOL SetItem(const LVITEM* pItem) { return afx_detail::send(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)); }
  DWORD_PTR GetItemData(int nItem) const;
  BOOL SetItemData(int nItem, DWORD_PTR dwData);
  // Only the bits in nMask change; those outside it keep their value whatever nState holds.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask);
  // The answer holds only bits of nMask: a selected and focused item asked for LVIS_SELECTED gives
  // 2, not 3.
  UINT GetItemState(int nItem, UINT nMask) const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
  }
  // Later items move down by one index, so a loop that deletes several should run from the highest
  // index to the lowest.
  BOOL DeleteItem(int nItem) { return afx_detail::send(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem)); }
  BOOL DeleteAllItems() { return afx_detail::send(m_hWnd, LVM_DELETEALLITEMS); }
  int GetItemCount() const { return afx_detail::send(m_hWnd, LVM_GETITEMCOUNT); }
  int GetSelectedCount() const { return afx_detail::send(m_hWnd, LVM_GETSELECTEDCOUNT); }
  // The style before.
  DWORD SetExtendedStyle(DWORD dwNewStyle) {
    // The WPARAM of 0 means no mask, so dwNewStyle replaces the whole extended style and bits left
    // out are cleared. To add one style, combine it with GetExtendedStyle() first.
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(afx_detail::send(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // The next item after nItem (-1: from the first) with the LVNI_* flags, or -1.
  int GetNextItem(int nItem, int nFlags) const {
    // nItem itself is not examined. To walk all matches, start with -1 and pass each result back
    // in until -1 returns.
    return afx_detail::send(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), nFlags);
  }
  // The selected items: a position, then each index in turn.
  POSITION GetFirstSelectedItemPosition() const;
  // pos is taken by reference, so the caller's own variable carries the walk from call to call.
  int GetNextSelectedItem(POSITION& pos) const;
  // LVS_EX_CHECKBOXES.
  BOOL SetCheck(int nItem, BOOL fCheck = TRUE) { return ListView_SetCheckState(m_hWnd, nItem, fCheck); }
  // Reads the state image index and takes one off: image 1, the empty box, gives 0 and image 2,
  // the ticked box, gives 1. The list must have its check boxes turned on first.
  BOOL GetCheck(int nItem) const { return ListView_GetCheckState(m_hWnd, nItem); }
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
    // With bPartialOK TRUE, an item that already shows in part causes no scrolling.
    return afx_detail::send(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK);
  }
  int FindItem(LVFINDINFOW* pFindInfo, int nStart = -1) const {
    // The search begins after nStart, so -1 includes the first item; passing back a found index
    // continues to the next match. The result is -1 when nothing matches.
    return afx_detail::send(m_hWnd, LVM_FINDITEMW, static_cast<WPARAM>(nStart), reinterpret_cast<LPARAM>(pFindInfo));
  }
  int GetTopIndex() const { return afx_detail::send(m_hWnd, LVM_GETTOPINDEX); }
};

// An extended combo box whose window holds an ordinary combo box as a child. Items go through the
// CBEM_* messages with COMBOBOXEXITEM, and the inner windows are reached with GetComboBoxCtrl and
// GetEditCtrl.
class AFX_CLASS CComboBoxEx : public CComboBox {
  DECLARE_DYNAMIC(CComboBoxEx)
 public:
  CComboBoxEx() = default;
  ZRT_AFX_CONTROL_CREATE(WC_COMBOBOXEXW)
  // The index the item got, or -1.
  int InsertItem(const COMBOBOXEXITEM* pCBItem) { return afx_detail::send(m_hWnd, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pCBItem)); }
  // The count left.
  int DeleteItem(int iIndex) { return afx_detail::send(m_hWnd, CBEM_DELETEITEM, static_cast<WPARAM>(iIndex)); }
  // The item is chosen by iItem and the fields by mask, both set by the caller.
  BOOL GetItem(COMBOBOXEXITEM* pCBItem) { return afx_detail::send(m_hWnd, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(pCBItem)); }
  BOOL SetItem(const COMBOBOXEXITEM* pCBItem) { return afx_detail::send(m_hWnd, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(pCBItem)); }
  CComboBox* GetComboBoxCtrl() {
    // The reply is a window handle, so it is cast from the full-width result and never passes
    // through an int.
    return static_cast<CComboBox*>(CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, CBEM_GETCOMBOCONTROL, 0, 0))));
  }
  CEdit* GetEditCtrl() {
    // A control without the drop-down edit style answers with a null handle, which goes to
    // FromHandle as it is.
    return static_cast<CEdit*>(CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, CBEM_GETEDITCONTROL, 0, 0))));
  }
  HIMAGELIST SetImageList(HIMAGELIST hImageList) {
    // Gives back the image list used before, or null if there was none, so the caller can still
    // reuse or release it.
    return reinterpret_cast<HIMAGELIST>(::SendMessageW(m_hWnd, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(hImageList)));
  }
};

// A progress bar whose range, step and position are kept by the control.
class AFX_CLASS CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  CProgressCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(PROGRESS_CLASSW)
  void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
  // Sends the limits as whole ints, where SetRange packs two shorts into one LPARAM. An upper
  // limit of 70000 needs this one; cut to 16 bits it would be 4464.
  void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  void GetRange(int& nLower, int& nUpper) const;
  // Each returns the position before.
  int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
  int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }
  // A negative nPos moves the bar back.
  int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
  // Returns the previous step, not a position.
  int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
  // Moves by the amount given to SetStep; going past the upper limit starts the bar over from the
  // beginning.
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  COLORREF SetBarColor(COLORREF clrBar) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, clrBar)); }
};

// A slider (trackbar) whose range, position and tick marks are kept by the control.
class AFX_CLASS CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)
 public:
  CSliderCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(TRACKBAR_CLASSW)
  int GetPos() const { return afx_detail::send(m_hWnd, TBM_GETPOS); }
  // TRUE asks for a redraw, so the thumb is shown at its new place.
  void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE) {
    // Two messages carry full ints, which the single packed range message could not. The first
    // does not redraw, so at most one redraw happens, with both limits in place.
    SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
  }
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin); }
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax); }
  int GetRangeMin() const { return afx_detail::send(m_hWnd, TBM_GETRANGEMIN); }
  int GetRangeMax() const { return afx_detail::send(m_hWnd, TBM_GETRANGEMAX); }
  void GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
  }
  // Takes effect only on a slider with the TBS_AUTOTICKS style; SetTic places single marks
  // instead.
  void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
  BOOL SetTic(int nTic) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, nTic)); }
  void ClearTics(BOOL bRedraw = FALSE) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(bRedraw)); }
  // The count includes the marks at both ends, which ClearTics does not remove.
  UINT GetNumTics() const { return static_cast<UINT>(afx_detail::send(m_hWnd, TBM_GETNUMTICS)); }
  // Each returns the size before.
  int SetLineSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, nSize)); }
  int GetLineSize() const { return afx_detail::send(m_hWnd, TBM_GETLINESIZE); }
  // The page size is the jump for Page Up, Page Down and a click in the channel; the line size is
  // the one for the arrow keys.
  int SetPageSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, nSize)); }
  int GetPageSize() const { return afx_detail::send(m_hWnd, TBM_GETPAGESIZE); }
};

// An up-down control, usually paired with a buddy window that shows its position. The 32-bit
// members carry whole ints; SetRange and SetPos carry 16 bits.
class AFX_CLASS CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  CSpinButtonCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(UPDOWN_CLASSW)
  void SetRange(short nLower, short nUpper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
  // The lower limit goes first here, while the packed message in SetRange has the upper limit in
  // its low word. A lower limit above the upper one is allowed and reverses the arrows.
  void SetRange32(int nLower, int nUpper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
  // Goes through the 32-bit query, so limits set with SetRange32 come back whole.
  void GetRange(int& nLower, int& nUpper) const { GetRange32(nLower, nUpper); }
  void GetRange32(int& nLower, int& nUpper) const {
    ::SendMessageW(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
  }
  // The position before.
  int SetPos(int nPos) { return static_cast<short>(LOWORD(SendMessage(UDM_SETPOS, 0, MAKELPARAM(nPos, 0)))); }
  // Use this beyond the 16-bit range: 40000 given to SetPos would be taken as -25536.
  int SetPos32(int nPos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, nPos)); }
  // The low word is the position; the high word is set when the buddy's text is no position.
  int GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, UDM_GETPOS, 0, 0)); }
  // Reports a failed read through lpbError, which is set nonzero, and so leaves the whole result
  // for the position.
  int GetPos32(LPBOOL lpbError = nullptr) const {
    return static_cast<int>(::SendMessageW(m_hWnd, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
  }
  CWnd* SetBuddy(CWnd* pWndBuddy) {
    // A null pWndBuddy is sent as a null handle. The window returned is the previous buddy.
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(pWndBuddy ? pWndBuddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, UDM_GETBUDDY, 0, 0))); }
  // 10 or 16; the base before (0 for another).
  int SetBase(int nBase) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(nBase))); }
  UINT GetBase() const { return static_cast<UINT>(::SendMessageW(m_hWnd, UDM_GETBASE, 0, 0)); }
};

// A row of tabs. It only draws and selects them; showing the matching content is the owner's work,
// with AdjustRect giving the area for it.
class AFX_CLASS CTabCtrl : public CWnd {
  DECLARE_DYNAMIC(CTabCtrl)
 public:
  CTabCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(WC_TABCONTROLW)
  // The index the tab got, or -1.
  LONG InsertItem(int nItem, TCITEM* pTabCtrlItem) {
    // TCITEM has no index field, so the position travels in WPARAM.
    return afx_detail::send(m_hWnd, TCM_INSERTITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem));
  }
  LONG InsertItem(int nItem, LPCTSTR lpszItem);
  BOOL DeleteItem(int nItem) { return afx_detail::send(m_hWnd, TCM_DELETEITEM, static_cast<WPARAM>(nItem)); }
  BOOL DeleteAllItems() { return afx_detail::send(m_hWnd, TCM_DELETEALLITEMS); }
  int GetItemCount() const { return afx_detail::send(m_hWnd, TCM_GETITEMCOUNT); }
  BOOL GetItem(int nItem, TCITEM* pTabCtrlItem) const {
    // The caller sets mask before the call, and for text also a buffer and its size.
    return afx_detail::send(m_hWnd, TCM_GETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem));
  }
  BOOL SetItem(int nItem, TCITEM* pTabCtrlItem) {
    return afx_detail::send(m_hWnd, TCM_SETITEMW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem));
  }
  int GetCurSel() const { return afx_detail::send(m_hWnd, TCM_GETCURSEL); }
  // The tab before, or -1; no notification is sent.
  int SetCurSel(int nItem) { return afx_detail::send(m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(nItem)); }
  int GetCurFocus() const { return afx_detail::send(m_hWnd, TCM_GETCURFOCUS); }
  // Unlike SetCurSel, this can notify the parent: without the TCS_BUTTONS style, moving the focus
  // also selects the tab and sends the selection change notifications.
  void SetCurFocus(int nItem) { afx_detail::send(m_hWnd, TCM_SETCURFOCUS, static_cast<WPARAM>(nItem)); }
  BOOL GetItemRect(int nItem, LPRECT lpRect) const {
    return afx_detail::send(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect));
  }
  // bLarger: the window rectangle for that display area; else the other way.
  void AdjustRect(BOOL bLarger, LPRECT lpRect) { afx_detail::send(m_hWnd, TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect)); }
};

// An entry box for an IPv4 address in four fields. The DWORD forms hold the first field in the
// highest byte.
class AFX_CLASS CIPAddressCtrl : public CWnd {
  DECLARE_DYNAMIC(CIPAddressCtrl)
 public:
  CIPAddressCtrl() = default;
  ZRT_AFX_CONTROL_CREATE(WC_IPADDRESSW)
  void SetAddress(BYTE nField0, BYTE nField1, BYTE nField2, BYTE nField3) {
    // Fields 1, 2, 3, 4 become 0x01020304.
    SetAddress(static_cast<DWORD>(MAKEIPADDRESS(nField0, nField1, nField2, nField3)));
  }
  void SetAddress(DWORD dwAddress) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(dwAddress)); }
  // The count of filled fields; an empty field reads 0.
  int GetAddress(BYTE& nField0, BYTE& nField1, BYTE& nField2, BYTE& nField3);
  // As empty fields read 0, only the returned count tells an empty field from a typed zero; 4
  // means all are filled.
  int GetAddress(DWORD& dwAddress) {
    return static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&dwAddress)));
  }
  void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
  // Nonzero only when all four fields are empty.
  BOOL IsBlank() const { return static_cast<BOOL>(::SendMessageW(m_hWnd, IPM_ISBLANK, 0, 0)); }
  // Fields count from 0 to 3. A larger number picks the first empty field, or the first field when
  // none is empty.
  void SetFieldFocus(WORD nField) { SendMessage(IPM_SETFOCUS, nField); }
  void SetFieldRange(int nField, BYTE nLower, BYTE nUpper) {
    // The lower limit is packed in the low byte and the upper in the next: 10 to 200 is sent as
    // 0xC80A.
    SendMessage(IPM_SETRANGE, static_cast<WPARAM>(nField), MAKEIPRANGE(nLower, nUpper));
  }
};
