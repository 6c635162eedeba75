/*
 * Checks the user-facing Windows calls that leave a trace a test can read: message boxes are
 * answered without a person and recorded, and debug strings end up in a log under the test root. A
 * box takes its answer first from the scripted list, then from the answers file, and last from the
 * default button of its type. The record keeps what the caller passed along with the answer and
 * the source it came from. The script is set through a free function, so the fixture empties it
 * when a test ends.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui_fixture.h"
#include "win/commctrl.h"
#include "win/debugapi.h"
#include "zrt/ui.h"

namespace {

using namespace uitest;

class RecordsTest : public UiTest {
 protected:
  void TearDown() override {
    // Replaces the script with an empty list, so answers that a test left unused cannot reach a
    // box in the next one.
    zrt::ui::script_message_box_answers({});
    UiTest::TearDown();
  }
};

TEST_F(RecordsTest, MessageBoxIsRecordedWithItsScriptedAnswer) {
  HWND owner = make(u"owner");
  zrt::ui::script_message_box_answers({IDYES, IDNO});
  EXPECT_EQ(MessageBoxW(owner, u"Delete the job?", u"Status Monitor", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"Again?", u"Status Monitor", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Third", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);  // the default button

  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, reinterpret_cast<uintptr_t>(owner));
  EXPECT_EQ(boxes[0].text, u"Delete the job?");
  EXPECT_EQ(boxes[0].caption, u"Status Monitor");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].answer, IDYES);
  EXPECT_EQ(boxes[0].source, "script");
  EXPECT_EQ(boxes[0].pid, GetCurrentProcessId());
  EXPECT_EQ(boxes[1].owner, 0u);
  // The third call passed a null caption, which is recorded as the "Error" title that Windows uses
  // in that case.
  EXPECT_EQ(boxes[2].caption, u"Error");
  EXPECT_EQ(boxes[2].source, "default");
}

TEST_F(RecordsTest, AnswersFileOfTheRootIsConsumedInOrderAfterTheScript) {
  std::filesystem::create_directories(root() / "etc");
  // Answers may be names or numbers, and a line that is neither is skipped: box b gets IDRETRY and
  // box c gets 3, which is IDABORT.
  std::ofstream(root() / "etc" / "message-box-answers") << "IDRETRY\nnot an answer\n3\n";
  zrt::ui::script_message_box_answers({IDIGNORE});
  EXPECT_EQ(MessageBoxW(nullptr, u"a", u"c", MB_ABORTRETRYIGNORE), IDIGNORE);
  EXPECT_EQ(MessageBoxW(nullptr, u"b", u"c", MB_ABORTRETRYIGNORE), IDRETRY);
  EXPECT_EQ(MessageBoxW(nullptr, u"c", u"c", MB_ABORTRETRYIGNORE), IDABORT);
  EXPECT_EQ(MessageBoxW(nullptr, u"d", u"c", MB_RETRYCANCEL), IDRETRY);  // file used up: default
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].source, "file");
  EXPECT_EQ(boxes[3].source, "default");
}

TEST_F(RecordsTest, DefaultAnswerIsTheDefaultButtonOfTheType) {
  // Icon and modality flags leave the answer alone. MB_HELP adds a button after OK, so with
  // MB_DEFBUTTON2 the default is Help.
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONWARNING, IDYES},
      {MB_YESNO | MB_DEFBUTTON4, IDYES},  // no fourth button: the first
      {MB_RETRYCANCEL | MB_SYSTEMMODAL, IDRETRY},
      {MB_CANCELTRYCONTINUE, IDCANCEL},
      {MB_OK | MB_HELP | MB_DEFBUTTON2, IDHELP},
  };
  for (auto& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << std::hex << c.type;

  SetLastError(0);
  // Button sets run from 0 to 6 (MB_CANCELTRYCONTINUE), so 7 is the first invalid style.
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", 7), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  EXPECT_EQ(MessageBoxW(reinterpret_cast<HWND>(0x4321), u"t", u"c", MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The two refused calls leave no record, so the count equals the number of table rows.
  EXPECT_EQ(zrt::ui::recorded_message_boxes().size(), std::size(cases));
}

TEST_F(RecordsTest, AnsiMessageBoxIsUtf8) {
  EXPECT_EQ(MessageBoxExW(nullptr, u"wide", u"x", MB_OK, 0), IDOK);
  // The bytes C3 A9 are the UTF-8 form of é, which must arrive as one UTF-16 unit.
  EXPECT_EQ(MessageBoxA(nullptr, "Caf\xc3\xa9", nullptr, MB_OK), IDOK);
  auto boxes = zrt::ui::recorded_message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Café");
  EXPECT_EQ(boxes[1].caption, u"Error");
}

TEST_F(RecordsTest, DebugOutputGoesToTheRootLog) {
  OutputDebugStringW(u"Job 3: 2 cards in 4 s\n");
  OutputDebugStringA("second");
  std::ifstream in(root() / "log" / "debug.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string pid = std::to_string(GetCurrentProcessId());
  // Each call yields one line: the first string brings its own newline and gets no second one,
  // while "second" has one added.
  EXPECT_EQ(text.str(), "[" + pid + "] Job 3: 2 cards in 4 s\n[" + pid + "] second\n");
}

TEST_F(RecordsTest, CommonControlsInitialise) {
  InitCommonControls();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  // The structure is two DWORDs, 8 bytes, so a size of 4 must be refused.
  icc.dwSize = 4;
  EXPECT_FALSE(InitCommonControlsEx(&icc));
}

}  // namespace
