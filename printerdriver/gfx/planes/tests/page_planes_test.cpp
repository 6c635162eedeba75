#include <gtest/gtest.h>

#include "cpdplanes/page_planes.h"
#include "zrt/testing/temp_root.h"

using namespace cpd::planes;

namespace {

class PagePlanesTest : public zrt::testing::TempRootTest {};

SideSettings Side(uint8_t mode, uint8_t k_mode = 17, uint8_t uv_mode = 16) {
  SideSettings s;
  s.mode = mode, s.k_mode = k_mode, s.uv_mode = uv_mode;
  return s;
}

struct PlanCase {
  const char* what;
  CardSettings card;
  uint32_t pass_counter;
  int side, pass, kind, k_method, uv_method;
  bool last;
};

TEST_F(PagePlanesTest, PassKindsFollowThePanelModes) {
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
  none.print_side = 0;
  EXPECT_FALSE(PlanPass(none, 1, false));
}

TEST_F(PagePlanesTest, TurnDerivedAndAreaFlags) {
  CardSettings c;
  c.print_side = 32;
  c.front = Side(3, 32);
  c.back = Side(2);
  c.area_flag = 1;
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
  c.front = Side(3, 64);
  EXPECT_FALSE(PlanPass(c, 2, false)->area);  // only the first pass of a side
}

TEST_F(PagePlanesTest, PortraitPagesTurnAQuarterTurn) {
  const PlaneGeometry g{};
  // Top-left page pixel: first column of the last plane row; top-right: byte 0.
  EXPECT_EQ(PagePixelIndex(g, true, 0, 0), size_t(663) * 1036);
  EXPECT_EQ(PagePixelIndex(g, true, 0, 663), 0u);
  EXPECT_EQ(PagePixelIndex(g, true, 1035, 0), size_t(663) * 1036 + 1035);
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
    width = portrait ? g.rows : g.row_length;
    height = portrait ? g.row_length : g.rows;
    bits.assign(LayerBytes() * 5, 0xFF);
  }
  size_t Stride() const { return size_t(width) * 3; }
  size_t LayerBytes() const { return Stride() * height; }
  void Set(int layer, int i, int j, std::array<uint8_t, 3> rgb) {
    std::copy(rgb.begin(), rgb.end(), bits.begin() + ptrdiff_t(layer * LayerBytes() + i * Stride() + 3 * j));
  }
  PageSurface Surface() const { return PageSurface{bits, Stride(), LayerBytes(), width, height}; }
};

const PlaneGeometry kSmall{4, 6};

struct Built {
  std::optional<PageResult> result;
  PagePlanes planes;
};

Built Build(const Page& page, const PageSettings& s, uint32_t pass = 1, FileSource& files = HostFiles()) {
  Built r;
  r.result = BuildPagePlanes(page.Surface(), s, page.g, pass, page.portrait, files, nullptr, r.planes);
  return r;
}

PageSettings Front(SideSettings side) {
  PageSettings s;
  s.card.front = side;
  return s;
}

