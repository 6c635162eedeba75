// The common controls in a dialog run on its own thread, through their
// messages and driven by the automation API as a user drives them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "win/commctrl.h"
#include "win/ids.h"
#include "win/msgbox.h"
#include "win/user.h"
#include "win/wingdi.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace {

namespace ua = zrt::ui::automation;

// These ids join the parts of a test: the template gives them to the controls, item() and state()
// look controls up by them, and dialog_proc logs them with the messages it receives.
enum : int { kTrack = 10, kTrackVert = 11, kBuddy = 20, kSpin = 21, kBar = 30, kIp = 40, kList = 50, kHiddenList = 51, kComboEx = 60 };

// Style for controls the user can tab to. The up-down, the progress bar and the hidden list are
// built without it, so they are no tab stops; the hidden list also leaves out WS_VISIBLE.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Order matters here: UDS_AUTOBUDDY takes the control just before the up-down as its buddy, so
// kBuddy must stay directly ahead of kSpin.
const DLGITEMTEMPLATEW kItems[] = {
    {kChild | TBS_AUTOTICKS, 0, 7, 7, 100, 16, kTrack, TRACKBAR_CLASSW, u""},
    {kChild | TBS_VERT, 0, 110, 7, 16, 60, kTrackVert, TRACKBAR_CLASSW, u""},
    {kChild | WS_BORDER, 0, 7, 30, 60, 12, kBuddy, MAKEINTRESOURCEW(0x0081), u""},
    {WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 10, 12, kSpin,
     UPDOWN_CLASSW, u""},
    {WS_CHILD | WS_VISIBLE, 0, 7, 48, 100, 10, kBar, PROGRESS_CLASSW, u""},
    {kChild, 0, 7, 62, 100, 12, kIp, WC_IPADDRESSW, u""},
    {kChild | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 130, 7, 150, 80, kList, WC_LISTVIEWW, u""},
    {WS_CHILD | LVS_REPORT, 0, 130, 90, 150, 40, kHiddenList, WC_LISTVIEWW, u""},
    {kChild | CBS_DROPDOWNLIST, 0, 7, 80, 100, 60, kComboEx, WC_COMBOBOXEXW, u""},
    {kChild | BS_PUSHBUTTON, 0, 7, 130, 50, 14, IDCANCEL, MAKEINTRESOURCEW(0x0080), u"Close"},
};
// The title is also the key by which SetUp finds the dialog, so the two strings must stay equal.
// The item count follows the table by itself.
const DLGTEMPLATEW kTemplate{WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE, 0, static_cast<WORD>(std::size(kItems)),
                             0, 0, 290, 150, u"Common Controls", 8, u"MS Shell Dlg", kItems, nullptr, nullptr};

// One message to the dialog, flattened so that scroll, command and notify messages can be compared
// alike. What item and pos hold depends on the code: for UDN_DELTAPOS item is the step and pos the
// position before it; for IPN_FIELDCHANGED they are the field index and its value.
struct Event {
  UINT msg;
  int id;
  UINT code;
  int item = 0;
  UINT new_state = 0, old_state = 0;
  int pos = 0;
  HWND from = nullptr;
};

// Shared by two threads: dialog_proc adds events on the dialog's thread while the test takes them
// on its own. The mutex guards the vector; the switches by which a test steers the dialog's
// answers are atomics, read without the lock.
struct Log {
  std::mutex lock;
  std::vector<Event> events;
  std::atomic<bool> refuse_delta{false}, refuse_change{false};
  // A negative value leaves the field alone, since 0 is a value a field may really have.
  std::atomic<int> replace_field{-1};
  void add(const Event& e) {
    std::lock_guard g(lock);
    events.push_back(e);
  }
  // Removes the matching events and returns them in order of arrival; the others stay for a later
  // call. A second call with the same arguments thus sees only what came since. A code of 0
  // matches any code, which is how the track bar test collects every scroll message of one
  // direction.
  std::vector<Event> take(UINT msg, UINT code) {
    std::lock_guard g(lock);
    std::vector<Event> out, rest;
    for (auto& e : events) (e.msg == msg && (code == 0 || e.code == code) ? out : rest).push_back(e);
    events = rest;
    return out;
  }
  void clear() {
    std::lock_guard g(lock);
    events.clear();
  }
};
// One log for the whole process, outliving each dialog, so SetUp has to empty it and reset its
// switches.
Log& log() {
  static Log l;
  return l;
}

