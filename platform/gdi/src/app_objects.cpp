// Application objects (brushes, pens, fonts, regions, bitmaps), memory DCs,
// DC attributes, clipping and the saved DC states.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "app.h"
#include "win/errors.h"
#include "win/lasterror.h"

namespace zrt::gdi::app {
namespace {

// Internal stock index of the 1x1 bitmap a memory DC starts with.
constexpr int kDefaultBitmap = 18;
// One past the highest index in use, so kDefaultBitmap also has a slot in the table.
constexpr int kStockCount = 19;

// The table is built once, on the first call, and then keeps the same handles for the life of the
// process. Indices that get no object here, such as 9, keep the null handle from the value
// initialisation, and GetStockObject returns that null for them.
std::array<HGDIOBJ, kStockCount>& stock_table() {
  static std::array<HGDIOBJ, kStockCount> table = [] {
    std::array<HGDIOBJ, kStockCount> t{};
    auto brush = [](bool null, COLORREF c) {
      auto b = std::make_shared<BrushObject>();
      b->stock = true;
      b->null = null;
      b->color = c;
      return insert_app(b);
    };
    auto pen = [](int style, COLORREF c) {
      auto p = std::make_shared<PenObject>();
      p->stock = true;
      p->style = style;
      p->color = c;
      return insert_app(p);
    };
    t[WHITE_BRUSH] = brush(false, RGB(255, 255, 255));
    t[LTGRAY_BRUSH] = brush(false, RGB(192, 192, 192));
    t[GRAY_BRUSH] = brush(false, RGB(128, 128, 128));
    t[DKGRAY_BRUSH] = brush(false, RGB(64, 64, 64));
    t[BLACK_BRUSH] = brush(false, RGB(0, 0, 0));
    t[NULL_BRUSH] = brush(true, 0);
    t[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    t[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
    t[NULL_PEN] = pen(PS_NULL, 0);
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
      auto f = std::make_shared<FontObject>();
      f->stock = true;
      // Only the index is recorded, not a LOGFONTW, because DC::logfont picks the actual font for
      // each device when it is asked.
      f->stock_index = i;
      t[i] = insert_app(f);
    }
    // This bitmap gets no surface. SelectObject relies on that: a bitmap without one puts the DC
    // back to having no bitmap to draw on.
    auto bmp = std::make_shared<BitmapObject>();
    bmp->stock = true;
    t[kDefaultBitmap] = insert_app(bmp);
    return t;
  }();
  return table;
}

HGDIOBJ stock(int i) { return stock_table()[i]; }

// The rectangle count alone decides the type: none gives NULLREGION, one SIMPLEREGION, two or more
// COMPLEXREGION.
int region_type(const std::vector<RECTL>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

LOGFONTW fallback_font(int stock_index) {
  LOGFONTW lf{};
  // A negative height asks for a character height of 16 pixels rather than a cell height.
  lf.lfHeight = -16;
  lf.lfWeight = FW_NORMAL;
  bool fixed = stock_index == ANSI_FIXED_FONT || stock_index == OEM_FIXED_FONT || stock_index == SYSTEM_FIXED_FONT;
  lf.lfPitchAndFamily = fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  return lf;
}

// A font counts as empty only if both height and face name are missing; either one alone is enough
// for DC::logfont to use the device's font.
bool is_empty_font(const LOGFONTW& lf) { return lf.lfHeight == 0 && lf.lfFaceName[0] == 0; }

// The clip region a clip call starts from: the current one, or the device area.
std::vector<RECTL> clip_base(const DC& dc) {
  if (dc.st.clip) return *dc.st.clip;
  return {dc.area()};
}

// The clip is stored as given, even where it reaches outside the device, but the result describes
// only the visible part. With a 100x100 area, a clip of {200, 0, 300, 50} is kept and the call
// returns NULLREGION.
int set_clip(DC& dc, std::vector<RECTL> rects) {
  dc.st.clip = std::move(rects);
  return region_type(dc.visible());
}

}  // namespace

// The surface has to be unlocked before it is deleted. The palette is a member, so it goes only
// after this body has run.
BitmapObject::~BitmapObject() {
  if (so) EngUnlockSurface(so);
  if (hsurf) EngDeleteSurface(hsurf);
}

// DCs an application never deleted still hold realised fonts at exit; they
// are released before the engine's font statics (made before this handler
// was registered) are destroyed.
struct LiveDcs {
  std::mutex mutex;
  std::unordered_set<DC*> dcs;
};

// The first DC constructor creates this set, and the exit handler is registered later, from a DC's
// font(). Exit work runs in reverse order, so the set still exists when the handler uses it.
LiveDcs& live_dcs() {
  static LiveDcs l;
  return l;
}

void drop_fonts_at_exit() {
  auto& l = live_dcs();
  // ~DC takes the same mutex to remove itself, so no pointer in the set can go stale during the
  // loop.
  std::lock_guard lock(l.mutex);
  for (DC* dc : l.dcs) dc->drop_fonts();
}

// Realised fonts are cached per DC, with the whole LOGFONTW compared byte by byte as the key.
// Characters after the end of the face name count too, so two equal names with different trailing
// bytes get separate entries.
std::shared_ptr<Font> DC::font() {
  const LOGFONTW lf = logfont();
  for (const auto& [known, font] : fonts_)
    if (std::memcmp(&known, &lf, sizeof lf) == 0) return font;
  constexpr size_t kKept = 8;
  // The ninth distinct font pushes out the one added first; a cache hit does not renew an entry.
  // Callers that still hold the shared pointer keep an evicted font alive.
  if (fonts_.size() == kKept) fonts_.erase(fonts_.begin());
  fonts_.emplace_back(lf, std::make_shared<Font>(lf));
  [[maybe_unused]] static const bool registered = std::atexit(drop_fonts_at_exit) == 0;
  return fonts_.back().second;
}

// Builds the palette first, then the surface, from a packed DIB header; each failure returns null.
// With null bits the engine provides the pixel memory, otherwise the surface uses the caller's. A
// positive rows replaces the height in the header, and zero or less means the header's own height.
std::shared_ptr<BitmapObject> make_dib(const BITMAPINFO* bmi, UINT usage, const void* bits, LONG rows) {
  if (!bmi) return failed(ERROR_INVALID_PARAMETER, nullptr);
  if (usage != DIB_RGB_COLORS) return failed(ERROR_NOT_SUPPORTED, nullptr);
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  const WORD bpp = h.biBitCount;
  bool known = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  bool fields = h.biCompression == BI_BITFIELDS;
  // The sign of biHeight gives the row order, so negative heights are valid, but INT32_MIN is
  // refused because it cannot be negated below. Bit masks are accepted for 16 and 32 bits per
  // pixel only.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || !known ||
      (h.biCompression != BI_RGB && !(fields && (bpp == 16 || bpp == 32))))
    return failed(ERROR_INVALID_PARAMETER, nullptr);
  if (rows <= 0) rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // The colour table is found through biSize, so headers longer than 40 bytes work too.
  const BYTE* after = reinterpret_cast<const BYTE*>(bmi) + h.biSize;

  auto dib = std::make_shared<BitmapObject>();
  HPALETTE pal = nullptr;
  if (bpp <= 8) {
    ULONG n = 1u << bpp;
    if (h.biClrUsed > n) return failed(ERROR_INVALID_PARAMETER, nullptr);
    std::vector<ULONG> colors(n, 0);  // indices past the table are black
    // A biClrUsed of zero means a full table. At 4 bits per pixel n is 16: zero reads 16 entries,
    // 5 reads five and leaves eleven black, and 17 has been refused above.
    ULONG given = h.biClrUsed ? h.biClrUsed : n;
    for (ULONG i = 0; i < given; ++i) {
      ULONG c;
      // Copied bytewise since the caller's table need not be aligned. The mask then clears the
      // reserved top byte.
      std::memcpy(&c, after + 4 * i, 4);
      colors[i] = c & 0x00FFFFFF;
    }
    pal = EngCreatePalette(PAL_INDEXED, n, colors.data(), 0, 0, 0);
  } else if (fields) {
    // The masks follow a 40-byte header, and sit at the same place in the longer ones.
    DWORD m[3];
    std::memcpy(m, reinterpret_cast<const BYTE*>(bmi) + sizeof(BITMAPINFOHEADER), sizeof m);
    pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, m[0], m[1], m[2]);
  } else if (bpp == 16) {
    // A 16-bit image without masks is 5-5-5: five bits each of red, green and blue, with the top
    // bit unused.
    pal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  } else {
    pal = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  if (!pal) return nullptr;
  dib->palette.reset(pal);

  ULONG format = bpp == 1 ? BMF_1BPP : bpp == 4 ? BMF_4BPP : bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP
               : bpp == 24 ? BMF_24BPP : BMF_32BPP;
  // Rows are padded to whole 32-bit units. A width of 5 at 24 bits is 120 bits, which rounds up to
  // 4 units or 16 bytes. The sum is done in 64 bits because width times depth can exceed 32.
  uint64_t stride = (uint64_t(h.biWidth) * bpp + 31) / 32 * 4;
  if (stride > 0x7FFFFFFF) return failed(ERROR_INVALID_PARAMETER, nullptr);
  // A caller's image that says it is smaller than its rows is not read past its end.
  bool whole = rows == (h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // A biSizeImage of zero states no size and passes. When rows differs from the header's height
  // the field is not compared, as it need not describe that number of rows.
  if (bits && whole && h.biSizeImage && h.biSizeImage < stride * uint64_t(rows))
    return failed(ERROR_INVALID_PARAMETER, nullptr);
  // rows is positive by now, so the direction has to travel in the flag.
  FLONG fl = (h.biHeight < 0 ? BMF_TOPDOWN : 0) | (bits ? BMF_USERMEM : 0);
  // The engine only reads a caller's bits; it writes only into its own.
  HBITMAP hbm = EngCreateBitmap(SIZEL{h.biWidth, rows}, LONG(stride), format, fl, const_cast<void*>(bits));
  if (!hbm) return nullptr;
  dib->hsurf = reinterpret_cast<HSURF>(hbm);
  dib->so = EngLockSurface(dib->hsurf);
  return dib;
}

DC::DC() {
  auto& l = live_dcs();
  std::lock_guard lock(l.mutex);
  l.dcs.insert(this);
}

// The bitmap becomes free for selection into another DC. Leaving the set happens before the
// members are destroyed, so the exit handler cannot meet a half-destroyed DC.
DC::~DC() {
  if (bitmap) bitmap->selected = false;
  auto& l = live_dcs();
  std::lock_guard lock(l.mutex);
  l.dcs.erase(this);
}

// Null means there is nothing to draw on: a printer DC without a device, or a memory DC that still
// has the default bitmap.
SURFOBJ* DC::target() const {
  if (printer) return pdev ? pdev->pso : nullptr;
  return bitmap ? bitmap->so : nullptr;
}

HPALETTE DC::palette() const {
  if (printer) return pdev ? pdev->devinfo.hpalDefault : nullptr;
  return bitmap ? bitmap->palette.get() : nullptr;
}

RECTL DC::area() const {
  if (printer) return pdev ? RECTL{0, 0, LONG(pdev->gdiinfo.ulHorzRes), LONG(pdev->gdiinfo.ulVertRes)} : RECTL{};
  return bitmap && bitmap->so ? RECTL{0, 0, bitmap->so->sizlBitmap.cx, bitmap->so->sizlBitmap.cy} : RECTL{};
}

// An unset clip and an empty one differ: unset shows the whole area, while a clip with no
// rectangles shows nothing. Without a surface the area is empty and so is the result.
std::vector<RECTL> DC::visible() const {
  RECTL a = area();
  if (a.left >= a.right || a.top >= a.bottom) return {};
  if (!st.clip) return {a};
  return intersect_rects(std::span(&a, 1), *st.clip);
}

// A created font is returned as it was given. A stock font, or SYSTEM_FONT if none is selected, is
// taken from the device's own defaults, and from fallback_font when there is no device or its
// entry is empty.
LOGFONTW DC::logfont() const {
  const FontObject* f = st.font.get();
  if (f && f->stock_index < 0) return f->lf;
  int i = f ? f->stock_index : SYSTEM_FONT;
  if (pdev) {
    const DEVINFO& di = pdev->devinfo;
    const LOGFONTW& lf = i == ANSI_VAR_FONT ? di.lfAnsiVarFont
                         : (i == ANSI_FIXED_FONT || i == OEM_FIXED_FONT || i == SYSTEM_FIXED_FONT) ? di.lfAnsiFixFont
                                                                                                  : di.lfDefaultFont;
    if (!is_empty_font(lf)) return lf;
  }
  return fallback_font(i);
}

std::shared_ptr<DC> find_dc(HDC hdc) { return lookup_as<DC>(hdc); }

// Unlike find_dc, this sets the last error, so callers can simply return their failure value.
std::shared_ptr<DC> dc_or_fail(HDC hdc) {
  auto dc = find_dc(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// Each tool is kept twice: the handle is what SelectObject later returns as the previous one, and
// the shared pointer keeps the object itself alive. The two must change together.
DcState default_state() {
  DcState s;
  s.hbrush = stock(WHITE_BRUSH);
  s.brush = lookup_as<BrushObject>(s.hbrush);
  s.hpen = stock(BLACK_PEN);
  s.pen = lookup_as<PenObject>(s.hpen);
  s.hfont = stock(SYSTEM_FONT);
  s.font = lookup_as<FontObject>(s.hfont);
  return s;
}

}  // namespace zrt::gdi::app

using namespace zrt::gdi;
using namespace zrt::gdi::app;

// The internal default bitmap is refused although it has a slot, so applications cannot get it by
// index.
ZRT_API HGDIOBJ GetStockObject(int i) {
  if (i < 0 || i >= kStockCount || i == kDefaultBitmap || !stock_table()[i]) return nullptr;
  return stock_table()[i];
}

ZRT_API HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObject>();
  b->color = color & 0x00FFFFFF;
  return reinterpret_cast<HBRUSH>(insert_app(b));
}

ZRT_API HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) return failed(ERROR_INVALID_PARAMETER, HPEN{});
  auto p = std::make_shared<PenObject>();
  p->style = iStyle;
  // A negative width is stored as zero rather than refused.
  p->width = std::max(0, cWidth);
  p->color = color & 0x00FFFFFF;
  return reinterpret_cast<HPEN>(insert_app(p));
}

ZRT_API HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) return failed(ERROR_INVALID_PARAMETER, HFONT{});
  auto f = std::make_shared<FontObject>();
  f->lf = *lplf;
  // Ends the face name in the copy, since the caller's array may be full without a terminator.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return reinterpret_cast<HFONT>(insert_app(f));
}

