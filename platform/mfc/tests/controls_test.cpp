// The control classes attached to a dialog's controls with DDX_Control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "afx/afxcmn.h"
#include "win/resources.h"
#include "zrt/module.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui.h"
#include "zrt/ui_automation.h"

namespace ua = zrt::ui::automation;

namespace {

// The values run on from 2001 without a gap, so kNotes is 2002 and kPicture 2014. Inserting a name
// shifts those after it, which is harmless here because the template and the tests use the names.
enum : WORD {
  kLogo = 2001,
  kNotes,
  kSecret,
  kKinds,
  kSummary,
  kJobs,
  kSlots,
  kProgress,
  kSpeed,
  kCopies,
  kSpin,
  kTabs,
  kAddress,
  kPicture,
};
constexpr UINT kControls = 700, kSmallBitmap = 701;

// Adds the two styles that every control here needs and a zero extended style, so each row gives
// only what differs.
#define ITEM(style, x, y, cx, cy, id, cls, text) \
  {WS_CHILD | WS_VISIBLE | (style), 0, x, y, cx, cy, id, cls, text}
// Order matters for the spin control: UDS_AUTOBUDDY takes the control just before it as its buddy,
// so kCopies has to stay directly above kSpin. The numbered classes are the built-in ones, such as
// 0x81 for edit controls, and the rest are named by the common controls' constants.
const DLGITEMTEMPLATEW kItems[] = {
    ITEM(BS_OWNERDRAW, 5, 5, 40, 20, kLogo, MAKEINTRESOURCEW(0x80), u"Logo"),
    ITEM(WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, 50, 5, 80, 30, kNotes, MAKEINTRESOURCEW(0x81), u""),
    ITEM(WS_BORDER | ES_PASSWORD | WS_TABSTOP, 140, 5, 60, 12, kSecret, MAKEINTRESOURCEW(0x81), u""),
    ITEM(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 5, 40, 80, 60, kKinds, MAKEINTRESOURCEW(0x85), u""),
    ITEM(WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 90, 40, 80, 40, kSummary,
         MAKEINTRESOURCEW(0x83), u""),
    ITEM(WS_BORDER | LVS_REPORT, 5, 85, 160, 50, kJobs, WC_LISTVIEWW, u""),
    ITEM(CBS_DROPDOWNLIST, 170, 85, 50, 60, kSlots, WC_COMBOBOXEXW, u""),
    ITEM(0, 5, 140, 100, 8, kProgress, PROGRESS_CLASSW, u""),
    ITEM(TBS_AUTOTICKS, 110, 140, 100, 14, kSpeed, TRACKBAR_CLASSW, u""),
    ITEM(WS_BORDER, 5, 160, 30, 12, kCopies, MAKEINTRESOURCEW(0x81), u"1"),
    ITEM(UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 35, 160, 10, 12, kSpin, UPDOWN_CLASSW, u""),
    ITEM(0, 60, 160, 100, 20, kTabs, WC_TABCONTROLW, u""),
    ITEM(WS_TABSTOP, 5, 185, 80, 12, kAddress, WC_IPADDRESSW, u""),
    ITEM(SS_BITMAP, 100, 185, 20, 20, kPicture, MAKEINTRESOURCEW(0x82), u""),
};
#undef ITEM
// The item count comes from the table, so a new row needs no change here. DS_SETFONT is what makes
// the point size and face name at the end count.
const DLGTEMPLATEW kTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, static_cast<WORD>(std::size(kItems)),
                             0, 0, 230, 210, u"Controls", 8, u"MS Shell Dlg", kItems, nullptr, nullptr};

// A 4 x 2 24-bit DIB: green.
struct SmallBitmap {
  // The image size may stay 0 because BI_RGB data has its size worked out from width, height and
  // depth.
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 4, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // A DIB row is padded to a multiple of four bytes. Four pixels of three bytes make 12, so no
  // padding is needed and two rows take 24 bytes; another width could need some.
  uint8_t bits[4 * 2 * 3];
  SmallBitmap() {
    // The bytes of a pixel are in the order blue, green, red, so 0, 255, 0 is green. Pixel 2 fills
    // bytes 6 to 8.
    for (int i = 0; i < 8; ++i) bits[i * 3] = 0, bits[i * 3 + 1] = 255, bits[i * 3 + 2] = 0;
  }
};
const SmallBitmap kSmallBitmapData;

