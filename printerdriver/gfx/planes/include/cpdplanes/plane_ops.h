// Operations on card planes of one byte per dot (rows along the card's long side).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cpd::planes {

// Rows and row length of a card plane: the card's short and long side in dots.
struct PlaneGeometry {
  int rows = 664;
  int row_length = 1036;
  size_t size() const { return static_cast<size_t>(rows) * static_cast<size_t>(row_length); }
};

// One row of the paper geometry table.
struct PaperGeometryRow {
  const char16_t* name;
  int32_t paper_id;
  int32_t short_mm10, long_mm10;    // 0.1 mm
  int32_t short_in100, long_in100;  // 0.01 inch
  int32_t short_dots, long_dots;    // 300 dpi
};

// The table's row for a paper id (`CardPaperId`), or nullptr.
const PaperGeometryRow* FindPaperGeometry(int32_t paper_id);
// The plane size of a paper id, or nullopt when the table has no row for it.
std::optional<PlaneGeometry> PlaneGeometryForPaper(int32_t paper_id);

// Colour adjustment values of the job; neutral values leave their step out.
struct ColorAdjustment {
  int32_t brightness = 0;  // Color.brightness, -100..100
  int32_t contrast = 0;    // Color.contrast, -100..100
  uint32_t gamma_r = 10;   // Color.gamma_r, gamma x 10
  uint32_t gamma_g = 10;   // Color.gamma_g
  uint32_t gamma_b = 10;   // Color.gamma_b
  int32_t hue_r = 0;       // Color.hue_r, -100..100
  int32_t hue_g = 0;       // Color.hue_g
  int32_t hue_b = 0;       // Color.hue_b
};

// Three colour channels of `count` dots, `stride` bytes from one dot to the next:
// three planes (stride 1) or interleaved pixels (stride 3, blue-green-red in a DIB).
struct ColorChannels {
  uint8_t* red = nullptr;
  uint8_t* green = nullptr;
  uint8_t* blue = nullptr;
  size_t stride = 1;
  size_t count = 0;
};
ColorChannels SeparatePlanes(std::span<uint8_t> red, std::span<uint8_t> green, std::span<uint8_t> blue);
ColorChannels InterleavedBgr(std::span<uint8_t> pixels);

// Brightness, contrast, gamma and hue, in that order; pure white and pure black
// dots stay as they are. False for a null channel or no dots.
bool AdjustColors(const ColorAdjustment& adjustment, const ColorChannels& channels);

// Gamma by the three `Dither.adjust` values (red, green, blue) before black extraction.
bool AdjustKGamma(const std::array<uint32_t, 3>& dither_adjust, const ColorChannels& channels);

// The tone tables AdjustKGamma applies to red, green and blue.
using ToneTable = std::array<uint8_t, 256>;
std::array<ToneTable, 3> KGammaTables(const std::array<uint32_t, 3>& dither_adjust);

// Pure white and pure black dots keep their values through the colour adjustments.
inline bool IsPureWhiteOrBlack(uint8_t r, uint8_t g, uint8_t b) { return (r & g & b) == 255 || (r | g | b) == 0; }

// Light values into ink amounts: every byte becomes 255 minus itself.
bool InvertColorPlanes(std::span<uint8_t> red, std::span<uint8_t> green, std::span<uint8_t> blue);
void InvertPlane(std::span<uint8_t> plane);

// Turns the card image by 180 degrees (byte i and byte len - 1 - i swap).
bool TurnPlane(std::span<uint8_t> plane);

bool IsPlaneNonZero(std::span<const uint8_t> plane);

// One printing area of the job.
struct PrintArea {
  int32_t rc = 0;      // Area.rc_N: 1 in use
  int32_t left = 0;    // Area.left_N, dots
  int32_t top = 0;     // Area.top_N
  int32_t width = 0;   // Area.right_N (holds the width)
  int32_t height = 0;  // Area.bottom_N (holds the height)
  int32_t plane = -1;  // Area.plane_N: 1 peel-off (energy), 2 YMCK
  int32_t side = -1;   // Area.side_N: 1 front, 2 back
};

struct AreaSettings {
  std::array<PrintArea, 8> areas{};
  uint32_t a1_lv1 = 225;  // Area.a1_lv1
  uint32_t a1_lv2 = 160;  // Area.a1_lv2
  uint32_t a1_lv3 = 160;  // Area.a1_lv3
};

// Clears the side's areas in a plane (YMCK areas exactly, others with a margin),
// clipped to the plane.
bool ClearAreas(const AreaSettings& settings, std::span<uint8_t> plane, PlaneGeometry geometry, int side);
// Writes the energy rows of the side's peel-off areas into the area plane, clipped to it.
bool FillAreaEnergy(const AreaSettings& settings, std::span<uint8_t> plane, PlaneGeometry geometry, int side);

// The lightness of one dot for black extraction, as GreyForBlack computes it: of
// the sum of its channels weighted 30, 59 and 11.
inline constexpr unsigned kGreyWeights[3] = {30, 59, 11};
inline uint8_t GreyOfWeightedSum(unsigned sum) {
  const unsigned v = sum / 100u;
  return v >= 250 ? 255 : static_cast<uint8_t>(v);
}
inline uint8_t GreyOfDot(unsigned a, unsigned b, unsigned c) {
  return GreyOfWeightedSum(kGreyWeights[0] * a + kGreyWeights[1] * b + kGreyWeights[2] * c);
}
// Lightness of the colour planes for black extraction: (30 a + 59 b + 11 c) / 100,
// 255 from 250 on.
void GreyForBlack(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<const uint8_t> c,
                  std::span<uint8_t> grey);

// Error diffusion (Jarvis, Judice and Ninke) of a grey plane (255 light) into dots of
// 0 or 255. Both planes hold geometry.size() bytes.
bool DiffuseBlack(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry geometry);
// The same dots, by a chosen way: sixteen rows at once where the processor has
// AVX2 (fastest, what DiffuseBlack does), or row by row anywhere.
enum class Diffusion { fastest, row_by_row };
bool DiffuseBlack(std::span<const uint8_t> grey, std::span<uint8_t> out, PlaneGeometry geometry, Diffusion how);

}  // namespace cpd::planes
