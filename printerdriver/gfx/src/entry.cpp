// The driver's exports, its hook table and the hooks of the device record.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "cpdencoding/escapes.h"
#include "gfx_hooks.h"
#include "gfx_pdev.h"
#include "spooler_access.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/entry_guard.h"

namespace cpdgfx {
namespace {

// Brings hooks of different signatures to the table's one pointer type. The cast hides the
// signature from the compiler, so a hook paired with the wrong index still compiles and would be
// called with the wrong arguments.
template <class F>
PFN Fn(F f) {
  return reinterpret_cast<PFN>(f);
}

// In this order; the engine finds each hook by its index.
DRVFN kHookTable[] = {
    {INDEX_DrvDisableDriver, Fn(&DrvDoNothing)},
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvAlphaBlend, Fn(&DrvAlphaBlend)},
    {INDEX_DrvGradientFill, Fn(&DrvGradientFill)},
    {INDEX_DrvPlgBlt, Fn(&DrvPlgBlt)},
    {INDEX_DrvStretchBltROP, Fn(&DrvStretchBltROP)},
    {INDEX_DrvTransparentBlt, Fn(&DrvTransparentBlt)},
    {INDEX_DrvSynchronize, Fn(&DrvSynchronize)},
    {INDEX_DrvSynchronizeSurface, Fn(&DrvSynchronizeSurface)},
    {INDEX_DrvTextOut, Fn(&DrvTextOut)},
    {INDEX_DrvGetGlyphMode, Fn(&DrvGetGlyphMode)},
    {INDEX_DrvPaint, Fn(&DrvPaint)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&DrvStrokeAndFillPath)},
    {INDEX_DrvLineTo, Fn(&DrvLineTo)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvStartDoc, Fn(&DrvStartDoc)},
    {INDEX_DrvStartPage, Fn(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn(&DrvSendPage)},
    {INDEX_DrvEndDoc, Fn(&DrvEndDoc)},
    {INDEX_DrvStartBanding, Fn(&DrvStartBanding)},
    {INDEX_DrvNextBand, Fn(&DrvNextBand)},
    {INDEX_DrvQueryFont, Fn(&DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn(&DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(&DrvQueryFontData)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kHookTable) == 34);

// Copies a record into a caller's buffer of `size` bytes, zero-filling what
// the record does not cover.
template <class T>
void CopyOut(const T& record, void* buffer, ULONG size) {
  if (!buffer || size == 0) return;
  // Clearing first covers buffers larger than the record: 120 bytes for a 100-byte record end in
  // 20 zeros. A smaller buffer of 40 bytes gets the first 40 of the record.
  std::memset(buffer, 0, size);
  std::memcpy(buffer, &record, std::min<size_t>(size, sizeof record));
}

// What the escapes read and change of the device record.
class PdevEscapeHost final : public cpd::encoding::EscapeHost {
 public:
  // Host and writer both refer to the record and own nothing; DrvEscape builds them on its stack
  // for a single call.
  explicit PdevEscapeHost(GfxPdev& pdev) : pdev_(pdev), writer_(pdev) {}
  cpd::DriverDevmode& devmode() override { return Dm(pdev_); }
  DWORD pdev_copies() const override { return pdev_.PdevCopies; }
  void set_pdev_copies(DWORD copies) override { pdev_.PdevCopies = copies; }
  // The surface lives from StartDoc to EndDoc.
  bool document_started() const override { return pdev_.Surface != nullptr; }
  void orientation_changed(DWORD orientation) override {
    // Any value other than portrait is stored as 2. The store comes first because the two calls
    // after it get nothing but the record to work from.
    pdev_.PageOrientation = orientation == DMORIENT_PORTRAIT ? 1 : 2;
    ComputePageGeometry(pdev_);
    InitBandParameters(pdev_);
  }
  std::u16string_view printer_name() const override {
    // The view is bounded by the array before the terminator is looked for, so a name that fills
    // all 260 characters is returned whole and nothing past it is read. The result points into the
    // record.
    const std::u16string_view name(pdev_.PrinterName, std::size(pdev_.PrinterName));
    return name.substr(0, name.find(u'\0'));
  }
  cpd::encoding::EncodingRecordQueue& records() override { return pdev_.Records; }
  cpd::encoding::RecordWriter& writer() override { return writer_; }

 private:
  GfxPdev& pdev_;
  SpoolRecordWriter writer_;
};

bool IsEncodingEscape(ULONG escape) {
  using namespace cpd::encoding;
  return escape == kEscContactlessIc || escape == kEscContactIc || escape == kEscMagneticFurther ||
         escape == kEscOtherEncoding || (escape >= kEscMagneticFirst && escape <= kEscMagneticLast);
}

}  // namespace

void DrvDoNothing() {}
void DrvSynchronize(DHPDEV, RECTL*) {}
void DrvSynchronizeSurface(SURFOBJ*, RECTL*, FLONG) {}

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE hPrinter) try {
  std::u16string name;
  // Nothing has been allocated yet, so this failure leaves nothing to free.
  if (!ReadPrinterName(hPrinter, name)) return nullptr;
  SpoolerPrinterAccess access(hPrinter);
  GfxPdev* pdev = CreatePdev(pdm, access, name, hPrinter);
  if (!pdev) return nullptr;
  GDIINFO gdiInfo;
  // Both descriptions are filled in full-size locals and then cut to the sizes the engine passed,
  // so the fill functions need not care about short buffers.
  FillGdiInfo(*pdev, gdiInfo);
  DEVINFO devInfo;
  FillDevInfo(*pdev, access, devInfo);
  CopyOut(gdiInfo, pdevcaps, cjCaps);
  CopyOut(devInfo, pdi, cjDevInfo);
  // The driver supplies no pattern surfaces; the engine's device handle is
  // stored by DrvCompletePDEV.
  if (phsurfPatterns) std::fill(phsurfPatterns, phsurfPatterns + cPat, nullptr);
  // The handle is the record's address; the later hooks turn it back with PdevOf, which checks the
  // tags and size first.
  return reinterpret_cast<DHPDEV>(pdev);
} ZRT_ENTRY_FAILS(nullptr)

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  GfxPdev* pdev = PdevOf(dhpdev);
  if (!pdev) return InvalidRecord();
  // CreatePageSurface passes this handle to EngAssociateSurface, so it has to be stored before the
  // surface is enabled.
  pdev->hdev = hdev;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  GfxPdev* pdev = PdevOf(dhpdev);
  if (!pdev) return InvalidRecord();
  SpoolerPrinterAccess access(pdev->hPrinter);
  // The stage runs while the record and its printer handle are still usable. The record is freed
  // last and must not be touched afterwards.
  OnDriverStage(*pdev, access, kStageDisablePdev);
  FreePdev(pdev);
}

