#include <gtest/gtest.h>

#include "cpd/merge.h"
#include "cpd_testing/merge_fixture.h"

namespace {

using namespace cpd;
using cpd::testing::AsDevmode;
using cpd::testing::kTestPrinter;
using cpd::testing::WriteAt;

class GfxMerge : public cpd::testing::MergeFixture {};

TEST_F(GfxMerge, CopiesAreTakenWithoutTheirField) {
  static_assert(CPD_GFX_BUILD);
  std::vector<BYTE> input = Input();
  WriteAt<DWORD>(input, offsetof(DEVMODEW, dmFields), 0);
  WriteAt<SHORT>(input, offsetof(DEVMODEW, dmCopies), 3);
  auto record = std::make_unique<DevmodeWorkingRecord>();
  ASSERT_TRUE(GetMergedDevmode(*record, AsDevmode(input), printer_, kTestPrinter));
  EXPECT_EQ(record->Devmode.Copies, 3u);
  EXPECT_EQ(record->Devmode.JobCopies, 3u);
  WriteAt<SHORT>(input, offsetof(DEVMODEW, dmCopies), 1000);
  ASSERT_TRUE(GetMergedDevmode(*record, AsDevmode(input), printer_, kTestPrinter));
  EXPECT_EQ(record->Devmode.Copies, 5u);
}

TEST_F(GfxMerge, WholeRecordAndNothingStored) {
  auto record = std::make_unique<DevmodeWorkingRecord>();
  ASSERT_TRUE(GetMergedDevmode(*record, nullptr, printer_, kTestPrinter));
  EXPECT_EQ(std::memcmp(record.get(), stored_.get(), sizeof *record), 0);
  EXPECT_EQ(printer_.dataWrites, 0);
  EXPECT_TRUE(printer_.broadcasts.empty());
}

}  // namespace
