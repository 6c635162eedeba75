/*
 * Checks how copies, pages per side and page order are divided between the driver and the
 * spooler's print processor, as QueryJobAttributes reports it. Three inputs meet in an answer: the
 * processor's capabilities from SetCaps, the settings put on the printer with Store(), and the
 * DEVMODE of the caller. StoreAndGetDevmode keeps the last two in step, and a test then edits the
 * caller's copy where they should differ. Further tests cover the fields that belong to each
 * level, an older system version and the module's small exports.
 */
#include "cpd/devmode.h"
#include "cpdui_fixture.h"
#include "zrt/config.h"
#include "zrt/spooler.h"

namespace cpdui::testing {
namespace {

class JobAttributesTest : public CpduiTest {
 protected:
  // The base SetUp runs first because the capabilities are attached to its printer. A limit of 999
  // copies keeps the processor from being the bottleneck where a test does not set its own.
  void SetUp() override {
    CpduiTest::SetUp();
    SetCaps(999);
  }

  // Bit n-1 of nupOptions stands for n pages per side, so 0b1011 offers 1, 2 and 4 pages but not
  // 3.
  void SetCaps(DWORD copies, DWORD nupOptions = 0b1011, DWORD pageOrder = REVERSE_PRINT | BOOKLET_PRINT) {
    ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinterName, PRINTPROCESSOR_CAPS_1{1, nupOptions, pageOrder, copies}));
  }

  // Stores the settings and gives the DEVMODE of this driver that carries them.
  std::vector<BYTE> StoreAndGetDevmode(cpd::DevmodeWorkingRecord& record) {
    // The public fields are set before storing, so the stored settings and the returned DEVMODE
    // agree. The record's Tail is not in the returned bytes; its option rows reach the query
    // through the stored settings.
    cpd::SetPublicDevmodeFields(record, kPrinterName);
    Store(record);
    const BYTE* p = reinterpret_cast<const BYTE*>(&record.Devmode);
    return {p, p + cpd::kDriverDevmodeSize};
  }

  // Passes the largest of the structures whatever the level, so lower levels have room to spare.
  BOOL Query(std::vector<BYTE>& devmode, DWORD level, ATTRIBUTE_INFO_4& info) {
    return drv_.QueryJobAttributes(printer_, AsDevmode(devmode), level, reinterpret_cast<LPBYTE>(&info));
  }
};

TEST_F(JobAttributesTest, CopiesFollowTheOptionAndThePrintProcessor) {
  // In row 1 of the option the processor makes the copies if it can: 5 collated copies under a
  // limit of 999 leave the driver 1. A limit of 3 is below 5, so the driver makes all 5 itself, as
  // it does with 7 in row 0.
  struct Case {
    const char* what;
    DWORD copiesOption;  // row of the copies option
    DWORD copies, collate, processorCopies;
    DWORD jobCopies, driverCopies;
    SHORT callerCollate;
  } cases[] = {
      {"processor collates", 1, 5, 1, 999, 5, 1, 1},
      {"processor cannot collate", 1, 5, 0, 999, 5, 999, 0},
      {"processor makes too few", 1, 5, 1, 3, 5, 5, 1},
      {"one copy", 1, 1, 1, 999, 1, 1, 1},
      {"driver makes all (row 0)", 0, 7, 1, 999, 7, 7, 1},
  };
  for (const Case& c : cases) {
    SetCaps(c.processorCopies);
    auto record = Settings();
    record->Tail.CopiesOptionIndex = c.copiesOption;
    record->Devmode.Copies = c.copies;
    record->Devmode.Collate = c.collate;
    auto devmode = StoreAndGetDevmode(*record);
    // The caller's dmCollate is overwritten; without DM_COLLATE the private
    // Collate is the one merged.
    AsDevmode(devmode)->dmFields &= ~DM_COLLATE;
    // 0x55 is neither of the two valid collate values, so it would be noticed if it survived the
    // call.
    AsDevmode(devmode)->dmCollate = 0x55;
    ATTRIBUTE_INFO_4 info{};
    ASSERT_TRUE(Query(devmode, 1, info)) << c.what;
    EXPECT_EQ(info.dwJobNumberOfCopies, c.jobCopies) << c.what;
    EXPECT_EQ(info.dwDrvNumberOfCopies, c.driverCopies) << c.what;
    EXPECT_EQ(AsDevmode(devmode)->dmCollate, c.callerCollate) << c.what;
    EXPECT_EQ(info.dwNupBorderFlags, 1u) << c.what;
  }
}

