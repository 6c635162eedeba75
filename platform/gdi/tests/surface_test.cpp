/*
 * Checks how engine surfaces, device registrations and palettes come into being, what their fields
 * then hold and when their handles stop working. Surfaces are created by handle, locked to reach
 * the SURFOBJ behind it, and unlocked before or after deletion depending on the rule under test.
 * Refused calls are recognised by their null or FALSE result, in one test along with the last
 * error.
 */
#include "surface_fixture.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/gdi/device.h"

namespace {

using gdi_test::Engine;

TEST_F(Engine, TopDownBitmapUsesTheCallersStride) {
  // Five 24-bit pixels need 15 bytes, so a stride of 20 proves the caller's value is kept; three
  // rows of it make the 60 in cjBits.
  HBITMAP hbm = EngCreateBitmap(SIZEL{5, 3}, 20, BMF_24BPP, BMF_TOPDOWN, nullptr);
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->pvScan0, so->pvBits);
  EXPECT_EQ(so->lDelta, 20);
  EXPECT_EQ(so->cjBits, 60u);
  EXPECT_EQ(so->sizlBitmap.cx, 5);
  EXPECT_EQ(so->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->hsurf, reinterpret_cast<HSURF>(hbm));
  // Engine-made bits start zeroed.
  const BYTE* bits = static_cast<const BYTE*>(so->pvBits);
  EXPECT_EQ(std::count(bits, bits + so->cjBits, 0), 60);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
}

TEST_F(Engine, BottomUpBitmapStartsAtTheLastRow) {
  // The surface points into this buffer instead of copying it, so the buffer has to live until the
  // surface is deleted.
  std::vector<BYTE> mine(4 * 8);
  HBITMAP hbm = EngCreateBitmap(SIZEL{1, 4}, 8, BMF_24BPP, 0, mine.data());
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  EXPECT_EQ(so->pvBits, mine.data());
  // Scan 0 is the top row, stored last at 3 * 8 = 24; the negative lDelta walks back from there.
  EXPECT_EQ(so->pvScan0, mine.data() + 24);
  EXPECT_EQ(so->lDelta, -8);
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

TEST_F(Engine, BitmapArgumentsAreChecked) {
  struct Case {
    SIZEL size;
    LONG stride;
    ULONG format;
  } cases[] = {
      {{10, 10}, 29, BMF_24BPP},          // stride shorter than a row
      {{0, 10}, 0, BMF_24BPP},            // empty
      {{10, 10}, 0, 42},                  // unknown format
      {{100000, 100000}, 0, BMF_32BPP},   // more than 4 GB
      {{10, 10}, -32, BMF_24BPP},         // negative stride
  };
  for (const Case& c : cases) {
    // Cleared on each pass, so an error left by the case before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(c.size, c.stride, c.format, BMF_TOPDOWN, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // Without a stride, rows are rounded up to four bytes.
  gdi_test::Surface s(5, 2);
  EXPECT_EQ(s.so()->lDelta, 16);
}

TEST_F(Engine, LockedSurfaceOutlivesItsDeletion) {
  HBITMAP hbm = EngCreateBitmap(SIZEL{2, 2}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  // Deletion succeeds under a lock and retires the handle at once, yet the memory stays usable
  // through the pointer already held.
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(hbm)));
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(hbm)), nullptr);
  static_cast<BYTE*>(so->pvScan0)[0] = 1;  // still valid memory
  EngUnlockSurface(so);
}

TEST_F(Engine, AssociationRecordsHooksAndTheDriversRecord) {
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5_01_SP1, 0, nullptr};
  auto device = std::make_shared<zrt::gdi::Device>(ded);
  int record = 0;
  // Just an address to recognise when it comes back through the surface. It is set before the
  // association, after which the surface must show it.
  device->set_dhpdev(reinterpret_cast<DHPDEV>(&record));
  HDEV hdev = zrt::gdi::register_device(device);
  gdi_test::Surface s(4, 4);
  EXPECT_TRUE(EngAssociateSurface(s.hsurf(), hdev, 0x3A5FF));
  EXPECT_EQ(s.so()->hdev, hdev);
  EXPECT_EQ(s.so()->dhpdev, reinterpret_cast<DHPDEV>(&record));
  EXPECT_EQ(zrt::gdi::surface_hooks(s.hsurf()), 0x3A5FFu);
  EXPECT_TRUE(EngMarkBandingSurface(s.hsurf()));
  EXPECT_FALSE(EngAssociateSurface(s.hsurf(), nullptr, 0));
  EXPECT_FALSE(EngAssociateSurface(nullptr, hdev, 0));
  EXPECT_TRUE(zrt::gdi::unregister_device(hdev));
  EXPECT_FALSE(zrt::gdi::unregister_device(hdev));
}

TEST_F(Engine, DeviceSurfaceHasNoBitsAndCannotBeDrawnOn) {
  // The DHSURF is an opaque driver value, so 1 will do here; with no bits behind the surface,
  // EngPaint has to fail.
  HSURF h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(1), SIZEL{8, 8}, BMF_24BPP);
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->pvScan0, nullptr);
  BRUSHOBJ b = gdi_test::solid(0);
  EXPECT_FALSE(EngPaint(so, nullptr, &b, nullptr, R2_COPYPEN));
  EngUnlockSurface(so);
  EngDeleteSurface(h);
}

TEST_F(Engine, PalettesAreCreatedAndDeleted) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ASSERT_NE(rgb, nullptr);
  ASSERT_NE(bgr, nullptr);
  // A COLORREF is the PAL_RGB colour; PAL_BGR swaps red and blue.
  EXPECT_EQ(zrt::gdi::device_color(rgb, RGB(0x11, 0x22, 0x33)), 0x332211u);
  EXPECT_EQ(zrt::gdi::device_color(bgr, RGB(0x11, 0x22, 0x33)), 0x112233u);
  // Bit fields without masks, an indexed palette without colours and an unknown mode are refused.
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(0x1234, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(EngDeletePalette(rgb));
  EXPECT_FALSE(EngDeletePalette(rgb));
  EXPECT_TRUE(EngDeletePalette(bgr));
}

}  // namespace