// The bitmap entry starts at the BITMAPINFOHEADER, as bitmap resources do, with no file header
// before it.
const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kControls, &kTemplate, sizeof kTemplate},
    {RT_BITMAP, kSmallBitmap, &kSmallBitmapData, sizeof kSmallBitmapData},
};
ZRT_MODULE_RESOURCES(kResources)

// Drawn red, as the logo buttons of the wizards are drawn by their objects.
class CLogoButton : public CButton {
 public:
  int draws = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    ++draws;
    // The device context belongs to whoever sent the draw request, so it is only wrapped for the
    // call and not released.
    CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, RGB(255, 0, 0));
  }
};

// Keeps the index and text of each row it is asked to draw, in order. It paints nothing, and a
// repaint adds to the lists instead of replacing them.
class CSummaryList : public CListBox {
 public:
  std::vector<UINT> drawn;
  std::vector<CString> texts;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    drawn.push_back(dis->itemID);
    CString text;
    // The text is fetched by index from the list itself, which works for an owner-drawn list
    // because the template gives it LBS_HASSTRINGS.
    GetText(static_cast<int>(dis->itemID), text);
    texts.push_back(text);
  }
};

class CControlsDlg : public CDialog {
 public:
  CControlsDlg() : CDialog(kControls) {}
  CLogoButton logo;
  CEdit notes, secret, copies;
  CComboBox kinds;
  CSummaryList summary;
  CListCtrl jobs;
  CComboBoxEx slots;
  CProgressCtrl progress;
  CSliderCtrl speed;
  CSpinButtonCtrl spin;
  CTabCtrl tabs;
  CIPAddressCtrl address;
  CStatic picture;

 protected:
  // Ties each member to the window with the given ID. Until this has run the members have no
  // window, so a new control needs a member, a template row and a line here.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, kLogo, logo);
    DDX_Control(pDX, kNotes, notes);
    DDX_Control(pDX, kSecret, secret);
    DDX_Control(pDX, kCopies, copies);
    DDX_Control(pDX, kKinds, kinds);
    DDX_Control(pDX, kSummary, summary);
    DDX_Control(pDX, kJobs, jobs);
    DDX_Control(pDX, kSlots, slots);
    DDX_Control(pDX, kProgress, progress);
    DDX_Control(pDX, kSpeed, speed);
    DDX_Control(pDX, kSpin, spin);
    DDX_Control(pDX, kTabs, tabs);
    DDX_Control(pDX, kAddress, address);
    DDX_Control(pDX, kPicture, picture);
  }
  BOOL OnInitDialog() override {
    // The base class comes first because it runs the data exchange that attaches summary; adding
    // strings before that would have no list to reach.
    CDialog::OnInitDialog();
    summary.AddString(u"Printer driver");
    // The spaces at both ends are deliberate: the tests check that the list keeps them.
    summary.AddString(u"  Printer model:  ");
    return TRUE;
  }
};

class ControlsTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // Create makes a modeless dialog, so control returns to the test instead of staying in a modal
    // loop. If it fails, the fatal check keeps the test body from running.
    ASSERT_TRUE(dlg.Create(kControls));
    dlg.ShowWindow(SW_SHOW);  // a user reaches only what is shown
  }
  void TearDown() override {
    // The window goes while the dialog object and its control members still exist, and before the
    // base fixture clears up.
    dlg.DestroyWindow();
    TempRootTest::TearDown();
  }
  CControlsDlg dlg;
};

