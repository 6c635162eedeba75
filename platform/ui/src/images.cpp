// Bitmaps, icons and cursors: from modules' resources (a DIB, or PNG data for
// icons and cursors), from files, and the system's own; the cursor of a thread.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <span>

#include "controls.h"
#include "win/ids.h"
#include "win/lasterror.h"
#include "win/resources.h"
#include "zrt/module.h"
#include "zrt/paths.h"
#include "zrt/ui_resources.h"

namespace zrt::ui {
namespace {

// Decodes PNG and DIB data into 32-bit pixels, hands them out as icon and cursor handles, draws
// them, and answers version queries. Resource and system images keep one handle per module, kind
// and id, while copies and images from files get new handles that can be destroyed. Handles are
// keys into a table, not pointers, so an image is looked up before use. Loaded bitmaps become GDI
// sections instead and stay out of that table. The current cursor is kept per thread, in its
// queue. Version data is packed into one block, and later queries return pointers into it.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top-down rows
  std::string name;           // of a system icon or cursor
  bool cursor = false;
  bool shared = false;  // system and resource images live for the process
};

// Guards the two maps and next_image, for lookups and inserts only. Decoding and drawing run
// without it on a shared_ptr, so an image being drawn outlives a DestroyIcon on another thread.
std::mutex images_lock;
std::map<uintptr_t, std::shared_ptr<Image>> images;
// The kind is part of the key because one number can name both: with a null module 32513 is
// "ibeam" as a cursor and "error" as an icon.
std::map<std::tuple<HINSTANCE, UINT, uintptr_t>, HANDLE> shared_images;
uintptr_t next_image = 0x70000;

HANDLE add_image(std::shared_ptr<Image> img) {
  std::lock_guard g(images_lock);
  uintptr_t h = next_image;
  // Handles only count up, so a destroyed one is not given to a later image.
  next_image += 4;
  images.emplace(h, std::move(img));
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<Image> image_of(HANDLE h) {
  std::lock_guard g(images_lock);
  auto it = images.find(reinterpret_cast<uintptr_t>(h));
  return it == images.end() ? nullptr : it->second;
}

bool is_png(std::span<const std::byte> data) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), sig, 8) == 0;
}

bool decode_png(std::span<const std::byte> data, Image& out) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return false;
  // Set after the header is read, this makes libpng convert palette, grey or alpha-less files to
  // four bytes a pixel in B, G, R, A order, the one layout the drawing code knows.
  png.format = PNG_FORMAT_BGRA;
  // Checked before the buffer is sized: at 4096 x 4096 it takes 64 MiB at most. Giving up here
  // means freeing libpng's state by hand.
  if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
    png_image_free(&png);
    return false;
  }
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.bgra.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for tightly packed rows, top row first, as Image keeps them.
  bool ok = png_image_finish_read(&png, nullptr, out.bgra.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

// A DIB without file header; its rows are checked against the data's size.
bool dib_layout(std::span<const std::byte> data, const BITMAPINFOHEADER*& h, size_t& colors, size_t& stride) {
  if (data.size() < sizeof(BITMAPINFOHEADER)) return false;
  h = reinterpret_cast<const BITMAPINFOHEADER*>(data.data());
  // A negative height means the top row is stored first. The limits also keep the negation and the
  // products below from overflowing.
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > data.size() || h->biWidth <= 0 || h->biWidth > 4096 ||
      h->biHeight == 0 || h->biHeight > 4096 || h->biHeight < -4096 || h->biCompression != BI_RGB)
    return false;
  WORD bpp = h->biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // A zero biClrUsed means a full table, so 16 entries at 4 bits; 24 and 32 bit images are taken
  // to have none.
  colors = bpp <= 8 ? (h->biClrUsed ? h->biClrUsed : (1u << bpp)) : 0;
  if (colors > 256) return false;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes for 30 of pixels.
  stride = ((size_t(h->biWidth) * bpp + 31) / 32) * 4;
  size_t rows = size_t(h->biHeight < 0 ? -h->biHeight : h->biHeight);
  return h->biSize + colors * 4 + stride * rows <= data.size();
}

