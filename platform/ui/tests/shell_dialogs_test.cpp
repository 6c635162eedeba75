// Common dialogs answered from the root's files and driven as a user drives
// them, and the shell: the tray, special folders, ShellExecuteW, the module.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "win/commdlg.h"
#include "win/ids.h"
#include "win/module.h"
#include "win/objbase.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/shell.h"
#include "zrt/testing/temp_root.h"
#include "zrt/ui_automation.h"

namespace {

namespace ua = zrt::ui::automation;
namespace fs = std::filesystem;

// These tests run the dialog, tray, folder and launch functions in two ways. In the scripted way,
// answers() writes a file under the root's etc folder and each dialog takes its next line. In the
// driven way, waiting for the user is switched on, the blocking call runs on a second thread, and
// the test's thread finds the window and works its controls. Results of a driven call are read
// only after join(). Both ways leave JSON lines under the root's log folder, which records() reads
// back to show what was asked and where the answer came from.
class ShellTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ::setenv("ZRT_UI_SOCKET", "0", 1);
    fs::create_directories(zrt::paths::to_host(u"C:\\data"));
    std::ofstream(zrt::paths::to_host(u"C:\\data\\card.txt")) << "x";
    std::ofstream(zrt::paths::to_host(u"C:\\data\\photo.png")) << "x";
  }
  // Waiting is a setting outside the root, so a fresh root would not reset it. Left on, the next
  // test's unanswered dialog would wait for a user instead of cancelling.
  void TearDown() override {
    ua::set_wait_for_user(false);
    TempRootTest::TearDown();
  }
  // Opening the stream truncates the file, so a call replaces any answers left over. The temporary
  // stream closes at the end of its statement, so the lines are on disk before the dialog is
  // called.
  void answers(const char* file, const std::string& lines) {
    fs::create_directories(root() / "etc");
    std::ofstream(root() / "etc" / file) << lines;
  }
  // A log that was never created gives an empty vector, which is how a test shows that nothing was
  // recorded.
  std::vector<nlohmann::json> records(const char* file) {
    std::vector<nlohmann::json> out;
    std::ifstream in(root() / "log" / file);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

// The record keeps the caller's pointer, so buf must outlive it. The size is in characters, not
// bytes, and the filter index counts from 1, so 1 is "Text files".
OPENFILENAMEW open_record(WCHAR* buf, DWORD size) {
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  // Names and patterns alternate, and the list ends at a double null: the last one written here
  // plus the one the literal adds itself.
  o.lpstrFilter = u"Text files\0*.txt\0Pictures\0*.png;*.bmp\0";
  o.nFilterIndex = 1;
  o.lpstrFile = buf;
  o.nMaxFile = size;
  o.lpstrInitialDir = u"C:\\data";
  return o;
}

// ------------------------------------------------------------ common dialogs

TEST_F(ShellTest, RecordsOfTheWrongSizeAreRefused) {
  WCHAR buf[64]{};
  // The size must match exactly: zero, four bytes short and four bytes long are all refused.
  for (DWORD size : {DWORD{0}, DWORD{sizeof(OPENFILENAMEW) - 4}, DWORD{sizeof(OPENFILENAMEW) + 4}}) {
    OPENFILENAMEW o = open_record(buf, 64);
    o.lStructSize = size;
    EXPECT_FALSE(GetOpenFileNameW(&o)) << size;
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE) << size;
  }
  COLORREF custom[16]{};
  // Everything but the size is usable here, the custom array included, so the size is the only
  // ground for refusal.
  CHOOSECOLORW cc{sizeof(CHOOSECOLORW) + 8, nullptr, nullptr, 0, custom, 0, 0, nullptr, nullptr};
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid - 2;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_TRUE(records("common-dialogs.jsonl").empty());  // refused before anything is asked
}

// A row with ok FALSE and error 0 ended like a cancel, without an extended error. The file column
// is compared only when ok is TRUE.
struct FileCase {
  const char* name;
  bool save;
  std::string answer;
  DWORD flags;
  const char16_t* def_ext;
  // The size told to the dialog. The real buffer stays at 64, so a write beyond a smaller claim
  // lands in memory the test can inspect.
  DWORD max;
  BOOL ok;
  DWORD error;
  std::u16string file;
};

