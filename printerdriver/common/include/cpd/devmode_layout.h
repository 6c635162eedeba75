// Byte layout of the driver DEVMODE and of the working record both drivers use.
// The DEVMODE is stored by applications and the spooler and crosses processes,
// so every offset below is part of the format.
//
// Fields that the settings profile stores are named after its section and key,
// joined by an underscore (Print_side is section Print, key side).
#pragma once

#include <cstddef>

#include "win/devmode.h"
#include "win/types.h"

namespace cpd {

// Fixes the byte format of print settings: a 220-byte public DEVMODE, 23096 private bytes after it
// and, in the working record only, a 160-byte printer-wide tail. The structs are plain data
// without pointers, so a record can be copied as bytes. Member order, integer widths and array
// lengths produce the offsets, and the static_asserts compare them with literal numbers, so an
// accidental shift stops the build. Changing a size or an offset makes a new layout, and DEVMODEs
// stored in the old one must then be read at their own offsets, as for the 23092-byte private
// part.
inline constexpr DWORD kDevmodeSignature = 0x28116119;
inline constexpr WORD kDriverVersion = 0x0100;
inline constexpr WORD kPublicDevmodeSize = 220;
inline constexpr WORD kDriverExtraSize = 23096;
// The private part before UvErrorIndex was added: every field from Printer_flag
// on lies 4 bytes earlier.
inline constexpr WORD kPreviousDriverExtraSize = 23092;
// Offset of Printer_flag in today's layout. A field at or past it is read 4 bytes earlier in a
// previous-layout DEVMODE: Signature, at 23312 here, lies at 23308 there, the last dword of its
// 23312 bytes.
inline constexpr size_t kPreviousLayoutShiftFrom = 23104;
inline constexpr size_t kDriverDevmodeSize = 23316;
inline constexpr size_t kPrinterWideTailSize = 160;
// 23316 + 160; the tail starts right where the DEVMODE ends.
inline constexpr size_t kWorkingRecordSize = 23476;

// Array lengths are part of the format: one more area would move everything behind Area by 28
// bytes.
inline constexpr int kAreaCount = 8;
inline constexpr int kLutCount = 16;
inline constexpr int kUvImageCount = 8;

// One card side (A front, B back); side B follows side A.
struct SideSettings {
  BYTE Print_mode;    // PanelMode
  BYTE Print_k_mode;  // resin black use
  BYTE Padding0[2];
  DWORD Print_rotate;
  DWORD Print_ksec;
  DWORD Print_ksec_value;
  BYTE UV_mode;
  BYTE Padding1[3];
  COLORREF UV_text;
  BYTE SideReserved[4160];
  BYTE UV_position;  // UV.positionF / UV.positionB
  BYTE Padding2[3];
  COLORREF UV_backcolor;  // UV.backcolorF / UV.backcolorB
};
static_assert(sizeof(SideSettings) == 4192);

// Printing area; right and bottom hold width and height, all in dots at 300 dpi.
struct AreaEntry {
  LONG rc;
  LONG left;
  LONG top;
  // A width, not an edge: left 100 and right 200 cover dots 100 to 299.
  LONG right;
  LONG bottom;
  LONG plane;
  LONG side;
};
static_assert(sizeof(AreaEntry) == 28);

struct UvImageEntry {
  DWORD rc;
  // 64 bytes here and 520 in file, at 2 bytes a character; the four DWORDs bring the entry to 600.
  WCHAR name[32];
  WCHAR file[260];
  DWORD left;
  DWORD top;
  DWORD side;
};
static_assert(sizeof(UvImageEntry) == 600);

struct DriverDevmode {
  DEVMODEW dmPublic;
  DWORD JobCopies;
  DWORD JobOrientation;
  DWORD CardPaperId;
  DWORD PrivateReserved1;
  // Eight single bytes from here to MaxAreasPerSide fill 236 to 243, so Side starts aligned at 244
  // without padding.
  BYTE Print_side;
  BYTE CardFlags;
  BYTE Encode_magnetic;
  BYTE Encode_IC;
  BYTE JobReservedByte;
  BYTE FixedDotPage;
  BYTE GfxRunFlag;
  BYTE MaxAreasPerSide;
  // Side B's fields lie 4192 bytes after side A's, as UV_mode at 260 and 4452 shows.
  SideSettings Side[2];
  DWORD Area_flag;
  AreaEntry Area[kAreaCount];
  DWORD Area_a0_lv;
  DWORD Area_a1_lv1;
  DWORD Area_a1_lv2;
  DWORD Area_a1_lv3;
  DWORD Color_flag;
  LONG Color_brightness;
  LONG Color_contrast;
  DWORD Color_gamma_r;
  DWORD Color_gamma_g;
  DWORD Color_gamma_b;
  LONG Color_hue_r;
  LONG Color_hue_g;
  LONG Color_hue_b;
  DWORD LUT_flag;
  LONG LUT_index;
  // 1024 bytes of names, then 8320 of files: 8916 + 1024 + 8320 = 18260, where DitherMode begins.
  WCHAR LUT_name[kLutCount][32];
  WCHAR LUT_file[kLutCount][260];
  DWORD DitherMode;
  DWORD DitherReserved1[2];
  DWORD Dither_adjust[3];
  DWORD DitherReserved2[3];
  DWORD UV_print;
  UvImageEntry UV_image[kUvImageCount];
  // The dword the previous layout lacks; it sits at 23100, and what follows is what moved by 4.
  DWORD UvErrorIndex;
  DWORD Printer_flag;
  BYTE Printer_ymc_level;
  BYTE Printer_k_level;
  BYTE Printer_sp1_level;
  BYTE Printer_sp2_level;
  BYTE PrinterReservedA;
  BYTE Printer_k_fine;
  BYTE PrinterReservedB;
  BYTE PrinterReservedC;
  BYTE Printer_mg_print;
  BYTE Printer_rt_standby;
  BYTE Printer_rt_temp;
  BYTE Printer_rt_speedA;
  BYTE Printer_rt_speedB;
  BYTE Printer_cd_temp;
  BYTE Printer_cd_speed;
  BYTE Printer_back_cool;
  BYTE Printer_uv_speedA;
  BYTE Printer_uv_speedB;
  BYTE Padding0[2];
  DWORD PrivateReserved2;
  BYTE Encode_retry;
  BYTE Encode_coercivity;
  BYTE Encode_security;
  BYTE Encode_sequence;
  BYTE Encode_wait;
  BYTE Encode_inline;
  BYTE Padding1[2];
  DWORD AdminUser;
  DWORD Unit_turnover;
  DWORD Unit_remedy;
  DWORD Unit_ic_conless;
  DWORD Unit_ic_contact;  // 0 none, 1 ISO, 2 JIS
  DWORD Unit_mg_iso;
  DWORD Unit_ms_jis;
  DWORD UnitLock;
  DWORD Unit_laminate;
  DWORD Unit_setting;
  DWORD PrivateReserved3;
  BYTE Laminate_mode;
  BYTE Padding2[3];
  DWORD PaperSize;
  DWORD MediaType;
  DWORD DefaultSource;
  DWORD Orientation;
  DWORD Copies;
  DWORD NupPages;
  DWORD NupBorder;
  DWORD ReversePageOrder;
  DWORD BookletPrint;
  DWORD Collate;
  DWORD CustomPaperWidth;
  DWORD CustomPaperLength;
  DWORD GfxColorFormat;
  DWORD ResolutionIndex;
  DWORD GfxPaletteIndex;
  DWORD GfxPatternIndex;
  COLORADJUSTMENT ColorAdjust;
  DWORD LandscapeRotate270;
  DWORD GfxMonoOption;
  DWORD GfxColorOption;
  DWORD GfxHalftoneMode;
  DWORD GfxDitherSource;
  DWORD GfxOptionLevel;
  DWORD GfxOptionSwitch;
  DWORD GfxOptionMode;
  DWORD GfxOptionFlag;
  // Kept last, so that it sits in the final dword of the DEVMODE, as in the previous layout.
  DWORD Signature;
};

// The printer-wide settings behind the DEVMODE, stored as "Private DevMode".
struct PrinterWideTail {
  DEVHTINFO DevHtInfo;
  DWORD TailReserved;
  // Row index into a table such as kNupOptionValues, not the value itself: row 1 stands for 2.
  DWORD NupOptionIndex;
  DWORD PageOrderOptionIndex;
  DWORD CollateOptionIndex;
  DWORD CopiesOptionIndex;
  DWORD Tray2PaperIndex;
  DWORD Tray1PaperIndex;
};

struct DevmodeWorkingRecord {
  DriverDevmode Devmode;
  PrinterWideTail Tail;
};

// 23316 is not a multiple of 8, so a member with 8-byte alignment, such as a pointer in a 64-bit
// build, would change this size and fail here.
static_assert(sizeof(DriverDevmode) == kDriverDevmodeSize);
static_assert(sizeof(PrinterWideTail) == kPrinterWideTailSize);
static_assert(sizeof(DevmodeWorkingRecord) == kWorkingRecordSize);
static_assert(kPublicDevmodeSize + kDriverExtraSize == kDriverDevmodeSize);

// The field's own text is the message, so a failed check names what moved. A field without a line
// is held by its neighbours alone; two of equal size between checked offsets can trade places and
// still compile, so keep their order by hand.
#define CPD_AT(field, offset) static_assert(offsetof(DriverDevmode, field) == (offset), #field)
CPD_AT(JobCopies, 220);
CPD_AT(JobOrientation, 224);
CPD_AT(CardPaperId, 228);
CPD_AT(PrivateReserved1, 232);
CPD_AT(Print_side, 236);
CPD_AT(CardFlags, 237);
CPD_AT(Encode_magnetic, 238);
CPD_AT(Encode_IC, 239);
CPD_AT(JobReservedByte, 240);
CPD_AT(FixedDotPage, 241);
CPD_AT(GfxRunFlag, 242);
CPD_AT(MaxAreasPerSide, 243);
CPD_AT(Side[0].Print_mode, 244);
CPD_AT(Side[0].Print_k_mode, 245);
CPD_AT(Side[0].Print_rotate, 248);
CPD_AT(Side[0].Print_ksec, 252);
CPD_AT(Side[0].Print_ksec_value, 256);
CPD_AT(Side[0].UV_mode, 260);
CPD_AT(Side[0].UV_text, 264);
CPD_AT(Side[0].SideReserved, 268);
CPD_AT(Side[0].UV_position, 4428);
CPD_AT(Side[0].UV_backcolor, 4432);
CPD_AT(Side[1].Print_mode, 4436);
CPD_AT(Side[1].Print_k_mode, 4437);
CPD_AT(Side[1].Print_rotate, 4440);
CPD_AT(Side[1].Print_ksec, 4444);
CPD_AT(Side[1].Print_ksec_value, 4448);
CPD_AT(Side[1].UV_mode, 4452);
CPD_AT(Side[1].UV_text, 4456);
CPD_AT(Side[1].SideReserved, 4460);
CPD_AT(Side[1].UV_position, 8620);
CPD_AT(Side[1].UV_backcolor, 8624);
CPD_AT(Area_flag, 8628);
CPD_AT(Area, 8632);
// The last of eight areas: 8632 + 196 + 24 = 8852, and its 4 bytes end where Area_a0_lv starts.
CPD_AT(Area[7].side, 8632 + 28 * 7 + 24);
CPD_AT(Area_a0_lv, 8856);
CPD_AT(Area_a1_lv1, 8860);
CPD_AT(Area_a1_lv3, 8868);
CPD_AT(Color_flag, 8872);
CPD_AT(Color_brightness, 8876);
CPD_AT(Color_contrast, 8880);
CPD_AT(Color_gamma_r, 8884);
CPD_AT(Color_gamma_b, 8892);
CPD_AT(Color_hue_r, 8896);
CPD_AT(Color_hue_b, 8904);
CPD_AT(LUT_flag, 8908);
CPD_AT(LUT_index, 8912);
CPD_AT(LUT_name, 8916);
CPD_AT(LUT_file, 9940);
CPD_AT(DitherMode, 18260);
CPD_AT(DitherReserved1, 18264);
CPD_AT(Dither_adjust, 18272);
CPD_AT(DitherReserved2, 18284);
CPD_AT(UV_print, 18296);
CPD_AT(UV_image, 18300);
CPD_AT(UV_image[0].name, 18304);
CPD_AT(UV_image[0].file, 18368);
CPD_AT(UV_image[0].left, 18888);
CPD_AT(UV_image[0].top, 18892);
CPD_AT(UV_image[0].side, 18896);
// 22500, so the eighth entry ends at 23100.
CPD_AT(UV_image[7].rc, 18300 + 600 * 7);
CPD_AT(UvErrorIndex, 23100);
// Must equal kPreviousLayoutShiftFrom, which is written out as a number of its own.
CPD_AT(Printer_flag, 23104);
CPD_AT(Printer_ymc_level, 23108);
CPD_AT(PrinterReservedA, 23112);
CPD_AT(Printer_k_fine, 23113);
CPD_AT(Printer_mg_print, 23116);
CPD_AT(Printer_cd_temp, 23121);
CPD_AT(Printer_uv_speedB, 23125);
CPD_AT(PrivateReserved2, 23128);
CPD_AT(Encode_retry, 23132);
CPD_AT(Encode_inline, 23137);
CPD_AT(AdminUser, 23140);
CPD_AT(Unit_turnover, 23144);
CPD_AT(Unit_ic_contact, 23156);
CPD_AT(Unit_ms_jis, 23164);
CPD_AT(UnitLock, 23168);
CPD_AT(Unit_laminate, 23172);
CPD_AT(Unit_setting, 23176);
CPD_AT(PrivateReserved3, 23180);
CPD_AT(Laminate_mode, 23184);
CPD_AT(PaperSize, 23188);
CPD_AT(MediaType, 23192);
CPD_AT(DefaultSource, 23196);
CPD_AT(Orientation, 23200);
CPD_AT(Copies, 23204);
CPD_AT(NupPages, 23208);
CPD_AT(NupBorder, 23212);
CPD_AT(ReversePageOrder, 23216);
CPD_AT(BookletPrint, 23220);
CPD_AT(Collate, 23224);
CPD_AT(CustomPaperWidth, 23228);
CPD_AT(CustomPaperLength, 23232);
CPD_AT(GfxColorFormat, 23236);
CPD_AT(ResolutionIndex, 23240);
CPD_AT(GfxPaletteIndex, 23244);
CPD_AT(GfxPatternIndex, 23248);
CPD_AT(ColorAdjust, 23252);
CPD_AT(LandscapeRotate270, 23276);
CPD_AT(GfxMonoOption, 23280);
CPD_AT(GfxColorOption, 23284);
CPD_AT(GfxHalftoneMode, 23288);
CPD_AT(GfxDitherSource, 23292);
CPD_AT(GfxOptionLevel, 23296);
CPD_AT(GfxOptionSwitch, 23300);
CPD_AT(GfxOptionMode, 23304);
CPD_AT(GfxOptionFlag, 23308);
CPD_AT(Signature, 23312);
#undef CPD_AT

// Offsets count from the start of the working record, so TailReserved is 23316 + 132 = 23448.
#define CPD_TAIL_AT(field, offset) \
  static_assert(offsetof(DevmodeWorkingRecord, Tail) + offsetof(PrinterWideTail, field) == (offset), #field)
CPD_TAIL_AT(DevHtInfo, 23316);
CPD_TAIL_AT(TailReserved, 23448);
CPD_TAIL_AT(NupOptionIndex, 23452);
CPD_TAIL_AT(PageOrderOptionIndex, 23456);
CPD_TAIL_AT(CollateOptionIndex, 23460);
CPD_TAIL_AT(CopiesOptionIndex, 23464);
CPD_TAIL_AT(Tray2PaperIndex, 23468);
CPD_TAIL_AT(Tray1PaperIndex, 23472);
#undef CPD_TAIL_AT

}  // namespace cpd