bool decode_dib(std::span<const std::byte> data, Image& out) {
  const BITMAPINFOHEADER* h;
  size_t colors, stride;
  if (!dib_layout(data, h, colors, stride)) return false;
  auto* base = reinterpret_cast<const uint8_t*>(data.data());
  const uint8_t* table = base + h->biSize;
  const uint8_t* bits = table + colors * 4;
  out.width = h->biWidth;
  out.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  out.bgra.assign(size_t(out.width) * out.height * 4, 0);
  // Gathered over the whole image, because many 32-bit DIBs leave the fourth byte 0, and taken as
  // alpha that would make the image vanish when blended. A single nonzero byte keeps all the
  // values as stored.
  bool alpha = false;
  for (int y = 0; y < out.height; ++y) {
    // With a positive height the bottom row is stored first: of 32 rows, output row 0 is read from
    // stored row 31.
    const uint8_t* row = bits + stride * size_t(h->biHeight < 0 ? y : out.height - 1 - y);
    for (int x = 0; x < out.width; ++x) {
      uint8_t* o = out.bgra.data() + (size_t(y) * out.width + x) * 4;
      switch (h->biBitCount) {
        case 32: std::memcpy(o, row + x * 4, 4); alpha |= o[3] != 0; break;
        case 24: std::memcpy(o, row + x * 3, 3); o[3] = 255; break;
        default: {
          int bpp = h->biBitCount, per = 8 / bpp;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1, shifts by
          // (2 - 1 - 1) * 4 = 0 and masks with 15, which picks the low half.
          int index = (row[x / per] >> ((per - 1 - x % per) * bpp)) & ((1 << bpp) - 1);
          // An index beyond the table leaves the pixel black instead of reading past the colors.
          if (size_t(index) < colors) std::memcpy(o, table + index * 4, 3);
          o[3] = 255;
        }
      }
    }
  }
  // 32-bit rows without any alpha are opaque.
  if (h->biBitCount == 32 && !alpha)
    for (size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 255;
  return true;
}

bool decode(std::span<const std::byte> data, Image& out) { return is_png(data) ? decode_png(data, out) : decode_dib(data, out); }

// The system's own icons and cursors, drawn in a plain style.
std::shared_ptr<Image> system_image(uintptr_t id, bool cursor) {
  auto img = std::make_shared<Image>();
  img->shared = true;
  img->cursor = cursor;
  int n = cursor ? 32 : 32;
  img->width = img->height = n;
  img->bgra.assign(size_t(n) * n * 4, 0);
  // Clips to the square and stores full alpha. Pixels that are not put keep alpha 0 and let the
  // background through.
  auto put = [&](int x, int y, COLORREF c) {
    if (x < 0 || y < 0 || x >= n || y >= n) return;
    uint8_t* p = img->bgra.data() + (size_t(y) * n + x) * 4;
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c), p[3] = 255;
  };
  auto disc = [&](COLORREF c, int r) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if ((x - 15) * (x - 15) + (y - 15) * (y - 15) <= r * r) put(x, y, c);
  };
  if (cursor) {
    switch (id) {
      case 32514: img->name = "wait"; break;
      case 32513: img->name = "ibeam"; break;
      case 32515: img->name = "cross"; break;
      case 32649: img->name = "hand"; break;
      case 32650: img->name = "appstarting"; break;
      case 32651: img->name = "help"; break;
      case 32648: img->name = "no"; break;
      // An unknown id gets the arrow, as an unknown icon id gets "application", so a load with a
      // null module does not fail over its id.
      default: img->name = "arrow"; break;
    }
    if (img->name == "wait") {
      // Rows narrow away from row 16: that one covers x = 8 to 23, row 4 only 14 to 17.
      for (int y = 4; y < 28; ++y)
        for (int x = 8 + std::abs(16 - y) / 2; x < 24 - std::abs(16 - y) / 2; ++x) put(x, y, RGB(0, 0, 0));
    } else {
      // Names other than "wait" share this arrow and differ only in what cursor_name reports. Row
      // 10 runs from 0 to 10 / 2 + 1 = 6, black at both ends and white between.
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y / 2 + 1; ++x) put(x, y, x == 0 || x == y / 2 + 1 || y == 19 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
    return img;
  }
  switch (id) {
    case 32513: img->name = "error"; disc(RGB(200, 0, 0), 14); break;
    case 32514: img->name = "question"; disc(RGB(0, 64, 200), 14); break;
    case 32515:
      img->name = "warning";
      // A triangle with its tip up: row 4 covers x = 15 and 16, row 29 covers 3 to 28.
      for (int y = 2; y < 30; ++y)
        for (int x = 16 - (y - 2) / 2; x <= 15 + (y - 2) / 2; ++x) put(x, y, RGB(240, 200, 0));
      break;
    // The white disc has to come second, or the blue one would cover it.
    case 32516: img->name = "information"; disc(RGB(0, 64, 200), 14); disc(RGB(255, 255, 255), 4); break;
    case 32518: img->name = "shield"; disc(RGB(0, 128, 0), 14); break;
    default: img->name = "application"; for (int y = 4; y < 28; ++y) for (int x = 2; x < 30; ++x) put(x, y, y < 8 ? RGB(10, 36, 106) : RGB(255, 255, 255)); break;
  }
  return img;
}

