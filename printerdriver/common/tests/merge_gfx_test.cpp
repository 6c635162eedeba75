/*
 * Covers merge behaviour of the graphics build, where dmCopies counts even without its field bit,
 * and the checks that decide whether a printer's EMF processor caps can be used.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cpd/merge.h"
#include "cpd_testing/merge_fixture.h"

namespace {

using namespace cpd;
using cpd::testing::AsDevmode;
using cpd::testing::kTestPrinter;
using cpd::testing::WriteAt;

class GfxMerge : public cpd::testing::MergeFixture {};

TEST_F(GfxMerge, CopiesAreTakenWithoutTheirField) {
  // The copies rule holds for this build alone: the general merge tests expect copies without
  // DM_COPIES to be ignored. The assertion stops the file from compiling into the other build.
  static_assert(CPD_GFX_BUILD);
  std::vector<BYTE> input = Input();
  WriteAt<DWORD>(input, offsetof(DEVMODEW, dmFields), 0);
  WriteAt<SHORT>(input, offsetof(DEVMODEW, dmCopies), 3);
  auto record = std::make_unique<DevmodeWorkingRecord>();
  ASSERT_TRUE(GetMergedDevmode(*record, AsDevmode(input), printer_, kTestPrinter));
  EXPECT_EQ(record->Devmode.Copies, 3u);
  EXPECT_EQ(record->Devmode.JobCopies, 3u);
  // The range check still applies without the bit: 1000 is above the limit of 999, so the
  // printer's own 5 comes back.
  WriteAt<SHORT>(input, offsetof(DEVMODEW, dmCopies), 1000);
  ASSERT_TRUE(GetMergedDevmode(*record, AsDevmode(input), printer_, kTestPrinter));
  EXPECT_EQ(record->Devmode.Copies, 5u);
}

TEST_F(GfxMerge, WholeRecordAndNothingStored) {
  auto record = std::make_unique<DevmodeWorkingRecord>();
  ASSERT_TRUE(GetMergedDevmode(*record, nullptr, printer_, kTestPrinter));
  // Compares the tail and any padding as well, so the merge must reproduce the stored record byte
  // for byte.
  EXPECT_EQ(std::memcmp(record.get(), stored_.get(), sizeof *record), 0);
  EXPECT_EQ(printer_.dataWrites, 0);
  EXPECT_TRUE(printer_.broadcasts.empty());
}

// The unedited printer passes first, so each failure below comes from its one edit.
TEST_F(GfxMerge, EmfProcessorCapsNeedASpooledPrinter) {
  EXPECT_TRUE(HasEmfProcessorCaps(printer_, kEmfPrintProcCapsValue));
  struct Case {
    const char* what;
    std::function<void(cpd::testing::FakePrinter&)> edit;
  } cases[] = {
      {"direct", [](auto& p) { p.attributes = kPrinterAttributeDirect; }},
      {"raw only", [](auto& p) { p.attributes = kPrinterAttributeRawOnly; }},
      {"attributes unreadable", [](auto& p) { p.attributes.reset(); }},
      {"file port", [](auto& p) { p.portName = u"File:"; }},
      {"no print processor", [](auto& p) { p.printProcessor.clear(); }},
      {"level 2", [](auto& p) { p.SetProcCaps(2, 1, 0, 1); }},
      {"no value", [](auto& p) { p.printerData.erase(kEmfPrintProcCapsValue); }},
  };
  for (const Case& c : cases) {
    // Edits go to a copy; otherwise the direct attribute of the first case would make all later
    // ones fail too.
    cpd::testing::FakePrinter printer = printer_;
    c.edit(printer);
    EXPECT_FALSE(HasEmfProcessorCaps(printer, kEmfPrintProcCapsValue)) << c.what;
  }
  DWORD result = 0;
  // Mask 0 returns the attribute word unchanged, while any of the tested masks returns 0 or 1
  // instead of the masked bits.
  printer_.attributes = kPrinterAttributeDirect | 0x40;
  ASSERT_TRUE(TestPrinterAttribute(printer_, 0, result));
  EXPECT_EQ(result, kPrinterAttributeDirect | 0x40);
  ASSERT_TRUE(TestPrinterAttribute(printer_, kPrinterAttributeRawOnly, result));
  EXPECT_EQ(result, 0u);
  ASSERT_TRUE(TestPrinterAttribute(printer_, kPrinterAttributeDirect, result));
  EXPECT_EQ(result, 1u);
}

}  // namespace
