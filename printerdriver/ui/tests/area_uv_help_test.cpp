// Help on the printing-area, colour and UV ink dialogs' controls: F1 (WM_HELP)
// calls WinHelpW with the sheet's help file and the dialog's help table.
#include "area_uv_fixture.h"
#include "win/help.h"
#include "print_dialogs.h"

namespace cpdui::testing {
namespace {

class AreaUvHelpTest : public AreaUvDialogTest {};

TEST_F(AreaUvHelpTest, F1OnAControlShowsItsHelpFromTheDialogsTable) {
  struct Case {
    int templateId;
    DLGPROC procedure;
    const char16_t* caption;
    int control;
    unsigned context;  // of the control in the table
  } const cases[] = {
      {kPrintAreaDialogTemplate, PrintAreaDlgProc, u"Printing area", 4110, 1103},
      {kColorDialogTemplate, ColorDlgProc, u"Color", 4216, 1203},
      {kUvInkDialogTemplate, UvInkDlgProc, u"UV ink", 4553, 1517},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    std::filesystem::remove(root() / "log" / "help.jsonl");
    ASSERT_NE(Open(c.templateId, c.procedure, c.caption), nullptr);
    ASSERT_TRUE(ua::help(item(c.control))) << ua::refusal();
    const auto lines = log_lines("help.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["command"], HELP_WM_HELP);
    EXPECT_EQ(lines[0]["file"], "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\cpdhelp.HLP");
    const std::string ids = lines[0]["ids"].get<std::string>();
    EXPECT_NE(ids.find(std::to_string(c.control) + ":" + std::to_string(c.context)), std::string::npos) << ids;
    EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
  }
}

}  // namespace
}  // namespace cpdui::testing
