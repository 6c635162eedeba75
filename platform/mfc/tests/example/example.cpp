// A small dialog application of the class library, the model for the suite's
// programs: the application object runs its main dialog modally; the dialog
// exchanges data with its members, opens a modal child dialog and a three-page
// wizard. At the end it prints what it collected and returns 0 (1 on Cancel).
#include <cstdio>

#include "afx/afxdlgs.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace {

// ---- resources ----

enum : WORD {
  // The process test addresses controls by these numbers, for example "Card Tool#1002" for
  // IDC_COPIES, so a changed value must be changed there as well.
  IDD_MAIN = 100,
  IDD_DETAILS = 101,
  IDD_WELCOME = 201,
  IDD_PRINTER = 202,
  IDD_SUMMARY = 203,
  IDC_NAME = 1001,
  IDC_COPIES = 1002,
  IDC_LAMINATE = 1003,
  IDC_KIND = 1004,
  IDC_DETAILS = 1005,
  IDC_SETUP = 1006,
  IDC_STATUS = 1007,
  IDC_NOTE = 1101,
  IDC_WELCOME_TEXT = 2001,
  IDC_PRINTER_NAME = 2002,
  IDC_DEFAULT = 2003,
  IDC_SUMMARY_TEXT = 2004,
  // Takes the library's own id for the application title, so the framework can find the string by
  // the id it knows.
  IDS_APP_TITLE = AFX_IDS_APP_TITLE,
  IDS_WIZARD_TITLE = 300,
  IDS_NO_PRINTER = 301,
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Predefined window classes given as ordinals. The results have a pointer type but hold a small
// number, so they must not be read as strings.
const auto kButton = MAKEINTRESOURCEW(0x80);
const auto kEdit = MAKEINTRESOURCEW(0x81);
const auto kStatic = MAKEINTRESOURCEW(0x82);
const auto kCombo = MAKEINTRESOURCEW(0x85);

// The order is the tab order, and each label stands directly before its control: the mnemonic of a
// static text moves the focus on to the next control that can take it. Labels that the code does
// not address share the id 0xFFFF, while the status line needs an id of its own because it is
// rewritten.
const DLGITEMTEMPLATEW kMainItems[] = {
    {kChild | SS_LEFT, 0, 7, 9, 40, 8, 0xFFFF, kStatic, u"&Name:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 7, 100, 12, IDC_NAME, kEdit, u""},
    {kChild | SS_LEFT, 0, 7, 25, 40, 8, 0xFFFF, kStatic, u"&Copies:"},
    {kChild | WS_TABSTOP | WS_BORDER, 0, 50, 23, 40, 12, IDC_COPIES, kEdit, u""},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 50, 40, 100, 10, IDC_LAMINATE, kButton, u"&Laminate"},
    {kChild | SS_LEFT, 0, 7, 57, 40, 8, 0xFFFF, kStatic, u"&Kind:"},
    {kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 50, 55, 100, 60, IDC_KIND, kCombo, u""},
    {kChild | WS_TABSTOP, 0, 7, 78, 70, 14, IDC_DETAILS, kButton, u"&Details..."},
    {kChild | WS_TABSTOP, 0, 80, 78, 70, 14, IDC_SETUP, kButton, u"&Setup..."},
    {kChild | SS_LEFT, 0, 7, 98, 150, 8, IDC_STATUS, kStatic, u"Ready"},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 160, 7, 50, 14, IDOK, kButton, u"OK"},
    {kChild | WS_TABSTOP, 0, 160, 24, 50, 14, IDCANCEL, kButton, u"Cancel"},
};
const DLGTEMPLATEW kMain{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0,
                         static_cast<WORD>(std::size(kMainItems)), 0, 0, 217, 112, u"Card Tool", 8,
                         u"MS Shell Dlg", kMainItems, nullptr, nullptr};

