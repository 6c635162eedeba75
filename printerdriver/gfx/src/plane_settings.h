// What the page plane builder takes from the job's DEVMODE, and the small
// records it writes besides the planes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cpd/devmode_layout.h"
#include "cpdplanes/page_planes.h"
#include "spool_stream.h"

namespace cpdgfx {

// The host path of a 260-character path field of the DEVMODE (up to its first
// zero); empty for an empty or unmappable path.
std::string HostPathOf(std::u16string_view windowsPath);

// The security pattern file: the system folder's
// "\SPOOL\DRIVERS\X64\3\cpdhelp.ks", as a Windows path.
std::u16string SecurityPatternPath();

// The card's sides and passes as the job's DEVMODE sets them.
cpd::planes::CardSettings CardSettingsOf(const cpd::DriverDevmode& dm);

// The plane builder's settings from the job's DEVMODE; paths are host paths.
cpd::planes::PageSettings PlaneSettingsOf(const cpd::DriverDevmode& dm);

// The items of record 192, in their order; empty when none applies.
std::vector<spool_stream::PrinterSettingItem> PrinterSettingItems(const cpd::DriverDevmode& dm);

// The header value of record 135 for a side (1 front, 2 back).
uint32_t UvRecordValue(const cpd::DriverDevmode& dm, int side, bool turned);

// Record 208 for a failing file: its code and the DEVMODE's path of it.
spool_stream::FileErrorRecord FileErrorOf(const cpd::DriverDevmode& dm, uint32_t code, bool fromUvImage, int index);

}  // namespace cpdgfx