// Runs on the dialog's thread. It records what the controls tell their parent and gives the
// answers the test has set in the log.
INT_PTR CALLBACK dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto& L = log();
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The position travels in the high 16 bits, so it has to pass through short to get its sign
      // back: -7 arrives as 65529 and becomes -7 again.
      L.add({msg, GetDlgCtrlID(reinterpret_cast<HWND>(lp)), LOWORD(wp), 0, 0, 0, static_cast<short>(HIWORD(wp)),
             reinterpret_cast<HWND>(lp)});
      return TRUE;
    case WM_COMMAND:
      // The Close button and TearDown both come this way. EndDialog makes DialogBoxIndirectParamW
      // return, which lets the runner thread finish. The command is not logged.
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      L.add({msg, LOWORD(wp), HIWORD(wp), 0, 0, 0, 0, reinterpret_cast<HWND>(lp)});
      return TRUE;
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<const NMHDR*>(lp);
      Event e{msg, static_cast<int>(h->idFrom), h->code, 0, 0, 0, 0, h->hwndFrom};
      LRESULT answer = 0;
      if (h->code == LVN_ITEMCHANGED || h->code == LVN_ITEMCHANGING) {
        auto* n = reinterpret_cast<const NMLISTVIEW*>(lp);
        e.item = n->iItem, e.new_state = n->uNewState, e.old_state = n->uOldState;
        // A nonzero answer to LVN_ITEMCHANGING forbids the change.
        if (h->code == LVN_ITEMCHANGING) answer = L.refuse_change;
      } else if (h->code == NM_CLICK || h->code == NM_DBLCLK || h->code == LVN_ITEMACTIVATE) {
        e.item = reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem;
      } else if (h->code == UDN_DELTAPOS) {
        auto* n = reinterpret_cast<const NMUPDOWN*>(lp);
        e.item = n->iDelta, e.pos = n->iPos;
        // Here too nonzero means no: the up-down then leaves its position as it was.
        answer = L.refuse_delta;
      } else if (h->code == IPN_FIELDCHANGED) {
        auto* n = reinterpret_cast<NMIPADDRESS*>(lp);
        e.item = n->iField, e.pos = n->iValue;
        // The new value is written into the control's own structure, which it reads after the
        // notification. The event keeps the value from before, because e.pos was copied first.
        if (L.replace_field >= 0) n->iValue = L.replace_field;
      }
      L.add(e);
      // The TRUE returned from a dialog procedure says only that the message was handled. The
      // answer the control sees has to be stored in DWLP_MSGRESULT.
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Gives each test a new dialog on a second thread. SendMessageW from the test thread waits until
// the dialog's thread has handled the message, so notifications sent during that handling are
// already in the log when send() returns.
class CommonControlsTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    // The log is reset before the thread starts, so neither events nor switches of an earlier test
    // reach the new dialog.
    log().clear();
    log().refuse_delta = false;
    log().refuse_change = false;
    log().replace_field = -1;
    // The modal call blocks its thread until EndDialog, running the message loop that the controls
    // need while the test works from outside.
    runner_ = std::thread([] { DialogBoxIndirectParamW(nullptr, &kTemplate, nullptr, dialog_proc, 0); });
    // The handle is made on the other thread, so the test has to wait for the window to appear.
    dlg_ = ua::wait_for_window(u"Common Controls");
    ASSERT_NE(dlg_, nullptr);
  }
  void TearDown() override {
    // IsWindow covers a dialog that was never found or is already closed. The thread must be
    // joined before runner_ is destroyed, or std::thread ends the process.
    if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
    runner_.join();
    TempRootTest::TearDown();
  }
  HWND item(int id) { return GetDlgItem(dlg_, id); }
  LRESULT send(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(item(id), msg, wp, lp); }
  // Looks a control up in the JSON dump of the dialog, showing it as the automation API reports it
  // and not as its messages do. An id that is not among the children gives a JSON null.
  nlohmann::json state(int id) {
    auto tree = nlohmann::json::parse(ua::dump(dlg_));
    for (auto& c : tree["children"])
      if (c["id"] == id) return c;
    return nullptr;
  }
  // Holds up to 63 characters and the terminator; longer text would be cut.
  std::u16string text(int id) {
    WCHAR buf[64]{};
    GetWindowTextW(item(id), buf, 64);
    return buf;
  }

  HWND dlg_ = nullptr;
  std::thread runner_;
};

// -------------------------------------------------------------- track bars