TEST_F(ShellTest, FileDialogsTakeTheirAnswersFromTheRoot) {
  const FileCase cases[] = {
      {"an existing file", false, "C:\\data\\card.txt", OFN_FILEMUSTEXIST, nullptr, 64, TRUE, 0, u"C:\\data\\card.txt"},
      {"a name in the initial folder", false, "card.txt", OFN_FILEMUSTEXIST, nullptr, 64, TRUE, 0, u"C:\\data\\card.txt"},
      {"a file that must exist and does not", false, "C:\\data\\gone.txt", OFN_FILEMUSTEXIST, nullptr, 64, FALSE, 0, u""},
      {"a folder that must exist and does not", true, "C:\\nowhere\\x.txt", OFN_PATHMUSTEXIST, nullptr, 64, FALSE, 0, u""},
      {"the default extension", true, "C:\\data\\out", OFN_PATHMUSTEXIST, u"txt", 64, TRUE, 0, u"C:\\data\\out.txt"},
      {"cancel", false, "cancel", 0, nullptr, 64, FALSE, 0, u""},
      {"a buffer too small", false, "C:\\data\\card.txt", 0, nullptr, 8, FALSE, FNERR_BUFFERTOOSMALL, u""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers("file-dialog-answers", c.answer + "\n");
    WCHAR buf[64];
    // The marker shows any write past the claimed size. The first character must then be null,
    // because the dialog reads the buffer as its starting file name.
    std::fill(std::begin(buf), std::end(buf), u'#');
    buf[0] = 0;
    WCHAR title[16]{};
    OPENFILENAMEW o = open_record(buf, c.max);
    o.Flags = c.flags;
    o.lpstrDefExt = c.def_ext;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = 16;
    EXPECT_EQ(c.save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o), c.ok);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    if (c.ok) {
      EXPECT_EQ(std::u16string(buf), c.file);
      // "C:\data\" is 8 characters, so the name starts at index 8 in each successful row.
      EXPECT_EQ(o.nFileOffset, 8);
      EXPECT_EQ(std::u16string(title), c.file.substr(8));
      // The extension offset points just after the dot: for "C:\data\card.txt" it is 13, and the
      // dot is at 12.
      EXPECT_EQ(buf[o.nFileExtension - 1], u'.');
    }
    // The path needs 8 characters of folder, 8 of name and a null, 17 in all, against a claimed 8.
    // The count replaces the first character of the buffer.
    if (c.error == FNERR_BUFFERTOOSMALL) {
      EXPECT_EQ(buf[0], 17);  // the length needed, with its null
      EXPECT_EQ(buf[c.max], u'#');  // nothing written past the caller's size
    }
    auto log = records("common-dialogs.jsonl");
    ASSERT_FALSE(log.empty());
    // The log joins the filter's null-separated parts with bars and drops the ending nulls.
    EXPECT_EQ(log.back()["filter"], "Text files|*.txt|Pictures|*.png;*.bmp");
    EXPECT_EQ(log.back()["initial_dir"], "C:\\data");
    EXPECT_EQ(log.back()["result"], c.ok);
  }
  // With no answer left and nobody to ask, the dialog is cancelled.
  WCHAR buf[64]{};
  OPENFILENAMEW o = open_record(buf, 64);
  EXPECT_FALSE(GetOpenFileNameW(&o));
  EXPECT_EQ(records("common-dialogs.jsonl").back()["source"], "none");
}

TEST_F(ShellTest, AnOpenDialogDrivenByTheUser) {
  // This must come before the thread starts. Otherwise the dialog finds no answer and cancels at
  // once, and there is no window to wait for.
  ua::set_wait_for_user(true);
  WCHAR buf[64]{};
  OPENFILENAMEW o = open_record(buf, 64);
  o.Flags = OFN_FILEMUSTEXIST;
  BOOL ok = -1;
  // The call returns only when the dialog closes, so it needs its own thread. It works on buf, o
  // and ok by reference, and the test leaves them alone until join().
  std::thread t([&] { ok = GetOpenFileNameW(&o); });
  HWND dlg = ua::wait_for_window(u"Open");
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, IDC_FILE_LIST);
  // Only the files of the first filter are listed.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"photo.png")),
            LB_ERR);
  // The picture filter has to be chosen first, since photo.png is not listed under the text one.
  // The control counts from 0 and the record from 1, so index 1 here comes back as nFilterIndex 2.
  ASSERT_TRUE(ua::select(GetDlgItem(dlg, IDC_FILE_FILTER), 1));
  ASSERT_TRUE(ua::select_text(list, u"photo.png"));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  t.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::u16string(buf), u"C:\\data\\photo.png");
  EXPECT_EQ(o.nFilterIndex, 2u);
  EXPECT_EQ(records("common-dialogs.jsonl").back()["source"], "user");
}

