/*
 * Checks a driver's DEVMODE on three levels: the raw bytes that InitDefaultDevmode produces, the
 * public fields that SetPublicDevmodeFields derives from private ones and from the tail, and the
 * error mask that GetDevmodeErrors gives for stored bytes. The fixture holds one working record
 * and a fake printer. A test fills the record first, then either changes private values and
 * derives the public part again, or copies the DEVMODE out as bytes and damages the copy. The
 * record is laid out as 220 public bytes, 23096 private bytes and, from offset 23316, the
 * printer-wide tail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpd_testing/bytes.h"
#include "cpd_testing/fake_printer.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using namespace cpd;
using cpd::testing::AsDevmode;
using cpd::testing::BytesOfRecord;
using cpd::testing::FakePrinter;
using cpd::testing::ReadAt;
using cpd::testing::WriteAt;

constexpr const WCHAR* kPrinter = u"ZRT6200 Card Printer";

class Devmode : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    record_ = std::make_unique<DevmodeWorkingRecord>();
  }
  // A DEVMODE of this driver for `name`, as it is stored.
  std::vector<BYTE> StoredDevmode(const WCHAR* name) {
    InitDefaultDevmode(*record_, printer_, name);
    // InitDefaultDevmode leaves the signature at 0, as the byte table below expects at offset
    // 23312. Without this line the bytes would fail validation with error 0x10.
    record_->Devmode.Signature = kDevmodeSignature;
    return BytesOfRecord(record_->Devmode);
  }

  FakePrinter printer_;
  std::unique_ptr<DevmodeWorkingRecord> record_;
};

// One field of the record, read as an unsigned number of `width` bytes: a field with all bits set
// is 0xFFFFFFFF at width 4 but 255 at width 1.
struct ByteCase {
  size_t offset;
  size_t width;
  DWORD value;
};

// The offsets are literals rather than offsetof, so a member that is added, resized or repacked
// fails here instead of silently moving the fields of DEVMODEs already stored. Repeated blocks are
// sampled: 244 and 4436 lie 4192 bytes apart and expect the same value, and the 28-byte entries
// from 8632 end at 8632 + 8 * 28 = 8856, where the next field is checked.
TEST_F(Devmode, DefaultRecordBytesAtTheirOffsets) {
  ASSERT_TRUE(InitDefaultDevmode(*record_, printer_, kPrinter));
  const ByteCase cases[] = {
      // public part
      {64, 2, 0x401}, {66, 2, 0x0100}, {68, 2, 220}, {70, 2, 23096}, {72, 4, 0x02002F4F | 0x8000},
      {76, 2, 2}, {78, 2, 256}, {80, 2, 875}, {82, 2, 560}, {84, 2, 100}, {86, 2, 1}, {88, 2, 14},
      {90, 2, 300}, {92, 2, 2}, {94, 2, 1}, {96, 2, 300}, {98, 2, 1}, {100, 2, 0}, {180, 4, 1}, {196, 4, 1},
      // private part
      {220, 4, 1}, {224, 4, 2}, {228, 4, 256}, {232, 4, 0}, {236, 1, 16}, {237, 1, 0}, {241, 1, 1},
      {242, 1, 0}, {243, 1, 8}, {244, 1, 3}, {245, 1, 17}, {4436, 1, 3}, {4437, 1, 17}, {260, 1, 16},
      {4452, 1, 16}, {264, 4, 0x00010101}, {4456, 4, 0x00010101}, {4428, 1, 1}, {8620, 1, 1},
      {4432, 4, 0}, {8628, 4, 0}, {8632, 4, 0}, {8632 + 20, 4, 0xFFFFFFFF}, {8632 + 24, 4, 0xFFFFFFFF},
      {8632 + 28 * 7 + 24, 4, 0xFFFFFFFF}, {8856, 4, 80}, {8860, 4, 225}, {8864, 4, 160}, {8868, 4, 160},
      {8884, 4, 10}, {8892, 4, 10}, {8912, 4, 0xFFFFFFFF}, {18260, 4, 1}, {18272, 4, 20}, {18276, 4, 20},
      {18280, 4, 20}, {18284, 4, 0}, {18296, 4, 1}, {23100, 4, 0}, {23104, 4, 0}, {23108, 1, 255},
      {23117, 1, 255}, {23125, 1, 255}, {23126, 2, 0}, {23132, 1, 255}, {23133, 1, 255}, {23134, 1, 0},
      {23135, 1, 1}, {23136, 1, 0}, {23137, 1, 1}, {23176, 4, 0}, {23184, 1, 255}, {23188, 4, 256},
      {23192, 4, 1}, {23196, 4, 14}, {23200, 4, 2}, {23204, 4, 1}, {23224, 4, 0}, {23228, 4, 560},
      {23232, 4, 875}, {23236, 4, 3}, {23240, 4, 0}, {23244, 4, 1}, {23248, 4, 1}, {23252, 2, 24},
      {23258, 2, 10000}, {23266, 2, 10000}, {23280, 4, 1}, {23288, 4, 1}, {23292, 4, 1}, {23312, 4, 0},
      // printer-wide tail
      {23316, 4, 2}, {23320, 4, 7}, {23324, 4, 0}, {23328, 4, 6810}, {23332, 4, 3050},
      {23328 + 3 * 12 + 8, 4, 65534}, {23328 + 6 * 12, 4, 3324}, {23328 + 6 * 12 + 8, 4, 10000},
      {23412, 4, 10000}, {23424, 4, 1422}, {23444, 4, 248}, {23448, 4, 0}, {23452, 4, 1}, {23456, 4, 1},
      {23460, 4, 1}, {23464, 4, 1}, {23468, 4, 0}, {23472, 4, 0},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(ReadAt(record_.get(), c.offset, c.width), c.value) << "offset " << c.offset;
  EXPECT_EQ(std::u16string(record_->Devmode.dmPublic.dmFormName), u"Standard");
  EXPECT_EQ(std::u16string(record_->Devmode.dmPublic.dmDeviceName), kPrinter);
}

// dmDeviceName has room for 32 characters including the terminator, so the 40-digit name keeps its
// first 31. A null name gives an empty string, not a failure.
TEST_F(Devmode, DeviceNameKeepsTheServerAndStopsAtTheComma) {
  struct Case {
    const WCHAR* printer;
    std::u16string deviceName;
  } cases[] = {
      {u"\\\\srv\\Card Printer,USB001", u"\\\\srv\\Card Printer"},
      {u"Card Printer", u"Card Printer"},
      {u"0123456789012345678901234567890123456789", u"0123456789012345678901234567890"},
      {nullptr, u""},
  };
  for (const Case& c : cases) {
    InitDefaultDevmode(*record_, printer_, c.printer);
    EXPECT_EQ(std::u16string(record_->Devmode.dmPublic.dmDeviceName), c.deviceName);
  }
  // With 2 as its second argument the reduction drops the server part too, which the device name
  // above keeps.
  EXPECT_EQ(ReducePrinterName(u"\\\\srv\\Card Printer,USB001", 2), u"Card Printer");
}

// SetPublicDevmodeFields reads option indexes from the tail, and index 0 withdraws the feature.
// For n-up that clears DM_NUP and sets dmNup to 2 (DMNUP_ONEUP), where the default record has 1
// (DMNUP_SYSTEM).
TEST_F(Devmode, OptionRowsDecideNupAndCollate) {
  InitDefaultDevmode(*record_, printer_, kPrinter);
  DEVMODEW& pub = record_->Devmode.dmPublic;
  record_->Tail.NupOptionIndex = 0;
  SetPublicDevmodeFields(*record_, kPrinter);
  EXPECT_EQ(pub.dmNup, 2u);
  EXPECT_EQ(pub.dmFields & DM_NUP, 0u);

  record_->Devmode.Collate = 1;
  SetPublicDevmodeFields(*record_, kPrinter);
  EXPECT_EQ(pub.dmCollate, 1);
  EXPECT_NE(pub.dmFields & DM_COLLATE, 0u);
  // The private Collate is still 1 here. Index 0 overrides it, so both dmCollate and its field bit
  // go away.
  record_->Tail.CollateOptionIndex = 0;
  SetPublicDevmodeFields(*record_, kPrinter);
  EXPECT_EQ(pub.dmCollate, 0);
  EXPECT_EQ(pub.dmFields & DM_COLLATE, 0u);
}

// Indexes and ids in a stored record may match no table row. Paper 9 keeps its number and takes
// its width from the custom size, but gets an empty form name; resolution index 7 gives quality 0;
// n-up index 1000 is not 0, so DM_NUP stays set.
TEST_F(Devmode, DamagedStoredValuesStayInsideTheTables) {
  InitDefaultDevmode(*record_, printer_, kPrinter);
  record_->Devmode.PaperSize = 9;
  record_->Devmode.CustomPaperWidth = 500;
  record_->Devmode.ResolutionIndex = 7;
  record_->Tail.NupOptionIndex = 1000;
  SetPublicDevmodeFields(*record_, kPrinter);
  const DEVMODEW& pub = record_->Devmode.dmPublic;
  EXPECT_EQ(pub.dmPaperSize, 9);
  EXPECT_EQ(pub.dmPaperWidth, 500);
  EXPECT_EQ(pub.dmFormName[0], 0);
  EXPECT_EQ(pub.dmPrintQuality, 0);
  EXPECT_EQ(pub.dmFields & DM_NUP, DM_NUP);
}

// Each damaged field sets its own bit in the mask, so a single change must give exactly one bit.
// IsValidDevmode takes no name and therefore has to fail on these bits alone.
TEST_F(Devmode, ErrorMaskOfInputs) {
  const std::vector<BYTE> good = StoredDevmode(kPrinter);
  EXPECT_TRUE(IsValidDevmode(AsDevmode(good)));
  EXPECT_TRUE(IsDevmodeForPrinter(AsDevmode(good), kPrinter));
  EXPECT_FALSE(IsDevmodeForPrinter(AsDevmode(good), u"Other"));

  struct Case {
    const char* what;
    size_t offset;
    WORD value;
    DWORD mask;
  } cases[] = {
      {"spec version", 64, 0x400, 0x01},
      {"driver version", 66, 0x0200, 0x02},
      {"signature", 23312, 0x1234, 0x10},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> dm = good;
    // The value is a WORD, so for the signature just the lower half of the dword changes, which is
    // enough to break it.
    WriteAt(dm, c.offset, c.value);
    EXPECT_EQ(GetDevmodeErrors(AsDevmode(dm), kPrinter), c.mask) << c.what;
    EXPECT_FALSE(IsValidDevmode(AsDevmode(dm))) << c.what;
  }

  // The name is reduced before the comparison, so server and port do not matter, but letter case
  // does. An empty or null name matches because there is nothing to compare.
  struct NameCase {
    const WCHAR* printer;
    DWORD mask;
  } names[] = {
      {kPrinter, 0},
      {u"\\\\srv\\ZRT6200 Card Printer,USB001", 0},
      {u"ZRT6200", 0},  // compared over the shorter name
      {u"", 0},
      {nullptr, 0},
      {u"zrt6200 card printer", 0x20},
      {u"Other", 0x20},
  };
  for (const NameCase& n : names)
    EXPECT_EQ(GetDevmodeErrors(AsDevmode(good), n.printer), n.mask) << (n.printer ? zrt::to_utf8(n.printer) : "null");
}

TEST_F(Devmode, ShortInputsAreNotReadBeyondTheirSize) {
  // A DEVMODE of another driver: exactly its 220 bytes, so ASan sees any read past them.
  std::vector<BYTE> foreign(220);
  WriteAt<WORD>(foreign, 64, DM_SPECVERSION);
  WriteAt<WORD>(foreign, 68, 220);
  WriteAt<WORD>(foreign, 70, 0);
  // The spec version is right, so 0x01 is absent. The version left at 0 gives 0x02 and the sizes
  // give 0x08. The signature would lie at 23312, far past the 220 bytes, so 0x10 has to be
  // reported without reading it.
  EXPECT_EQ(GetDevmodeErrors(AsDevmode(foreign), nullptr), 0x02u | 0x08u | 0x10u);
  EXPECT_FALSE(IsValidDevmode(AsDevmode(foreign)));

  // The previous private layout: 23312 bytes, its signature in its own last dword.
  std::vector<BYTE> previous = StoredDevmode(kPrinter);
  // Cutting 4 bytes off the current 23316 removes the signature at 23312, so it is written again
  // at 23308. Found there, it leaves the size error 0x08 as the one bit set.
  previous.resize(23312);
  WriteAt<WORD>(previous, 70, kPreviousDriverExtraSize);
  WriteAt<DWORD>(previous, 23308, kDevmodeSignature);
  EXPECT_EQ(GetDevmodeErrors(AsDevmode(previous), kPrinter), 0x08u);
  EXPECT_TRUE(IsPreviousLayoutDevmode(AsDevmode(previous)));
  EXPECT_FALSE(IsValidDevmode(AsDevmode(previous)));
}

}  // namespace
