// The per-device record: how it is built from the job's DEVMODE and the
// printer's stored settings, and what it tells the engine about the device.
#include <algorithm>
#include <cstring>
#include <new>

#include "cpd/device_tables.h"
#include "cpd/merge.h"
#include "cpd/option_tables.h"
#include "cpd/text_copy.h"
#include "gfx_pdev.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/memory.h"

namespace cpdgfx {
namespace {

// Replace the computed dot size when the DEVMODE sets FixedDotPage. The long one is the height in
// portrait and the width in landscape, and neither depends on the paper or the resolution.
constexpr LONG kFixedPageLong = 1036;
constexpr LONG kFixedPageShort = 664;

// The halftone description of the formats that print.
constexpr DEVHTINFO kBuiltInHalftone = {
    2, 7, 0,
    {
        {6810, 3050, 0},   // red
        {2260, 6550, 0},   // green
        {1810, 500, 0},    // blue
        {2000, 2450, 0},   // cyan
        {5210, 2100, 0},   // magenta
        {4750, 5100, 0},   // yellow
        {3324, 3474, 10000},  // alignment white
        10000, 10000, 10000,  // red, green, blue gamma
        1422, 952,  // magenta and yellow in cyan dye
        787, 495,   // cyan and yellow in magenta dye
        324, 248,   // cyan and magenta in yellow dye
    },
};
constexpr COLORADJUSTMENT kBuiltInColorAdjust = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// Decides where BuildDeviceDescription takes halftone data from: built-in tables for these two
// formats, the DEVMODE for the others.
bool PrintingFormat(DWORD gfxColorFormat) { return gfxColorFormat == 2 || gfxColorFormat == 3; }

// Clears the whole font first, so every field not set here is zero whatever the record held
// before.
void SetFont(LOGFONTW& font, LONG height, BYTE charSet, BYTE pitchAndFamily, std::u16string_view face) {
  font = {};
  font.lfHeight = height;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = charSet;
  font.lfOutPrecision = 2;
  font.lfClipPrecision = 1;
  font.lfPitchAndFamily = pitchAndFamily;
  cpd::CopyBoundedText(face, LF_FACESIZE - 1, font.lfFaceName);
}

// Needs BuildDeviceDescription to have run: geometry, band direction and font heights come from
// its orientation and resolutions, and the palette from its ColorFormat.
BOOL InitPdev(GfxPdev& pdev, std::u16string_view printerName, HANDLE hPrinter) {
  cpd::CopyBoundedText(printerName, std::size(pdev.PrinterName) - 1, pdev.PrinterName);
  ComputePageGeometry(pdev);
  InitBandParameters(pdev);
  InitDefaultFonts(pdev);
  pdev.hPrinter = hPrinter;
  pdev.hdev = nullptr;
  // The only step here that can fail. CreatePdev then hands the record to FreePdev, which skips a
  // null palette.
  pdev.Palette = EngCreatePalette(pdev.ColorFormat == 2 ? PAL_RGB : PAL_BGR, 0, nullptr, 0, 0, 0);
  if (!pdev.Palette) return FALSE;
  pdev.PageCount = pdev.PassCounter = 0;
  std::fill(std::begin(pdev.BandTable), std::end(pdev.BandTable), BandRecord{});
  pdev.SpoolHeld = pdev.SpoolState = 0;
  pdev.PageStateOrientation = pdev.PageOrientation;
  pdev.PageStateDpi[0] = pdev.DpiX;
  pdev.PageStateDpi[1] = pdev.DpiY;
  pdev.PageStateDpi[2] = pdev.DpiDiagonal;
  return TRUE;
}

}  // namespace

// Reads the record itself, so a pointer that is not null must lead to readable memory of a
// record's size. The size check also refuses a record built with a different layout.
bool IsValidPdev(const void* p) {
  if (!p) return false;
  const auto* pdev = static_cast<const GfxPdev*>(p);
  return pdev->LeadTag == kPdevTag && pdev->Size == sizeof(GfxPdev) && pdev->TrailTag == kPdevTag;
}

void InvalidRecord() { SetLastError(ERROR_INVALID_PARAMETER); }

GfxPdev* PdevOf(DHPDEV dhpdev) {
  return IsValidPdev(dhpdev) ? reinterpret_cast<GfxPdev*>(dhpdev) : nullptr;
}

GfxPdev* PdevOf(SURFOBJ* pso) { return pso ? PdevOf(pso->dhpdev) : nullptr; }

// Builds a record in stages, each relying on the one before: memory, merged DEVMODE, tags, device
// description, page and palette state, then the enable stage. Returns null on failure, with
// nothing left allocated for the caller to free.
GfxPdev* CreatePdev(const DEVMODEW* pdm, cpd::PrinterAccess& access, std::u16string_view printerName,
                    HANDLE hPrinter) {
  void* block = GlobalAlloc(GPTR, sizeof(GfxPdev));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Constructed in place in GlobalAlloc memory, so it must end with an explicit destructor call
  // and GlobalFree, as FreePdev does, and not with delete.
  auto* pdev = ::new (block) GfxPdev{};
  // Points into the record's own copy of the DEVMODE, so a record must not be copied or moved byte
  // by byte: the copy would still point at the old one.
  pdev->pDevmode = &pdev->Devmode;
  const std::u16string name(printerName);
  if (!cpd::GetMergedDevmode(pdev->Devmode, pdm, access, name.c_str())) {
    GlobalFree(block);
    return nullptr;
  }
  // Set only once the merged DEVMODE is in place; until then IsValidPdev refuses the record.
  pdev->LeadTag = pdev->TrailTag = kPdevTag;
  pdev->Size = sizeof(GfxPdev);
  // The order matters, and the first failure skips the rest. From here on, failure goes through
  // FreePdev, because a palette may already exist.
  if (!BuildDeviceDescription(*pdev) || !InitPdev(*pdev, printerName, hPrinter) ||
      !OnDriverStage(*pdev, access, kStageEnablePdev)) {
    FreePdev(pdev);
    return nullptr;
  }
  return pdev;
}

void FreePdev(GfxPdev* pdev) {
  if (!pdev) return;
  // Planes are kept by the record's address, so they must go before the memory does. Otherwise a
  // later record at the same address would pick up this one's planes.
  ReleasePagePlanes(*pdev);
  DeletePageSurface(*pdev);
  if (pdev->Palette) EngDeletePalette(pdev->Palette);
  pdev->LeadTag = pdev->TrailTag = 0;  // a stale pointer is refused, not used
  pdev->~GfxPdev();                    // the encoding queue owns memory
  GlobalFree(pdev);
}

// Derives orientation, resolutions, colour format and capability flags from the merged DEVMODE. It
// clears them first, because the flags are built up with OR further down.
BOOL BuildDeviceDescription(GfxPdev& pdev) {
  const cpd::DriverDevmode& dm = Dm(pdev);
  pdev.PageOrientation = pdev.DpiX = pdev.DpiY = pdev.DpiDiagonal = 0;
  pdev.HalftoneInfo = {};
  pdev.DeviceColorAdjust = {};
  pdev.PdevCopies = pdev.SpoolCapacity = pdev.SurfaceKind = pdev.ColorFormat = pdev.CapsFlags = 0;

  // Any orientation other than portrait counts as landscape.
  pdev.PageOrientation = dm.Orientation == DMORIENT_PORTRAIT ? 1 : 2;
  const int row = static_cast<int>(dm.ResolutionIndex);
  pdev.DpiX = cpd::GetResolutionX(row);
  pdev.DpiY = cpd::GetResolutionY(row);
  pdev.DpiDiagonal = cpd::GetResolutionDiagonal(row);

  const DWORD format = dm.GfxColorFormat;
  if (PrintingFormat(format)) {
    pdev.HalftoneInfo = kBuiltInHalftone;
    pdev.DeviceColorAdjust = kBuiltInColorAdjust;
    // The option, not the format, picks the channel order: format 2 with a nonzero option still
    // gives ColorFormat 3, which BuildPagePlanes reads as BGR and InitPdev turns into a BGR
    // palette.
    pdev.ColorFormat = dm.GfxColorOption ? 3 : 2;
    pdev.CapsFlags = kCapsColorAdjust;
  } else {
    pdev.HalftoneInfo = pdev.pDevmode->Tail.DevHtInfo;
    pdev.DeviceColorAdjust = dm.ColorAdjust;
    pdev.ColorFormat = format;
    // Only formats 0 and 1 are plain, and only they can carry the mono flag; formats above 3 get
    // colour adjustment alone.
    pdev.CapsFlags = format <= 1 ? (kCapsColorAdjust | kCapsPlainFormat | (dm.GfxMonoOption ? kCapsMono : 0))
                                 : kCapsColorAdjust;
  }
  // Mode 2 counts only at option level 0; at other levels neither halftone flag is set.
  if (dm.GfxHalftoneMode == 1)
    pdev.CapsFlags |= kCapsHalftone1;
  else if (dm.GfxHalftoneMode == 2 && dm.GfxOptionLevel == 0)
    pdev.CapsFlags |= kCapsHalftone2;
  switch (dm.GfxOptionMode) {
    case 1: pdev.CapsFlags |= kCapsStretchOption1; break;
    case 2: pdev.CapsFlags |= kCapsStretchOption2; break;
    case 3: pdev.CapsFlags |= kCapsStretchOption3; break;
    default: break;
  }
  pdev.PdevCopies = dm.Copies;
  pdev.SpoolCapacity = kSpoolCapacity;
  pdev.SurfaceKind = 1;
  return TRUE;
}

// Works out the page in tenths of a millimetre and in dots, for the orientation already in the
// record. The whole page is printable, so the offsets keep the zero they are cleared to.
void ComputePageGeometry(GfxPdev& pdev) {
  const cpd::DriverDevmode& dm = Dm(pdev);
  SIZE paper{};
  int row = cpd::FindPaperIndex(dm.PaperSize);
  // A paper size not in the table is treated as the first row.
  if (row < 0) row = 0;
  cpd::GetPaperSize(*pdev.pDevmode, row, paper);
  const bool portrait = pdev.PageOrientation == 1;
  PageGeometry& g = pdev.Geometry;
  g = {};
  g.PageWidthMm10 = portrait ? paper.cx : paper.cy;
  g.PageHeightMm10 = portrait ? paper.cy : paper.cx;
  g.PrintableWidthMm10 = g.PageWidthMm10;
  g.PrintableHeightMm10 = g.PageHeightMm10;
  // The resolutions swap along with the paper's sides, so each side keeps its own resolution when
  // the page turns.
  const LONG resX = static_cast<LONG>(portrait ? pdev.DpiX : pdev.DpiY);
  const LONG resY = static_cast<LONG>(portrait ? pdev.DpiY : pdev.DpiX);
  // An inch is 254 tenths of a millimetre. The division drops the fraction: 860 at 300 dpi is
  // 258000 / 254, giving 1015 dots.
  g.PageWidthDots = g.PageWidthMm10 * resX / 254;
  g.PageHeightDots = g.PageHeightMm10 * resY / 254;
  // Only the dot sizes change; the millimetre sizes still describe the paper. This must come
  // before the printable sizes are copied below.
  if (dm.FixedDotPage) {
    g.PageWidthDots = portrait ? kFixedPageShort : kFixedPageLong;
    g.PageHeightDots = portrait ? kFixedPageLong : kFixedPageShort;
  }
  g.PrintableWidthDots = g.PageWidthDots;
  g.PrintableHeightDots = g.PageHeightDots;
}

void InitBandParameters(GfxPdev& pdev) {
  const cpd::DriverDevmode& dm = Dm(pdev);
  pdev.Bands = {};
  // Formats above 3 leave every band parameter zero.
  if (dm.GfxColorFormat > 3) return;
  pdev.Bands.MinBandCount = pdev.Bands.MaxBandCount = 1;
  pdev.Bands.ScanLineAlignment = 4;
  if (pdev.PageOrientation == 1)
    pdev.Bands.Direction = kBandPortrait;
  else
    pdev.Bands.Direction = dm.LandscapeRotate270 ? kBandLandscape270 : kBandLandscape;
}

void InitDefaultFonts(GfxPdev& pdev) {
  // Ten points in dots, rounded up: at 300 dpi, 3071 / 72 gives 42. A negative lfHeight asks for
  // character height rather than cell height.
  const LONG height = -static_cast<LONG>((pdev.DpiX * 10 + 71) / 72);
  SetFont(pdev.DefaultFont, height, SHIFTJIS_CHARSET, 17, u"\uFF2D\uFF33 \u660E\u671D");
  SetFont(pdev.AnsiVarFont, height, ANSI_CHARSET, 34, u"Helvetica");
  SetFont(pdev.AnsiFixFont, height, ANSI_CHARSET, 49, u"Courier");
}

// Reports the finished geometry and halftone data to the engine, so the record must have been
// through BuildDeviceDescription and ComputePageGeometry.
void FillGdiInfo(const GfxPdev& pdev, GDIINFO& info) {
  const PageGeometry& g = pdev.Geometry;
  const bool portrait = pdev.PageOrientation == 1;
  info = {};
  info.ulVersion = 0x400;
  info.ulTechnology = DT_RASPRINTER;
  // GDIINFO takes whole millimetres here, so the last tenth is dropped: 856 becomes 85.
  info.ulHorzSize = static_cast<ULONG>(g.PrintableWidthMm10 / 10);
  info.ulVertSize = static_cast<ULONG>(g.PrintableHeightMm10 / 10);
  info.ulHorzRes = static_cast<ULONG>(g.PrintableWidthDots);
  info.ulVertRes = static_cast<ULONG>(g.PrintableHeightDots);
  info.cBitsPixel = 24;
  info.cPlanes = 1;
  info.ulNumColors = 0xFFFFFF;
  // Swapped in landscape just as in ComputePageGeometry, so that dots and resolution agree on each
  // axis.
  info.ulLogPixelsX = info.ulAspectX = portrait ? pdev.DpiX : pdev.DpiY;
  info.ulLogPixelsY = info.ulAspectY = portrait ? pdev.DpiY : pdev.DpiX;
  info.ulAspectXY = pdev.DpiDiagonal;
  info.xStyleStep = 1;
  info.yStyleStep = 1;
  info.denStyleStep = static_cast<LONG>(info.ulLogPixelsX / 50);
  info.ptlPhysOffset = {g.OffsetXDots, g.OffsetYDots};
  info.szlPhysSize = {g.PageWidthDots, g.PageHeightDots};
  info.ciDevice = pdev.HalftoneInfo.ColorInfo;
  info.ulDevicePelsDPI = pdev.HalftoneInfo.DevPelsDPI;
  info.ulHTPatternSize = pdev.HalftoneInfo.HTPatternSize;
  info.ulHTOutputFormat = HT_FORMAT_24BPP;
  info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
}

void FillDevInfo(const GfxPdev& pdev, cpd::PrinterAccess& access, DEVINFO& info) {
  info = {};
  info.flGraphicsCaps = GCAPS_DONTJOURNAL | GCAPS_HALFTONE;
  if (access.OsVersionClass() > 202) info.flGraphicsCaps |= GCAPS_BEZIERS | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
  info.lfDefaultFont = pdev.DefaultFont;
  info.lfAnsiVarFont = pdev.AnsiVarFont;
  info.lfAnsiFixFont = pdev.AnsiFixFont;
  // No device fonts: text is drawn with the engine's fonts.
  info.cFonts = 0;
  info.iDitherFormat = BMF_24BPP;
  // Only lent to the engine; the record still owns the palette, and FreePdev deletes it.
  info.hpalDefault = pdev.Palette;
}

// Sets NoOutput when the job leaves n-up, page order or copies to the print processor and that
// processor cannot do them. It never clears the flag; only the enable stage does.
void CheckPrintProcessor(GfxPdev& pdev, cpd::PrinterAccess& access) {
  if (!cpd::HasEmfProcessorCaps(access, cpd::kEmfPrintProcCapsValue)) return;
  const cpd::DriverDevmode& dm = Dm(pdev);
  const cpd::PrinterWideTail& tail = pdev.pDevmode->Tail;
  const bool nupByProcessor = cpd::GetOptionValue(cpd::kNupOptionValues, tail.NupOptionIndex) == 2;
  const bool orderByProcessor = cpd::GetOptionValue(cpd::kPageOrderOptionValues, tail.PageOrderOptionIndex) == 2;
  const bool copiesByProcessor = cpd::GetOptionValue(cpd::kCopiesOptionValues, tail.CopiesOptionIndex) == 2;
  if (!nupByProcessor && !orderByProcessor && !copiesByProcessor) return;
  cpd::PrintProcCapsInfo& caps = pdev.ProcCaps;
  cpd::GetPrintProcCaps(access, cpd::kEmfPrintProcCapsValue, caps);

  if (nupByProcessor && dm.NupPages && dm.dmPublic.dmNup != DMNUP_ONEUP) {
    // The reported count is capped at the array's length, so the search stays inside it.
    const auto values = std::span(caps.NupValues, std::min<DWORD>(caps.NupCount, std::size(caps.NupValues)));
    if (std::find(values.begin(), values.end(), static_cast<LONG>(dm.NupPages)) == values.end()) pdev.NoOutput = 1;
  }
  if (orderByProcessor) {
    // Without a booklet only reversed order needs support. A booklet needs duplex both present in
    // dmFields and not simplex, besides the processor's own booklet support.
    if (!dm.BookletPrint) {
      if (dm.ReversePageOrder == 1 && !(caps.PageOrderFlags & 1)) pdev.NoOutput = 1;
    } else if (!(dm.dmPublic.dmFields & DM_DUPLEX) || dm.dmPublic.dmDuplex == DMDUP_SIMPLEX || !caps.Booklet) {
      pdev.NoOutput = 1;
    }
  }
  if (copiesByProcessor && dm.Copies && dm.Copies > caps.MaxCopies) pdev.NoOutput = 1;
}

// Ties per-job work to the engine's stages. Freeing the planes at the end of a document is no loss
// to a later one, since its first page allocates them again.
BOOL OnDriverStage(GfxPdev& pdev, cpd::PrinterAccess& access, int stage) {
  if (stage == kStageEnablePdev) pdev.NoOutput = 0;
  if (stage == kStageEnableSurface) CheckPrintProcessor(pdev, access);
  if (stage == kStageEndDoc) ReleasePagePlanes(pdev);
  return TRUE;
}

}  // namespace cpdgfx
