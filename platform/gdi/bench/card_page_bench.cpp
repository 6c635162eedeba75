// Renders a card page (1036 x 664 at 300 dpi, 24-bit) through the engine: a
// full-page image stretch, 50 text runs and 20 filled rectangles; the same page
// drawn by an application through a printer DC (the test driver, hooking
// nothing); and copies the page's bytes with memcpy. Prints the times and how
// many copies one page costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../tests/drivers/test_driver.h"
#include "win/wingdi.h"
#include "win/winspool.h"
#include "zrt/gdi/engine.h"
#include "zrt/root.h"

namespace {

// At 24 bits a row is 1036 * 3 = 3108 bytes, already a multiple of four. That literal is the
// stride in Page and in BM_CopyPageBytes, so a new width must change it in both.
constexpr LONG kWidth = 1036, kHeight = 664;

// Members initialise in declaration order, and the order matters: each surface must exist before
// it is locked, and the palette before the translation that uses it.
struct Page {
  HSURF page = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, kHeight}, 3108, BMF_24BPP, BMF_TOPDOWN, nullptr));
  // The allocation width is passed as 0 and the bitmap is not top-down, so the code that fills it
  // takes the row step from lDelta.
  HSURF image = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth / 2, kHeight / 2}, 0, BMF_24BPP, 0, nullptr));
  SURFOBJ* so = EngLockSurface(page);
  SURFOBJ* img = EngLockSurface(image);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  zrt::gdi::Xlate dib{PAL_BGR, rgb};  // a bottom-up DIB in blue, green, red order
  zrt::gdi::Font font;

  // Shared with PrinterPage, so both ways of drawing ask for the same font.
  static LOGFONTW sans() {
    LOGFONTW lf{};
    lf.lfHeight = -42;  // 10 points at 300 dpi
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = 0x22;
    std::u16string face = u"Helvetica";
    // The copy adds no terminator; the zeroed structure supplies it after the nine characters.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
  }

  Page() : font(sans()) {
    // A photo-like image: smooth gradients.
    for (LONG y = 0; y < img->sizlBitmap.cy; ++y) {
      // pvScan0 is the top row and lDelta is signed, so this addressing works for either row
      // order.
      BYTE* row = static_cast<BYTE*>(img->pvScan0) + y * img->lDelta;
      for (LONG x = 0; x < img->sizlBitmap.cx; ++x) {
        // The casts keep the low byte, so each ramp repeats: x = 300 stores 44, and the green ramp
        // restarts at y = 128.
        row[3 * x] = BYTE(x);
        row[3 * x + 1] = BYTE(y * 2);
        row[3 * x + 2] = BYTE(x + y);
      }
    }
  }
  // Surfaces are unlocked before they are deleted.
  ~Page() {
    EngUnlockSurface(img);
    EngUnlockSurface(so);
    EngDeleteSurface(image);
    EngDeleteSurface(page);
    EngDeletePalette(rgb);
  }

  void render() {
    RECTL dst{0, 0, kWidth, kHeight}, src{0, 0, kWidth / 2, kHeight / 2};
    // Doubles 518 x 332 to the full page, covering whatever the previous iteration drew.
    EngStretchBlt(so, img, nullptr, nullptr, dib.get(), nullptr, nullptr, &dst, &src, nullptr, HALFTONE);
    BRUSHOBJ fill{0, nullptr, 0};
    for (int i = 0; i < 20; ++i) {
      // RGB keeps the low byte of each component, so red wraps from i = 7, where 280 becomes 24.
      fill.iSolidColor = zrt::gdi::device_color(rgb, RGB(40 * i, 255 - 10 * i, 128));
      // Each rectangle is 100 x 60; the last one ends at (1032, 555), still inside the page.
      RECTL r{20 + 48 * i, 20 + 25 * i, 120 + 48 * i, 80 + 25 * i};
      // Both ROP4 bytes are the pattern copy code, so the result depends on the brush alone and no
      // source, mask or translation is passed.
      EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &fill, nullptr, 0xF0F0);
    }
    BRUSHOBJ black{0, nullptr, 0};
    for (int i = 0; i < 50; ++i) {
      std::u16string text = u"Card holder " + std::u16string(1, char16_t(u'A' + i % 26)) + u" 2026-12-19";
      // The run is built inside the loop, so its construction is part of the measured time; the
      // font is not.
      zrt::gdi::TextRun run(font, text, POINTL{30 + 10 * (i % 5), 50 + 12 * i});
      EngTextOut(so, run.get(), font.get(), nullptr, nullptr, nullptr, &black, nullptr, nullptr, R2_COPYPEN);
    }
  }
};

void BM_RenderCardPage(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    page.render();
    // Together with the clobber below, this makes the pixel writes count as observable, so they
    // cannot be optimised away.
    benchmark::DoNotOptimize(page.so->pvBits);
    benchmark::ClobberMemory();
  }
}
// Reporter labels its figures "us", so the benchmarks it reads must all use this unit.
BENCHMARK(BM_RenderCardPage)->Unit(benchmark::kMicrosecond);

// A printer of the test driver in a temporary state root, and a DC on the
// first page of a document.
struct PrinterPage {
  std::filesystem::path root;
  HDC dc = nullptr;
  HFONT font = nullptr;
  HBRUSH brushes[20] = {};
  std::vector<BYTE> image;
  BITMAPINFO info{};