TEST_F(JobAttributesTest, NupAndPageOrder) {
  auto record = Settings();
  record->Devmode.NupPages = 2;
  record->Devmode.NupBorder = 1;
  record->Devmode.ReversePageOrder = 1;
  auto devmode = StoreAndGetDevmode(*record);
  ATTRIBUTE_INFO_4 info{};
  ASSERT_TRUE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobNumberOfPagesPerSide, 2u);
  EXPECT_EQ(info.dwDrvNumberOfPagesPerSide, 1u);
  // The flag runs opposite to NupBorder: 0 draws the border and 1 suppresses it. With one page per
  // side, further down, it becomes 1 although NupBorder is still set.
  EXPECT_EQ(info.dwNupBorderFlags, 0u);
  EXPECT_EQ(info.dwJobPageOrderFlags, static_cast<DWORD>(REVERSE_PRINT));

  // The processor without reverse printing keeps the normal order; a caller
  // asking for one page per side gets it.
  SetCaps(999, 0b1011, BOOKLET_PRINT);
  AsDevmode(devmode)->dmNup = DMNUP_ONEUP;
  ASSERT_TRUE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobNumberOfPagesPerSide, 1u);
  EXPECT_EQ(info.dwNupBorderFlags, 1u);
  EXPECT_EQ(info.dwJobPageOrderFlags, 0u);

  // Booklets need duplex, which the DEVMODE never carries.
  record->Devmode.BookletPrint = 1;
  devmode = StoreAndGetDevmode(*record);
  ASSERT_TRUE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobPageOrderFlags, 0u);

  // n-up 3 is not offered by the processor.
  record->Devmode.NupPages = 3;
  // Takes a new DEVMODE from the record, which leaves behind the DMNUP_ONEUP written into the
  // earlier copy. The single page per side below therefore comes from the clear bit for 3 in
  // 0b1011.
  devmode = StoreAndGetDevmode(*record);
  ASSERT_TRUE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobNumberOfPagesPerSide, 1u);
}

TEST_F(JobAttributesTest, NoSpoolerOptionOrNoProcessorLeavesTheJobToTheSpooler) {
  auto record = Settings();
  // Row 0 in all three options gives the print processor no part of the job, and the query answers
  // FALSE.
  record->Tail.NupOptionIndex = 0;
  record->Tail.PageOrderOptionIndex = 0;
  record->Tail.CopiesOptionIndex = 0;
  auto devmode = StoreAndGetDevmode(*record);
  ATTRIBUTE_INFO_4 info{};
  // A marker value: a declined query must leave the caller's structure as it was.
  info.dwJobNumberOfCopies = 42;
  EXPECT_FALSE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobNumberOfCopies, 42u);

  // Fresh settings bring the options back, so the second refusal is due to the raw-only attribute
  // set below.
  record = Settings();
  devmode = StoreAndGetDevmode(*record);
  PRINTER_INFO_5W raw{};
  raw.Attributes = PRINTER_ATTRIBUTE_RAW_ONLY;
  ASSERT_TRUE(SetPrinterW(printer_, 5, reinterpret_cast<LPBYTE>(&raw), 0));
  EXPECT_FALSE(Query(devmode, 1, info));
  EXPECT_EQ(info.dwJobNumberOfCopies, 42u);
}

