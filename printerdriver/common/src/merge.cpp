/*
 * Builds the DEVMODE a job will run with by laying a caller's DEVMODE over the printer's stored
 * settings. LoadAndMerge first fills a working record from the printer, then MergeDevmode adds the
 * input in three passes: range-tested public fields, tested private fields when the error mask is
 * 0, and byte ranges copied untested. A value that fails its test leaves the printer's setting
 * standing, so a bad input field costs that field and not the merge. The job fields and the public
 * part are set last, from the merged values. GetMergedDevmode is the entry point and takes one of
 * two forms, chosen by CPD_GFX_BUILD.
 */
#include "cpd/merge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "cpd/devmode.h"
#include "cpd/device_tables.h"
#include "win/errors.h"
#include "win/lasterror.h"

#ifndef CPD_GFX_BUILD
// A build that leaves the flag undefined gets the mode-driven GetMergedDevmode, which writes to a
// byte buffer; a build that sets it gets the one that fills a caller's record.
#define CPD_GFX_BUILD 0
#endif

namespace cpd {
namespace {

// The graphics driver takes a job's copies whatever the input's dmFields say.
constexpr bool kCopiesWithoutField = CPD_GFX_BUILD;

// The offset is that of the current DriverDevmode, and it is also where the bytes are written.
// SourceOffset turns it into the place to read from.
struct ByteRange {
  size_t offset;
  size_t size;
};

// Both ends are included, with whatever is declared between them: if first is at 100 and last is a
// 4-byte field at 112, the size is 112 + 4 - 100 = 16. A member later inserted between the two
// ends is therefore copied too, without a test.
#define CPD_RANGE(first, last)                                                                   \
  ByteRange {                                                                                    \
    offsetof(DriverDevmode, first),                                                              \
        offsetof(DriverDevmode, last) + sizeof(std::declval<DriverDevmode&>().last) -            \
            offsetof(DriverDevmode, first)                                                       \
  }

// Private fields taken from an input without a range test.
constexpr ByteRange kCopiedFields[] = {
    CPD_RANGE(CardPaperId, PrivateReserved1),
    CPD_RANGE(Print_side, JobReservedByte),
    CPD_RANGE(Side[0].Print_mode, Side[0].Print_k_mode),
    CPD_RANGE(Side[0].Print_rotate, Side[0].Print_ksec_value),
    CPD_RANGE(Side[0].UV_mode, Side[0].UV_mode),
    CPD_RANGE(Side[0].UV_text, Side[0].UV_text),
    CPD_RANGE(Side[1].Print_mode, Side[1].Print_k_mode),
    CPD_RANGE(Side[1].Print_rotate, Side[1].Print_ksec_value),
    CPD_RANGE(Side[1].UV_mode, Side[1].UV_mode),
    CPD_RANGE(Side[1].UV_text, Side[1].UV_text),
    CPD_RANGE(Area_flag, Area_a1_lv3),
    CPD_RANGE(Color_flag, Color_hue_b),
    CPD_RANGE(LUT_flag, LUT_file),
    CPD_RANGE(DitherMode, DitherReserved2),
    CPD_RANGE(Side[0].UV_position, Side[0].UV_position),
    CPD_RANGE(Side[1].UV_position, Side[1].UV_position),
    CPD_RANGE(Side[0].UV_backcolor, Side[0].UV_backcolor),
    CPD_RANGE(Side[1].UV_backcolor, Side[1].UV_backcolor),
    CPD_RANGE(UV_print, UV_image),
    CPD_RANGE(Printer_flag, Printer_uv_speedB),
    CPD_RANGE(PrivateReserved2, PrivateReserved2),
    CPD_RANGE(Encode_retry, Encode_inline),
    CPD_RANGE(AdminUser, Unit_ms_jis),
    CPD_RANGE(Unit_laminate, Laminate_mode),
};
#undef CPD_RANGE

// Where a copied field lies in an input of the given layout.
size_t SourceOffset(const ByteRange& r, bool previousLayout) {
  // The test looks at the start of the range only, so a range must not straddle
  // kPreviousLayoutShiftFrom. One that starts 8 bytes past that point is read from 4 bytes past it
  // in a previous-layout input.
  return previousLayout && r.offset >= kPreviousLayoutShiftFrom ? r.offset - 4 : r.offset;
}

// An input DEVMODE read only within the sizes it declares.
class InputDevmode {
 public:
  // Keeps a pointer and no copy, so the input must outlive this object. Both sizes are read here
  // once, before any field is.
  explicit InputDevmode(const DEVMODEW* dm)
      : bytes_(reinterpret_cast<const BYTE*>(dm)), publicSize_(dm->dmSize), extent_(DevmodeExtent(dm)) {}

