#include "surface_fixture.h"
#include "zrt/gdi/device.h"

namespace {

using gdi_test::Engine;
using gdi_test::solid;
using gdi_test::Surface;
namespace dispatch = zrt::gdi::dispatch;

// A driver that hooks bit blits and text, and records what reaches it.
struct Seen {
  int bitblt = 0, textout = 0, copybits = 0;
  SURFOBJ* trg = nullptr;
  SURFOBJ* src = nullptr;
  CLIPOBJ* pco = nullptr;
  RECTL* rect = nullptr;
  POINTL* brush = nullptr;
  ROP4 rop4 = 0;
  STROBJ* str = nullptr;
  MIX mix = 0;
} seen;

BOOL FakeBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ*, RECTL* r, POINTL*, POINTL*, BRUSHOBJ*,
                POINTL* brush, ROP4 rop4) {
  ++seen.bitblt;
  seen.trg = trg;
  seen.src = src;
  seen.pco = pco;
  seen.rect = r;
  seen.brush = brush;
  seen.rop4 = rop4;
  return TRUE;
}

BOOL FakeTextOut(SURFOBJ* pso, STROBJ* str, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX mix) {
  ++seen.textout;
  seen.trg = pso;
  seen.str = str;
  seen.mix = mix;
  return FALSE;  // the driver's result is the call's result
}

BOOL FakeCopyBits(SURFOBJ*, SURFOBJ* src, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
  ++seen.copybits;
  seen.src = src;
  return TRUE;
}

class Dispatch : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    seen = Seen{};
    DRVFN fns[] = {{INDEX_DrvBitBlt, reinterpret_cast<PFN>(&FakeBitBlt)},
                   {INDEX_DrvTextOut, reinterpret_cast<PFN>(&FakeTextOut)},
                   {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&FakeCopyBits)},
                   {500, reinterpret_cast<PFN>(&FakeBitBlt)}};  // beyond the table: ignored
    DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5_01_SP1, 4, fns};
    auto device = std::make_shared<zrt::gdi::Device>(ded);
    device->set_dhpdev(reinterpret_cast<DHPDEV>(&pdev_));
    hdev_ = zrt::gdi::register_device(device);
  }
  void TearDown() override {
    zrt::gdi::unregister_device(hdev_);
    Engine::TearDown();
  }
  int pdev_ = 0;
  HDEV hdev_ = nullptr;
};

