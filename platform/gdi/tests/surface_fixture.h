// Small engine surfaces for tests, and pixel reading.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "win/winddi.h"
#include "zrt/testing/temp_root.h"

namespace gdi_test {

class Surface {
 public:
  Surface(LONG w, LONG h, ULONG format = BMF_24BPP, FLONG flags = BMF_TOPDOWN, LONG stride = 0) {
    hsurf_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, stride, format, flags, nullptr));
    so_ = EngLockSurface(hsurf_);
  }
  ~Surface() {
    EngUnlockSurface(so_);
    EngDeleteSurface(hsurf_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  SURFOBJ* so() const { return so_; }
  HSURF hsurf() const { return hsurf_; }
  BYTE* row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + y * so_->lDelta; }
  // The 24-bit pixel as bytes 0, 1, 2 in the low, middle and high byte.
  ULONG px(LONG x, LONG y) const {
    const BYTE* p = row(y) + 3 * x;
    return p[0] | p[1] << 8 | ULONG(p[2]) << 16;
  }
  void set(LONG x, LONG y, ULONG c) const {
    BYTE* p = row(y) + 3 * x;
    p[0] = BYTE(c);
    p[1] = BYTE(c >> 8);
    p[2] = BYTE(c >> 16);
  }
  void fill(ULONG c) const {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) set(x, y, c);
  }
  // Rows of a 24-bit surface as text: '#' where the pixel is c, '.' elsewhere.
  std::vector<std::string> picture(ULONG c) const {
    std::vector<std::string> out;
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
      std::string line;
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) line += px(x, y) == c ? '#' : '.';
      out.push_back(line);
    }
    return out;
  }

 private:
  HSURF hsurf_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

inline BRUSHOBJ solid(ULONG color) { return BRUSHOBJ{color, nullptr, 0}; }

// Every engine test gets its own state root, as all tests of the suite do.
class Engine : public zrt::testing::TempRootTest {};

}  // namespace gdi_test
