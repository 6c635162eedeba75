/*
 * Keeps surfaces, palettes and devices in one table that maps numeric handles to shared objects,
 * and builds the Eng calls for creating, associating, locking and deleting them on top of it. A
 * handle is resolved through lookup_as, which also checks the type, so a palette handle passed as
 * a surface finds nothing. Removing an object ends its handle at once, but the object lives on
 * while a lookup result or a lock holds it. Locks are kept in a second list with its own mutex,
 * keyed by the SURFOBJ address given to the caller.
 */
#include "objects.h"

#include <unordered_map>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/gdi/device.h"

namespace zrt::gdi {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
  // The first handle is 0x10000 and the next 0x10004, so a valid handle is never null.
  uintptr_t next = 0x10000;
  // Objects still alive at exit go after the table is empty: a bitmap's
  // destructor deletes its surface through the table.
  ~Table() {
    // The objects are moved to a local map first, so a destructor that looks up or removes a
    // handle works on the empty table and not on the map being erased.
    auto doomed = std::move(objects);
    objects.clear();
    while (!doomed.empty()) doomed.erase(doomed.begin());
  }
};

Table& table() {
  static Table t;
  return t;
}

// Surfaces locked by EngLockSurface stay alive until unlocked, even when deleted meanwhile.
struct Locks {
  std::mutex mutex;
  // A multimap because one surface may be locked several times: each lock adds an entry, and each
  // unlock removes one.
  std::unordered_multimap<const SURFOBJ*, std::shared_ptr<Surface>> held;
};

Locks& locks() {
  static Locks l;
  return l;
}

// Wraps a Device so that it can sit in the object table and be told apart from surfaces and
// palettes by type.
class DeviceEntry : public GdiObject {
 public:
  explicit DeviceEntry(std::shared_ptr<Device> d) : device(std::move(d)) {}
  std::shared_ptr<Device> device;
};

ULONG bits_per_pixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    // 0 marks a format without a fixed pixel size here, and both surface creators refuse it.
    default: return 0;
  }
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

uintptr_t insert_object(std::shared_ptr<GdiObject> object) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  uintptr_t h = t.next;
  t.next += 4;  // handles are never reused
  t.objects.emplace(h, std::move(object));
  return h;
}

// The returned pointer shares ownership, so the object stays valid for the caller even if another
// thread removes the handle.
std::shared_ptr<GdiObject> lookup_object(uintptr_t handle) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

bool remove_object(uintptr_t handle) {
  auto& t = table();
  // Declared before the lock, so it is destroyed after the mutex is released. An object's
  // destructor may come back to this table, which would deadlock if the mutex were still held.
  std::shared_ptr<GdiObject> doomed;  // released outside the lock
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

ULONG palette_mode(HPALETTE hpal) {
  auto p = lookup_as<Palette>(hpal);
  return p ? p->mode : PAL_RGB;
}

HDEV register_device(std::shared_ptr<Device> device) {
  if (!device) return nullptr;
  return reinterpret_cast<HDEV>(insert_object(std::make_shared<DeviceEntry>(std::move(device))));
}

std::shared_ptr<Device> find_device(HDEV hdev) {
  auto e = lookup_as<DeviceEntry>(hdev);
  return e ? e->device : nullptr;
}

bool unregister_device(HDEV hdev) {
  // The type check keeps a surface or palette handle from being removed through this call.
  if (!lookup_as<DeviceEntry>(hdev)) return false;
  return remove_object(reinterpret_cast<uintptr_t>(hdev));
}

FLONG surface_hooks(HSURF hsurf) {
  auto s = lookup_as<Surface>(hsurf);
  return s ? s->hooks : 0;
}

}  // namespace zrt::gdi

using namespace zrt::gdi;