HANDLE load_image(HINSTANCE instance, LPCWSTR name, bool cursor) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only numeric ids are served. A string must not reach the cast below, where its address would
  // become the key and equal names would count as different images.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto id = reinterpret_cast<uintptr_t>(name);
  auto key = std::make_tuple(instance, cursor ? RT_CURSOR : RT_ICON, id);
  {
    std::lock_guard g(images_lock);
    if (auto it = shared_images.find(key); it != shared_images.end()) return it->second;
  }
  std::shared_ptr<Image> img;
  if (!instance) {
    img = system_image(id, cursor);
  } else {
    // The group type is tried first and the single image type is the fallback. Either way the
    // bytes found are decoded as one image, not as a directory of sizes.
    auto data = zrt::modules::find_resource(instance, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, UINT(id));
    if (data.empty()) data = zrt::modules::find_resource(instance, cursor ? RT_CURSOR : RT_ICON, UINT(id));
    if (data.empty()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    img = std::make_shared<Image>();
    img->cursor = cursor;
    img->shared = true;
    // A failed decode is not remembered, so the next call for this id tries again.
    if (!decode(data, *img)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
  }
  // add_image takes images_lock itself, so the lock may only be taken after it. If another thread
  // has stored the same key meanwhile, emplace keeps that entry and both callers get the same
  // handle.
  HANDLE h = add_image(img);
  std::lock_guard g(images_lock);
  return shared_images.emplace(key, h).first->second;
}

HBITMAP bitmap_from_dib(std::span<const std::byte> data) {
  const BITMAPINFOHEADER* h;
  size_t colors, stride;
  if (!dib_layout(data, h, colors, stride)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  void* bits = nullptr;
  // The section takes its depth, size and row order from the same header the data was checked
  // against, so the stored rows can be copied in one piece, without flipping or converting.
  HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(data.data()), DIB_RGB_COLORS, &bits,
                                nullptr, 0);
  if (!bm || !bits) return nullptr;
  size_t rows = size_t(h->biHeight < 0 ? -h->biHeight : h->biHeight);
  std::memcpy(bits, reinterpret_cast<const uint8_t*>(data.data()) + h->biSize + colors * 4, stride * rows);
  return bm;
}

HBITMAP bitmap_from_image(const Image& img) {
  BITMAPINFO bmi{};
  // The negative height asks for top-down rows, as in bgra. At 4 bytes a pixel rows need no
  // padding, so one copy fills the section.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), img.width, -img.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bm && bits) std::memcpy(bits, img.bgra.data(), img.bgra.size());
  return bm;
}

// A missing file, an empty one and one above 64 MiB all come back empty, and LoadImageW reports
// each as not found.
std::vector<std::byte> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  if (raw.size() > (64u << 20)) return {};
  std::vector<std::byte> out(raw.size());
  std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

// A .bmp file's DIB (its 14-byte file header left out).
std::span<const std::byte> dib_of_file(const std::vector<std::byte>& file) {
  if (file.size() < 14 + sizeof(BITMAPINFOHEADER) || file[0] != std::byte{'B'} || file[1] != std::byte{'M'}) return {};
  // A view into `file`, which must outlive it.
  return std::span(file).subspan(14);
}

// The same value as the cursor in this thread's queue, so GetCursor can answer without a lock.
// SetCursor has to write both.
thread_local HCURSOR thread_cursor = nullptr;
// One position for the whole process, changed only by SetCursorPos.
POINT cursor_pos{0, 0};

}  // namespace

