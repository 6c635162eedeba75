// Cost of one black-text string on the standard card's page surface: the
// capture works on the string's bounds, so it should cost about what the string
// covers, not the whole five-layer surface.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cpdencoding/text_layers.h"

namespace {

using namespace cpd::encoding;

constexpr LONG kWidth = 1036, kRows = 664, kStride = kWidth * 3;

void BM_BlackTextString(benchmark::State& state) {
  std::vector<BYTE> bits(size_t(kStride) * kRows * 5, 0x80);
  LayeredSurface surface{bits, kStride, kWidth};
  // A line of text of the given width in pixels, 40 rows high.
  TextBounds box{100, 300, 100 + static_cast<LONG>(state.range(0)), 340};
  auto draw = [&] {
    for (LONG y = box.top; y < box.bottom; y += 2)
      std::memset(bits.data() + size_t(y) * kStride + size_t(box.left) * 3, 0, size_t(box.right - box.left) * 3 / 2);
    return TRUE;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(DrawTextIntoLayers(TextCapture::black, surface, box, draw));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlackTextString)->Arg(200)->Arg(900);

}  // namespace

BENCHMARK_MAIN();