TEST_F(ShellTest, ASaveDialogAsksBeforeReplacing) {
  ua::set_wait_for_user(true);
  WCHAR buf[64]{};
  OPENFILENAMEW o = open_record(buf, 64);
  o.Flags = OFN_OVERWRITEPROMPT;
  BOOL ok = -1;
  std::thread t([&] { ok = GetSaveFileNameW(&o); });
  HWND dlg = ua::wait_for_window(u"Save As");
  ASSERT_NE(dlg, nullptr);
  // The bare name is taken in the initial folder, where SetUp made card.txt, so pressing OK raises
  // the replace question.
  ASSERT_TRUE(ua::type(GetDlgItem(dlg, IDC_FILE_NAME), u"card.txt"));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  ASSERT_TRUE(ua::answer(nullptr, IDNO));  // the question over the dialog
  // Answering No returns to the dialog with the typed name still there, so the next OK asks the
  // same question again.
  EXPECT_TRUE(IsWindow(dlg));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  ASSERT_TRUE(ua::answer(nullptr, IDYES));
  t.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::u16string(buf), u"C:\\data\\card.txt");
}

TEST_F(ShellTest, ColourDialogFromTheRootAndFromTheUser) {
  COLORREF custom[16]{};
  custom[3] = RGB(1, 2, 3);
  CHOOSECOLORW cc{sizeof(CHOOSECOLORW), nullptr, nullptr, RGB(9, 9, 9), custom, CC_RGBINIT | CC_FULLOPEN, 0, nullptr,
                  nullptr};
  answers("colour-dialog-answers", "#FF8000\ncancel\n");
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  // The second scripted line cancels. The extended error of 0 tells this from a failure, and the
  // colour of the first call must survive.
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  auto log = records("common-dialogs.jsonl");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["answer"], "#FF8000");
  // A COLORREF keeps red in its lowest byte, so RGB(1, 2, 3) is logged as 030201, while the answer
  // text "#FF8000" puts red first.
  EXPECT_NE(log[0]["custom"].get<std::string>().find("030201"), std::string::npos);
  // Both scripted lines are used up, so the third call goes to the user.
  ua::set_wait_for_user(true);
  BOOL ok = -1;
  std::thread t([&] { ok = ChooseColorW(&cc); });
  HWND dlg = ua::wait_for_window(u"Color");
  ASSERT_NE(dlg, nullptr);
  // The dialog starts from rgbResult, which still holds 255, 128, 0 from the scripted call.
  EXPECT_EQ(GetDlgItemInt(dlg, IDC_COLOUR_GREEN, nullptr, FALSE), 128u);  // CC_RGBINIT
  ASSERT_TRUE(ua::select_text(GetDlgItem(dlg, IDC_COLOUR_BASIC), u"Blue"));
  ASSERT_TRUE(ua::type(GetDlgItem(dlg, IDC_COLOUR_RED), u"7"));  // typed after the selected text
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  t.join();
  EXPECT_TRUE(ok);
  // Blue has green 0 and blue 255. A green of 128 here would mean that the selection never
  // replaced the starting colour.
  EXPECT_EQ(GetGValue(cc.rgbResult), 0);
  EXPECT_EQ(GetBValue(cc.rgbResult), 255);
}

