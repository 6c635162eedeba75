// Settings profiles of any content: the reader must not fail, and a file it
// accepts may leave only values a profile can hold in the record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "profile_format.h"
#include "zrt/text.h"

namespace {

// Aborts by itself rather than through assert, so the checks stay active in builds that define
// NDEBUG.
void Require(bool condition) {
  if (!condition) std::abort();
}

bool OneOf(long value, std::initializer_list<long> values) {
  for (long v : values)
    if (value == v) return true;
  return false;
}

bool In(long value, long low, long high) { return value >= low && value <= high; }

bool Terminated(const WCHAR* text, size_t chars) { return std::u16string_view(text, chars).find(u'\0') != std::u16string_view::npos; }

// Restates, independently of the reader, what WalkProfile accepts and what ReadProfileKeys
// enforces afterwards. A range changed there has to be changed here as well, or valid files will
// abort the run.
void CheckAccepted(const cpd::DriverDevmode& d, BYTE maxAreasPerSide) {
  for (DWORD unit : {d.Unit_turnover, d.Unit_remedy, d.Unit_ic_conless, d.Unit_mg_iso, d.Unit_ms_jis, d.Unit_laminate,
                     d.Unit_setting})
    Require(unit <= 1);
  Require(d.Unit_ic_contact <= 2);
  Require(d.CardPaperId == 256 && d.PaperSize == 256);
  Require(In(d.Orientation, 1, 2) && d.JobOrientation == d.Orientation);
  Require(In(d.Copies, 1, 999) && d.JobCopies == d.Copies);
  // Only bits 0x02 and 0x10 may survive the walk, and 0x10 only together with Print_side 32; a
  // file with b_first=16 and side=16 must come out without it.
  Require((d.CardFlags & ~0x12) == 0 && (!(d.CardFlags & 0x10) || d.Print_side == 32));
  Require(OneOf(d.Print_side, {0, 16, 32}));
  for (const cpd::SideSettings& s : d.Side) {
    Require(OneOf(s.Print_mode, {1, 2, 3, 17, 18, 19}));
    Require(OneOf(s.Print_k_mode, {16, 17, 32, 33, 64}));
    // The last limit means the stored value is not negative when read as a LONG.
    Require(s.Print_rotate <= 1 && s.Print_ksec <= 1 && s.Print_ksec_value <= 0x7FFFFFFF);
    Require(OneOf(s.UV_mode, {16, 17, 18, 19, 64}));
    Require(In(s.UV_text, 1, 0xFFFFFE) && In(s.UV_position, 1, 2) && s.UV_backcolor <= 0xFFFFFF);
  }
  Require(OneOf(d.Encode_magnetic, {0, 16, 17}) && OneOf(d.Encode_IC, {0, 16, 17, 32, 33, 48, 49}));
  Require((d.Encode_retry <= 3 || d.Encode_retry == 255) && d.Encode_inline <= 3);
  Require(OneOf(d.Encode_coercivity, {0, 1, 255}) && d.Encode_security <= 1 && OneOf(d.Encode_sequence, {1, 4}));
  Require(d.Encode_wait <= 1 && OneOf(d.Laminate_mode, {0, 1, 255}));
  Require(d.Area_flag <= 1);
  // Counts the enabled plane 1 areas per side, index 0 for side 1 and index 1 for side 2.
  int peelOff[2] = {0, 0};
  for (const cpd::AreaEntry& a : d.Area) {
    Require(a.rc == 0 || a.rc == 1);
    // Plane and side may hold any number in a profile, so the side is tested before it serves as
    // an index.
    if (a.rc == 1 && a.plane == 1 && (a.side == 1 || a.side == 2)) Require(++peelOff[a.side - 1] <= maxAreasPerSide);
  }
  Require(In(d.Area_a0_lv, 1, 255) && In(d.Area_a1_lv3, 1, 255));
  // With a1_lv3 at least 1 and the levels never rising from lv1 to lv3, the upper limit on lv1
  // keeps all three within 1 to 255.
  Require(d.Area_a1_lv1 <= 255 && d.Area_a1_lv1 >= d.Area_a1_lv2 && d.Area_a1_lv2 >= d.Area_a1_lv3);
  Require(d.Color_flag <= 1);
  // The file holds these as 0 to 200, and the reader takes 100 off.
  for (LONG offset : {d.Color_brightness, d.Color_contrast, d.Color_hue_r, d.Color_hue_g, d.Color_hue_b})
    Require(In(offset, -100, 100));
  for (DWORD gamma : {d.Color_gamma_r, d.Color_gamma_g, d.Color_gamma_b}) Require(In(gamma, 10, 100));
  // The file's 100 for no table must have become -1 by now.
  Require(d.LUT_flag <= 1 && In(d.LUT_index, -1, 15));
  for (int n = 0; n < cpd::kLutCount; ++n) Require(Terminated(d.LUT_name[n], 32) && Terminated(d.LUT_file[n], 260));
  // One key fills all three entries, so they cannot differ.
  Require(In(d.Dither_adjust[0], 10, 30) && d.Dither_adjust[1] == d.Dither_adjust[0] &&
          d.Dither_adjust[2] == d.Dither_adjust[0]);
  Require(In(d.UV_print, 1, 3));
  for (const cpd::UvImageEntry& u : d.UV_image) {
    Require(u.rc <= 1 && Terminated(u.name, 32) && Terminated(u.file, 260));
    // The reader skips the other keys of a row whose rc is 0, so they must still be zero from the
    // initial clearing.
    if (u.rc == 0) Require(u.name[0] == 0 && u.file[0] == 0 && u.left == 0 && u.top == 0 && u.side == 0);
  }
  Require(d.Printer_flag <= 1);
  for (BYTE level : {d.Printer_ymc_level, d.Printer_k_level, d.Printer_sp1_level, d.Printer_sp2_level})
    Require(level <= 6 || level == 255);
  for (BYTE mode : {d.Printer_k_fine, d.Printer_mg_print, d.Printer_rt_standby, d.Printer_back_cool})
    Require(OneOf(mode, {0, 1, 255}));
  Require(d.Printer_rt_temp <= 4 || d.Printer_rt_temp == 255);
  for (BYTE speed : {d.Printer_rt_speedA, d.Printer_rt_speedB, d.Printer_uv_speedA, d.Printer_uv_speedB})
    Require(speed <= 5 || speed == 255);
  Require(d.Printer_cd_temp <= 5 || OneOf(d.Printer_cd_temp, {10, 255}));
  Require(d.Printer_cd_speed <= 4 || d.Printer_cd_speed == 255);
}

const std::u16string& ScratchFile() {
  // Runs once per process, so every input reuses the same file name.
  static const std::u16string name = [] {
    char path[] = "/tmp/profile-reader-fuzz-XXXXXX";
    const int fd = ::mkstemp(path);
    Require(fd >= 0);
    ::close(fd);
    // Static because the exit handler captures nothing and needs the name later. It is constructed
    // before the handler is registered, so the handler runs before the string is destroyed.
    static std::string host = path;
    std::atexit([] { ::unlink(host.c_str()); });
    return zrt::to_utf16(path);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the per-side peel-off limit, the rest is the file.
  const BYTE maxAreasPerSide = size ? data[0] % 10 : 8;
  const std::u16string& file = ScratchFile();
  // Opening for writing truncates, so nothing of a longer earlier input remains.
  FILE* out = std::fopen(zrt::to_utf8(file).c_str(), "wb");
  Require(out != nullptr);
  if (size > 1) std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);

  auto loaded = std::make_unique<cpd::DriverDevmode>();
  // A refused record may hold out-of-range values, so only an accepted one is checked. Either kind
  // goes on to the commit below.
  if (cpdui::ReadProfileKeys(file.c_str(), maxAreasPerSide, *loaded)) CheckAccepted(*loaded, maxAreasPerSide);

  // Committing touches only what a profile carries.
  auto working = std::make_unique<cpd::DriverDevmode>();
  // A recognisable pattern in every byte shows afterwards which fields the commit left alone.
  std::memset(working.get(), 0xA5, sizeof *working);
  cpdui::CommitProfile(*loaded, *working);
  Require(working->Signature == 0xA5A5A5A5 && working->UnitLock == 0xA5A5A5A5 && working->MaxAreasPerSide == 0xA5);
  // These are cleared by the commit itself, whatever the loaded record holds.
  Require(working->AdminUser == 0 && working->PrinterReservedB == 0);
  return 0;
}
