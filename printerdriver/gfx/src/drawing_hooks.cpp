// The drawing hooks: each adjusts its call to the printer's settings and the
// band being drawn, then hands it to the engine, which renders into the page
// surface. A surface without a valid device record is passed on unchanged.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "cpdencoding/encoding_text.h"
#include "cpdencoding/text_layers.h"
#include "cpdplanes/page_planes.h"
#include "engine_calls.h"
#include "gfx_hooks.h"
#include "gfx_pdev.h"
#include "plane_settings.h"
#include "zrt/entry_guard.h"

namespace cpdgfx {
namespace {

// A caller's origin moved by the band origin, in `copy`; a negative or missing
// origin is passed as given.
POINTL* TranslateBrushOrigin(const GfxPdev& pdev, POINTL* origin, POINTL& copy) {
  // The sign test looks at the origin as given, not at the result, which may be negative: (10, 5)
  // in a band that starts at (0, 100) becomes (10, -95).
  if (!origin || origin->x < 0 || origin->y < 0) return origin;
  // The caller's point is never written. The returned pointer may refer to `copy`, so each hook
  // declares that variable outside its `if`, where it lives until the engine call returns.
  copy = {origin->x - pdev.BandOrigin.x, origin->y - pdev.BandOrigin.y};
  return &copy;
}

// The caller's adjustment is used only when the capability bit is set and the pointer is non-null.
// Otherwise the result points into the device record, so it is never null.
COLORADJUSTMENT* ColorAdjustment(GfxPdev& pdev, COLORADJUSTMENT* pca) {
  return (pdev.CapsFlags & kCapsColorAdjust) && pca ? pca : &pdev.DeviceColorAdjust;
}

// Option 2 is tested first and wins when both bits are set; with neither bit the caller's mode
// stands.
ULONG StretchMode(const GfxPdev& pdev, ULONG mode) {
  if (pdev.CapsFlags & kCapsStretchOption2) return HALFTONE;
  if (pdev.CapsFlags & kCapsStretchOption3) return COLORONCOLOR;
  return mode;
}

// Tests the same two bits as StretchMode. DrvCopyBits relies on this: once it returns true, a
// clear option 2 bit means that option 3 is set.
bool CopiesAsStretch(const GfxPdev& pdev) {
  return (pdev.CapsFlags & (kCapsStretchOption2 | kCapsStretchOption3)) != 0;
}

// The current page's pass kind and the UV settings of its side decide which
// text goes into which layer.
cpd::encoding::TextCapture CaptureOf(const GfxPdev& pdev, const BRUSHOBJ* fore) {
  const cpd::DriverDevmode& dm = Dm(pdev);
  const cpd::planes::CardSettings card = CardSettingsOf(dm);
  const auto plan = cpd::planes::PlanPass(card, pdev.PassCounter, pdev.PageOrientation == 1);
  // The plan counts sides from 1 and the array from 0, so side 2 reads Side[1]. Side 1 and a page
  // without a plan both read Side[0].
  const cpd::SideSettings& side = dm.Side[plan && plan->side == 2 ? 1 : 0];
  // A missing brush or plan is replaced by a value that says so, which lets text without a
  // foreground brush go through the same choice.
  return cpd::encoding::ChooseTextCapture(fore ? fore->iSolidColor : cpd::encoding::kNoSolidColor,
                                          plan ? plan->kind : cpd::planes::kPassNothing, side.UV_mode, side.UV_text);
}

// The page surface as its five stacked layers; false when it has no bits.
bool PageLayers(const SURFOBJ* pso, cpd::encoding::LayeredSurface& layers) {
  // A negative lDelta means a bottom-up bitmap, whose later rows lie below pvScan0 in memory; the
  // span built here runs upwards from pvScan0 and would miss them.
  if (!pso->pvScan0 || pso->lDelta <= 0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) return false;
  // The height covers all the layers, since the surface is created kLayerCount bands high. Both
  // factors are widened before multiplying: 3072 bytes by 3240 rows gives 9,953,280.
  const size_t bytes = static_cast<size_t>(pso->lDelta) * static_cast<size_t>(pso->sizlBitmap.cy);
  layers = {std::span(static_cast<BYTE*>(pso->pvScan0), bytes), pso->lDelta, pso->sizlBitmap.cx};
  return true;
}

// Sorts the corners, so a rectangle given as left 10, right 4 becomes 4 to 10 and can be joined
// and clipped like the rest.
cpd::encoding::TextBounds BoundsOf(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// Everything the engine can touch for this string: the text box, every glyph's
// bits (ink may reach past the box), the opaque and the extra rectangles, clipped.
cpd::encoding::TextBounds TextBoundsOf(STROBJ* pstro, const CLIPOBJ* pco, const RECTL* extra, const RECTL* opaque) {
  cpd::encoding::TextBounds bounds;
  if (pstro) {
    bounds = BoundsOf(pstro->rclBkGround);
    // The position of the enumeration is kept in the string object, so it is set back to the first
    // glyph before the batches are read.
    STROBJ_vEnumStart(pstro);
    BOOL more;
    do {
      ULONG count = 0;
      GLYPHPOS* glyphs = nullptr;
      // Glyphs arrive in batches and the result tells whether more follow. The last batch comes
      // with FALSE, which is why the loop tests at its end.
      more = STROBJ_bEnum(pstro, &count, &glyphs);
      for (ULONG i = 0; glyphs && i < count; ++i) {
        const GLYPHBITS* bits = glyphs[i].pgdf ? glyphs[i].pgdf->pgb : nullptr;
        if (!bits) continue;
        // The origin of the bits is an offset from the glyph position and may be negative:
        // position 100, offset -2 and width 12 cover 98 to 110. The sum is made in 64 bits because
        // two LONGs can overflow.
        const int64_t left = int64_t{glyphs[i].ptl.x} + bits->ptlOrigin.x;
        const int64_t top = int64_t{glyphs[i].ptl.y} + bits->ptlOrigin.y;
        // Saturates instead of wrapping, so a glyph far off one edge cannot reappear at the
        // opposite one.
        const auto fit = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        bounds = bounds.united({fit(left), fit(top), fit(left + bits->sizlBitmap.cx), fit(top + bits->sizlBitmap.cy)});
      }
    } while (more);
  }
  if (opaque) bounds = bounds.united(BoundsOf(*opaque));
  // The extra rectangles are an array ended by one whose four members are all zero; a null pointer
  // skips the loop.
  for (const RECTL* r = extra; r && (r->left || r->top || r->right || r->bottom); ++r)
    bounds = bounds.united(BoundsOf(*r));
  // Clipping comes after all the unions so that it limits every part. Only the clip's bounding box
  // is used, so for a complex region the result can be larger than the area really drawn.
  if (pco && pco->iDComplexity != DC_TRIVIAL) bounds = bounds.intersected(BoundsOf(pco->rclBounds));
  return bounds;
}

}  // namespace

// Only the brush origin is adjusted; the rectangles and the source and mask points go on as given.
// The handlers of this function try block come from ZRT_ENTRY_FAILS, with FALSE as the failure
// value.
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) try {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(psoTrg)) pptlBrush = TranslateBrushOrigin(*pdev, pptlBrush, brush);
  return Engine().BitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) try {
  POINTL origin;
  if (GfxPdev* pdev = PdevOf(psoDest)) {
    pca = ColorAdjustment(*pdev, pca);
    // The printer's stretch options override the mode the application asked for.
    iMode = StretchMode(*pdev, iMode);
    pptlHTOrg = TranslateBrushOrigin(*pdev, pptlHTOrg, origin);
  }
  return Engine().StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                             iMode);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) try {
  POINTL origin;
  if (GfxPdev* pdev = PdevOf(psoDest)) {
    // Mode and origin are treated as in DrvStretchBlt, while the colour adjustment goes on as the
    // caller gave it.
    iMode = StretchMode(*pdev, iMode);
    pptlHTOrg = TranslateBrushOrigin(*pdev, pptlHTOrg, origin);
  }
  return Engine().StretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                                iMode, pbo, rop4);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) try {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(psoTrg)) {
    pca = ColorAdjustment(*pdev, pca);
    // Option 1 here means that the caller's mode is kept; without it the mode is HALFTONE. Options
    // 2 and 3, which StretchMode reads, play no part.
    if (!(pdev->CapsFlags & kCapsStretchOption1)) iMode = HALFTONE;
    pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  }
  return Engine().PlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) try {
  GfxPdev* pdev = PdevOf(psoDest);
  // Besides the case where no stretch option is set, calls that lack a rectangle, point or source
  // go straight on, because the code below dereferences all three.
  if (!pdev || !CopiesAsStretch(*pdev) || !prclDest || !pptlSrc || !psoSrc)
    return Engine().CopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);

  // A one-to-one stretch, kept inside the source bitmap.
  RECTL dest = *prclDest;
  // The source rectangle takes the size of the destination, which keeps the scale at one to one.
  RECTL src{pptlSrc->x, pptlSrc->y, pptlSrc->x + (dest.right - dest.left), pptlSrc->y + (dest.bottom - dest.top)};
  const LONG width = psoSrc->sizlBitmap.cx;
  const LONG height = psoSrc->sizlBitmap.cy;
  // Both rectangles lose the same amount, or the copy would be scaled. With width 100, source x 90
  // and a destination of 0 to 20, the source ends at 100 and the destination at 10.
  if (src.right > width) {
    dest.right = width - pptlSrc->x + dest.left;
    src.right = width;
  }
  if (src.bottom > height) {
    dest.bottom = height - pptlSrc->y + dest.top;
    src.bottom = height;
  }
  // Nothing of the source lies there: an inverted rectangle would mirror.
  if (src.right <= src.left || src.bottom <= src.top) return TRUE;
  // A plain copy has no halftone origin, so the page's (0, 0) is used. It passes the sign test and
  // is moved like any other: a band at (0, 100) gives (0, -100).
  POINTL zero{0, 0}, origin;
  POINTL* htOrigin = TranslateBrushOrigin(*pdev, &zero, origin);
  const ULONG mode = (pdev->CapsFlags & kCapsStretchOption2) ? HALFTONE : COLORONCOLOR;
  // The trimmed local rectangles are passed, so the caller's prclDest stays unchanged. The
  // record's own colour adjustment is used because a copy carries none.
  return Engine().StretchBlt(psoDest, psoSrc, nullptr, pco, pxlo, &pdev->DeviceColorAdjust, htOrigin, &dest, &src,
                             nullptr, mode);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) try {
  // The arguments hold no brush origin, stretch mode or colour adjustment, so the device record is
  // not even looked up.
  return Engine().AlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) try {
  POINTL origin;
  // The dither origin follows the same rule as a brush origin, which keeps the pattern in step
  // with the page rather than the band.
  if (GfxPdev* pdev = PdevOf(psoDest)) pptlDitherOrg = TranslateBrushOrigin(*pdev, pptlDitherOrg, origin);
  return Engine().GradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg,
                               ulMode);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) try {
  return Engine().TransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) try {
  return Engine().LineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) try {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().StrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) try {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().FillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) try {
  POINTL brush;
  // The one origin serves both the stroke and the fill brush, so a single move covers both.
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().StrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                    flOptions);
} ZRT_ENTRY_FAILS(FALSE)

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) try {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().Paint(pso, pco, pbo, pptlBrushOrg, mix);
} ZRT_ENTRY_FAILS(FALSE)

