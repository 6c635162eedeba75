// A small printer graphics driver for the application side's tests. Its page
// surface is an engine bitmap twice the page's height (drawing must stay in
// the page); it writes markers and the page's first pixel to the job. Built
// twice: hooking nothing, and (ZRT_TEST_DRIVER_HOOKS) hooking some drawing
// calls, which it records and hands on to the engine.
#include <cstring>
#include <memory>

#include "test_driver.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"

namespace {

using gdi_test::HookCall;
using gdi_test::Record;
using gdi_test::TestExtra;

// The one record for the whole module. Its call and hook lists grow across devices and documents,
// since nothing here clears them, while the other fields keep the latest value.
Record record;

// The state behind one DHPDEV. The handle is this object's address, which is why pdevs holds
// pointers: growing the vector then leaves the handles already given out valid.
struct Pdev {
  TestExtra extra{};
  HANDLE printer = nullptr;
  HDEV hdev = nullptr;
  HPALETTE palette = nullptr;
  HSURF surface = nullptr;
  LONG width = 64, height = 48;
};
std::vector<std::unique_ptr<Pdev>> pdevs;

// Compares the handle with the live objects and never dereferences it, so a null, foreign or
// already disabled handle gives nullptr.
Pdev* find(DHPDEV dhpdev) {
  for (auto& p : pdevs)
    if (reinterpret_cast<DHPDEV>(p.get()) == dhpdev) return p.get();
  return nullptr;
}

// Depends on the surface carrying the device's DHPDEV, which it gets when DrvEnableSurface
// associates it. The job calls below treat nullptr as "not our page".
Pdev* of(SURFOBJ* pso) { return pso ? find(pso->dhpdev) : nullptr; }

// Does nothing without a device and drops WritePrinter's result. DrvEscape calls WritePrinter
// itself because there the outcome matters.
void write(Pdev* p, const void* data, DWORD n) {
  DWORD written = 0;
  if (p) WritePrinter(p->printer, const_cast<void*>(data), n, &written);
}

void write(Pdev* p, std::string_view text) { write(p, text.data(), DWORD(text.size())); }

// Builds a Pdev from the DEVMODE, fills the caller's two capability buffers and returns the Pdev's
// address as the handle. The palette made here belongs to the Pdev until DrvDisablePDEV deletes
// it.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                  ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver) {
  record.calls.push_back("EnablePDEV");
  auto p = std::make_unique<Pdev>();
  record.had_devmode = pdm != nullptr;
  record.devmode_name.clear();
  record.extra = TestExtra{};
  if (pdm) {
    record.devmode_name = pdm->dmDeviceName;
    // The driver's own part follows the public DEVMODE, dmSize bytes from its start. A part
    // shorter than TestExtra is not read and leaves all the settings zero.
    if (pdm->dmDriverExtra >= sizeof(TestExtra)) {
      std::memcpy(&p->extra, reinterpret_cast<BYTE*>(pdm) + pdm->dmSize, sizeof(TestExtra));
      // Data without the magic is another driver's, so its flags and sizes are dropped and the
      // defaults apply.
      if (p->extra.magic != gdi_test::kExtraMagic) p->extra = TestExtra{};
    }
  }
  record.extra = p->extra;
  record.log_address = pwszLogAddress ? pwszLogAddress : u"";
  record.device_name = pwszDeviceName ? pwszDeviceName : u"";
  record.printer = hDriver;
  record.enable_hdev = hdev;
  record.cj_caps = cjCaps;
  record.cj_devinfo = cjDevInfo;
  if (p->extra.width > 0) p->width = p->extra.width;
  if (p->extra.height > 0) p->height = p->extra.height;
  p->printer = hDriver;
  p->palette = EngCreatePalette((p->extra.flags & gdi_test::kBgrPalette) ? PAL_BGR : PAL_RGB, 0, nullptr, 0, 0, 0);
  for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;

