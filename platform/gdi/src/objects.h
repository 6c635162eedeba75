// The engine's object table: surfaces, palettes and devices are reached through
// handles that name entries here. The application side's objects (DCs,
// brushes, pens, fonts, regions) belong in the same table.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "win/winddi.h"

namespace zrt::gdi {

class GdiObject {
 public:
  virtual ~GdiObject() = default;
};

uintptr_t insert_object(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> lookup_object(uintptr_t handle);
bool remove_object(uintptr_t handle);

template <class T>
std::shared_ptr<T> lookup_as(const void* handle) {
  return std::dynamic_pointer_cast<T>(lookup_object(reinterpret_cast<uintptr_t>(handle)));
}

class Palette : public GdiObject {
 public:
  ULONG mode = PAL_RGB;
  std::vector<ULONG> colors;  // PAL_INDEXED: 0x00RRGGBB, as in a colour table
  FLONG masks[3] = {0, 0, 0};  // PAL_BITFIELDS: red, green, blue
};

class Surface : public GdiObject {
 public:
  SURFOBJ so{};
  std::vector<BYTE> bits;  // engine-owned bits; empty for caller memory and device surfaces
  FLONG hooks = 0;
  bool banding = false;
};

// The palette's mode, or PAL_RGB for an unknown handle.
ULONG palette_mode(HPALETTE hpal);

}  // namespace zrt::gdi
