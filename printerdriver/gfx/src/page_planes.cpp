// Where a finished page becomes the planes of its pass: the page surface and the
// job's settings go to the plane computation, and what it gives goes out as
// records 192, 208 and 129 to 136.
#include "cpdplanes/page_planes.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "gfx_pdev.h"
#include "plane_settings.h"
#include "spool_stream.h"

namespace cpdgfx {
namespace {

// What a record keeps from page to page of a job: the planes, so that a page
// allocates nothing, and the binary look-up table last read.
struct PlaneWork {
  cpd::planes::LutCache lut;
  cpd::planes::PagePlanes planes;
};

struct PlaneWorks {
  std::mutex mutex;
  std::map<const GfxPdev*, std::unique_ptr<PlaneWork>> byPdev;
};

PlaneWorks& Works() {
  static PlaneWorks works;
  return works;
}

PlaneWork& WorkOf(const GfxPdev& pdev) {
  PlaneWorks& works = Works();
  std::lock_guard lock(works.mutex);
  auto& slot = works.byPdev[&pdev];
  if (!slot) slot = std::make_unique<PlaneWork>();
  return *slot;
}

BOOL WritePlane(GfxPdev& pdev, const std::vector<uint8_t>& plane, DWORD code, DWORD value = 0) {
  return WriteCommandRecord(pdev, plane.data(), static_cast<DWORD>(plane.size()), code, value);
}

BOOL WritePrinterSettingsRecord(GfxPdev& pdev) {
  const auto items = PrinterSettingItems(Dm(pdev));
  if (items.empty()) return TRUE;
  return WriteCommandRecord(pdev, items.data(), static_cast<DWORD>(items.size() * sizeof items[0]),
                            spool_stream::kPrinterSettings, 0);
}

void WritePageRecords(GfxPdev& pdev, const cpd::planes::PageResult& r, const cpd::planes::PagePlanes& planes) {
  cpd::DriverDevmode& dm = Dm(pdev);
  WritePrinterSettingsRecord(pdev);
  if (r.error_code != 0) {
    // The rest of the job writes no settings and no planes.
    dm.GfxRunFlag = 1;
    if (r.error_from_uv_image) dm.UvErrorIndex = static_cast<DWORD>(r.error_index);
    const auto record = FileErrorOf(dm, r.error_code, r.error_from_uv_image, r.error_index);
    WriteCommandRecord(pdev, &record, sizeof record, spool_stream::kFileError, 0);
    return;
  }
  if (r.write_color) {
    WritePlane(pdev, planes.c, spool_stream::kPlaneYellow);
    WritePlane(pdev, planes.b, spool_stream::kPlaneMagenta);
    WritePlane(pdev, planes.a, spool_stream::kPlaneCyan);
  }
  if (r.write_k) WritePlane(pdev, planes.k, spool_stream::kPlaneBlack);
  if (r.write_derived) WritePlane(pdev, planes.derived, spool_stream::kPlaneDerived);
  if (r.write_uv) WritePlane(pdev, planes.uv, spool_stream::kPlaneUv, UvRecordValue(dm, r.plan.side, r.plan.turned));
  if (r.write_area) WritePlane(pdev, planes.area, spool_stream::kPlaneArea);
}

}  // namespace

void ReleasePagePlanes(const GfxPdev& pdev) {
  std::unique_ptr<PlaneWork> released;  // freed outside the lock
  PlaneWorks& works = Works();
  std::lock_guard lock(works.mutex);
  auto it = works.byPdev.find(&pdev);
  if (it == works.byPdev.end()) return;
  released = std::move(it->second);
  works.byPdev.erase(it);
}

BOOL BuildPagePlanes(GfxPdev& pdev) {
  const cpd::DriverDevmode& dm = Dm(pdev);
  if (pdev.NoOutput || dm.Print_side == 0 || dm.GfxRunFlag) return TRUE;
  const auto geometry = cpd::planes::PlaneGeometryForPaper(static_cast<int32_t>(dm.CardPaperId));
  if (!geometry || !pdev.SurfaceBits || pdev.ScanLineLength <= 0 || pdev.CurrentBand < 0 ||
      pdev.CurrentBand >= kBandSlots)
    return TRUE;

  const BandRecord& band = pdev.BandTable[pdev.CurrentBand];
  const size_t stride = static_cast<size_t>(pdev.ScanLineLength);
  const size_t layerBytes = stride * static_cast<size_t>(std::max<LONG>(pdev.BandHeight, 0));
  cpd::planes::PageSurface surface;
  surface.bits = {pdev.SurfaceBits, layerBytes * kLayerCount};
  surface.stride = stride;
  surface.layer_bytes = layerBytes;
  surface.width = band.width;
  surface.height = band.height;
  surface.bgr = pdev.ColorFormat == 3;

  // Memory for the page's planes that cannot be had drops the page; the page
  // flow still ends its side.
  try {
    PlaneWork& work = WorkOf(pdev);
    const auto result =
        cpd::planes::BuildPagePlanes(surface, PlaneSettingsOf(dm), *geometry, pdev.PassCounter,
                                     pdev.PageOrientation == 1, cpd::planes::HostFiles(), &work.lut, work.planes);
    if (result) WritePageRecords(pdev, *result, work.planes);
  } catch (const std::bad_alloc&) {
  }
  return TRUE;
}

}  // namespace cpdgfx