ZRT_API HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  auto r = std::make_shared<RegionObject>();
  // Corners may come in any order: (10, 10, 0, 0) gives {0, 0, 10, 10}.
  RECTL rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  r->rects = normalize_rects(std::span(&rect, 1));
  return reinterpret_cast<HRGN>(insert_app(r));
}

ZRT_API int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  auto dst = lookup_as<RegionObject>(hrgnDst);
  auto a = lookup_as<RegionObject>(hrgnSrc1);
  // RGN_COPY ignores the second source, so the first stands in for it and the null check below
  // still holds.
  auto b = iMode == RGN_COPY ? a : lookup_as<RegionObject>(hrgnSrc2);
  if (!dst || !a || !b) return failed(ERROR_INVALID_HANDLE, ERROR);
  switch (iMode) {
    case RGN_COPY: dst->rects = a->rects; break;
    case RGN_AND: dst->rects = combine_rects(a->rects, b->rects, RegionOp::intersect); break;
    case RGN_OR: dst->rects = combine_rects(a->rects, b->rects, RegionOp::unite); break;
    case RGN_XOR: dst->rects = combine_rects(a->rects, b->rects, RegionOp::exclusive); break;
    case RGN_DIFF: dst->rects = combine_rects(a->rects, b->rects, RegionOp::subtract); break;
    default: return failed(ERROR_INVALID_PARAMETER, ERROR);
  }
  return region_type(dst->rects);
}

