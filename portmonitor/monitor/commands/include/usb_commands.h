// The USB forms of the printer steps over the USB library, which returns
// printer status codes itself.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "printer_link.h"
#include "usbctl.h"

// Written to the printer's buffer 0x60 at the job start and, all zero, at the end.
struct UsbJobInfoBlock {
  WCHAR user[16];      // cut; no terminator at 16 characters or more
  WCHAR document[32];  // the document name cut to 32 characters
};
static_assert(sizeof(UsbJobInfoBlock) == 96);
static_assert(offsetof(UsbJobInfoBlock, document) == 32);

inline constexpr INT32 kJobInfoBuffer = 0x60;
inline constexpr INT32 kStatusModePage = 35;
inline constexpr INT32 kJobSettingsModePage = 43;
inline constexpr INT32 kEncoderModePage = 45;
inline constexpr size_t kJobSettingsPageSize = 22;

UsbJobInfoBlock MakeUsbJobInfoBlock(std::u16string_view user, std::u16string_view document);
// Writes the block, repeating unit attention at once and busy answers every 100 ms.
INT32 WriteJobInfo(const PrinterLink& link, const UsbJobInfoBlock& block);

// Mode page 43 from the items of spool record 192: one value byte per setting
// id in page order, 0xFF for an id the record does not hold.
std::array<BYTE, kJobSettingsPageSize> BuildJobSettingsPage(std::span<const BYTE> items);

// USB plane number of a spool plane record (129 to 132, 134 to 136), -1 for others.
INT32 UsbPlaneNumber(BYTE record_code);
