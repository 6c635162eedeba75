// The merge of a caller's DEVMODE into the printer's stored settings. Every
// DEVMODE that enters a driver goes through it.
#pragma once

#include <span>

#include "cpd/devmode_layout.h"
#include "cpd/printer_access.h"

namespace cpd {

// Mode flags of GetMergedDevmode besides DM_UPDATE, DM_COPY and DM_MODIFY.
inline constexpr DWORD kMergeCopyRecord = 0x1000;  // output the whole working record
inline constexpr DWORD kMergeInput = 0x2000;       // merge the input, as DM_MODIFY

// The error mask GetMergedDevmode merges an input with: GetDevmodeErrors, with
// the device name not checked from Windows Vista on.
DWORD GetMergeErrorMask(const DEVMODEW* input, PrinterAccess& access, const WCHAR* printerName);

// Merges `input` into the record field by field with range checks and rebuilds
// the public part. The validated private fields are taken only when
// `errorMask` is 0; the copied ones when the input reaches them, read at the
// previous layout's offsets for a DEVMODE of that layout.
void MergeDevmode(DevmodeWorkingRecord& record, const DEVMODEW* input, PrinterAccess& access,
                  const WCHAR* printerName, DWORD errorMask);

#if !CPD_GFX_BUILD
// Loads the printer's settings, merges `input` (DM_MODIFY or kMergeInput),
// stores the printer-wide tail and announces it (DM_UPDATE), and copies the
// result out: DM_COPY the 23316-byte DEVMODE (an input of an older public
// layout in its own sizes), kMergeCopyRecord the 23476-byte record.
// Returns 23476 for mode 0, 1 on success, 0 when the working record cannot be
// allocated or `output` is smaller than the form asked for.
LONG GetMergedDevmode(std::span<BYTE> output, const DEVMODEW* input, PrinterAccess& access,
                      const WCHAR* printerName, DWORD mode);
#else
// The graphics driver's form: the printer's settings with `input` (if any)
// merged, as a whole working record. Stores nothing.
BOOL GetMergedDevmode(DevmodeWorkingRecord& result, const DEVMODEW* input, PrinterAccess& access,
                      const WCHAR* printerName);
#endif

}  // namespace cpd
