// CPropertySheet and CPropertyPage over the toolkit's property sheets: the
// sheet is made from records of its pages, its window and each page's window
// are attached as they are made, and the sheet's notifications become the
// page's virtuals.
#include <vector>

#include "afx/afxdlgs.h"
#include "app_state.h"
#include "win/ids.h"

// Runs property sheets and turns their notifications into virtual calls on the pages. Run copies
// each page into a record whose lParam points back to the page object, then passes the records to
// PropertySheetW. While the windows are made, sheet_callback attaches the sheet object and
// page_callback announces the page about to be created; both depend on per-thread state that Run
// sets and restores. Later, CPropertyPage::OnNotify translates the PSN codes. Sheet methods work
// on the stored page list and header before a window exists, and mostly send messages to it
// afterwards.
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

struct AfxSheetAccess {
  static void created(CPropertySheet* sheet, HWND hwnd) {
    // OnSheetCreated runs after the attachment, so an override can already use m_hWnd; it is
    // skipped when the window could not be subclassed.
    if (sheet->SubclassWindow(hwnd)) sheet->OnSheetCreated();
  }
};

namespace {

// The sheet whose window the toolkit is making on this thread.
thread_local CPropertySheet* creating_sheet = nullptr;

int CALLBACK sheet_callback(HWND hwnd, UINT message, LPARAM) {
  // The pointer is cleared as it is taken, so a second sheet opened while this one is up cannot
  // attach to the same object.
  if (message == PSCB_INITIALIZED && creating_sheet) AfxSheetAccess::created(std::exchange(creating_sheet, nullptr), hwnd);
  return 0;
}

INT_PTR CALLBACK page_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* page = nullptr;
  // Only WM_INITDIALOG carries the page record in lParam. For other messages page stays null, and
  // lParam must not be read as a record.
  if (message == WM_INITDIALOG)
    if (const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam)) page = reinterpret_cast<CPropertyPage*>(psp->lParam);
  return afx_detail::dialog_message(hwnd, message, wParam, lParam, page);
}

// The sheet is about to make a page's window: the page takes its messages from the first.
UINT CALLBACK page_callback(HWND, UINT message, PROPSHEETPAGEW* psp) {
  // lParam is the pointer that page_record stored, so the cast back must name the same class,
  // CPropertyPage.
  if (message == PSPCB_CREATE && psp) afx_detail::set_creating_dialog(reinterpret_cast<CPropertyPage*>(psp->lParam));
  return 1;
}

PROPSHEETPAGEW page_record(CPropertyPage* page) {
  // Works on a copy: m_psp keeps what the page's owner set, while the callback, dialog procedure
  // and lParam are replaced for the toolkit.
  PROPSHEETPAGEW record = page->m_psp;
  record.dwSize = sizeof(PROPSHEETPAGEW);  // the records follow each other
  record.dwFlags |= PSP_USECALLBACK;
  record.pfnCallback = page_callback;
  record.pfnDlgProc = page_proc;
  record.lParam = reinterpret_cast<LPARAM>(page);
  return record;
}

// A page's parent window is the sheet. Null means that the page has no window yet, and the callers
// then do nothing.
HWND sheet_window_of(const CWnd* page) { return page->m_hWnd ? ::GetParent(page->m_hWnd) : nullptr; }

}  // namespace

// ---- pages ----