ZRT_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                 DWORD offset) {
  // Cleared before any check, so a failed call leaves the caller with null and not an old pointer.
  if (ppvBits) *ppvBits = nullptr;
  if (hSection) return failed(ERROR_NOT_SUPPORTED, HBITMAP{});
  auto dib = make_dib(pbmi, usage, nullptr);
  if (!dib) return nullptr;
  // The pointer leads straight into the surface's memory, so it is valid only as long as the
  // bitmap exists.
  if (ppvBits) *ppvBits = dib->so->pvBits;
  return reinterpret_cast<HBITMAP>(insert_app(dib));
}

ZRT_API HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return nullptr;
  if (cx <= 0 || cy <= 0) return failed(ERROR_INVALID_PARAMETER, HBITMAP{});
  // A memory DC passes on the mode it took from its own reference DC, so the colour order of a
  // printer survives through a chain of compatible DCs. The bitmap is 24-bit in either case.
  ULONG mode = dc->printer ? palette_mode(dc->palette()) : dc->ref_mode;
  auto bmp = std::make_shared<BitmapObject>();
  bmp->palette.reset(EngCreatePalette(mode == PAL_RGB ? PAL_RGB : PAL_BGR, 0, nullptr, 0, 0, 0));
  HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!hbm || !bmp->palette) return nullptr;
  bmp->hsurf = reinterpret_cast<HSURF>(hbm);
  bmp->so = EngLockSurface(bmp->hsurf);
  return reinterpret_cast<HBITMAP>(insert_app(bmp));
}

