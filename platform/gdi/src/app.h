// The application side: device contexts and the objects selected into them.
// They live in the engine's object table beside surfaces and palettes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects.h"
#include "win/lasterror.h"
#include "win/wingdi.h"
#include "zrt/gdi/device.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi::app {

struct PaletteDeleter {
  void operator()(HPALETTE h) const { EngDeletePalette(h); }
};
using OwnedPalette = std::unique_ptr<std::remove_pointer_t<HPALETTE>, PaletteDeleter>;

// An object the application cannot delete (GetStockObject's).
class AppObject : public GdiObject {
 public:
  bool stock = false;
};

class BrushObject : public AppObject {
 public:
  bool null = false;
  COLORREF color = 0;
};

class PenObject : public AppObject {
 public:
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
  bool null() const { return style == PS_NULL; }
};

class FontObject : public AppObject {
 public:
  LOGFONTW lf{};
  int stock_index = -1;  // stock fonts take the device's default faces
};

class RegionObject : public AppObject {
 public:
  std::vector<RECTL> rects;  // normalised
};

// A bitmap: an engine surface and the palette its pixels are in.
class BitmapObject : public AppObject {
 public:
  ~BitmapObject() override;
  HSURF hsurf = nullptr;
  SURFOBJ* so = nullptr;
  OwnedPalette palette;
  bool selected = false;  // into a memory DC
};

// A bitmap over a BITMAPINFO: DIB_RGB_COLORS only; 1, 4, 8, 16, 24 and 32 bits,
// BI_RGB or BI_BITFIELDS (16 and 32). `bits` null gives engine memory; `rows`
// other than 0 replaces the header's height (a band of a DIB). Null with the
// last error set for a header it cannot take.
std::shared_ptr<BitmapObject> make_dib(const BITMAPINFO* bmi, UINT usage, const void* bits, LONG rows = 0);

// The engine-side state of one enabled driver instance (one DrvEnablePDEV).
struct Pdev {
  std::vector<BYTE> devmode;  // what it was enabled with (empty: none), kept for its life
  std::shared_ptr<Device> device;
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  GDIINFO gdiinfo{};
  DEVINFO devinfo{};
  // Before a document the driver has no surface; escapes get this one, which
  // carries the device's dhpdev and hdev.
  HSURF stand_in = nullptr;
  SURFOBJ* stand_in_so = nullptr;
  HSURF surface = nullptr;  // from DrvEnableSurface, during a document
  SURFOBJ* pso = nullptr;
};

struct DcState {
  HGDIOBJ hbrush = nullptr, hpen = nullptr, hfont = nullptr;
  std::shared_ptr<BrushObject> brush;
  std::shared_ptr<PenObject> pen;
  std::shared_ptr<FontObject> font;
  COLORREF text_color = 0;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  int rop2 = R2_COPYPEN;
  UINT text_align = TA_TOP | TA_LEFT;
  std::optional<std::vector<RECTL>> clip;  // none: the whole device area
  POINT pos{0, 0};
};

class DC : public GdiObject {
 public:
  DC();
  ~DC() override;

  bool printer = false;
  // A printer DC.
  HANDLE hprinter = nullptr;
  HMODULE module = nullptr;
  DRVENABLEDATA ded{};
  std::u16string device_name, port;
  std::unique_ptr<Pdev> pdev;
  bool in_doc = false, in_page = false;
  DWORD job = 0;
  std::u16string doc_name;
  // A memory DC.
  std::shared_ptr<BitmapObject> bitmap;
  HGDIOBJ hbitmap = nullptr;
  GDIINFO ref_caps{};  // of the DC it was made compatible with
  ULONG ref_mode = PAL_BGR;  // pixel order of bitmaps made compatible with it

  DcState st;
  std::vector<DcState> saved;

  // What drawing goes to: the driver's surface (printer DC in a document) or
  // the selected bitmap; null when there is none.
  SURFOBJ* target() const;
  HPALETTE palette() const;
  // The device area: the page (HORZRES x VERTRES) or the bitmap.
  RECTL area() const;
  // The area inside the clip region.
  std::vector<RECTL> visible() const;
  const GDIINFO& caps() const { return pdev ? pdev->gdiinfo : ref_caps; }
  // The LOGFONT the selected font stands for on this device.
  LOGFONTW logfont() const;
  // The selected font, realised (the DC keeps the last few it realised).
  std::shared_ptr<Font> font();
  // Releases the realised fonts (at exit, while the engine's font statics live).
  void drop_fonts() { fonts_.clear(); }

 private:
  std::vector<std::pair<LOGFONTW, std::shared_ptr<Font>>> fonts_;
};

std::shared_ptr<DC> find_dc(HDC hdc);
// The DC, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<DC> dc_or_fail(HDC hdc);

template <class R>
R failed(DWORD error, R value) {
  SetLastError(error);
  return value;
}
// The DC state a new DC starts with (stock brush, pen and font).
DcState default_state();

// Releases a printer DC's driver instance (the surface first, if any).
void disable_pdev(DC& dc, std::unique_ptr<Pdev>& pdev);

template <class T>
HGDIOBJ insert_app(std::shared_ptr<T> object) {
  return reinterpret_cast<HGDIOBJ>(insert_object(std::move(object)));
}

}  // namespace zrt::gdi::app
