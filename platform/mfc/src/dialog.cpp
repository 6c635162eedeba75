// CDialog over the dialog manager, and data exchange between its controls and
// its members.
#include <cerrno>
#include <cmath>

#include "afx/afxwin.h"
#include "app_state.h"
#include "win/ids.h"

// Ties a CDialog object to a window the dialog manager creates, then moves values between its
// controls and the program's variables. DoModal and Create park the object in a per-thread slot,
// and the first message to arrive attaches it, so the message map is in use before WM_INITDIALOG.
// OnInitDialog loads the controls through UpdateData(FALSE), and OnOK reads them back through
// UpdateData(TRUE). Both run DoDataExchange, whose DDX and DDV calls share one CDataExchange that
// remembers the last control. A refused value leaves as a CUserException, which UpdateData turns
// into FALSE.
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CUserException, CException)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

void AfxThrowUserException() { throw new CUserException(); }

struct AfxDialogAccess {
  static BOOL init(CDialog* dialog) { return dialog->OnInitDialog(); }
};

namespace {
// Messages sent before WM_INITDIALOG carry no pointer to the object, so it waits here until the
// first one attaches it. The slot is per thread because a window's messages arrive on the thread
// that creates it.
thread_local CDialog* creating_dialog = nullptr;
}  // namespace

namespace afx_detail {

// Returns the previous occupant so that a caller can put it back, which lets one dialog be created
// while another is still waiting for its window.
CDialog* set_creating_dialog(CDialog* dialog) { return std::exchange(creating_dialog, dialog); }

// Has two jobs: on WM_INITDIALOG it runs OnInitDialog, and on an earlier message it attaches the
// waiting object. For the rest it returns FALSE, which leaves the message to the dialog manager.
INT_PTR dialog_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, CDialog* initializing) {
  if (message == WM_INITDIALOG) {
    // Cleared before OnInitDialog runs, since that may create further windows whose messages must
    // not find this object still waiting.
    if (creating_dialog == initializing) creating_dialog = nullptr;
    // An earlier message has usually attached the window already, so subclassing happens here only
    // when the handles differ.
    if (!initializing || (initializing->m_hWnd != hwnd && !initializing->SubclassWindow(hwnd))) return TRUE;
    try {
      return AfxDialogAccess::init(initializing);
    } catch (CException* e) {
      // The exception is reported and ends here because it must not unwind through the dialog
      // manager's own frames. TRUE then lets the manager set the default focus and show the
      // dialog.
      e->ReportError(MB_ICONEXCLAMATION);
      e->Delete();
      return TRUE;
    }
  }
  // Another dialog of ours (attached already) passes its default handling through here too.
  CDialog* dialog = creating_dialog;
  // Attaches only when an object is waiting, it has no window yet, and this window belongs to no
  // other object.
  if (!dialog || dialog->m_hWnd || CWnd::FromHandlePermanent(hwnd)) return FALSE;
  // Emptied before subclassing, so messages that arrive during the attachment do not try to attach
  // the same object again.
  creating_dialog = nullptr;
  if (!dialog->SubclassWindow(hwnd)) return FALSE;
  // This message too goes through the map (and on to the dialog manager's default).
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, AfxWndProc(hwnd, message, wParam, lParam));
  return TRUE;
}

// Picks the owner in order: the given parent, the thread's main window, then the application's
// main window. A dialog that is itself the main window gets no owner, as a window cannot own
// itself.
HWND owner_for(CWnd* parent, const CWnd* self) {
  if (parent) return parent->m_hWnd;
  CWinThread* thread = AfxGetThread();
  CWnd* main = thread ? thread->GetMainWnd() : nullptr;
  if (!main) {
    CWinApp* app = afx_detail::current_app();
    main = app ? app->GetMainWnd() : nullptr;
  }
  return main && main != self && IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
}

}  // namespace afx_detail

namespace {

// The dialog manager calls this for the dialog's messages; from the first one on
// the window's messages come through AfxWndProc and the dialog's map first.
INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only in WM_INITDIALOG is lParam the pointer given to DialogBoxParamW or CreateDialogParamW; in
  // other messages it means something else and must not be cast.
  return afx_detail::dialog_message(hwnd, message, wParam, lParam,
                                    message == WM_INITDIALOG ? reinterpret_cast<CDialog*>(lParam) : nullptr);
}

}  // namespace

