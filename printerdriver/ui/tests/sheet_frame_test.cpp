// The property-sheet frame: the document and device sheets through the
// spooler, their results, the failures that keep a sheet from running, and
// the option-item tables and number fields the pages share.
#include <climits>

#include "sheet_fixture.h"
#include "ui_sheet.h"
#include "win/compstui.h"
#include "zrt/config.h"

namespace cpdui::testing {
namespace {

// Opens the document and device sheets through the spooler and compares what OK and Cancel leave
// in the output DEVMODE, the stored printer settings and the broadcast log, which the function
// below searches for WM_DEVMODECHANGE. Other tests bypass the spooler and hand the driver's
// DocumentPropertySheets a header themselves, directly or through compstui.dll, to reach its
// refusals. The option-item tables and the number parser are called with no sheet at all. Output
// buffers start filled with 0xA5, so an untouched one can be recognised byte for byte.
bool HasDevmodeBroadcast(const std::vector<nlohmann::json>& lines) {
  for (const auto& line : lines)
    if (line.value("message", 0) == static_cast<int>(WM_DEVMODECHANGE)) return true;
  return false;
}

TEST_F(SheetTest, DocumentSheetOkCopiesTheDevmodeOutAndStoresNothing) {
  // Settings stored earlier would make the check at the end meaningless, so they are removed
  // before the sheet opens.
  ForgetStoredSettings();
  OpenDocumentSheet();
  ASSERT_NE(sheet_, nullptr);
  EXPECT_NE(ShowPage(107), nullptr);
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  const auto& out = AsDriverDevmode(output_);
  const auto expected = Settings();
  EXPECT_EQ(std::memcmp(&out, &expected->Devmode, cpd::kDriverDevmodeSize), 0);
  EXPECT_FALSE(PrivateSettingsStored());
  EXPECT_FALSE(HasDevmodeBroadcast(LogLines("broadcasts")));
}

TEST_F(SheetTest, CancelLeavesTheOutputUntouched) {
  OpenDocumentSheet();
  ASSERT_NE(sheet_, nullptr);
  PressCancel();
  EXPECT_EQ(Finish(), IDCANCEL);
  EXPECT_EQ(output_, DevmodeBuffer(0xA5));
}

TEST_F(SheetTest, AdvancedDocumentPropertiesRunsTheSameSheet) {
  // The call blocks until the sheet closes, so it needs the fixture's thread; Finish joins it and
  // TearDown cancels a sheet that is left open.
  runner_ = std::thread([this] {
    result_ = AdvancedDocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(output_), nullptr);
  });
  sheet_ = ua::wait_for_window(kSheetCaption);
  ASSERT_NE(sheet_, nullptr);
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  EXPECT_EQ(AsDriverDevmode(output_).dmPublic.dmSize, Settings()->Devmode.dmPublic.dmSize);
}

TEST_F(SheetTest, DeviceSheetOkStoresThePrinterWideSettingsAndAnnouncesThem) {
  ForgetStoredSettings();
  OpenDeviceSheet();
  ASSERT_NE(sheet_, nullptr);
  EXPECT_EQ(PageIds(), std::vector<int>{107});
  PressOk();
  // The device sheet answers TRUE or FALSE, not a button id, and has no output DEVMODE: its result
  // is what it stored and announced.
  EXPECT_EQ(Finish(), TRUE);
  EXPECT_TRUE(PrivateSettingsStored());
  EXPECT_TRUE(HasDevmodeBroadcast(LogLines("broadcasts")));
}

TEST_F(SheetTest, DeviceSheetCancelStoresNothing) {
  ForgetStoredSettings();
  OpenDeviceSheet();
  ASSERT_NE(sheet_, nullptr);
  PressCancel();
  EXPECT_EQ(Finish(), FALSE);
  EXPECT_FALSE(PrivateSettingsStored());
}

TEST_F(SheetTest, WithoutPermissionOkStillCopiesTheUnchangedDevmode) {
  OpenDocumentSheet(DM_PROMPT | DM_COPY | DM_NOPERMISSION);
  ASSERT_NE(sheet_, nullptr);
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  const auto expected = Settings();
  EXPECT_EQ(std::memcmp(output_.data(), &expected->Devmode, cpd::kDriverDevmodeSize), 0);
}

// Before Windows XP the pages come as COMPROPSHEETUI records; the sheet is the same.
TEST_F(SheetTest, OnWindows2000ThePagesComeThroughComPropSheetUi) {
  // Version 5.0 is Windows 2000. It has to be set before the sheet opens, since the way the pages
  // are handed over depends on it.
  ASSERT_TRUE(zrt::config::set("os.major", "5"));
  ASSERT_TRUE(zrt::config::set("os.minor", "0"));
  OpenDocumentSheet();
  ASSERT_NE(sheet_, nullptr);
  HWND page = ShowPage(107);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Dump(Control(3303))["text"], "Version 8.01");
  PressOk();
  EXPECT_EQ(Finish(), IDOK);
  const auto expected = Settings();
  EXPECT_EQ(std::memcmp(output_.data(), &expected->Devmode, cpd::kDriverDevmodeSize), 0);
}