const DLGITEMTEMPLATEW kDetailsItems[] = {
    {kChild | SS_LEFT, 0, 7, 9, 30, 8, 0xFFFF, kStatic, u"N&ote:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 7, 100, 12, IDC_NOTE, kEdit, u""},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 35, 28, 50, 14, IDOK, kButton, u"OK"},
    {kChild | WS_TABSTOP, 0, 90, 28, 50, 14, IDCANCEL, kButton, u"Cancel"},
};
const DLGTEMPLATEW kDetails{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0,
                            static_cast<WORD>(std::size(kDetailsItems)), 0, 0, 150, 50, u"Details", 8,
                            u"MS Shell Dlg", kDetailsItems, nullptr, nullptr};

// The text is empty here and is set in the page's OnInitDialog.
const DLGITEMTEMPLATEW kWelcomeItems[] = {
    {kChild | SS_LEFT, 0, 10, 10, 190, 30, IDC_WELCOME_TEXT, kStatic, u""},
};
const DLGITEMTEMPLATEW kPrinterItems[] = {
    {kChild | SS_LEFT, 0, 10, 12, 60, 8, 0xFFFF, kStatic, u"Printer name:"},
    {kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 75, 10, 110, 12, IDC_PRINTER_NAME, kEdit, u""},
    {kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 75, 30, 130, 10, IDC_DEFAULT, kButton,
     u"Make this the default printer."},
};
const DLGITEMTEMPLATEW kSummaryItems[] = {
    {kChild | SS_LEFT, 0, 10, 10, 190, 40, IDC_SUMMARY_TEXT, kStatic, u""},
};
// Wizard pages are child windows inside the sheet, so they have no popup or caption style.
// WS_VISIBLE is left out because the sheet decides which page is shown.
constexpr DWORD kPageStyle = WS_CHILD | DS_SETFONT;
const DLGTEMPLATEW kWelcome{kPageStyle, 0, 1, 0, 0, 212, 80, u"Welcome", 8, u"MS Shell Dlg", kWelcomeItems,
                            nullptr, nullptr};
// The item count of the page templates is written by hand, here 3, and must be kept equal to the
// length of the item array.
const DLGTEMPLATEW kPrinter{kPageStyle, 0, 3, 0, 0, 212, 80, u"Printer", 8, u"MS Shell Dlg", kPrinterItems,
                            nullptr, nullptr};
const DLGTEMPLATEW kSummary{kPageStyle, 0, 1, 0, 0, 212, 80, u"Summary", 8, u"MS Shell Dlg", kSummaryItems,
                            nullptr, nullptr};

// Dialogs and pages are looked up here by id, so a new template needs an entry before a class can
// use it.
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, IDD_MAIN, &kMain, sizeof kMain},
    {RT_DIALOG, IDD_DETAILS, &kDetails, sizeof kDetails},
    {RT_DIALOG, IDD_WELCOME, &kWelcome, sizeof kWelcome},
    {RT_DIALOG, IDD_PRINTER, &kPrinter, sizeof kPrinter},
    {RT_DIALOG, IDD_SUMMARY, &kSummary, sizeof kSummary},
};
ZRT_MODULE_RESOURCES(kResources)

const zrt::modules::StringEntry kStrings[] = {
    {IDS_APP_TITLE, u"Card Tool"},
    {IDS_WIZARD_TITLE, u"Card Setup Wizard"},
    {IDS_NO_PRINTER, u"The printer name is not entered."},
};
ZRT_MODULE_STRINGS(kStrings)

// ---- the wizard ----

class CSetupSheet;

// Each page sets the sheet's buttons as it is shown.
class CSetupPage : public CPropertyPage {
 public:
  explicit CSetupPage(UINT id) : CPropertyPage(id) {}

 protected:
  CSetupSheet* Sheet() const;
};

// Holds the values the wizard collects and owns its pages. The pages keep no copies: they read and
// write printer and make_default through Sheet(), and the caller presets and fetches printer
// around DoModal.
class CSetupSheet : public CPropertySheet {
 public:
  CSetupSheet(CWnd* parent);
  CString printer;
  int make_default = BST_UNCHECKED;