ZRT_API HDC CreateCompatibleDC(HDC hdc) {
  auto dc = std::make_shared<DC>();
  if (hdc) {
    auto ref = dc_or_fail(hdc);
    if (!ref) return nullptr;
    // Caps and mode are copied, so the new DC does not depend on the reference DC staying alive.
    dc->ref_caps = ref->caps();
    dc->ref_mode = ref->printer ? palette_mode(ref->palette()) : ref->ref_mode;
  }
  dc->st = default_state();
  // Only the handle is set; dc->bitmap stays empty, so target() is null until a real bitmap is
  // selected.
  dc->hbitmap = stock(kDefaultBitmap);
  return reinterpret_cast<HDC>(insert_app(dc));
}

// The object's dynamic type decides which slot changes. Brushes, pens, fonts and bitmaps return
// the previous handle, but a region returns its type as a number in the handle, and that must not
// be selected back.
ZRT_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return nullptr;
  auto object = lookup_as<AppObject>(h);
  if (!object) return failed(ERROR_INVALID_HANDLE, HGDIOBJ{});
  DcState& s = dc->st;
  if (auto b = std::dynamic_pointer_cast<BrushObject>(object)) {
    s.brush = b;
    return std::exchange(s.hbrush, h);
  }
  if (auto p = std::dynamic_pointer_cast<PenObject>(object)) {
    s.pen = p;
    return std::exchange(s.hpen, h);
  }
  if (auto f = std::dynamic_pointer_cast<FontObject>(object)) {
    s.font = f;
    return std::exchange(s.hfont, h);
  }
  if (auto r = std::dynamic_pointer_cast<RegionObject>(object)) {
    // The DC takes a copy of the rectangles, so later changes to the region do not alter the clip.
    int type = set_clip(*dc, r->rects);
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
  }
  if (auto bmp = std::dynamic_pointer_cast<BitmapObject>(object)) {
    if (dc->printer) return failed(ERROR_INVALID_PARAMETER, HGDIOBJ{});
    // This has to come before the selected check, or selecting the bitmap the DC already holds
    // would fail.
    if (bmp == dc->bitmap) return h;
    if (bmp->selected) return failed(ERROR_INVALID_PARAMETER, HGDIOBJ{});  // in another DC
    if (dc->bitmap) dc->bitmap->selected = false;
    // The default bitmap is not marked as selected, which lets many DCs hold it at once.
    if (bmp->so) {
      bmp->selected = true;
      dc->bitmap = bmp;
    } else {
      dc->bitmap.reset();  // the default bitmap
    }
    return std::exchange(dc->hbitmap, h);
  }
  return failed(ERROR_INVALID_HANDLE, HGDIOBJ{});
}

