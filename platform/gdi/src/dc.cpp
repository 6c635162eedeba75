// Printer DCs: the driver is loaded through the spooler and enabled as the
// engine enables a printer driver; documents, pages and escapes go to its hooks
// and to the spooler job it writes to.
#include <cstring>
#include <map>

#include "app.h"
#include "win/errors.h"
#include "win/module.h"
#include "win/winspool.h"

namespace zrt::gdi::app {
namespace {

constexpr ULONG kPatternCount = 6;  // the hatch patterns a driver may supply

// A driver module is enabled once while any DC uses it, as the engine does.
struct LoadedDriver {
  // Counts the DCs that hold this module: going from 0 to 1 enables the driver, and going back to
  // 0 disables it.
  int users = 0;
  DRVENABLEDATA ded{};
};

// The map is keyed by module handle because LoadLibraryW returns the same handle for a module that
// is already loaded, so two printers with one driver share an entry. The mutex guards the map and
// the counts, and stays held across the driver's enable and disable calls so that another DC
// cannot pick up a half-enabled driver.
struct Drivers {
  std::mutex mutex;
  std::map<HMODULE, LoadedDriver> loaded;
};

Drivers& drivers() {
  static Drivers d;
  return d;
}

// Each success leaves the DC with one LoadLibraryW reference and one user count, both given back
// by release_driver. On failure dc.module is not set, so tearing down a new DC finds no driver to
// release.
bool load_driver(DC& dc, const std::u16string& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return false;
  auto& d = drivers();
  std::lock_guard lock(d.mutex);
  LoadedDriver& entry = d.loaded[module];
  if (entry.users == 0) {
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(module, "DrvEnableDriver"));
    DRVENABLEDATA ded{};
    if (!enable || !enable(DDI_DRIVER_VERSION_NT5_01_SP1, sizeof ded, &ded)) {
      // The error is read before the clean-up calls, which may overwrite it. A driver that fails
      // without setting one is reported as ERROR_NOT_SUPPORTED.
      DWORD error = enable ? GetLastError() : DWORD(ERROR_PROC_NOT_FOUND);
      d.loaded.erase(module);
      FreeLibrary(module);
      SetLastError(error ? error : ERROR_NOT_SUPPORTED);
      return false;
    }
    entry.ded = ded;
  }
  ++entry.users;
  dc.module = module;
  dc.ded = entry.ded;
  return true;
}

// With two DCs on one driver, the first release takes users from 2 to 1 and drops only a module
// reference; the second reaches 0, calls DrvDisableDriver and erases the entry. FreeLibrary comes
// last because the disable function lives in the module.
void release_driver(DC& dc) {
  if (!dc.module) return;
  {
    auto& d = drivers();
    std::lock_guard lock(d.mutex);
    auto it = d.loaded.find(dc.module);
    if (it != d.loaded.end() && --it->second.users == 0) {
      if (auto disable = Device(it->second.ded).function_as<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver)) disable();
      d.loaded.erase(it);
    }
  }
  FreeLibrary(std::exchange(dc.module, nullptr));
}

template <class F>
F driver_fn(const Pdev& p, ULONG index) {
  return p.device->function_as<F>(index);
}

// Returns true only with p.pso locked. If the lock fails, the driver's surface is disabled here,
// because disable_surface does nothing while p.pso is null.
bool enable_surface(Pdev& p) {
  auto enable = driver_fn<PFN_DrvEnableSurface>(p, INDEX_DrvEnableSurface);
  if (!enable) return failed(ERROR_NOT_SUPPORTED, false);
  HSURF s = enable(p.dhpdev);
  if (!s) return false;
  p.pso = EngLockSurface(s);
  if (!p.pso) {
    if (auto disable = driver_fn<PFN_DrvDisableSurface>(p, INDEX_DrvDisableSurface)) disable(p.dhpdev);
    return failed(ERROR_INVALID_HANDLE, false);
  }
  p.surface = s;
  return true;
}

// Calling this twice is harmless: the first call clears p.pso and the second returns at once. The
// lock is dropped before the driver is called, since a held lock would keep the surface object
// alive after the driver deletes it.
void disable_surface(Pdev& p) {
  if (!p.pso) return;
  EngUnlockSurface(std::exchange(p.pso, nullptr));
  p.surface = nullptr;
  if (auto disable = driver_fn<PFN_DrvDisableSurface>(p, INDEX_DrvDisableSurface)) disable(p.dhpdev);
}

