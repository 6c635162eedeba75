/*
 * Tests how GetMergedDevmode combines an incoming DEVMODE with the settings stored for a printer.
 * The fixture supplies the printer, its stored record and a valid input; a test edits the input's
 * bytes, merges, and reads the result either as a whole working record or as a plain DEVMODE. A
 * value that is refused leaves the printer's own value in place, so many expected numbers, such as
 * 5 copies or orientation 2, are those stored settings. The remaining tests cover inputs of other
 * layouts, the mode flags, buffer sizes, and what is written back to the printer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpd/merge.h"
#include "cpd_testing/merge_fixture.h"

namespace {

using namespace cpd;
using cpd::testing::AsDevmode;
using cpd::testing::kTestPrinter;
using cpd::testing::ReadAt;
using cpd::testing::WriteAt;

using Edit = std::function<void(std::vector<BYTE>&)>;

class Merge : public cpd::testing::MergeFixture {
 protected:
  // The whole working record after merging `input`.
  std::unique_ptr<DevmodeWorkingRecord> Merged(const std::vector<BYTE>& input, const WCHAR* name = kTestPrinter) {
    // The span covers the entire record, because kMergeCopyRecord returns the tail along with the
    // DEVMODE and fails on a buffer that holds just the DEVMODE.
    auto record = std::make_unique<DevmodeWorkingRecord>();
    EXPECT_EQ(GetMergedDevmode(WritableBytesOf(*record), AsDevmode(input), printer_, name,
                               kMergeCopyRecord | DM_MODIFY),
              1);
    return record;
  }
  // The DEVMODE output of a merge, in a buffer larger than the DEVMODE.
  std::vector<BYTE> Copied(const std::vector<BYTE>* input, DWORD mode = DM_COPY | DM_MODIFY) {
    // The last 64 bytes stay outside the span handed to the merge. They must still be 0xAB
    // afterwards, which shows a write past the DEVMODE.
    std::vector<BYTE> out(kDriverDevmodeSize + 64, 0xAB);
    EXPECT_EQ(GetMergedDevmode(std::span(out).first(kDriverDevmodeSize), input ? AsDevmode(*input) : nullptr,
                               printer_, kTestPrinter, mode),
              1);
    return out;
  }
};

struct FieldCase {
  const char* what;
  Edit edit;
  size_t offset;  // in the record
  size_t width;
  DWORD expected;
};

// Runs each case on a fresh copy of `base`, so edits do not add up. The merge comes in as a
// function because Merged is protected and cannot be called from here. Besides the expected field,
// each case checks that the job's copies and orientation follow the merged ones, whichever field
// was edited.
void RunCases(Merge& test, const std::vector<BYTE>& base, std::span<const FieldCase> cases,
              const std::function<std::unique_ptr<DevmodeWorkingRecord>(const std::vector<BYTE>&)>& merge) {
  for (const FieldCase& c : cases) {
    std::vector<BYTE> input = base;
    c.edit(input);
    auto record = merge(input);
    EXPECT_EQ(ReadAt(record.get(), c.offset, c.width), c.expected) << c.what;
    EXPECT_EQ(record->Devmode.JobCopies, record->Devmode.Copies) << c.what;
    EXPECT_EQ(record->Devmode.JobOrientation, record->Devmode.Orientation) << c.what;
  }
}

// Sets dmFields to `fields` and writes `value` at a public offset.
template <class T>
Edit Public(DWORD fields, size_t offset, T value) {
  // Captures by value, since the edit runs long after the arguments of this call are gone.
  // Replacing dmFields as a whole leaves no bit set but those the case names.
  return [=](std::vector<BYTE>& dm) {
    WriteAt<DWORD>(dm, offsetof(DEVMODEW, dmFields), fields);
    WriteAt<T>(dm, offset, value);
  };
}

// A public value needs both its dmFields bit and an accepted value. Copies run from 1 to 999, so
// 0, 1000 and -3 all fall back to the stored 5. Collate is the exception: -1 is taken as it is and
// sign-extended to 0xFFFFFFFF. The last two cases read the public offsets 86 and 76 of the result,
// to show that the public part is rebuilt after the merge.
TEST_F(Merge, PublicFieldsAreRangeChecked) {
  const size_t orientation = offsetof(DriverDevmode, Orientation), copies = offsetof(DriverDevmode, Copies);
  const FieldCase cases[] = {
      {"portrait", Public<SHORT>(DM_ORIENTATION, 76, 1), orientation, 4, 1},
      {"orientation 3", Public<SHORT>(DM_ORIENTATION, 76, 3), orientation, 4, 2},
      {"orientation without its bit", Public<SHORT>(0, 76, 1), orientation, 4, 2},
      {"copies 999", Public<SHORT>(DM_COPIES, 86, 999), copies, 4, 999},
      {"copies 0", Public<SHORT>(DM_COPIES, 86, 0), copies, 4, 5},
      {"copies 1000", Public<SHORT>(DM_COPIES, 86, 1000), copies, 4, 5},
      {"copies -3", Public<SHORT>(DM_COPIES, 86, -3), copies, 4, 5},
      {"copies without DM_COPIES", Public<SHORT>(0, 86, 3), copies, 4, 5},
      {"collate -1", Public<SHORT>(DM_COLLATE, 100, -1), offsetof(DriverDevmode, Collate), 4, 0xFFFFFFFF},
      {"paper 9", Public<SHORT>(DM_PAPERSIZE, 78, 9), offsetof(DriverDevmode, PaperSize), 4, 256},
      {"bin 15", Public<SHORT>(DM_DEFAULTSOURCE, 88, 15), offsetof(DriverDevmode, DefaultSource), 4, 14},
      {"media 2", Public<DWORD>(DM_MEDIATYPE, 196, 2), offsetof(DriverDevmode, MediaType), 4, 1},
      {"600 dpi", Public<SHORT>(DM_PRINTQUALITY, 90, 600), offsetof(DriverDevmode, ResolutionIndex), 4, 0},
      // The public part follows the merged values.
      {"public copies", Public<SHORT>(DM_COPIES, 86, 999), 86, 2, 999},
      {"public orientation", Public<SHORT>(DM_ORIENTATION, 76, 1), 76, 2, 1},
  };
  RunCases(*this, Input(), cases, [this](const std::vector<BYTE>& in) { return Merged(in); });
}

// A user-defined size is accepted only as 560 x 875, and as a pair: 561 x 875 has the right
// length, yet both stored values stay. DM_PAPERSIZE with DMPAPER_USER is enough to have width and
// length read; their own field bits are not set here.
TEST_F(Merge, CustomSizeOnlyOfTheCard) {
  // Differs from the card's 560 x 875, so that an accepted size can be told from a refused one.
  // Store has to follow, as the merge reads the settings through the printer.
  stored_->Devmode.CustomPaperWidth = 500;
  stored_->Devmode.CustomPaperLength = 800;
  Store();
  struct Case {
    SHORT width, length;
    DWORD expectedWidth, expectedLength;
  } cases[] = {{560, 875, 560, 875}, {561, 875, 500, 800}, {560, 874, 500, 800}, {-560, 875, 500, 800}};
  for (const Case& c : cases) {
    std::vector<BYTE> input = Input();
    Public<SHORT>(DM_PAPERSIZE, 78, DMPAPER_USER)(input);
    WriteAt<SHORT>(input, 82, c.width);
    WriteAt<SHORT>(input, 80, c.length);
    auto record = Merged(input);
    EXPECT_EQ(record->Devmode.CustomPaperWidth, c.expectedWidth) << c.width << "x" << c.length;
    EXPECT_EQ(record->Devmode.CustomPaperLength, c.expectedLength) << c.width << "x" << c.length;
  }
}

// Writes a private field of the input, with no public field flagged.
Edit Private(size_t offset, DWORD value) {
  // Writes 4 bytes, so it suits DWORD fields only; on a one-byte field it would overwrite the
  // three bytes behind it. Clearing dmFields keeps a flagged public value from replacing the
  // private one under test.
  return [=](std::vector<BYTE>& dm) {
    WriteAt<DWORD>(dm, offsetof(DEVMODEW, dmFields), 0);
    WriteAt<DWORD>(dm, offset, value);
  };
}

// Builds a case that writes and reads the same field. Where `expected` equals `value` the input
// was accepted; where it differs, it is the printer's value that remained.
#define CPD_VALIDATED(field, value, expected) \
  FieldCase { #field " " #value, Private(offsetof(DriverDevmode, field), value), offsetof(DriverDevmode, field), 4, expected }

// Accepted values sit next to refused ones to mark the limits: GfxPaletteIndex takes 3 but not 4,
// and GfxOptionLevel takes 5 but not 0xFFFFFFFF. The private Collate is stricter than the public
// one, as 2 is refused here while a public -1 passes.
TEST_F(Merge, ValidatedPrivateFields) {
  const FieldCase cases[] = {
      CPD_VALIDATED(GfxColorFormat, 2, 2),     CPD_VALIDATED(GfxColorFormat, 1, 3),
      CPD_VALIDATED(GfxColorFormat, 4, 3),     CPD_VALIDATED(GfxDitherSource, 2, 2),
      CPD_VALIDATED(GfxDitherSource, 0, 1),    CPD_VALIDATED(GfxPaletteIndex, 3, 3),
      CPD_VALIDATED(GfxPaletteIndex, 4, 1),    CPD_VALIDATED(LandscapeRotate270, 1, 1),
      CPD_VALIDATED(LandscapeRotate270, 2, 0), CPD_VALIDATED(GfxColorOption, 1, 1),
      CPD_VALIDATED(GfxMonoOption, 0, 1),      CPD_VALIDATED(GfxHalftoneMode, 2, 2),
      CPD_VALIDATED(GfxHalftoneMode, 3, 1),    CPD_VALIDATED(GfxOptionLevel, 5, 5),
      CPD_VALIDATED(GfxOptionLevel, 0xFFFFFFFF, 0), CPD_VALIDATED(GfxOptionSwitch, 1, 1),
      CPD_VALIDATED(GfxOptionSwitch, 2, 0),    CPD_VALIDATED(GfxOptionMode, 3, 3),
      CPD_VALIDATED(GfxOptionMode, 4, 0),      CPD_VALIDATED(GfxOptionFlag, 1, 1),
      CPD_VALIDATED(GfxOptionFlag, 2, 0),      CPD_VALIDATED(NupPages, 4, 4),
      CPD_VALIDATED(NupPages, 2, 2),           CPD_VALIDATED(NupPages, 3, 0),
      CPD_VALIDATED(NupBorder, 1, 1),          CPD_VALIDATED(NupBorder, 2, 0),
      CPD_VALIDATED(ReversePageOrder, 1, 1),   CPD_VALIDATED(BookletPrint, 1, 1),
      CPD_VALIDATED(Collate, 1, 1),            CPD_VALIDATED(Collate, 2, 0),
      // Never taken from an input.
      CPD_VALIDATED(GfxPatternIndex, 3, 1),    CPD_VALIDATED(UvErrorIndex, 7, 5),
      CPD_VALIDATED(Unit_turnover, 1, 1),
  };
  RunCases(*this, Input(), cases, [this](const std::vector<BYTE>& in) { return Merged(in); });
  // n-up 4 is refused once the processor no longer offers it.
  printer_.SetProcCaps(1, 0b0100, 0, 1);
  // In the n-up mask, bit n stands for n + 1 pages per sheet, so 0b0100 offers 3-up alone. The 4
  // that was accepted in the table above now falls back to 0.
  std::vector<BYTE> input = Input();
  Private(offsetof(DriverDevmode, NupPages), 4)(input);
  EXPECT_EQ(Merged(input)->Devmode.NupPages, 0u);
}

// Each of these bytes is set to something other than the printer's value, and none may come
// through. The tail is compared as a whole, since an input DEVMODE carries no tail and the
// printer's must survive.
TEST_F(Merge, FieldsOnlyTheGraphicsDriverSetsStayThePrinters) {
  std::vector<BYTE> input = Input();
  input[offsetof(DriverDevmode, FixedDotPage)] = 0;
  input[offsetof(DriverDevmode, GfxRunFlag)] = 1;
  input[offsetof(DriverDevmode, MaxAreasPerSide)] = 2;
  input[offsetof(DriverDevmode, Side[1].SideReserved) + 10] = 9;
  auto record = Merged(input);
  EXPECT_EQ(record->Devmode.FixedDotPage, 1);
  EXPECT_EQ(record->Devmode.GfxRunFlag, 0);
  EXPECT_EQ(record->Devmode.MaxAreasPerSide, 8);
  EXPECT_EQ(record->Devmode.Side[1].SideReserved[10], 0);
  EXPECT_EQ(std::memcmp(&record->Tail, &stored_->Tail, sizeof record->Tail), 0);
}

TEST_F(Merge, NoPrintProcessorKeepsThePrintersNupAndCollate) {
  // A raw-only printer has no usable processor caps, and n-up border and collate are checked
  // against those caps.
  printer_.attributes = kPrinterAttributeRawOnly;
  std::vector<BYTE> input = Input();
  // Private comes first because it clears dmFields; the two writes after it add to the same input.
  Private(offsetof(DriverDevmode, NupBorder), 1)(input);
  WriteAt<DWORD>(input, offsetof(DriverDevmode, Collate), 1);
  WriteAt<DWORD>(input, offsetof(DriverDevmode, GfxColorFormat), 2);
  auto record = Merged(input);
  EXPECT_EQ(record->Devmode.NupBorder, 0u);
  EXPECT_EQ(record->Devmode.Collate, 0u);
  // Shows that the input itself was accepted, so the two zeros above come from the missing caps
  // and not from a rejected DEVMODE.
  EXPECT_EQ(record->Devmode.GfxColorFormat, 2u);
}

// An input saved under another printer name, with copied and validated fields changed.
std::vector<BYTE> OtherPrinterInput(std::vector<BYTE> input) {
  const std::u16string other = u"Other Printer";
  // Clears all 32 characters of dmDeviceName first, so no rest of the longer old name is left
  // behind the new one.
  std::memset(input.data(), 0, 64);
  std::memcpy(input.data(), other.data(), other.size() * 2);
  input[offsetof(DriverDevmode, Print_side)] = 32;
  WriteAt<DWORD>(input, offsetof(DriverDevmode, Side[1].UV_text), 0x00FF0000);
  WriteAt<LONG>(input, offsetof(DriverDevmode, LUT_index), 3);
  WriteAt<DWORD>(input, offsetof(DriverDevmode, Unit_setting), 1);
  input[offsetof(DriverDevmode, Laminate_mode)] = 1;
  WriteAt<DWORD>(input, offsetof(DriverDevmode, GfxColorFormat), 2);
  return input;
}

// Classes 104 and 202 are Windows XP and Server 2003, 203 is Vista. Up to 202 a foreign device
// name blocks the validated fields, so the printer's colour format 3 stays; from 203 on the name
// is ignored and the input's 2 is taken.
TEST_F(Merge, DeviceNameCountsOnlyBeforeVista) {
  struct Case {
    int osClass;
    DWORD colorFormat;
  } cases[] = {{104, 3}, {202, 3}, {203, 2}, {207, 2}};
  const std::vector<BYTE> input = OtherPrinterInput(Input());
  for (const Case& c : cases) {
    printer_.osClass = c.osClass;
    auto record = Merged(input);
    EXPECT_EQ(record->Devmode.GfxColorFormat, c.colorFormat) << c.osClass;
    // The copied fields are taken either way.
    EXPECT_EQ(record->Devmode.Print_side, 32) << c.osClass;
    EXPECT_EQ(record->Devmode.Side[1].UV_text, 0x00FF0000u);
    EXPECT_EQ(record->Devmode.LUT_index, 3);
    EXPECT_EQ(record->Devmode.Unit_setting, 1u);
    EXPECT_EQ(record->Devmode.Laminate_mode, 1);
    // The device name is this printer's again.
    EXPECT_EQ(std::u16string(record->Devmode.dmPublic.dmDeviceName), kTestPrinter);
  }
}

// The copied fields are taken together or not at all. Print_side lies well inside the shortened
// input, but because the last field of the run is cut off, even its 32 is dropped for the
// printer's 16.
TEST_F(Merge, CopiedFieldsNeedTheWholeRunOfThem) {
  std::vector<BYTE> input = OtherPrinterInput(Input());
  // One byte short of Laminate_mode.
  input.resize(offsetof(DriverDevmode, Laminate_mode));
  // Keeps the declared size equal to the real one, so the input is short but consistent with
  // itself.
  WriteAt<WORD>(input, offsetof(DEVMODEW, dmDriverExtra), static_cast<WORD>(input.size() - 220));
  auto record = Merged(input);
  EXPECT_EQ(record->Devmode.Print_side, 16);
  EXPECT_EQ(record->Devmode.Laminate_mode, 255);
}

TEST_F(Merge, ForeignDevmodeGivesItsPublicFieldsOnly) {
  // Exactly its 220 bytes, so ASan sees any read past them.
  std::vector<BYTE> foreign(220);
  WriteAt<WORD>(foreign, 64, DM_SPECVERSION);
  // Version 0x0003 is not this driver's 0x0100. With dmDriverExtra left at 0, there is no private
  // part to take either.
  WriteAt<WORD>(foreign, 66, 0x0003);
  WriteAt<WORD>(foreign, 68, 220);
  WriteAt<DWORD>(foreign, 72, DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION);
  WriteAt<SHORT>(foreign, 76, 1);
  WriteAt<SHORT>(foreign, 86, 7);
  WriteAt<SHORT>(foreign, 90, 300);
  WriteAt<SHORT>(foreign, 96, 300);
  const std::vector<BYTE> out = Copied(&foreign);
  const DEVMODEW* dm = AsDevmode(out);
  // The result is a complete DEVMODE of this driver with its own sizes, name and signature,
  // although the input was not.
  EXPECT_TRUE(IsDevmodeForPrinter(dm, kTestPrinter));
  EXPECT_EQ(dm->dmOrientation, 1);
  EXPECT_EQ(dm->dmCopies, 7);
  EXPECT_EQ(ReadAt(dm, offsetof(DriverDevmode, UvErrorIndex), 4), 5u);  // the stored private part
  EXPECT_EQ(ReadAt(dm, offsetof(DriverDevmode, JobCopies), 4), 7u);
  EXPECT_EQ(out[kDriverDevmodeSize], 0xAB);  // nothing written past the DEVMODE
}

// A public part of 188 bytes is not merged but handed back as it came, apart from dmDriverExtra,
// which is cut to what this driver has. 16 stays 16, so 188 + 16 = 204 bytes are written; 30000
// becomes 23096, so 188 + 23096 = 23284 bytes are written, which still fits the output of 23316.
TEST_F(Merge, OlderPublicLayoutGoesBackInItsOwnSizes) {
  struct Case {
    WORD extra, expectedExtra;
  } cases[] = {{16, 16}, {30000, kDriverExtraSize}};
  for (const Case& c : cases) {
    std::vector<BYTE> input(188 + c.extra);
    // Gives neighbouring bytes different values, so a shifted or partly merged copy cannot pass
    // the comparison.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<BYTE>(i * 7);
    WriteAt<WORD>(input, 64, DM_SPECVERSION);
    WriteAt<WORD>(input, 68, 188);
    WriteAt<WORD>(input, 70, c.extra);
    const std::vector<BYTE> out = Copied(&input);
    EXPECT_EQ(ReadAt(out.data(), 70, 2), c.expectedExtra);
    // The two comparisons leave out bytes 70 and 71, where dmDriverExtra may differ, and together
    // cover the rest of what is written.
    EXPECT_EQ(std::memcmp(out.data(), input.data(), 70), 0) << c.extra;
    EXPECT_EQ(std::memcmp(out.data() + 72, input.data() + 72, 188 + c.expectedExtra - 72), 0) << c.extra;
    EXPECT_EQ(out[188u + c.expectedExtra], 0xAB);  // the rest of the output is untouched
  }
}

TEST_F(Merge, ModesDecideWhatIsStoredAndCopied) {
  // Mode 0 needs neither buffer nor input and returns the size to allocate: 23316 for the DEVMODE
  // plus 160 for the tail.
  EXPECT_EQ(GetMergedDevmode({}, nullptr, printer_, kTestPrinter, 0), 23476);

  std::vector<BYTE> input = Input();
  Public<SHORT>(DM_COPIES, 86, 9)(input);
  const std::vector<BYTE> out = Copied(&input);
  EXPECT_EQ(AsDevmode(out)->dmCopies, 9);
  // Without DM_UPDATE a merge must leave the printer's stored data alone and announce nothing.
  EXPECT_EQ(printer_.dataWrites, 0);
  EXPECT_TRUE(printer_.broadcasts.empty());

  // Without an input the output is the printer's settings.
  EXPECT_EQ(AsDevmode(Copied(nullptr, DM_COPY))->dmCopies, 5);
  // DM_MODIFY without DM_COPY writes nothing.
  std::vector<BYTE> untouched(kWorkingRecordSize, 0xAB);
  EXPECT_EQ(GetMergedDevmode(untouched, AsDevmode(input), printer_, kTestPrinter, DM_MODIFY), 1);
  EXPECT_EQ(untouched[0], 0xAB);

  // Each form has its own minimum size, and too small a buffer returns 0. One byte less than the
  // DEVMODE fails for DM_COPY, and the size of the DEVMODE alone fails for the whole record, which
  // needs the tail as well.
  EXPECT_EQ(GetMergedDevmode(std::span(untouched).first(kDriverDevmodeSize - 1), AsDevmode(input), printer_,
                             kTestPrinter, DM_COPY | DM_MODIFY),
            0);
  EXPECT_EQ(GetMergedDevmode(std::span(untouched).first(kDriverDevmodeSize), AsDevmode(input), printer_,
                             kTestPrinter, kMergeCopyRecord | DM_MODIFY),
            0);

  // kMergeInput merges as DM_MODIFY does.
  auto record = std::make_unique<DevmodeWorkingRecord>();
  EXPECT_EQ(GetMergedDevmode(WritableBytesOf(*record), AsDevmode(input), printer_, kTestPrinter,
                             kMergeCopyRecord | kMergeInput),
            1);
  EXPECT_EQ(record->Devmode.Copies, 9u);
  // The tail is the printer's stored one, where this index is 0; the defaults would give 1.
  EXPECT_EQ(record->Tail.CopiesOptionIndex, 0u);
}

// DM_UPDATE writes one registry value holding the 160-byte tail, then sends a single broadcast
// with the printer's name. With the stored value erased, the index of 1 shows that the tail came
// from the defaults.
TEST_F(Merge, UpdateStoresTheTailAndAnnouncesIt) {
  printer_.printerData.erase(kPrivateDevmodeValue);  // the printer starts from the defaults
  std::vector<BYTE> input = Input();
  Copied(&input, DM_UPDATE | DM_COPY | DM_MODIFY);
  ASSERT_EQ(printer_.dataWrites, 1);
  const auto& stored = printer_.printerData.at(kPrivateDevmodeValue);
  EXPECT_EQ(stored.first, kRegBinary);
  ASSERT_EQ(stored.second.size(), 160u);
  EXPECT_EQ(ReadAt(stored.second.data(), offsetof(PrinterWideTail, CopiesOptionIndex), 4), 1u);
  ASSERT_EQ(printer_.broadcasts.size(), 1u);
  EXPECT_EQ(printer_.broadcasts[0], kTestPrinter);
}

// The same settings in the previous private layout: everything from
// Printer_flag on 4 bytes earlier, and no UvErrorIndex.
std::vector<BYTE> ToPreviousLayout(const std::vector<BYTE>& current) {
  // Leaves out bytes 23100 to 23103, which hold UvErrorIndex. The size drops from 23316 to 23312
  // and the signature moves from 23312 to 23308, where the check for the previous layout looks for
  // it.
  std::vector<BYTE> previous(current.begin(), current.begin() + 23100);
  previous.insert(previous.end(), current.begin() + 23104, current.end());
  WriteAt<WORD>(previous, offsetof(DEVMODEW, dmDriverExtra), kPreviousDriverExtraSize);
  return previous;
}

// The fields are set at their current offsets and then moved by ToPreviousLayout, so each must be
// found 4 bytes earlier if it lies behind the removed one. Different values in the byte fields,
// and untouched neighbours that must stay 255, reveal a read at a wrong offset.
TEST_F(Merge, PreviousLayoutIsReadAtItsOwnOffsets) {
  std::vector<BYTE> current = Input();
  current[offsetof(DriverDevmode, Print_side)] = 32;
  WriteAt<DWORD>(current, offsetof(DriverDevmode, UV_image[7].side), 2);
  // This 9 is lost in the conversion. If it appeared in the result, the merge would have read some
  // other field as UvErrorIndex.
  WriteAt<DWORD>(current, offsetof(DriverDevmode, UvErrorIndex), 9);
  WriteAt<DWORD>(current, offsetof(DriverDevmode, Printer_flag), 1);
  current[offsetof(DriverDevmode, Printer_ymc_level)] = 3;
  current[offsetof(DriverDevmode, Printer_uv_speedB)] = 4;
  current[offsetof(DriverDevmode, Encode_retry)] = 2;
  WriteAt<DWORD>(current, offsetof(DriverDevmode, AdminUser), 1);
  WriteAt<DWORD>(current, offsetof(DriverDevmode, Unit_turnover), 1);
  WriteAt<DWORD>(current, offsetof(DriverDevmode, Unit_setting), 1);
  current[offsetof(DriverDevmode, Laminate_mode)] = 1;
  WriteAt<DWORD>(current, offsetof(DriverDevmode, GfxColorFormat), 2);
  const std::vector<BYTE> previous = ToPreviousLayout(current);
  ASSERT_EQ(previous.size(), 23312u);
  // The size bit alone is set. Any further error would mean that the conversion damaged the input,
  // and the results below would prove nothing.
  ASSERT_EQ(GetDevmodeErrors(AsDevmode(previous), kTestPrinter), 0x08u);

  auto record = Merged(previous);
  const DriverDevmode& dm = record->Devmode;
  EXPECT_EQ(dm.Print_side, 32);
  EXPECT_EQ(dm.UV_image[7].side, 2u);
  EXPECT_EQ(dm.UvErrorIndex, 5u);  // the printer's
  EXPECT_EQ(dm.Printer_flag, 1u);
  EXPECT_EQ(dm.Printer_ymc_level, 3);
  EXPECT_EQ(dm.Printer_k_level, 255);
  EXPECT_EQ(dm.Printer_uv_speedB, 4);
  EXPECT_EQ(dm.Encode_retry, 2);
  EXPECT_EQ(dm.Encode_coercivity, 255);
  EXPECT_EQ(dm.AdminUser, 1u);
  EXPECT_EQ(dm.Unit_turnover, 1u);
  EXPECT_EQ(dm.Unit_setting, 1u);
  EXPECT_EQ(dm.Laminate_mode, 1);
  EXPECT_EQ(dm.GfxColorFormat, 3u);  // validated fields need the current layout
  EXPECT_EQ(dm.PaperSize, 256u);
}

}  // namespace
