/*
 * Checks the driver's entry points, the description a device record gives the graphics engine, and
 * the test that decides whether a job's output is suppressed. The entry point tests call plain
 * functions, while the others work on the record that PdevTest builds from an in-memory printer.
 * Those change a DEVMODE field through dm(), call Rebuild() so that the derived values follow, and
 * then read the record or the structures filled from it. A hook takes the record either as a
 * DHPDEV or through the SURFOBJ that so() points at it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "cpd/devmode.h"
#include "gfx_fixture.h"
#include "zrt/gdi/device.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/winspool.h"

ZRT_API BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
ZRT_API BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);

namespace {

using gfx_test::PdevTest;
using namespace cpdgfx;

TEST(DriverEntry, EnableDriverChecksTheEngineAndHandsOverTheHookTable) {
  DRVENABLEDATA ded{};
  SetLastError(0);
  EXPECT_FALSE(DrvEnableDriver(0x30100, sizeof ded, &ded));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
  SetLastError(0);
  // Sixteen bytes is the least size accepted: two ULONGs of 4 bytes and one 8-byte pointer.
  // Fifteen is refused with the same error as a wrong engine version.
  EXPECT_FALSE(DrvEnableDriver(0x30101, 15, &ded));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
  ASSERT_TRUE(DrvEnableDriver(0x30101, 16, &ded));
  EXPECT_EQ(ded.iDriverVersion, 0x30101u);
  ASSERT_EQ(ded.c, 34u);
  const ULONG order[] = {8, 0, 7, 1, 2, 3, 4, 18, 20, 19, 71, 68, 70, 69, 74, 38, 88,
                         23, 37, 17, 15, 16, 31, 14, 35, 33, 32, 34, 57, 58, 26, 27, 28, 24};
  // The ASSERT on c above keeps this loop inside order[], which has exactly 34 entries. The
  // table's order is part of the check, not just its contents.
  for (ULONG i = 0; i < ded.c; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << i;
  }
}

TEST(DriverEntry, QueryDriverInfoAnswersOnlyTheUserModeQuestion) {
  DWORD value = 0, needed = 0;
  ASSERT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(needed, 4u);
  // Cleared so that the 4 seen after the refused call must have been written by that call: a
  // caller learns the size it needs from a failure.
  needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 4u);
  // A null buffer counts as too small whatever size is passed with it, while an unknown mode is an
  // invalid parameter.
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, nullptr, 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DriverEntry, TheModuleExportsItsEntryPoints) {
  HMODULE module = LoadLibraryW(u"cpdgfx.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  for (const char* name : {"DrvEnableDriver", "DrvQueryDriverInfo", "DrvDisableDriver", "DllMain"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // The hooks themselves are reached only through the table.
  EXPECT_EQ(GetProcAddress(module, "DrvEnablePDEV"), nullptr);
  // The address found by name is called through the type of the declaration above, so this also
  // shows that the loaded module's own entry point works and hands over the same 34 hooks.
  auto enable = reinterpret_cast<decltype(&DrvEnableDriver)>(GetProcAddress(module, "DrvEnableDriver"));
  DRVENABLEDATA ded{};
  ASSERT_TRUE(enable(0x30101, sizeof ded, &ded));
  EXPECT_EQ(ded.c, 34u);
  EXPECT_TRUE(FreeLibrary(module));
}

class PdevDescription : public PdevTest {};

TEST_F(PdevDescription, FixedDotPageAndWhatTheEngineIsTold) {
  GDIINFO info;
  // The millimetre sizes are cut down to whole numbers. The values fit 300 dots per inch: 1036
  // dots are 87.7 mm and give 87, 664 dots are 56.2 mm and give 56, and the diagonal of 424.26
  // gives 424.
  FillGdiInfo(*pdev_, info);  // the default job is landscape
  EXPECT_EQ(info.ulHorzRes, 1036u);
  EXPECT_EQ(info.ulVertRes, 664u);
  EXPECT_EQ(info.szlPhysSize.cx, 1036);
  EXPECT_EQ(info.ptlPhysOffset.x, 0);
  EXPECT_EQ(info.ulHorzSize, 87u);
  EXPECT_EQ(info.ulAspectXY, 424u);
  EXPECT_EQ(info.denStyleStep, 6);
  EXPECT_EQ(info.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
  EXPECT_EQ(info.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_24BPP));
  EXPECT_EQ(info.ciDevice.Red.x, 6810);
  EXPECT_EQ(info.ciDevice.MagentaInYellowDye, 248);
  EXPECT_EQ(info.ulHTPatternSize, 7u);

  dm().Orientation = DMORIENT_PORTRAIT;
  // Without the rebuild the record would keep its landscape geometry, because FillGdiInfo reads
  // what was derived earlier and not the orientation field.
  Rebuild();
  FillGdiInfo(*pdev_, info);
  EXPECT_EQ(info.ulHorzRes, 664u);
  EXPECT_EQ(info.ulVertRes, 1036u);
  EXPECT_EQ(info.ulHorzSize, 56u);
  EXPECT_EQ(info.ulVertSize, 87u);
  EXPECT_EQ(pdev_->Bands.Direction, kBandPortrait);

  DEVINFO dev;
  FillDevInfo(*pdev_, printer_, dev);
  EXPECT_EQ(dev.flGraphicsCaps, GCAPS_DONTJOURNAL | GCAPS_HALFTONE | GCAPS_BEZIERS | GCAPS_ALTERNATEFILL |
                                    GCAPS_WINDINGFILL);
  EXPECT_EQ(dev.lfDefaultFont.lfHeight, -42);
  EXPECT_EQ(dev.lfDefaultFont.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(std::u16string(dev.lfAnsiFixFont.lfFaceName), u"Courier");
  EXPECT_EQ(dev.hpalDefault, pdev_->Palette);
  // The printer is passed to FillDevInfo directly, so this change needs no Rebuild(). For this
  // class the curve and fill capabilities disappear and the other two stay.
  printer_.osClass = 202;
  FillDevInfo(*pdev_, printer_, dev);
  EXPECT_EQ(dev.flGraphicsCaps, GCAPS_DONTJOURNAL | GCAPS_HALFTONE);
}

TEST_F(PdevDescription, ColorFormatAndCapsFlagsFollowTheDevmode) {
  // Formats 2 and 3 leave the choice to colorOption, where 0 gives ColorFormat 2 and 1 gives 3;
  // formats 0 and 1 keep their number. Each row's caps contain 0x40, to which formats 0 and 1 add
  // 0x10. The halftone and option fields add the rest: halftone 1 with option mode 1 gives 0x40 +
  // 0x120 = 0x160.
  struct Case {
    DWORD format, colorOption, mono, halftone, level, optionMode;
    DWORD colorFormat, caps;
  } cases[] = {
      {3, 0, 0, 0, 0, 0, 2, 0x40},      {2, 1, 0, 0, 0, 0, 3, 0x40},
      {0, 0, 0, 0, 0, 0, 0, 0x50},      {1, 0, 1, 0, 0, 0, 1, 0x51},
      {3, 0, 0, 1, 0, 1, 2, 0x160},     {3, 0, 0, 2, 0, 2, 2, 0x40440},
      {3, 0, 0, 2, 1, 3, 2, 0x80040},
  };
  // Each row sets all six input fields, so nothing is left over from the row before.
  for (const Case& c : cases) {
    dm().GfxColorFormat = c.format;
    dm().GfxColorOption = c.colorOption;
    dm().GfxMonoOption = c.mono;
    dm().GfxHalftoneMode = c.halftone;
    dm().GfxOptionLevel = c.level;
    dm().GfxOptionMode = c.optionMode;
    Rebuild();
    EXPECT_EQ(pdev_->ColorFormat, c.colorFormat) << c.format << "/" << c.colorOption;
    EXPECT_EQ(pdev_->CapsFlags, c.caps) << c.format << "/" << c.halftone << "/" << c.optionMode;
  }
  // The printing formats use the built-in adjustment, not the DEVMODE's.
  dm().GfxColorFormat = 3;
  dm().ColorAdjust.caContrast = 50;
  Rebuild();
  EXPECT_EQ(pdev_->DeviceColorAdjust.caContrast, 0);
  EXPECT_EQ(pdev_->DeviceColorAdjust.caReferenceWhite, 10000);
  // The contrast of 50 is still in the DEVMODE; changing the format alone lets it through to the
  // record.
  dm().GfxColorFormat = 0;
  Rebuild();
  EXPECT_EQ(pdev_->DeviceColorAdjust.caContrast, 50);
}

TEST_F(PdevDescription, PaletteOrderFollowsTheColourOption) {
  EXPECT_EQ(zrt::gdi::device_color(pdev_->Palette, 0x0000FF), 0x0000FFu);  // red, green, blue in memory
  cpd::testing::FakePrinter blank;
  // This DEVMODE is put together by hand because the fixture passes null and so gets the printer's
  // defaults. CreatePdev receives only a pointer to the public part, yet ColorFormat 3 below shows
  // that it also reads the private GfxColorOption behind it.
  auto input = std::make_unique<cpd::DevmodeWorkingRecord>();
  cpd::InitDefaultDevmode(*input, blank, gfx_test::kPrinterName);
  input->Devmode.Signature = cpd::kDevmodeSignature;
  input->Devmode.GfxColorOption = 1;
  cpd::SetPublicDevmodeFields(*input, gfx_test::kPrinterName);
  GfxPdev* bgr = CreatePdev(&input->Devmode.dmPublic, printer_, gfx_test::kPrinterName, nullptr);
  ASSERT_NE(bgr, nullptr);
  EXPECT_EQ(bgr->ColorFormat, 3u);
  // A COLORREF holds red in its low byte, so 0x0000FF is pure red. Here it lands in the high byte,
  // the reverse of the default palette checked first.
  EXPECT_EQ(zrt::gdi::device_color(bgr->Palette, 0x0000FF), 0xFF0000u);
  FreePdev(bgr);
}

TEST_F(PdevDescription, OnlyThePrintingFormatsGetAFiveLayerSurface) {
  pdev_->hdev = reinterpret_cast<HDEV>(0x1234);
  auto dh = reinterpret_cast<DHPDEV>(pdev_);
  for (DWORD format : {0u, 1u}) {
    dm().GfxColorFormat = format;
    Rebuild();
    // Cleared in each round so that the second format cannot pass on the error left by the first.
    SetLastError(0);
    EXPECT_EQ(DrvEnableSurface(dh), nullptr) << format;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
  dm().GfxColorFormat = 3;
  Rebuild();
  HSURF surface = DrvEnableSurface(dh);
  ASSERT_NE(surface, nullptr);
  SURFOBJ* pso = EngLockSurface(surface);
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->sizlBitmap.cx, 1036);
  // The five layers lie below each other in one bitmap, 5 * 664 = 3320 lines high. A line takes
  // 1036 * 3 = 3108 bytes, already a multiple of 4, so there is no padding.
  EXPECT_EQ(pso->sizlBitmap.cy, 5 * 664);
  EXPECT_EQ(pso->lDelta, 3108);
  EXPECT_EQ(pso->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(zrt::gdi::surface_hooks(surface), 0x3A5FFu);
  EXPECT_NE(pdev_->SpoolBuffer, nullptr);
  // The lock is given back before the surface is disabled, and pso must not be used after that.
  EngUnlockSurface(pso);
  DrvDisableSurface(dh);
  EXPECT_EQ(pdev_->Surface, nullptr);
  EXPECT_EQ(pdev_->SpoolBuffer, nullptr);
}

TEST_F(PdevDescription, DamagedRecordIsRefusedByEveryHook) {
  // Any value other than kPdevTag marks the record as damaged. The hooks have to notice this
  // before they use any other field.
  pdev_->TrailTag = 0x8941;
  auto dh = reinterpret_cast<DHPDEV>(pdev_);
  POINTL band{};
  const std::function<bool()> refused[] = {
      [&] { return DrvEnableSurface(dh) == nullptr; },
      [&] { return !DrvStartDoc(so(), nullptr, 1); },
      [&] { return !DrvStartPage(so()); },
      [&] { return !DrvSendPage(so()); },
      [&] { return !DrvEndDoc(so(), 0); },
      [&] { return !DrvStartBanding(so(), &band); },
      [&] { return !DrvNextBand(so(), &band); },
      [&] { return !DrvResetPDEV(dh, dh); },
      [&] { return DrvQueryFontData(dh, nullptr, 0, 0, nullptr, nullptr, 0) == -1; },
      [&] { return DrvGetGlyphMode(dh, nullptr) == 0; },
      [&] { return DrvEscape(so(), QUERYESCSUPPORT, 0, nullptr, 0, nullptr) == 0; },
      [&] {
        // This hook returns nothing, so its refusal shows only in the handle that was not stored.
        DrvCompletePDEV(dh, reinterpret_cast<HDEV>(1));
        return pdev_->hdev == nullptr;
      },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    SetLastError(0);
    EXPECT_TRUE(refused[i]()) << i;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << i;
  }
  // The refused page hooks must not have counted a page either.
  EXPECT_EQ(pdev_->PageCount, 0u);
  pdev_->TrailTag = kPdevTag;
  EXPECT_EQ(DrvGetGlyphMode(dh, nullptr), FO_GLYPHBITS);
  // A sound record also gets -1 here, so in the loop above only the last error tells this hook's
  // refusal from its normal answer.
  EXPECT_EQ(DrvQueryFontData(dh, nullptr, 0, 0, nullptr, nullptr, 0), -1);
}

// The stage of surface creation: what the print processor would have to do.
class PrintProcessorCheck : public PdevTest {
 protected:
  bool Suppressed() {
    // Cleared first, since otherwise a job suppressed by an earlier call could make this one look
    // suppressed too.
    pdev_->NoOutput = 0;
    CheckPrintProcessor(*pdev_, printer_);
    return pdev_->NoOutput != 0;
  }
};

TEST_F(PrintProcessorCheck, JobsTheProcessorCannotMeetAreSuppressed) {
  // The arguments are the level, the n-up mask, the page order flags and the copy limit. Bit n - 1
  // of the mask stands for n pages per side, so 0b1011 offers 1, 2 and 4 but not 3.
  printer_.SetProcCaps(1, 0b1011, REVERSE_PRINT | BOOKLET_PRINT, 999);
  EXPECT_FALSE(Suppressed());  // the defaults

  struct Case {
    const char* what;
    std::function<void(PrintProcessorCheck&)> edit;
    bool suppressed;
  } cases[] = {
      {"copies over the limit", [](auto& t) { t.printer_.SetProcCaps(1, 0b1011, 3, 1), t.dm().Copies = 5; }, true},
      {"copies by the driver", [](auto& t) {
         // The same 5 copies against a limit of 1 pass here, because the limit counts only when
         // the processor has to make the copies.
         t.printer_.SetProcCaps(1, 0b1011, 3, 1), t.dm().Copies = 5, t.pdev_->Devmode.Tail.CopiesOptionIndex = 0;
       }, false},
      {"booklet, simplex", [](auto& t) {
         t.dm().BookletPrint = 1, t.dm().dmPublic.dmFields |= DM_DUPLEX, t.dm().dmPublic.dmDuplex = DMDUP_SIMPLEX;
       }, true},
      {"booklet without duplex field", [](auto& t) {
         // The duplex value alone does not count: with its dmFields bit cleared the job is treated
         // as one-sided.
         t.dm().BookletPrint = 1, t.dm().dmPublic.dmFields &= ~DM_DUPLEX, t.dm().dmPublic.dmDuplex = DMDUP_VERTICAL;
       }, true},
      {"booklet, duplex", [](auto& t) {
         t.dm().BookletPrint = 1, t.dm().dmPublic.dmFields |= DM_DUPLEX, t.dm().dmPublic.dmDuplex = DMDUP_VERTICAL;
       }, false},
      {"booklet the processor lacks", [](auto& t) {
         t.printer_.SetProcCaps(1, 0b1011, REVERSE_PRINT, 999), t.dm().BookletPrint = 1,
         t.dm().dmPublic.dmFields |= DM_DUPLEX, t.dm().dmPublic.dmDuplex = DMDUP_VERTICAL;
       }, true},
      {"reverse order the processor lacks",
       [](auto& t) { t.printer_.SetProcCaps(1, 0b1011, BOOKLET_PRINT, 999), t.dm().ReversePageOrder = 1; }, true},
      {"3-up not offered", [](auto& t) { t.dm().NupPages = 3, t.dm().dmPublic.dmNup = DMNUP_SYSTEM; }, true},
      {"4-up offered", [](auto& t) { t.dm().NupPages = 4, t.dm().dmPublic.dmNup = DMNUP_SYSTEM; }, false},
      {"3-up, one page per side", [](auto& t) { t.dm().NupPages = 3, t.dm().dmPublic.dmNup = DMNUP_ONEUP; }, false},
  };
  const auto saved = std::make_unique<cpd::DevmodeWorkingRecord>(pdev_->Devmode);
  for (const Case& c : cases) {
    // The DEVMODE and the capabilities are both put back before each edit, so that a case differs
    // from the defaults only by its own change.
    pdev_->Devmode = *saved;
    printer_.SetProcCaps(1, 0b1011, REVERSE_PRINT | BOOKLET_PRINT, 999);
    c.edit(*this);
    EXPECT_EQ(Suppressed(), c.suppressed) << c.what;
  }
}

TEST_F(PrintProcessorCheck, PrintersThatBypassTheProcessorAreNeverSuppressed) {
  printer_.SetProcCaps(1, 0b1011, 3, 1);
  dm().Copies = 5;
  // The job has to be suppressed before any bypass is applied; otherwise the loop would prove
  // nothing.
  ASSERT_TRUE(Suppressed());
  const std::function<void(cpd::testing::FakePrinter&)> bypass[] = {
      [](auto& p) { p.portName = u"FILE:"; },
      [](auto& p) { p.portName = u"file:"; },
      [](auto& p) { p.attributes = cpd::kPrinterAttributeDirect; },
      [](auto& p) { p.attributes = cpd::kPrinterAttributeRawOnly; },
      [](auto& p) { p.printerData.erase(cpd::kEmfPrintProcCapsValue); },
  };
  for (size_t i = 0; i < std::size(bypass); ++i) {
    // The whole printer is saved and restored, so each round tests one bypass alone. The two
    // spellings of the port show that its case does not matter.
    cpd::testing::FakePrinter saved = printer_;
    bypass[i](printer_);
    EXPECT_FALSE(Suppressed()) << i;
    printer_ = saved;
  }
}

}  // namespace