TEST_F(ControlsTest, DdxControlAttachesEachObjectToItsControl) {
  struct Case {
    CWnd* object;
    int id;
  } cases[] = {{&dlg.logo, kLogo},   {&dlg.notes, kNotes},       {&dlg.kinds, kKinds}, {&dlg.summary, kSummary},
               {&dlg.jobs, kJobs},   {&dlg.slots, kSlots},       {&dlg.speed, kSpeed}, {&dlg.spin, kSpin},
               {&dlg.tabs, kTabs},   {&dlg.address, kAddress},   {&dlg.picture, kPicture}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.object->m_hWnd, ::GetDlgItem(dlg.m_hWnd, c.id)) << c.id;
    // FromHandlePermanent looks only at attached objects, so this cannot pass on a temporary
    // wrapper made for the handle.
    EXPECT_EQ(CWnd::FromHandlePermanent(c.object->m_hWnd), c.object) << c.id;
    EXPECT_EQ(dlg.GetDlgItem(c.id), c.object) << c.id;
  }
}

TEST_F(ControlsTest, OwnerDrawnButtonAndListAreDrawnByTheirObjects) {
  // Forces the pending paint now; otherwise nothing would have been drawn yet, as the test runs no
  // message loop.
  dlg.UpdateWindow();
  EXPECT_GT(dlg.logo.draws, 0);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(ua::capture(dlg.logo.m_hWnd, rgb, w, h));
  ASSERT_GT(w * h, 0);
  // The capture has three bytes a pixel and no padding between rows. For 60 by 40 the middle is
  // (20 * 60 + 30) * 3 = 3690, the red byte, followed by green and blue.
  size_t middle = (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 3;
  EXPECT_EQ(rgb[middle], 255);
  EXPECT_EQ(rgb[middle + 1], 0);
  EXPECT_EQ(rgb[middle + 2], 0);
  // At least two, since more than one paint may have been recorded; the first two entries must be
  // the rows in order.
  ASSERT_GE(dlg.summary.drawn.size(), 2u);
  EXPECT_EQ(dlg.summary.drawn[0], 0u);
  EXPECT_EQ(dlg.summary.drawn[1], 1u);
  EXPECT_EQ(dlg.summary.texts[1], u"  Printer model:  ");
}

TEST_F(ControlsTest, ComboAndListBoxItems) {
  CComboBox& c = dlg.kinds;
  for (const char16_t* k : {u"Plain", u"Magnetic", u"Contact IC"}) c.AddString(k);
  // Inserting at the front moves the others up, so the order is now None 0, Plain 1, Magnetic 2,
  // Contact IC 3, which the indices below rely on.
  EXPECT_EQ(c.InsertString(0, u"None"), 0);
  EXPECT_EQ(c.GetCount(), 4);
  EXPECT_EQ(c.FindStringExact(-1, u"magnetic"), 2);  // case is not looked at
  // FindString accepts a beginning of the text, while FindStringExact needs all of it, so Mag is
  // not found. Starting at -1 searches from the first item.
  EXPECT_EQ(c.FindString(-1, u"Con"), 3);
  EXPECT_EQ(c.FindStringExact(-1, u"Mag"), CB_ERR);
  EXPECT_NE(c.SetItemData(2, 0xBEEF), CB_ERR);
  EXPECT_EQ(c.GetItemData(2), 0xBEEFu);
  CString text;
  c.GetLBText(3, text);
  EXPECT_EQ(text, u"Contact IC");
  // An index past the end must clear the string, which still holds Contact IC from the call
  // before.
  c.GetLBText(9, text);
  EXPECT_TRUE(text.IsEmpty());
  // The buffer of the length the list gives is filled exactly.
  std::vector<char16_t> exact(static_cast<size_t>(c.GetLBTextLen(1)) + 2, u'#');
  // The buffer has seven elements: five for Plain, one for the terminator and a last one that must
  // keep its mark, which proves that nothing is written past the terminator.
  EXPECT_EQ(c.GetLBText(1, exact.data()), 5);
  EXPECT_EQ(std::u16string(exact.data()), u"Plain");
  EXPECT_EQ(exact.back(), u'#');
  // A bad index returns CB_ERR and also leaves nothing selected.
  EXPECT_EQ(c.SetCurSel(9), CB_ERR);
  EXPECT_EQ(c.GetCurSel(), CB_ERR);
  EXPECT_EQ(c.SetCurSel(1), 1);
  // Returns how many items remain. The selected Plain moves from index 1 to 0, and the selection
  // goes with it.
  EXPECT_EQ(c.DeleteString(0), 3);
  EXPECT_EQ(c.GetCurSel(), 0);
  c.ResetContent();
  EXPECT_EQ(c.GetCount(), 0);

  CListBox& l = dlg.summary;
  EXPECT_EQ(l.GetCount(), 2);
  EXPECT_EQ(l.InsertString(1, u"Port monitor"), 1);
  // Two 16-bit values share the item data, 106 in the high word and 2 in the low word.
  EXPECT_NE(l.SetItemData(1, (106u << 16) | 2u), LB_ERR);
  EXPECT_EQ(HIWORD(l.GetItemData(1)), 106u);
  EXPECT_EQ(l.FindString(-1, u"Port"), 1);
  // The new row at index 1 pushed the printer model to index 2.
  EXPECT_EQ(l.SetCurSel(2), 2);
  l.GetText(l.GetCurSel(), text);
  EXPECT_EQ(text, u"  Printer model:  ");
  EXPECT_EQ(l.DeleteString(0), 2);
  l.GetText(5, text);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(ControlsTest, EditMembers) {
  CEdit& e = dlg.notes;
  e.SetWindowText(u"Printer01\r\nPrinter02");
  EXPECT_EQ(e.GetLineCount(), 2);
  // Position 9 is the end of the first line, just before its line break. An empty selection makes
  // ReplaceSel insert there, so the new line lands between the two old ones.
  e.SetSel(9, 9);
  e.ReplaceSel(u"\r\nPrinter03");
  CString text;
  e.GetWindowText(text);
  EXPECT_EQ(text, u"Printer01\r\nPrinter03\r\nPrinter02");
  EXPECT_EQ(e.GetLineCount(), 3);
  // From 0 to -1 selects the whole text, so the replacement leaves only the new word.
  e.SetSel(0, -1);
  e.ReplaceSel(u"one");
  e.GetWindowText(text);
  EXPECT_EQ(text, u"one");
  // The end is exclusive, so this selects the single letter at position 1.
  e.SetSel(1, 2);
  int start = -1, end = -1;
  e.GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 2);
  EXPECT_TRUE(e.SetReadOnly());
  EXPECT_TRUE(e.GetStyle() & ES_READONLY);
  e.SetReadOnly(FALSE);
  e.SetLimitText(4);
  EXPECT_EQ(e.GetLimitText(), 4u);

  CEdit& s = dlg.secret;
  // The template gives only ES_PASSWORD, so the asterisk is the control's default.
  EXPECT_EQ(s.GetPasswordChar(), u'*');
  s.SetPasswordChar(u'x');
  EXPECT_EQ(s.GetPasswordChar(), u'x');
}

TEST_F(ControlsTest, ListCtrlColumnsItemsChecksAndSelection) {
  CListCtrl& j = dlg.jobs;
  EXPECT_EQ(j.InsertColumn(0, u"JOB ID", LVCFMT_LEFT, 80), 0);
  EXPECT_EQ(j.InsertColumn(1, u"Owner Name", LVCFMT_LEFT, 240), 1);
  EXPECT_EQ(j.InsertColumn(2, u"Status"), 2);
  EXPECT_EQ(j.GetColumnWidth(1), 240);
  for (int i = 0; i < 3; ++i) {
    CString id;
    // The rows read 10, 11 and 12, so a text tells which original row is meant even after a
    // deletion.
    id.Format(u"%d", 10 + i);
    EXPECT_EQ(j.InsertItem(i, id), i);
    EXPECT_TRUE(j.SetItemText(i, 1, u"A very long owner name"));
  }
  EXPECT_EQ(j.GetItemCount(), 3);
  EXPECT_EQ(j.GetItemText(2, 0), u"12");
  EXPECT_EQ(j.GetItemText(1, 1), u"A very long owner name");
  char16_t small[8];
  std::fill(std::begin(small), std::end(small), u'#');
  // The size of 7 includes the terminator, leaving six characters. The eighth element lies outside
  // that size and must keep its mark.
  EXPECT_EQ(j.GetItemText(1, 1, small, 7), 6);  // cut with its terminator inside the size
  EXPECT_EQ(std::u16string(small), u"A very");
  EXPECT_EQ(small[7], u'#');
  EXPECT_TRUE(j.SetItemData(1, 77));
  EXPECT_EQ(j.GetItemData(1), 77u);

  // Returns the styles that were set before, here none.
  EXPECT_EQ(j.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), 0u);
  EXPECT_EQ(j.GetExtendedStyle(), LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(j.SetCheck(2));
  EXPECT_TRUE(j.GetCheck(2));
  EXPECT_FALSE(j.GetCheck(0));

  EXPECT_EQ(j.GetFirstSelectedItemPosition(), nullptr);
  EXPECT_TRUE(j.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_TRUE(j.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED));
  std::vector<int> selected;
  // GetNextSelectedItem returns the current row and moves pos on to the next selected one, or to
  // null after the last, which ends the loop.
  for (POSITION pos = j.GetFirstSelectedItemPosition(); pos;) selected.push_back(j.GetNextSelectedItem(pos));
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));
  // The search begins after the given row, so row 0 is not found again although it is selected.
  EXPECT_EQ(j.GetNextItem(0, LVNI_SELECTED), 2);
  EXPECT_EQ(j.GetSelectedCount(), 2);

  // The rows below move up, so the one that reads 11 becomes row 0.
  EXPECT_TRUE(j.DeleteItem(0));
  EXPECT_EQ(j.GetItemText(0, 0), u"11");
  EXPECT_TRUE(j.DeleteColumn(2));
  EXPECT_TRUE(j.DeleteAllItems());
  EXPECT_EQ(j.GetItemCount(), 0);
}