struct TrackCase {
  const char* name;
  int id;
  // The message this orientation sends to its parent: WM_HSCROLL or WM_VSCROLL.
  UINT scroll;
};

TEST_F(CommonControlsTest, TrackBarsKeepNegativeRangesAndTellTheirParentOfEachMove) {
  for (auto c : {TrackCase{"horizontal", kTrack, WM_HSCROLL}, TrackCase{"vertical", kTrackVert, WM_VSCROLL}}) {
    SCOPED_TRACE(c.name);
    // FALSE puts off the redraw, which the second range message then asks for.
    send(c.id, TBM_SETRANGEMIN, FALSE, -50);
    send(c.id, TBM_SETRANGEMAX, TRUE, 50);
    send(c.id, TBM_SETPOS, TRUE, 200);
    EXPECT_EQ(send(c.id, TBM_GETPOS), 50);
    // Both ends are packed into 16-bit halves, hence the WORD cast for -10. The position, 50 until
    // now, is pulled in to the new upper end, 10.
    send(c.id, TBM_SETRANGE, TRUE, MAKELONG(static_cast<WORD>(-10), 10));
    EXPECT_EQ(send(c.id, TBM_GETRANGEMIN), -10);
    EXPECT_EQ(send(c.id, TBM_GETPOS), 10);
    EXPECT_TRUE(log().take(c.scroll, 0).empty());  // set by the program: nobody is told
    // A drag by the user, unlike TBM_SETPOS, is reported: the tracking, the final position and the
    // end of the move, three messages in all.
    ASSERT_TRUE(ua::move_slider(item(c.id), -7));
    EXPECT_EQ(send(c.id, TBM_GETPOS), -7);
    auto moves = log().take(c.scroll, 0);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].code, static_cast<UINT>(TB_THUMBTRACK));
    EXPECT_EQ(moves[0].pos, -7);
    EXPECT_EQ(moves[1].code, static_cast<UINT>(TB_THUMBPOSITION));
    EXPECT_EQ(moves[2].code, static_cast<UINT>(TB_ENDTRACK));
    EXPECT_EQ(moves[0].from, item(c.id));
    send(c.id, TBM_SETLINESIZE, 0, 3);
    send(c.id, TBM_SETPAGESIZE, 0, 8);
    // The rows build on each other, from -7 with a line of 3 and a page of 8: right gives -4, up
    // -7, page up would give -15 and stops at -10, End gives 10. The last page down cannot move
    // the thumb, yet the parent is still told.
    struct Key {
      int vk;
      int pos;
      UINT code;
    } keys[] = {{VK_RIGHT, -4, TB_LINEDOWN}, {VK_UP, -7, TB_LINEUP}, {VK_PRIOR, -10, TB_PAGEUP},
                {VK_END, 10, TB_BOTTOM},     {VK_NEXT, 10, TB_PAGEDOWN}};
    for (auto k : keys) {
      // The key goes to the focused control. Asking the dialog to move the focus gets it done on
      // the thread that owns the windows; TRUE says that wParam is a handle.
      SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(c.id)), TRUE);
      ASSERT_TRUE(ua::press_key(item(c.id), k.vk));
      EXPECT_EQ(send(c.id, TBM_GETPOS), k.pos) << k.vk;
      auto seen = log().take(c.scroll, 0);
      ASSERT_EQ(seen.size(), 2u) << k.vk;
      EXPECT_EQ(seen[0].code, k.code);
      EXPECT_EQ(seen[1].code, static_cast<UINT>(TB_ENDTRACK));
    }
    EXPECT_EQ(state(c.id)["min"], -10);
    EXPECT_EQ(state(c.id)["pos"], 10);
  }
  // Outside the loop because only the horizontal bar has TBS_AUTOTICKS, which the tick frequency
  // needs.
  send(kTrack, TBM_SETTICFREQ, 5, 0);
  EXPECT_EQ(send(kTrack, TBM_GETNUMTICS), 5);  // -10, -5, 0, 5, 10
}

// ------------------------------------------------------------------ up-down