ZRT_API int GetObjectW(HANDLE h, int c, LPVOID pv) {
  auto object = lookup_as<AppObject>(h);
  if (!object) return failed(ERROR_INVALID_HANDLE, 0);
  if (auto bmp = std::dynamic_pointer_cast<BitmapObject>(object)) {
    // A null buffer asks for the size needed.
    if (!pv) return static_cast<int>(sizeof(BITMAP));
    if (c < static_cast<int>(sizeof(BITMAP)) || !bmp->so) return failed(ERROR_INVALID_PARAMETER, 0);
    // Indexed by the engine's format number: BMF_24BPP is 5 and gives 24. Formats past the end
    // report 0 bits.
    static const WORD kBits[] = {0, 1, 4, 8, 16, 24, 32};
    ULONG format = bmp->so->iBitmapFormat;
    BITMAP b{};
    b.bmWidth = bmp->so->sizlBitmap.cx;
    b.bmHeight = bmp->so->sizlBitmap.cy;
    b.bmPlanes = 1;
    b.bmBitsPixel = format < std::size(kBits) ? kBits[format] : 0;
    // Rows of whole 16-bit words, as Windows reports them.
    b.bmWidthBytes = ((b.bmWidth * b.bmBitsPixel + 15) / 16) * 2;
    std::memcpy(pv, &b, sizeof b);
    return static_cast<int>(sizeof b);
  }
  if (auto font = std::dynamic_pointer_cast<FontObject>(object)) {
    if (!pv) return static_cast<int>(sizeof(LOGFONTW));
    // Fonts allow a short buffer and fill it with the leading bytes, whereas a bitmap needs room
    // for the full structure.
    int n = std::min(c, static_cast<int>(sizeof(LOGFONTW)));
    if (n <= 0) return failed(ERROR_INVALID_PARAMETER, 0);
    std::memcpy(pv, &font->lf, size_t(n));
    return n;
  }
  return failed(ERROR_INVALID_PARAMETER, 0);
}