CDialog::~CDialog() {
  // DestroyWindow works only on the thread that created the window, so the thread is checked
  // first. IsWindow covers a handle whose window has already gone.
  if (m_hWnd && IsWindow(m_hWnd) && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
    DestroyWindow();
}

// Returns -1 without showing anything when the object already has a window or has no template;
// otherwise the result is the value given to EndDialog, or the system's failure value.
INT_PTR CDialog::DoModal() {
  if (m_hWnd || !m_lpszTemplateName) return -1;
  CDialog* outer = afx_detail::set_creating_dialog(this);
  INT_PTR result = DialogBoxParamW(m_hResource, m_lpszTemplateName, afx_detail::owner_for(m_pParentWnd, this),
                                   dialog_proc, reinterpret_cast<LPARAM>(this));
  // Restores the outer waiting object, and also clears this one from the slot when creation failed
  // before any message came.
  afx_detail::set_creating_dialog(outer);
  return result;
}

// Makes a modeless dialog and returns at once. Unlike DoModal it does not look for a main window:
// with no parent given, the dialog has no owner.
BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
  if (m_hWnd || !lpszTemplateName) return FALSE;
  m_lpszTemplateName = lpszTemplateName;
  m_pParentWnd = pParentWnd;
  CDialog* outer = afx_detail::set_creating_dialog(this);
  HWND hwnd = CreateDialogParamW(m_hResource, lpszTemplateName, pParentWnd ? pParentWnd->m_hWnd : nullptr, dialog_proc,
                                 reinterpret_cast<LPARAM>(this));
  afx_detail::set_creating_dialog(outer);
  // A window alone is not success: the object must also have been attached to it.
  return hwnd != nullptr && m_hWnd == hwnd;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDHelp = nIDTemplate;
  return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// When a value is refused the dialog stays open, with the focus already on the control at fault.
void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// TRUE reads the controls into the variables, FALSE fills the controls. Only CUserException
// becomes a FALSE result; others, such as the one PrepareCtrl throws for a missing control, go on
// to the caller. Values exchanged before the failure keep their new contents.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange exchange(this, bSaveAndValidate);
  try {
    DoDataExchange(&exchange);
    return TRUE;
  } catch (CUserException* e) {
    e->Delete();
    return FALSE;
  }
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (pWndCtrl) ::GotoDlgCtrl(m_hWnd, pWndCtrl->m_hWnd);
}
void CDialog::NextDlgCtrl() const { ::NextDlgCtrl(m_hWnd); }
void CDialog::PrevDlgCtrl() const { ::PrevDlgCtrl(m_hWnd); }
void CDialog::SetDefID(UINT nID) { SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The dialog's own handlers come first, so they can override the application's handler for the
  // same command.
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // A command the dialog does not take goes to the application (ID_HELP, ...).
  if (HIWORD(static_cast<DWORD>(nCode)) != 0) return FALSE;
  CWinApp* app = afx_detail::current_app();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- data exchange ----

HWND CDataExchange::PrepareCtrl(int nIDC) {
  // A missing control is a mismatch between template and code, so it throws instead of being
  // skipped. The handle is kept for Fail and for the DDV calls, which is why a DDV call must
  // directly follow the DDX call for its control.
  HWND control = GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  if (!control) AfxThrowInvalidArgException();
  m_hWndLastControl = control;
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND control = PrepareCtrl(nIDC);
  // Set after PrepareCtrl, which resets the flag to FALSE.
  m_bEditLastControl = TRUE;
  return control;
}

// Always ends in a throw. While saving it first puts the focus on the last prepared control and,
// for an edit, selects all its text (0 to -1) so that typing replaces it.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::GotoDlgCtrl(m_pDlgWnd->m_hWnd, m_hWndLastControl);
    if (m_bEditLastControl) SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  AfxThrowUserException();
}