std::unique_ptr<Pdev> enable_pdev(DC& dc, std::vector<BYTE> devmode) {
  auto p = std::make_unique<Pdev>();
  p->devmode = std::move(devmode);
  p->device = std::make_shared<Device>(dc.ded);
  auto enable = driver_fn<PFN_DrvEnablePDEV>(*p, INDEX_DrvEnablePDEV);
  if (!enable) return failed(ERROR_PROC_NOT_FOUND, nullptr);
  // The device is registered first because DrvEnablePDEV is handed its HDEV; if the driver
  // refuses, the registration is taken back.
  p->hdev = register_device(p->device);
  HSURF patterns[kPatternCount] = {};
  // The driver takes these strings through non-const pointers, so it gets local copies and cannot
  // change the DC's own.
  std::u16string port = dc.port, name = dc.device_name;
  DEVMODEW* pdm = p->devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(p->devmode.data());
  // Cleared so that an error left by an earlier call is not mistaken for the driver's.
  SetLastError(ERROR_SUCCESS);
  DHPDEV dhpdev = enable(pdm, port.data(), kPatternCount, patterns, sizeof(GDIINFO),
                         reinterpret_cast<ULONG*>(&p->gdiinfo), sizeof(DEVINFO), &p->devinfo, p->hdev, name.data(),
                         dc.hprinter);
  if (!dhpdev) {
    DWORD error = GetLastError();
    unregister_device(p->hdev);
    return failed(error ? error : DWORD(ERROR_NOT_SUPPORTED), nullptr);
  }
  p->dhpdev = dhpdev;
  p->device->set_dhpdev(dhpdev);
  if (auto complete = driver_fn<PFN_DrvCompletePDEV>(*p, INDEX_DrvCompletePDEV)) complete(dhpdev, p->hdev);
  // EngCreateDeviceSurface refuses sides of 0 or less, so a driver that reports no resolution gets
  // a 1 by 1 surface.
  SIZEL page{std::max<LONG>(1, LONG(p->gdiinfo.ulHorzRes)), std::max<LONG>(1, LONG(p->gdiinfo.ulVertRes))};
  p->stand_in = EngCreateDeviceSurface(nullptr, page, BMF_24BPP);
  if (p->stand_in && EngAssociateSurface(p->stand_in, p->hdev, 0)) p->stand_in_so = EngLockSurface(p->stand_in);
  return p;
}

// A copy of a DEVMODE with its driver part.
std::vector<BYTE> copy_devmode(const DEVMODEW* dm) {
  if (!dm) return {};
  const BYTE* b = reinterpret_cast<const BYTE*>(dm);
  return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
}

// The lower bound makes sure dmSize and dmDriverExtra, which copy_devmode reads, lie inside the
// structure. Null passes, so a caller that needs a DEVMODE must test for it, as ResetDCW does.
bool valid_devmode(const DEVMODEW* dm) {
  return !dm || (dm->dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) && dm->dmSize <= 4096);
}

// A spooler record read with the size protocol.
template <class Get>
std::vector<BYTE> read_info(Get get) {
  // The first call, without a buffer, only asks for the size. An empty result stands for every
  // failure, including a record that outgrew the buffer between the two calls.
  DWORD needed = 0;
  get(nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buf(needed);
  if (!get(buf.data(), needed, &needed)) return {};
  return buf;
}

// The order matters: disabling the instance calls into the driver, so the module must still be
// loaded, and the printer is closed last. The caller's last error survives, which lets CreateDCW
// use this on its failure paths.
void teardown(DC& dc) {
  DWORD error = GetLastError();
  if (dc.pdev) disable_pdev(dc, dc.pdev);
  release_driver(dc);
  if (dc.hprinter) ClosePrinter(std::exchange(dc.hprinter, nullptr));
  SetLastError(error);
}

std::shared_ptr<DC> printer_dc(HDC hdc) {
  auto dc = dc_or_fail(hdc);
  if (dc && (!dc->printer || !dc->pdev)) return failed(ERROR_INVALID_PARAMETER, nullptr);
  return dc;
}

}  // namespace