 private:
  class CWelcomePage : public CSetupPage {
   public:
    CWelcomePage() : CSetupPage(IDD_WELCOME) {}
    BOOL OnInitDialog() override {
      SetDlgItemText(IDC_WELCOME_TEXT, u"This wizard sets up a card printer.\nClick Next to continue.");
      return CSetupPage::OnInitDialog();
    }
    BOOL OnSetActive() override;
  } welcome_;
  class CPrinterPage : public CSetupPage {
   public:
    CPrinterPage() : CSetupPage(IDD_PRINTER) {}
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
  } printer_;
  class CSummaryPage : public CSetupPage {
   public:
    CSummaryPage() : CSetupPage(IDD_SUMMARY) {}
    BOOL OnSetActive() override;
  } summary_;
};

// The cast is unchecked and relies on these pages being added to a CSetupSheet and nothing else.
// The parent exists once the page has its window, so Sheet() is for handlers and data exchange,
// not for a page's constructor.
CSetupSheet* CSetupPage::Sheet() const { return static_cast<CSetupSheet*>(GetParent()); }

// The order of the AddPage calls is the order of the wizard. The sheet keeps the addresses, which
// is why the pages are members and live as long as it does. Wizard mode has to be set before
// DoModal.
CSetupSheet::CSetupSheet(CWnd* parent) : CPropertySheet(IDS_WIZARD_TITLE, parent) {
  AddPage(&welcome_);
  AddPage(&printer_);
  AddPage(&summary_);
  SetWizardMode();
}

BOOL CSetupSheet::CWelcomePage::OnSetActive() {
  // The first page has nothing to go back to, so Next is the only button enabled.
  Sheet()->SetWizardButtons(PSWIZB_NEXT);
  return CSetupPage::OnSetActive();
}

// Fills the page when it is initialised and stores the input when the page is left, so the summary
// page finds the new values in the sheet.
void CSetupSheet::CPrinterPage::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_PRINTER_NAME, Sheet()->printer);
  DDV_MaxChars(pDX, Sheet()->printer, 32);
  DDX_Check(pDX, IDC_DEFAULT, Sheet()->make_default);
}

BOOL CSetupSheet::CPrinterPage::OnSetActive() {
  Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return CSetupPage::OnSetActive();
}

// Reads the edit control itself, since the sheet's printer may still hold the older text at this
// point. Trim works on a local copy: a name of blanks alone counts as empty and is refused, but
// the trimmed form is not stored.
LRESULT CSetupSheet::CPrinterPage::OnWizardNext() {
  CString name;
  GetDlgItemText(IDC_PRINTER_NAME, name);
  if (name.Trim().IsEmpty()) {
    AfxMessageBox(IDS_NO_PRINTER, MB_ICONHAND);
    // Comes after the message box has closed, so that the focus ends up on the edit control.
    GotoDlgCtrl(GetDlgItem(IDC_PRINTER_NAME));
    return -1;  // stay
  }
  return CSetupPage::OnWizardNext();
}

// The text is built each time the page is shown and not once at creation, so going back and
// changing the name is reflected here.
BOOL CSetupSheet::CSummaryPage::OnSetActive() {
  CString text;
  text.Format(u"Printer: %s\nDefault: %s", Sheet()->printer.GetString(),
              Sheet()->make_default == BST_CHECKED ? u"yes" : u"no");
  SetDlgItemText(IDC_SUMMARY_TEXT, text);
  // Finish takes the place of Next on the last page.
  Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  return CSetupPage::OnSetActive();
}

// ---- the dialogs ----

class CDetailsDlg : public CDialog {
 public:
  explicit CDetailsDlg(CWnd* parent) : CDialog(IDD_DETAILS, parent) {}
  CString note;

 protected:
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_NOTE, note); }
};

class CMainDlg : public CDialog {
 public:
  CMainDlg() : CDialog(IDD_MAIN) {}
  CString name = u"Card";
  int copies = 1;
  int laminate = BST_UNCHECKED;
  int kind = 0;
  CString note;
  CString printer;
  // Stays 0 when the wizard was never opened; otherwise it holds the result of its last run.
  INT_PTR wizard_result = 0;

