// Colour translation between palettes.
#include <bit>

#include "objects.h"
#include "registry.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi {
namespace {

// Converts colour values of one palette format to the red-low or blue-low 24-bit order of a
// destination palette. Each Xlate constructor fills the colour table or masks first and then calls
// finish, which describes the result in an XLATEOBJ and enters its address in the registry kept
// here. XLATEOBJ_iXlate looks that address up to get back to the Xlate, and the destructor takes
// it out again.
Registry& xlates() {
  static Registry r;
  return r;
}

// A channel under a bit mask, scaled to 8 bits.
ULONG channel(ULONG v, FLONG mask) {
  // countr_zero of an empty mask is 32, and shifting a 32-bit value by that much is undefined.
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  ULONG c = (v & mask) >> shift;
  if (bits >= 8) return (c >> (bits - 8)) & 0xFF;
  ULONG max = (1u << bits) - 1;
  // Rounds to the nearest value: with five bits, 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives
  // 255.
  return (c * 255 + max / 2) / max;
}

ULONG pack(ULONG r, ULONG g, ULONG b, bool bgr) { return bgr ? (b | g << 8 | r << 16) : (r | g << 8 | b << 16); }

}  // namespace

ULONG device_color(HPALETTE hpal, COLORREF color) {
  return pack(GetRValue(color), GetGValue(color), GetBValue(color), palette_mode(hpal) == PAL_BGR);
}

Xlate::Xlate(HPALETTE src, HPALETTE dst) : head_{} {
  auto pal = lookup_as<Palette>(src);
  ULONG mode = pal ? pal->mode : PAL_RGB;
  if (pal && mode == PAL_BITFIELDS)
    for (int i = 0; i < 3; ++i) masks_[i] = pal->masks[i];
  if (pal && mode == PAL_INDEXED) {
    bool bgr = palette_mode(dst) == PAL_BGR;
    // Palette entries hold red in bits 16 to 23. The destination order is fixed here, so translate
    // only has to index.
    for (ULONG c : pal->colors) table_.push_back(pack((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, bgr));
  }
  finish(mode, dst);
}

Xlate::Xlate(std::span<const RGBQUAD> table, HPALETTE dst) : head_{} {
  bool bgr = palette_mode(dst) == PAL_BGR;
  table_.reserve(table.size());
  for (const RGBQUAD& q : table) table_.push_back(pack(q.rgbRed, q.rgbGreen, q.rgbBlue, bgr));
  finish(PAL_INDEXED, dst);
}

Xlate::Xlate(ULONG srcMode, HPALETTE dst, FLONG red, FLONG green, FLONG blue) : head_{} {
  masks_[0] = red;
  masks_[1] = green;
  masks_[2] = blue;
  finish(srcMode, dst);
}

Xlate::~Xlate() { xlates().remove(&head_.xo); }

void Xlate::finish(ULONG srcMode, HPALETTE dst) {
  src_mode_ = srcMode;
  dst_bgr_ = palette_mode(dst) == PAL_BGR;
  XLATEOBJ& xo = head_.xo;
  xo.iSrcType = static_cast<USHORT>(srcMode);
  xo.iDstType = static_cast<USHORT>(dst_bgr_ ? PAL_BGR : PAL_RGB);
  if (srcMode == PAL_INDEXED) {
    xo.flXlate = XO_TABLE;
    xo.cEntries = static_cast<ULONG>(table_.size());
    // Points into table_, so the table must not grow after this.
    xo.pulXlate = table_.data();
  } else if ((srcMode == PAL_RGB && !dst_bgr_) || (srcMode == PAL_BGR && dst_bgr_)) {
    xo.flXlate = XO_TRIVIAL;
  }
  head_.self = this;
  xlates().add(&head_.xo);
}

ULONG Xlate::translate(ULONG c) const {
  switch (src_mode_) {
    case PAL_INDEXED: return c < table_.size() ? table_[c] : 0;
    case PAL_BITFIELDS:
      return pack(channel(c, masks_[0]), channel(c, masks_[1]), channel(c, masks_[2]), dst_bgr_);
    case PAL_BGR: return pack((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, dst_bgr_);
    default: return pack(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, dst_bgr_);
  }
}

const Xlate* Xlate::from(const XLATEOBJ* pxlo) {
  // The address must be known before the cast, because a foreign XLATEOBJ has no Head around it.
  if (!pxlo || !xlates().contains(pxlo)) return nullptr;
  return reinterpret_cast<const Head*>(pxlo)->self;
}

}  // namespace zrt::gdi

ZRT_API ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if (const auto* x = zrt::gdi::Xlate::from(pxlo)) return x->translate(iColor);
  // An object that is not an Xlate can still carry a table of its own.
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  return iColor;
}
