/*
 * Separates text from the page while it is being drawn. The surface holds five equal layers in one
 * buffer, with the page in layer 0. DrawTextIntoLayers saves the text's area, whitens it, lets the
 * callback draw, and takes each byte that is no longer 0xFF as text. Black text stays on the page
 * and is copied aside with what it covered; UV text is moved off the page into a layer of its own.
 */
#include "cpdencoding/text_layers.h"

#include <algorithm>
#include <new>
#include <vector>

namespace cpd::encoding {

TextBounds TextBounds::united(const TextBounds& o) const {
  // An empty side is skipped, so that its coordinates do not stretch the result.
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// Bounds that do not meet come out inverted, for instance left 20 and right 10, so the result
// needs an empty() test before its size is used.
TextBounds TextBounds::intersected(const TextBounds& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

TextCapture ChooseTextCapture(ULONG solid_color, int pass_kind, BYTE uv_mode, COLORREF uv_text) {
  // Tested first, so black wins even when the UV text colour is also 0.
  if (solid_color == 0) return TextCapture::black;
  bool uv_pass = pass_kind == 5 || pass_kind == 6 || pass_kind == 7;
  if (uv_pass && (uv_mode == 17 || uv_mode == 19) && solid_color == uv_text) return TextCapture::uv;
  return TextCapture::none;
}

namespace {

// The rows of the bounds in layer 0: each is a run of `row_bytes` starting at
// `offset(y)`; layer k lies `k * layer_size` further.
struct Region {
  size_t layer_size = 0;
  size_t first = 0;  // offset of the first row's run
  size_t stride = 0;
  size_t row_bytes = 0;
  size_t rows = 0;
  size_t bytes() const { return row_bytes * rows; }
  size_t offset(size_t row) const { return first + row * stride; }
};

Region RegionOf(const LayeredSurface& s, TextBounds b) {
  Region r;
  if (s.stride <= 0 || s.width <= 0) return r;
  r.layer_size = s.bits.size() / 5;
  // The row count comes from the buffer's real size, which keeps offsets inside a layer. With 600
  // bytes and stride 12, a layer has 120 bytes and 10 rows; bounds {1, 2, 3, 5} then start at 27
  // and cover 3 rows of 6 bytes.
  auto layer_rows = static_cast<LONG>(r.layer_size / static_cast<size_t>(s.stride));
  LONG width = std::min(s.width, s.stride / 3);
  b = b.intersected({0, 0, width, layer_rows});
  if (b.empty()) return r;
  r.stride = static_cast<size_t>(s.stride);
  r.first = static_cast<size_t>(b.top) * r.stride + static_cast<size_t>(b.left) * 3;
  r.row_bytes = static_cast<size_t>(b.right - b.left) * 3;
  r.rows = static_cast<size_t>(b.bottom - b.top);
  return r;
}

}  // namespace

BOOL DrawTextIntoLayers(TextCapture kind, const LayeredSurface& surface, TextBounds bounds,
                        const std::function<BOOL()>& draw) {
  if (kind == TextCapture::none) return draw();
  Region region = RegionOf(surface, bounds);
  if (region.bytes() == 0) return draw();  // nothing of the string can land on the page
  std::vector<BYTE> page;
  // Allocated before the surface is touched, so a failure leaves the page intact.
  try {
    page.resize(region.bytes());
  } catch (const std::bad_alloc&) {
    // Black text is still drawn, without its copies; UV text is never drawn visibly.
    return kind == TextCapture::black ? draw() : FALSE;
  }
  BYTE* bits = surface.bits.data();
  for (size_t y = 0; y < region.rows; ++y) {
    BYTE* row = bits + region.offset(y);
    std::copy_n(row, region.row_bytes, page.begin() + static_cast<ptrdiff_t>(y * region.row_bytes));
    std::fill_n(row, region.row_bytes, BYTE{0xFF});
  }
  BOOL drawn = draw();
  BYTE* black = bits + region.layer_size;
  BYTE* covered = bits + 2 * region.layer_size;
  BYTE* uv = bits + 4 * region.layer_size;
  for (size_t y = 0; y < region.rows; ++y) {
    size_t at = region.offset(y);
    const BYTE* saved = page.data() + y * region.row_bytes;
    for (size_t i = 0; i < region.row_bytes; ++i) {
      BYTE d = bits[at + i];
      // Judged byte by byte, not per pixel. When drawing fails nothing counts as text and the
      // whole area is restored.
      bool text = drawn && d != 0xFF;
      if (text && kind == TextCapture::black) {
        // If the page held 0x80 and the text drew 0, layer 2 gets 0x80 and layer 1 gets 0. For UV,
        // layer 4 gets the 0 and the page returns to 0x80.
        covered[at + i] = saved[i];
        black[at + i] = d;
        continue;  // the page shows the text
      }
      if (text) uv[at + i] = d;
      bits[at + i] = saved[i];
    }
  }
  return drawn;
}

}  // namespace cpd::encoding
