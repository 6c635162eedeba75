// The drawing hooks: each adjusts its call to the printer's settings and the
// band being drawn, then hands it to the engine, which renders into the page
// surface. A surface without a valid device record is passed on unchanged.
#include "engine_calls.h"
#include "gfx_hooks.h"
#include "gfx_pdev.h"

namespace cpdgfx {
namespace {

// A caller's origin moved by the band origin, in `copy`; a negative or missing
// origin is passed as given.
POINTL* TranslateBrushOrigin(const GfxPdev& pdev, POINTL* origin, POINTL& copy) {
  if (!origin || origin->x < 0 || origin->y < 0) return origin;
  copy = {origin->x - pdev.BandOrigin.x, origin->y - pdev.BandOrigin.y};
  return &copy;
}

COLORADJUSTMENT* ColorAdjustment(GfxPdev& pdev, COLORADJUSTMENT* pca) {
  return (pdev.CapsFlags & kCapsColorAdjust) && pca ? pca : &pdev.DeviceColorAdjust;
}

ULONG StretchMode(const GfxPdev& pdev, ULONG mode) {
  if (pdev.CapsFlags & kCapsStretchOption2) return HALFTONE;
  if (pdev.CapsFlags & kCapsStretchOption3) return COLORONCOLOR;
  return mode;
}

bool CopiesAsStretch(const GfxPdev& pdev) {
  return (pdev.CapsFlags & (kCapsStretchOption2 | kCapsStretchOption3)) != 0;
}

}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(psoTrg)) pptlBrush = TranslateBrushOrigin(*pdev, pptlBrush, brush);
  return Engine().BitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  POINTL origin;
  if (GfxPdev* pdev = PdevOf(psoDest)) {
    pca = ColorAdjustment(*pdev, pca);
    iMode = StretchMode(*pdev, iMode);
    pptlHTOrg = TranslateBrushOrigin(*pdev, pptlHTOrg, origin);
  }
  return Engine().StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                             iMode);
}

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  POINTL origin;
  if (GfxPdev* pdev = PdevOf(psoDest)) {
    iMode = StretchMode(*pdev, iMode);
    pptlHTOrg = TranslateBrushOrigin(*pdev, pptlHTOrg, origin);
  }
  return Engine().StretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                                iMode, pbo, rop4);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(psoTrg)) {
    pca = ColorAdjustment(*pdev, pca);
    if (!(pdev->CapsFlags & kCapsStretchOption1)) iMode = HALFTONE;
    pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  }
  return Engine().PlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  GfxPdev* pdev = PdevOf(psoDest);
  if (!pdev || !CopiesAsStretch(*pdev) || !prclDest || !pptlSrc || !psoSrc)
    return Engine().CopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);

  // A one-to-one stretch, kept inside the source bitmap.
  RECTL dest = *prclDest;
  RECTL src{pptlSrc->x, pptlSrc->y, pptlSrc->x + (dest.right - dest.left), pptlSrc->y + (dest.bottom - dest.top)};
  const LONG width = psoSrc->sizlBitmap.cx;
  const LONG height = psoSrc->sizlBitmap.cy;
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
  POINTL zero{0, 0}, origin;
  POINTL* htOrigin = TranslateBrushOrigin(*pdev, &zero, origin);
  const ULONG mode = (pdev->CapsFlags & kCapsStretchOption2) ? HALFTONE : COLORONCOLOR;
  return Engine().StretchBlt(psoDest, psoSrc, nullptr, pco, pxlo, &pdev->DeviceColorAdjust, htOrigin, &dest, &src,
                             nullptr, mode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  return Engine().AlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  POINTL origin;
  if (GfxPdev* pdev = PdevOf(psoDest)) pptlDitherOrg = TranslateBrushOrigin(*pdev, pptlDitherOrg, origin);
  return Engine().GradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg,
                               ulMode);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  return Engine().TransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) {
  return Engine().LineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().StrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().FillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().StrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                    flOptions);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  POINTL brush;
  if (GfxPdev* pdev = PdevOf(pso)) pptlBrushOrg = TranslateBrushOrigin(*pdev, pptlBrushOrg, brush);
  return Engine().Paint(pso, pco, pbo, pptlBrushOrg, mix);
}

// Tilde text and the copies of text into the page's layers come with the
// text output; until then text is drawn as given.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return Engine().TextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

}  // namespace cpdgfx
