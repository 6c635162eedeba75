/*
 * Translates the job's DEVMODE two ways: into the settings a page's planes are computed from, and
 * into the small payloads and header values written beside those planes. PlaneSettingsOf runs
 * before the computation and turns the file paths it passes on into host paths. The record helpers
 * run after it: PrinterSettingItems for each page that gives a result, then either FileErrorOf for
 * a failed page or UvRecordValue for a UV plane. Nothing here keeps state or changes the DEVMODE.
 */
#include "plane_settings.h"

#include <algorithm>
#include <iterator>

#include "cpd/text_copy.h"
#include "win/file.h"
#include "zrt/paths.h"

namespace cpdgfx {
namespace {

constexpr size_t kPathChars = 260;
// Marks a setting the job leaves alone. Zero is a real value in the fields compared with it.
constexpr uint8_t kUnset = 255;

// A field filled to its last character, with no zero, is still read only to its end. The view
// points into the DEVMODE and must not outlive it.
std::u16string_view PathField(const WCHAR (&field)[kPathChars]) { return cpd::BoundedText(field, kPathChars); }

cpd::planes::SideSettings SideOf(const cpd::SideSettings& s) {
  cpd::planes::SideSettings out;
  out.mode = s.Print_mode;
  out.k_mode = s.Print_k_mode;
  out.uv_mode = s.UV_mode;
  out.rotate = s.Print_rotate;
  out.ksec = s.Print_ksec;
  out.backcolor = s.UV_backcolor;
  return out;
}

}  // namespace

std::string HostPathOf(std::u16string_view windowsPath) {
  if (windowsPath.empty()) return {};
  return zrt::paths::to_host(windowsPath).string();
}

std::u16string SecurityPatternPath() {
  WCHAR system[kPathChars] = {};
  const UINT n = GetSystemDirectoryW(system, kPathChars);
  // When the buffer is too small, GetSystemDirectoryW returns the size it needs, so a count at or
  // above the capacity means no usable path.
  if (n == 0 || n >= kPathChars) return {};
  return std::u16string(system, n) + u"\\SPOOL\\DRIVERS\\X64\\3\\cpdhelp.ks";
}

cpd::planes::CardSettings CardSettingsOf(const cpd::DriverDevmode& dm) {
  cpd::planes::CardSettings card;
  card.print_side = dm.Print_side;
  // Both sides are copied whatever Print_side says; print_side goes along so that the plane
  // computation can choose.
  card.front = SideOf(dm.Side[0]);
  card.back = SideOf(dm.Side[1]);
  card.area_flag = dm.Area_flag;
  return card;
}

cpd::planes::PageSettings PlaneSettingsOf(const cpd::DriverDevmode& dm) {
  cpd::planes::PageSettings s;
  s.card = CardSettingsOf(dm);

  s.color_flag = dm.Color_flag;
  s.color.brightness = dm.Color_brightness;
  s.color.contrast = dm.Color_contrast;
  s.color.gamma_r = dm.Color_gamma_r;
  s.color.gamma_g = dm.Color_gamma_g;
  s.color.gamma_b = dm.Color_gamma_b;
  s.color.hue_r = dm.Color_hue_r;
  s.color.hue_g = dm.Color_hue_g;
  s.color.hue_b = dm.Color_hue_b;

  s.lut_flag = dm.LUT_flag;
  s.lut.index = dm.LUT_index;
  // Only the chosen table is read; an index outside the table chooses none.
  if (s.lut.file()) {
    const auto n = static_cast<size_t>(dm.LUT_index);
    s.lut.files[n] = HostPathOf(PathField(dm.LUT_file[n]));
  }
  std::copy(std::begin(dm.Dither_adjust), std::end(dm.Dither_adjust), s.dither_adjust.begin());

  for (int n = 0; n < cpd::kAreaCount; ++n) {
    const cpd::AreaEntry& a = dm.Area[n];
    // Filled by position, so the order here must match the members of the target struct.
    s.areas.areas[n] = {a.rc, a.left, a.top, a.right, a.bottom, a.plane, a.side};
  }
  s.areas.a1_lv1 = dm.Area_a1_lv1;
  s.areas.a1_lv2 = dm.Area_a1_lv2;
  s.areas.a1_lv3 = dm.Area_a1_lv3;

  for (int n = 0; n < cpd::kUvImageCount; ++n) {
    const cpd::UvImageEntry& e = dm.UV_image[n];
    // Each image keeps its DEVMODE slot, used or not, so that an index reported for a failing
    // image finds the right path in FileErrorOf.
    auto& out = s.uv_images[n];
    out.rc = e.rc;
    out.left = e.left;
    out.top = e.top;
    out.side = e.side;
    // Unused entries keep an empty file name, and their paths are not converted.
    if (e.rc) out.file = HostPathOf(PathField(e.file));
  }
  s.security_pattern = HostPathOf(SecurityPatternPath());
  return s;
}

std::vector<spool_stream::PrinterSettingItem> PrinterSettingItems(const cpd::DriverDevmode& dm) {
  std::vector<spool_stream::PrinterSettingItem> items;
  auto add = [&](uint8_t id, uint8_t value) { items.push_back({id, 2, 1, value}); };

  // The printer's own settings go out only when the job switches them on and prints at least one
  // side.
  if (dm.Printer_flag == 1 && dm.Print_side != 0) {
    const struct {
      uint8_t id;
      uint8_t field;
      bool fromFive;  // sent as 5 minus the value
    } rows[] = {
        {'H', dm.Printer_ymc_level, false},  {'F', dm.Printer_k_level, false},   {'J', dm.Printer_sp1_level, false},
        {'K', dm.Printer_sp2_level, false},  {'G', dm.Printer_k_fine, false},    {'U', dm.Printer_mg_print, false},
        {'V', dm.Printer_rt_standby, false}, {'_', dm.Printer_back_cool, false}, {'L', dm.Printer_rt_temp, false},
        {'M', dm.Printer_rt_speedA, true},   {'N', dm.Printer_rt_speedB, true},  {']', dm.Printer_uv_speedA, false},
        {'^', dm.Printer_uv_speedB, false},  {'O', dm.Printer_cd_temp, false},   {'P', dm.Printer_cd_speed, false},
    };
    for (const auto& row : rows)
      if (row.field != kUnset) add(row.id, row.fromFive ? static_cast<uint8_t>(5 - row.field) : row.field);
  }
  if (dm.Encode_magnetic != 0) {
    if (dm.Encode_retry != kUnset) add('(', dm.Encode_retry);
    if (dm.Encode_coercivity != kUnset) {
      // Coercivity goes out under one id at most. ISO wins when both units are present, and with
      // neither it is left out.
      if (dm.Unit_mg_iso)
        add(42, dm.Encode_coercivity);
      else if (dm.Unit_ms_jis)
        add(41, dm.Encode_coercivity);
    }
    if (dm.Encode_security != 0) add(240, dm.Encode_security);
    // Here 1 is the value left out, so a sequence of 0 is sent.
    if (dm.Encode_sequence != 1) add(241, dm.Encode_sequence);
  }
  // The wait applies to IC encoding too, so it stands outside the magnetic block.
  if ((dm.Encode_magnetic != 0 || dm.Encode_IC != 0) && dm.Encode_wait != 0) add(242, dm.Encode_wait);
  if (dm.Laminate_mode != kUnset) add(200, dm.Laminate_mode);
  return items;
}

// Packs the UV position into bits 8 to 15 and the overlap into the low byte. Position 1 on a
// turned page with UV_print 2 becomes position 2 and overlap 1, giving 0x0201.
uint32_t UvRecordValue(const cpd::DriverDevmode& dm, int side, bool turned) {
  uint32_t position = dm.Side[side == 2 ? 1 : 0].UV_position;
  // Turning the page swaps positions 1 and 2; any other position becomes 1.
  if (turned) position = position == 1 ? 2 : 1;
  const uint32_t overlap = dm.UV_print == 1 ? 0 : dm.UV_print == 2 ? 1 : 2;
  return (position & 0xFF) << 8 | overlap;
}

// An index outside its table leaves the path empty, but the error code is still reported. The path
// is the Windows one from the DEVMODE, not the host path that was opened.
spool_stream::FileErrorRecord FileErrorOf(const cpd::DriverDevmode& dm, uint32_t code, bool fromUvImage, int index) {
  spool_stream::FileErrorRecord record{};
  record.error = code;
  std::u16string_view path;
  if (fromUvImage && index >= 0 && index < cpd::kUvImageCount)
    path = PathField(dm.UV_image[index].file);
  else if (!fromUvImage && index >= 0 && index < cpd::kLutCount)
    path = PathField(dm.LUT_file[index]);
  // The record starts zeroed and the copy stops one character short, so the path always ends in a
  // zero.
  cpd::CopyBoundedText(path, std::size(record.path) - 1, record.path);
  return record;
}

}  // namespace cpdgfx
