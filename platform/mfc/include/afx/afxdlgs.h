// Property sheets and wizards over the toolkit's sheets, and the file dialog.
#pragma once

#include "afx/afxwin.h"
#include "win/commctrl.h"
#include "win/commdlg.h"

#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#define ID_APPLY_NOW 0x3021

class CPropertySheet;

// A page of a sheet: a dialog of a template of the module that constructs it,
// made when the sheet first shows it. Its answers to the sheet's notifications
// are the virtuals below; their defaults exchange the page's data as it is
// shown and left.
class AFX_CLASS CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  // nIDCaption: a string of the module for the tab, else the template's caption.
  __attribute__((visibility("hidden"))) explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0)
      : CDialog(nIDTemplate) {
    if (nIDCaption) m_strCaption.LoadString(nIDCaption);
    Construct();
  }
  __attribute__((visibility("hidden"))) explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0)
      : CDialog(lpszTemplateName) {
    if (nIDCaption) m_strCaption.LoadString(nIDCaption);
    Construct();
  }
  ~CPropertyPage() override;

  // The record the sheet is given (dwFlags, pszTitle, ... may be changed before DoModal).
  PROPSHEETPAGEW m_psp{};

  // The sheet is told the page has (or no longer has) changes: Apply follows.
  void SetModified(BOOL bChanged = TRUE);
  // The sheet's Cancel becomes Close: the changes cannot be taken back.
  void CancelToClose();
  // Sends a message to every other page; the first nonzero answer.
  LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);

  // Becoming the shown page: TRUE (FALSE or -1 from a wizard's page skips it).
  // The controls keep what the user left in them when the page comes back.
  virtual BOOL OnSetActive();
  // Leaving the page: the default reads the controls into the members; FALSE keeps the page.
  virtual BOOL OnKillActive();
  // OK or Apply: the default calls OnOK and gives TRUE; FALSE keeps the sheet.
  virtual BOOL OnApply();
  // Cancel: the default calls OnCancel.
  virtual void OnReset();
  // Cancel pressed: FALSE keeps the sheet open.
  virtual BOOL OnQueryCancel();
  // Back or Next: 0 goes to the neighbour, -1 stays, a template id goes to that page.
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  // Finish: the default reads the controls into the members; FALSE keeps the wizard.
  virtual BOOL OnWizardFinish();

 protected:
  // The page's changes are kept (OK/Apply) or dropped (Cancel); the page is clean.
  void OnOK() override;
  void OnCancel() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  CString m_strCaption;

 private:
  void Construct();
  friend class CPropertySheet;
  friend struct AfxPageAccess;
  DECLARE_MESSAGE_MAP()
};

// A sheet of pages (tabs, or a wizard after SetWizardMode), run modally or modeless.
class AFX_CLASS CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  __attribute__((visibility("hidden"))) CPropertySheet() { Construct(nullptr, nullptr, 0, AfxGetResourceHandle()); }
  __attribute__((visibility("hidden"))) explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr,
                                                                UINT iSelectPage = 0) {
    CString caption;
    caption.LoadString(nIDCaption);
    Construct(caption.GetString(), pParentWnd, iSelectPage, AfxGetResourceHandle());
  }
  __attribute__((visibility("hidden"))) explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr,
                                                                UINT iSelectPage = 0) {
    Construct(pszCaption, pParentWnd, iSelectPage, AfxGetResourceHandle());
  }
  ~CPropertySheet() override;

  // The header the sheet is made from (dwFlags may be changed before DoModal).
  PROPSHEETHEADERW m_psh{};

  // Pages are shown in the order added; the sheet does not own them.
  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const;
  CPropertyPage* GetPage(int nPage) const;
  int GetPageIndex(CPropertyPage* pPage) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  // Before the sheet runs: its first page. While it runs: shows that page (the
  // current one may refuse to be left); FALSE when it did not change.
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);
  // nStyle PSH_PROPTITLE: "<text> Properties".
  void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
  void SetWizardMode();
  BOOL IsWizard() const;
  // PSWIZB_BACK, NEXT, FINISH, DISABLEDFINISH; posted, so any thread may call it.
  void SetWizardButtons(DWORD dwFlags);
  void SetFinishText(LPCTSTR lpszText);
  // PSBTN_*: posted as a user's press would be.
  BOOL PressButton(int nButton);
  void CancelToClose();
  CWnd* GetTabControl() const;

  // A property sheet: IDOK or IDCANCEL; a wizard: ID_WIZFINISH or IDCANCEL; -1
  // when it could not be shown. Without a parent the owner is the thread's main
  // window. The owner may be a window of another thread.
  virtual INT_PTR DoModal();
  // A modeless sheet (PSH_MODELESS); FALSE when it could not be made.
  using CWnd::Create;
  virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);

 protected:
  void Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage, HINSTANCE hResource);
  // The sheet's window exists: its messages come through the map from now on.
  virtual void OnSheetCreated();

  CPtrArray m_pages;
  CString m_strCaption;
  CWnd* m_pParentWnd = nullptr;
  HINSTANCE m_hResource = nullptr;

 private:
  INT_PTR Run(bool modeless);
  friend struct AfxSheetAccess;
  DECLARE_MESSAGE_MAP()
};

// The open or save dialog over the common dialogs. The filter is written
// "Text (*.txt)|*.txt|All|*.*||". m_ofn may be changed before DoModal (its
// title, initial folder, a larger file buffer of the caller's own).
class AFX_CLASS CFileDialog : public CCmdTarget {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK with the chosen file, else IDCANCEL. Without a parent the owner is
  // the thread's main window.
  virtual INT_PTR DoModal();
  // The whole path; the name with its extension; the name without it; the extension.
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileTitle() const;
  CString GetFileExt() const;

  OPENFILENAMEW m_ofn{};
  BOOL m_bOpenFileDialog;

 protected:
  CWnd* m_pParentWnd;
  CString m_strFilter;  // with its nulls
  CString m_strDefExt;
  TCHAR m_szFileName[MAX_PATH]{};
  TCHAR m_szFileTitle[MAX_PATH]{};
};
