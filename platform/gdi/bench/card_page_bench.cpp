// Renders a card page (1036 x 664 at 300 dpi, 24-bit) through the engine: a
// full-page image stretch, 50 text runs and 20 filled rectangles; and copies the
// page's bytes with memcpy. Prints both and how many copies one page costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "win/winddi.h"
#include "zrt/gdi/engine.h"

namespace {

constexpr LONG kWidth = 1036, kHeight = 664;

struct Page {
  HSURF page = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, kHeight}, 3108, BMF_24BPP, BMF_TOPDOWN, nullptr));
  HSURF image = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth / 2, kHeight / 2}, 0, BMF_24BPP, 0, nullptr));
  SURFOBJ* so = EngLockSurface(page);
  SURFOBJ* img = EngLockSurface(image);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  zrt::gdi::Xlate dib{PAL_BGR, rgb};  // a bottom-up DIB in blue, green, red order
  zrt::gdi::Font font;

  static LOGFONTW sans() {
    LOGFONTW lf{};
    lf.lfHeight = -42;  // 10 points at 300 dpi
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = 0x22;
    std::u16string face = u"Helvetica";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
  }

  Page() : font(sans()) {
    // A photo-like image: smooth gradients.
    for (LONG y = 0; y < img->sizlBitmap.cy; ++y) {
      BYTE* row = static_cast<BYTE*>(img->pvScan0) + y * img->lDelta;
      for (LONG x = 0; x < img->sizlBitmap.cx; ++x) {
        row[3 * x] = BYTE(x);
        row[3 * x + 1] = BYTE(y * 2);
        row[3 * x + 2] = BYTE(x + y);
      }
    }
  }
  ~Page() {
    EngUnlockSurface(img);
    EngUnlockSurface(so);
    EngDeleteSurface(image);
    EngDeleteSurface(page);
    EngDeletePalette(rgb);
  }

  void render() {
    RECTL dst{0, 0, kWidth, kHeight}, src{0, 0, kWidth / 2, kHeight / 2};
    EngStretchBlt(so, img, nullptr, nullptr, dib.get(), nullptr, nullptr, &dst, &src, nullptr, HALFTONE);
    BRUSHOBJ fill{0, nullptr, 0};
    for (int i = 0; i < 20; ++i) {
      fill.iSolidColor = zrt::gdi::device_color(rgb, RGB(40 * i, 255 - 10 * i, 128));
      RECTL r{20 + 48 * i, 20 + 25 * i, 120 + 48 * i, 80 + 25 * i};
      EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &fill, nullptr, 0xF0F0);
    }
    BRUSHOBJ black{0, nullptr, 0};
    for (int i = 0; i < 50; ++i) {
      std::u16string text = u"Card holder " + std::u16string(1, char16_t(u'A' + i % 26)) + u" 2026-12-19";
      zrt::gdi::TextRun run(font, text, POINTL{30 + 10 * (i % 5), 50 + 12 * i});
      EngTextOut(so, run.get(), font.get(), nullptr, nullptr, nullptr, &black, nullptr, nullptr, R2_COPYPEN);
    }
  }
};

void BM_RenderCardPage(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    page.render();
    benchmark::DoNotOptimize(page.so->pvBits);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderCardPage)->Unit(benchmark::kMicrosecond);

void BM_CopyPageBytes(benchmark::State& state) {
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
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_name.function_name == "BM_RenderCardPage") render_ = r.GetAdjustedRealTime();
      if (r.run_name.function_name == "BM_CopyPageBytes") copy_ = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (render_ > 0 && copy_ > 0)
      std::cout << "card page: " << render_ << " us, page copy: " << copy_ << " us, ratio " << render_ / copy_
                << " (limit 200)\n";
  }

 private:
  double render_ = 0, copy_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
