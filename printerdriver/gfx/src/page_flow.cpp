// The page surface and the document, page and band hooks.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx_hooks.h"
#include "gfx_pdev.h"
#include "spooler_access.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/memory.h"
#include "zrt/entry_guard.h"

namespace cpdgfx {
namespace {

// Every drawing hook of the table, no synchronisation hook.
constexpr FLONG kSurfaceHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT |
                                HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO |
                                HOOK_COPYBITS | HOOK_STRETCHBLTROP | HOOK_TRANSPARENTBLT | HOOK_ALPHABLEND |
                                HOOK_GRADIENTFILL;
static_assert(kSurfaceHooks == 0x3A5FF);

LONG RoundUp(LONG value, LONG multiple) { return (value + multiple - 1) / multiple * multiple; }
LONG CeilDiv(LONG value, LONG divisor) { return (value + divisor - 1) / divisor; }

// Rows [first, first + count) of the surface to white, within its bitmap.
void EraseRows(SURFOBJ* pso, LONG first, LONG count) {
  if (!pso || !pso->pvScan0 || pso->lDelta == 0) return;
  const LONG rows = pso->sizlBitmap.cy;
  const LONG end = std::min(rows, first + count);
  const size_t rowBytes = static_cast<size_t>(pso->lDelta < 0 ? -pso->lDelta : pso->lDelta);
  for (LONG y = std::max<LONG>(first, 0); y < end; ++y)
    std::memset(static_cast<BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta, 0xFF, rowBytes);
}

void EraseAllLayers(SURFOBJ* pso) {
  if (pso) EraseRows(pso, 0, pso->sizlBitmap.cy);
}

// Layer 0: the band's page area at the top of the surface.
void ErasePageLayer0(SURFOBJ* pso) {
  if (pso) EraseRows(pso, 0, pso->sizlBitmap.cy / kLayerCount);
}

void FinishBand(GfxPdev& pdev, SURFOBJ* pso) {
  if (pdev.CurrentBand < 0 || pdev.CurrentBand >= kBandSlots) return;
  if (!(pdev.BandTable[pdev.CurrentBand].flags & kBandDrawn)) return;
  pdev.SurfaceBits = static_cast<BYTE*>(pso->pvScan0);
  pdev.ScanLineLength = pso->lDelta;
  BuildPagePlanes(pdev);
}

}  // namespace

BandLayout LayOutBands(GfxPdev& pdev, int bandCount) {
  const LONG n = std::max(bandCount, 1);
  const LONG W = std::max<LONG>(pdev.Geometry.PageWidthDots, 1);
  const LONG H = std::max<LONG>(pdev.Geometry.PageHeightDots, 1);
  const DWORD direction = pdev.Bands.Direction;
  const bool landscape = direction == kBandLandscape270 || direction == kBandLandscape;

  BandLayout layout{};
  if (!landscape) {
    layout.stride = RoundUp(3 * W, 4);
    layout.width = layout.stride / 3;
    layout.height = CeilDiv(H, n);
    layout.count = static_cast<int>(CeilDiv(H, layout.height));
  } else {
    layout.stride = RoundUp(CeilDiv(3 * W, n), 4);
    layout.width = layout.stride / 3;
    layout.height = H;
    layout.count = static_cast<int>(CeilDiv(W, layout.width));
  }
  layout.count = std::clamp(layout.count, 1, kMaxBands);

  std::fill(std::begin(pdev.BandTable), std::end(pdev.BandTable), BandRecord{});
  for (int i = 0; i < layout.count; ++i) {
    BandRecord band{};
    band.width = layout.width;
    band.height = layout.height;
    band.stride = layout.stride;
    band.flags = kBandDrawn;
    if (!landscape) {
      band.y = i * layout.height;
      band.widthLeft = W;
      band.heightLeft = H - band.y;
    } else {
      band.x = i * layout.width;
      band.widthLeft = W - band.x;
      band.heightLeft = H;
    }
    // Bands of the unturned landscape page are drawn from the right edge.
    const int slot = direction == kBandLandscape ? layout.count - 1 - i : i;
    pdev.BandTable[slot] = band;
  }
  pdev.BandCount = layout.count;
  pdev.BandWidth = layout.width;
  pdev.BandHeight = layout.height;
  pdev.BandStride = layout.stride;
  return layout;
}

void SelectBand(GfxPdev& pdev, int index) {
  if (index < 0 || index >= std::max(pdev.BandCount, 1)) index = 0;
  pdev.CurrentBand = index;
  pdev.BandOrigin = {pdev.BandTable[index].x, pdev.BandTable[index].y};
}

BOOL CreatePageSurface(GfxPdev& pdev) {
  if (pdev.Surface) return TRUE;
  if (pdev.SurfaceKind != 1 || (pdev.ColorFormat != 2 && pdev.ColorFormat != 3)) return FALSE;
  const BandLayout layout = LayOutBands(pdev, 1);
  HBITMAP bitmap =
      EngCreateBitmap(SIZEL{layout.width, layout.height * kLayerCount}, layout.stride, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!bitmap) return FALSE;
  HSURF surface = reinterpret_cast<HSURF>(bitmap);
  if (!EngAssociateSurface(surface, pdev.hdev, kSurfaceHooks)) {
    EngDeleteSurface(surface);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdev.Banded = layout.count > 1 ? TRUE : FALSE;
  if (pdev.Banded && !EngMarkBandingSurface(surface)) {
    EngDeleteSurface(surface);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdev.SpoolBuffer = static_cast<BYTE*>(GlobalAlloc(GPTR, pdev.SpoolCapacity));
  if (!pdev.SpoolBuffer) {
    EngDeleteSurface(surface);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  pdev.Surface = surface;
  pdev.SurfaceBits = nullptr;
  pdev.ScanLineLength = layout.stride;
  SelectBand(pdev, 0);
  return TRUE;
}

void DeletePageSurface(GfxPdev& pdev) {
  if (pdev.Surface) EngDeleteSurface(pdev.Surface);
  pdev.Surface = nullptr;
  if (pdev.SpoolBuffer) GlobalFree(pdev.SpoolBuffer);
  pdev.SpoolBuffer = nullptr;
  pdev.SurfaceBits = nullptr;
  pdev.SpoolHeld = 0;
  pdev.SpoolState = 0;
}

HSURF DrvEnableSurface(DHPDEV dhpdev) try {
  GfxPdev* pdev = PdevOf(dhpdev);
  if (!pdev) return Invalid<HSURF>(nullptr);
  if (!CreatePageSurface(*pdev)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SpoolerPrinterAccess access(pdev->hPrinter);
  OnDriverStage(*pdev, access, kStageEnableSurface);
  return pdev->Surface;
} ZRT_ENTRY_FAILS(nullptr)

void DrvDisableSurface(DHPDEV dhpdev) {
  GfxPdev* pdev = PdevOf(dhpdev);
  if (!pdev) return InvalidRecord();
  DeletePageSurface(*pdev);
  SpoolerPrinterAccess access(pdev->hPrinter);
  OnDriverStage(*pdev, access, kStageDisableSurface);
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR, DWORD) try {
  EraseAllLayers(pso);
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Invalid(FALSE);
  FlushSpool(*pdev);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvStartPage(SURFOBJ* pso) try {
  EraseAllLayers(pso);
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Invalid(FALSE);
  ++pdev->PageCount;
  ++pdev->PassCounter;
  SpoolerPrinterAccess access(pdev->hPrinter);
  OnDriverStage(*pdev, access, kStageStartPage);
  if (pdev->PageCount == 1) {
    WriteJobHeader(*pdev);
    pdev->SpoolState |= kJobHeaderWritten;
  }
  pdev->SpoolState |= kPageOpen;
  SelectBand(*pdev, 0);
  ErasePageLayer0(pso);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvSendPage(SURFOBJ* pso) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Invalid(FALSE);
  FinishBand(*pdev, pso);
  ErasePageLayer0(pso);
  WriteSideEnd(*pdev);
  pdev->SpoolState &= ~kPageOpen;
  FlushSpool(*pdev);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvEndDoc(SURFOBJ* pso, FLONG) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Invalid(FALSE);
  if (pdev->SpoolState & kJobHeaderWritten) {
    WriteJobEnd(*pdev);
    pdev->SpoolState &= ~kJobHeaderWritten;
  }
  FlushSpool(*pdev);
  // Encoding records still held never saw a job header (no page, or a job
  // the print processor check suppressed): they are lost, and so is the job.
  const bool recordsKept = pdev->Records.end_document();
  const bool writeFailed = (pdev->SpoolState & kWriteFailed) != 0;
  const DWORD writeError = pdev->WriteError;
  pdev->PageCount = pdev->PassCounter = 0;
  pdev->SpoolState = 0;
  pdev->WriteError = 0;
  SpoolerPrinterAccess access(pdev->hPrinter);
  OnDriverStage(*pdev, access, kStageEndDoc);
  // The application learns that its job did not reach the spooler whole, or
  // that the print processor check left it without printable records.
  if (writeFailed) {
    SetLastError(writeError);
    return FALSE;
  }
  if (pdev->NoOutput) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!recordsKept) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

// The engine calls the band hooks only for a surface marked for banding,
// which this driver never marks; they walk the band table all the same.
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev || !pptl) return Invalid(FALSE);
  SelectBand(*pdev, 0);
  *pptl = pdev->BandOrigin;
  ErasePageLayer0(pso);
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev || !pptl) return Invalid(FALSE);
  if (pdev->CurrentBand == 0 && pdev->PageCount <= 1 && !(pdev->SpoolState & kJobHeaderWritten)) {
    WriteJobHeader(*pdev);
    pdev->SpoolState |= kJobHeaderWritten | kPageOpen;
  }
  FinishBand(*pdev, pso);
  ErasePageLayer0(pso);
  const int next = pdev->CurrentBand + 1;
  if (next < pdev->BandCount) {
    SelectBand(*pdev, next);
    *pptl = pdev->BandOrigin;
    return TRUE;
  }
  WriteSideEnd(*pdev);
  pdev->SpoolState &= ~kPageOpen;
  FlushSpool(*pdev);
  *pptl = {-1, -1};
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) try {
  GfxPdev* old = PdevOf(dhpdevOld);
  GfxPdev* fresh = PdevOf(dhpdevNew);
  if (!old || !fresh) return Invalid(FALSE);
  if (old->SpoolState & kPageOpen) {
    WriteSideEnd(*old);
    old->SpoolState &= ~kPageOpen;
  }
  // The new record ends the job.
  old->SpoolState &= ~kJobHeaderWritten;
  FlushSpool(*old);
  // A job whose write failed stays failed: the new record sends nothing more
  // of it, and its end reports the error.
  if (old->SpoolState & kWriteFailed) {
    fresh->SpoolState |= kWriteFailed;
    fresh->WriteError = old->WriteError;
  }
  fresh->PassCounter = old->PassCounter;
  // A job that reported a file error writes no settings or planes after it.
  Dm(*fresh).GfxRunFlag = Dm(*old).GfxRunFlag;
  // The job's encoding records, held or not, go on with the new record.
  fresh->Records = std::exchange(old->Records, {});
  return TRUE;
} ZRT_ENTRY_FAILS(FALSE)

}  // namespace cpdgfx