TEST_F(CommonControlsTest, AnUpDownStepsItsBuddyWithinANegativeRange) {
  // No message set this buddy; the style bits and the template's order did.
  EXPECT_EQ(reinterpret_cast<HWND>(send(kSpin, UDM_GETBUDDY)), item(kBuddy));
  RECT buddy{}, spin{};
  GetWindowRect(item(kBuddy), &buddy);
  GetWindowRect(item(kSpin), &spin);
  EXPECT_EQ(spin.left, buddy.right);  // set at the buddy's right, which gave up the room
  send(kSpin, UDM_SETRANGE32, static_cast<WPARAM>(-5), 5);
  send(kSpin, UDM_SETPOS32, 0, -5);
  EXPECT_EQ(text(kBuddy), u"-5");
  // Going from -5 to 2 takes seven steps of 1, and the parent is asked before each, so seven
  // UDN_DELTAPOS events follow. The first carries the old position, -5, and the step, 1.
  ASSERT_TRUE(ua::move_slider(item(kSpin), 2));
  EXPECT_EQ(send(kSpin, UDM_GETPOS32), 2);
  EXPECT_EQ(text(kBuddy), u"2");
  auto deltas = log().take(WM_NOTIFY, UDN_DELTAPOS);
  ASSERT_EQ(deltas.size(), 7u);
  EXPECT_EQ(deltas[0].pos, -5);
  EXPECT_EQ(deltas[0].item, 1);
  // The arrow keys in the buddy; the parent refuses a step.
  SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(kBuddy)), TRUE);
  log().refuse_delta = true;
  // The key is pressed in the edit control, but UDS_ARROWKEYS hands it to the up-down. With the
  // step refused, the position stays 2.
  ASSERT_TRUE(ua::press_key(item(kBuddy), VK_UP));
  EXPECT_EQ(send(kSpin, UDM_GETPOS32), 2);
  log().refuse_delta = false;
  // Three presses lead from 2 to 5; the other two change nothing.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ua::press_key(item(kBuddy), VK_UP));
  EXPECT_EQ(send(kSpin, UDM_GETPOS32), 5);  // stops at the top: no UDS_WRAP
  ASSERT_TRUE(ua::press_key(item(kBuddy), VK_DOWN));
  EXPECT_EQ(text(kBuddy), u"4");
  // The buddy's text is read back; text that is no number is an error.
  SetWindowTextW(item(kBuddy), u"-3");
  // Starts as TRUE so that the FALSE checked below must have been written by the control. The
  // later call starts from that FALSE in the same way.
  BOOL error = TRUE;
  EXPECT_EQ(send(kSpin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), -3);
  EXPECT_FALSE(error);
  SetWindowTextW(item(kBuddy), u"abc");
  send(kSpin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
  EXPECT_TRUE(error);
  // The older message has no error pointer and reports failure through a nonzero high word; the
  // buddy still reads "abc".
  EXPECT_NE(HIWORD(send(kSpin, UDM_GETPOS)), 0);
}

TEST_F(CommonControlsTest, UpDownBuddyTextFollowsBaseAndThousands) {
  send(kSpin, UDM_SETRANGE32, 0, 5000);
  send(kSpin, UDM_SETPOS32, 0, 1234);
  EXPECT_EQ(text(kBuddy), u"1,234");
  // Returns the former base, 10, and rewrites the buddy at once: 1234 is 4 * 256 + 13 * 16 + 2, so
  // 0x04D2.
  EXPECT_EQ(send(kSpin, UDM_SETBASE, 16), 10);
  EXPECT_EQ(text(kBuddy), u"0x04D2");
  // Bases other than 10 and 16 are turned down with 0.
  EXPECT_EQ(send(kSpin, UDM_SETBASE, 7), 0);
  // UDM_SETRANGE is (upper, lower) in 16-bit halves; a fresh control runs from 100 down to 0.
  HWND fresh = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD, 0, 0, 10, 10, dlg_, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageW(fresh, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  SendMessageW(fresh, UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(-20), static_cast<WORD>(-40)));
  int low = 0, high = 0;
  SendMessageW(fresh, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, -40);
  EXPECT_EQ(high, -20);
  // The return value is the former position, still 0 although the range now ends at -20. The new
  // position, -100, is brought up to the lower end, -40.
  EXPECT_EQ(SendMessageW(fresh, UDM_SETPOS32, 0, -100), 0);
  EXPECT_EQ(SendMessageW(fresh, UDM_GETPOS32, 0, 0), -40);
  // A window can be destroyed only by the thread that created it; this one was made on the test
  // thread.
  DestroyWindow(fresh);
}

// ------------------------------------------------------------- progress bar