TEST_F(Dispatch, HookedCallsReachTheDriverWithTheirArguments) {
  Surface page(8, 8), image(4, 4);
  ASSERT_TRUE(EngAssociateSurface(page.hsurf(), hdev_, HOOK_BITBLT | HOOK_TEXTOUT | HOOK_COPYBITS));
  zrt::gdi::Clip clip(RECTL{1, 1, 3, 3});
  RECTL r{0, 0, 4, 4};
  POINTL from{0, 0}, brush{-3, 7};
  EXPECT_TRUE(dispatch::bit_blt(page.so(), image.so(), nullptr, clip.get(), nullptr, &r, &from, nullptr, nullptr,
                                &brush, 0xCCCC));
  EXPECT_EQ(seen.bitblt, 1);
  EXPECT_EQ(seen.trg, page.so());
  EXPECT_EQ(seen.trg->dhpdev, reinterpret_cast<DHPDEV>(&pdev_));
  EXPECT_EQ(seen.src, image.so());
  EXPECT_EQ(seen.pco, clip.get());
  EXPECT_EQ(seen.rect, &r);
  EXPECT_EQ(seen.brush, &brush);
  EXPECT_EQ(seen.rop4, 0xCCCCu);
  EXPECT_EQ(page.px(0, 0), 0u);  // the fake draws nothing

  STROBJ str{};
  EXPECT_FALSE(dispatch::text_out(page.so(), &str, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(seen.textout, 1);
  EXPECT_EQ(seen.str, &str);
  EXPECT_EQ(seen.mix, 0x0D0Du);

  // A copy from the device surface into a plain bitmap also goes to the driver.
  EXPECT_TRUE(dispatch::copy_bits(image.so(), page.so(), nullptr, nullptr, &r, &from));
  EXPECT_EQ(seen.copybits, 1);
  EXPECT_EQ(seen.src, page.so());
}

TEST_F(Dispatch, UnhookedCallsAreDrawnByTheEngine) {
  Surface page(4, 4);
  // Text is hooked; painting is hooked too, but the driver has no DrvPaint.
  ASSERT_TRUE(EngAssociateSurface(page.hsurf(), hdev_, HOOK_TEXTOUT | HOOK_PAINT));
  BRUSHOBJ b = solid(0x336699);
  RECTL r{0, 0, 2, 2};
  EXPECT_TRUE(dispatch::bit_blt(page.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &b, nullptr, 0xF0F0));
  EXPECT_EQ(seen.bitblt, 0);
  EXPECT_EQ(page.px(1, 1), 0x336699u);
  EXPECT_TRUE(dispatch::paint(page.so(), nullptr, &b, nullptr, R2_COPYPEN));
  EXPECT_EQ(page.px(3, 3), 0x336699u);

  // A surface that was never associated, and one whose device is gone.
  Surface plain(2, 2);
  EXPECT_TRUE(dispatch::line_to(plain.so(), nullptr, &b, 0, 0, 2, 0, nullptr, R2_COPYPEN));
  EXPECT_EQ(plain.px(1, 0), 0x336699u);
  ASSERT_TRUE(EngAssociateSurface(plain.hsurf(), hdev_, HOOK_BITBLT));
  zrt::gdi::unregister_device(hdev_);
  EXPECT_TRUE(dispatch::bit_blt(plain.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &b, nullptr, 0x0000));
  EXPECT_EQ(seen.bitblt, 0);
  EXPECT_EQ(plain.px(1, 1), 0u);
}

}  // namespace

namespace {

// A driver in the shape of the printer's: it owns a five-layer page, hooks the
// drawing calls and hands them on to the engine with its own stretch mode.
ULONG stretch_mode_seen = 0;

BOOL PassStretchBlt(SURFOBJ* d, SURFOBJ* s, SURFOBJ* m, CLIPOBJ* pco, XLATEOBJ* x, COLORADJUSTMENT* ca, POINTL* ht,
                    RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  stretch_mode_seen = mode;
  return EngStretchBlt(d, s, m, pco, x, ca, ht, rd, rs, pm, HALFTONE);
}

TEST_F(Engine, PrinterPageSurfaceRoutesThroughTheDriverToTheEngine) {
  HPALETTE pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  DRVFN fns[] = {{INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&PassStretchBlt)}};
  DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5_01_SP1, 1, fns};
  HDEV hdev = zrt::gdi::register_device(std::make_shared<zrt::gdi::Device>(ded));
  HSURF page = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{1036, 5 * 664}, 3108, BMF_24BPP, BMF_TOPDOWN, nullptr));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(EngAssociateSurface(page, hdev, 0x3A5FF));
  SURFOBJ* so = EngLockSurface(page);
  EXPECT_EQ(so->cjBits, 10318560u);

  // A blue-green-red image stretched onto layer 0 only.
  Surface image(2, 2);
  image.fill(0xFF0000);  // red as a DIB stores it: bytes blue, green, red
  zrt::gdi::Xlate dib(PAL_BGR, pal);
  zrt::gdi::Clip layer0(RECTL{0, 0, 1036, 664});
  RECTL dst{0, 0, 1036, 700}, src{0, 0, 2, 2};
  ASSERT_TRUE(dispatch::stretch_blt(so, image.so(), nullptr, layer0.get(), dib.get(), nullptr, nullptr, &dst, &src,
                                    nullptr, COLORONCOLOR));
  EXPECT_EQ(stretch_mode_seen, ULONG(COLORONCOLOR));
  const BYTE* bits = static_cast<const BYTE*>(so->pvScan0);
  EXPECT_EQ(bits[0], 0xFF);  // red first on an RGB page
  EXPECT_EQ(bits[2], 0x00);
  EXPECT_EQ(bits[663 * 3108 + 1035 * 3], 0xFF);
  EXPECT_EQ(bits[664 * 3108], 0x00);  // layer 1 untouched

  EngUnlockSurface(so);
  EngDeleteSurface(page);
  zrt::gdi::unregister_device(hdev);
  EngDeletePalette(pal);
}

}  // namespace
