// Fixed option tables of the property pages, the card geometry and the parser
// of millimetre texts typed into the dialogs.
#pragma once

#include <span>

#include "win/types.h"

namespace cpd {

struct OptionListRow {
  WCHAR name[64];
  LONG value;
};
static_assert(sizeof(OptionListRow) == 132);

// Option lists by their list type.
enum OptionListType : int {
  kCoercivityList = 1,
  kLaminateModeList = 2,
  kUvSideList = 3,
  kMacPositionList = 4,
  kRetransferPanelList = 5,
  kWriteRetryList = 6,
  kInlineTypeList = 7,
};

// Names: at most 259 characters (fewer when `out` is smaller) and a zero.
int GetPrintModeCount();
void GetPrintModeName(int row, std::span<WCHAR> out);
LONG GetPrintModeValue(int row);
int FindPrintModeIndex(LONG value);  // -1 when no row holds it

int GetAreaInkCount();
void GetAreaInkName(int row, std::span<WCHAR> out);
LONG GetAreaInkValue(int row);
int FindAreaInkIndex(LONG value);

int GetAreaSideCount();
void GetAreaSideName(int row, std::span<WCHAR> out);
LONG GetAreaSideValue(int row);
int FindAreaSideIndex(LONG value);

// A list type outside 1..7 gives 0 rows, writes no name, value 0 and index 0.
int GetOptionListCount(int listType);
void GetOptionListName(int row, std::span<WCHAR> out, int listType);
LONG GetOptionListValue(int row, int listType);
int FindOptionListIndex(LONG value, int listType);

// Card sizes in tenths of a millimetre, hundredths of an inch and dots at
// 300 dpi. The card lies in landscape: X and widths run along the long side.
struct PaperGeometryRow {
  WCHAR name[64];
  LONG paperId;
  LONG shortMm10, longMm10;
  LONG shortIn100, longIn100;
  LONG shortDots, longDots;
};

int FindPaperGeometryIndex(LONG paperId);  // -1 when absent
LONG GetPaperGeometryId(int row);
const PaperGeometryRow* GetPaperGeometry(int row);  // null past the end

// The four fixed option tables of the printer-wide settings.
inline constexpr LONG kNupOptionValues[] = {1, 2};
inline constexpr LONG kPageOrderOptionValues[] = {1, 2};
inline constexpr LONG kCollateOptionValues[] = {1, 2};
inline constexpr LONG kCopiesOptionValues[] = {3, 2};
// The value of an option row; 0 for a row the table lacks (only a damaged
// stored setting holds one).
inline LONG GetOptionValue(std::span<const LONG> values, DWORD index) {
  return index < values.size() ? values[index] : 0;
}

// Lengths are typed in hundredths of a millimetre and kept in dots at 300 dpi.
LONG HundredthsMmToDots(LONG hundredths);
LONG DotsToHundredthsMm(LONG dots);

// The number in a millimetre text, or -1.0 when the text is not a number, is
// not finite, or its hundredths do not fit a LONG.
double ParseDecimalNumber(const WCHAR* text);
// Hundredths of a millimetre of a parsed number, truncated toward zero.
LONG ToHundredths(double millimetres);

}  // namespace cpd