void CPropertyPage::Construct() {
  m_psp.dwSize = sizeof(PROPSHEETPAGEW);
  // A page with its own caption overrides the title in its template. The title pointer is filled
  // in later, in Run or AddPage, from the caption as it is then.
  m_psp.dwFlags = m_strCaption.IsEmpty() ? PSP_DEFAULT : PSP_USETITLE;
  m_psp.hInstance = m_hResource;
  m_psp.pszTemplate = m_lpszTemplateName;
}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::SetModified(BOOL bChanged) {
  if (HWND sheet = sheet_window_of(this))
    SendMessageW(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose() {
  if (HWND sheet = sheet_window_of(this)) SendMessageW(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
  HWND sheet = sheet_window_of(this);
  return sheet ? SendMessageW(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// Moves the controls' values into the members; a failed check returns FALSE, which keeps the user
// on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
// The base version reports success whatever OnOK did. A page that may refuse the changes overrides
// OnApply and returns FALSE.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return UpdateData(TRUE); }
// A page never ends a dialog: the sheet around it does.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // The PSN codes count only when they come from the sheet itself; notifications from the page's
  // own controls go to the dialog's normal handling.
  if (!header || !m_hWnd || header->hwndFrom != ::GetParent(m_hWnd)) return CDialog::OnNotify(wParam, lParam, pResult);
  LRESULT result = 0;
  switch (header->code) {
    case PSN_SETACTIVE: {
      BOOL shown = OnSetActive();
      // Both FALSE and -1 refuse activation, and -1 tells the sheet to pass over this page.
      result = shown == FALSE || shown == -1 ? -1 : 0;
      break;
    }
    // The sense is reversed between the two sides: OnKillActive returns TRUE to let go, while the
    // sheet reads a TRUE result as a demand to stay. PSN_QUERYCANCEL and PSN_WIZFINISH below are
    // turned round in the same way.
    case PSN_KILLACTIVE: result = OnKillActive() ? FALSE : TRUE; break;
    case PSN_APPLY: result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; break;
    case PSN_RESET: OnReset(); break;
    case PSN_QUERYCANCEL: result = OnQueryCancel() ? FALSE : TRUE; break;
    // Passed on unchanged: 0 lets the sheet move on, -1 holds it, and another value can name the
    // page to go to.
    case PSN_WIZBACK: result = OnWizardBack(); break;
    case PSN_WIZNEXT: result = OnWizardNext(); break;
    case PSN_WIZFINISH: result = OnWizardFinish() ? FALSE : TRUE; break;
    default: return CDialog::OnNotify(wParam, lParam, pResult);
  }
  if (pResult) *pResult = result;
  return TRUE;
}

// ---- sheets ----

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage, HINSTANCE hResource) {
  m_psh.dwSize = sizeof(PROPSHEETHEADERW);
  m_psh.dwFlags = PSH_DEFAULT;
  m_psh.nStartPage = iSelectPage;
  if (pszCaption) m_strCaption = pszCaption;
  m_pParentWnd = pParentWnd;
  m_hResource = hResource;
}

CPropertySheet::~CPropertySheet() {
  // A window can be destroyed only by the thread that made it. Doing it here, before the base
  // destructor, lets the last messages still reach a CPropertySheet.
  if (m_hWnd && IsWindow(m_hWnd) && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
    DestroyWindow();
}

void CPropertySheet::OnSheetCreated() {}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  if (!pPage) AfxThrowInvalidArgException();
  // The sheet stores just the pointer, so the page must outlive its place in the list.
  m_pages.Add(pPage);
  // Without a window the list entry is enough, because Run builds the records from it.
  if (!m_hWnd) return;
  PROPSHEETPAGEW record = page_record(pPage);
  if (record.dwFlags & PSP_USETITLE && !record.pszTitle) record.pszTitle = pPage->m_strCaption.GetString();
  HPROPSHEETPAGE handle = CreatePropertySheetPageW(&record);
  if (!handle || !SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(handle))) {
    // A handle the sheet did not accept still belongs to this code. The list entry is then taken
    // back too, so that list and window keep the same indexes.
    if (handle) DestroyPropertySheetPage(handle);
    m_pages.RemoveAt(m_pages.GetSize() - 1);
  }
}

// A page that is not in the sheet gives index -1, on which the other overload throws.
void CPropertySheet::RemovePage(CPropertyPage* pPage) { RemovePage(GetPageIndex(pPage)); }

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) AfxThrowInvalidArgException();
  if (m_hWnd) SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
  m_pages.RemoveAt(nPage);
}