// Undoes enable_pdev and, if needed, enable_surface. Surfaces go before DrvDisablePDEV, and the
// HDEV stays registered until the driver has returned. The pointer is reset, so a second call does
// nothing.
void disable_pdev(DC& dc, std::unique_ptr<Pdev>& pdev) {
  if (!pdev) return;
  disable_surface(*pdev);
  if (pdev->stand_in_so) EngUnlockSurface(pdev->stand_in_so);
  if (pdev->stand_in) EngDeleteSurface(pdev->stand_in);
  if (auto disable = driver_fn<PFN_DrvDisablePDEV>(*pdev, INDEX_DrvDisablePDEV)) disable(pdev->dhpdev);
  unregister_device(pdev->hdev);
  pdev.reset();
}

}  // namespace zrt::gdi::app

using namespace zrt::gdi;
using namespace zrt::gdi::app;

// The driver and port arguments are not used: the printer names its driver and port.
ZRT_API HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
  if (!pwszDevice || !*pwszDevice || !valid_devmode(pdm)) return failed(ERROR_INVALID_PARAMETER, HDC{});
  auto dc = std::make_shared<DC>();
  dc->printer = true;
  dc->device_name = pwszDevice;
  std::u16string name = dc->device_name;
  // The caller's DEVMODE goes to the spooler as the default for this printer handle, and is also
  // handed to the driver further down.
  PRINTER_DEFAULTSW defaults{nullptr, const_cast<DEVMODEW*>(pdm), PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &dc->hprinter, &defaults)) return nullptr;
  auto fail = [&] {
    teardown(*dc);
    return HDC{};
  };
  auto printer = read_info([&](BYTE* b, DWORD n, DWORD* needed) { return GetPrinterW(dc->hprinter, 2, b, n, needed); });
  auto driver = read_info(
      [&](BYTE* b, DWORD n, DWORD* needed) { return GetPrinterDriverW(dc->hprinter, nullptr, 3, b, n, needed); });
  if (printer.empty() || driver.empty()) return fail();
  // Both records point into the buffers read above, strings and DEVMODE included, so the buffers
  // must outlive their use.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(printer.data());
  const auto* drv = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  if (info->pPortName) dc->port = info->pPortName;
  if (!drv->pDriverPath || !load_driver(*dc, drv->pDriverPath)) return fail();
  // The caller's DEVMODE wins over the printer's own. With neither, the copy is empty and the
  // driver receives a null pointer.
  dc->pdev = enable_pdev(*dc, copy_devmode(pdm ? pdm : info->pDevMode));
  if (!dc->pdev) return fail();
  dc->st = default_state();
  return reinterpret_cast<HDC>(insert_app(dc));
}

// The new instance is made ready before the old one is retired, so on failure dc->pdev still names
// the old one and the new one is disabled. The handle stays the same on success. A reset inside a
// page is refused, because that page is being drawn on the old instance's surface.
ZRT_API HDC ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  auto dc = printer_dc(hdc);
  if (!dc) return nullptr;
  if (!lpdm || !valid_devmode(lpdm) || dc->in_page) return failed(ERROR_INVALID_PARAMETER, HDC{});
  auto next = enable_pdev(*dc, copy_devmode(lpdm));
  if (!next) return nullptr;
  auto undo = [&] {
    DWORD error = GetLastError();
    disable_pdev(*dc, next);
    SetLastError(error);
    return HDC{};
  };
  // In a document the new instance gets its surface and takes the job over.
  if (dc->in_doc && !enable_surface(*next)) return undo();
  if (auto reset = driver_fn<PFN_DrvResetPDEV>(*next, INDEX_DrvResetPDEV); reset && !reset(dc->pdev->dhpdev, next->dhpdev))
    return undo();
  if (dc->in_doc) {
    auto start = driver_fn<PFN_DrvStartDoc>(*next, INDEX_DrvStartDoc);
    if (start && !start(next->pso, dc->doc_name.data(), dc->job)) return undo();
  }
  // The old instance goes without DrvEndDoc, since the spooler job continues on the new one.
  disable_pdev(*dc, dc->pdev);
  dc->pdev = std::move(next);
  return hdc;
}

