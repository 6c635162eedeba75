/*
 * Builds the driver's default DEVMODE record, derives its public Windows part from the private
 * settings, and checks DEVMODEs that come from elsewhere. The private fields are the source:
 * SetPublicDevmodeFields wipes and rewrites dmPublic from them, so it has to run after the private
 * values are in place. The checks compare versions, sizes and a signature, and match the printer
 * by its bare name. They read as many bytes as the header declares, so the caller must know that
 * the memory is that long.
 */
#include "cpd/devmode.h"

#include <algorithm>
#include <cstring>

#include "cpd/device_tables.h"
#include "cpd/option_tables.h"
#include "cpd/text_copy.h"

namespace cpd {
namespace {

constexpr DWORD kPublicFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_MEDIATYPE;
// Pins the mask to a known value. DM_NUP and DM_COLLATE are absent because SetPublicDevmodeFields
// adds them depending on the options; scale, duplex and TrueType option are filled in there
// without being announced.
static_assert(kPublicFields == 0x02002F0F);

// Gamma and reference white are in units of 1/10000, so these values mean gamma 1.0 and no
// adjustment.
constexpr COLORADJUSTMENT kDefaultColorAdjust = {sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000,
                                                 0, 0, 0, 0};

constexpr DEVHTINFO kDefaultDevHtInfo = {
    HT_FLAG_HAS_BLACK_DYE,
    HT_PATSIZE_8x8_M,
    0,
    {
        {6810, 3050, 0},     // red
        {2260, 6550, 0},     // green
        {1810, 500, 0},      // blue
        {2000, 2450, 65534}, // cyan
        {5210, 2100, 0},     // magenta
        {4750, 5100, 0},     // yellow
        {3324, 3474, 10000}, // alignment white
        10000, 10000, 10000, // gamma
        1422, 952,           // magenta and yellow in cyan dye
        787, 495,            // cyan and yellow in magenta dye
        324, 248,            // cyan and magenta in yellow dye
    },
};

// Unit numbers of the installed-unit fields that the defaults read.
struct UnitField {
  int unit;
  DWORD DriverDevmode::*field;
};
// The numbers select the port value that GetInstalledUnit reads. Unit 7 is not among them, so the
// defaults do not query it.
constexpr UnitField kDefaultUnits[] = {
    {1, &DriverDevmode::Unit_turnover}, {2, &DriverDevmode::Unit_remedy}, {3, &DriverDevmode::Unit_ic_conless},
    {4, &DriverDevmode::Unit_ic_contact}, {5, &DriverDevmode::Unit_mg_iso}, {6, &DriverDevmode::Unit_ms_jis},
    {8, &DriverDevmode::Unit_laminate},
};

void InitSide(SideSettings& side) {
  side.Print_mode = 3;
  side.Print_k_mode = 17;
  side.UV_mode = 16;
  side.UV_text = 0x00010101;
  side.UV_position = 1;
}

DWORD ReadDword(const BYTE* at) {
  DWORD v;
  // The signature may lie at an address that is not a multiple of four in a caller's buffer, hence
  // the copy.
  std::memcpy(&v, at, sizeof v);
  return v;
}

bool NamesAgree(const DEVMODEW* devmode, const WCHAR* printerName) {
  if (!printerName) return true;
  // dmDeviceName may fill its array without a terminator, so the read is bounded. Mode 2 drops the
  // server part on both sides, which lets "\\server\Card" agree with "Card".
  const std::u16string a = ReducePrinterName(BoundedText(devmode->dmDeviceName, CCHDEVICENAME), 2);
  const std::u16string b = ReducePrinterName(printerName, 2);
  // dmDeviceName keeps at most 31 characters of a name, so a longer printer name can only be
  // compared over the shorter length.
  const size_t n = std::min(a.size(), b.size());
  return a.compare(0, n, b, 0, n) == 0;
}

}  // namespace

WORD GetDriverVersion() { return kDriverVersion; }

size_t DevmodeExtent(const DEVMODEW* devmode) {
  // Widened before adding, because two WORDs can sum to 131070, more than a WORD holds.
  return static_cast<size_t>(devmode->dmSize) + devmode->dmDriverExtra;
}

BOOL InitDefaultDevmode(DevmodeWorkingRecord& record, PrinterAccess& access, const WCHAR* printerName) {
  // Fields not assigned below rely on this zero, and so does any padding in the record.
  std::memset(&record, 0, sizeof record);
  const std::u16string bareName = printerName ? ReducePrinterName(printerName, 2) : std::u16string();
  DriverDevmode& dm = record.Devmode;

  dm.JobCopies = 1;
  dm.JobOrientation = DMORIENT_LANDSCAPE;
  dm.CardPaperId = DMPAPER_USER;
  dm.Print_side = 16;
  dm.FixedDotPage = 1;
  dm.MaxAreasPerSide = 8;
  InitSide(dm.Side[0]);
  InitSide(dm.Side[1]);
  for (AreaEntry& area : dm.Area) {
    area.plane = -1;
    area.side = -1;
  }
  dm.Area_a0_lv = 80;
  dm.Area_a1_lv1 = 225;
  dm.Area_a1_lv2 = 160;
  dm.Area_a1_lv3 = 160;
  dm.Color_gamma_r = dm.Color_gamma_g = dm.Color_gamma_b = 10;
  dm.LUT_index = -1;
  dm.DitherMode = 1;
  for (DWORD& adjust : dm.Dither_adjust) adjust = 20;
  dm.UV_print = 1;
  // Sets a run of neighbouring byte fields to 255 in one go; the + 1 takes in Printer_uv_speedB
  // itself. This depends on the member order in DriverDevmode: a field inserted between the two
  // ends would be set to 255 as well.
  std::memset(&dm.Printer_ymc_level, 0xFF, offsetof(DriverDevmode, Printer_uv_speedB) + 1 -
                                                offsetof(DriverDevmode, Printer_ymc_level));
  dm.Encode_retry = 255;
  dm.Encode_coercivity = 255;
  dm.Encode_security = 0;
  dm.Encode_sequence = 1;
  dm.Encode_wait = 0;
  dm.Encode_inline = 1;
  // Each entry can cost several spooler and registry reads. A unit that is not found gives 0, the
  // same as one stored as 0.
  for (const UnitField& u : kDefaultUnits) dm.*u.field = GetInstalledUnit(access, bareName, u.unit);
  dm.Laminate_mode = 255;
  dm.PaperSize = DMPAPER_USER;
  dm.MediaType = DMMEDIA_STANDARD;
  dm.DefaultSource = DMBIN_CASSETTE;
  dm.Orientation = DMORIENT_LANDSCAPE;
  dm.Copies = 1;

  const int paperRow = FindPaperIndex(DMPAPER_USER);
  SIZE custom{};
  // Copies 560 by 875 from the table. `custom` starts at zero because the call leaves it alone
  // when the row is missing.
  GetPaperRowSize(paperRow, custom);
  dm.CustomPaperWidth = static_cast<DWORD>(custom.cx);
  dm.CustomPaperLength = static_cast<DWORD>(custom.cy);

  dm.GfxColorFormat = 3;
  dm.ResolutionIndex = 0;
  dm.GfxPaletteIndex = 1;
  dm.GfxPatternIndex = 1;
  dm.ColorAdjust = kDefaultColorAdjust;
  dm.GfxMonoOption = 1;
  dm.GfxHalftoneMode = 1;
  dm.GfxDitherSource = 1;

  PrinterWideTail& tail = record.Tail;
  tail.DevHtInfo = kDefaultDevHtInfo;
  tail.NupOptionIndex = 1;
  tail.PageOrderOptionIndex = 1;
  tail.CollateOptionIndex = 1;
  tail.CopiesOptionIndex = 1;
  // The tray fields hold table rows, whereas PaperSize and CardPaperId above hold paper ids.
  tail.Tray2PaperIndex = static_cast<DWORD>(paperRow);
  tail.Tray1PaperIndex = static_cast<DWORD>(paperRow);

  // Comes last, since it reads the paper, resolution, N-up and collate settings assigned above.
  SetPublicDevmodeFields(record, printerName);
  return TRUE;
}

void SetPublicDevmodeFields(DevmodeWorkingRecord& record, const WCHAR* printerName) {
  DriverDevmode& dm = record.Devmode;
  DEVMODEW& pub = dm.dmPublic;
  std::memset(&pub, 0, sizeof pub);
  // The public name keeps the server part and is cut to 31 characters. Without a printer name it
  // stays empty.
  if (printerName)
    CopyBoundedText(ReducePrinterName(printerName, 1), CCHDEVICENAME - 1, pub.dmDeviceName);

  // A paper id the table lacks can only come from a damaged stored DEVMODE: it
  // is shown with the custom size and no form name.
  const int paperRow = FindPaperIndex(dm.PaperSize);
  SIZE size{static_cast<LONG>(dm.CustomPaperWidth), static_cast<LONG>(dm.CustomPaperLength)};
  // For the custom paper this yields the same stored width and length again; a fixed paper would
  // replace them with its table size.
  if (paperRow >= 0) GetPaperSize(record, paperRow, size);

  pub.dmSpecVersion = DM_SPECVERSION;
  pub.dmDriverVersion = GetDriverVersion();
  pub.dmSize = kPublicDevmodeSize;
  pub.dmDriverExtra = kDriverExtraSize;
  pub.dmFields = kPublicFields;
  pub.dmOrientation = static_cast<SHORT>(dm.Orientation);
  pub.dmPaperSize = static_cast<SHORT>(dm.PaperSize);
  pub.dmPaperLength = static_cast<SHORT>(size.cy);
  pub.dmPaperWidth = static_cast<SHORT>(size.cx);
  pub.dmScale = 100;
  pub.dmCopies = static_cast<SHORT>(dm.Copies);
  pub.dmDefaultSource = static_cast<SHORT>(dm.DefaultSource);
  // A positive dmPrintQuality is a resolution in dots per inch, so row 0 gives 300 here and in
  // dmYResolution.
  pub.dmPrintQuality = static_cast<SHORT>(GetResolutionX(static_cast<int>(dm.ResolutionIndex)));
  pub.dmYResolution = static_cast<SHORT>(GetResolutionY(static_cast<int>(dm.ResolutionIndex)));
  pub.dmColor = DMCOLOR_COLOR;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmTTOption = DMTT_BITMAP;
  pub.dmMediaType = DMMEDIA_STANDARD;

  // The option index is translated to its value first. With value 1 the driver reports one page
  // per sheet and leaves DM_NUP unset; for other values DMNUP_SYSTEM leaves the page arrangement
  // to the print system.
  if (GetOptionValue(kNupOptionValues, record.Tail.NupOptionIndex) == 1) {
    pub.dmNup = DMNUP_ONEUP;
  } else {
    pub.dmFields |= DM_NUP;
    pub.dmNup = DMNUP_SYSTEM;
  }
  if (GetOptionValue(kCollateOptionValues, record.Tail.CollateOptionIndex) == 1) {
    pub.dmFields &= ~DM_COLLATE;
    pub.dmCollate = DMCOLLATE_FALSE;
  } else {
    pub.dmFields |= DM_COLLATE;
    pub.dmCollate = static_cast<SHORT>(dm.Collate);
  }
  if (paperRow >= 0) GetPaperName(paperRow, pub.dmFormName);
}

BOOL IsValidDevmode(const DEVMODEW* devmode) {
  if (!devmode) return FALSE;
  // The sizes are tested before the signature is read. Only when both match is the signature's
  // fixed offset known to lie within the declared extent.
  if (devmode->dmSpecVersion != DM_SPECVERSION || devmode->dmDriverVersion != kDriverVersion ||
      devmode->dmSize != kPublicDevmodeSize || devmode->dmDriverExtra != kDriverExtraSize)
    return FALSE;
  return ReadDword(reinterpret_cast<const BYTE*>(devmode) + offsetof(DriverDevmode, Signature)) == kDevmodeSignature;
}

BOOL IsDevmodeForPrinter(const DEVMODEW* devmode, const WCHAR* printerName) {
  // The validity test comes first because it handles a null DEVMODE, which the name comparison
  // would dereference. A null printer name skips the comparison.
  return IsValidDevmode(devmode) && NamesAgree(devmode, printerName);
}

// Collects every mismatch instead of stopping at the first. Unlike IsValidDevmode, it needs a
// non-null DEVMODE.
DWORD GetDevmodeErrors(const DEVMODEW* devmode, const WCHAR* printerName) {
  DWORD mask = 0;
  if (devmode->dmSpecVersion != DM_SPECVERSION) mask |= kDevmodeBadSpecVersion;
  if (devmode->dmDriverVersion != kDriverVersion) mask |= kDevmodeBadDriverVersion;
  if (devmode->dmSize != kPublicDevmodeSize) mask |= kDevmodeBadSize;
  if (devmode->dmDriverExtra != kDriverExtraSize) mask |= kDevmodeBadDriverExtra;
  // The signature is sought in the last four bytes of the declared extent, so other layouts can be
  // tested too: sizes 220 and 1000 put it at offset 1216. With fewer than four extra bytes the
  // read would fall into the public part, so that counts as a bad signature.
  if (devmode->dmDriverExtra < 4 ||
      ReadDword(reinterpret_cast<const BYTE*>(devmode) + DevmodeExtent(devmode) - 4) != kDevmodeSignature)
    mask |= kDevmodeBadSignature;
  if (!NamesAgree(devmode, printerName)) mask |= kDevmodeOtherPrinter;
  return mask;
}

bool IsPreviousLayoutDevmode(const DEVMODEW* devmode) {
  // Only the old extra size sets this layout apart, and versions are not compared. The size tests
  // run first so that the signature is read at the old layout's end.
  return devmode->dmSize == kPublicDevmodeSize && devmode->dmDriverExtra == kPreviousDriverExtraSize &&
         ReadDword(reinterpret_cast<const BYTE*>(devmode) + DevmodeExtent(devmode) - 4) == kDevmodeSignature;
}

}  // namespace cpd