TEST_F(SheetTest, WithoutTheCommonPropertySheetUiNoSheetRuns) {
  ASSERT_TRUE(zrt::config::set("modules.hidden", "compstui"));
  // No sheet comes up, so these calls return at once and can run on the test's own thread.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, PrinterName(), AsDevmode(output_), nullptr, DM_PROMPT | DM_COPY),
            -1);
  EXPECT_EQ(drv_.DocumentProperties(nullptr, printer_, PrinterName(), AsDevmode(output_), nullptr,
                                    DM_PROMPT | DM_COPY),
            -1);
  EXPECT_FALSE(PrinterPropertiesW(nullptr, printer_));
  EXPECT_EQ(output_, DevmodeBuffer(0xA5));
}

using CommonPropertySheetUIFn = LONG (*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);

// Calls the sheet callback without the spooler, so a test can spoil single fields of the header.
// cbOut stays zero here, which leaves the output size unstated.
class SheetCallbackTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    compstui_ = LoadLibraryW(u"compstui.dll");
    ASSERT_NE(compstui_, nullptr);
    run_ = reinterpret_cast<CommonPropertySheetUIFn>(GetProcAddress(compstui_, "CommonPropertySheetUIW"));
    ASSERT_NE(run_, nullptr);
    header_.cbSize = sizeof header_;
    header_.hPrinter = printer_;
    header_.pszPrinterName = PrinterName();
    header_.pdmOut = AsDevmode(output_);
    header_.fMode = DM_PROMPT | DM_COPY;
  }
  // TearDown also runs when SetUp stopped at a failed assertion, hence the check for a library
  // that was not loaded.
  void TearDown() override {
    if (compstui_) FreeLibrary(compstui_);
    SheetTest::TearDown();
  }
  HMODULE compstui_ = nullptr;
  CommonPropertySheetUIFn run_ = nullptr;
  DOCUMENTPROPERTYHEADER header_{};
};

// OK writes a whole DEVMODE: a caller that states a smaller output is refused
// before any page is shown.
TEST_F(SheetCallbackTest, AStatedOutputTooSmallIsRefusedAtInit) {
  header_.cbOut = cpd::kDriverDevmodeSize - 1;
  DWORD result = 77;
  // Cleared so that the error code read below can come from this call alone.
  SetLastError(0);
  EXPECT_LT(run_(nullptr, reinterpret_cast<PFNPROPSHEETUI>(drv_.DocumentPropertySheets),
                 reinterpret_cast<LPARAM>(&header_), &result),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(output_, DevmodeBuffer(0xA5));
  EXPECT_TRUE(ua::top_windows().empty());
}

TEST_F(SheetCallbackTest, BadRecordsAndReasonsGiveMinusOneAndTouchNothing) {
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info - 1;
  info.Reason = PROPSHEETUI_REASON_INIT;
  EXPECT_EQ(drv_.DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header_)), -1);
  // UserData is where the callback would keep its context; still zero means that none was made for
  // the refused record.
  EXPECT_EQ(info.UserData, 0u);

  info.cbSize = sizeof info;
  DOCUMENTPROPERTYHEADER shortHeader = header_;
  shortHeader.cbSize = sizeof shortHeader - 8;
  EXPECT_EQ(drv_.DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&shortHeader)), -1);

  // No context made: every later reason fails the validity check.
  for (int reason : {PROPSHEETUI_REASON_GET_INFO_HEADER, PROPSHEETUI_REASON_DESTROY, PROPSHEETUI_REASON_SET_RESULT,
                     7}) {
    info.Reason = static_cast<WORD>(reason);
    // The pointer is not null but leads to a header, not a context, so the callback has to
    // recognise a foreign record. Reason 7 is none of the named ones.
    info.UserData = reinterpret_cast<ULONG_PTR>(&header_);
    EXPECT_EQ(drv_.DocumentPropertySheets(&info, 0), -1) << reason;
  }
  EXPECT_EQ(output_, DevmodeBuffer(0xA5));
}

