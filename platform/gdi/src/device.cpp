// Driver function tables and the hook dispatcher.
#include "objects.h"
#include "zrt/gdi/device.h"

namespace zrt::gdi {

// Copies the driver's list into a table indexed by function number, so later lookups need no
// search. Entries numbered INDEX_LAST or above and null functions are skipped, and if a number
// appears twice the later entry wins. A null list leaves the table without driver functions.
Device::Device(const DRVENABLEDATA& ded) : version_(ded.iDriverVersion) {
  for (ULONG i = 0; ded.pdrvfn && i < ded.c; ++i) {
    const DRVFN& fn = ded.pdrvfn[i];
    if (fn.iFunc < INDEX_LAST && fn.pfn) table_[fn.iFunc] = fn.pfn;
  }
}

namespace {

// The driver's function for a call on this surface, when the surface hooks it.
template <class F>
F hooked(const SURFOBJ* pso, FLONG hook, ULONG index) {
  // The steps run from surface handle to Surface, to hook mask, to HDEV, to Device, and a miss at
  // any of them gives null, which callers take as "use the engine". A surface without a handle,
  // one already deleted though still locked, and one whose device is unregistered all end there.
  if (!pso || !pso->hsurf) return nullptr;
  auto s = lookup_as<Surface>(pso->hsurf);
  // The mask decides before the table does: a function the driver exports is not used for a
  // surface associated without that hook bit.
  if (!s || !(s->hooks & hook)) return nullptr;
  auto d = find_device(s->so.hdev);
  return d ? d->function_as<F>(index) : nullptr;
}

}  // namespace

namespace dispatch {

// The pattern for the calls below: try the target's driver, otherwise run the matching Eng
// function with the same arguments. The driver's result is returned as it is, so a FALSE from the
// driver does not lead to a second try by the engine.
BOOL bit_blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
             POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (auto f = hooked<PFN_DrvBitBlt>(psoTrg, HOOK_BITBLT, INDEX_DrvBitBlt))
    return f(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL copy_bits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  auto f = hooked<PFN_DrvCopyBits>(psoDest, HOOK_COPYBITS, INDEX_DrvCopyBits);
  // The source gets a say too, since a copy may read from a surface only its driver can access.
  // With a plain bitmap as target and a hooked device surface as source, the first lookup gives
  // null and this one finds the source's driver. If both are hooked, the target's driver wins.
  if (!f) f = hooked<PFN_DrvCopyBits>(psoSrc, HOOK_COPYBITS, INDEX_DrvCopyBits);
  if (f) return f(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

// Only the target is asked here, unlike copy_bits: a hooked source with an unhooked target goes to
// EngStretchBlt.
BOOL stretch_blt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                 ULONG iMode) {
  if (auto f = hooked<PFN_DrvStretchBlt>(psoDest, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
    return f(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

// Has a hook bit of its own. A surface that hooks only HOOK_STRETCHBLT comes to EngStretchBltROP
// here, even though its driver can stretch.
BOOL stretch_blt_rop(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                     ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  if (auto f = hooked<PFN_DrvStretchBltROP>(psoDest, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP))
    return f(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo, rop4);
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                          pbo, rop4);
}

// The target alone selects the driver; the three-point parallelogram in pptfx is passed on
// unchecked to whichever side draws.
BOOL plg_blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
             POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  if (auto f = hooked<PFN_DrvPlgBlt>(psoTrg, HOOK_PLGBLT, INDEX_DrvPlgBlt))
    return f(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
  return EngPlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

// The transparent colour is handed on untranslated, so the driver and the engine receive the same
// value.
BOOL transparent_blt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                     ULONG iTransColor, ULONG ulReserved) {
  if (auto f = hooked<PFN_DrvTransparentBlt>(psoDst, HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt))
    return f(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
  return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL alpha_blend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                 BLENDOBJ* pBlendObj) {
  if (auto f = hooked<PFN_DrvAlphaBlend>(psoDest, HOOK_ALPHABLEND, INDEX_DrvAlphaBlend))
    return f(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
  return EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

// There is no source surface, so the one surface drawn on decides. Vertex and mesh counts go
// through unchecked, and the caller must make them match the arrays.
BOOL gradient_fill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                   ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  if (auto f = hooked<PFN_DrvGradientFill>(psoDest, HOOK_GRADIENTFILL, INDEX_DrvGradientFill))
    return f(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  return EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
}

BOOL paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (auto f = hooked<PFN_DrvPaint>(pso, HOOK_PAINT, INDEX_DrvPaint)) return f(pso, pco, pbo, pptlBrushOrg, mix);
  return EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

// Fill, stroke and the combined call are looked up separately, so a driver may take one of them
// and leave the others to the engine.
BOOL fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
               FLONG flOptions) {
  if (auto f = hooked<PFN_DrvFillPath>(pso, HOOK_FILLPATH, INDEX_DrvFillPath))
    return f(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL stroke_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 LINEATTRS* plineattrs, MIX mix) {
  if (auto f = hooked<PFN_DrvStrokePath>(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath))
    return f(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

// Not split here when unhooked: the whole operation goes to EngStrokeAndFillPath, even if the
// surface hooks HOOK_FILLPATH or HOOK_STROKEPATH.
BOOL stroke_and_fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  if (auto f = hooked<PFN_DrvStrokeAndFillPath>(pso, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath))
    return f(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

// A driver that hooks only HOOK_STROKEPATH is not offered single lines at this point; they go to
// EngLineTo.
BOOL line_to(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
             MIX mix) {
  if (auto f = hooked<PFN_DrvLineTo>(pso, HOOK_LINETO, INDEX_DrvLineTo))
    return f(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

// Text and its opaque background rectangle travel in one call, so the same side, driver or engine,
// is given both.
BOOL text_out(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
              BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (auto f = hooked<PFN_DrvTextOut>(pso, HOOK_TEXTOUT, INDEX_DrvTextOut))
    return f(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

}  // namespace dispatch
}  // namespace zrt::gdi
