/*
 * Makes the inputs that the plane benchmarks and the command-line pipeline share: a repeatable
 * synthetic picture, a page surface holding it and one fixed set of job settings. The picture is
 * drawn row by row, later shapes painting over earlier ones before grain is added. It is then
 * copied into the page's own buffer, so the picture may be released, but the page must live as
 * long as its surface is read.
 */
#include "bench_setup.h"

#include <algorithm>
#include <cmath>

namespace cpd::planes::bench {

std::vector<uint8_t> MakeTestPhoto(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t seed = 0x9E3779B9u;
  // A xorshift step never turns a non-zero seed into 0; the remainder 0..16 less 8 gives grain
  // from -8 to 8.
  auto noise = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<int>(seed % 17) - 8;
  };
  const double cx = width * 0.62, cy = height * 0.45, r0 = std::min(width, height) * 0.33;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      // Sky-like gradient behind a soft sphere, a dark band and a few hard edges.
      double r = 90 + 120 * v + 30 * std::sin(9 * u + 3 * v);
      double g = 120 + 80 * (1 - v) + 25 * std::sin(7 * v - 4 * u);
      double b = 200 - 110 * v + 20 * std::cos(11 * u);
      const double d = std::hypot(x - cx, y - cy) / r0;
      if (d < 1) {
        // The root is the sphere's height at distance d: shade is 1 at the centre and nears 0.35
        // at the rim, taking red from 230 to about 80.
        const double shade = 0.35 + 0.65 * std::sqrt(1 - d * d);
        r = 230 * shade, g = 150 * shade, b = 60 * shade;
      }
      if (std::abs(y - height * 0.8 - 20 * std::sin(u * 12)) < 12) r *= 0.2, g *= 0.2, b *= 0.25;
      if (x > width / 8 && x < width / 4 && y > height / 6 && y < height / 2) r = g = b = 255;
      if (x > width / 8 && x < width / 5 && y > height / 2 && y < height * 0.7) r = g = b = 0;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // One draw serves all three channels, so the grain is grey. The clamps matter at the ends:
      // 255 + 8 would otherwise wrap to 7.
      const int n = noise();
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(r) + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(g) + n, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(b) + n, 0, 255));
    }
  }
  return rgb;
}

Page MakePage(const std::vector<uint8_t>& rgb, int width, int height, PlaneGeometry g, int layers) {
  Page page;
  const size_t stride = static_cast<size_t>(g.row_length) * 3;
  const size_t layer = stride * static_cast<size_t>(g.rows);
  page.bits.assign(layer * static_cast<size_t>(layers), 0xFF);
  const int w = std::min(width, g.row_length), h = std::min(height, g.rows);
  for (int y = 0; y < h; ++y)
    std::copy_n(&rgb[static_cast<size_t>(y) * width * 3], static_cast<size_t>(w) * 3, &page.bits[y * stride]);
  // The surface views page.bits without owning it. Moving a Page keeps the view valid; a copy's
  // surface would still point into the source's buffer.
  page.surface = PageSurface{page.bits, stride, layer, g.row_length, g.rows};
  return page;
}

PageSettings PipelineSettings() {
  PageSettings s;
  s.card.print_side = 16;
  s.card.front.mode = 3;
  s.card.front.k_mode = 64;
  s.card.front.rotate = 1;
  s.color_flag = 1;
  s.color.brightness = 10;
  s.color.contrast = 10;
  s.color.gamma_r = s.color.gamma_g = s.color.gamma_b = 12;
  return s;
}

}  // namespace cpd::planes::bench