ZRT_API BOOL DeleteDC(HDC hdc) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return FALSE;
  if (dc->printer) {
    // Must precede teardown, because AbortDoc needs both the driver instance and the open printer
    // handle.
    if (dc->in_doc) AbortDoc(hdc);
    teardown(*dc);
  }
  if (dc->bitmap) dc->bitmap->selected = false;
  dc->bitmap.reset();
  return remove_object(reinterpret_cast<uintptr_t>(hdc)) ? TRUE : FALSE;
}

ZRT_API int GetDeviceCaps(HDC hdc, int index) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return 0;
  // A copy, so the defaults filled in below do not reach the DC.
  GDIINFO gi = dc->caps();
  if (!dc->printer && gi.ulVersion == 0) {
    // A memory DC of no device: a 24-bit screen-like bitmap device.
    gi.ulTechnology = DT_RASDISPLAY;
    gi.cBitsPixel = 24;
    gi.cPlanes = 1;
    // Windows' DCs are memory DCs of this kind: the screen's 96 dpi.
    gi.ulLogPixelsX = gi.ulLogPixelsY = 96;
  }
  switch (index) {
    case DRIVERVERSION: return int(gi.ulVersion);
    case TECHNOLOGY: return int(gi.ulTechnology);
    case HORZSIZE: return int(gi.ulHorzSize);
    case VERTSIZE: return int(gi.ulVertSize);
    case HORZRES: return int(gi.ulHorzRes);
    case VERTRES: return int(gi.ulVertRes);
    case BITSPIXEL: return int(gi.cBitsPixel);
    case PLANES: return int(gi.cPlanes);
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return dc->pdev ? int(dc->pdev->devinfo.cFonts) : 0;
    // More than 8 bits per pixel gives -1: a 24-bit device answers -1, while an 8-bit one answers
    // with the driver's colour count.
    case NUMCOLORS: return gi.cBitsPixel > 8 ? -1 : int(gi.ulNumColors);
    case TEXTCAPS: return int(gi.flTextCaps);
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BANDING | RC_SCALING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT |
             RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX: return int(gi.ulAspectX);
    case ASPECTY: return int(gi.ulAspectY);
    case ASPECTXY: return int(gi.ulAspectXY);
    case LOGPIXELSX: return int(gi.ulLogPixelsX);
    case LOGPIXELSY: return int(gi.ulLogPixelsY);
    case SIZEPALETTE: return int(gi.ulNumPalReg);
    case COLORRES: return int(gi.cBitsPixel);
    case PHYSICALWIDTH: return gi.szlPhysSize.cx;
    case PHYSICALHEIGHT: return gi.szlPhysSize.cy;
    case PHYSICALOFFSETX: return gi.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return gi.ptlPhysOffset.y;
    case SHADEBLENDCAPS: return int(gi.flShadeBlend);
    default: return 0;
  }
}

// The spooler job is opened first because DrvStartDoc takes its id. The DC's document state is set
// only after the driver accepts, so a failure leaves the DC outside a document and the job
// aborted.
ZRT_API int StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  auto dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  if (!lpdi) return failed(ERROR_INVALID_PARAMETER, SP_ERROR);
  if (dc->in_doc) return failed(ERROR_INVALID_PRINTER_STATE, SP_ERROR);
  std::u16string doc = lpdi->lpszDocName ? lpdi->lpszDocName : u"";
  std::u16string output = lpdi->lpszOutput ? lpdi->lpszOutput : u"";
  // A null or empty data type becomes RAW.
  std::u16string datatype = lpdi->lpszDatatype && *lpdi->lpszDatatype ? lpdi->lpszDatatype : u"RAW";
  DOC_INFO_1W di{doc.data(), lpdi->lpszOutput ? output.data() : nullptr, datatype.data()};
  DWORD job = StartDocPrinterW(dc->hprinter, 1, reinterpret_cast<LPBYTE>(&di));
  if (!job) return SP_ERROR;
  Pdev& p = *dc->pdev;
  auto abort = [&] {
    DWORD error = GetLastError();
    disable_surface(p);
    AbortPrinter(dc->hprinter);
    SetLastError(error);
    return SP_ERROR;
  };
  if (!enable_surface(p)) return abort();
  auto start = driver_fn<PFN_DrvStartDoc>(p, INDEX_DrvStartDoc);
  if (start && !start(p.pso, doc.data(), job)) return abort();
  dc->in_doc = true;
  dc->job = job;
  dc->doc_name = doc;
  return int(job);
}