  GDIINFO gi{};
  gi.ulVersion = GDI_DRIVER_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  gi.ulHorzRes = ULONG(p->width);
  gi.ulVertRes = ULONG(p->height);
  // Pixels to whole millimetres at 300 dpi: 25.4 / 300 is 254 / 3000. The default width gives 64 *
  // 254 / 3000 = 5, with the fraction cut off.
  gi.ulHorzSize = ULONG(p->width * 254 / 3000);
  gi.ulVertSize = ULONG(p->height * 254 / 3000);
  gi.cBitsPixel = 24;
  gi.cPlanes = 1;
  gi.ulNumColors = 0xFFFFFF;
  gi.ulLogPixelsX = gi.ulLogPixelsY = 300;
  gi.ulAspectX = gi.ulAspectY = 300;
  // The diagonal of the 300 by 300 aspect: the square root of 180000 is about 424.
  gi.ulAspectXY = 424;
  gi.szlPhysSize = SIZEL{p->width, p->height};
  gi.ulHTOutputFormat = HT_FORMAT_24BPP;
  // Clears the caller's whole buffer and then copies no more than fits. A shorter structure is not
  // overrun, and the tail of a longer one reads as zero.
  std::memset(pdevcaps, 0, cjCaps);
  std::memcpy(pdevcaps, &gi, std::min<size_t>(cjCaps, sizeof gi));

  DEVINFO di{};
  di.flGraphicsCaps = GCAPS_HALFTONE;
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::u16string face = u"Helvetica";
  // Copies no terminator; the zeroed LOGFONTW supplies it after the nine letters.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  di.lfDefaultFont = di.lfAnsiVarFont = lf;
  // Only pitch and family change here, so the fixed font keeps the height, weight and face set
  // above.
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  di.lfAnsiFixFont = lf;
  di.iDitherFormat = BMF_24BPP;
  di.hpalDefault = p->palette;
  std::memset(pdi, 0, cjDevInfo);
  std::memcpy(pdi, &di, std::min<size_t>(cjDevInfo, sizeof di));
  // Moves ownership last, because p is null afterwards; the handle therefore has to come from the
  // vector.
  pdevs.push_back(std::move(p));
  return reinterpret_cast<DHPDEV>(pdevs.back().get());
}

// Must run before DrvEnableSurface, which associates the page with the hdev stored here.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  record.calls.push_back("CompletePDEV");
  record.complete_hdev = hdev;
  if (Pdev* p = find(dhpdev)) p->hdev = hdev;
}

// Frees the palette and the Pdev but not the page surface, so DrvDisableSurface has to come first,
// while the handle can still be found.
void DrvDisablePDEV(DHPDEV dhpdev) {
  record.calls.push_back("DisablePDEV");
  for (auto it = pdevs.begin(); it != pdevs.end(); ++it)
    if (reinterpret_cast<DHPDEV>(it->get()) == dhpdev) {
      EngDeletePalette((*it)->palette);
      // Erasing invalidates the iterator, so the loop must end here.
      pdevs.erase(it);
      return;
    }
}

// Carries nothing over from the old device to the new one; it only reports success.
BOOL DrvResetPDEV(DHPDEV, DHPDEV) {
  record.calls.push_back("ResetPDEV");
  return TRUE;
}

// The calls the page surface sends to the driver. Each bit needs its entry in kFunctions, because
// a hooked call with no driver function is drawn by the engine.
constexpr FLONG kHooks =
#ifdef ZRT_TEST_DRIVER_HOOKS
    HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS | HOOK_TEXTOUT | HOOK_LINETO | HOOK_STROKEPATH | HOOK_FILLPATH;
#else
    0;
#endif

// Creates the page, by default 64 by 96 pixels for a 48-pixel page, and keeps its handle for
// DrvDisableSurface to delete.
HSURF DrvEnableSurface(DHPDEV dhpdev) {
  record.calls.push_back("EnableSurface");
  Pdev* p = find(dhpdev);
  if (!p) return nullptr;
  // Two pages high: the second is the driver's own, which drawing never reaches.
  HSURF s = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{p->width, 2 * p->height}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  if (!s) return nullptr;
  SURFOBJ* so = EngLockSurface(s);
  // Blank paper: all bytes 0xFF is white in both RGB and BGR order, so the palette flag makes no
  // difference here.
  std::memset(so->pvBits, 0xFF, so->cjBits);
  EngUnlockSurface(so);
  // Ties the page to the device. Without this, of() would not find the Pdev from the surface, and
  // DrvStartPage and DrvSendPage would fail.
  EngAssociateSurface(s, p->hdev, kHooks);
  p->surface = s;
  record.surface = s;
  return s;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  record.calls.push_back("DisableSurface");
  // Clearing the handle after the delete makes a repeated call harmless.
  if (Pdev* p = find(dhpdev); p && p->surface) {
    EngDeleteSurface(p->surface);
    p->surface = nullptr;
    record.surface = nullptr;
  }
}