TEST_F(ControlsTest, RangesPositionsTabsAndExtendedCombo) {
  CComboBoxEx& x = dlg.slots;
  for (int i = 0; i < 16; ++i) {
    CString t;
    t.Format(u"%d", i);
    COMBOBOXEXITEM item{};
    // Only the members named by the mask are used, so the other zeros in the item mean nothing.
    item.mask = CBEIF_TEXT;
    item.iItem = i;
    item.pszText = t.GetBuffer();
    EXPECT_EQ(x.InsertItem(&item), i);
  }
  EXPECT_EQ(x.GetCount(), 16);
  EXPECT_EQ(x.SetCurSel(15), 15);
  EXPECT_EQ(x.GetCurSel(), 15);
  EXPECT_EQ(x.DeleteItem(0), 15);

  CProgressCtrl& p = dlg.progress;
  p.SetRange32(0, 40);
  int lo = -1, hi = -1;
  p.GetRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 40);
  // SetPos, OffsetPos and the like return the position before the change. The values run 0, 10,
  // 15, and then StepIt adds 20 to give 35.
  EXPECT_EQ(p.SetPos(10), 0);
  EXPECT_EQ(p.OffsetPos(5), 10);
  p.SetStep(20);
  p.StepIt();
  EXPECT_EQ(p.GetPos(), 35);
  EXPECT_EQ(p.SetPos(99), 35);
  EXPECT_EQ(p.GetPos(), 40);  // held to the range

  CSliderCtrl& s = dlg.speed;
  s.SetRange(-5, 5, TRUE);
  // Outside the range of -5 to 5, so the slider stops at its upper end.
  s.SetPos(9);
  EXPECT_EQ(s.GetPos(), 5);
  s.GetRange(lo, hi);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 5);
  s.SetLineSize(2);
  EXPECT_EQ(s.GetLineSize(), 2);

  CSpinButtonCtrl& u = dlg.spin;
  // The buddy was picked by UDS_AUTOBUDDY, and it comes back as the attached member, not as a
  // temporary wrapper.
  EXPECT_EQ(u.GetBuddy(), &dlg.copies);
  u.SetRange(1, 99);
  u.GetRange(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 99);
  // UDS_SETBUDDYINT makes the spin control write its position into the buddy's text.
  u.SetPos(42);
  CString buddy;
  dlg.copies.GetWindowText(buddy);
  EXPECT_EQ(buddy, u"42");
  // The high word of GetPos reports errors, so only the low word is compared; GetPos32 gives the
  // plain value.
  EXPECT_EQ(LOWORD(u.GetPos()), 42);
  EXPECT_EQ(u.GetPos32(), 42);

  CTabCtrl& t = dlg.tabs;
  EXPECT_EQ(t.InsertItem(0, u"USB"), 0);
  EXPECT_EQ(t.InsertItem(1, u"Network"), 1);
  EXPECT_EQ(t.GetItemCount(), 2);
  // Returns the tab selected before. That is 0, because the first tab inserted becomes the current
  // one.
  EXPECT_EQ(t.SetCurSel(1), 0);
  EXPECT_EQ(t.GetCurSel(), 1);
  char16_t tab_text[4];
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = tab_text;
  // Counts the terminator, so Network is cut to three letters.
  item.cchTextMax = 4;
  EXPECT_TRUE(t.GetItem(1, &item));
  EXPECT_EQ(std::u16string(tab_text), u"Net");
}