// Tilde text becomes an encoding record; other text is drawn, black text and
// text in the side's UV text colour also into the page's extra layers.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) try {
  GfxPdev* pdev = PdevOf(pso);
  if (!pdev) return Engine().TextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  POINTL origin;
  // The origin is moved before `draw` is defined; the lambda captures by reference, so both ways
  // of drawing below use the moved one.
  pptlOrg = TranslateBrushOrigin(*pdev, pptlOrg, origin);
  if (pstro && pstro->pwszOrg) {
    SpoolRecordWriter writer(*pdev);
    // The glyph count serves as the text's length, so no terminator is needed. Text that is
    // accepted returns before any drawing and leaves no ink on the page.
    if (cpd::encoding::ParseEncodingText(std::u16string_view(pstro->pwszOrg, pstro->cGlyphs), Dm(*pdev),
                                         pdev->Records, writer))
      return TRUE;
  }
  const cpd::encoding::TextCapture kind = CaptureOf(*pdev, pboFore);
  // Packs the engine call so that it can be handed to DrawTextIntoLayers. It refers to this hook's
  // arguments and locals and must not be kept after the hook returns.
  const auto draw = [&] {
    return Engine().TextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  };
  cpd::encoding::LayeredSurface surface;
  // These tests come before the bounds are worked out, so text that needs no layer is spared the
  // walk over its glyphs.
  if (kind == cpd::encoding::TextCapture::none || !PageLayers(pso, surface)) return draw();
  return cpd::encoding::DrawTextIntoLayers(kind, surface, TextBoundsOf(pstro, pco, prclExtra, prclOpaque), draw);
} ZRT_ENTRY_FAILS(FALSE)

}  // namespace cpdgfx
