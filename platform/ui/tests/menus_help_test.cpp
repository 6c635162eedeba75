// Menus chosen by script and by the user, help calls recorded, WM_HELP and
// WM_CONTEXTMENU as Windows sends them.
#include <gtest/gtest.h>

#include <fstream>

#include "toolkit_fixture.h"
#include "zrt/json_lines.h"
#include "zrt/ui.h"

namespace uitest {
namespace {

// Reads the JSON lines that the toolkit wrote below the root, in the order of the calls, so an
// index in the result is the number of the call.
std::vector<zrt::jsonl::Object> journal(const std::filesystem::path& root, const char* name) {
  return zrt::jsonl::read(root / "log" / name);
}

TEST_F(DemoDialogTest, APopupMenuWaitsForTheUsersChoice) {
  open();
  ASSERT_TRUE(ua::click(item(demo::kPopup)));
  auto shown = nlohmann::json::parse(ua::tracked_menu());
  ASSERT_EQ(shown["items"].size(), 4u);
  EXPECT_EQ(shown["items"][3]["grayed"], true);
  // A grayed command cannot be chosen; the menu stays up.
  EXPECT_FALSE(ua::choose_menu(nullptr, demo::kMenuGrayed));
  // The refused choice must not close the menu, or the valid choice that follows would have
  // nothing to act on.
  EXPECT_FALSE(ua::tracked_menu().empty());
  // A null window aims at the popup being tracked; the menu bar test passes the dialog instead.
  ASSERT_TRUE(ua::choose_menu(nullptr, demo::kMenuSave));
  // TPM_RETURNCMD gave the command to the caller.
  for (int i = 0; i < 200 && text(demo::kStatus) != "Menu 2"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(text(demo::kStatus), "Menu 2");  // 302 % 10
  EXPECT_TRUE(ua::tracked_menu().empty());
  auto records = journal(root(), "popup-menus.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(zrt::jsonl::number_of(records[0], "answer"), demo::kMenuSave);
  EXPECT_EQ(zrt::jsonl::text_of(records[0], "source"), "user");
}

TEST_F(DemoDialogTest, TheMenuBarsCommandsComeAsWmCommand) {
  open();
  ASSERT_TRUE(ua::choose_menu(dlg_, demo::kMenuOpen));
  // The command may be handled after choose_menu returns, so the text is polled up to 200 times
  // with 5 ms between, about one second.
  for (int i = 0; i < 200 && text(demo::kStatus) != "Open"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(text(demo::kStatus), "Open");
  EXPECT_FALSE(ua::choose_menu(dlg_, demo::kMenuGrayed));
  // An id that is not in the menu is refused in the same way as a grayed one.
  EXPECT_FALSE(ua::choose_menu(dlg_, 4242));
  EXPECT_FALSE(tree()["menu"].empty());
}

class PopupScriptTest : public zrt::testing::TempRootTest {};

// Keeps the last command id in the window's user data, where the test can read it after
// dispatching. LOWORD drops the notification part of wParam.
LRESULT CALLBACK command_keeper(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND) SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(LOWORD(wp)));
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Answers come from three places in turn: the script, then the file below the root, then a cancel
// when neither has one. Five calls to TrackPopupMenu therefore leave five records: 11 and 12 from
// the script, 13 and cancel from the file, and the last with no answer.
TEST_F(PopupScriptTest, ScriptedAnswersAndTheRootsFileAnswerWithoutAUser) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = command_keeper;
  wc.lpszClassName = u"ZrtMenuOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"ZrtMenuOwner", u"o", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 11, u"One");
  AppendMenuW(popup, MF_STRING | MF_GRAYED, 12, u"Two");
  // Inserted by position at 0, so the menu's order becomes 13, 11, 12.
  MENUITEMINFOW mi{sizeof(MENUITEMINFOW), MIIM_ID | MIIM_STRING, 0, 0, 13, nullptr, nullptr, nullptr, 0,
                   const_cast<LPWSTR>(u"Three"), 0, nullptr};
  ASSERT_TRUE(InsertMenuItemW(popup, 0, TRUE, &mi));
  EXPECT_EQ(GetMenuItemID(popup, 0), 13u);
  zrt::ui::script_popup_menu_answers({11, 12});
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 11);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);  // grayed: nothing chosen
  std::filesystem::create_directories(root() / "etc");
  std::ofstream(root() / "etc" / "popup-menu-answers") << "13\ncancel\n";
  // Without TPM_RETURNCMD the result only tells whether something was chosen, and the id goes to
  // the owner as WM_COMMAND. The queue is emptied before the user data is read, so that the
  // command has reached command_keeper.
  EXPECT_TRUE(TrackPopupMenu(popup, 0, 0, 0, 0, owner, nullptr));
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(GetWindowLongPtrW(owner, GWLP_USERDATA), 13);
  // This call takes the file's second line, "cancel", so nothing is chosen.
  EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, owner, nullptr));
  // Without a user nor an answer the menu is cancelled.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
  EnableMenuItem(popup, 12, MF_ENABLED);
  CheckMenuItem(popup, 11, MF_CHECKED);
  EXPECT_EQ(GetMenuState(popup, 11, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_TRUE(DeleteMenu(popup, 12, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(popup), 2);
  // After 12 is deleted the order is 13, 11, so position 0 is item 13, which becomes 14.
  EXPECT_TRUE(ModifyMenuW(popup, 0, MF_BYPOSITION | MF_STRING, 14, u"Four"));
  EXPECT_EQ(GetMenuItemID(popup, 0), 14u);
  auto records = journal(root(), "popup-menus.jsonl");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(zrt::jsonl::text_of(records[2], "source"), "file");
  EXPECT_EQ(zrt::jsonl::text_of(records[4], "source"), "cancel");
  DestroyMenu(popup);
  DestroyWindow(owner);
  UnregisterClassW(u"ZrtMenuOwner", nullptr);
}

TEST_F(DemoDialogTest, F1TheHelpButtonAndARightClickReachTheDialogAndAreRecorded) {
  open();
  // The click gives the edit the focus, which makes it the item that F1 asks about.
  ASSERT_TRUE(ua::click(item(demo::kName)));
  ASSERT_TRUE(ua::press_key(dlg_, VK_F1));
  ASSERT_TRUE(ua::help(item(demo::kAgree)));
  ASSERT_TRUE(ua::right_click(item(demo::kAgree)));
  auto calls = journal(root(), "help.jsonl");
  ASSERT_EQ(calls.size(), 3u);
  // The journal holds windows as numbers, so handles are converted to the same signed 64-bit form
  // before they are compared.
  auto handle = [](HWND h) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(h)); };
  EXPECT_EQ(zrt::jsonl::number_of(calls[0], "command"), HELP_WM_HELP);
  EXPECT_EQ(zrt::jsonl::number_of(calls[0], "window"), handle(item(demo::kName)));  // HELPINFO's item
  // The help table as pairs of control id and context id: 101 has 1001 and 110 has 1002.
  EXPECT_EQ(zrt::jsonl::text_of(calls[0], "ids"), "101:1001,110:1002");
  EXPECT_EQ(zrt::jsonl::text_of(calls[0], "file"), "demo.hlp");
  EXPECT_EQ(zrt::jsonl::number_of(calls[1], "window"), handle(item(demo::kAgree)));
  EXPECT_EQ(zrt::jsonl::number_of(calls[2], "command"), HELP_CONTEXTMENU);
  EXPECT_EQ(zrt::jsonl::number_of(calls[2], "window"), handle(item(demo::kAgree)));
}

class HelpTest : public zrt::testing::TempRootTest {};

// WinHelp and HtmlHelp calls go to one journal in call order; the "call" field tells them apart.
// No window is needed for a call to be recorded.
TEST_F(HelpTest, ContextIdsAndQuitAreRecorded) {
  EXPECT_TRUE(WinHelpW(nullptr, u"suite.hlp", HELP_CONTEXT, 4711));
  EXPECT_TRUE(WinHelpW(nullptr, u"suite.hlp", HELP_QUIT, 0));
  HtmlHelpW(nullptr, u"suite.chm", HH_HELP_CONTEXT, 815);
  auto calls = journal(root(), "help.jsonl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(zrt::jsonl::number_of(calls[0], "context"), 4711);
  EXPECT_EQ(zrt::jsonl::number_of(calls[1], "command"), HELP_QUIT);
  EXPECT_EQ(zrt::jsonl::text_of(calls[2], "call"), "HtmlHelp");
  EXPECT_EQ(zrt::jsonl::number_of(calls[2], "context"), 815);
}

}  // namespace
}  // namespace uitest