TEST_F(PagePlanesTest, AllBlackExtractionClearsOrKeepsTheColourUnderIt) {
  Page page(kSmall);
  page.Set(0, 1, 2, {0, 0, 0});
  page.Set(0, 2, 0, {255, 0, 0});
  for (uint8_t k_mode : {32, 33}) {
    Built r = Build(page, Front(Side(3, k_mode)));
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.planes.k[1 * 6 + 2], 255);
    EXPECT_EQ(std::count(r.planes.k.begin(), r.planes.k.end(), 255), 1);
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
  EXPECT_FALSE(none.result->write_k || none.result->write_derived);
  EXPECT_TRUE(none.result->write_color);

  Built r16 = Build(page, s);
  EXPECT_EQ(r16.planes.k[1], 255);
  EXPECT_EQ(r16.planes.k[0], 0);
  EXPECT_EQ(r16.planes.a[1], 0);    // white under the text
  EXPECT_EQ(r16.planes.a[0], 255);  // black without text stays colour
  EXPECT_TRUE(r16.result->write_k);
  s.card.front.k_mode = 17;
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
    auto px = [bgr](uint8_t r, uint8_t g, uint8_t b) {
      return bgr ? std::array<uint8_t, 3>{b, g, r} : std::array<uint8_t, 3>{r, g, b};
    };
    page.Set(0, 2, 3, px(200, 0, 10));
    page.Set(0, 0, 1, {0, 0, 0});
    page.Set(1, 0, 1, {0, 0, 0});
    page.Set(2, 0, 1, px(10, 20, 30));
    return page;
  };
  PageSettings s = Front(Side(3, 17));
  s.color_flag = 1;
  s.color.gamma_r = 20;  // acts on red only
  const Page rgb = draw(false), bgr = draw(true);
  PageSurface bgr_surface = bgr.Surface();
  bgr_surface.bgr = true;
  Built a = Build(rgb, s);
  Built b;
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
  for (int j = 0; j < 6; ++j) page.Set(0, 0, j, {0, 0, 0});
  Built r = Build(page, Front(Side(2)));
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->plan.kind, kPassK);
  EXPECT_EQ(std::vector<uint8_t>(r.planes.k.begin(), r.planes.k.begin() + 6), std::vector<uint8_t>(6, 255));
  EXPECT_EQ(std::count(r.planes.k.begin(), r.planes.k.end(), 255), 6);
  EXPECT_TRUE(r.result->write_k);
  EXPECT_FALSE(r.result->write_color);
  Built white = Build(Page(kSmall), Front(Side(2)));
  EXPECT_FALSE(white.result->write_k);
}

TEST_F(PagePlanesTest, UvMethods) {
  // A separate UV page drawn white: full UV except on the no-printing colour.
  Page page(kSmall);
  page.Set(0, 3, 5, {0x11, 0x22, 0x33});
  PageSettings s = Front(Side(17, 17, 64));
  s.card.front.backcolor = 0x332211;
  Built uv_page = Build(page, s, 2);
  EXPECT_EQ(uv_page.result->plan.kind, kPassUv);
  EXPECT_TRUE(uv_page.result->write_uv);
  EXPECT_FALSE(uv_page.result->write_color || uv_page.result->write_k);
  EXPECT_EQ(uv_page.planes.uv[23], 0);
  EXPECT_EQ(std::count(uv_page.planes.uv.begin(), uv_page.planes.uv.end(), 255), 23);

  // UV mode 16 still writes its (empty) plane.
  Built mode16 = Build(page, Front(Side(17, 17, 16)));
  EXPECT_TRUE(mode16.result->write_uv);
  EXPECT_FALSE(IsPlaneNonZero(mode16.planes.uv));

  // UV text: layer 4 pixels that are not white.
  page.Set(4, 1, 1, {0, 0, 254});
  Built text = Build(page, Front(Side(17, 17, 17)));
  EXPECT_EQ(text.planes.uv[7], 255);
  EXPECT_EQ(std::count(text.planes.uv.begin(), text.planes.uv.end(), 255), 1);
}

TEST_F(PagePlanesTest, FileErrorsReplaceThePlanes) {
  Page page(kSmall);
  page.Set(0, 0, 0, {0, 0, 0});
  PageSettings s = Front(Side(19, 32, 18));
  s.lut_flag = 1;
  s.lut.index = 2;
  s.lut.files[2] = (root() / "missing.lut").string();
  Built lut = Build(page, s);
  EXPECT_EQ(lut.result->error_code, kLutErrorOpen);
  EXPECT_FALSE(lut.result->error_from_uv_image);
  EXPECT_EQ(lut.result->error_index, 2);
  EXPECT_FALSE(lut.result->write_color || lut.result->write_k || lut.result->write_uv || lut.result->write_area);

  // An image failure is the one reported when both fail.
  s.uv_images[0] = UvImageEntry{1, (root() / "missing.bmp").string(), 0, 0, 1};
  Built both = Build(page, s);
  EXPECT_EQ(both.result->error_code, kImageErrorOpen);
  EXPECT_TRUE(both.result->error_from_uv_image);
  EXPECT_EQ(both.result->error_index, 0);

  // A LUT index outside the table is no LUT at all.
  s.uv_images[0].rc = 0;
  s.lut.index = 99;
  Built bounded = Build(page, s);
  EXPECT_EQ(bounded.result->error_code, 0u);
  EXPECT_TRUE(bounded.result->write_k);
}