// Draws an image of ours (icon) or a bitmap into a DC, blending icons' alpha
// into a window's surface.
void draw_image(HDC dc, HANDLE image, bool icon, int x, int y) {
  if (!icon) {
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, image);
    if (old) {
      int w = 0, h = 0;
      if (auto img = image_of(image)) w = img->width, h = img->height;
      HWND win = window_of_dc(dc);
      RECT c{0, 0, 256, 256};
      if (win) GetClientRect(win, &c);
      // A bitmap outside the image table has no known size here, so the copy runs to the edge of
      // the client area, or of 256 x 256 without a window: from x = 100 that is 156 wide.
      if (!w) w = c.right - x, h = c.bottom - y;
      BitBlt(dc, x, y, w, h, src, 0, 0, SRCCOPY);
      SelectObject(src, old);
    }
    DeleteDC(src);
    return;
  }
  auto img = image_of(image);
  if (!img) return;
  if (HWND win = window_of_dc(dc)) {
    // Held for the whole blend, as the surface belongs to the shared window state.
    std::lock_guard g(state().lock);
    auto w = window_locked(win);
    if (w && w->surface.bits) {
      auto& s = w->surface;
      for (int j = 0; j < img->height; ++j)
        for (int i = 0; i < img->width; ++i) {
          int px = x + i, py = y + j;
          // Clipped pixel by pixel, so an icon may hang over any edge, also at negative x or y.
          if (px < 0 || py < 0 || px >= s.width || py >= s.height) continue;
          const uint8_t* p = img->bgra.data() + (size_t(j) * img->width + i) * 4;
          uint8_t* d = s.bits + size_t(py) * s.stride + size_t(px) * 3;
          // Weighted by alpha: 200 at alpha 128 over 100 gives (25600 + 12700) / 255 = 150. Alpha
          // 0 keeps the surface and 255 replaces it.
          for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((p[k] * p[3] + d[k] * (255 - p[3])) / 255);
        }
    }
    // A window without a surface draws nothing; it must not fall through to the white background
    // below.
    return;
  }
  // Another DC: the icon over white.
  std::vector<uint8_t> rgb(size_t(img->width) * img->height * 3);
  // SetDIBitsToDevice knows no alpha, so the blend is done beforehand against 255. A clear pixel
  // comes out white.
  for (size_t i = 0; i < size_t(img->width) * img->height; ++i)
    for (int k = 0; k < 3; ++k)
      rgb[i * 3 + k] = static_cast<uint8_t>((img->bgra[i * 4 + k] * img->bgra[i * 4 + 3] + 255 * (255 - img->bgra[i * 4 + 3])) / 255);
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), img->width, -img->height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // 24-bit DIB rows start on 4-byte bounds: 33 pixels take 99 bytes, padded to 100. That is why
  // the packed rows are copied one by one.
  std::vector<uint8_t> rows(size_t((img->width * 3 + 3) & ~3) * img->height);
  for (int j = 0; j < img->height; ++j)
    std::memcpy(rows.data() + size_t(j) * ((img->width * 3 + 3) & ~3), rgb.data() + size_t(j) * img->width * 3, size_t(img->width) * 3);
  SetDIBitsToDevice(dc, x, y, DWORD(img->width), DWORD(img->height), 0, 0, 0, UINT(img->height), rows.data(), &bmi,
                    DIB_RGB_COLORS);
}