 protected:
  CComboBox kinds_;
  CStatic status_;
  // The base class has to come first, because kinds_ has no window until DDX_Control attaches it.
  // The list is still empty during that exchange, so DDX_CBIndex cannot select anything yet, and
  // the selection is made again once the strings are in.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();  // attaches the controls and puts the members in
    for (const char16_t* k : {u"Plain", u"Magnetic stripe", u"Contact IC"}) kinds_.AddString(k);
    kinds_.SetCurSel(kind);
    return TRUE;
  }
  // The controls are attached before any value moves. On OK a failed check leaves by an exception:
  // 900 copies breaks the range 1 to 99, so laminate and kind are not read and the dialog stays
  // open.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_KIND, kinds_);
    DDX_Control(pDX, IDC_STATUS, status_);
    DDX_Text(pDX, IDC_NAME, name);
    DDV_MaxChars(pDX, name, 16);
    DDX_Text(pDX, IDC_COPIES, copies);
    DDV_MinMaxInt(pDX, copies, 1, 99);
    DDX_Check(pDX, IDC_LAMINATE, laminate);
    DDX_CBIndex(pDX, IDC_KIND, kind);
  }
  // The child dialog edits a copy, which is taken back on OK alone. After Cancel the status line
  // shows the earlier note.
  afx_msg void OnDetails() {
    CDetailsDlg details(this);
    details.note = note;
    if (details.DoModal() == IDOK) note = details.note;
    status_.SetWindowText(CString(u"Note: ") + note);
  }
  // Works like OnDetails with a copy of the printer name, but a wizard reports success as
  // ID_WIZFINISH and not as IDOK.
  afx_msg void OnSetup() {
    CSetupSheet sheet(this);
    sheet.printer = printer;
    wizard_result = sheet.DoModal();
    if (wizard_result == ID_WIZFINISH) printer = sheet.printer;
    status_.SetWindowText(CString(u"Printer: ") + printer);
  }
  DECLARE_MESSAGE_MAP()
};

// OK and Cancel are not listed: they go on to the handlers of CDialog.
BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
ON_BN_CLICKED(IDC_DETAILS, &CMainDlg::OnDetails)
ON_BN_CLICKED(IDC_SETUP, &CMainDlg::OnSetup)
END_MESSAGE_MAP()

// ---- the application ----

class CExampleApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    CMainDlg dlg;
    // Points to a local object, so it is cleared again before dlg goes out of scope.
    m_pMainWnd = &dlg;
    INT_PTR result = dlg.DoModal();
    m_pMainWnd = nullptr;
    if (result == IDOK) {
      // The members can still be read although the window is gone, because OK stored the controls'
      // values in them first. The wizard result is narrowed to int to match %d.
      std::printf("name=%s copies=%d laminate=%d kind=%d note=%s printer=%s wizard=%d\n",
                  zrt::to_utf8(dlg.name.view()).c_str(), dlg.copies, dlg.laminate, dlg.kind,
                  zrt::to_utf8(dlg.note.view()).c_str(), zrt::to_utf8(dlg.printer.view()).c_str(),
                  static_cast<int>(dlg.wizard_result));
      exit_code_ = 0;
    } else {
      std::printf("cancelled\n");
      exit_code_ = 1;
    }
    std::fflush(stdout);
    return FALSE;  // no message loop after the dialog
  }
  // Once InitInstance has returned FALSE the framework goes straight here, and this value becomes
  // the exit code of the process. The base class result is dropped in favour of the dialog's
  // outcome.
  int ExitInstance() override {
    CWinApp::ExitInstance();
    return exit_code_;
  }

 private:
  int exit_code_ = 1;
};

// The base class constructor registers the object with the library, which is how AfxWinMain finds
// it. It must therefore exist before main runs.
CExampleApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