  // Any failed step returns early and leaves font null, which is what ready() tests; the
  // destructor copes with a partly built object.
  PrinterPage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrt-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string. On failure root
    // stays empty and nothing is removed later.
    if (!::mkdtemp(pattern.data())) return;
    root = pattern;
    // Must come before the spooler calls, so that the driver and printer are registered under the
    // temporary root.
    zrt::root::set(root);
    std::u16string driver = u"Gdi Test Driver", file = u"gdi_test_driver.dll", printer = u"Card",
                   port = u"BENCH:", processor = u"winprint";
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = driver.data();
    d.pDriverPath = d.pConfigFile = d.pDataFile = file.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return;
    // The driver's private data directly follows the public DEVMODEW; dmSize and dmDriverExtra
    // tell readers where it starts and how long it is.
    std::vector<BYTE> dm(sizeof(DEVMODEW) + sizeof(gdi_test::TestExtra), 0);
    auto* head = reinterpret_cast<DEVMODEW*>(dm.data());
    head->dmSize = sizeof(DEVMODEW);
    head->dmDriverExtra = sizeof(gdi_test::TestExtra);
    gdi_test::TestExtra extra{gdi_test::kExtraMagic, 0, kWidth, kHeight};
    std::memcpy(dm.data() + sizeof(DEVMODEW), &extra, sizeof extra);
    PRINTER_INFO_2W info2{};
    info2.pPrinterName = printer.data();
    info2.pPortName = port.data();
    info2.pDriverName = driver.data();
    info2.pPrintProcessor = processor.data();
    info2.pDevMode = head;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info2));
    if (!h) return;
    ClosePrinter(h);
    dc = CreateDCW(nullptr, printer.c_str(), nullptr, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"bench", nullptr, nullptr, 0};
    if (!dc || StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) return;
    LOGFONTW lf = Page::sans();
    font = CreateFontIndirectW(&lf);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetStretchBltMode(dc, HALFTONE);
    // Created once here, so brush creation stays out of the timed loop.
    for (int i = 0; i < 20; ++i) brushes[i] = CreateSolidBrush(RGB(40 * i, 255 - 10 * i, 128));
    // The same photo-like image as a bottom-up DIB.
    const LONG w = kWidth / 2, h2 = kHeight / 2, stride = (w * 3 + 3) & ~3;
    // A row of 518 * 3 = 1554 bytes is padded to a stride of 1556.
    image.assign(size_t(stride) * h2, 0);
    for (LONG y = 0; y < h2; ++y)
      for (LONG x = 0; x < w; ++x) {
        // The top row is stored last: y = 0 starts at byte 331 * 1556 = 515036.
        BYTE* p = image.data() + (h2 - 1 - y) * stride + 3 * x;
        p[0] = BYTE(x);
        p[1] = BYTE(y * 2);
        p[2] = BYTE(x + y);
      }
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  }
  // The DC goes first, because a font or brush still selected into it could not be deleted.
  ~PrinterPage() {
    if (dc) {
      AbortDoc(dc);
      DeleteDC(dc);
    }
    for (HBRUSH b : brushes)
      if (b) DeleteObject(b);
    if (font) DeleteObject(font);
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  bool ready() const { return font != nullptr; }

  // No page is ended between iterations, so every iteration draws over the same page.
  void render() {
    StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth / 2, kHeight / 2, image.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    for (int i = 0; i < 20; ++i) {
      RECT r{20 + 48 * i, 20 + 25 * i, 120 + 48 * i, 80 + 25 * i};
      FillRect(dc, &r, brushes[i]);
    }
    for (int i = 0; i < 50; ++i) {
      std::u16string text = u"Card holder " + std::u16string(1, char16_t(u'A' + i % 26)) + u" 2026-12-19";
      // Makes y the baseline of the text rather than its top.
      SetTextAlign(dc, TA_BASELINE);
      TextOutW(dc, 30 + 10 * (i % 5), 50 + 12 * i, text.c_str(), int(text.size()));
    }
  }
};

void BM_RenderCardPageThroughDc(benchmark::State& state) {
  PrinterPage page;
  if (!page.ready()) {
    state.SkipWithError("no printer DC");
    return;
  }
  for (auto _ : state) {
    page.render();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderCardPageThroughDc)->Unit(benchmark::kMicrosecond);

void BM_CopyPageBytes(benchmark::State& state) {
  // 3108 * 664 = 2063712 bytes; both vectors are written on construction, before timing starts.
  std::vector<BYTE> a(size_t(3108) * kHeight, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_CopyPageBytes)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the page's cost in page copies.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the last time seen for each benchmark name, since later runs overwrite earlier ones.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_name.function_name == "BM_RenderCardPage") render_ = r.GetAdjustedRealTime();
      if (r.run_name.function_name == "BM_RenderCardPageThroughDc") through_dc_ = r.GetAdjustedRealTime();
      if (r.run_name.function_name == "BM_CopyPageBytes") copy_ = r.GetAdjustedRealTime();
    }
  }
  // Runs after all the reports. A ratio needs both of its times, so a filtered or skipped
  // benchmark just drops its line.
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (render_ > 0 && copy_ > 0)
      std::cout << "card page: " << render_ << " us, page copy: " << copy_ << " us, ratio " << render_ / copy_
                << " (limit 100)\n";
    if (through_dc_ > 0 && copy_ > 0)
      std::cout << "card page through a DC: " << through_dc_ << " us, ratio " << through_dc_ / copy_ << "\n";
  }

 private:
  double render_ = 0, through_dc_ = 0, copy_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv before the benchmarks are selected.
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
