/*
 * Describes what the card printer offers (bins, resolutions, card sizes and media) as small
 * constant tables, and answers lookups by row number or by id. Callers usually turn an id into a
 * row with a Find function and pass that row to the getters. The tables are constant and hold no
 * state; only GetPaperSize also looks at a DEVMODE record, for the custom size.
 */
#include "cpd/device_tables.h"

#include "table_rows.h"

namespace cpd {
namespace {

struct BinRow {
  WCHAR name[24];
  DWORD id;
};
struct ResolutionRow {
  WCHAR name[32];
  DWORD x, y, diagonal;
};
struct PaperRow {
  WCHAR name[64];
  DWORD id, width, length, reserved;
};
struct MediaRow {
  WCHAR name[64];
  DWORD id;
};

constexpr BinRow kBinRows[] = {{u"Card Cassette", DMBIN_CASSETTE}, {u"", 0}};
// The DEVMODE stores a row number of this table as ResolutionIndex, so reordering rows changes
// what stored settings mean. The diagonal is the root of 300² + 300², about 424.
constexpr ResolutionRow kResolutionRows[] = {{u"300 dpi", 300, 300, 424}, {u"", 0, 0, 0}};
// Width and length reach dmPaperWidth and dmPaperLength unscaled. Those count tenths of a
// millimetre, so the card is 56.0 by 87.5 mm.
constexpr PaperRow kPaperRows[] = {{u"Standard", DMPAPER_USER, 560, 875, 0}, {u"", 0, 0, 0, 0}};
constexpr MediaRow kMediaRows[] = {{u"PVC", DMMEDIA_STANDARD}, {u"", 0}};

constexpr detail::RowTable kBins{kBinRows};
constexpr detail::RowTable kResolutions{kResolutionRows};
constexpr detail::RowTable kPapers{kPaperRows};
constexpr detail::RowTable kMedia{kMediaRows};

// The custom size may only be the card itself.
constexpr SIZE kCustomExtent = {560, 875};

}  // namespace

int GetBinCount() { return kBins.Count(); }
// The limit of 23 is the 24-character name field less its terminator; the media names use 63 of 64
// in the same way.
void GetBinName(int row, std::span<WCHAR> out) { kBins.Name(row, 23, out); }
DWORD GetBinId(int row) { return kBins.Get(row, &BinRow::id); }
int FindBinIndex(DWORD binId) { return kBins.Find(&BinRow::id, binId); }

int GetResolutionCount() { return kResolutions.Count(); }
DWORD GetResolutionX(int row) { return kResolutions.Get(row, &ResolutionRow::x); }
DWORD GetResolutionY(int row) { return kResolutions.Get(row, &ResolutionRow::y); }
DWORD GetResolutionDiagonal(int row) { return kResolutions.Get(row, &ResolutionRow::diagonal); }

int GetPaperCount() { return kPapers.Count(); }
void GetPaperName(int row, std::span<WCHAR> out) { kPapers.Name(row, out.size(), out); }
DWORD GetPaperId(int row) { return kPapers.Get(row, &PaperRow::id); }
int FindPaperIndex(DWORD paperId) { return kPapers.Find(&PaperRow::id, paperId); }

BOOL GetPaperRowSize(int row, SIZE& size) {
  const PaperRow* r = kPapers.At(row);
  // For an unknown row `size` keeps its old value, so callers set a fallback beforehand.
  if (!r) return FALSE;
  size.cx = static_cast<LONG>(r->width);
  size.cy = static_cast<LONG>(r->length);
  return TRUE;
}

BOOL GetPaperSize(const DevmodeWorkingRecord& record, int row, SIZE& size) {
  if (!GetPaperRowSize(row, size)) return FALSE;
  // The custom row takes its size from the record, not the table: a stored width of 540 is
  // returned as 540, although the row says 560. No limits are applied here.
  if (GetPaperId(row) == DMPAPER_USER) {
    size.cx = static_cast<LONG>(record.Devmode.CustomPaperWidth);
    size.cy = static_cast<LONG>(record.Devmode.CustomPaperLength);
  }
  return TRUE;
}

BOOL GetMinPaperExtent(SIZE& size) {
  // Minimum and maximum are the same extent and repeat the numbers of the DMPAPER_USER row, so a
  // new card size has to be entered in both places.
  size = kCustomExtent;
  return TRUE;
}
BOOL GetMaxPaperExtent(SIZE& size) {
  size = kCustomExtent;
  return TRUE;
}

int GetMediaCount() { return kMedia.Count(); }
void GetMediaName(int row, std::span<WCHAR> out) { kMedia.Name(row, 63, out); }
DWORD GetMediaId(int row) { return kMedia.Get(row, &MediaRow::id); }
int FindMediaIndex(DWORD mediaId) { return kMedia.Find(&MediaRow::id, mediaId); }

LONG GetMaxCopies() { return kMaxCopies; }
LONG GetUnsupportedCount() { return -1; }

}  // namespace cpd
