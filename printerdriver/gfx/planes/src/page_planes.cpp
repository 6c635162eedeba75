/*
 * Builds the planes of one printing pass from a rendered page. The pass counter and the card
 * settings give a plan: side, pass, planes carried and the method for each. The page's layers are
 * then laid into the planes, a quarter turn for portrait pages, and black and UV are made while
 * the colour planes still hold light values. Colour correction, inversion to ink amounts, LUT,
 * half turn and area clearing follow in that order. The planes are a workspace reset by each
 * build, and temp serves first as the grey for black, later as scratch for the derived plane.
 */
#include "cpdplanes/page_planes.h"

#include <algorithm>
#include <new>

#include "cpdplanes/security_plane.h"

namespace cpd::planes {
namespace {

// The OR is 0 only if all three bytes are 0; in the same way the AND below is 0xFF only if all are
// 0xFF.
bool IsBlack(const uint8_t* p) { return (p[0] | p[1] | p[2]) == 0; }
bool IsWhite(const uint8_t* p) { return (p[0] & p[1] & p[2]) == 0xFF; }

// A plane with a pass of its own is left out of the first one. Mode 19 with only K split off
// starts with YMC and UV together, and K follows.
int FirstPassKind(const SideSettings& s, SidePasses p) {
  switch (s.mode) {
    case 1: return kPassYmc;
    case 2: return kPassK;
    case 3: return p.k ? kPassYmc : kPassYmcK;
    case 17: return p.u ? kPassYmc : kPassYmcUv;
    case 18: return p.u ? kPassK : kPassKUv;
    case 19:
      if (p.k && p.u) return kPassYmc;
      if (p.k) return kPassYmcUv;
      if (p.u) return kPassYmcK;
      return kPassYmcKUv;
    default: return kPassNothing;
  }
}

// Visits every page pixel that lies on the plane: f(plane index, byte offset in a layer).
template <typename F>
void ForEachPagePixel(const PageSurface& s, PlaneGeometry g, bool portrait, F&& f) {
  const size_t L = static_cast<size_t>(g.row_length);
  const int max_w = portrait ? g.rows : g.row_length;
  const int max_h = portrait ? g.row_length : g.rows;
  // A page larger than the plane is cut at its right and bottom edges; for portrait pages the
  // width is held against the plane's rows.
  const int w = std::min(s.width, max_w), h = std::min(s.height, max_h);
  if (!portrait) {
    for (int i = 0; i < h; ++i) {
      size_t off = static_cast<size_t>(i) * s.stride;
      size_t idx = static_cast<size_t>(i) * L;
      for (int j = 0; j < w; ++j, off += 3, ++idx) f(idx, off);
    }
    return;
  }
  // Page column j becomes plane row rows - 1 - j, page row i plane column i. Walk
  // in blocks so that both the page and the plane stay in cache.
  constexpr int kBlock = 64;
  for (int i0 = 0; i0 < h; i0 += kBlock)
    for (int j0 = 0; j0 < w; j0 += kBlock)
      for (int i = i0; i < std::min(h, i0 + kBlock); ++i)
        for (int j = j0; j < std::min(w, j0 + kBlock); ++j)
          f(static_cast<size_t>(i) + static_cast<size_t>(g.rows - 1 - j) * L,
            static_cast<size_t>(i) * s.stride + 3 * static_cast<size_t>(j));
}

bool SurfaceUsable(const PageSurface& s) { return s.Layer(0) != nullptr; }

// The grey that a page writing black alone diffuses, straight from its pixels:
// what AdjustKGamma and GreyForBlack give on the colour planes, without them. The
// gamma tables keep 0 and 255, so pure white and pure black need no test of their
// own, and the weighted sum of a dot's three tones indexes its grey.
void GreyOfPage(const PageSurface& s, const uint8_t* l0, size_t red, size_t blue, PlaneGeometry g, bool portrait,
                const std::array<uint32_t, 3>& dither_adjust, std::vector<uint8_t>& grey) {
  // Dots the page does not cover stay white paper.
  std::fill(grey.begin(), grey.end(), uint8_t{255});
  // With no usable page the grey stays white, so no black dot comes of it.
  if (!l0) return;
  const auto t = KGammaTables(dither_adjust);
  std::array<std::array<uint16_t, 256>, 3> weighted;
  for (size_t c = 0; c < 3; ++c)
    for (size_t v = 0; v < 256; ++v) weighted[c][v] = static_cast<uint16_t>(kGreyWeights[c] * t[c][v]);
  // One entry for each weighted sum from 0 to 100 * 255 = 25500, so that a dot costs only table
  // lookups.
  std::vector<uint8_t> of_sum(100 * 255 + 1);
  for (unsigned sum = 0; sum < of_sum.size(); ++sum) of_sum[sum] = GreyOfWeightedSum(sum);
  // Plain pointers: a byte store could otherwise alias every pointer the loop reads.
  uint8_t* out = grey.data();
  const uint8_t* grey_of = of_sum.data();
  const uint16_t* wr = weighted[0].data();
  const uint16_t* wg = weighted[1].data();
  const uint16_t* wb = weighted[2].data();
  const uint8_t* r = l0 + red;
  const uint8_t* gr = l0 + 1;
  const uint8_t* b = l0 + blue;
  ForEachPagePixel(s, g, portrait,
                   [=](size_t idx, size_t off) { out[idx] = grey_of[wr[r[off]] + wg[gr[off]] + wb[b[off]]]; });
}

}  // namespace

// K gets a pass of its own only in modes that also print colour; mode 18 can split off UV but
// never K.
SidePasses PassesOfSide(const SideSettings& s) {
  SidePasses p;
  p.k = (s.mode == 3 || s.mode == 19) && s.k_mode == 64;
  p.u = (s.mode == 17 || s.mode == 18 || s.mode == 19) && s.uv_mode == 64;
  return p;
}

int PagesPerCard(const CardSettings& card) {
  int n = PassesOfSide(card.front).count();
  if (card.print_side == 32) n += PassesOfSide(card.back).count();
  return n;
}

std::optional<PassPlan> PlanPass(const CardSettings& card, uint32_t pass_counter, bool portrait) {
  if (card.print_side == 0) return std::nullopt;
  const int pages = PagesPerCard(card);
  // The counter starts at 1. With 3 pages per card, counters 1, 2, 3, 4 give places 1, 2, 3, 1;
  // the remainder 0 stands for the last place.
  int place = static_cast<int>(pass_counter % static_cast<uint32_t>(pages));
  if (place == 0) place = pages;
  const SidePasses front = PassesOfSide(card.front);
  PassPlan plan;
  plan.side = place <= front.count() ? 1 : 2;
  const SideSettings& side = plan.side == 1 ? card.front : card.back;
  const SidePasses passes = plan.side == 1 ? front : PassesOfSide(card.back);
  // Counted from 0 within the side, the front's passes coming first. With two front passes, place
  // 3 is pass 3 - 2 - 1 = 0 of the back.
  plan.pass = plan.side == 1 ? place - 1 : place - front.count() - 1;
  plan.last_pass_of_side = plan.pass == passes.count() - 1;
  if (plan.pass == 0)
    plan.kind = FirstPassKind(side, passes);
  else if (plan.pass == 1)
    plan.kind = passes.k ? kPassK : kPassUv;
  else
    plan.kind = kPassUv;
  const int kind = plan.kind;
  plan.color = kind == kPassYmc || kind == kPassYmcK || kind == kPassYmcUv || kind == kPassYmcKUv;
  plan.k = kind == kPassK || kind == kPassYmcK || kind == kPassKUv || kind == kPassYmcKUv;
  plan.uv = kind == kPassUv || kind == kPassYmcUv || kind == kPassKUv || kind == kPassYmcKUv;
  // K without colour is made from the page's lightness by method 64, whatever the side's setting
  // says. UV in its own pass is treated likewise.
  if (plan.k) plan.k_method = (kind == kPassK || kind == kPassKUv) ? 64 : side.k_mode;
  if (plan.uv) plan.uv_method = kind == kPassUv ? 64 : side.uv_mode;
  plan.derived = plan.k && side.ksec == 1;
  plan.area = plan.pass == 0 && card.area_flag == 1;
  if (plan.side == 1)
    plan.turned = card.front.rotate == 1;
  else
    plan.turned = portrait ? card.back.rotate == 1 : card.back.rotate == 0;
  return plan;
}

const uint8_t* PageSurface::Layer(int n) const {
  if (width <= 0 || height <= 0 || stride < 3 * static_cast<size_t>(width)) return nullptr;
  // The last row needs no padding: width 10, height 2 and stride 32 take 32 + 30 = 62 bytes.
  const size_t used = stride * static_cast<size_t>(height - 1) + 3 * static_cast<size_t>(width);
  // Higher layers start layer_bytes apart, so a smaller value would make them overlap. Layer 0
  // does not depend on it.
  if (layer_bytes < used && n > 0) return nullptr;
  const size_t start = static_cast<size_t>(n) * layer_bytes;
  // The start is tested first, as the subtraction would wrap for a layer beginning past the end.
  if (start > bits.size() || bits.size() - start < used) return nullptr;
  return bits.data() + start;
}

// Must agree with ForEachPagePixel. On a plane of 664 rows of 1036 dots, portrait pixel (0, 0)
// lies in row 663, index 663 * 1036 = 686868. Positions off the plane give SIZE_MAX.
size_t PagePixelIndex(PlaneGeometry g, bool portrait, int i, int j) {
  const int max_w = portrait ? g.rows : g.row_length;
  const int max_h = portrait ? g.row_length : g.rows;
  if (i < 0 || j < 0 || i >= max_h || j >= max_w) return SIZE_MAX;
  const size_t L = static_cast<size_t>(g.row_length);
  if (portrait) return static_cast<size_t>(i) + static_cast<size_t>(g.rows - 1 - j) * L;
  return static_cast<size_t>(j) + static_cast<size_t>(i) * L;
}

void PagePlanes::Reset(PlaneGeometry g) {
  geometry = g;
  const size_t n = g.size();
  // These hold light values, so dots the page does not cover stay white and become 0 ink when
  // inverted.
  for (auto* p : {&a, &b, &c}) p->assign(n, 0xFF);
  for (auto* p : {&k, &derived, &uv, &area, &temp}) p->assign(n, 0);
}

// No result means no pass to print, a bad geometry or no memory. A failing UV image or LUT does
// give a result, with its error code, and returns before any write flag is set.
std::optional<PageResult> BuildPagePlanes(const PageSurface& surface, const PageSettings& st, PlaneGeometry g,
                                          uint32_t pass_counter, bool portrait, FileSource& files,
                                          LutCache* lut_cache, PagePlanes& planes) {
  const auto plan = PlanPass(st.card, pass_counter, portrait);
  if (!plan || g.rows <= 0 || g.row_length <= 0) return std::nullopt;
  try {
    planes.Reset(g);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  PageResult result;
  result.plan = *plan;
  const SideSettings& side = plan->side == 1 ? st.card.front : st.card.back;
  uint8_t* A = planes.a.data();
  uint8_t* B = planes.b.data();
  uint8_t* C = planes.c.data();
  uint8_t* K = planes.k.data();

  // A page that writes black alone (a K pass, black from the page's lightness)
  // never computes the colour planes: it neither writes them nor takes anything
  // else from them.
  const int km = plan->k_method;
  const int um = plan->uv_method;
  const bool black_only = plan->k && !plan->color && km == 64 && um != 64;

  // Copy layer 0 into the colour planes.
  const uint8_t* l0 = surface.Layer(0);
  // Green is byte 1 in both orders; only red and blue change places.
  const size_t red = surface.bgr ? 2 : 0, blue = 2 - red;
  if (l0 && !black_only)
    ForEachPagePixel(surface, g, portrait, [&](size_t idx, size_t off) {
      A[idx] = l0[off + red];
      B[idx] = l0[off + 1];
      C[idx] = l0[off + blue];
    });

  // Black by the K method, on light values.
  if (SurfaceUsable(surface) && (km == 16 || km == 17)) {
    const uint8_t* l1 = surface.Layer(1);
    const uint8_t* l2 = km == 17 ? surface.Layer(2) : nullptr;
    if (l1)
      ForEachPagePixel(surface, g, portrait, [&](size_t idx, size_t off) {
        // Layer 1 marks the dots meant for K, but a dot counts only if layer 0 is black there as
        // well.
        if (!IsBlack(l1 + off) || !IsBlack(l0 + off)) return;
        K[idx] = 255;
        if (km == 16) {
          // Method 16 takes the colour away under the black dot. Method 17 keeps it, or takes the
          // colour of layer 2 where that is not white.
          A[idx] = B[idx] = C[idx] = 255;
        } else if (l2 && !IsWhite(l2 + off)) {
          A[idx] = l2[off + red], B[idx] = l2[off + 1], C[idx] = l2[off + blue];
        }
      });
  } else if (SurfaceUsable(surface) && (km == 32 || km == 33)) {
    ForEachPagePixel(surface, g, portrait, [&](size_t idx, size_t off) {
      if (!IsBlack(l0 + off)) return;
      K[idx] = 255;
      // Method 32 prints such dots in K alone, 33 in colour and K together.
      if (km == 32) A[idx] = B[idx] = C[idx] = 255;
    });
  } else if (km == 64) {
    if (black_only) {
      GreyOfPage(surface, l0, red, blue, g, portrait, st.dither_adjust, planes.temp);
    } else {
      AdjustKGamma(st.dither_adjust, SeparatePlanes(planes.a, planes.b, planes.c));
      GreyForBlack(planes.a, planes.b, planes.c, planes.temp);
    }
    // The diffusion writes 255 for light dots. Inverting gives 255 where black is printed, as the
    // other K methods write it.
    DiffuseBlack(planes.temp, planes.k, g);
    InvertPlane(planes.k);
  }

  // UV by the UV method.
  UvImageResult uv_images;
  if (um == 18 || um == 19) {
    const UvPlacement placement{g, portrait, side.backcolor};
    // Must come before layer 4 is added, as the images expect a zero plane. Method 19 uses both,
    // and the layer's dots then go to 255 over any image.
    uv_images = MakeUvImagePlane(st.uv_images, files, placement, plan->side, planes.uv);
  }
  if (um == 17 || um == 19) {
    if (const uint8_t* l4 = surface.Layer(4))
      ForEachPagePixel(surface, g, portrait, [&](size_t idx, size_t off) {
        if (!IsWhite(l4 + off)) planes.uv[idx] = 255;
      });
  } else if (um == 64) {
    const uint8_t r = side.backcolor & 0xFF, gr = (side.backcolor >> 8) & 0xFF, bl = (side.backcolor >> 16) & 0xFF;
    for (size_t i = 0; i < g.size(); ++i) {
      // Dots of exactly the back colour become black and so get no UV. Others get their lightness:
      // red 200, green 100, blue 50 give (5900 + 550 + 6000) / 100 = 124.
      if (A[i] == r && B[i] == gr && C[i] == bl) A[i] = B[i] = C[i] = 0;
      planes.uv[i] = static_cast<uint8_t>((59u * B[i] + 11u * C[i] + 30u * A[i]) / 100u);
    }
  }

  if (plan->color || plan->k) {
    const bool lut = st.lut_flag == 1 && st.lut.index != -1;
    uint32_t lut_code = 0;
    if (black_only) {
      // The page's LUT is still read and checked: a failing one gives record 208.
      if (lut) lut_code = LoadBlackLut(st.lut, files, lut_cache, planes.k);
      if (plan->turned) TurnPlane(planes.k);
      // Clearing follows the half turn because the areas are given in plane positions; the other
      // order would move the cleared rectangles to the opposite corner.
      if (st.card.area_flag == 1) ClearAreas(st.areas, planes.k, g, plan->side);
    } else {
      if (st.color_flag == 1) AdjustColors(st.color, SeparatePlanes(planes.a, planes.b, planes.c));
      // The colour correction above works on light values, the table below on ink amounts.
      // Inverted red, green and blue serve as cyan, magenta and yellow.
      InvertColorPlanes(planes.a, planes.b, planes.c);
      if (lut) lut_code = LoadColorLut(st.lut, files, lut_cache, planes.a, planes.b, planes.c, planes.k);
      if (plan->turned)
        for (auto* p : {&planes.c, &planes.b, &planes.a, &planes.k}) TurnPlane(*p);
      if (st.card.area_flag == 1)
        for (auto* p : {&planes.c, &planes.b, &planes.a, &planes.k}) ClearAreas(st.areas, *p, g, plan->side);
    }
    // UV images occur only in passes that also carry colour or K, so their errors are always seen
    // here. An image error wins over a LUT error.
    if (uv_images.code != 0 || lut_code != 0) {
      result.error_from_uv_image = uv_images.code != 0;
      result.error_code = result.error_from_uv_image ? uv_images.code : lut_code;
      result.error_index = result.error_from_uv_image ? uv_images.error_index : st.lut.index;
      return result;
    }
    // Tested after turning and clearing, so planes that the areas emptied are not written.
    result.write_color = plan->color && (IsPlaneNonZero(planes.c) || IsPlaneNonZero(planes.b) || IsPlaneNonZero(planes.a));
    result.write_k = plan->k && IsPlaneNonZero(planes.k);
    if (result.write_k && plan->derived) {
      // The derivation changes its source, and K itself is still to be printed. The copy is taken
      // after the turn and the clearing, so the derived plane matches the final K.
      std::copy(planes.k.begin(), planes.k.end(), planes.temp.begin());
      DeriveSecurityPlane(planes.derived, planes.temp, g, portrait ? 1 : 2);
      if (!st.security_pattern.empty()) ApplySecurityPattern(files, st.security_pattern, planes.derived, planes.temp);
      result.write_derived = IsPlaneNonZero(planes.derived);
    }
  }

  if (plan->uv) {
    if (plan->turned) TurnPlane(planes.uv);
    if (st.card.area_flag == 1) ClearAreas(st.areas, planes.uv, g, plan->side);
    // Set without testing the plane, unlike the other flags.
    result.write_uv = true;
  }
  if (plan->area) {
    // Not turned, since the areas are already in plane positions.
    FillAreaEnergy(st.areas, planes.area, g, plan->side);
    result.write_area = IsPlaneNonZero(planes.area);
  }
  return result;
}

}  // namespace cpd::planes
