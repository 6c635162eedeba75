// Each plane stage and the whole page pipeline on one card side (1036 x 664) of
// the generated test picture; the "per_pixel" counter (time per pixel, in ns) is the figure to read.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_setup.h"
#include "cpdplanes/lut.h"
#include "cpdplanes/page_planes.h"
#include "cpdplanes/security_plane.h"
#include "cpdplanes/uv_image.h"

using namespace cpd::planes;

namespace {

// The default geometry, 664 rows of 1036 dots, makes 687,904 pixels, the divisor of every
// per_pixel figure.
const PlaneGeometry kSide{};

// Member order matters: page is initialised from rgb, so rgb has to be declared first. The
// constructor then splits the same picture into one plane per channel.
struct Fixture {
  std::vector<uint8_t> rgb = bench::MakeTestPhoto(kSide.row_length, kSide.rows);
  bench::Page page = bench::MakePage(rgb, kSide.row_length, kSide.rows, kSide);
  std::vector<uint8_t> r, g, b;
  Fixture() {
    for (size_t i = 0; i < kSide.size(); ++i) {
      r.push_back(rgb[3 * i]);
      g.push_back(rgb[3 * i + 1]);
      b.push_back(rgb[3 * i + 2]);
    }
  }
};

// Built on the first call and read-only from then on, so a stage that writes its input needs its
// own copy.
const Fixture& Shared() {
  static const Fixture f;
  return f;
}

// The rate flag multiplies the pixel count by the iterations and divides by the time; kInvert
// turns that into time per pixel. A run of 2.2 ms over 687,904 pixels shows as about 3.2 ns.
void NsPerPixel(benchmark::State& state) {
  // Seconds per pixel, shown with its SI prefix (for example "3.2ns").
  state.counters["per_pixel"] = benchmark::Counter(static_cast<double>(kSide.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Stages that work in place get a fresh copy of the picture before each run.
struct Planes {
  std::vector<uint8_t> r, g, b;
  void Load(const Fixture& f) { r = f.r, g = f.g, b = f.b; }
};

void BM_AdjustColors(benchmark::State& state) {
  Planes p;
  ColorAdjustment adj{10, 10, 12, 12, 12, 5, 0, -5};
  for (auto _ : state) {
    // Without the reload each run would adjust already adjusted colours and drift towards the
    // extremes, changing the data being measured. The copy is kept out of the timing.
    state.PauseTiming();
    p.Load(Shared());
    state.ResumeTiming();
    AdjustColors(adj, SeparatePlanes(p.r, p.g, p.b));
  }
  NsPerPixel(state);
}

void BM_AdjustColorsInterleaved(benchmark::State& state) {
  std::vector<uint8_t> px;
  // The same values as in BM_AdjustColors, so the two figures compare pixels three bytes apart
  // with separate planes.
  ColorAdjustment adj{10, 10, 12, 12, 12, 5, 0, -5};
  for (auto _ : state) {
    state.PauseTiming();
    px = Shared().rgb;
    state.ResumeTiming();
    AdjustColors(adj, InterleavedBgr(px));
  }
  NsPerPixel(state);
}

void BM_InvertColorPlanes(benchmark::State& state) {
  Planes p;
  p.Load(Shared());
  // Inverting twice restores the planes, so the runs need no fresh copy.
  for (auto _ : state) InvertColorPlanes(p.r, p.g, p.b);
  NsPerPixel(state);
}

void BM_LoadColorLutText(benchmark::State& state) {
  MemoryFiles files;
  std::string text;
  // Four falling curves, one value per line: 914 bytes each, 3,656 in all, which lies within the
  // text size window of 768 to 16,384 bytes.
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 256; ++i) text += std::to_string(255 - i) + "\n";
  files.Add("lut.txt", std::vector<uint8_t>(text.begin(), text.end()));
  LutSelection sel;
  sel.index = 0;
  sel.files[0] = "lut.txt";
  Planes p;
  p.Load(Shared());
  std::vector<uint8_t> k(kSide.size(), 0);
  // With no cache given, nothing read in one run can be kept for the next through it. Each curve
  // maps v to 255 - v, so repeated runs only alternate between two states.
  for (auto _ : state) LoadColorLut(sel, files, nullptr, p.r, p.g, p.b, k);
  NsPerPixel(state);
}

void BM_LoadColorLutBinaryCached(benchmark::State& state) {
  MemoryFiles files;
  {
    std::vector<uint8_t> lut(kLutHeaderSize + kLutTableSize);
    // Six bytes take in the terminating zero after the five characters; the rest of the header
    // stays 0.
    std::memcpy(lut.data(), "LUT24", 6);
    for (size_t e = 0; e < kLutTableSize / 3; ++e) {
      uint8_t* q = &lut[kLutHeaderSize + 3 * e];
      // The entry number's three bytes become the entry, the highest one inverted: entry 0x102030
      // holds EF 20 30.
      q[0] = static_cast<uint8_t>(255 - (e >> 16)), q[1] = static_cast<uint8_t>(e >> 8), q[2] = static_cast<uint8_t>(e);
    }
    files.Add("lut.bin", std::move(lut), 1);
  }
  LutSelection sel;
  sel.index = 0;
  sel.files[0] = "lut.bin";
  LutCache cache;
  Planes p;
  p.Load(Shared());
  std::vector<uint8_t> k(kSide.size(), 0);
  // Fills the cache before timing starts. Path, size and modification time then stay the same, so
  // the loop reuses the table of about 50 million bytes instead of reading it again.
  LoadColorLut(sel, files, &cache, p.r, p.g, p.b, k);
  for (auto _ : state) LoadColorLut(sel, files, &cache, p.r, p.g, p.b, k);
  NsPerPixel(state);
}

void BM_TurnPlane(benchmark::State& state) {
  std::vector<uint8_t> plane = Shared().r;
  // Two half turns give back the original, so the plane can be reused without a reload.
  for (auto _ : state) TurnPlane(plane);
  NsPerPixel(state);
}

void BM_ClearAreas(benchmark::State& state) {
  AreaSettings areas;
  // One YMCK area, cleared exactly, and one peel-off area, cleared with a margin, so both cases
  // run. They cover 110,000 dots before the margin, about 16% of the card, yet the figure is still
  // per card pixel.
  areas.areas[0] = PrintArea{1, 100, 80, 300, 200, 2, 1};
  areas.areas[1] = PrintArea{1, 600, 300, 200, 250, 1, 1};
  std::vector<uint8_t> plane = Shared().r;
  for (auto _ : state) ClearAreas(areas, plane, kSide, 1);
  NsPerPixel(state);
}

void BM_FillAreaEnergy(benchmark::State& state) {
  AreaSettings areas;
  // Peel-off areas are the ones that get energy rows. This one lies wholly inside the card and
  // covers 400,000 dots, about 58% of it.
  areas.areas[0] = PrintArea{1, 100, 80, 800, 500, 1, 1};
  std::vector<uint8_t> plane(kSide.size(), 0);
  for (auto _ : state) FillAreaEnergy(areas, plane, kSide, 1);
  NsPerPixel(state);
}

void BM_AdjustKGamma(benchmark::State& state) {
  Planes p;
  for (auto _ : state) {
    state.PauseTiming();
    // Gamma does not undo itself, so the planes are reloaded before each run.
    p.Load(Shared());
    state.ResumeTiming();
    AdjustKGamma({20, 20, 20}, SeparatePlanes(p.r, p.g, p.b));
  }
  NsPerPixel(state);
}

void BM_GreyForBlack(benchmark::State& state) {
  const Fixture& f = Shared();
  std::vector<uint8_t> grey(kSide.size());
  for (auto _ : state) GreyForBlack(f.r, f.g, f.b, grey);
  NsPerPixel(state);
}

void BM_DiffuseBlack(benchmark::State& state) {
  const Fixture& f = Shared();
  std::vector<uint8_t> out(kSide.size());
  // The green plane stands in for a grey one, which keeps the grey conversion out of the figure.
  // This overload takes the fastest way, so the result depends on whether the processor has AVX2.
  for (auto _ : state) DiffuseBlack(f.g, out, kSide);
  NsPerPixel(state);
}

void BM_DeriveSecurityPlane(benchmark::State& state) {
  std::vector<uint8_t> k(kSide.size()), source, out(kSide.size());
  // Dithering and inverting give a plane of only 0 and 255, prepared once; k stays untouched as
  // the master for each run's source.
  DiffuseBlack(Shared().g, k, kSide);
  InvertPlane(k);
  for (auto _ : state) {
    state.PauseTiming();
    source = k;
    state.ResumeTiming();
    DeriveSecurityPlane(out, source, kSide, 2);
  }
  NsPerPixel(state);
}

void BM_MakeUvImagePlane(benchmark::State& state) {
  // A 24-bit image the size of the card.
  const int w = kSide.row_length, h = kSide.rows;
  // BMP rows are padded to a multiple of four bytes; here 1036 * 3 = 3108 already is one. The
  // pixels start after 54 header bytes.
  const uint32_t row = (w * 3 + 3) / 4 * 4, data = 54, size = data + row * h;
  std::vector<uint8_t> bmp(size, 0);
  // The header fields sit at offsets not aligned for 32-bit access, hence memcpy; it writes the
  // host's byte order, and BMP needs little-endian.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, size), put32(10, data), put32(14, 40), put32(18, w), put32(22, h);
  bmp[28] = 24;
  const Fixture& f = Shared();
  // A positive height means the bottom row comes first, so rows are stored in reverse, and 2 - c
  // swaps red, green, blue into blue, green, red.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) bmp[data + (h - 1 - y) * row + x * 3 + c] = f.rgb[(y * w + x) * 3 + 2 - c];
  MemoryFiles files;
  files.Add("uv.bmp", std::move(bmp));
  std::array<UvImageEntry, 8> entries{};
  entries[0] = UvImageEntry{1, "uv.bmp", 0, 0, 1};
  std::vector<uint8_t> plane(kSide.size());
  for (auto _ : state) MakeUvImagePlane(entries, files, UvPlacement{kSide, false, 0}, 1, plane);
  NsPerPixel(state);
}

// The whole page pipeline: separation, K page, colour adjustment, inversion, turn.
void BM_PagePipeline(benchmark::State& state) {
  const PageSettings settings = bench::PipelineSettings();
  // Kept outside the loop so that the plane buffers can be reused from page to page.
  PagePlanes planes;
  const uint32_t pass = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    auto r = BuildPagePlanes(Shared().page.surface, settings, kSide, pass, false, HostFiles(), nullptr, planes);
    benchmark::DoNotOptimize(r);
  }
  NsPerPixel(state);
}

}  // namespace

BENCHMARK(BM_AdjustColors);
BENCHMARK(BM_AdjustColorsInterleaved);
BENCHMARK(BM_InvertColorPlanes);
BENCHMARK(BM_LoadColorLutText);
BENCHMARK(BM_LoadColorLutBinaryCached);
BENCHMARK(BM_TurnPlane);
BENCHMARK(BM_ClearAreas);
BENCHMARK(BM_FillAreaEnergy);
BENCHMARK(BM_AdjustKGamma);
BENCHMARK(BM_GreyForBlack);
BENCHMARK(BM_DiffuseBlack);
BENCHMARK(BM_DeriveSecurityPlane);
BENCHMARK(BM_MakeUvImagePlane);
// With the pipeline settings, page 1 carries yellow, magenta and cyan and page 2 the separate K
// page, so each is timed on its own.
BENCHMARK(BM_PagePipeline)->ArgName("pass")->Arg(1)->Arg(2);

BENCHMARK_MAIN();