TEST_F(SheetTest, WithoutSheetInformationTheSizeIsAnswered) {
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer_;
  header.pszPrinterName = PrinterName();
  header.fMode = 0;
  EXPECT_EQ(drv_.DocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)),
            static_cast<LONG>(cpd::kDriverDevmodeSize));
}

// --- tables and number fields, called directly ---

class OptionItemTables : public zrt::testing::TempRootTest {};

TEST_F(OptionItemTables, AFullTableShowsItsFailureOnce) {
  auto context = std::make_unique<UiContext>();
  context->PageCount = 1;
  ASSERT_TRUE(AllocateItemTables(*context));
  ASSERT_NE(AddOptionItem(*context), nullptr);
  EXPECT_TRUE(ReportTableError(*context));
  // One page gives room for one item, so the second call fails and the third is ignored. The
  // message still says 2, the count at the first failure, although three calls were made.
  EXPECT_EQ(AddOptionItem(*context), nullptr);
  EXPECT_EQ(AddOptionItem(*context), nullptr);  // counted, but ignored after the failure
  EXPECT_FALSE(ReportTableError(*context));
  std::ifstream boxes(root() / "log" / "message-boxes.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(boxes, line));
  auto box = nlohmann::json::parse(line);
  EXPECT_EQ(box["caption"], "TreeViewMakeError");
  EXPECT_EQ(box["text"], "ItemTable OverFlow!!\n( 2 )");
  std::ifstream beeps(root() / "log" / "beeps.jsonl");
  EXPECT_TRUE(std::getline(beeps, line));
  FreeItemTables(*context);
}

TEST_F(OptionItemTables, AMissingPublicIdAndATextWithoutRoomFail) {
  struct Case {
    bool findMissing;
    DWORD error;
  };
  for (Case c : {Case{true, kTableInvalidParameter}, Case{false, kTableTextOverflow}}) {
    // Each case gets a context of its own, because a table keeps its first error and ignores what
    // comes after it.
    auto context = std::make_unique<UiContext>();
    context->PageCount = 1;
    ASSERT_TRUE(AllocateItemTables(*context));
    EXPECT_EQ(AddText(*context, MAKEINTRESOURCEW(64734)), MAKEINTRESOURCEW(64734));  // an id is kept as it is
    if (c.findMissing)
      EXPECT_EQ(FindOptionItem(*context, 100), nullptr);
    else
      EXPECT_EQ(AddText(*context, u"named"), nullptr);
    EXPECT_EQ(context->Tables.Error, c.error);
    FreeItemTables(*context);
  }
}

TEST(PageServices, ParseDecimalText) {
  struct Case {
    const char16_t* text;
    LONG value;
  };
  // Leading blanks and one sign are skipped, then digits count up to the first other character: "
  // -12x" gives -12 and "12 34" gives 12. Values outside LONG stop at its limits, so 2147483648
  // becomes 2147483647. The longest rows exceed 64 bits too, so a wider type alone would not pass
  // them.
  const Case cases[] = {
      {u"  -12x", -12},
      {u"+", 0},
      {u"", 0},
      {u"abc", 0},
      {u"\t+7", 7},
      {u"2147483647", INT_MAX},
      {u"2147483648", INT_MAX},
      {u"99999999999999999999999", INT_MAX},
      {u"-2147483648", INT_MIN},
      {u"-99999999999999999999", INT_MIN},
      {u"12 34", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimalText(c.text), c.value);
  EXPECT_EQ(ParseDecimalText(nullptr), 0);
}

}  // namespace
}  // namespace cpdui::testing