int CPropertySheet::GetPageCount() const { return static_cast<int>(m_pages.GetSize()); }

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  if (nPage < 0 || nPage >= GetPageCount()) AfxThrowInvalidArgException();
  return static_cast<CPropertyPage*>(m_pages.GetAt(nPage));
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (m_pages.GetAt(i) == pPage) return i;
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  // Before the window exists, and again once it is gone, the answer is the page the sheet would
  // start with.
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  auto page = static_cast<WPARAM>(SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
  return page ? static_cast<int>(SendMessageW(m_hWnd, PSM_HWNDTOINDEX, page, 0)) : -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  int i = GetActiveIndex();
  return i >= 0 && i < GetPageCount() ? GetPage(i) : nullptr;
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    // Remembered as the start page; the next Run copies it with the rest of m_psh.
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle) {
  m_strCaption = lpszText ? lpszText : u"";
  // Replaces just the PSH_PROPTITLE bit, so wizard and other flags survive a change of title.
  m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
  if (m_hWnd)
    SendMessageW(m_hWnd, PSM_SETTITLEW, nStyle & PSH_PROPTITLE, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
}

// Works through m_psh, so it must be called before Run; an open sheet does not change.
void CPropertySheet::SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }

BOOL CPropertySheet::IsWizard() const {
  return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97 | PSH_WIZARD_LITE)) != 0;
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
  if (m_hWnd) PropSheet_SetWizButtons(m_hWnd, dwFlags);
}

void CPropertySheet::SetFinishText(LPCTSTR lpszText) {
  if (m_hWnd) SendMessageW(m_hWnd, PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(lpszText ? lpszText : u""));
}

BOOL CPropertySheet::PressButton(int nButton) { return m_hWnd ? PropSheet_PressButton(m_hWnd, nButton) : FALSE; }

void CPropertySheet::CancelToClose() {
  if (m_hWnd) SendMessageW(m_hWnd, PSM_CANCELTOCLOSE, 0, 0);
}

CWnd* CPropertySheet::GetTabControl() const {
  return m_hWnd ? CWnd::FromHandle(PropSheet_GetTabControl(m_hWnd)) : nullptr;
}

INT_PTR CPropertySheet::Run(bool modeless) {
  // Refuses a sheet that is already open or has no pages. DoModal turns this -1 into its own -1,
  // and Create into FALSE.
  if (m_hWnd || m_pages.IsEmpty()) return -1;
  std::vector<PROPSHEETPAGEW> records;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    if (page->m_hWnd) return -1;  // shown in another sheet
    PROPSHEETPAGEW record = page_record(page);
    if (record.dwFlags & PSP_USETITLE && !record.pszTitle) record.pszTitle = page->m_strCaption.GetString();
    records.push_back(record);
  }
  // The defaults below go into a copy, so parent, instance and caption are worked out anew when
  // the sheet is shown again, while values preset in m_psh win.
  PROPSHEETHEADERW header = m_psh;
  header.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  if (modeless) header.dwFlags |= PSH_MODELESS;
  if (!header.hwndParent) header.hwndParent = afx_detail::owner_for(m_pParentWnd, this);
  if (!header.hInstance) header.hInstance = m_hResource;
  if (!header.pszCaption) header.pszCaption = m_strCaption.GetString();
  header.nPages = static_cast<UINT>(records.size());
  // The header points into the vector, which therefore must not grow after this and must live
  // until PropertySheetW returns.
  header.ppsp = records.data();
  header.pfnCallback = sheet_callback;
  CPropertySheet* outer = std::exchange(creating_sheet, this);
  // Any dialog still waiting for its window is set aside, so that the sheet's windows are not
  // taken for it; it is put back after the call.
  CDialog* outer_dialog = afx_detail::set_creating_dialog(nullptr);
  INT_PTR result = PropertySheetW(&header);
  afx_detail::set_creating_dialog(outer_dialog);
  creating_sheet = outer;
  return result;
}

INT_PTR CPropertySheet::DoModal() {
  INT_PTR result = Run(false);
  if (result < 0) return -1;
  // Any positive result means the sheet was accepted; for a wizard that is reported as
  // ID_WIZFINISH, and 0 is a cancel in both modes.
  if (IsWizard()) return result > 0 ? ID_WIZFINISH : IDCANCEL;
  return result > 0 ? IDOK : IDCANCEL;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD, DWORD) {
  if (pParentWnd) m_pParentWnd = pParentWnd;
  INT_PTR result = Run(true);
  // A modeless call returns the window handle. Success also needs the callback to have attached
  // this very object to that window.
  return result != -1 && result != 0 && m_hWnd == reinterpret_cast<HWND>(result);
}