TEST_F(ShellTest, TheUserAddsCustomColoursToTheCallersArray) {
  COLORREF custom[16]{};
  // The list numbers custom colours from 1 and writes them red first, so index 2 appears as
  // "Custom 3 (#010203)".
  custom[2] = RGB(1, 2, 3);
  CHOOSECOLORW cc{sizeof(CHOOSECOLORW), nullptr, nullptr, RGB(10, 20, 30), custom, CC_RGBINIT | CC_FULLOPEN, 0,
                  nullptr, nullptr};
  ua::set_wait_for_user(true);
  BOOL ok = -1;
  std::thread t([&] { ok = ChooseColorW(&cc); });
  HWND dlg = ua::wait_for_window(u"Color");
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, IDC_COLOUR_BASIC);
  // The custom colours follow the basic ones; choosing one shows it.
  ASSERT_TRUE(ua::select_text(list, u"Custom 3 (#010203)"));
  EXPECT_EQ(GetDlgItemInt(dlg, IDC_COLOUR_BLUE, nullptr, FALSE), 3u);
  // With a basic colour selected, Add fills the custom colours in turn.
  ASSERT_TRUE(ua::select_text(list, u"Lime"));
  // The first Add from a basic colour goes to custom[0].
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDC_COLOUR_ADD)));
  ASSERT_TRUE(ua::select_text(list, u"Navy"));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDC_COLOUR_ADD)));
  // The second Add went to custom[1], and its list entry must show the new value at once.
  EXPECT_GE(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Custom 2 (#000080)")), 0);
  // With a custom colour selected, Add changes that one.
  ASSERT_TRUE(ua::select_text(list, u"Custom 6 (#000000)"));
  ASSERT_TRUE(ua::type(GetDlgItem(dlg, IDC_COLOUR_RED), u"9"));
  // "Custom 6" is index 5. The fields hold 9, 0, 0, and Add writes them there instead of to the
  // next slot in turn.
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDC_COLOUR_ADD)));
  ASSERT_TRUE(ua::select_text(list, u"Red"));
  // The turn goes on at custom[2]: changing Custom 6 did not move it, and the slot is overwritten
  // although it already held a colour.
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDC_COLOUR_ADD)));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  t.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(custom[0], RGB(0, 255, 0));
  EXPECT_EQ(custom[1], RGB(0, 0, 128));
  EXPECT_EQ(custom[2], RGB(255, 0, 0));
  EXPECT_EQ(custom[5], RGB(9, 0, 0));
  EXPECT_EQ(cc.rgbResult, RGB(255, 0, 0));
  auto log = records("common-dialogs.jsonl");
  ASSERT_EQ(log.size(), 1u);
  // Six values of six digits and five commas make 41 characters. Red is the low byte, so Navy
  // reads 800000 and RGB(9, 0, 0) reads 000009.
  EXPECT_EQ(log[0]["custom"].get<std::string>().substr(0, 41), "00FF00,800000,0000FF,000000,000000,000009");
}

// -------------------------------------------------------------------- tray

LRESULT CALLBACK tray_owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Packs the icon's id and the mouse message into one number the test can read from the window:
  // id 3 with WM_LBUTTONDOWN (0x201) gives 0x30201.
  if (msg == WM_APP + 7) SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wp * 0x10000 + lp));
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(ShellTest, ATrayIconIsAddedClickedModifiedAndDeleted) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = tray_owner_proc;
  wc.lpszClassName = u"ZrtTrayOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"ZrtTrayOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = 3;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = WM_APP + 7;
  nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  std::u16string tip = u"Printer ready";
  std::copy(tip.begin(), tip.end(), nid.szTip);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  // Owner and id together name an icon, so adding the same pair again fails.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
  auto icons = zrt::shell::tray_icons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, tip);
  EXPECT_EQ(icons[0].owner, owner);
  ASSERT_TRUE(zrt::shell::click_tray_icon(owner, 3, WM_LBUTTONDOWN));
  // The owner belongs to this thread, so its messages must be run here before the stored value is
  // checked.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(GetWindowLongPtrW(owner, GWLP_USERDATA), 3 * 0x10000 + WM_LBUTTONDOWN);
  // The first record's size: its tip is 64 characters, the rest is not read.
  NOTIFYICONDATAW v1{};
  v1.cbSize = NOTIFYICONDATAW_V1_SIZE;
  v1.hWnd = owner;
  v1.uID = 3;
  v1.uFlags = NIF_TIP;
  // With no null anywhere in the array, only the record's size can end the tip at 64 characters.
  std::fill(std::begin(v1.szTip), std::end(v1.szTip), u'a');
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &v1));
  EXPECT_EQ(zrt::shell::tray_icons()[0].tip, std::u16string(64, u'a'));
  NOTIFYICONDATAA a{};
  a.cbSize = sizeof a;
  a.hWnd = owner;
  a.uID = 3;
  a.uFlags = NIF_TIP;
  std::strcpy(a.szTip, "Out of cards");
  // The ANSI call finds the icon that the wide call added, and its tip is kept as UTF-16.
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &a));
  EXPECT_EQ(zrt::shell::tray_icons()[0].tip, u"Out of cards");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_TRUE(zrt::shell::tray_icons().empty());
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  EXPECT_FALSE(zrt::shell::click_tray_icon(owner, 3, WM_LBUTTONDOWN));
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(owner);
  UnregisterClassW(u"ZrtTrayOwner", nullptr);
}

// -------------------------------------------------- folders, execute, module