namespace {

// The framework's prompts: the dialog's owner window gets them, titled as the application.
[[noreturn]] void refuse(CDataExchange* pDX, const CString& text) {
  CWinApp* app = afx_detail::current_app();
  afx_detail::message_box(pDX->m_pDlgWnd->m_hWnd, text.GetString(), app ? app->m_pszAppName : nullptr,
                          MB_OK | MB_ICONEXCLAMATION);
  pDX->Fail();
}

CString control_text(HWND control) {
  CString text;
  CWnd::FromHandle(control)->GetWindowText(text);
  return text;
}

// A whole number of the edit's text (blanks around it allowed); false when it is none
// or does not fit between lo and hi.
bool parse_integer(const CString& text, bool is_signed, long long lo, long long hi, long long& out) {
  CString t = text;
  t.Trim();
  if (t.IsEmpty()) return false;
  std::string narrow = zrt::to_utf8(t.view());
  // strtoll would accept a minus sign, so it is refused here for unsigned targets; even "-0"
  // fails.
  if (!is_signed && narrow[0] == '-') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise look like a failure.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(narrow.c_str(), &end, 10);
  // The whole text must be used up: "12x" stops at 'x' and fails. For a 32-bit UINT, "4294967296"
  // parses but exceeds hi, so it fails too. On failure out is left as it was.
  if (errno == ERANGE || *end != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

template <class T>
void exchange_integer(CDataExchange* pDX, int nIDC, T& value, bool is_signed, const char16_t* prompt) {
  // Prepared in both directions, so a following DDV_MaxChars finds the edit while loading as well.
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (!pDX->m_bSaveAndValidate) {
    CString text;
    if (is_signed)
      text.Format(u"%lld", static_cast<long long>(value));
    else
      text.Format(u"%llu", static_cast<unsigned long long>(value));
    SetWindowTextW(control, text.GetString());
    return;
  }
  long long v = 0;
  if (!parse_integer(control_text(control), is_signed, static_cast<long long>(std::numeric_limits<T>::min()),
                     static_cast<long long>(std::numeric_limits<T>::max()), v))
    refuse(pDX, prompt);
  // Reached only with a parsed number inside T's range, so the cast loses nothing; refused text
  // leaves the variable unchanged.
  value = static_cast<T>(v);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    value = control_text(control);
  else
    SetWindowTextW(control, value.GetString());
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  exchange_integer(pDX, nIDC, value, true, u"Please enter an integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
  exchange_integer(pDX, nIDC, value, false, u"Please enter a positive integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
  exchange_integer(pDX, nIDC, value, true, u"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
  HWND control = pDX->PrepareEditCtrl(nIDC);
  if (!pDX->m_bSaveAndValidate) {
    CString text;
    // Fifteen significant digits show 0.1 as "0.1" and not as its longer binary expansion.
    text.Format(u"%.15g", value);
    SetWindowTextW(control, text.GetString());
    return;
  }
  CString t = control_text(control);
  t.Trim();
  std::string narrow = zrt::to_utf8(t.view());
  char* end = nullptr;
  errno = 0;
  double v = narrow.empty() ? 0 : std::strtod(narrow.c_str(), &end);
  // The empty test must come first, because end is still null then and *end would read through it.
  // strtod also accepts "inf" and "nan", which isfinite turns away.
  if (narrow.empty() || errno == ERANGE || *end != 0 || !std::isfinite(v)) refuse(pDX, u"Please enter a number.");
  value = v;
}

// The value is the button's check state: 0 unchecked, 1 checked, 2 indeterminate for a three-state
// box.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND control = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    value = static_cast<int>(SendMessageW(control, BM_GETCHECK, 0, 0));
  else
    SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Maps a radio group to the zero-based index of its checked button, or -1 for none. With buttons A
// and B and a label between them, B checked gives 1, since the label is passed over without
// counting.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  // The group: from the first button up to the next control with WS_GROUP.
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    // The first button normally has WS_GROUP itself, so the test leaves it out; otherwise the loop
    // would end at once.
    if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    if (!(SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (pDX->m_bSaveAndValidate) {
      // The value < 0 test keeps the first checked button if more than one is checked.
      if (SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED && value < 0) value = index;
    } else {
      SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

namespace {
// Serves combo and list boxes alike, with the messages passed in. No selection reads back as -1,
// and sending -1 clears the selection.
void exchange_index(CDataExchange* pDX, int nIDC, int& index, UINT get, UINT set) {
  HWND control = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate)
    index = static_cast<int>(SendMessageW(control, get, 0, 0));
  else
    SendMessageW(control, set, static_cast<WPARAM>(index), 0);  // beyond the list: no selection
}
}  // namespace

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) { exchange_index(pDX, nIDC, index, CB_GETCURSEL, CB_SETCURSEL); }
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) { exchange_index(pDX, nIDC, index, LB_GETCURSEL, LB_SETCURSEL); }

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND control = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = control_text(control);
    return;
  }
  // The first item that begins with the text, else the text itself in the edit.
  if (SendMessageW(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
      CB_ERR)
    SetWindowTextW(control, value.GetString());
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // The exchange runs again for each UpdateData, but a control can be attached only once, so later
  // passes leave it alone.
  if (rControl.m_hWnd) return;
  HWND control = pDX->PrepareCtrl(nIDC);
  if (!rControl.SubclassWindow(control)) AfxThrowInvalidArgException();
}

// While loading, this limits what can be typed into the edit prepared just before; text set by the
// program is not cut by that limit. While saving, the length is checked again, in UTF-16 units.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (!pDX->m_bSaveAndValidate) {
    if (pDX->m_hWndLastControl && pDX->m_bEditLastControl)
      SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    return;
  }
  if (value.GetLength() <= nChars) return;
  CString prompt;
  prompt.Format(u"Please enter no more than %d characters.", nChars);
  refuse(pDX, prompt);
}

namespace {
template <class T>
void check_range(CDataExchange* pDX, T value, T lo, T hi, const char16_t* format) {
  // Both bounds are allowed: with 1 to 10, 10 passes and 11 is refused. Loading is not checked, so
  // a variable out of range can still be shown.
  if (!pDX->m_bSaveAndValidate || (value >= lo && value <= hi)) return;
  CString prompt;
  prompt.Format(format, lo, hi);
  refuse(pDX, prompt);
}
}  // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  check_range(pDX, value, minVal, maxVal, u"Please enter an integer between %d and %d.");
}
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  check_range(pDX, value, minVal, maxVal, u"Please enter an integer between %u and %u.");
}
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) {
  // Widened to long long so the arguments match %lld whatever the size of long is.
  check_range(pDX, static_cast<long long>(value), static_cast<long long>(minVal), static_cast<long long>(maxVal),
              u"Please enter an integer between %lld and %lld.");
}