TEST_F(PagePlanesTest, TurnAreasAndSecurityPlane) {
  const PlaneGeometry g{20, 24};
  Page page(g);
  page.Set(0, 0, 0, {0, 0, 0});
  page.Set(0, 0, 1, {0, 0, 0});
  page.Set(4, 0, 0, {0, 0, 0});
  PageSettings s = Front(Side(19, 33, 17));
  s.card.front.rotate = 1;
  s.card.front.ksec = 1;
  s.card.area_flag = 1;
  s.areas.areas[0] = PrintArea{1, 23, 19, 1, 1, 2, 1};  // clears the last dot after the turn
  // A peel-off area: its energy rows, and its rectangle with the margin cleared.
  s.areas.areas[1] = PrintArea{1, 0, 0, 2, 2, 1, 1};
  MemoryFiles files;
  files.Add("cpdhelp.ks", {0, 0, 0, 0, 0, 0, 0x40});
  s.security_pattern = "cpdhelp.ks";
  Built r = Build(page, s, 1, files);
  ASSERT_TRUE(r.result);
  const size_t last = g.size() - 1, before_last = g.size() - 2;
  EXPECT_EQ(r.planes.k[before_last], 255);  // turned
  EXPECT_EQ(r.planes.k[last], 0);           // cleared by the area
  EXPECT_EQ(r.planes.a[last], 0);
  EXPECT_EQ(r.planes.uv[last], 0);
  EXPECT_EQ(r.planes.a[before_last], 255);
  // No whole strip of 60 columns: the derived plane is the black plane and the pattern.
  std::vector<uint8_t> derived = r.planes.k;
  derived[6] |= 0x40;
  EXPECT_EQ(r.planes.derived, derived);
  EXPECT_TRUE(r.result->write_derived && r.result->write_area && r.result->write_uv);
  EXPECT_EQ(r.planes.area[0], 225);
  EXPECT_EQ(r.planes.area[4 * 24 + 1], 225);
  EXPECT_EQ(r.planes.area[5 * 24], 0);
}

TEST_F(PagePlanesTest, PortraitPageLandsTurnedInThePlane) {
  Page page(kSmall, true);  // 4 wide, 6 high
  page.Set(0, 0, 0, {0, 0, 0});
  page.Set(0, 0, 3, {0, 0, 0});
  Built r = Build(page, Front(Side(3, 33)));
  ASSERT_TRUE(r.result);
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
  PagePlanes planes;
  for (const Mode& m : modes) {
    PageSettings s = Front(m.side);
    ASSERT_EQ(PassesOfSide(m.side).count(), static_cast<int>(m.passes.size()));
    for (size_t p = 0; p < m.passes.size(); ++p) {
      auto r = BuildPagePlanes(page.Surface(), s, g, uint32_t(p + 1), false, HostFiles(), nullptr, planes);
      ASSERT_TRUE(r);
      const std::string what = "mode " + std::to_string(m.side.mode) + " pass " + std::to_string(p);
      EXPECT_EQ(r->write_color, m.passes[p][0]) << what;
      EXPECT_EQ(r->write_k, m.passes[p][1]) << what;
      EXPECT_EQ(r->write_uv, m.passes[p][2]) << what;
      for (auto* plane : {&planes.a, &planes.b, &planes.c, &planes.k, &planes.uv, &planes.derived, &planes.area})
        EXPECT_EQ(plane->size(), 687904u) << what;
    }
  }
}

}  // namespace