// Succeeds even when the surface has no device; in that case nothing is written to the job.
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  record.calls.push_back("StartDoc");
  record.doc_name = pwszDocName ? pwszDocName : u"";
  record.job = dwJobId;
  write(of(pso), "start\n");
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  record.calls.push_back("StartPage");
  return of(pso) != nullptr;
}

// Adds "page ", three raw pixel bytes and a newline to the job. The pixel bytes may have any
// value, a newline included, so a reader has to count them.
BOOL DrvSendPage(SURFOBJ* pso) {
  record.calls.push_back("SendPage");
  Pdev* p = of(pso);
  if (!p) return FALSE;
  write(p, "page ");
  // The bitmap is top-down, so pvScan0 is its top row. The byte order follows the palette: a red
  // pixel starts with 0xFF on a PAL_RGB page.
  write(p, pso->pvScan0, 3);  // the page's first pixel, as the surface holds it
  write(p, "\n");
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  record.calls.push_back("EndDoc");
  record.end_doc_flags = fl;
  Pdev* p = of(pso);
  if (!p) return FALSE;
  // Fails before the trailer is written, so a job ended this way has no "end" line.
  if (p->extra.flags & gdi_test::kFailEndDoc) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  write(p, "end\n");
  return TRUE;
}

// Answers two escapes, the support query and the private write; anything else, or a surface
// without a device, returns 0.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  record.calls.push_back("Escape");
  record.escape_dhpdev = pso ? pso->dhpdev : nullptr;
  Pdev* p = of(pso);
  if (!p) return 0;
  if (iEsc == QUERYESCSUPPORT) {
    if (!pvIn || cjIn < 2) return 0;
    USHORT asked;
    // Copied rather than cast, since the caller's buffer need not be aligned for a USHORT.
    std::memcpy(&asked, pvIn, 2);
    return asked == QUERYESCSUPPORT || asked == gdi_test::kWriteEscape;
  }
  if (iEsc != gdi_test::kWriteEscape) return 0;
  DWORD written = 0;
  // Clears any older error so that the value read after the write belongs to this write. A short
  // write counts as a failure even if WritePrinter returned TRUE.
  SetLastError(ERROR_SUCCESS);
  record.escape_write_ok = WritePrinter(p->printer, pvIn, cjIn, &written) && written == cjIn;
  record.escape_write_error = GetLastError();
  // The count is reported after a failed write too; a buffer under four bytes is left alone.
  if (pvOut && cjOut >= sizeof written) std::memcpy(pvOut, &written, sizeof written);
  return record.escape_write_ok ? 1 : 0;
}

#ifdef ZRT_TEST_DRIVER_HOOKS
// Starts a record for one hooked call. The clip's values are copied so that a test can read them
// after the call; with no clip they stay zero.
HookCall seen(const char* name, SURFOBJ* pso, CLIPOBJ* pco) {
  HookCall c;
  c.name = name;
  c.pso = pso;
  if (pco) {
    c.clip_complexity = pco->iDComplexity;
    c.clip_bounds = pco->rclBounds;
  }
  return c;
}

// Records the call and then passes its arguments on unchanged. The source point and brush are
// optional, as a raster operation may use neither, but rect must be given.
BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect, POINTL* from,
            POINTL* pmask, BRUSHOBJ* pbo, POINTL* brush, ROP4 rop4) {
  HookCall c = seen("BitBlt", trg, pco);
  c.src = src;
  c.xlate = pxlo != nullptr;
  c.dst = *rect;
  if (from) c.src_point = *from;
  c.rop4 = rop4;
  if (pbo) c.color = pbo->iSolidColor;
  record.hooks.push_back(c);
  return EngBitBlt(trg, src, mask, pco, pxlo, rect, from, pmask, pbo, brush, rop4);
}

// Unlike in DrvBitBlt, the source point is required here and is read without a check.
BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect, POINTL* from) {
  HookCall c = seen("CopyBits", dst, pco);
  c.src = src;
  c.xlate = pxlo != nullptr;
  c.dst = *rect;
  c.src_point = *from;
  record.hooks.push_back(c);
  return EngCopyBits(dst, src, pco, pxlo, rect, from);
}

