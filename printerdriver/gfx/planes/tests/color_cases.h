// Hand-computed pixels of the colour adjustment: the graphics driver's planes
// and the colour dialog's preview run the same cases.
#pragma once

#include <ostream>
#include <vector>

#include "cpdplanes/plane_ops.h"

namespace cpd::planes::testing {

// The channels are int, so the stream operator below prints them as numbers, where an 8-bit type
// would come out as characters.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Lets gtest show a failed comparison as (r,g,b); without it the message would hold the raw bytes
// of the struct.
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << '(' << c.r << ',' << c.g << ',' << c.b << ')';
}

// The expected pixel is in whole numbers, so truncation is part of each expectation: 101.68 is
// listed as 101.
struct ColorCase {
  const char* what;
  ColorAdjustment adj;
  Rgb in, out;
};

// Starts from a default ColorAdjustment, which the neutral case expects to change nothing, so a
// case sets just the fields it is about. Only a lambda without captures converts to this pointer
// type.
inline ColorAdjustment With(void (*f)(ColorAdjustment&)) {
  ColorAdjustment a;
  f(a);
  return a;
}

inline std::vector<ColorCase> ColorCases() {
  using Case = ColorCase;
  // Gamma is given in tenths: 20 means 2.0, and sqrt(128/255) x 255 + 0.5 = 181.2 gives 181. Hue
  // adds its percentage to its own channel and takes half of it from the other two: blue 20 turns
  // 250 into 300, cut to 255, while 100 loses 10. Pure black and pure white pixels are skipped as
  // a whole; a 0 beside a nonzero channel is not, as {0, 1, 0} shows.
  return {
      Case{"gamma 2.0 on red", With([](ColorAdjustment& a) { a.gamma_r = 20; }), {128, 128, 128}, {181, 128, 128}},
      // 1 / 1.5f in single precision: pow(64/255, 0.6666667) x 255 + 0.5 = 101.68
      Case{"gamma 1.5 on green", With([](ColorAdjustment& a) { a.gamma_g = 15; }), {64, 64, 64}, {64, 101, 64}},
      Case{"contrast 100", With([](ColorAdjustment& a) { a.contrast = 100; }), {100, 200, 128}, {0, 255, 255}},
      Case{"contrast -100", With([](ColorAdjustment& a) { a.contrast = -100; }), {100, 200, 127}, {127, 128, 127}},
      // tan(67.5 deg) = 2.41421: (100 - 127.5) x + 127.5 = 61.1, (130 - 127.5) x + 127.5 = 133.5
      Case{"contrast 50", With([](ColorAdjustment& a) { a.contrast = 50; }), {100, 130, 200}, {61, 133, 255}},
      Case{"brightness 50 (+127)", With([](ColorAdjustment& a) { a.brightness = 50; }), {100, 200, 10}, {227, 255, 137}},
      Case{"brightness -50 (-127)", With([](ColorAdjustment& a) { a.brightness = -50; }), {100, 200, 10}, {0, 73, 0}},
      Case{"brightness clamped to 100", With([](ColorAdjustment& a) { a.brightness = 400; }), {0, 1, 0}, {255, 255, 255}},
      Case{"hue red 100", With([](ColorAdjustment& a) { a.hue_r = 100; }), {100, 60, 30}, {200, 30, 15}},
      Case{"hue green -50", With([](ColorAdjustment& a) { a.hue_g = -50; }), {100, 60, 31}, {125, 30, 38}},
      Case{"hue blue 20", With([](ColorAdjustment& a) { a.hue_b = 20; }), {100, 50, 250}, {90, 45, 255}},
      // Brightness runs before contrast: 80 + 51 = 131 lands above the contrast split.
      Case{"brightness then contrast",
           With([](ColorAdjustment& a) { a.brightness = 20, a.contrast = 100; }), {80, 77, 200}, {255, 255, 255}},
      Case{"white untouched", With([](ColorAdjustment& a) { a.brightness = -50, a.contrast = 50, a.hue_r = 30; }),
           {255, 255, 255}, {255, 255, 255}},
      Case{"black untouched", With([](ColorAdjustment& a) { a.brightness = 50, a.gamma_b = 5, a.hue_g = 30; }),
           {0, 0, 0}, {0, 0, 0}},
      Case{"neutral leaves all", ColorAdjustment{}, {12, 34, 56}, {12, 34, 56}},
      // pow(128 / 255, 0.1) x 255 + 0.5 = 238.6
      Case{"gamma 10.0 on blue", With([](ColorAdjustment& a) { a.gamma_b = 100; }), {128, 128, 128}, {128, 128, 238}},
      // 255 - 255 / 2 rounds up to 128; 100 + 100 / 2 = 150
      Case{"hue red 100 halves the others", With([](ColorAdjustment& a) { a.hue_r = 100; }), {200, 255, 1}, {255, 128, 1}},
      Case{"hue red -100", With([](ColorAdjustment& a) { a.hue_r = -100; }), {90, 100, 201}, {0, 150, 255}},
  };
}

}  // namespace cpd::planes::testing