ZRT_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                  FLONG flBlue) {
  auto pal = std::make_shared<Palette>();
  pal->mode = iMode;
  switch (iMode) {
    case PAL_RGB:
    case PAL_BGR:
      break;
    case PAL_BITFIELDS:
      if (!flRed || !flGreen || !flBlue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      pal->masks[0] = flRed;
      pal->masks[1] = flGreen;
      pal->masks[2] = flBlue;
      break;
    case PAL_INDEXED:
      if (cColors == 0 || cColors > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // Without colours from the caller, the palette still gets its full count of entries, all 0.
      if (pulColors)
        pal->colors.assign(pulColors, pulColors + cColors);
      else
        pal->colors.assign(cColors, 0);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  return reinterpret_cast<HPALETTE>(insert_object(std::move(pal)));
}

ZRT_API BOOL EngDeletePalette(HPALETTE hpal) {
  if (!lookup_as<Palette>(hpal)) return fail(ERROR_INVALID_HANDLE);
  return remove_object(reinterpret_cast<uintptr_t>(hpal)) ? TRUE : FALSE;
}

ZRT_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  ULONG bpp = bits_per_pixel(iFormat);
  // Sides beyond 2^24 pixels are refused, so pixel offsets stay in range.
  constexpr LONG kMaxSide = 1 << 24;
  if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > kMaxSide || sizl.cy > kMaxSide || lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rows are rounded up to whole bytes, then to 4 bytes when the caller gives no width: 10 pixels
  // at 1 bit need 2 bytes and take 4, and 5 pixels at 24 bits need 15 and take 16.
  uint64_t min_row = (static_cast<uint64_t>(sizl.cx) * bpp + 7) / 8;
  uint64_t stride = lWidth ? static_cast<uint64_t>(lWidth) : (min_row + 3) & ~uint64_t{3};
  uint64_t size = stride * static_cast<uint64_t>(sizl.cy);
  // The stride must hold a row and fit the signed lDelta, and the total must fit the 32-bit
  // cjBits. The sums are done in 64 bits so that an overflow is seen here and not wrapped.
  if (stride < min_row || stride > 0x7FFFFFFFu || size > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_shared<Surface>();
  BYTE* base = static_cast<BYTE*>(pvBits);
  if (!base) {
    try {
      s->bits.assign(size, 0);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    base = s->bits.data();
  }
  SURFOBJ& so = s->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(size);
  so.pvBits = base;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_USERMEM));
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = base;
    so.lDelta = static_cast<LONG>(stride);
  } else {
    // Bottom-up bitmaps keep the top row last in memory: with 3 rows of 16 bytes, pvScan0 is base
    // + 32 and lDelta is -16, so adding lDelta still moves down one row.
    so.pvScan0 = base + stride * static_cast<uint64_t>(sizl.cy - 1);
    so.lDelta = -static_cast<LONG>(stride);
  }
  uintptr_t h = insert_object(s);
  so.hsurf = reinterpret_cast<HSURF>(h);
  return reinterpret_cast<HBITMAP>(h);
}

// No bits are allocated; pvBits stays null and the driver's dhsurf stands for the contents.
ZRT_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || bits_per_pixel(iFormatCompat) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_shared<Surface>();
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  uintptr_t h = insert_object(s);
  s->so.hsurf = reinterpret_cast<HSURF>(h);
  return reinterpret_cast<HSURF>(h);
}

ZRT_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  auto s = lookup_as<Surface>(hsurf);
  if (!s || !hdev) return fail(ERROR_INVALID_PARAMETER);
  s->so.hdev = hdev;
  // A device the engine does not know (a driver tested on its own) keeps its
  // hook mask, but has no driver record and no functions to route to.
  auto device = find_device(hdev);
  s->so.dhpdev = device ? device->dhpdev() : nullptr;
  s->hooks = flHooks;
  return TRUE;
}

ZRT_API BOOL EngMarkBandingSurface(HSURF hsurf) {
  auto s = lookup_as<Surface>(hsurf);
  if (!s) return fail(ERROR_INVALID_PARAMETER);
  s->banding = true;
  return TRUE;
}

ZRT_API BOOL EngDeleteSurface(HSURF hsurf) {
  if (!lookup_as<Surface>(hsurf)) return fail(ERROR_INVALID_HANDLE);
  return remove_object(reinterpret_cast<uintptr_t>(hsurf)) ? TRUE : FALSE;
}

ZRT_API SURFOBJ* EngLockSurface(HSURF hsurf) {
  auto s = lookup_as<Surface>(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& l = locks();
  std::lock_guard lock(l.mutex);
  // The entry holds a shared pointer, which keeps the SURFOBJ address valid until the matching
  // unlock.
  l.held.emplace(&s->so, s);
  return &s->so;
}

ZRT_API void EngUnlockSurface(SURFOBJ* pso) {
  // Outlives the lock guard, so if this was the last reference the surface is destroyed after the
  // mutex is released. An address that is not locked, null included, is ignored.
  std::shared_ptr<Surface> released;
  auto& l = locks();
  std::lock_guard lock(l.mutex);
  auto it = l.held.find(pso);
  if (it == l.held.end()) return;
  released = std::move(it->second);
  l.held.erase(it);
}
