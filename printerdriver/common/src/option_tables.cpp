/*
 * Holds the driver's fixed option lists and paper geometry, and converts between millimetres, dots
 * and typed numbers. Each list is a constant array ending at a row with an empty name, wrapped in
 * a table that offers count, name, value and search by row. Three lists have functions of their
 * own, counting the paper geometry as one would be wrong here: print modes, area inks and area
 * sides do, while the other seven are reached through a list type from 1 to 7. A row number is a
 * position in a list and not the stored value, so callers convert between the two with the Find
 * and Value functions.
 */
#include "cpd/option_tables.h"

#include <cmath>
#include <cstdint>

#include "table_rows.h"

namespace cpd {
namespace {

constexpr size_t kMaxNameChars = 259;

// A mode with UV has the value of the plain mode plus 16: YMC is 1 and YMC+UV is 17. The closing
// row is not counted, so this list has six entries.
constexpr OptionListRow kPrintModeRows[] = {
    {u"1. YMC", 1},     {u"2. K", 2},     {u"3. YMCK", 3}, {u"4. YMC+UV", 17},
    {u"5. K+UV", 18},   {u"6. YMCK+UV", 19}, {u"", 0},
};
constexpr OptionListRow kAreaInkRows[] = {{u"1. Peeloff", 1}, {u"2. YMCK", 2}, {u"", 0}};
constexpr OptionListRow kAreaSideRows[] = {{u"1. Front", 1}, {u"2. Back", 2}, {u"", 0}};

constexpr OptionListRow kCoercivityRows[] = {{u"Lo-Co", 0}, {u"Hi-Co", 1}, {u"Default", 255}, {u"", 0}};
// Row and value differ here: row 0 has value 1 and row 1 has value 0. The 0 in the closing row is
// never matched, as a search stops before it.
constexpr OptionListRow kLaminateModeRows[] = {
    {u"Pass through", 1}, {u"Laminate", 0}, {u"Default", 255}, {u"", 0}};
constexpr OptionListRow kUvSideRows[] = {{u"1. Front", 1}, {u"2. Back", 2}, {u"", 0}};
constexpr OptionListRow kMacPositionRows[] = {{u"Upper Right", 1}, {u"Lower Left", 2}, {u"", 0}};
constexpr OptionListRow kRetransferPanelRows[] = {
    {u"Auto", 1}, {u"1 Panel", 2}, {u"2 Panels", 3}, {u"", 0}};
constexpr OptionListRow kWriteRetryRows[] = {
    {u"0", 0}, {u"1", 1}, {u"2", 2}, {u"3", 3}, {u"Default", 255}, {u"", 0}};
constexpr OptionListRow kInlineTypeRows[] = {
    {u"None", 0}, {u"Default", 1}, {u"Type B", 2}, {u"Type C", 3}, {u"", 0}};

constexpr PaperGeometryRow kPaperGeometryRows[] = {
    {u"Standard", 256, 560, 875, 220, 344, 664, 1036},
    {u"", 0, 0, 0, 0, 0, 0, 0},
};

// An option table seen through its four accessors.
struct OptionTable : detail::RowTable<OptionListRow> {
  void Name(int row, std::span<WCHAR> out) const { RowTable::Name(row, kMaxNameChars, out); }
  LONG Value(int row) const { return Get(row, &OptionListRow::value); }
  int Find(LONG value) const { return RowTable::Find(&OptionListRow::value, value); }
};

constexpr OptionTable kPrintModes{kPrintModeRows};
constexpr OptionTable kAreaInks{kAreaInkRows};
constexpr OptionTable kAreaSides{kAreaSideRows};
// The position sets the public list type: the first entry is type 1, the last type 7. Reordering
// the entries changes which list an existing caller gets.
constexpr OptionTable kOptionLists[] = {
    {kCoercivityRows},      {kLaminateModeRows}, {kUvSideRows},     {kMacPositionRows},
    {kRetransferPanelRows}, {kWriteRetryRows},   {kInlineTypeRows},
};

constexpr detail::RowTable kPaperGeometry{kPaperGeometryRows};

// Types count from 1; anything outside the array gives null, which the four functions below turn
// into a neutral result.
const OptionTable* OptionList(int listType) {
  if (listType < 1 || listType > static_cast<int>(std::size(kOptionLists))) return nullptr;
  return &kOptionLists[listType - 1];
}

}  // namespace

int GetPrintModeCount() { return kPrintModes.Count(); }
void GetPrintModeName(int row, std::span<WCHAR> out) { kPrintModes.Name(row, out); }
LONG GetPrintModeValue(int row) { return kPrintModes.Value(row); }
int FindPrintModeIndex(LONG value) { return kPrintModes.Find(value); }

int GetAreaInkCount() { return kAreaInks.Count(); }
void GetAreaInkName(int row, std::span<WCHAR> out) { kAreaInks.Name(row, out); }
LONG GetAreaInkValue(int row) { return kAreaInks.Value(row); }
int FindAreaInkIndex(LONG value) { return kAreaInks.Find(value); }

int GetAreaSideCount() { return kAreaSides.Count(); }
void GetAreaSideName(int row, std::span<WCHAR> out) { kAreaSides.Name(row, out); }
LONG GetAreaSideValue(int row) { return kAreaSides.Value(row); }
int FindAreaSideIndex(LONG value) { return kAreaSides.Find(value); }

int GetOptionListCount(int listType) {
  const OptionTable* t = OptionList(listType);
  return t ? t->Count() : 0;
}
// An unknown list type leaves the buffer as it was, while a row outside a known list writes an
// empty name.
void GetOptionListName(int row, std::span<WCHAR> out, int listType) {
  if (const OptionTable* t = OptionList(listType)) t->Name(row, out);
}
LONG GetOptionListValue(int row, int listType) {
  const OptionTable* t = OptionList(listType);
  return t ? t->Value(row) : 0;
}
// An unknown list type gives 0, but a value missing from a known list gives -1.
int FindOptionListIndex(LONG value, int listType) {
  const OptionTable* t = OptionList(listType);
  return t ? t->Find(value) : 0;
}

int FindPaperGeometryIndex(LONG paperId) { return kPaperGeometry.Find(&PaperGeometryRow::paperId, paperId); }
LONG GetPaperGeometryId(int row) { return kPaperGeometry.Get(row, &PaperGeometryRow::paperId); }
// The pointer leads into the constant table, so it stays valid and must not be freed; a row
// outside the table gives null.
const PaperGeometryRow* GetPaperGeometry(int row) { return kPaperGeometry.At(row); }

// At 300 dots per 2540 hundredths, adding half the divisor rounds a non-negative length to the
// nearest dot: 8560 gives 2569270 / 2540 = 1011. The product is formed in 64 bits because it can
// exceed a LONG.
LONG HundredthsMmToDots(LONG hundredths) {
  return static_cast<LONG>((static_cast<int64_t>(hundredths) * 300 + 1270) / 2540);
}
// The inverse, rounded the same way: 1011 dots give 2568090 / 300 = 8560.
LONG DotsToHundredthsMm(LONG dots) { return static_cast<LONG>((static_cast<int64_t>(dots) * 2540 + 150) / 300); }

// Accepts leading spaces, one sign, digits and a point with more digits; null, blank or other text
// gives -1.
double ParseDecimalNumber(const WCHAR* text) {
  constexpr double kBad = -1.0;
  if (!text) return kBad;
  const WCHAR* p = text;
  while (*p == u' ') ++p;
  if (*p == 0) return kBad;
  double sign = 1.0;
  if (*p == u'+' || *p == u'-') {
    if (*p == u'-') sign = -1.0;
    ++p;
  }
  double value = 0.0;
  double divisor = 1.0;
  while (*p >= u'0' && *p <= u'9') value = value * 10.0 + (*p++ - u'0');
  if (*p == u'.') {
    ++p;
    while (*p >= u'0' && *p <= u'9') {
      // Fraction digits go on building one whole number while the divisor counts their places, so
      // 12.5 becomes 125 / 10. Dividing once at the end avoids adding up rounding errors.
      value = value * 10.0 + (*p++ - u'0');
      divisor *= 10.0;
    }
  }
  // Anything left over, even a trailing space or a unit, rejects the whole text.
  if (*p != 0) return kBad;
  const double result = sign * value / divisor;
  // Callers keep hundredths in a LONG; a value beyond it would be undefined there.
  const double hundredths = result * 100.0;
  // A very long run of digits can reach infinity, hence the finite test.
  if (!std::isfinite(result) || !(hundredths > -2147483649.0 && hundredths < 2147483648.0)) return kBad;
  return result;
}

LONG ToHundredths(double millimetres) {
  const double h = millimetres * 100.0;
  // The open limits admit whatever truncates into a LONG, such as 2147483647.9. Written as a
  // negation, the test also turns NaN away.
  if (!(h > -2147483649.0 && h < 2147483648.0)) return -1;
  // The cast drops the fraction: 85.609 gives 8560, not 8561.
  return static_cast<LONG>(h);
}

}  // namespace cpd
