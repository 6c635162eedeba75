// Image lists: images of one size, kept as copies (each cx x cy cell of a
// bitmap strip, or a copy of an icon), so the caller may free what it added.
#include <algorithm>
#include <mutex>
#include <set>

#include "commctrl_internal.h"
#include "controls.h"
#include "win/commctrl.h"
#include "win/lasterror.h"

// Keeps lists of equally sized images and draws them by index. A list's handle is its own address,
// so a set of live lists is asked before a handle is followed; creating a list enters it there and
// destroying takes it out. An entry made here holds either a bitmap or an icon, owned by the list
// and freed when it is replaced, removed or goes down with the list.
struct _IMAGELIST {
  int cx = 16, cy = 16;
  UINT flags = 0;
  struct Entry {
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
  };
  std::vector<Entry> images;
};

namespace {

std::mutex& lists_lock() {
  static std::mutex m;
  return m;
}
std::set<HIMAGELIST>& live_lists() {
  static std::set<HIMAGELIST> s;
  return s;
}
// Compares the address without reading through it, so an unknown handle is refused before its
// memory is touched.
bool live(HIMAGELIST h) {
  std::lock_guard g(lists_lock());
  return h && live_lists().count(h);
}

void free_entry(_IMAGELIST::Entry& e) {
  if (e.bitmap) DeleteObject(e.bitmap);
  if (e.icon) DestroyIcon(e.icon);
  // Clearing lets ImageList_ReplaceIcon reuse the slot: a bitmap entry that becomes an icon would
  // otherwise keep its deleted bitmap and delete it again later.
  e = {};
}

// The cx x cy pixels of `from` at (x, 0), as a bitmap of their own.
HBITMAP copy_bitmap(HBITMAP from, int x, int cx, int cy) {
  HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  HBITMAP to = CreateCompatibleBitmap(src, cx, cy);
  HGDIOBJ old_src = SelectObject(src, from), old_dst = SelectObject(dst, to);
  if (old_src && old_dst) BitBlt(dst, 0, 0, cx, cy, src, x, 0, SRCCOPY);
  // The DCs' first bitmaps go back before the DCs are deleted, so neither `from` nor the copy
  // stays selected.
  if (old_src) SelectObject(src, old_src);
  if (old_dst) SelectObject(dst, old_dst);
  DeleteDC(src);
  DeleteDC(dst);
  return to;
}

}  // namespace

ZRT_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* h = new _IMAGELIST{cx, cy, flags, {}};
  std::lock_guard g(lists_lock());
  live_lists().insert(h);
  return h;
}

ZRT_API BOOL ImageList_Destroy(HIMAGELIST h) {
  {
    std::lock_guard g(lists_lock());
    // Erasing decides who frees the list: a second destroy of the same handle finds nothing and
    // returns FALSE.
    if (!h || !live_lists().erase(h)) return FALSE;
  }
  for (auto& e : h->images) free_entry(e);
  delete h;
  return TRUE;
}

// A strip of images side by side: as many as its width holds (at least one).
ZRT_API int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP) {
  if (!live(h) || !image) return -1;
  BITMAP b{};
  if (GetObjectW(image, sizeof b, &b) != sizeof b) return -1;
  // In a list of 16 pixel images a strip 64 wide gives 4, at x = 0, 16, 32 and 48; 40 wide gives 2
  // and drops the last 8 pixels; 10 wide still gives 1.
  int count = std::max(1, static_cast<int>(b.bmWidth) / h->cx);
  int first = static_cast<int>(h->images.size());
  for (int k = 0; k < count; ++k) h->images.push_back({copy_bitmap(image, k * h->cx, h->cx, h->cy), nullptr});
  return first;
}

ZRT_API int ImageList_ReplaceIcon(HIMAGELIST h, int i, HICON icon) {
  if (!live(h) || !icon || i < -1 || i >= static_cast<int>(h->images.size())) return -1;
  // Copied before the slot is touched, so a failed copy leaves the old image in place.
  HICON copy = CopyIcon(icon);
  if (!copy) return -1;
  if (i == -1) {
    h->images.push_back({nullptr, copy});
    return static_cast<int>(h->images.size()) - 1;
  }
  free_entry(h->images[size_t(i)]);
  h->images[size_t(i)].icon = copy;
  return i;
}

ZRT_API int ImageList_GetImageCount(HIMAGELIST h) { return live(h) ? static_cast<int>(h->images.size()) : 0; }

ZRT_API BOOL ImageList_Remove(HIMAGELIST h, int i) {
  if (!live(h) || i < -1 || i >= static_cast<int>(h->images.size())) return FALSE;
  if (i == -1) {
    for (auto& e : h->images) free_entry(e);
    h->images.clear();
    return TRUE;
  }
  free_entry(h->images[size_t(i)]);
  // Later images move down by one: removing 1 out of four turns 2 and 3 into 1 and 2.
  h->images.erase(h->images.begin() + i);
  return TRUE;
}

ZRT_API BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy) {
  if (!live(h) || !cx || !cy) return FALSE;
  *cx = h->cx;
  *cy = h->cy;
  return TRUE;
}

ZRT_API BOOL ImageList_Draw(HIMAGELIST h, int i, HDC dc, int x, int y, UINT) {
  if (!live(h) || i < 0 || i >= static_cast<int>(h->images.size()) || !dc) return FALSE;
  auto& e = h->images[size_t(i)];
  if (e.icon) {
    // An icon is drawn at its own size, not cut to cx x cy.
    zrt::ui::draw_image(dc, e.icon, true, x, y);
    return TRUE;
  }
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, e.bitmap);
  if (old) {
    BitBlt(dc, x, y, h->cx, h->cy, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
  }
  DeleteDC(src);
  return old != nullptr;
}
