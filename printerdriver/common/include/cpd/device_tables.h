// The printer's device tables: one bin, one resolution, one paper (the card)
// and one media type, with their look-ups. Rows past the end give 0 or an
// empty name.
#pragma once

#include <span>

#include "cpd/devmode_layout.h"

namespace cpd {

inline constexpr LONG kMaxCopies = 999;

int GetBinCount();
// At most 23 characters and a terminating zero (fewer when `out` is smaller).
void GetBinName(int row, std::span<WCHAR> out);
DWORD GetBinId(int row);
int FindBinIndex(DWORD binId);  // -1 when absent

int GetResolutionCount();
DWORD GetResolutionX(int row);
DWORD GetResolutionY(int row);
DWORD GetResolutionDiagonal(int row);

int GetPaperCount();
// At most out.size() - 1 characters and a terminating zero.
void GetPaperName(int row, std::span<WCHAR> out);
DWORD GetPaperId(int row);
int FindPaperIndex(DWORD paperId);  // -1 when absent
// Width and length in tenths of a millimetre; the custom paper (256) takes the
// record's custom size. FALSE for a row past the end.
BOOL GetPaperSize(const DevmodeWorkingRecord& record, int row, SIZE& size);
// The size the table itself gives a row (the custom paper's default size).
BOOL GetPaperRowSize(int row, SIZE& size);
BOOL GetMinPaperExtent(SIZE& size);
BOOL GetMaxPaperExtent(SIZE& size);

int GetMediaCount();
// At most 63 characters and a terminating zero.
void GetMediaName(int row, std::span<WCHAR> out);
DWORD GetMediaId(int row);
int FindMediaIndex(DWORD mediaId);  // -1 when absent

LONG GetMaxCopies();
// Stands for every capability list the printer does not have.
LONG GetUnsupportedCount();

}  // namespace cpd
