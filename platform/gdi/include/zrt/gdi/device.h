// The engine's record of an enabled driver instance, and the hook dispatcher:
// a drawing call on a surface whose hook bit is set goes to the driver's Drv*
// function, otherwise to the engine's Eng* function.
#pragma once

#include <array>
#include <memory>

#include "win/winddi.h"
#include "zrt/gdi/engine.h"

namespace zrt::gdi {

class ZRT_GDI Device {
 public:
  // Copies the driver's function table; entries with an index at or above
  // INDEX_LAST or without a function are ignored.
  explicit Device(const DRVENABLEDATA& ded);

  PFN function(ULONG index) const { return index < INDEX_LAST ? table_[index] : nullptr; }
  template <class F>
  F function_as(ULONG index) const {
    return reinterpret_cast<F>(function(index));
  }
  ULONG driver_version() const { return version_; }

  // The driver's device record, from DrvEnablePDEV; surfaces associated
  // with this device carry it in SURFOBJ.dhpdev.
  DHPDEV dhpdev() const { return dhpdev_; }
  void set_dhpdev(DHPDEV dhpdev) { dhpdev_ = dhpdev; }

 private:
  std::array<PFN, INDEX_LAST> table_{};
  ULONG version_ = 0;
  DHPDEV dhpdev_ = nullptr;
};

// Gives a device its engine handle (what DrvEnablePDEV and EngAssociateSurface see).
ZRT_GDI HDEV register_device(std::shared_ptr<Device> device);
ZRT_GDI std::shared_ptr<Device> find_device(HDEV hdev);
ZRT_GDI bool unregister_device(HDEV hdev);

// The hook mask a surface was associated with (0 for unknown surfaces).
ZRT_GDI FLONG surface_hooks(HSURF hsurf);

namespace dispatch {

ZRT_GDI BOOL bit_blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                     ROP4 rop4);
// Goes to the driver when either surface is hooked for copies.
ZRT_GDI BOOL copy_bits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                       POINTL* pptlSrc);
ZRT_GDI BOOL stretch_blt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                         COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                         POINTL* pptlMask, ULONG iMode);
ZRT_GDI BOOL stretch_blt_rop(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                             POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
ZRT_GDI BOOL plg_blt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                     ULONG iMode);
ZRT_GDI BOOL transparent_blt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                             RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
ZRT_GDI BOOL alpha_blend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         RECTL* prclSrc, BLENDOBJ* pBlendObj);
ZRT_GDI BOOL gradient_fill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                           PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
ZRT_GDI BOOL paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
ZRT_GDI BOOL fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                       FLONG flOptions);
ZRT_GDI BOOL stroke_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                         POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
ZRT_GDI BOOL stroke_and_fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                  LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                  FLONG flOptions);
ZRT_GDI BOOL line_to(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                     RECTL* prclBounds, MIX mix);
ZRT_GDI BOOL text_out(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                      RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

}  // namespace dispatch
}  // namespace zrt::gdi
