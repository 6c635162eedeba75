/*
 * Pins the device tables, the option tables and the number conversions beside them to literal
 * expected values, so a changed row, row order or rounding fails here. Lookups are checked in both
 * directions: a Find function turns a stored value into a row, and a Get function turns that row
 * back into the value or its name. A value missing from a known table gives row -1, while an
 * unknown option list behaves differently and has its own cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpd/device_tables.h"
#include "cpd/option_tables.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

using namespace cpd;

class Tables : public zrt::testing::TempRootTest {};

// Copies up to the terminator, so comparisons look at characters and not at array addresses; the
// buffer must be terminated.
std::u16string Text(const WCHAR* buffer) { return buffer; }

TEST_F(Tables, DeviceTablesHoldTheCardAndFindNothingElse) {
  EXPECT_EQ(GetPaperCount(), 1);
  EXPECT_EQ(FindPaperIndex(256), 0);
  EXPECT_EQ(FindPaperIndex(9), -1);
  EXPECT_EQ(FindBinIndex(14), 0);
  EXPECT_EQ(FindBinIndex(15), -1);
  EXPECT_EQ(FindMediaIndex(1), 0);
  EXPECT_EQ(FindMediaIndex(2), -1);
  EXPECT_EQ(GetResolutionCount(), 1);
  EXPECT_EQ(GetResolutionX(0), 300u);
  EXPECT_EQ(GetResolutionY(0), 300u);
  // 300 dpi on both axes gives 300 * sqrt(2) = 424.26, expected as 424.
  EXPECT_EQ(GetResolutionDiagonal(0), 424u);
  // Rows past the end read as absent rather than beyond the table.
  EXPECT_EQ(GetResolutionX(1), 0u);
  EXPECT_EQ(GetPaperId(-1), 0u);
  EXPECT_EQ(GetMaxCopies(), 999);
  EXPECT_EQ(GetUnsupportedCount(), -1);
}

TEST_F(Tables, NamesAreCutToTheirBuffers) {
  WCHAR bin[24];
  GetBinName(0, bin);
  EXPECT_EQ(Text(bin), u"Card Cassette");
  // Room for four characters and the terminator, so the name is cut to "Stan".
  WCHAR small[5];
  GetPaperName(0, small);
  EXPECT_EQ(Text(small), u"Stan");
  WCHAR media[64];
  GetMediaName(0, media);
  EXPECT_EQ(Text(media), u"PVC");
  // Filled beforehand to prove that a missing row overwrites the buffer with an empty string.
  WCHAR none[8] = u"junk";
  GetMediaName(3, none);
  EXPECT_EQ(Text(none), u"");
}

TEST_F(Tables, CustomPaperTakesTheRecordsSize) {
  DevmodeWorkingRecord record{};
  record.Devmode.CustomPaperWidth = 560;
  record.Devmode.CustomPaperLength = 875;
  SIZE size{};
  ASSERT_TRUE(GetPaperSize(record, 0, size));
  EXPECT_EQ(size.cx, 560);
  EXPECT_EQ(size.cy, 875);
  // 500 is below the minimum width of 560 checked further down, and it still comes back unchanged:
  // the size is not clamped to the extents.
  record.Devmode.CustomPaperWidth = 500;
  ASSERT_TRUE(GetPaperSize(record, 0, size));
  EXPECT_EQ(size.cx, 500);
  EXPECT_FALSE(GetPaperSize(record, 1, size));
  SIZE lo{}, hi{};
  EXPECT_TRUE(GetMinPaperExtent(lo));
  EXPECT_TRUE(GetMaxPaperExtent(hi));
  EXPECT_EQ(lo.cx, 560);
  EXPECT_EQ(hi.cy, 875);
}

struct OptionCase {
  int listType;
  LONG value;
  int row;  // expected FindOptionListIndex
  // Null where no row matches or the list is unknown; the name and value checks are then skipped.
  const char16_t* name;
};

TEST_F(Tables, OptionListsKeepTheirRowOrder) {
  const OptionCase cases[] = {
      {kCoercivityList, 0, 0, u"Lo-Co"},         {kCoercivityList, 255, 2, u"Default"},
      {kLaminateModeList, 1, 0, u"Pass through"}, {kLaminateModeList, 0, 1, u"Laminate"},
      {kUvSideList, 2, 1, u"2. Back"},           {kMacPositionList, 2, 1, u"Lower Left"},
      {kRetransferPanelList, 3, 2, u"2 Panels"}, {kWriteRetryList, 255, 4, u"Default"},
      {kWriteRetryList, 7, -1, nullptr},         {kInlineTypeList, 3, 3, u"Type C"},
      {0, 1, 0, nullptr},                        {8, 1, 0, nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "list " << c.listType << " value " << c.value);
    // Lists 0 and 8 do not exist, yet the lookup answers row 0 and not -1, so the index alone does
    // not prove that a list has such a row.
    EXPECT_EQ(FindOptionListIndex(c.value, c.listType), c.row);
    if (!c.name) continue;
    WCHAR name[260] = {};
    GetOptionListName(c.row, name, c.listType);
    EXPECT_EQ(Text(name), c.name);
    EXPECT_EQ(GetOptionListValue(c.row, c.listType), c.value);
  }
  // Indexed by list type; the zeros at both ends are the unknown types 0 and 8.
  const int counts[] = {0, 3, 3, 2, 2, 3, 5, 4, 0};
  for (int type = 0; type <= 8; ++type) EXPECT_EQ(GetOptionListCount(type), counts[type]) << type;
  // An unknown list leaves the buffer as it was, unlike a missing media row, which empties it.
  WCHAR untouched[4] = u"abc";
  GetOptionListName(0, untouched, 9);
  EXPECT_EQ(Text(untouched), u"abc");
}

TEST_F(Tables, PrintModeAndAreaTables) {
  // Values jump from 3 to 17, so a row number cannot stand in for a mode value.
  const LONG modes[] = {1, 2, 3, 17, 18, 19};
  ASSERT_EQ(GetPrintModeCount(), 6);
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(GetPrintModeValue(row), modes[row]);
    EXPECT_EQ(FindPrintModeIndex(modes[row]), row);
  }
  EXPECT_EQ(FindPrintModeIndex(4), -1);
  WCHAR name[260];
  GetPrintModeName(5, name);
  EXPECT_EQ(Text(name), u"6. YMCK+UV");
  EXPECT_EQ(FindAreaInkIndex(1), 0);
  GetAreaInkName(0, name);
  EXPECT_EQ(Text(name), u"1. Peeloff");
  EXPECT_EQ(GetAreaSideValue(1), 2);
  EXPECT_EQ(FindAreaSideIndex(3), -1);
}

TEST_F(Tables, PaperGeometryOfTheCard) {
  ASSERT_EQ(FindPaperGeometryIndex(256), 0);
  EXPECT_EQ(FindPaperGeometryIndex(257), -1);
  EXPECT_EQ(GetPaperGeometryId(0), 256);
  const PaperGeometryRow* row = GetPaperGeometry(0);
  // Stops the test here on null, because the following lines dereference the row.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->shortMm10, 560);
  EXPECT_EQ(row->longMm10, 875);
  EXPECT_EQ(row->shortIn100, 220);
  EXPECT_EQ(row->longIn100, 344);
  // Plain conversion at 300 dpi would give 661 and 1033 dots for 56.0 and 87.5 mm, so the dot
  // fields cannot be derived from the millimetre fields.
  EXPECT_EQ(row->shortDots, 664);
  EXPECT_EQ(row->longDots, 1036);
  EXPECT_EQ(GetPaperGeometry(1), nullptr);
}

TEST_F(Tables, MillimetreAndDotConversions) {
  struct Case {
    LONG hundredths, dots, back;
  };
  // At 300 dpi, 1000 hundredths are 1000 * 300 / 2540 = 118.1, so 118 dots. The way back rounds to
  // nearest: 1032 * 2540 / 300 = 8737.6 becomes 8738, which truncation would miss.
  const Case cases[] = {
      {1000, 118, 999},   // 10.00 mm comes back as 9.99 mm
      {29, 3, 25},        // 0.29 mm
      {8740, 1032, 8738}, // the card's long side
      {5600, 661, 5596},  // the card's short side
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HundredthsMmToDots(c.hundredths), c.dots) << c.hundredths;
    EXPECT_EQ(DotsToHundredthsMm(c.dots), c.back) << c.dots;
  }
}

struct ParseCase {
  const char16_t* text;
  double value;
};

TEST_F(Tables, DecimalParser) {
  // Rejected text is expected as -1.0. Leading blanks pass but trailing ones do not, and a lone
  // sign counts as zero. The bound follows from the factor 100: 2147483600 fits a 32-bit LONG,
  // 2147483700 does not.
  const ParseCase cases[] = {
      {u"12.5", 12.5},   {u".5", 0.5},      {u"3.", 3.0},     {u"+", 0.0},      {u" 7", 7.0},
      {u"7 ", -1.0},     {u"1,5", -1.0},    {u"", -1.0},      {u"   ", -1.0},   {u"1.2.3", -1.0},
      {u"12x", -1.0},    {u"--1", -1.0},    {u"-3.25", -3.25}, {u"87.40", 87.40},
      // Hundredths must fit a LONG.
      {u"21474836", 21474836.0}, {u"21474837", -1.0}, {u"-21474836", -21474836.0}, {u"-21474837", -1.0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(zrt::to_utf8(c.text));
    EXPECT_DOUBLE_EQ(ParseDecimalNumber(c.text), c.value);
  }
  EXPECT_EQ(ParseDecimalNumber(nullptr), -1.0);
  const double minus = ParseDecimalNumber(u"-");
  EXPECT_EQ(minus, 0.0);
  // Negative zero compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(minus));
  // 0.29 is just below 0.29 and truncates to 28 hundredths.
  EXPECT_EQ(ToHundredths(ParseDecimalNumber(u"0.29")), 28);
  // So many digits that the value is no longer finite.
  std::u16string huge(400, u'9');
  EXPECT_EQ(ParseDecimalNumber(huge.c_str()), -1.0);
  std::u16string tiny = u"0." + std::u16string(400, u'0') + u"1";
  // A value too small for a double underflows to zero and is accepted, whereas the overflow above
  // is rejected.
  EXPECT_EQ(ParseDecimalNumber(tiny.c_str()), 0.0);
}

}  // namespace
