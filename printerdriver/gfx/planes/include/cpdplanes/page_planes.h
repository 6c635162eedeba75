// The page plane generator's computation: what a pass of a card side carries, the
// separation of the page surface into the card's planes and the processing of
// those planes. Writing the records is the caller's part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpdplanes/file_source.h"
#include "cpdplanes/lut.h"
#include "cpdplanes/plane_ops.h"
#include "cpdplanes/uv_image.h"

namespace cpd::planes {

// Settings of one card side (A front, B back).
struct SideSettings {
  uint8_t mode = 3;         // Print.modeA / Print.modeB (PanelMode 1, 2, 3, 17, 18, 19)
  uint8_t k_mode = 17;      // Print.k_modeA / Print.k_modeB (16, 17, 32, 33, 64)
  uint8_t uv_mode = 16;     // UV.modeA / UV.modeB (16, 17, 18, 19, 64)
  uint32_t rotate = 0;      // Print.rotateA / Print.rotateB: 1 turn by 180 degrees
  uint32_t ksec = 0;        // Print.ksecA / Print.ksecB: 1 derive the security plane
  uint32_t backcolor = 0;   // UV.backcolorF / UV.backcolorB: no-printing colour (0x00BBGGRR)
};

struct CardSettings {
  uint8_t print_side = 16;  // Print.side: 0 none, 16 front only, 32 both sides
  SideSettings front;
  SideSettings back;
  uint32_t area_flag = 0;   // Area.flag
};

// Pass kinds.
enum PassKind : int {
  kPassNothing = 0,
  kPassYmc = 1,
  kPassK = 2,
  kPassUv = 3,
  kPassYmcK = 4,
  kPassYmcUv = 5,
  kPassKUv = 6,
  kPassYmcKUv = 7,
};

// Separate K page (k) and separate UV page (u) of a side: 1 + k + u pages.
struct SidePasses {
  int k = 0;
  int u = 0;
  int count() const { return 1 + k + u; }
};
SidePasses PassesOfSide(const SideSettings& side);

// Pages of one card: the front's, and for both sides the back's after them.
int PagesPerCard(const CardSettings& card);

struct PassPlan {
  int side = 1;   // 1 front, 2 back
  int pass = 0;   // 0, 1, 2: pass of the side
  bool last_pass_of_side = false;
  int kind = kPassNothing;
  bool color = false;    // records 129..131
  bool k = false;        // record 132
  bool uv = false;       // record 135
  bool derived = false;  // record 136
  bool area = false;     // record 134
  int k_method = 0;
  int uv_method = 0;
  bool turned = false;   // the side is printed turned by 180 degrees
};

// The plan of the page with `PassCounter` pass_counter (1 for the job's first page);
// nullopt when `Print.side` is 0 (no planes).
std::optional<PassPlan> PlanPass(const CardSettings& card, uint32_t pass_counter, bool portrait);

// The page surface: 24-bit pixels, layer 0 at the start of `bits` and layer n
// n x layer_bytes after it (1 black text, 2 colour under it, 4 UV text).
struct PageSurface {
  std::span<const uint8_t> bits;
  size_t stride = 0;       // scan-line length
  size_t layer_bytes = 0;  // bytes of one layer
  int width = 0;           // page pixels (band record)
  int height = 0;
  // Pixels blue, green, red in memory (the driver's ColorFormat 3): the planes still
  // take red, green, blue, so that record 129 stays yellow and the colour settings
  // act on their own channels.
  bool bgr = false;

  // Layer n, or nullptr when `bits` does not hold all of it.
  const uint8_t* Layer(int n) const;
};

// Everything of the job's settings the page planes read.
struct PageSettings {
  CardSettings card;
  uint32_t color_flag = 0;  // Color.flag
  ColorAdjustment color;    // Color.*
  uint32_t lut_flag = 0;    // LUT.flag
  LutSelection lut;         // LUT.index, LUT.file_N
  std::array<uint32_t, 3> dither_adjust{20, 20, 20};  // Dither.adjust
  AreaSettings areas;       // Area.rc_N ... Area.a1_lv3
  std::array<UvImageEntry, 8> uv_images;  // UV.rc_N, UV.file_N, UV.left_N, UV.top_N, UV.side_N
  std::string security_pattern;           // path of "cpdhelp.ks"; empty: none
};

// The working planes of a page, kept for the job so that a page allocates nothing.
struct PagePlanes {
  PlaneGeometry geometry;
  std::vector<uint8_t> a;        // PlaneA: first pixel byte, record 131
  std::vector<uint8_t> b;        // PlaneB: record 130
  std::vector<uint8_t> c;        // PlaneC: record 129
  std::vector<uint8_t> k;        // PlaneK: record 132
  std::vector<uint8_t> derived;  // PlaneDerived: record 136
  std::vector<uint8_t> uv;       // PlaneUv: record 135
  std::vector<uint8_t> area;     // PlaneArea: record 134
  std::vector<uint8_t> temp;     // PlaneTemp: scratch

  // Sizes the planes and sets their start values (0xFF for A, B, C; 0 for the rest).
  void Reset(PlaneGeometry g);
};

struct PageResult {
  PassPlan plan;
  // Records to write, in this order: 129..131, 132, 136, 135, 134.
  bool write_color = false;
  bool write_k = false;
  bool write_derived = false;
  bool write_uv = false;
  bool write_area = false;
  // A LUT or UV image failed: record 208 in place of the planes.
  uint32_t error_code = 0;
  bool error_from_uv_image = false;  // else the LUT
  int error_index = -1;              // UvErrorIndex, or LUT.index
};

// Separates and processes one page. nullopt when the planes cannot be allocated
// (the page is dropped) or when the plan has nothing for `Print.side`.
std::optional<PageResult> BuildPagePlanes(const PageSurface& surface, const PageSettings& settings,
                                          PlaneGeometry geometry, uint32_t pass_counter, bool portrait,
                                          FileSource& files, LutCache* lut_cache, PagePlanes& planes);

// The plane index of page pixel (row i, column j), or SIZE_MAX when it lies outside
// the plane; portrait pages are turned a quarter turn.
size_t PagePixelIndex(PlaneGeometry geometry, bool portrait, int i, int j);

}  // namespace cpd::planes