TEST_F(JobAttributesTest, EachLevelWritesOnlyItsOwnFields) {
  auto record = Settings();
  auto devmode = StoreAndGetDevmode(*record);
  // Two different values, so that swapped members would be noticed.
  AsDevmode(devmode)->dmPrintQuality = 123;
  AsDevmode(devmode)->dmYResolution = 456;
  // Sizes of the structures for levels 1 to 4: seven DWORDs make 28, one more 32, two SHORTs 36
  // and five further DWORDs 56.
  const DWORD sizes[] = {28, 32, 36, 56};
  for (DWORD level = 1; level <= 4; ++level) {
    // The 4 bytes behind the largest structure catch a write past the end at level 4 as well.
    std::vector<BYTE> bytes(sizeof(ATTRIBUTE_INFO_4) + 4, 0xAB);
    ASSERT_TRUE(drv_.QueryJobAttributes(printer_, AsDevmode(devmode), level, bytes.data())) << level;
    for (size_t i = sizes[level - 1]; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB) << level << " at " << i;
    ATTRIBUTE_INFO_4 info;
    // Members above the level just asked for still hold 0xAB bytes here, which is why the checks
    // below depend on level.
    std::memcpy(&info, bytes.data(), sizeof info);
    if (level >= 2) {
      EXPECT_EQ(info.dwColorOptimization, 0u);
    }
    if (level >= 3) {
      EXPECT_EQ(info.dmPrintQuality, 123);
      EXPECT_EQ(info.dmYResolution, 456);
    }
    if (level == 4) {
      EXPECT_EQ(info.dwDuplexFlags, 2u);
      EXPECT_EQ(info.dwNupDirection, 1u);
      EXPECT_EQ(info.dwBookletFlags, 0u);
      EXPECT_EQ(info.dwScalingPercentX, 100u);
      EXPECT_EQ(info.dwScalingPercentY, 100u);
    }
  }
  // The nearest values on either side of the valid range 1 to 4.
  for (DWORD level : {0u, 5u}) {
    ATTRIBUTE_INFO_4 info{};
    SetLastError(0);
    EXPECT_FALSE(Query(devmode, level, info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(drv_.QueryJobAttributes(printer_, AsDevmode(devmode), 1, nullptr));
  ATTRIBUTE_INFO_4 info{};
  EXPECT_FALSE(drv_.QueryJobAttributes(printer_, nullptr, 1, reinterpret_cast<LPBYTE>(&info)));
}

TEST_F(JobAttributesTest, BeforeVistaTheLevelFourValuesStayTheCallers) {
  ASSERT_TRUE(zrt::config::set("os.major", "5"));
  ASSERT_TRUE(zrt::config::set("os.minor", "1"));
  auto record = Settings();
  auto devmode = StoreAndGetDevmode(*record);
  ATTRIBUTE_INFO_4 info{};
  // 9 and 50 differ from the 2 and 100 that level 4 writes in the test above. The query still
  // succeeds on version 5.1.
  info.dwDuplexFlags = 9;
  info.dwScalingPercentX = 50;
  ASSERT_TRUE(Query(devmode, 4, info));
  EXPECT_EQ(info.dwDuplexFlags, 9u);
  EXPECT_EQ(info.dwScalingPercentX, 50u);
}

TEST_F(JobAttributesTest, SmallExportsConfirmOrDecline) {
  // Starts non-zero to show that the call writes the 0; the next call shows that the pointer may
  // also be null.
  DWORD resource = 77;
  EXPECT_TRUE(drv_.QueryPrint(printer_, nullptr, &resource));
  EXPECT_EQ(resource, 0u);
  EXPECT_TRUE(drv_.QueryPrint(printer_, nullptr, nullptr));
  DEVQUERYPRINT_INFO query{};
  EXPECT_TRUE(drv_.QueryPrintEx(&query));
  SetLastError(0);
  EXPECT_FALSE(drv_.QueryColorProfile(printer_, nullptr, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(drv_.DocumentEvent(printer_, nullptr, 1, 0, nullptr, 0, nullptr), DOCUMENTEVENT_UNSUPPORTED);

  BYTE upgrade[32] = {};
  // Levels 1 and 2 are accepted if there is data; level 1 with a null pointer fails with the same
  // error as a level out of range.
  struct Case {
    DWORD level;
    LPBYTE info;
    BOOL result;
  } cases[] = {{1, upgrade, TRUE}, {2, upgrade, TRUE}, {3, upgrade, FALSE}, {0, upgrade, FALSE}, {1, nullptr, FALSE}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(drv_.UpgradePrinter(c.level, c.info), c.result) << c.level;
    if (!c.result) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
}

}  // namespace
}  // namespace cpdui::testing
