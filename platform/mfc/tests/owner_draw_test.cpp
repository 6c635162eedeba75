// Owner-drawn lists made from templates: the dialog or page object takes the
// lists' measurements, which come while the dialog manager makes the items.
#include <gtest/gtest.h>

#include "afx/afxdlgs.h"
#include "win/resources.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"

namespace {

// Checks that an owner-drawn list inside a template gets its item height from the dialog or page
// object that holds it. Two templates, one popup and one child, share a single list item. The
// dialog and the page each route WM_MEASUREITEM into a Seen, which counts the requests that arrive
// before OnInitDialog. One early request and a list that reports the given height show that the
// object was attached to its window before the items were made.
constexpr WORD kList = 1201;
constexpr UINT kListDialog = 800, kListPage = 801;

const DLGITEMTEMPLATEW kListItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 5, 5, 100, 60, kList,
     MAKEINTRESOURCEW(0x83), u""}};
const DLGTEMPLATEW kDialogTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 1, 0, 0, 120, 80, u"Summary", 8,
                                   u"MS Shell Dlg", kListItems, nullptr, nullptr};
const DLGTEMPLATEW kPageTemplate{WS_CHILD | DS_SETFONT, 0, 1, 0, 0, 120, 80, u"Check", 8, u"MS Shell Dlg",
                                 kListItems, nullptr, nullptr};
const zrt::modules::ResourceEntry kTemplates[] = {
    {RT_DIALOG, kListDialog, &kDialogTemplate, sizeof kDialogTemplate},
    {RT_DIALOG, kListPage, &kPageTemplate, sizeof kPageTemplate},
};
ZRT_MODULE_RESOURCES(kTemplates)

// Items 27 pixels high; the measurements asked before the initialisation.
struct Seen {
  int measured = 0;
  bool initialised = false;
  void measure(int id, LPMEASUREITEMSTRUCT mis) {
    // Only requests before the initialisation count; the height is answered at any time.
    if (id == kList && !initialised) ++measured;
    mis->itemHeight = 27;
  }
};

class CMeasuringDialog : public CDialog {
 public:
  CMeasuringDialog() : CDialog(kListDialog) {}
  Seen seen;

 protected:
  BOOL OnInitDialog() override {
    // Set before the base call, so a request made during the base's initialisation would not count
    // as early.
    seen.initialised = true;
    return CDialog::OnInitDialog();
  }
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) { seen.measure(id, mis); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMeasuringDialog, CDialog)
ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

class CMeasuringPage : public CPropertyPage {
 public:
  CMeasuringPage() : CPropertyPage(kListPage) {}
  Seen seen;

 protected:
  BOOL OnInitDialog() override {
    // Same order as in the dialog: the flag first, then the base.
    seen.initialised = true;
    return CPropertyPage::OnInitDialog();
  }
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) { seen.measure(id, mis); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMeasuringPage, CPropertyPage)
ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

class OwnerDrawTest : public zrt::testing::TempRootTest {};

TEST_F(OwnerDrawTest, ADialogMeasuresTheListsOfItsTemplate) {
  CMeasuringDialog dlg;
  // Modeless creation returns with the items made, so the checks need no message loop.
  ASSERT_TRUE(dlg.Create(kListDialog));
  EXPECT_EQ(dlg.seen.measured, 1);
  // The list itself confirms that it took the 27 from the handler.
  EXPECT_EQ(SendDlgItemMessageW(dlg.m_hWnd, kList, LB_GETITEMHEIGHT, 0, 0), 27);
  dlg.DestroyWindow();
}

TEST_F(OwnerDrawTest, APageMeasuresTheListsOfItsTemplate) {
  CPropertySheet sheet(u"Check Sheet");
  CMeasuringPage page;
  sheet.AddPage(&page);
  // The page's window comes into being here, as the first page shown; AddPage alone only registers
  // the object.
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(page.seen.measured, 1);
  EXPECT_EQ(SendDlgItemMessageW(page.m_hWnd, kList, LB_GETITEMHEIGHT, 0, 0), 27);
  // The page is declared after the sheet and so destroyed first; the windows have to be gone
  // before that.
  sheet.DestroyWindow();
}

}  // namespace