// The answer is null for a valid record too; the check only adds the handling of an invalid one.
PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG_PTR*) {
  if (!PdevOf(dhpdev)) return Invalid<PIFIMETRICS>(nullptr);
  return nullptr;
}

PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG, ULONG_PTR*) {
  if (!PdevOf(dhpdev)) return Invalid<PVOID>(nullptr);
  return nullptr;
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG) {
  if (!PdevOf(dhpdev)) return Invalid<LONG>(-1);
  // FD_ERROR is 0xFFFFFFFF, so the cast gives -1, the same value as for an invalid record.
  return static_cast<LONG>(FD_ERROR);
}

ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*) {
  if (!PdevOf(dhpdev)) return Invalid<ULONG>(0);
  // Asks for glyphs as bitmaps, the form in which TextBoundsOf reads them to find how far the ink
  // reaches.
  return FO_GLYPHBITS;
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Invalid<ULONG>(0);
  // Outside a document there is no job to carry encoding data: refused, as a
  // write would be, rather than kept for some later document.
  if (!pdev->Surface && IsEncodingEscape(iEsc)) return 0;
  PdevEscapeHost host(*pdev);
  // A null pointer gives an empty span whatever length came with it, so the escape code never sees
  // a length without data.
  const std::span<const BYTE> in = pvIn ? std::span(static_cast<const BYTE*>(pvIn), cjIn) : std::span<const BYTE>();
  const std::span<BYTE> out = pvOut ? std::span(static_cast<BYTE*>(pvOut), cjOut) : std::span<BYTE>();
  return cpd::encoding::HandleEscape(host, iEsc, in, out);
} ZRT_ENTRY_CATCH(zrt::entry_failure(ULONG(0xFFFFFFFF)))

}  // namespace cpdgfx

// Two 4-byte members and an 8-byte pointer: this holds for 64-bit builds only.
static_assert(sizeof(DRVENABLEDATA) == 16);

ZRT_API BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // Everything is checked before the first write to the caller's structure, so a refused call
  // leaves it untouched.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT5_01_SP1 || cj < sizeof(DRVENABLEDATA) || !pded) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01_SP1;
  pded->c = static_cast<ULONG>(std::size(cpdgfx::kHookTable));
  // The engine gets the address of the static table, not a copy, so the table has to stay in place
  // as long as the driver is loaded.
  pded->pdrvfn = cpdgfx::kHookTable;
  return TRUE;
}

ZRT_API BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size is reported before the buffer is checked, so a caller can pass a null buffer to learn
  // it; that call still returns FALSE with ERROR_INSUFFICIENT_BUFFER.
  if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const DWORD userMode = 1;
  // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
  std::memcpy(pBuffer, &userMode, sizeof userMode);
  return TRUE;
}

// There is nothing to undo, since DrvEnableDriver allocates nothing. The hook table's entry for
// this index leads to the same empty function.
ZRT_API void DrvDisableDriver() { cpdgfx::DrvDoNothing(); }
