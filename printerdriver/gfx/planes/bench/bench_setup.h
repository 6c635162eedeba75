// A generated photograph-like test picture: smooth gradients, soft shapes, edges
// and grain, the same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "cpdplanes/page_planes.h"

namespace cpd::planes::bench {

// Red, green, blue bytes per pixel, rows top-down without padding.
std::vector<uint8_t> MakeTestPhoto(int width, int height);

// A landscape page surface holding `rgb` (width x height) in layer 0, cut to the
// card; further layers (up to five) white.
struct Page {
  std::vector<uint8_t> bits;
  PageSurface surface;
};
Page MakePage(const std::vector<uint8_t>& rgb, int width, int height, PlaneGeometry geometry, int layers = 5);

// The settings the comparison uses: front only, YMCK with a separate K page (two
// pages), colour adjustment on, turned by 180 degrees.
PageSettings PipelineSettings();

}  // namespace cpd::planes::bench