TEST_F(CommonControlsTest, ProgressBarStepsWrapAndPositionsClamp) {
  // The setters return what they replace, so these two lines also check the defaults: a range of 0
  // to 100 and a step of 10.
  EXPECT_EQ(send(kBar, PBM_SETRANGE32, 0, 50), MAKELONG(0, 100));
  EXPECT_EQ(send(kBar, PBM_SETSTEP, 20), 10);
  // With an upper end of 50, the third step reaches 60 and carries the excess over, giving 10, not
  // 0. PBM_DELTAPOS and PBM_SETPOS do not wrap: -100 stops at 0, and 70 stops at 50.
  struct Step {
    UINT msg;
    WPARAM wp;
    int pos;
  } steps[] = {{PBM_STEPIT, 0, 20}, {PBM_STEPIT, 0, 40}, {PBM_STEPIT, 0, 10},  // past the end it starts again
               {PBM_DELTAPOS, static_cast<WPARAM>(-100), 0}, {PBM_SETPOS, 70, 50}, {PBM_DELTAPOS, 5, 50}};
  int before = 0;
  for (auto s : steps) {
    // These messages return the position from before they acted, which is the result of the row
    // above.
    EXPECT_EQ(send(kBar, s.msg, s.wp), s.msg == PBM_STEPIT || s.msg == PBM_DELTAPOS || s.msg == PBM_SETPOS ? before : 0);
    EXPECT_EQ(send(kBar, PBM_GETPOS), s.pos);
    before = s.pos;
  }
  PBRANGE r{};
  // TRUE asks for the lower end as the return value; the structure receives both ends.
  EXPECT_EQ(send(kBar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(r.iHigh, 50);
  EXPECT_EQ(state(kBar)["pos"], 50);
}

// --------------------------------------------------------------- IP address

TEST_F(CommonControlsTest, IpFieldsRefuseValuesBeyondTheirRange) {
  // Puts the caret in the first field, where the typing has to begin.
  send(kIp, IPM_SETFOCUS, 0);
  ASSERT_TRUE(ua::type(item(kIp), u"192.168.1.256"));
  DWORD a = 0;
  // The return value counts the fields that are not blank.
  EXPECT_EQ(send(kIp, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 25)));  // the 6 of 256 was refused
  EXPECT_EQ(text(kIp), u"192.168.1.25");
  EXPECT_EQ(state(kIp)["address"], "192.168.1.25");
  auto fields = log().take(WM_NOTIFY, IPN_FIELDCHANGED);
  // One event for each field that was left. The fourth still has the caret and has not reported.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].item, 1);
  EXPECT_EQ(fields[1].pos, 168);
  EXPECT_FALSE(log().take(WM_COMMAND, EN_CHANGE).empty());
  EXPECT_FALSE(send(kIp, IPM_ISBLANK));
  send(kIp, IPM_CLEARADDRESS);
  EXPECT_TRUE(send(kIp, IPM_ISBLANK));
  EXPECT_EQ(send(kIp, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 0);
  // A field's own range; the parent may change a field's value as it is left.
  send(kIp, IPM_SETRANGE, 0, MAKEIPRANGE(10, 20));
  send(kIp, IPM_SETFOCUS, 0);
  // From here on dialog_proc overwrites the value in each IPN_FIELDCHANGED.
  log().replace_field = 15;
  ASSERT_TRUE(ua::type(item(kIp), u"30."));
  ASSERT_TRUE(ua::type(item(kIp), u"7"));
  // Two fields are filled: the first, where the parent put 15 in place of the 3 when the dot left
  // it, and the second with the 7.
  EXPECT_EQ(send(kIp, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 2);
  EXPECT_EQ(FIRST_IPADDRESS(a), 15u);  // '3' typed; '0' would make 30, beyond 20
  // An address set by the program is not refused but fitted to the range: 99 becomes 20.
  send(kIp, IPM_SETADDRESS, 0, MAKEIPADDRESS(99, 2, 3, 4));
  send(kIp, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a));
  EXPECT_EQ(FIRST_IPADDRESS(a), 20u);
}

// ---------------------------------------------------------------- list view

class ListViewTest : public CommonControlsTest {
 protected:
  // Makes two columns and one row per name. Row i gets lParam 100 + i and a size of "1" followed
  // by i zeros, so row 2 has 102 and "100"; tests rely on these values.
  void fill(int id, std::vector<std::u16string> names) {
    std::u16string h1 = u"Name", h2 = u"Size";
    LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 80, h1.data(), 0, 0, 0, 0, 0, 0, 0};
    SendMessageW(item(id), LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
    c.pszText = h2.data();
    SendMessageW(item(id), LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&c));
    for (size_t i = 0; i < names.size(); ++i) {
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = static_cast<int>(i);
      it.pszText = names[i].data();
      it.lParam = static_cast<LPARAM>(100 + i);
      // The returned index shows that rows stay in the order given. A failed ASSERT leaves only
      // this helper, not the test that called it.
      ASSERT_EQ(SendMessageW(item(id), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), static_cast<LRESULT>(i));
      std::u16string size = u"1" + std::u16string(i, u'0');
      LVITEMW sub{};
      sub.iSubItem = 1;
      sub.pszText = size.data();
      SendMessageW(item(id), LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
    }
  }
  // Takes the events out of the log, so each call reports just the changes since the last one. An
  // item is listed once per notification and may appear more than once.
  std::vector<int> changed_items() {
    std::vector<int> out;
    for (auto& e : log().take(WM_NOTIFY, LVN_ITEMCHANGED)) out.push_back(e.item);
    return out;
  }
};

TEST_F(ListViewTest, TicksAndPicksNotifyOnceForEachRealChange) {
  fill(kList, {u"Alpha", u"Beta", u"Gamma"});
  // The first argument is a mask of the styles to change, the second their new values. Turning the
  // check boxes on gives the items state image 1, the empty box.
  send(kList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
       LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(ListView_GetCheckState(item(kList), 0));  // state image 1: clear
  EXPECT_EQ(send(kList, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  // Drops what filling the list and changing its style may have logged.
  log().clear();
  HWND lv = item(kList);
  SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(lv), TRUE);
  // The actions run in order on one list, each starting from the state the last one left. In "pick
  // another", item 1 loses selection and focus in two notifications, while item 0 gains both in
  // one, hence 1, 1, 0.
  struct Action {
    const char* name;
    std::function<bool()> act;
    std::vector<int> changed;
  } actions[] = {
      {"pick an item", [&] { return ua::select(lv, 1); }, {1}},
      {"pick it again", [&] { return ua::select(lv, 1); }, {}},
      {"space ticks the focused item", [&] { return ua::press_key(lv, VK_SPACE); }, {1}},
      {"tick it again by message", [&] { return ListView_SetCheckState(lv, 1, TRUE) == TRUE; }, {}},
      {"tick another", [&] { return ListView_SetCheckState(lv, 2, TRUE) == TRUE; }, {2}},
      {"pick another: the old loses selection and focus", [&] { return ua::select(lv, 0); }, {1, 1, 0}},
      {"clear every selection", [&] {
         // A state of zero under the mask clears the bit, and index -1 applies it to all items.
         // Only item 0 was selected, so only it reports. It keeps the focus, which is why the down
         // arrow then goes from 0 to 1.
         LVITEMW it{};
         it.stateMask = LVIS_SELECTED;
         return SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it)) != 0;
       }, {0}},
      {"down arrow", [&] { return ua::press_key(lv, VK_DOWN); }, {0, 1}},
  };
  for (auto& a : actions) {
    ASSERT_TRUE(a.act()) << a.name;
    EXPECT_EQ(changed_items(), a.changed) << a.name;
  }
  EXPECT_TRUE(ListView_GetCheckState(lv, 1));
  EXPECT_TRUE(ListView_GetCheckState(lv, 2));
  EXPECT_FALSE(ListView_GetCheckState(lv, 0));
  // Starting at -1 makes the search include item 0.
  EXPECT_EQ(send(kList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  auto dumped = state(kList);
  EXPECT_EQ(dumped["items"][1]["checked"], true);
  EXPECT_EQ(dumped["items"][1]["selected"], true);
  EXPECT_EQ(dumped["columns"][1]["text"], "Size");
  // A change the parent refuses does not happen and is not reported as done.
  log().take(WM_NOTIFY, NM_CLICK);
  log().refuse_change = true;
  // The click itself succeeds and NM_CLICK is sent; only the change of state is forbidden, so item
  // 1 stays selected.
  ASSERT_TRUE(ua::select(lv, 2));
  EXPECT_TRUE(changed_items().empty());
  EXPECT_EQ(send(kList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(log().take(WM_NOTIFY, NM_CLICK).size(), 1u);
}

TEST_F(ListViewTest, ItemsSubitemsAndColumnsThroughTheirMessages) {
  fill(kList, {u"Alpha", u"Beta", u"Gamma"});
  // Filled with marks so that the terminator must come from the control. Four places hold three
  // characters, so "Alpha" is cut to "Alp" and 3 is returned.
  WCHAR small[4] = {u'?', u'?', u'?', u'?'};
  LVITEMW get{};
  get.iSubItem = 0;
  get.pszText = small;
  get.cchTextMax = 4;
  EXPECT_EQ(send(kList, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&get)), 3);
  EXPECT_EQ(std::u16string(small), u"Alp");
  get.iSubItem = 1;
  send(kList, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&get));
  EXPECT_EQ(std::u16string(small), u"100");
  LVITEMW full{};
  full.mask = LVIF_PARAM;
  full.iItem = 2;
  ASSERT_TRUE(send(kList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&full)));
  EXPECT_EQ(full.lParam, 102);
  EXPECT_TRUE(send(kList, LVM_DELETECOLUMN, 1));
  EXPECT_EQ(state(kList)["columns"].size(), 1u);
  EXPECT_TRUE(send(kList, LVM_DELETEITEM, 0));
  // Two items are left, so index 5 does not exist. The failed call sends no LVN_DELETEITEM, as the
  // count of one below shows.
  EXPECT_FALSE(send(kList, LVM_DELETEITEM, 5));
  EXPECT_EQ(send(kList, LVM_GETITEMCOUNT), 2);
  EXPECT_EQ(log().take(WM_NOTIFY, LVN_DELETEITEM).size(), 1u);
  // Enough items to scroll: ensuring the last one visible moves the top.
  for (int i = 0; i < 30; ++i) {
    std::u16string t = u"Item";
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    // An index past the end appends the item.
    it.iItem = 1000;
    it.pszText = t.data();
    send(kList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  // Two items were left and 30 were added, so the last index is 31.
  EXPECT_TRUE(send(kList, LVM_ENSUREVISIBLE, 31, FALSE));
  EXPECT_GT(send(kList, LVM_GETTOPINDEX), 0);
  EXPECT_TRUE(send(kList, LVM_DELETEALLITEMS));
  EXPECT_EQ(send(kList, LVM_GETITEMCOUNT), 0);
}

TEST_F(ListViewTest, AHiddenListViewWorksAsAVisibleOneButTheUserCannotReachIt) {
  fill(kHiddenList, {u"One", u"Two"});
  EXPECT_FALSE(IsWindowVisible(item(kHiddenList)));
  EXPECT_EQ(send(kHiddenList, LVM_GETITEMCOUNT), 2);
  LVITEMW it{};
  it.state = it.stateMask = LVIS_SELECTED;
  EXPECT_TRUE(send(kHiddenList, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(send(kHiddenList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  // The log was not cleared after fill(), so this also shows that inserting items reports no
  // change.
  EXPECT_EQ(changed_items(), std::vector<int>{1});
  // Messages reach a hidden window, but the automation API acts as a user and turns it down.
  EXPECT_FALSE(ua::select(item(kHiddenList), 0));
}

TEST_F(ListViewTest, ADoubleClickActivatesTheItemUnderIt) {
  fill(kList, {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"});
  RECT r{};
  GetClientRect(item(kList), &r);
  // The double click falls in the middle of the client area, so the expected row comes from half
  // its height. With a height of 130 this is (65 - 18) / 16 = 2, the item C. The list needs enough
  // rows for one to lie there.
  int expected = (r.bottom / 2 - 18) / 16;
  ASSERT_TRUE(ua::double_click(item(kList)));
  auto dbl = log().take(WM_NOTIFY, NM_DBLCLK);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0].item, expected);
  EXPECT_EQ(log().take(WM_NOTIFY, LVN_ITEMACTIVATE).size(), 1u);
}

TEST_F(ListViewTest, SingleClicksActivateAsTheExtendedStyleSays) {
  fill(kList, {u"A", u"B", u"C"});
  // In the two-click case the first pick of 1 selects it and the second activates it; 2 is only
  // selected; 0 is selected and then activated. That gives 1, 0.
  struct Case {
    const char* name;
    DWORD ex_style;
    std::vector<int> picks;       // items picked by single clicks, in order
    std::vector<int> activated;   // LVN_ITEMACTIVATE's items
  } cases[] = {
      {"plain", 0, {1, 1}, {}},
      {"one click", LVS_EX_ONECLICKACTIVATE, {1, 2}, {1, 2}},
      {"two clicks: a click on the selected item", LVS_EX_TWOCLICKACTIVATE, {1, 1, 2, 0, 0}, {1, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both styles are in the mask, so the style of the case before is switched off.
    send(kList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE, c.ex_style);
    LVITEMW none{};
    // Each case has to begin with nothing selected, since with two clicks the outcome depends on
    // whether the item was selected already.
    none.stateMask = LVIS_SELECTED;
    send(kList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    log().clear();
    for (int pick : c.picks) ASSERT_TRUE(ua::select(item(kList), pick));
    std::vector<int> got;
    for (auto& e : log().take(WM_NOTIFY, LVN_ITEMACTIVATE)) got.push_back(e.item);
    EXPECT_EQ(got, c.activated);
    // A click is reported for each pick, whether it activates or not.
    EXPECT_EQ(log().take(WM_NOTIFY, NM_CLICK).size(), c.picks.size());
  }
}

// ---------------------------------------------------- extended combo box

TEST_F(CommonControlsTest, ExtendedComboBoxKeepsImagesAndPassesComboMessagesOn) {
  std::u16string names[] = {u"Ribbon", u"Film", u"Cards"};
  for (int i = 0; i < 3; ++i) {
    // Item i gets image i + 4 and lParam 50 + i, so that the values read back tell which item they
    // came from.
    COMBOBOXEXITEMW it{CBEIF_TEXT | CBEIF_IMAGE | CBEIF_LPARAM, i, names[i].data(), 0, i + 4, 0, 0, 0, 50 + i};
    EXPECT_EQ(send(kComboEx, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
  }
  EXPECT_EQ(send(kComboEx, CB_GETCOUNT), 3);
  // Room for two characters and the terminator, so "Film" comes back as "Fi".
  WCHAR buf[3]{};
  COMBOBOXEXITEMW get{CBEIF_TEXT | CBEIF_IMAGE | CBEIF_LPARAM, 1, buf, 3, 0, 0, 0, 0, 0};
  ASSERT_TRUE(send(kComboEx, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(std::u16string(buf), u"Fi");
  EXPECT_EQ(get.iImage, 5);
  EXPECT_EQ(get.lParam, 51);
  ASSERT_TRUE(ua::select(item(kComboEx), 2));
  EXPECT_EQ(send(kComboEx, CB_GETCURSEL), 2);
  auto picks = log().take(WM_COMMAND, CBN_SELCHANGE);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].id, kComboEx);
  // The parent must see the extended control as the sender, not the combo box inside it.
  EXPECT_EQ(picks[0].from, item(kComboEx));
  // Returns the number of items left. The others move up, so index 0 now holds "Film" with image
  // 5.
  EXPECT_EQ(send(kComboEx, CBEM_DELETEITEM, 0), 2);
  get.iItem = 0;
  ASSERT_TRUE(send(kComboEx, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(get.iImage, 5);
}

// --------------------------------------------------------------- image lists

TEST(ImageLists, AddReplaceRemoveAndDestroy) {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_NE(il, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, 16, 16);
  // Returns the index of the image added, 0 in an empty list.
  EXPECT_EQ(ImageList_Add(il, bm, nullptr), 0);
  DeleteObject(bm);  // the list keeps its own copy
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  EXPECT_EQ(ImageList_AddIcon(il, icon), 1);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  EXPECT_EQ(ImageList_ReplaceIcon(il, 0, icon), 0);
  // The list holds two images, so index 5 cannot be replaced and -1 is returned.
  EXPECT_EQ(ImageList_ReplaceIcon(il, 5, icon), -1);
  HBITMAP target = CreateCompatibleBitmap(dc, 32, 32);
  HGDIOBJ old = SelectObject(dc, target);
  EXPECT_TRUE(ImageList_Draw(il, 1, dc, 0, 0, ILD_NORMAL));
  // Index 2 is one past the last image.
  EXPECT_FALSE(ImageList_Draw(il, 2, dc, 0, 0, ILD_NORMAL));
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  // Index -1 removes every image but keeps the list, which can still be asked for its count.
  EXPECT_TRUE(ImageList_Remove(il, -1));
  EXPECT_EQ(ImageList_GetImageCount(il), 0);
  EXPECT_TRUE(ImageList_Destroy(il));
  // The handle is already gone, so destroying it again must report failure.
  EXPECT_FALSE(ImageList_Destroy(il));
  // An image width of zero gives no list.
  EXPECT_EQ(ImageList_Create(0, 16, 0, 1, 1), nullptr);
}

}  // namespace
