// The standard controls through their messages and through the automation API.
#include <gtest/gtest.h>

#include "toolkit_fixture.h"
#include "ui_fixture.h"
#include "win/wingdi.h"

namespace uitest {
namespace {

// ------------------------------------------------------------------ buttons

TEST_F(DemoDialogTest, AutoRadioButtonsClearTheirOwnGroupOnly) {
  // WM_INITDIALOG left Red and Large checked. In the template WS_GROUP sits on Red and on Small,
  // so Red to Blue form one group and Small to Large the next. A click on Green must therefore
  // clear Red and leave Large alone.
  open();
  ASSERT_TRUE(ua::click(item(demo::kGreen)));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kGreen), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kRed), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kLarge), BST_CHECKED);  // the next group
  // The same check from the other side: Small clears Large, and Green in the earlier group keeps
  // its mark.
  ASSERT_TRUE(ua::click(item(demo::kSmall)));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kLarge), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kGreen), BST_CHECKED);
  EXPECT_EQ(control(demo::kGreen)["checked"], 1);
}

// The box starts unchecked, so three clicks run through the cycle and the fourth shows that it
// wraps round to checked again.
TEST_F(DemoDialogTest, ThreeStateBoxesCycleThroughTheirStates) {
  open();
  HWND box = item(demo::kTristate);
  std::vector<LRESULT> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ua::click(box));
    seen.push_back(SendMessageW(box, BM_GETCHECK, 0, 0));
  }
  EXPECT_EQ(seen, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED, BST_CHECKED}));
  // The box stands at checked after the fourth click, so asking for the third state is a real
  // change.
  EXPECT_TRUE(ua::tick(box, BST_INDETERMINATE));
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  // A two-state box cannot show the third state: it reads as checked.
  CheckDlgButton(dlg_, demo::kAgree, BST_INDETERMINATE);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kAgree), BST_CHECKED);
}