TEST_F(ShellTest, SpecialFoldersAreMappedIntoTheRoot) {
  std::u16string user = u"C:\\Users\\" + zrt::identity::current_user_name();
  struct Case {
    int csidl;
    std::u16string path;
  } cases[] = {{CSIDL_APPDATA, user + u"\\AppData\\Roaming"},
               {CSIDL_LOCAL_APPDATA, user + u"\\AppData\\Local"},
               {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
               {CSIDL_PERSONAL, user + u"\\Documents"},
               {CSIDL_SYSTEM, u"C:\\Windows\\System32"}};
  for (auto& c : cases) {
    WCHAR path[MAX_PATH]{};
    // The create flag is combined with the folder's number. The directory check below relies on
    // it, as the root starts without these folders being asked for.
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_TRUE(fs::is_directory(zrt::paths::to_host(c.path)));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // the host path must lie under the root.
    EXPECT_EQ(zrt::paths::to_host(c.path).string().rfind(root().string(), 0), 0u);
  }
  WCHAR path[MAX_PATH]{};
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, path), E_INVALIDARG);
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
}

TEST_F(ShellTest, ShellExecuteIsRecorded) {
  auto r = ShellExecuteW(nullptr, u"open", u"C:\\data\\card.txt", nullptr, nullptr, SW_SHOW);
  // The HINSTANCE is really a number: above 32 means success, and lower values are error codes.
  EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
  r = ShellExecuteW(nullptr, u"open", u"C:\\data\\gone.txt", nullptr, nullptr, SW_SHOW);
  EXPECT_EQ(reinterpret_cast<intptr_t>(r), SE_ERR_FNF);
  auto log = records("shell-execute.jsonl");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["file"], "C:\\data\\card.txt");
  EXPECT_EQ(log[0]["operation"], "open");
  EXPECT_EQ(log[1]["result"], SE_ERR_FNF);
}

TEST_F(ShellTest, IsUserAnAdminByNameAndOrdinal) {
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  ASSERT_NE(shell, nullptr);
  FARPROC by_name = GetProcAddress(shell, "IsUserAnAdmin");
  // An ordinal is passed as a pointer whose value is the small number itself, not the address of a
  // name.
  FARPROC by_ordinal = GetProcAddress(shell, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(680)));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name, by_ordinal);
  // Comparing with 0 turns any nonzero BOOL into true before it is compared with a bool.
  EXPECT_EQ(reinterpret_cast<BOOL (*)()>(by_name)() != 0, zrt::identity::is_admin());
  FreeLibrary(shell);
}

// ------------------------------------------------------------------ folders

int CALLBACK start_at_drive(HWND dlg, UINT msg, LPARAM, LPARAM) {
  // The dialog sends this message once it is ready. TRUE says that the last argument is a path
  // string and not an item list. Starting at the drive is what puts "[data]" in the list below.
  if (msg == BFFM_INITIALIZED) SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"C:\\"));
  return 0;
}

TEST_F(ShellTest, AFolderIsChosenFromTheRootOrByTheUser) {
  answers("folder-dialog-answers", "C:\\data\ncancel\nC:\\nowhere\n");
  WCHAR name[MAX_PATH]{};
  BROWSEINFOW bi{nullptr, nullptr, name, u"Pick a folder", BIF_RETURNONLYFSDIRS, nullptr, 0, 0};
  PIDLIST_ABSOLUTE id = SHBrowseForFolderW(&bi);
  ASSERT_NE(id, nullptr);
  WCHAR path[MAX_PATH]{};
  ASSERT_TRUE(SHGetPathFromIDListW(id, path));
  EXPECT_EQ(std::u16string(path), u"C:\\data");
  // The display name is only the last part; the full path has to be read from the returned list.
  EXPECT_EQ(std::u16string(name), u"data");
  // The caller owns the returned list, and id is reused for the driven call below.
  CoTaskMemFree(id);
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);  // cancel
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);  // not a folder
  auto log = records("common-dialogs.jsonl");
  ASSERT_EQ(log.size(), 3u);
  // A cancel and a refused answer both return null, so only the log's source tells them apart.
  EXPECT_EQ(log[2]["source"], "file-refused");
  EXPECT_EQ(log[0]["title"], "Pick a folder");
  ua::set_wait_for_user(true);
  bi.lpfn = start_at_drive;
  std::thread t([&] { id = SHBrowseForFolderW(&bi); });
  HWND dlg = ua::wait_for_window(u"Browse For Folder");
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(ua::select_text(GetDlgItem(dlg, IDC_FOLDER_LIST), u"[data]"));
  ASSERT_TRUE(ua::click(GetDlgItem(dlg, IDOK)));
  t.join();
  ASSERT_NE(id, nullptr);
  ASSERT_TRUE(SHGetPathFromIDListW(id, path));
  EXPECT_EQ(std::u16string(path), u"C:\\data");
  CoTaskMemFree(id);
}

}  // namespace
