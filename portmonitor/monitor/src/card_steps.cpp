// The steps the card run shares: planes to image memory, film print,
// retransfer, the ribbon and encoder checks, the printer settings and the
// file-error report.
#include <cstring>

#include "card_print.h"
#include "command_repeat.h"
#include "setting_items.h"

namespace pm {
namespace {

using namespace spool_stream;

// Carries out the steps of a card run on the printer link and turns link results into status codes
// for the caller. Planes go to image memory with SendPlanes before PrintPlanesOnFilm and then
// RetransferCard use them, and the two plane steps choose their planes from the same record set.
// CheckRibbon and CheckEncoders compare the job's needs with the printer's equipment, while
// SendPrinterSettings and ReportFileError bring failures to the operator themselves.
constexpr size_t kHeader = sizeof(SpoolCommandRecord);

// Plane records in the order they go to the printer, with their mask bit.
struct PlaneOrder {
  uint32_t code, mask;
};
constexpr PlaneOrder kSendOrder[] = {{kPlaneYellow, kMaskColour}, {kPlaneMagenta, kMaskColour},
                                     {kPlaneCyan, kMaskColour},   {kPlaneBlack, kMaskBlack},
                                     {kPlaneDerived, kMaskDerived}, {kPlaneUv, kMaskUv},
                                     {kPlaneArea, kMaskArea}};

// The view points into the record's own bytes, so it must not outlive or span a change to that
// record. A record with no bytes past the header gives an empty view.
std::span<const BYTE> Payload(const std::vector<BYTE>& record) {
  if (record.size() <= kHeader) return {};
  return std::span<const BYTE>(record).subspan(kHeader);
}

// A zero K plane record of the full plane size.
bool PutBlankPlane(SideRecordSet& set) {
  std::vector<BYTE> blank;
  try {
    blank.assign(kHeader + size_t(kPlaneWidth) * kPlaneHeight, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The header's length counts the pixels alone, without the header itself.
  SpoolCommandRecord header{kPlaneBlack, uint32_t(blank.size() - kHeader), 0, 0, 0};
  std::memcpy(blank.data(), &header, sizeof header);
  set.records[size_t(SideRecordSet::SlotOf(kPlaneBlack))] = std::move(blank);
  return true;
}

bool HasAny(const SideRecordSet& set, std::initializer_list<uint32_t> codes) {
  for (uint32_t c : codes)
    if (set.Find(c)) return true;
  return false;
}

}  // namespace

BOOL SendPlanes(PortRecord& port, SideRecordSet& set, INT32 side, uint32_t mask, INT32* status) {
  if (status) *status = 0;
  uint32_t present = SelectPresentPlanes(set, mask);
  // An empty selection still has to put an image in memory, so a blank K plane stands in. A pass
  // for UV alone or the derived plane alone instead sends nothing and succeeds.
  if (mask != kMaskUv && mask != kMaskDerived && present == 0) {
    if (!PutBlankPlane(set)) return FALSE;
    present = kMaskBlack;
  }
  for (const auto& p : kSendOrder) {
    if (!(present & p.mask)) continue;
    const auto* record = set.Find(p.code);
    // The colour bit stands for three records, so a set bit does not prove that this one exists.
    if (!record) continue;
    INT32 s = RepeatWhileBusy(
        [&] { return LinkImageOut(port.job.link, BYTE(p.code), Payload(*record), side); });
    if (status) *status = s;
    // Negative results stop the sending; a positive one stays in status until the next plane
    // overwrites it.
    if (s < 0) return FALSE;
  }
  return TRUE;
}

BOOL PrintPlanesOnFilm(PortRecord& port, const SideRecordSet& set, INT32 side, uint32_t mask, INT32* status) {
  if (status) *status = 0;
  uint32_t present = SelectPresentPlanes(set, mask);
  if (present == 0) return TRUE;
  INT32 s = RepeatWhileBusy([&] {
    // The derived plane has its own print command when it is the sole selection; mixed with others
    // it travels in the ordinary mask.
    return present == kMaskDerived ? LinkSecurityPrint(port.job.link, side)
                                   : LinkPrintOnFilm(port.job.link, present, side);
  });
  if (status) *status = s;
  return s == 0;
}

BOOL RetransferCard(PortRecord& port, INT32 mode, INT32* status) {
  JobContext& j = port.job;
  INT32 s = RepeatWhileBusy([&] {
    if (mode == 1) return LinkRetransferAndEject(j.link);
    if (mode == 0) return LinkRetransferAndTurn(j.link);
    return LinkRetransfer(j.link);
  });
  // The wait gets the address of s, so a failure it stores there also fails an otherwise good
  // eject.
  if (mode == 1 && s == 0) WaitReady(j, &s);
  if (status) *status = s;
  return s == 0;
}

INT32 CheckRibbon(JobContext& job) {
  BYTE v = 0;
  if (RepeatTenTries([&] { return LinkReadRibbon(job.link, &v); }, true) != 0) return 0;
  uint32_t f = job.front_planes | job.back_planes;
  // As after a failed read, 0 means no ribbon class and no mismatch: the planes go unchecked.
  if (v == 1 || v >= 6) return 0;
  INT32 ribbon_class = 2;
  if (v == 3) {
    if (f & kMaskColour) return kStatusRibbonMismatch;
    ribbon_class = 1;
  }
  // With v = 5, UV passes and gives class 2, but area data is refused; with v = 3, black alone
  // gives class 1.
  if (((f & kMaskArea) && v != 2) || ((f & kMaskUv) && v != 5)) return kStatusRibbonMismatch;
  return ribbon_class;
}

INT32 CheckEncoders(JobContext& job, const SideRecordSet* front) {
  std::array<BYTE, kUnitBytes> units{};
  if (RepeatTenTries([&] { return LinkReadUnits(job.link, units); }, true) != 0) return 0;
  uint32_t e = job.encodings;
  // The magnetic module's record (112) marks both magnetic bits: it is
  // written by whichever magnetic encoder the printer has.
  uint32_t need_jis = e & 4, need_iso = e & 8, any_magnetic = 0;
  if (front && (e & 0xC) && front->Find(kMagneticModuleData)) {
    // The track records now replace the job flags: e = 0xC with just the module record clears both
    // needs, and magnetic unit 2 then yields 4.
    need_jis = front->Find(kMagneticFirst) ? 4 : 0;
    need_iso = HasAny(*front, {65, 66, 67, 68, 69, 70, 71}) ? 8 : 0;
    any_magnetic = 1;
  }
  BYTE magnetic = units[kUnitMagnetic];
  if ((need_iso && magnetic != 1) || (need_jis && magnetic != 2)) return kStatusNoMagneticEncoder;
  if (any_magnetic && magnetic != 1 && magnetic != 2) return kStatusNoMagneticEncoder;
  if (((e & 1) && !units[kUnitContactIc]) || ((e & 2) && !units[kUnitContactlessIc])) return kStatusNoIcEncoder;
  uint32_t passed = (e & 3) | need_jis | need_iso;
  if (any_magnetic) passed |= magnetic == 1 ? 8 : 4;
  return INT32(passed);
}

BOOL SendPrinterSettings(PortRecord& port, const SideRecordSet& set, INT32* status, INT32* answer) {
  JobContext& j = port.job;
  if (status) *status = 0;
  if (answer) *answer = 0;
  std::span<const BYTE> items;
  if (const auto* record = set.Find(kPrinterSettings)) {
    items = Payload(*record);
    auto value = [&](BYTE id) -> uint8_t {
      auto v = FindSettingValue(items, id);
      return v.empty() ? 0 : v[0];
    };
    j.encoding_setting = value(240);
    j.encoding_sequence = value(241);
    j.encode_first = value(242);
  }
  // Without a settings record the empty list is still sent, and the job's three encoding fields
  // keep their earlier values.
  INT32 s = RepeatWhileBusy([&] { return LinkSendSettings(j.link, items); });
  if (s == 0) return TRUE;
  if (status) *status = s;
  INT32 a = HandleCommandError(port, kColumnCardLoad, s);
  if (answer) *answer = a;
  // A go-on answer makes the step succeed although status keeps the error.
  return a == kAnswerGoOn;
}

BOOL ReportFileError(PortRecord& port, const SideRecordSet& set, INT32* answer) {
  FileErrorRecord file{};
  if (const auto* record = set.Find(kFileError)) {
    auto p = Payload(*record);
    // A short payload leaves the remaining fields zero, which also ends the path.
    std::memcpy(&file, p.data(), std::min(p.size(), sizeof file));
  }
  std::u16string path;
  for (size_t i = 0; i < 259 && file.path[i]; ++i) path.push_back(file.path[i]);
  if (path.size() > kReportPathChars) path.resize(kReportPathChars);
  INT32 code = INT32(file.error);
  std::u16string_view row;
  DWORD port_status = 0;
  INT32 dialog_type = LookupErrorMessage(kColumnJobStart, code, row, port_status);
  std::u16string text(row);
  if (size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, path);
  // Code 0 has no table row, so the fallback's prompt type is replaced by 0.
  INT32 a = ReportToOperator(port, code, text, code == 0 ? 0 : dialog_type, port_status);
  if (answer) *answer = a;
  return FALSE;
}

}  // namespace pm
