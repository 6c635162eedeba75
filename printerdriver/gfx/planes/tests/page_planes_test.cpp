/*
 * Checks the way from card settings and a drawn page to the planes sent for one pass. PlanPass
 * picks the side, the kind of pass and the methods from a page counter that starts at 1;
 * BuildPagePlanes then takes layers of the page and produces ink planes with flags saying which to
 * write. Most tests draw a few pixels on a 4 by 6 page with Page, run Build and look at single
 * dots. The last two use full card pages: one checks flags and plane sizes for each panel mode,
 * the other compares digests of the written records. In the planes, a is cyan, b magenta and c
 * yellow, each the inverse of red, green and blue light.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>

#include "cpdplanes/page_planes.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;

namespace {

// The base class supplies root(), which the file error test uses for paths that do not exist.
class PagePlanesTest : public zrt::testing::TempRootTest {};

// The defaults are K method 17 and UV method 16. They matter only where the mode has black or UV,
// so a colour-only side needs no more than its mode.
SideSettings Side(uint8_t mode, uint8_t k_mode = 17, uint8_t uv_mode = 16) {
  SideSettings s;
  s.mode = mode, s.k_mode = k_mode, s.uv_mode = uv_mode;
  return s;
}

struct PlanCase {
  const char* what;
  CardSettings card;
  // Counts pages from 1 and runs on into the next card: with two pages per card, 3 is the first
  // page of the second one.
  uint32_t pass_counter;
  // side is 1 for the front and 2 for the back; pass counts from 0 within that side. A method is 0
  // when the pass does not carry that plane.
  int side, pass, kind, k_method, uv_method;
  // True on the final page of the side, not of the card: a front with one page is last even if a
  // back follows.
  bool last;
};

TEST_F(PagePlanesTest, PassKindsFollowThePanelModes) {
  // Leaves print_side at its default, for which only the front counts; the last case relies on
  // that when counter 2 is again the first front page.
  auto front = [](SideSettings s) {
    CardSettings c;
    c.front = s;
    return c;
  };
  auto both = [](SideSettings f, SideSettings b) {
    CardSettings c;
    c.print_side = 32, c.front = f, c.back = b;
    return c;
  };
  // The mode is a sum of 1 for colour, 2 for black and 16 for UV. Method 64 gives black or UV a
  // page of its own, and a side without colour reports K method 64 whatever k_mode says. The
  // counter wraps over the whole card: three front pages and one back page make four, so counters
  // 4 and 8 both fall on place 0, which is the back page. Black or UV without its own page travels
  // with the first page of the side.
  const std::vector<PlanCase> cases{
      {"YMC", front(Side(1)), 1, 1, 0, kPassYmc, 0, 0, true},
      {"K", front(Side(2)), 1, 1, 0, kPassK, 64, 0, true},
      {"YMCK", front(Side(3, 33)), 1, 1, 0, kPassYmcK, 33, 0, true},
      {"YMCK, K page: YMC first", front(Side(3, 64)), 1, 1, 0, kPassYmc, 0, 0, false},
      {"YMCK, K page: then K", front(Side(3, 64)), 2, 1, 1, kPassK, 64, 0, true},
      {"YMCK, K page: next card", front(Side(3, 64)), 3, 1, 0, kPassYmc, 0, 0, false},
      {"YMC+UV", front(Side(17, 17, 18)), 1, 1, 0, kPassYmcUv, 0, 18, true},
      {"YMC+UV, UV page", front(Side(17, 17, 64)), 2, 1, 1, kPassUv, 0, 64, true},
      {"K+UV", front(Side(18, 17, 19)), 1, 1, 0, kPassKUv, 64, 19, true},
      {"K+UV, UV page: K first", front(Side(18, 17, 64)), 1, 1, 0, kPassK, 64, 0, false},
      {"YMCK+UV", front(Side(19, 32, 17)), 1, 1, 0, kPassYmcKUv, 32, 17, true},
      {"YMCK+UV, K page", front(Side(19, 64, 17)), 1, 1, 0, kPassYmcUv, 0, 17, false},
      {"YMCK+UV, UV page", front(Side(19, 16, 64)), 1, 1, 0, kPassYmcK, 16, 0, false},
      {"YMCK+UV, both pages: YMC", front(Side(19, 64, 64)), 1, 1, 0, kPassYmc, 0, 0, false},
      {"YMCK+UV, both pages: K", front(Side(19, 64, 64)), 2, 1, 1, kPassK, 64, 0, false},
      {"YMCK+UV, both pages: UV", front(Side(19, 64, 64)), 3, 1, 2, kPassUv, 0, 64, true},
      {"unknown mode", front(Side(4)), 1, 1, 0, kPassNothing, 0, 0, true},
      {"both sides: back after three front pages", both(Side(19, 64, 64), Side(1)), 4, 2, 0, kPassYmc, 0, 0, true},
      {"both sides: place 0 is the last", both(Side(19, 64, 64), Side(1)), 8, 2, 0, kPassYmc, 0, 0, true},
      {"both sides: back K page", both(Side(1), Side(3, 64)), 3, 2, 1, kPassK, 64, 0, true},
      {"front only ignores the back", front(Side(1)), 2, 1, 0, kPassYmc, 0, 0, true},
  };
  for (const PlanCase& c : cases) {
    auto plan = PlanPass(c.card, c.pass_counter, false);
    ASSERT_TRUE(plan) << c.what;
    EXPECT_EQ(plan->side, c.side) << c.what;
    EXPECT_EQ(plan->pass, c.pass) << c.what;
    EXPECT_EQ(plan->kind, c.kind) << c.what;
    EXPECT_EQ(plan->k_method, c.k_method) << c.what;
    EXPECT_EQ(plan->uv_method, c.uv_method) << c.what;
    EXPECT_EQ(plan->last_pass_of_side, c.last) << c.what;
  }
  CardSettings none;
  // With no side to print there is no page to plan, so the result is empty and must be tested
  // before use.
  none.print_side = 0;
  EXPECT_FALSE(PlanPass(none, 1, false));
}

TEST_F(PagePlanesTest, TurnDerivedAndAreaFlags) {
  CardSettings c;
  c.print_side = 32;
  // K method 32 puts colour and black on one front page, so counter 1 is the front and counter 2
  // the back.
  c.front = Side(3, 32);
  c.back = Side(2);
  c.area_flag = 1;
  // Only the front asks for the derived plane, which is why the back, though it prints black, must
  // not report it.
  c.front.ksec = 1;
  c.back.rotate = 1;
  for (bool portrait : {false, true}) {
    auto f = PlanPass(c, 1, portrait);
    auto b = PlanPass(c, 2, portrait);
    EXPECT_FALSE(f->turned);
    // A landscape back is turned when its setting is 0, a portrait one when it is 1.
    EXPECT_EQ(b->turned, portrait);
    EXPECT_TRUE(f->derived);
    EXPECT_FALSE(b->derived);
    EXPECT_TRUE(f->area && b->area);
  }
  // Now the front takes two pages and counter 2 is its black page, no longer the back.
  c.front = Side(3, 64);
  EXPECT_FALSE(PlanPass(c, 2, false)->area);  // only the first pass of a side
}

TEST_F(PagePlanesTest, PortraitPagesTurnAQuarterTurn) {
  // The default geometry is the whole card, 664 rows of 1036 dots.
  const PlaneGeometry g{};
  // Top-left page pixel: first column of the last plane row; top-right: byte 0.
  EXPECT_EQ(PagePixelIndex(g, true, 0, 0), size_t(663) * 1036);
  // For page row i and column j, the portrait index is (663 - j) x 1036 + i, so a step right on
  // the page goes one plane row up.
  EXPECT_EQ(PagePixelIndex(g, true, 0, 663), 0u);
  EXPECT_EQ(PagePixelIndex(g, true, 1035, 0), size_t(663) * 1036 + 1035);
  // Pixels beyond the plane give SIZE_MAX, which callers must check before indexing. Column 664
  // fails because a portrait page is only 664 wide.
  EXPECT_EQ(PagePixelIndex(g, true, 0, 664), SIZE_MAX);
  EXPECT_EQ(PagePixelIndex(g, true, 1036, 0), SIZE_MAX);
  EXPECT_EQ(PagePixelIndex(g, false, 2, 5), size_t(2) * 1036 + 5);
  EXPECT_EQ(PagePixelIndex(g, false, 0, 1036), SIZE_MAX);
}

// A small page of five white layers.
struct Page {
  PlaneGeometry g;
  bool portrait;
  int width, height;
  std::vector<uint8_t> bits;
  Page(PlaneGeometry geometry, bool portrait_page = false) : g(geometry), portrait(portrait_page) {
    // A portrait page swaps the two measures, since its columns become the rows of the plane.
    width = portrait ? g.rows : g.row_length;
    height = portrait ? g.row_length : g.rows;
    // 0xFF in each byte is white, so a test draws only the pixels it is about.
    bits.assign(LayerBytes() * 5, 0xFF);
  }
  size_t Stride() const { return size_t(width) * 3; }
  size_t LayerBytes() const { return Stride() * height; }
  void Set(int layer, int i, int j, std::array<uint8_t, 3> rgb) {
    // No bounds check here. On the 4 by 6 page a row takes 18 bytes and a layer 72, so layer 1,
    // row 0, column 1 starts at byte 75.
    std::copy(rgb.begin(), rgb.end(), bits.begin() + ptrdiff_t(layer * LayerBytes() + i * Stride() + 3 * j));
  }
  PageSurface Surface() const { return PageSurface{bits, Stride(), LayerBytes(), width, height}; }
};

// Four rows of six dots: the dot at row i, column j has plane index i x 6 + j, and a plane holds
// 24.
const PlaneGeometry kSmall{4, 6};

// Keeps the planes beside the result, so one test can compare the output of several builds.
struct Built {
  std::optional<PageResult> result;
  PagePlanes planes;
};

// Pass 1 and the host's files are the defaults; tests of later pages or of files in memory pass
// their own.
Built Build(const Page& page, const PageSettings& s, uint32_t pass = 1, FileSource& files = HostFiles()) {
  Built r;
  r.result = BuildPagePlanes(page.Surface(), s, page.g, pass, page.portrait, files, nullptr, r.planes);
  return r;
}

// Sets the front only, so the pass counter runs over the front pages alone.
PageSettings Front(SideSettings side) {
  PageSettings s;
  s.card.front = side;
  return s;
}

TEST_F(PagePlanesTest, AllBlackExtractionClearsOrKeepsTheColourUnderIt) {
  Page page(kSmall);
  // Two dots: a black one at index 1 x 6 + 2 = 8, which is extracted, and a red one at index 12,
  // which must stay in colour.
  page.Set(0, 1, 2, {0, 0, 0});
  page.Set(0, 2, 0, {255, 0, 0});
  for (uint8_t k_mode : {32, 33}) {
    Built r = Build(page, Front(Side(3, k_mode)));
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.planes.k[1 * 6 + 2], 255);
    EXPECT_EQ(std::count(r.planes.k.begin(), r.planes.k.end(), 255), 1);
    // Method 32 removes the colour ink under extracted black; method 33 prints black on top of
    // full colour ink.
    const uint8_t ink = k_mode == 32 ? 0 : 255;
    EXPECT_EQ(r.planes.a[1 * 6 + 2], ink);
    EXPECT_EQ(r.planes.b[1 * 6 + 2], ink);
    EXPECT_EQ(r.planes.c[1 * 6 + 2], ink);
    // The red dot becomes magenta and yellow ink; everything else is white paper.
    EXPECT_EQ(r.planes.a[12], 0);
    EXPECT_EQ(r.planes.b[12], 255);
    EXPECT_EQ(r.planes.c[12], 255);
    EXPECT_TRUE(r.result->write_color && r.result->write_k);
    EXPECT_FALSE(r.result->write_uv || r.result->write_area || r.result->error_code);
  }
}

TEST_F(PagePlanesTest, BlackTextExtraction) {
  Page page(kSmall);
  // Layer 1 marks the black text and layer 2 holds the colour beneath it. Dot 0 is black in layer
  // 0 only, dot 1 is black in both, which tells text from other black.
  page.Set(0, 0, 0, {0, 0, 0});
  page.Set(0, 0, 1, {0, 0, 0});
  page.Set(1, 0, 1, {0, 0, 0});  // black text over the second dot only
  page.Set(2, 0, 1, {10, 20, 30});
  PageSettings s = Front(Side(3, 16));
  s.card.front.ksec = 1;
  // Nothing in layer 1: no black, so neither 132 nor 136.
  Page plain(kSmall);
  plain.Set(0, 0, 0, {0, 0, 0});
  Built none = Build(plain, s);
  EXPECT_FALSE(IsPlaneNonZero(none.planes.k));
  // Black in layer 0 alone is not extracted by method 16. An empty black plane is not written, and
  // the derived plane is dropped with it even though ksec is set.
  EXPECT_FALSE(none.result->write_k || none.result->write_derived);
  EXPECT_TRUE(none.result->write_color);

  Built r16 = Build(page, s);
  EXPECT_EQ(r16.planes.k[1], 255);
  EXPECT_EQ(r16.planes.k[0], 0);
  EXPECT_EQ(r16.planes.a[1], 0);    // white under the text
  EXPECT_EQ(r16.planes.a[0], 255);  // black without text stays colour
  EXPECT_TRUE(r16.result->write_k);
  s.card.front.k_mode = 17;
  // Method 17 extracts the same text, but prints the colour from layer 2 under it instead of
  // leaving the paper white.
  Built r17 = Build(page, s);
  EXPECT_EQ(r17.planes.k[1], 255);
  // The colour under the text is printed: (10, 20, 30) as ink.
  EXPECT_EQ(r17.planes.a[1], 245);
  EXPECT_EQ(r17.planes.b[1], 235);
  EXPECT_EQ(r17.planes.c[1], 225);
}

TEST_F(PagePlanesTest, BlueGreenRedPagesGiveTheSamePlanes) {
  // The same picture drawn in both byte orders: a red dot, and black text over
  // a colour (K method 17 takes the colour under the text from layer 2).
  auto draw = [](bool bgr) {
    Page page(kSmall);
    // Swaps red and blue for the second page, so both pages show the same colours although their
    // bytes differ.
    auto px = [bgr](uint8_t r, uint8_t g, uint8_t b) {
      return bgr ? std::array<uint8_t, 3>{b, g, r} : std::array<uint8_t, 3>{r, g, b};
    };
    page.Set(0, 2, 3, px(200, 0, 10));
    // Black is the same in both byte orders, so it needs no swap.
    page.Set(0, 0, 1, {0, 0, 0});
    page.Set(1, 0, 1, {0, 0, 0});
    page.Set(2, 0, 1, px(10, 20, 30));
    return page;
  };
  PageSettings s = Front(Side(3, 17));
  s.color_flag = 1;
  // Gamma on one channel makes the order matter: if the bytes were taken as red, green, blue, it
  // would act on blue. Red 200 becomes 226 and red 10 becomes 50.
  s.color.gamma_r = 20;  // acts on red only
  const Page rgb = draw(false), bgr = draw(true);
  PageSurface bgr_surface = bgr.Surface();
  bgr_surface.bgr = true;
  Built a = Build(rgb, s);
  Built b;
  // Calls BuildPagePlanes directly, because Build makes its own surface and would lose the bgr
  // flag.
  b.result = BuildPagePlanes(bgr_surface, s, bgr.g, 1, false, HostFiles(), nullptr, b.planes);
  ASSERT_TRUE(a.result && b.result);
  EXPECT_EQ(a.planes.a, b.planes.a);
  EXPECT_EQ(a.planes.b, b.planes.b);
  EXPECT_EQ(a.planes.c, b.planes.c);
  EXPECT_EQ(a.planes.k, b.planes.k);
  // Red light leaves no cyan ink; its gamma raised the red before the inversion.
  EXPECT_EQ(b.planes.a[2 * 6 + 3], 255 - 226);
  EXPECT_EQ(b.planes.c[2 * 6 + 3], 245);
  EXPECT_EQ(b.planes.a[1], 255 - 50);  // the colour under the text: (10, 20, 30), red raised
  EXPECT_EQ(b.planes.c[1], 225);
}

TEST_F(PagePlanesTest, SeparateBlackPageIsDiffusedAndInverted) {
  Page page(kSmall);
  // The whole first row is black and the rest white, so exactly 6 of the 24 dots must carry ink.
  for (int j = 0; j < 6; ++j) page.Set(0, 0, j, {0, 0, 0});
  Built r = Build(page, Front(Side(2)));
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->plan.kind, kPassK);
  EXPECT_EQ(std::vector<uint8_t>(r.planes.k.begin(), r.planes.k.begin() + 6), std::vector<uint8_t>(6, 255));
  EXPECT_EQ(std::count(r.planes.k.begin(), r.planes.k.end(), 255), 6);
  EXPECT_TRUE(r.result->write_k);
  EXPECT_FALSE(r.result->write_color);
  Built white = Build(Page(kSmall), Front(Side(2)));
  // A white page leaves the black plane empty, and the plane is then not written, even on a page
  // meant for black alone.
  EXPECT_FALSE(white.result->write_k);
}

TEST_F(PagePlanesTest, UvMethods) {
  // A separate UV page drawn white: full UV except on the no-printing colour.
  Page page(kSmall);
  page.Set(0, 3, 5, {0x11, 0x22, 0x33});
  PageSettings s = Front(Side(17, 17, 64));
  // The setting holds red in its low byte: 0x332211 stands for the pixel 0x11, 0x22, 0x33 drawn
  // above.
  s.card.front.backcolor = 0x332211;
  // Counter 2 selects the UV page, as the colour page comes first.
  Built uv_page = Build(page, s, 2);
  EXPECT_EQ(uv_page.result->plan.kind, kPassUv);
  EXPECT_TRUE(uv_page.result->write_uv);
  EXPECT_FALSE(uv_page.result->write_color || uv_page.result->write_k);
  // Row 3, column 5 is index 23, the last dot; its colour matches backcolor, so it gets no UV
  // while the 23 others get full UV.
  EXPECT_EQ(uv_page.planes.uv[23], 0);
  EXPECT_EQ(std::count(uv_page.planes.uv.begin(), uv_page.planes.uv.end(), 255), 23);

  // UV mode 16 still writes its (empty) plane.
  Built mode16 = Build(page, Front(Side(17, 17, 16)));
  // Unlike black, UV is written even when nothing is in it.
  EXPECT_TRUE(mode16.result->write_uv);
  EXPECT_FALSE(IsPlaneNonZero(mode16.planes.uv));

  // UV text: layer 4 pixels that are not white.
  page.Set(4, 1, 1, {0, 0, 254});
  Built text = Build(page, Front(Side(17, 17, 17)));
  // Index 7 is row 1, column 1. A single step away from white, even in one channel, would also
  // count as text, since just exact white is left out.
  EXPECT_EQ(text.planes.uv[7], 255);
  EXPECT_EQ(std::count(text.planes.uv.begin(), text.planes.uv.end(), 255), 1);
}

TEST_F(PagePlanesTest, FileErrorsReplaceThePlanes) {
  Page page(kSmall);
  page.Set(0, 0, 0, {0, 0, 0});
  PageSettings s = Front(Side(19, 32, 18));
  s.lut_flag = 1;
  // Slot 2 is chosen so that the reported index can be told from a default 0.
  s.lut.index = 2;
  s.lut.files[2] = (root() / "missing.lut").string();
  Built lut = Build(page, s);
  EXPECT_EQ(lut.result->error_code, kLutErrorOpen);
  EXPECT_FALSE(lut.result->error_from_uv_image);
  EXPECT_EQ(lut.result->error_index, 2);
  // With an error set, none of these planes is announced for writing, so a reader must look at the
  // error code first.
  EXPECT_FALSE(lut.result->write_color || lut.result->write_k || lut.result->write_uv || lut.result->write_area);

  // An image failure is the one reported when both fail.
  s.uv_images[0] = UvImageEntry{1, (root() / "missing.bmp").string(), 0, 0, 1};
  Built both = Build(page, s);
  EXPECT_EQ(both.result->error_code, kImageErrorOpen);
  EXPECT_TRUE(both.result->error_from_uv_image);
  // The index now counts UV images, not LUT slots; error_from_uv_image tells which of the two it
  // is.
  EXPECT_EQ(both.result->error_index, 0);

  // A LUT index outside the table is no LUT at all.
  s.uv_images[0].rc = 0;
  s.lut.index = 99;
  Built bounded = Build(page, s);
  EXPECT_EQ(bounded.result->error_code, 0u);
  // The black dot at the origin is extracted as usual once both errors are gone, so the page
  // prints normally.
  EXPECT_TRUE(bounded.result->write_k);
}

TEST_F(PagePlanesTest, TurnAreasAndSecurityPlane) {
  // 20 rows of 24 dots make 480, so the half turn sends dot 0 to 479 and dot 1 to 478.
  const PlaneGeometry g{20, 24};
  Page page(g);
  page.Set(0, 0, 0, {0, 0, 0});
  page.Set(0, 0, 1, {0, 0, 0});
  // UV text on the same pixel as the first black dot, so the clearing area can be checked on the
  // UV plane too.
  page.Set(4, 0, 0, {0, 0, 0});
  PageSettings s = Front(Side(19, 33, 17));
  s.card.front.rotate = 1;
  s.card.front.ksec = 1;
  s.card.area_flag = 1;
  s.areas.areas[0] = PrintArea{1, 23, 19, 1, 1, 2, 1};  // clears the last dot after the turn
  // A peel-off area: its energy rows, and its rectangle with the margin cleared.
  s.areas.areas[1] = PrintArea{1, 0, 0, 2, 2, 1, 1};
  MemoryFiles files;
  // Only the seventh byte is nonzero, so the pattern shows up at index 6 of the derived plane and
  // nowhere else.
  files.Add("cpdhelp.ks", {0, 0, 0, 0, 0, 0, 0x40});
  s.security_pattern = "cpdhelp.ks";
  Built r = Build(page, s, 1, files);
  ASSERT_TRUE(r.result);
  const size_t last = g.size() - 1, before_last = g.size() - 2;
  EXPECT_EQ(r.planes.k[before_last], 255);  // turned
  EXPECT_EQ(r.planes.k[last], 0);           // cleared by the area
  EXPECT_EQ(r.planes.a[last], 0);
  EXPECT_EQ(r.planes.uv[last], 0);
  // K method 33 keeps the colour ink under black, and this dot lies just outside the cleared area.
  EXPECT_EQ(r.planes.a[before_last], 255);
  // No whole strip of 60 columns: the derived plane is the black plane and the pattern.
  std::vector<uint8_t> derived = r.planes.k;
  derived[6] |= 0x40;
  EXPECT_EQ(r.planes.derived, derived);
  EXPECT_TRUE(r.result->write_derived && r.result->write_area && r.result->write_uv);
  EXPECT_EQ(r.planes.area[0], 225);
  // The energy reaches row 4, beyond the two rows of the rectangle itself, and has ended by row 5.
  EXPECT_EQ(r.planes.area[4 * 24 + 1], 225);
  EXPECT_EQ(r.planes.area[5 * 24], 0);
}

TEST_F(PagePlanesTest, PortraitPageLandsTurnedInThePlane) {
  Page page(kSmall, true);  // 4 wide, 6 high
  page.Set(0, 0, 0, {0, 0, 0});
  page.Set(0, 0, 3, {0, 0, 0});
  Built r = Build(page, Front(Side(3, 33)));
  ASSERT_TRUE(r.result);
  // On a page 4 wide, the pixel at column 0 lands in plane row 3 and the one at column 3 in row 0,
  // both in plane column 0.
  EXPECT_EQ(r.planes.k[3 * 6], 255);
  EXPECT_EQ(r.planes.k[0], 255);
  EXPECT_EQ(std::count(r.planes.k.begin(), r.planes.k.end(), 255), 2);
}

// Whole card pages of each panel mode: every plane has the card's size and the
// pass carries the planes its kind names.
TEST_F(PagePlanesTest, FullPagesOfEachPanelMode) {
  const PlaneGeometry g{};
  Page page(g);
  for (int i = 100; i < 300; ++i)
    for (int j = 200; j < 600; ++j) page.Set(0, i, j, {uint8_t(j % 200), 90, 40});
  // The bar is the only pure black on the page. Without it, K method 32 would extract nothing and
  // the black plane would not be written.
  for (int i = 400; i < 420; ++i)
    for (int j = 0; j < 500; ++j) page.Set(0, i, j, {0, 0, 0});
  struct Mode {
    SideSettings side;
    std::vector<std::array<bool, 3>> passes;  // colour, K, UV written per page
  };
  const std::vector<Mode> modes{
      {Side(1), {{true, false, false}}},
      {Side(2), {{false, true, false}}},
      {Side(3, 32), {{true, true, false}}},
      {Side(3, 64), {{true, false, false}, {false, true, false}}},
      {Side(17, 17, 16), {{true, false, true}}},
      {Side(17, 17, 64), {{true, false, false}, {false, false, true}}},
      {Side(18, 17, 16), {{false, true, true}}},
      {Side(18, 17, 64), {{false, true, false}, {false, false, true}}},
      {Side(19, 32, 16), {{true, true, true}}},
      {Side(19, 64, 64), {{true, false, false}, {false, true, false}, {false, false, true}}},
  };
  // Shared by all the passes, so leftovers from an earlier mode would reach a later one if a build
  // did not reset them.
  PagePlanes planes;
  for (const Mode& m : modes) {
    PageSettings s = Front(m.side);
    // The table lists one entry per page, so the number of pages a side needs is checked before
    // they are built.
    ASSERT_EQ(PassesOfSide(m.side).count(), static_cast<int>(m.passes.size()));
    for (size_t p = 0; p < m.passes.size(); ++p) {
      auto r = BuildPagePlanes(page.Surface(), s, g, uint32_t(p + 1), false, HostFiles(), nullptr, planes);
      ASSERT_TRUE(r);
      const std::string what = "mode " + std::to_string(m.side.mode) + " pass " + std::to_string(p);
      EXPECT_EQ(r->write_color, m.passes[p][0]) << what;
      EXPECT_EQ(r->write_k, m.passes[p][1]) << what;
      EXPECT_EQ(r->write_uv, m.passes[p][2]) << what;
      // Planes that a pass does not write must keep the full size too: 664 x 1036 = 687904.
      for (auto* plane : {&planes.a, &planes.b, &planes.c, &planes.k, &planes.uv, &planes.derived, &planes.area})
        EXPECT_EQ(plane->size(), 687904u) << what;
    }
  }
}

// Whole card pages of a busy picture through every kind of pass, with the settings
// that change what a pass computes: the records each page writes (flags, error and
// the written planes) keep their known contents.
uint64_t Fnv(uint64_t h, std::span<const uint8_t> bytes) {
  // FNV-1a: each byte is mixed in before the multiplication, so the digest depends on the order of
  // bytes and not just on their values.
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

uint64_t RecordsDigest(const PageResult& r, const PagePlanes& planes) {
  // The order of the flags is part of the digest; adding or moving one changes every expected
  // value below.
  const uint8_t flags[] = {r.write_color, r.write_k, r.write_derived, r.write_uv, r.write_area, r.error_from_uv_image};
  uint64_t h = Fnv(14695981039346656037ull, flags);
  const uint32_t error[] = {r.error_code, static_cast<uint32_t>(r.error_index)};
  // Hashes the integers as they lie in memory, so the digest depends on the machine's byte order.
  h = Fnv(h, std::span(reinterpret_cast<const uint8_t*>(error), sizeof error));
  // After an error only the flags, code and index count, so the content of the planes is not
  // compared.
  if (r.error_code) return h;
  // The innermost call runs first: yellow, then magenta, then cyan.
  if (r.write_color) h = Fnv(Fnv(Fnv(h, planes.c), planes.b), planes.a);
  if (r.write_k) h = Fnv(h, planes.k);
  if (r.write_derived) h = Fnv(h, planes.derived);
  if (r.write_uv) h = Fnv(h, planes.uv);
  if (r.write_area) h = Fnv(h, planes.area);
  return h;
}

TEST_F(PagePlanesTest, CardPagesWriteTheirKnownRecords) {
  const PlaneGeometry g{};
  auto picture = [&](bool portrait) {
    Page page(g, portrait);
    // A fixed seed, started afresh for each page, makes the picture the same on every run; the
    // unsigned multiplication wraps by definition.
    uint32_t seed = 7;
    for (int i = 0; i < page.height; ++i)
      for (int j = 0; j < page.width; ++j) {
        seed = seed * 1664525 + 1013904223;
        const uint8_t n = static_cast<uint8_t>(seed >> 28);
        // n is 0 to 15, so the noise shifts a channel by -8 to +7, and the clamp stops it from
        // wrapping at black or white.
        auto v = [&](int base) { return static_cast<uint8_t>(std::clamp(base + n - 8, 0, 255)); };
        page.Set(0, i, j, {v(j % 256), v((i * 2) % 256), v((i + j) % 256)});
        // Turns blocks of 40 rows by 60 columns black wherever the block numbers add up to a
        // multiple of 5, for the black extraction.
        if ((i / 40 + j / 60) % 5 == 0) page.Set(0, i, j, {0, 0, 0});
        // Text bars in layer 1, with a blue in the same places of layer 2 for the colour under the
        // text.
        if (i % 50 < 8 && j % 90 < 60) page.Set(1, i, j, {0, 0, 0});
        if (i % 50 < 8 && j % 90 < 60) page.Set(2, i, j, {40, 90, 200});
        if (j % 70 < 10) page.Set(4, i, j, {0, 0, 0});
      }
    return page;
  };
  const Page landscape = picture(false), portrait = picture(true);
  MemoryFiles files;
  std::string text;
  // Yellow is scaled by 2/3, magenta stays as it is, cyan is scaled by 4/3 and wraps (192 gives
  // 0), and black is inverted, so swapped curves would change the digest.
  for (int curve = 0; curve < 4; ++curve)
    for (int v = 0; v < 256; ++v) text += std::to_string(curve == 3 ? 255 - v : (v * (curve + 2)) / 3 % 256) + "\n";
  files.Add("curves.txt", std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<uint8_t> bad(kLutHeaderSize + kLutTableSize, 0);
  // Copies the NUL too. The file has the full binary size, so it is refused for its name alone.
  std::memcpy(bad.data(), "LUT23", 6);
  files.Add("bad.lut", std::move(bad));
  struct Case {
    const char* what;
    SideSettings side;
    uint32_t pass;
    bool portrait;
    // Applied on top of the side settings; left empty where a case needs nothing more.
    std::function<void(PageSettings&)> more;
    uint64_t digest;
  };
  auto text_lut = [](PageSettings& s) {
    s.lut_flag = 1, s.lut.index = 2, s.lut.files[2] = "curves.txt";
  };
  // Some digests repeat on purpose: the colour page of mode 3 equals mode 1, and the black pages
  // of modes 3 and 19 equal mode 2, since the same kind of pass must write the same records
  // whatever the panel mode.
  const std::vector<Case> cases{
      {"YMC", Side(1), 1, false, {}, 0x7828c2d9b0d5e60full},
      {"K alone", Side(2), 1, false, {}, 0x966b9c847203413aull},
      {"YMCK, black text", Side(3, 17), 1, false, {}, 0x18e168b2332f210ull},
      {"YMCK, all black, turned", Side(3, 32), 1, false, [](PageSettings& s) { s.card.front.rotate = 1; }, 0xcd27a134fa1374a2ull},
      {"YMCK, K page: YMC", Side(3, 64), 1, false, {}, 0x7828c2d9b0d5e60full},
      {"YMCK, K page: K", Side(3, 64), 2, false, {}, 0x966b9c847203413aull},
      {"K page, turned, adjusted", Side(3, 64), 2, false,
       [](PageSettings& s) {
         s.card.front.rotate = 1, s.color_flag = 1, s.color.brightness = 10, s.color.gamma_g = 14;
         s.dither_adjust = {12, 18, 25};
       }, 0x8b936440a62bbd71ull},
      {"K page, portrait", Side(3, 64), 2, true, {}, 0xb7e2fd0a0061c520ull},
      {"K page, text LUT", Side(3, 64), 2, false, text_lut, 0x26f5fbdae9abd22eull},
      {"YMC page, text LUT", Side(3, 64), 1, false, text_lut, 0x254c2018fbd25cd0ull},
      {"K page, missing LUT", Side(3, 64), 2, false,
       [](PageSettings& s) { s.lut_flag = 1, s.lut.index = 0, s.lut.files[0] = "none.lut"; }, 0x3a70ebf0149527d3ull},
      {"K page, bad binary LUT", Side(3, 64), 2, false,
       [](PageSettings& s) { s.lut_flag = 1, s.lut.index = 1, s.lut.files[1] = "bad.lut"; }, 0x7967138330781148ull},
      {"K page, security plane", Side(3, 64), 2, false, [](PageSettings& s) { s.card.front.ksec = 1; }, 0x8cc1cb143d11ac24ull},
      {"K page, areas", Side(3, 64), 2, false,
       [](PageSettings& s) {
         // Areas are switched on per card, and the flag must be set or the entries below have no
         // effect.
         s.card.area_flag = 1;
         s.areas.areas[0] = PrintArea{1, 100, 80, 300, 200, 2, 1};
         s.areas.areas[1] = PrintArea{1, 600, 300, 200, 250, 1, 1};
       }, 0x2358463f082b2dbull},
      {"K and UV text", Side(18, 17, 17), 1, false, {}, 0x89ede1e8ce38d475ull},
      {"K and UV, portrait, turned", Side(18, 17, 17), 1, true, [](PageSettings& s) { s.card.front.rotate = 1; }, 0x7b630525fc5ffebbull},
      {"YMCK and UV, three pages: K", Side(19, 64, 64), 2, false, {}, 0x966b9c847203413aull},
      {"YMCK and UV, three pages: UV", Side(19, 64, 64), 3, false, {}, 0x59e520d9a27fbf7aull},
      {"YMC and UV text, areas", Side(17, 17, 17), 1, false,
       [](PageSettings& s) {
         s.card.area_flag = 1;
         s.areas.areas[0] = PrintArea{1, 10, 4, 500, 300, 1, 1};
       }, 0xed98abf95c440b17ull},
  };
  PagePlanes planes;
  for (const Case& c : cases) {
    PageSettings s = Front(c.side);
    // Calling an empty std::function throws, so the cases without extra settings are skipped here.
    if (c.more) c.more(s);
    const Page& page = c.portrait ? portrait : landscape;
    // The planes are reused from case to case, so a digest also fails if a build lets old content
    // through.
    auto r = BuildPagePlanes(page.Surface(), s, g, c.pass, c.portrait, files, nullptr, planes);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(RecordsDigest(*r, planes), c.digest) << c.what;
  }
}

}  // namespace