BOOL DrvStretchBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* pco, XLATEOBJ* x, COLORADJUSTMENT* ca, POINTL* ht,
                RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  HookCall c = seen("StretchBlt", d, pco);
  c.src = s;
  c.xlate = x != nullptr;
  c.dst = *rd;
  c.src_rect = *rs;
  c.mode = mode;
  record.hooks.push_back(c);
  return EngStretchBlt(d, s, m, pco, x, ca, ht, rd, rs, pm, mode);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL* org, MIX mix) {
  HookCall c = seen("TextOut", pso, pco);
  // Takes the length from cGlyphs, not from a terminator, and copies the text so that it outlives
  // the STROBJ.
  c.text.assign(pstro->pwszOrg, pstro->cGlyphs);
  c.color = fore->iSolidColor;
  c.opaque = opaque != nullptr;
  c.mode = mix;
  record.hooks.push_back(c);
  return EngTextOut(pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds, MIX mix) {
  HookCall c = seen("LineTo", pso, pco);
  // Holds the two end points, not an ordered rectangle: a line from (5, 0) to (1, 0) is stored
  // with left 5 and right 1.
  c.dst = RECTL{x1, y1, x2, y2};
  c.color = pbo->iSolidColor;
  c.mode = mix;
  record.hooks.push_back(c);
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, bounds, mix);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la,
                MIX mix) {
  HookCall c = seen("StrokePath", pso, pco);
  c.color = pbo->iSolidColor;
  c.mode = mix;
  record.hooks.push_back(c);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

// The fill mode in fl is passed on but not recorded, and neither is the path.
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  HookCall c = seen("FillPath", pso, pco);
  c.color = pbo->iSolidColor;
  c.mode = mix;
  record.hooks.push_back(c);
  return EngFillPath(pso, ppo, pco, pbo, org, mix, fl);
}
#endif

// The cast drops the function's type, so nothing checks that an index is paired with the right
// signature.
template <class F>
DRVFN fn(ULONG index, F f) {
  return DRVFN{index, reinterpret_cast<PFN>(f)};
}

void DrvDisableDriver() { record.calls.push_back("DisableDriver"); }

// Static, so the pointer given out by DrvEnableDriver stays valid while the module is loaded. It
// has 12 entries, or 19 with the hooks.
const DRVFN kFunctions[] = {
    fn(INDEX_DrvDisableDriver, &DrvDisableDriver),
    fn(INDEX_DrvEnablePDEV, &DrvEnablePDEV),
    fn(INDEX_DrvCompletePDEV, &DrvCompletePDEV),
    fn(INDEX_DrvDisablePDEV, &DrvDisablePDEV),
    fn(INDEX_DrvResetPDEV, &DrvResetPDEV),
    fn(INDEX_DrvEnableSurface, &DrvEnableSurface),
    fn(INDEX_DrvDisableSurface, &DrvDisableSurface),
    fn(INDEX_DrvStartDoc, &DrvStartDoc),
    fn(INDEX_DrvStartPage, &DrvStartPage),
    fn(INDEX_DrvSendPage, &DrvSendPage),
    fn(INDEX_DrvEndDoc, &DrvEndDoc),
    fn(INDEX_DrvEscape, &DrvEscape),
#ifdef ZRT_TEST_DRIVER_HOOKS
    fn(INDEX_DrvBitBlt, &DrvBitBlt),
    fn(INDEX_DrvCopyBits, &DrvCopyBits),
    fn(INDEX_DrvStretchBlt, &DrvStretchBlt),
    fn(INDEX_DrvTextOut, &DrvTextOut),
    fn(INDEX_DrvLineTo, &DrvLineTo),
    fn(INDEX_DrvStrokePath, &DrvStrokePath),
    fn(INDEX_DrvFillPath, &DrvFillPath),
#endif
};

}  // namespace

// Records the version and size before checking them, so a test can also see a refused call. On
// refusal pded is left untouched.
ZRT_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  record.calls.push_back("EnableDriver");
  record.engine_version = iEngineVersion;
  record.cj_enable = cj;
  if (iEngineVersion < DDI_DRIVER_VERSION_NT5_01 || cj < sizeof(DRVENABLEDATA)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
  pded->c = sizeof kFunctions / sizeof kFunctions[0];
  pded->pdrvfn = const_cast<DRVFN*>(kFunctions);
  return TRUE;
}

// Gives out the live object, not a copy, so later driver calls show through the same pointer.
ZRT_EXPORT Record* TestDriverRecord() { return &record; }