// BM_CLICK must act as a user's click does: the box toggles itself and the parent gets WM_COMMAND,
// which dialog_proc logs. The single BN_CLICKED also shows that no other notification came with
// it.
TEST_F(DemoDialogTest, BmClickAndBmSetStyle) {
  open();
  SendMessageW(item(demo::kAgree), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, demo::kAgree), BST_CHECKED);
  EXPECT_EQ(codes_of(demo::kAgree), std::vector<int>({BN_CLICKED}));
  // The template made this a plain push button. BM_SETSTYLE changes its kind afterwards, and both
  // the automation view and the WM_GETDLGCODE answer must follow, since the dialog manager finds
  // the default button by that code.
  SendMessageW(item(demo::kAsk), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(control(demo::kAsk)["kind"], "default");
  EXPECT_EQ(SendMessageW(item(demo::kAsk), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
}

// The red comes from the WM_DRAWITEM branch of dialog_proc, which fills the item's rectangle with
// a solid brush. The test thus covers the way from the owner's drawing to the captured pixels.
TEST_F(DemoDialogTest, AnOwnerDrawnButtonIsDrawnThroughGdiIntoItsSurface) {
  open();
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(ua::capture(item(demo::kSwatch), rgb, w, h));
  ASSERT_GT(w, 4);
  // The picture is packed rows of three bytes a pixel, red first, with no row padding. For a
  // picture of 45 by 30 the centre is pixel 15 * 45 + 22 = 697, at byte 2091.
  const uint8_t* centre = rgb.data() + (size_t(h / 2) * w + w / 2) * 3;
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  // The dialog's picture shows it where the template puts it.
  ASSERT_TRUE(ua::capture(dlg_, rgb, w, h));
  // These are dialog units taken from the swatch's template entry: 230 + 30 = 260 and 106 + 20 =
  // 126. If the entry moves, this rectangle must move with it.
  RECT r{230, 106, 260, 126};
  MapDialogRect(dlg_, &r);
  // MapDialogRect gives client coordinates, while the dialog's picture begins with its caption, so
  // the caption's height is added to y. Sampling the middle of the swatch keeps away from its
  // edges.
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2 + GetSystemMetrics(SM_CYCAPTION);
  const uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
}

// -------------------------------------------------------------------- edits

struct TypeCase {
  // Goes into the trace, so a failure names the row it came from.
  const char* name;
  int id;
  std::u16string typed;
  // What the automation API should show afterwards, which for a password field differs from what
  // the control holds.
  std::string text;
};

// Each row works against a setting made elsewhere: the limit of 12 comes from EM_LIMITTEXT in
// WM_INITDIALOG, the other two from template styles. The count field already holds "1" from the
// template and the accepted digits follow it, so "2a3-4" gives "1234".
TEST_F(DemoDialogTest, TypedTextKeepsToLimitsDigitsAndMasks) {
  const TypeCase cases[] = {
      {"the limit of 12 cuts typed text", demo::kName, u"abcdefghijklmnop", "abcdefghijkl"},
      {"ES_NUMBER refuses letters", demo::kCount, u"2a3-4", "1234"},
      {"a password field shows its mask", demo::kPin, u"1234", "****"},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ua::type(item(c.id), c.typed));
    EXPECT_EQ(text(c.id), c.text);
  }
  // The program reads the real password.
  WCHAR pin[16];
  // The size counts the terminating null, so up to 15 characters fit. The call returns the stored
  // text, not the mask.
  GetDlgItemTextW(dlg_, demo::kPin, pin, 16);
  EXPECT_EQ(std::u16string(pin), u"1234");
  EXPECT_EQ(SendDlgItemMessageW(dlg_, demo::kPin, EM_GETPASSWORDCHAR, 0, 0), u'*');
  // A changed password character changes the mask.
  SendDlgItemMessageW(dlg_, demo::kPin, EM_SETPASSWORDCHAR, u'#', 0);
  // Four marks again: the new character is applied to text already in the field, not just to what
  // is typed later.
  EXPECT_EQ(text(demo::kPin), "####");
}

// EN_UPDATE comes before the new text is shown and EN_CHANGE after it, one pair for each
// character. EN_SETFOCUS appears once, ahead of the first pair. The status line is written on
// EN_CHANGE, so it ends with both letters.
TEST_F(DemoDialogTest, EachTypedCharacterSendsUpdateThenChange) {
  open();
  ASSERT_TRUE(ua::type(item(demo::kName), u"ab"));
  EXPECT_EQ(codes_of(demo::kName), (std::vector<int>{EN_SETFOCUS, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
  EXPECT_EQ(text(demo::kStatus), "Name: ab");
}

TEST_F(DemoDialogTest, SetTextIsCutToTheLimitAndSelectionsReplace) {
  open();
  HWND name = item(demo::kName);
  // Sixteen characters go in and the first twelve stay, so the limit holds for text set by the
  // program as well as for typing.
  SetWindowTextW(name, u"0123456789ABCDEF");
  EXPECT_EQ(text(demo::kName), "0123456789AB");
  // The end of a selection is exclusive: 2 to 5 covers "234". Replacing these three characters
  // with "xy" leaves eleven.
  SendMessageW(name, EM_SETSEL, 2, 5);
  DWORD a = 0, b = 0;
  SendMessageW(name, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 5u);
  SendMessageW(name, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"xy"));
  EXPECT_EQ(text(demo::kName), "01xy56789AB");
  // The replacement too stops at the limit.
  SendMessageW(name, EM_SETSEL, 0, 0);
  // An empty selection at 0 makes this an insertion at the front. The text has eleven characters,
  // so one of the five dashes fits below the limit of 12.
  SendMessageW(name, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"-----"));
  EXPECT_EQ(text(demo::kName), "-01xy56789AB");
  SendMessageW(name, EM_SETREADONLY, TRUE, 0);
  // Typing into a read-only field still answers true. The result does not tell whether the text
  // changed, so the text itself is compared.
  ASSERT_TRUE(ua::type(name, u"zz"));
  EXPECT_EQ(text(demo::kName), "-01xy56789AB");
  EXPECT_EQ(control(demo::kName)["read_only"], true);
}

// ---------------------------------------------------------- lists and combos

TEST_F(DemoDialogTest, ComboItemsKeepTheirDataInSortedOrder) {
  // dialog_proc added Oslo, Berlin and Madrid in that order, and gave each a data value of 1000
  // plus its first letter: 1079, 1066 and 1077.
  open();
  HWND city = item(demo::kCity);
  EXPECT_EQ(SendMessageW(city, CB_GETCOUNT, 0, 0), 3);
  // CBS_SORT put them in order; the data went with them.
  const char16_t* order[] = {u"Berlin", u"Madrid", u"Oslo"};
  for (int i = 0; i < 3; ++i) {
    WCHAR buf[32];
    // The answer is the length without the terminating null: 6 for Berlin and Madrid, 4 for Oslo.
    ASSERT_EQ(SendMessageW(city, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf)), 6 - (i == 2 ? 2 : 0));
    EXPECT_EQ(std::u16string(buf), order[i]);
    EXPECT_EQ(SendMessageW(city, CB_GETITEMDATA, i, 0), 1000 + (order[i][0] & 0xFF));
  }
  // A start of -1 searches from the first item. CB_FINDSTRING matches a beginning without regard
  // to case, so "ma" finds Madrid. The exact form needs the whole string and finds nothing.
  EXPECT_EQ(SendMessageW(city, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ma")), 1);
  EXPECT_EQ(SendMessageW(city, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ma")), CB_ERR);
  // Out of range answers CB_ERR and writes nothing.
  WCHAR untouched[4] = {u'#', 0, 0, 0};
  EXPECT_EQ(SendMessageW(city, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(untouched)), CB_ERR);
  EXPECT_EQ(untouched[0], u'#');
  EXPECT_EQ(SendMessageW(city, CB_GETLBTEXTLEN, 99, 0), CB_ERR);
  // An index past the end also clears the selection, which is why CB_GETCURSEL answers CB_ERR
  // next.
  EXPECT_EQ(SendMessageW(city, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(city, CB_GETCURSEL, 0, 0), CB_ERR);
  // The answer is the number of items left, here after Berlin has gone.
  EXPECT_EQ(SendMessageW(city, CB_DELETESTRING, 0, 0), 2);
  // CB_INSERTSTRING puts the item where it is told and does not sort, even in a CBS_SORT combo.
  // Madrid moves to index 1 and must bring its data value along.
  EXPECT_EQ(SendMessageW(city, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Athens")), 0);
  auto items = control(demo::kCity)["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["text"], "Athens");
  EXPECT_EQ(items[1]["data"], 1000 + 'M');
}

TEST_F(DemoDialogTest, PickingAComboItemNotifiesAsTheUsersChoice) {
  open();
  // dialog_proc reads the combo's text when CBN_SELCHANGE arrives, so the new choice must be in
  // place before that code is sent. This list has no CBS_SORT: Red, Green and Blue keep the
  // indexes 0, 1 and 2.
  ASSERT_TRUE(ua::select_text(item(demo::kColour), u"Blue"));
  EXPECT_EQ(codes_of(demo::kColour), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(SendDlgItemMessageW(dlg_, demo::kColour, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(text(demo::kStatus), "Colour Blue");
  // CB_SETCURSEL from the program sends no notification.
  demo::notes().clear();
  SendDlgItemMessageW(dlg_, demo::kColour, CB_SETCURSEL, 0, 0);
  EXPECT_TRUE(codes_of(demo::kColour).empty());
  EXPECT_EQ(text(demo::kColour), "Red");
  // Three items end at index 2, so 3 is refused.
  EXPECT_FALSE(ua::select(item(demo::kColour), 3));
}

TEST_F(DemoDialogTest, ADropDownComboHasAnEditFieldThatTakesTyping) {
  open();
  HWND city = item(demo::kCity);
  // 1001 is the control id a combo box gives its own edit child.
  HWND edit = GetDlgItem(city, 1001);
  ASSERT_NE(edit, nullptr);
  SendMessageW(city, CB_LIMITTEXT, 4, 0);
  ASSERT_TRUE(ua::type(city, u"Rome!"));
  EXPECT_EQ(text(demo::kCity), "Rome");
  // Just the last code is compared, as focus and earlier characters have left codes before it.
  EXPECT_EQ(codes_of(demo::kCity).back(), CBN_EDITCHANGE);
  SendMessageW(city, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessageW(city, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  // Choosing an item copies its text into the edit field. The limit of 4 set above holds for
  // typing, so "Madrid" arrives whole.
  SendMessageW(city, CB_SETCURSEL, 1, 0);
  WCHAR buf[16];
  GetWindowTextW(city, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"Madrid");
}

TEST_F(DemoDialogTest, ListBoxSelectionAndDoubleClick) {
  open();
  HWND list = item(demo::kItems);
  // Index 4 is "Item E", whose data dialog_proc set to 10 * (4 + 1) = 50. The list reports the
  // choice to its parent because its template entry has LBS_NOTIFY.
  ASSERT_TRUE(ua::select(list, 4));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(codes_of(demo::kItems), (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE}));
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 4, 0), 50);
  ASSERT_TRUE(ua::double_click(list));
  EXPECT_EQ(text(demo::kStatus), "Opened item");
  // The double click chose the item under it, at the list's middle.
  auto c = control(demo::kItems);
  // Which item lies at the middle depends on the item height, so the index is read back instead of
  // being assumed.
  int at = c["selection"];
  EXPECT_EQ(at, SendMessageW(list, LB_GETCURSEL, 0, 0));
  EXPECT_EQ(c["items"][at]["selected"], true);
  // Holds in both outcomes: item 4 is still selected if it was the one hit, and otherwise must
  // have lost its mark.
  EXPECT_EQ(c["items"][4]["selected"], at == 4);
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 6, 0), LB_ERR);
  // Setting -1 removes the selection. LB_ERR is the normal answer here and does not mean that the
  // call failed.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(DemoDialogTest, ADoubleClickOnAListBoxItemPicksItThenSendsLbnDblclk) {
  open();
  HWND list = item(demo::kItems);
  struct Case {
    const char* name;
    int first, second;  // the item of the first click (select), of the double click's second press
    std::vector<int> codes;
  } cases[] = {
      {"both on one item", 2, 2, {LBN_SELCHANGE, LBN_DBLCLK}},
      {"the second press on another item picks it", 1, 3, {LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK}},
  };
  // Starting at item 0 makes the first case's choice of item 2 a real change. It also brings the
  // focus to the list before the log is cleared, so LBN_SETFOCUS stays out of the expected codes.
  ASSERT_TRUE(ua::select(list, 0));
  for (auto& c : cases) {
    demo::notes().clear();
    ASSERT_TRUE(ua::select(list, c.first)) << c.name;
    // Choosing item 1 and then pressing twice on item 3 gives two LBN_SELCHANGE, one for each new
    // item, before LBN_DBLCLK. With item 2 both times the second LBN_SELCHANGE is absent.
    ASSERT_TRUE(ua::double_click_item(list, c.second)) << c.name;
    EXPECT_EQ(codes_of(demo::kItems), c.codes) << c.name;
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.second) << c.name;
    EXPECT_EQ(text(demo::kStatus), "Opened item") << c.name;
  }
  demo::notes().clear();
  // An index past the end and a window that is not a list box are both refused, and neither leaves
  // a code in the list's log.
  EXPECT_FALSE(ua::double_click_item(list, 99));
  EXPECT_FALSE(ua::double_click_item(item(demo::kAsk), 0));
  EXPECT_TRUE(codes_of(demo::kItems).empty());
}

TEST_F(DemoDialogTest, AScrollBarMoveIsReportedAndTheOwnerSetsThePosition) {
  open();
  HWND bar = item(demo::kLevel);
  // A scroll bar control does not move its own thumb. The position is 55 because dialog_proc
  // answers SB_THUMBPOSITION with SetScrollPos; without that answer it would stay at 20.
  ASSERT_TRUE(ua::move_slider(bar, 55));
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 55);
  // The range keeps the page inside it.
  ASSERT_TRUE(ua::move_slider(bar, 500));
  // The highest position is the maximum less the page plus one: 100 - 10 + 1 = 91.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 91);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &si));
  EXPECT_EQ(si.nMax, 100);
  EXPECT_EQ(si.nPage, 10u);
  EXPECT_EQ(control(demo::kLevel)["pos"], 91);
}

// Controls outside a dialog: a list box of several selections and owner-drawn items.
class ListBoxTest : public UiTest {};

// An owner-drawn list asks its parent for the item height with WM_MEASUREITEM. The answer goes
// into the structure that lp points to.
LRESULT CALLBACK measuring_parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 24;
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(ListBoxTest, MultipleSelectionAndOwnerDrawnHeights) {
  HWND parent = make();
  // Must come before the owner-drawn list is created: a list with LBS_OWNERDRAWFIXED asks for its
  // height once, while it is being made.
  SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(measuring_parent));
  HWND multi = CreateWindowExW(0, u"ListBox", nullptr, WS_CHILD | LBS_MULTIPLESEL | LBS_SORT, 0, 0, 100, 100, parent,
                               reinterpret_cast<HMENU>(1), nullptr, nullptr);
  // LBS_SORT leaves Apple at 0, fig at 1 and pear at 2, and the indexes below rely on that.
  for (const char16_t* s : {u"pear", u"Apple", u"fig"}) SendMessageW(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  WCHAR first[16];
  SendMessageW(multi, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(std::u16string(first), u"Apple");
  // LB_SETSEL takes the flag in wParam and the index in lParam. Apple and pear end up selected.
  EXPECT_EQ(SendMessageW(multi, LB_SETSEL, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(multi, LB_SETSEL, TRUE, 2), 0);
  EXPECT_EQ(SendMessageW(multi, LB_GETSELCOUNT, 0, 0), 2);
  int sel[4] = {-1, -1, -1, -1};
  EXPECT_EQ(SendMessageW(multi, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(sel)), 1);  // no more than asked
  // Two items are selected but room for one was given, so the second slot must still hold its
  // starting -1.
  EXPECT_EQ(sel[1], -1);
  // LB_SETCURSEL is for single-selection lists. A list with LBS_MULTIPLESEL answers LB_ERR.
  EXPECT_EQ(SendMessageW(multi, LB_SETCURSEL, 0, 0), LB_ERR);
  HWND drawn = CreateWindowExW(0, u"ListBox", nullptr, WS_CHILD | LBS_OWNERDRAWFIXED, 0, 0, 100, 100, parent,
                               reinterpret_cast<HMENU>(2), nullptr, nullptr);
  EXPECT_EQ(SendMessageW(drawn, LB_GETITEMHEIGHT, 0, 0), 24);
  // Without LBS_HASSTRINGS an item is its data.
  SendMessageW(drawn, LB_ADDSTRING, 0, 0x1234);
  EXPECT_EQ(SendMessageW(drawn, LB_GETITEMDATA, 0, 0), 0x1234);
  // With no strings stored, the search compares the data value itself, so the number passed to
  // LB_ADDSTRING finds item 0.
  EXPECT_EQ(SendMessageW(drawn, LB_FINDSTRING, static_cast<WPARAM>(-1), 0x1234), 0);
}

}  // namespace
}  // namespace uitest