  // A public field, when it lies within the input's dmSize.
  template <class T>
  bool Public(size_t offset, T& value) const {
    // A 2-byte field at offset 60 needs a dmSize of at least 62. On false the value is left as it
    // was, so callers give it a usable start value.
    if (offset + sizeof(T) > publicSize_) return false;
    std::memcpy(&value, bytes_ + offset, sizeof(T));
    return true;
  }
  // A field at a fixed offset; the caller has checked the extent.
  template <class T>
  T At(size_t offset) const {
    T value;
    // Copying the bytes puts no alignment demand on the input buffer.
    std::memcpy(&value, bytes_ + offset, sizeof(T));
    return value;
  }
  const BYTE* bytes() const { return bytes_; }
  size_t extent() const { return extent_; }

 private:
  const BYTE* bytes_;
  size_t publicSize_;
  size_t extent_;
};

#define CPD_PUBLIC(in, field, value) (in).Public(offsetof(DEVMODEW, field), value)
// The offset is the current layout's and gets no shift, so this fits an input of that exact layout
// only.
#define CPD_PRIVATE(in, field) \
  (in).At<decltype(std::declval<DriverDevmode&>().field)>(offsetof(DriverDevmode, field))

// A field is normally taken when its dmFields bit is set, it lies within dmSize and its value is
// one the device tables know. The variable s is reused from field to field, so each condition has
// to read it before testing it.
void MergePublicFields(DriverDevmode& dm, const InputDevmode& in, DWORD fields) {
  SHORT s = 0;
  if ((fields & DM_ORIENTATION) && CPD_PUBLIC(in, dmOrientation, s) &&
      (s == DMORIENT_PORTRAIT || s == DMORIENT_LANDSCAPE))
    dm.Orientation = static_cast<DWORD>(s);

  // The sign is tested before the cast, as -1 would otherwise be looked up as 4294967295.
  if ((fields & DM_PAPERSIZE) && CPD_PUBLIC(in, dmPaperSize, s) && s >= 0 &&
      FindPaperIndex(static_cast<DWORD>(s)) >= 0) {
    dm.PaperSize = static_cast<DWORD>(s);
    SHORT width = 0, length = 0;
    SIZE lo{}, hi{};
    GetMinPaperExtent(lo);
    GetMaxPaperExtent(hi);
    // Width and length are taken together or not at all. If either is outside the limits, the
    // paper id still changes and the stored custom size stays.
    if (s == DMPAPER_USER && CPD_PUBLIC(in, dmPaperWidth, width) && CPD_PUBLIC(in, dmPaperLength, length) &&
        width >= lo.cx && width <= hi.cx && length >= lo.cy && length <= hi.cy) {
      dm.CustomPaperWidth = static_cast<DWORD>(width);
      dm.CustomPaperLength = static_cast<DWORD>(length);
    }
  }

  DWORD media = 0;
  if ((fields & DM_MEDIATYPE) && CPD_PUBLIC(in, dmMediaType, media) && FindMediaIndex(media) >= 0)
    dm.MediaType = media;

  // A count of 0, or one above GetMaxCopies(), leaves the stored count in place.
  if ((kCopiesWithoutField || (fields & DM_COPIES)) && CPD_PUBLIC(in, dmCopies, s) && s >= 1 &&
      s <= GetMaxCopies())
    dm.Copies = static_cast<DWORD>(s);

  if ((fields & DM_COLLATE) && CPD_PUBLIC(in, dmCollate, s)) dm.Collate = static_cast<DWORD>(static_cast<LONG>(s));

  if ((fields & DM_DEFAULTSOURCE) && CPD_PUBLIC(in, dmDefaultSource, s) && s >= 0 &&
      FindBinIndex(static_cast<DWORD>(s)) >= 0)
    dm.DefaultSource = static_cast<DWORD>(s);

  SHORT x = 0, y = 0;
  // Either bit is enough to start the search, but both values must be present, since a row is
  // matched on the pair: 300 by 600 does not select a 300 by 300 row.
  if ((fields & (DM_PRINTQUALITY | DM_YRESOLUTION)) && CPD_PUBLIC(in, dmPrintQuality, x) &&
      CPD_PUBLIC(in, dmYResolution, y)) {
    // The loop runs on after a match, so the last of several equal rows wins; with no match the
    // index stays.
    for (int row = 0; row < GetResolutionCount(); ++row)
      if (static_cast<LONG>(GetResolutionX(row)) == x && static_cast<LONG>(GetResolutionY(row)) == y)
        dm.ResolutionIndex = static_cast<DWORD>(row);
  }
}

// Only for an input of this driver's exact layout (error mask 0).
void MergeValidatedFields(DriverDevmode& dm, const InputDevmode& in, PrinterAccess& access, DWORD fields) {
  PrintProcCapsInfo caps;
  // If the capabilities can't be read, the n-up, border, page order, booklet and private collate
  // settings all keep the printer's values.
  if (GetPrintProcCaps(access, kEmfPrintProcCapsValue, caps)) {
    const DWORD nup = CPD_PRIVATE(in, NupPages);
    const LONG* nupBegin = caps.NupValues;
    const LONG* nupEnd = nupBegin + caps.NupCount;
    // The page count must be one the print processor lists; with 1, 2 and 4 listed, an input of 3
    // is ignored.
    if (nup != 0 && std::find(nupBegin, nupEnd, static_cast<LONG>(nup)) != nupEnd) dm.NupPages = nup;
    if (CPD_PRIVATE(in, NupBorder) < 2) dm.NupBorder = CPD_PRIVATE(in, NupBorder);
    if (CPD_PRIVATE(in, ReversePageOrder) < 2) dm.ReversePageOrder = CPD_PRIVATE(in, ReversePageOrder);
    if (CPD_PRIVATE(in, BookletPrint) < 2) dm.BookletPrint = CPD_PRIVATE(in, BookletPrint);
    // A public dmCollate has precedence: MergePublicFields has already dealt with it, so the
    // private value counts only when DM_COLLATE is absent.
    if (!(fields & DM_COLLATE) && CPD_PRIVATE(in, Collate) < 2) dm.Collate = CPD_PRIVATE(in, Collate);
  }
  const DWORD colorFormat = CPD_PRIVATE(in, GfxColorFormat);
  if (colorFormat == 2 || colorFormat == 3) dm.GfxColorFormat = colorFormat;
  const DWORD ditherSource = CPD_PRIVATE(in, GfxDitherSource);
  if (ditherSource == 1 || ditherSource == 2) dm.GfxDitherSource = ditherSource;
  // Tests the merged dither source, not the input's, so the source has to be settled first. An
  // input with a rejected source can still set the palette if the stored source is 1.
  if (dm.GfxDitherSource == 1 && CPD_PRIVATE(in, GfxPaletteIndex) <= 3)
    dm.GfxPaletteIndex = CPD_PRIVATE(in, GfxPaletteIndex);
  const COLORADJUSTMENT adjust = CPD_PRIVATE(in, ColorAdjust);
  // The structure is taken whole or not at all, with its own size field as the test.
  if (adjust.caSize == sizeof(COLORADJUSTMENT)) dm.ColorAdjust = adjust;
  if (CPD_PRIVATE(in, LandscapeRotate270) < 2) dm.LandscapeRotate270 = CPD_PRIVATE(in, LandscapeRotate270);
  // This too looks at the merged format. The input can only bring in 2 or 3, so the mono option is
  // reached when the stored format is 0 and the input did not replace it.
  if (dm.GfxColorFormat == 0) {
    if (CPD_PRIVATE(in, GfxMonoOption) < 2) dm.GfxMonoOption = CPD_PRIVATE(in, GfxMonoOption);
  } else if (dm.GfxColorFormat == 2 || dm.GfxColorFormat == 3) {
    if (CPD_PRIVATE(in, GfxColorOption) < 2) dm.GfxColorOption = CPD_PRIVATE(in, GfxColorOption);
  }
  if (CPD_PRIVATE(in, GfxHalftoneMode) <= 2) dm.GfxHalftoneMode = CPD_PRIVATE(in, GfxHalftoneMode);
  if (CPD_PRIVATE(in, GfxOptionLevel) <= 5) dm.GfxOptionLevel = CPD_PRIVATE(in, GfxOptionLevel);
  if (CPD_PRIVATE(in, GfxOptionSwitch) < 2) dm.GfxOptionSwitch = CPD_PRIVATE(in, GfxOptionSwitch);
  if (CPD_PRIVATE(in, GfxOptionMode) <= 3) dm.GfxOptionMode = CPD_PRIVATE(in, GfxOptionMode);
  if (CPD_PRIVATE(in, GfxOptionFlag) < 2) dm.GfxOptionFlag = CPD_PRIVATE(in, GfxOptionFlag);
}

void MergeCopiedFields(DriverDevmode& dm, const InputDevmode& in, bool previousLayout) {
  // Finds the furthest byte that any range reads. An input ending before it gives nothing, so the
  // ranges are never half copied.
  size_t needed = 0;
  for (const ByteRange& r : kCopiedFields) needed = std::max(needed, SourceOffset(r, previousLayout) + r.size);
  if (in.extent() < needed) return;
  BYTE* target = reinterpret_cast<BYTE*>(&dm);
  for (const ByteRange& r : kCopiedFields)
    std::memcpy(target + r.offset, in.bytes() + SourceOffset(r, previousLayout), r.size);
}

#undef CPD_PUBLIC
#undef CPD_PRIVATE

// Loads the printer's settings and merges the input into them; false when
// there was no input.
bool LoadAndMerge(DevmodeWorkingRecord& record, const DEVMODEW* input, PrinterAccess& access,
                  const WCHAR* printerName) {
  // The printer's settings must be in the record first, because the merge overwrites just what it
  // accepts.
  LoadPrinterSettings(record, access, printerName);
  if (!input) return false;
  const DWORD mask = GetMergeErrorMask(input, access, printerName);
  // At() does no bounds test of its own; a mask of 0 stands for the exact layout, which is what
  // makes this read valid.
  if (mask == 0) record.Devmode.Signature = InputDevmode(input).At<DWORD>(offsetof(DriverDevmode, Signature));
  MergeDevmode(record, input, access, printerName, mask);
  return true;
}

}  // namespace

DWORD GetMergeErrorMask(const DEVMODEW* input, PrinterAccess& access, const WCHAR* printerName) {
  DWORD mask = GetDevmodeErrors(input, printerName);
  // From this class on, an input made for another printer does not count as an error, so its
  // private fields can still reach MergeValidatedFields.
  if (access.OsVersionClass() >= kOsClassVista) mask &= ~kDevmodeOtherPrinter;
  return mask;
}

void MergeDevmode(DevmodeWorkingRecord& record, const DEVMODEW* input, PrinterAccess& access,
                  const WCHAR* printerName, DWORD errorMask) {
  DriverDevmode& dm = record.Devmode;
  const InputDevmode in(input);
  // Stays 0 when the input is too short to hold dmFields, and then no field that depends on a bit
  // is taken.
  DWORD fields = 0;
  in.Public(offsetof(DEVMODEW, dmFields), fields);

  MergePublicFields(dm, in, fields);
  if (errorMask == 0) MergeValidatedFields(dm, in, access, fields);
  // Runs for any error mask; its own extent check decides whether the input is long enough.
  MergeCopiedFields(dm, in, IsPreviousLayoutDevmode(input));

  // The job copies and orientation follow the final values, so these lines come after the merges,
  // and the public part is set after them.
  dm.JobCopies = dm.Copies;
  dm.JobOrientation = dm.Orientation;
  SetPublicDevmodeFields(record, printerName);
}

#if !CPD_GFX_BUILD
// Returns the needed buffer size for mode 0, otherwise 1 on success and 0 on failure.
LONG GetMergedDevmode(std::span<BYTE> output, const DEVMODEW* input, PrinterAccess& access,
                      const WCHAR* printerName, DWORD mode) {
  if (mode == 0) return static_cast<LONG>(kWorkingRecordSize);
  // An empty output switches both copy requests off instead of failing, so a call can update the
  // printer without asking for data back.
  const bool copy = (mode & DM_COPY) && !output.empty();
  const bool copyRecord = (mode & kMergeCopyRecord) && !output.empty();
  // Tested before anything is loaded or saved, so a buffer that is too short leaves the printer's
  // settings untouched.
  if ((copy && output.size() < kDriverDevmodeSize) || (copyRecord && output.size() < kWorkingRecordSize)) return 0;

  std::unique_ptr<DevmodeWorkingRecord> record;
  try {
    record = std::make_unique<DevmodeWorkingRecord>();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // every caller's failure then says why
    return 0;
  }
  const bool merged = LoadAndMerge(*record, (mode & (DM_MODIFY | kMergeInput)) ? input : nullptr, access, printerName);

  if (mode & DM_UPDATE) {
    SavePrivateSettings(*record, access);
    access.BroadcastDevmodeChange(printerName);
  }
  if (copy) {
    // A true merged also means that input is not null, which the reads below depend on. This
    // branch returns the input's own bytes, not the merged record.
    if (merged && input->dmSize < kPublicDevmodeSize) {
      // An older public layout goes back in its own sizes.
      const size_t publicSize = input->dmSize;
      const size_t privateSize = std::min<size_t>(input->dmDriverExtra, kDriverExtraSize);
      std::memmove(output.data(), input, publicSize + privateSize);  // the caller may pass one buffer for both
      const WORD extra = static_cast<WORD>(privateSize);
      // The private part may have been cut to kDriverExtraSize, so the copied header has to state
      // the size really written.
      std::memcpy(output.data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
    } else {
      std::memcpy(output.data(), &record->Devmode, kDriverDevmodeSize);
    }
  }
  // When both copy flags are set this write comes second, and the output ends up holding the whole
  // record.
  if (copyRecord) std::memcpy(output.data(), record.get(), kWorkingRecordSize);
  return 1;
}
#else
// A null input is allowed and leaves the printer's own settings in the result.
BOOL GetMergedDevmode(DevmodeWorkingRecord& result, const DEVMODEW* input, PrinterAccess& access,
                      const WCHAR* printerName) {
  LoadAndMerge(result, input, access, printerName);
  return TRUE;
}
#endif

}  // namespace cpd