std::string cursor_name(HCURSOR c) {
  auto img = image_of(c);
  // Empty for an unknown handle, "custom" for an image without a name. A copy of a system cursor
  // keeps its name, since CopyIcon copies the whole Image.
  return img ? (img->name.empty() ? "custom" : img->name) : "";
}

// Goes through the queue because thread_cursor shows only the calling thread's own.
HCURSOR cursor_of_thread(DWORD thread) {
  std::lock_guard g(state().lock);
  auto q = queue_locked(thread);
  return q ? q->cursor : nullptr;
}

}  // namespace zrt::ui

using namespace zrt::ui;

ZRT_API HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR name) {
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto data = zrt::modules::find_resource(hInstance, RT_BITMAP, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
  if (data.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Unlike icons, a bitmap is made anew for each call and is the caller's to delete.
  return bitmap_from_dib(data);
}

ZRT_API HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name) {
  return static_cast<HICON>(load_image(hInstance, name, false));
}

ZRT_API HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name) {
  return static_cast<HCURSOR>(load_image(hInstance, name, true));
}

// The size arguments are left unused: images keep the size they are stored in.
ZRT_API HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int, int, UINT fuLoad) {
  if (!(fuLoad & LR_LOADFROMFILE)) {
    if (type == IMAGE_BITMAP) return LoadBitmapW(hInst, name);
    if (type == IMAGE_ICON) return LoadIconW(hInst, name);
    if (type == IMAGE_CURSOR) return LoadCursorW(hInst, name);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto file = read_file(zrt::paths::to_host(name));
  if (file.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto img = std::make_shared<Image>();
  img->cursor = type == IMAGE_CURSOR;
  std::span<const std::byte> data = is_png(file) ? std::span<const std::byte>(file) : dib_of_file(file);
  // A BMP keeps its own depth this way, while a PNG is decoded first and becomes a 32-bit section.
  // Empty data from a file that is neither is refused by dib_layout.
  if (type == IMAGE_BITMAP && !is_png(file)) return bitmap_from_dib(data);
  if (data.empty() || !decode(data, *img)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (type == IMAGE_BITMAP) return bitmap_from_image(*img);
  return add_image(img);
}

ZRT_API BOOL DestroyIcon(HICON hIcon) {
  std::lock_guard g(images_lock);
  auto it = images.find(reinterpret_cast<uintptr_t>(hIcon));
  if (it == images.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A shared image reports success but stays, because load_image goes on handing out its handle
  // from shared_images.
  if (!it->second->shared) images.erase(it);
  return TRUE;
}

ZRT_API BOOL DestroyCursor(HCURSOR hCursor) { return DestroyIcon(hCursor); }

ZRT_API HICON CopyIcon(HICON hIcon) {
  auto img = image_of(hIcon);
  if (!img) return nullptr;
  auto copy = std::make_shared<Image>(*img);
  // The flag came along with the copied Image; left set, DestroyIcon would never erase the copy,
  // and image lists count on freeing theirs.
  copy->shared = false;
  return static_cast<HICON>(add_image(copy));
}

// The color bitmap is new for each call and the caller's to delete. There is no mask, and the hot
// spot is reported as (0, 0).
ZRT_API BOOL GetIconInfo(HICON hIcon, PICONINFO info) {
  auto img = image_of(hIcon);
  if (!img || !info) return FALSE;
  *info = ICONINFO{img->cursor ? FALSE : TRUE, 0, 0, nullptr, bitmap_from_image(*img)};
  return TRUE;
}

ZRT_API HCURSOR SetCursor(HCURSOR hCursor) {
  auto q = own_queue();
  HCURSOR old;
  std::vector<HWND> windows;
  {
    std::lock_guard g(state().lock);
    old = std::exchange(q->cursor, hCursor);
    thread_cursor = hCursor;
    // Only this thread's top-level windows are told, and none if the cursor is the same. They are
    // collected under the lock and notified after it is released, so `changed` does not run inside
    // it.
    if (old != hCursor)
      for (auto& [h, w] : state().windows)
        if (w->thread_id == q->thread_id && !w->parent) windows.push_back(w->handle);
  }
  for (HWND w : windows) changed(w, "cursor");
  return old;
}

ZRT_API HCURSOR GetCursor() { return thread_cursor; }

ZRT_API BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = cursor_pos;
  return TRUE;
}

ZRT_API BOOL SetCursorPos(int X, int Y) {
  cursor_pos = {X, Y};
  return TRUE;
}

ZRT_API int ShowCursor(BOOL bShow) {
  static std::atomic<int> count{0};
  // One count for the whole process, returned after the change: a first hide gives -1.
  return bShow ? ++count : --count;
}

ZRT_API BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  // Asked first because draw_image gives no result and silently skips an unknown handle.
  if (!image_of(hIcon)) return FALSE;
  draw_image(hDC, hIcon, true, X, Y);
  return TRUE;
}

// Size, step, brush and flags have no effect; the icon is drawn at its stored size.
ZRT_API BOOL DrawIconEx(HDC hdc, int x, int y, HICON hIcon, int, int, UINT, HBRUSH, UINT) {
  return DrawIcon(hdc, x, y, hIcon);
}

// ------------------------------------------------------------------- versions

namespace {

// The block GetFileVersionInfoW fills: a header, the fixed record, the
// translation and the strings as "name\0value\0" pairs, all in the block.
struct VersionBlock {
  uint32_t magic;
  // Length in bytes of header and strings together; it bounds the walk in VerQueryValueW.
  uint32_t size;
  VS_FIXEDFILEINFO fixed;
  uint32_t translation;
  uint32_t count;
};
// Lets VerQueryValueW refuse a buffer that version_block did not fill.
constexpr uint32_t kVersionMagic = 0x5A565231;  // "ZVR1"

// The result points into the module's resource and lasts only while the module is loaded. `loaded`
// tells the caller to free the module, and can be true even when the result is null.
const VersionResource* version_of(LPCWSTR file, HMODULE& module, bool& loaded) {
  loaded = false;
  if (!file) return nullptr;
  std::u16string_view name(file);
  auto slash = name.find_last_of(u"\\/");
  std::u16string base(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
  // Asked by file name alone, so "C:\app\tool.dll" finds a "tool.dll" that is already in the
  // process; only otherwise is the given path loaded.
  module = GetModuleHandleW(base.c_str());
  if (!module) {
    module = LoadLibraryW(file);
    loaded = module != nullptr;
  }
  if (!module) return nullptr;
  auto data = zrt::modules::find_resource(module, RT_VERSION, 1);
  if (data.size() < sizeof(VersionResource)) return nullptr;
  return reinterpret_cast<const VersionResource*>(data.data());
}

std::vector<uint8_t> version_block(const VersionResource& v) {
  std::vector<uint8_t> out(sizeof(VersionBlock));
  VersionBlock head{kVersionMagic, 0, v.fixed, uint32_t(v.language) | (uint32_t(v.codepage) << 16),
                    static_cast<uint32_t>(v.count)};
  auto put = [&](std::u16string_view s) {
    size_t at = out.size();
    // Growing fills with zeros, which supplies the terminator: "ab" takes 6 bytes.
    out.resize(at + (s.size() + 1) * 2);
    std::memcpy(out.data() + at, s.data(), s.size() * 2);
  };
  for (size_t i = 0; i < v.count && v.strings; ++i) {
    // A null name or value is stored as an empty string, so names and values stay in step for the
    // reader.
    put(v.strings[i].name ? v.strings[i].name : u"");
    put(v.strings[i].value ? v.strings[i].value : u"");
  }
  head.size = static_cast<uint32_t>(out.size());
  // The header goes in last, into the room kept at the front, because its size is known only once
  // the strings are in.
  std::memcpy(out.data(), &head, sizeof head);
  return out;
}

std::vector<uint8_t> file_version_block(LPCWSTR file) {
  HMODULE module = nullptr;
  bool loaded = false;
  const VersionResource* v = version_of(file, module, loaded);
  std::vector<uint8_t> block;
  // Copied before FreeLibrary, since `v` points into the module.
  if (v) block = version_block(*v);
  if (loaded) FreeLibrary(module);
  return block;
}

}  // namespace

ZRT_API DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  // Builds the whole block just to measure it, so the size is what GetFileVersionInfoW asks for
  // with the same file.
  auto block = file_version_block(file);
  if (block.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(block.size());
}

ZRT_API BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD len, LPVOID data) {
  auto block = file_version_block(file);
  if (block.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // A short buffer is left untouched; a longer one is filled only up to the block's size.
  if (!data || len < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

ZRT_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub, LPVOID* out, PUINT len) {
  if (!block || !sub || !out) return FALSE;
  VersionBlock head;
  std::memcpy(&head, block, sizeof head);
  if (head.magic != kVersionMagic || head.size < sizeof head) return FALSE;
  auto* base = static_cast<const uint8_t*>(block);
  // Folded once, and stored names are folded when compared, so case does not matter. Results point
  // into the caller's block and last as long as it does.
  std::u16string query = fold(sub);
  if (query == u"\\" || query.empty()) {
    *out = const_cast<uint8_t*>(base + offsetof(VersionBlock, fixed));
    if (len) *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (query == u"\\VARFILEINFO\\TRANSLATION") {
    *out = const_cast<uint8_t*>(base + offsetof(VersionBlock, translation));
    if (len) *len = 4;
    return TRUE;
  }
  static const std::u16string kPrefix = u"\\STRINGFILEINFO\\";
  // The 10 are eight language digits, a backslash and at least one character of a name.
  if (query.compare(0, kPrefix.size(), kPrefix) != 0 || query.size() < kPrefix.size() + 10) return FALSE;
  char lang[9];
  // Language first, then code page: a translation of 0x04B00409 gives "040904B0". A query for
  // another pair fails; there is no fallback.
  std::snprintf(lang, sizeof lang, "%04X%04X", head.translation & 0xFFFF, head.translation >> 16);
  if (fold(zrt::to_utf16(lang)) != query.substr(kPrefix.size(), 8) || query[kPrefix.size() + 8] != u'\\') return FALSE;
  std::u16string name = query.substr(kPrefix.size() + 9);
  // Walks "name\0value\0" pairs, never past the block.
  size_t at = sizeof head;
  // Returns the text up to the next zero and moves `pos` past it. At the block's end it returns
  // what is there, possibly nothing.
  auto next = [&](size_t& pos) -> std::u16string_view {
    size_t start = pos;
    while (pos + 1 < head.size && (base[pos] | base[pos + 1])) pos += 2;
    std::u16string_view s(reinterpret_cast<const char16_t*>(base + start), (pos - start) / 2);
    pos += 2;
    return s;
  };
  for (uint32_t i = 0; i < head.count && at < head.size; ++i) {
    auto n = next(at);
    // Saved before the value is read, because `next` moves `at`. If a name occurs twice, the first
    // one wins.
    size_t value_at = at;
    auto v = next(at);
    if (fold(n) == name) {
      *out = const_cast<uint8_t*>(base + value_at);
      // Counted in characters with the terminator, not in bytes as above: "1.0" gives 4.
      if (len) *len = static_cast<UINT>(v.size() + 1);
      return TRUE;
    }
  }
  return FALSE;
}