TEST_F(ControlsTest, IpAddressCountsTheFilledFields) {
  CIPAddressCtrl& a = dlg.address;
  EXPECT_TRUE(a.IsBlank());
  a.SetAddress(192, 168, 0, 5);
  BYTE b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  EXPECT_EQ(a.GetAddress(b0, b1, b2, b3), 4);
  EXPECT_EQ(std::vector<int>({b0, b1, b2, b3}), (std::vector<int>{192, 168, 0, 5}));
  a.ClearAddress();
  EXPECT_TRUE(a.IsBlank());
  // Typing goes to the field with the focus, so it is put in the first one; the dot then moves on
  // to the second.
  a.SetFieldFocus(0);
  ASSERT_TRUE(ua::type(a.m_hWnd, u"10.1"));  // two fields filled, as a user leaves them
  DWORD whole = 0;
  EXPECT_EQ(a.GetAddress(whole), 2);
  // The first field is the highest byte of the packed address and the second the byte below it.
  EXPECT_EQ(FIRST_IPADDRESS(whole), 10u);
  EXPECT_EQ(SECOND_IPADDRESS(whole), 1u);
  EXPECT_FALSE(a.IsBlank());
}

TEST_F(ControlsTest, StaticsAndButtonsTakeImagesAndFonts) {
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(kSmallBitmap));  // from this program's resources
  BITMAP info{};
  ASSERT_EQ(bitmap.GetBitmap(&info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 2);
  dlg.picture.SetBitmap(bitmap);
  EXPECT_EQ(dlg.picture.GetBitmap(), static_cast<HBITMAP>(bitmap));
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  dlg.picture.SetIcon(icon);
  EXPECT_EQ(dlg.picture.GetIcon(), icon);

  CButton& b = dlg.logo;
  b.SetBitmap(bitmap);
  EXPECT_EQ(b.GetBitmap(), static_cast<HBITMAP>(bitmap));
  // The low four bits hold the kind of button; the mask drops the other style bits.
  EXPECT_EQ(b.GetButtonStyle() & 0x0Fu, static_cast<UINT>(BS_OWNERDRAW));

  CFont font;
  // The size is in tenths of a point, so 90 means 9 points.
  ASSERT_TRUE(font.CreatePointFont(90, u"Arial"));
  LOGFONTW lf{};
  ASSERT_GT(font.GetLogFont(&lf), 0);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
  EXPECT_LT(lf.lfHeight, 0);  // the character height, in pixels
  dlg.notes.SetFont(&font);
  ASSERT_NE(dlg.notes.GetFont(), nullptr);
  EXPECT_EQ(dlg.notes.GetFont()->m_hObject, font.m_hObject);
  // The font and the bitmap are locals that die at the end of the test, while the dialog lives on
  // until TearDown. The controls are made to let go of them first.
  dlg.notes.SetFont(nullptr);
  dlg.picture.SetBitmap(nullptr);
  b.SetBitmap(nullptr);
}

}  // namespace