ZRT_API int StartPage(HDC hdc) {
  auto dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->in_doc || dc->in_page) return failed(ERROR_INVALID_PRINTER_STATE, SP_ERROR);
  if (!StartPagePrinter(dc->hprinter)) return SP_ERROR;
  Pdev& p = *dc->pdev;
  if (auto start = driver_fn<PFN_DrvStartPage>(p, INDEX_DrvStartPage); start && !start(p.pso)) {
    // Saved because EndPagePrinter, which closes the page just opened in the spooler, may change
    // it.
    DWORD error = GetLastError();
    EndPagePrinter(dc->hprinter);
    return failed(error, SP_ERROR);
  }
  dc->in_page = true;
  return 1;
}

ZRT_API int EndPage(HDC hdc) {
  auto dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->in_page) return failed(ERROR_INVALID_PRINTER_STATE, SP_ERROR);
  Pdev& p = *dc->pdev;
  // Cleared before the driver runs, so a page that fails to send still counts as ended and EndDoc
  // does not send it again.
  dc->in_page = false;
  auto send = driver_fn<PFN_DrvSendPage>(p, INDEX_DrvSendPage);
  BOOL sent = send ? send(p.pso) : TRUE;
  DWORD error = GetLastError();
  EndPagePrinter(dc->hprinter);
  return sent ? 1 : failed(error, SP_ERROR);
}

// A document whose driver fails at its end is not printed: the job is
// aborted and the driver's error reported.
ZRT_API int EndDoc(HDC hdc) {
  auto dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->in_doc) return failed(ERROR_INVALID_PRINTER_STATE, SP_ERROR);
  // An open page is ended first. DrvEndDoc runs even if that fails, and the page's error is then
  // the one reported.
  bool ok = !dc->in_page || EndPage(hdc) > 0;
  DWORD error = GetLastError();
  Pdev& p = *dc->pdev;
  if (auto end = driver_fn<PFN_DrvEndDoc>(p, INDEX_DrvEndDoc); end && !end(p.pso, 0)) {
    if (ok) error = GetLastError();
    ok = false;
  }
  // Comes after DrvEndDoc, which takes the surface, and before the spooler job is closed or
  // aborted.
  disable_surface(p);
  dc->in_doc = false;
  dc->job = 0;
  if (!ok) {
    AbortPrinter(dc->hprinter);
    return failed(error ? error : DWORD(ERROR_GEN_FAILURE), SP_ERROR);
  }
  return EndDocPrinter(dc->hprinter) ? 1 : SP_ERROR;
}

ZRT_API int AbortDoc(HDC hdc) {
  auto dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->in_doc) return failed(ERROR_INVALID_PRINTER_STATE, SP_ERROR);
  Pdev& p = *dc->pdev;
  // The open page is dropped without DrvSendPage; the driver learns of the abort through
  // ED_ABORTDOC.
  dc->in_page = false;
  if (auto end = driver_fn<PFN_DrvEndDoc>(p, INDEX_DrvEndDoc)) end(p.pso, ED_ABORTDOC);
  disable_surface(p);
  dc->in_doc = false;
  dc->job = 0;
  AbortPrinter(dc->hprinter);
  return 1;
}

// Reaches the driver also before a document: it then gets the device's
// stand-in surface and has no job to write to.
ZRT_API int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  auto dc = printer_dc(hdc);
  if (!dc) return -1;
  if (cjInput < 0 || cjOutput < 0) return failed(ERROR_INVALID_PARAMETER, -1);
  Pdev& p = *dc->pdev;
  auto escape = driver_fn<PFN_DrvEscape>(p, INDEX_DrvEscape);
  if (!escape) return 0;
  SURFOBJ* pso = p.pso ? p.pso : p.stand_in_so;
  if (!pso) return failed(ERROR_INVALID_HANDLE, -1);
  // A null buffer is passed with length 0 whatever the caller claimed: null input with cjInput 16
  // reaches the driver as 0 bytes.
  ULONG cjIn = lpInData ? ULONG(cjInput) : 0, cjOut = lpOutData ? ULONG(cjOutput) : 0;
  return int(escape(pso, ULONG(iEscape), cjIn, const_cast<char*>(lpInData), cjOut, lpOutData));
}

ZRT_API int Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  return ExtEscape(hdc, iEscape, cjIn, pvIn, 0, nullptr);
}