ZRT_API BOOL DeleteObject(HGDIOBJ ho) {
  auto object = lookup_as<AppObject>(ho);
  if (!object) return failed(ERROR_INVALID_HANDLE, FALSE);
  // Deleting a stock object reports success but leaves it in place, as its handle is shared by the
  // whole process.
  if (object->stock) return TRUE;
  if (auto bmp = std::dynamic_pointer_cast<BitmapObject>(object); bmp && bmp->selected)
    return failed(ERROR_INVALID_PARAMETER, FALSE);
  // A brush, pen or font still selected stays alive in its DC until replaced.
  return remove_object(reinterpret_cast<uintptr_t>(ho)) ? TRUE : FALSE;
}

// The top byte is dropped before storing, so the previous colour returned later cannot be mistaken
// for CLR_INVALID once it was set here.
ZRT_API COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = dc_or_fail(hdc);
  return dc ? std::exchange(dc->st.text_color, color & 0x00FFFFFF) : CLR_INVALID;
}

ZRT_API COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = dc_or_fail(hdc);
  return dc ? std::exchange(dc->st.bk_color, color & 0x00FFFFFF) : CLR_INVALID;
}

ZRT_API int SetBkMode(HDC hdc, int mode) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) return failed(ERROR_INVALID_PARAMETER, 0);
  return std::exchange(dc->st.bk_mode, mode);
}

ZRT_API int SetStretchBltMode(HDC hdc, int mode) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return 0;
  if (mode < BLACKONWHITE || mode > HALFTONE) return failed(ERROR_INVALID_PARAMETER, 0);
  return std::exchange(dc->st.stretch_mode, mode);
}

ZRT_API int SetROP2(HDC hdc, int rop2) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return 0;
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return failed(ERROR_INVALID_PARAMETER, 0);
  return std::exchange(dc->st.rop2, rop2);
}

ZRT_API UINT SetTextAlign(HDC hdc, UINT align) {
  auto dc = dc_or_fail(hdc);
  return dc ? std::exchange(dc->st.text_align, align) : GDI_ERROR;
}

ZRT_API int SelectClipRgn(HDC hdc, HRGN hrgn) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    // A null region removes the clip entirely, unlike a region without rectangles, which hides
    // everything.
    dc->st.clip.reset();
    return region_type(dc->visible());
  }
  auto r = lookup_as<RegionObject>(hrgn);
  if (!r) return failed(ERROR_INVALID_HANDLE, ERROR);
  return set_clip(*dc, r->rects);
}

// The clip can only shrink here. If none was set, the first call turns it into an explicit one
// bounded by the current device area.
ZRT_API int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return ERROR;
  RECTL r{left, top, right, bottom};
  return set_clip(*dc, intersect_rects(clip_base(*dc), std::span(&r, 1)));
}

ZRT_API int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return ERROR;
  RECTL r{left, top, right, bottom};
  // Subtraction needs a bounded region to start from, which clip_base supplies. On an unclipped
  // 100x100 area, excluding {0, 0, 100, 40} leaves {0, 40, 100, 100} and returns SIMPLEREGION.
  return set_clip(*dc, combine_rects(clip_base(*dc), std::span(&r, 1), RegionOp::subtract));
}

// The copy includes the shared pointers, so saved tools stay alive even if their handles are
// deleted. The selected bitmap is not part of the state and is not saved. The result is the level
// number, starting at 1.
ZRT_API int SaveDC(HDC hdc) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

ZRT_API BOOL RestoreDC(HDC hdc, int nSavedDC) {
  auto dc = dc_or_fail(hdc);
  if (!dc) return FALSE;
  // Negative values count back from the latest level: with three saved, -1 means level 3 and -3
  // means level 1. Zero, or anything beyond the stack, fails and changes nothing.
  int n = nSavedDC < 0 ? int(dc->saved.size()) + 1 + nSavedDC : nSavedDC;
  if (n < 1 || n > int(dc->saved.size())) return failed(ERROR_INVALID_PARAMETER, FALSE);
  dc->st = dc->saved[size_t(n - 1)];
  // The restored level is dropped along with those above it, so restoring level 1 of 3 empties the
  // stack. The state must be copied out first.
  dc->saved.resize(size_t(n - 1));
  return TRUE;
}
