// Where a finished page becomes the planes of its pass.
#include "gfx_pdev.h"

namespace cpdgfx {

// The plane builder goes here: from the page surface (pdev.SurfaceBits,
// pdev.ScanLineLength; five layers of the page) it writes record 192, the
// planes of the page's pass or record 208. Until it comes, a page ends
// without plane records and the page flow writes only its side end.
BOOL BuildPagePlanes(GfxPdev& pdev) {
  (void)pdev;
  return TRUE;
}

}  // namespace cpdgfx
