// The colour dialog's sample picture: a 140 x 90 24-bit bottom-up DIB without a
// colour table (rows of 420 bytes). Seen from the top: seven colour patches, a
// grey ramp from black to white, then pure white beside pure black.
#pragma once

#include <cstdint>

#include "win/wingdi.h"

namespace cpdui {

struct ColorPreviewDib {
  static constexpr int kWidth = 140, kHeight = 90, kRowBytes = kWidth * 3;
  BITMAPINFOHEADER header;
  uint8_t bits[kRowBytes * kHeight];

  // The colour of a pixel, x from the left and y from the top.
  struct Rgb {
    uint8_t r, g, b;
  };
  static constexpr Rgb PixelAt(int x, int y) {
    constexpr Rgb kPatches[7] = {{220, 40, 40},  {40, 180, 60},  {40, 60, 200},  {40, 200, 220},
                                 {200, 50, 180}, {240, 220, 40}, {230, 180, 140}};
    if (y < 40) return kPatches[x / 20];
    if (y < 65) {
      const auto v = static_cast<uint8_t>(x * 255 / (kWidth - 1));
      return {v, v, v};
    }
    return x < kWidth / 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  }

  constexpr ColorPreviewDib()
      : header{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, kRowBytes * kHeight, 2835, 2835, 0, 0},
        bits{} {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = PixelAt(x, y);
        // bottom-up: the picture's last row comes first
        uint8_t* p = bits + (kHeight - 1 - y) * kRowBytes + x * 3;
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
  }
};
static_assert(sizeof(ColorPreviewDib) == 40 + 420 * 90);

}  // namespace cpdui
