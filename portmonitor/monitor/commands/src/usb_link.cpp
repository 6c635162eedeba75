// The printer operations over the USB library.
#include <algorithm>
#include <cstring>

#include "command_repeat.h"
#include "setting_items.h"
#include "usb_commands.h"

namespace {

// The library's bad-argument code: a plane record without a plane number.
constexpr INT32 kUsbBadArgument = ZKCMD_INVALID_PARAMETER;
// LinkReadUnits hands the library a 256-byte inquiry buffer and copies kUnitBytes out of it from
// byte 40 on.
constexpr size_t kInquirySize = 256, kInquiryUnitsOffset = 40;
// Mode sense buffers are as large as the library fills (header, then page).
constexpr size_t kStatusPageSize = UsbctlModeSenseSize(kStatusModePage), kStatusPageRibbonOffset = 6;
// LinkReadEncoderSetting copies its bytes from offset 21 of this page, past what precedes the
// setting.
constexpr size_t kEncoderPageSize = UsbctlModeSenseSize(kEncoderModePage), kEncoderPageSettingOffset = 21;
// Keeps the later reads inside their buffers: the ribbon is the single byte at 6, and ten setting
// bytes from 21 need a page of at least 31.
static_assert(kStatusPageSize > kStatusPageRibbonOffset && kEncoderPageSize >= kEncoderPageSettingOffset + 10);
// ZKCMD_ModeSelect gets the page as a bare pointer, so its size has to equal what the library
// takes for that page.
static_assert(UsbctlModeSelectSize(kJobSettingsModePage) == kJobSettingsPageSize);

UINT32 Ha(const PrinterLink& link) { return link.host_adapter; }
UINT32 T(const PrinterLink& link) { return link.target_id; }

// Copies at most N characters and leaves the rest of the array alone, so the caller must have
// zeroed it. Text of N characters or more fills the array and leaves no terminating zero.
template <size_t N>
void CopyCut(WCHAR (&out)[N], std::u16string_view text) {
  size_t n = std::min(text.size(), N);
  std::copy_n(text.begin(), n, out);
}

}  // namespace

UsbJobInfoBlock MakeUsbJobInfoBlock(std::u16string_view user, std::u16string_view document) {
  UsbJobInfoBlock block{};
  CopyCut(block.user, user);
  CopyCut(block.document, document);
  return block;
}

// Sends the same block again on each busy answer and returns the first code that is not busy. It
// blocks the caller for as long as the printer stays busy.
INT32 WriteJobInfo(const PrinterLink& link, const UsbJobInfoBlock& block) {
  return RepeatWhileBusy(
      [&] {
        return ZKCMD_WriteBuffer(Ha(link), T(link), 2, kJobInfoBuffer, reinterpret_cast<const BYTE*>(&block), 0,
                                 sizeof block);
      },
      true);
}

// Turns a list of setting items into the fixed page: page code, page size, then one byte for each
// id in kIds. The order of kIds is the page layout, so id 76 lands in byte 2 and id 95 in byte 21.
// For the item {70, 2, 1, 3}, id 70 has index 9 and byte 11 becomes 3.
std::array<BYTE, kJobSettingsPageSize> BuildJobSettingsPage(std::span<const BYTE> items) {
  static constexpr BYTE kIds[] = {76, 77, 78, 79, 80, 87, 85, 86, 72, 70, 74, 75, 200, 42, 41, 40, 71, 93, 94, 95};
  static_assert(std::size(kIds) + 2 == kJobSettingsPageSize);
  std::array<BYTE, kJobSettingsPageSize> page{};
  page[0] = BYTE(kJobSettingsModePage);
  page[1] = BYTE(kJobSettingsPageSize);
  for (size_t i = 0; i < std::size(kIds); ++i) {
    auto value = FindSettingValue(items, kIds[i]);
    // 0xFF marks an id that is absent or has no value bytes. Of a longer value only the first byte
    // goes in: {40, 3, 2, 0x34, 0x12} puts 0x34 in byte 17.
    page[2 + i] = value.empty() ? 0xFF : value[0];
  }
  return page;
}

// Maps a plane record's code to the library's plane number; 132 and 136 share plane 0. The -1 for
// other codes must not reach the library, and LinkImageOut stops it.
INT32 UsbPlaneNumber(BYTE record_code) {
  switch (record_code) {
    case 129: return 3;
    case 130: return 2;
    case 131: return 1;
    case 132: case 136: return 0;
    case 135: return 4;
    case 134: return 5;
    default: return -1;
  }
}

// Over USB nothing is opened here: the call only asks whether the printer is connected, and a
// nonzero answer means yes. Both names are ignored; LinkCheckJob is what writes them to the
// printer.
INT32 LinkOpenJob(PrinterLink& link, std::u16string_view, std::u16string_view) {
  UINT32 ha = Ha(link), t = T(link);  // copies: the library may change them
  return ZKCMD_CheckIfConnected(&ha, &t) != 0 ? 0 : kStatusPrinterNotFound;
}

INT32 LinkCheckJob(PrinterLink& link, std::u16string_view user, std::u16string_view document) {
  return WriteJobInfo(link, MakeUsbJobInfoBlock(user, document));
}

// Overwrites the job information with an all-zero block, which clears the user and document that
// LinkCheckJob wrote.
INT32 LinkCloseJob(PrinterLink& link) { return WriteJobInfo(link, UsbJobInfoBlock{}); }

// The status is stored on failure too, so a caller that gets FALSE can still tell why. Pass null
// if only the answer matters.
BOOL LinkProbe(PrinterLink& link, INT32* status) {
  INT32 s = LinkOpenJob(link, {}, {});
  if (status) *status = s;
  return s == 0;
}

INT32 LinkTestUnitReady(PrinterLink& link) { return ZKCMD_TestUnitReady(Ha(link), T(link)); }

INT32 LinkLoadCard(PrinterLink& link, INT32 position, INT32 flag) {
  return ZKCMD_LoadCard(Ha(link), T(link), position, flag, 0, 1);
}

INT32 LinkMoveCard(PrinterLink& link, INT32 position, INT32 flag1, INT32 flag2) {
  return ZKCMD_MoveCard(Ha(link), T(link), position, flag1, flag2, 1);
}

INT32 LinkRezeroUnit(PrinterLink& link) { return ZKCMD_RezeroUnit(Ha(link), T(link), 1); }

// Both checks come before the library call, so a refused plane sends no command. Without the size
// check the cast would cut the length: 4294967296 bytes would be announced as 0.
INT32 LinkImageOut(PrinterLink& link, BYTE record_code, std::span<const BYTE> plane, INT32 side) {
  INT32 number = UsbPlaneNumber(record_code);
  if (number < 0 || plane.size() > UINT32_MAX) return kUsbBadArgument;
  return ZKCMD_ImageOut(Ha(link), T(link), plane.data(), UINT32(plane.size()), number, side);
}

// The panels are a bit mask that goes through unchanged; 1 | 4 | 32 arrives as 37.
INT32 LinkPrintOnFilm(PrinterLink& link, UINT32 panels, INT32 side) {
  return ZKCMD_Print(Ha(link), T(link), INT32(panels), side, 1);
}

INT32 LinkSecurityPrint(PrinterLink& link, INT32 side) { return ZKCMD_SecurityPrint(Ha(link), T(link), 2, side, 1); }
INT32 LinkRetransfer(PrinterLink& link) { return ZKCMD_Retransfer(Ha(link), T(link), 1); }
INT32 LinkRetransferAndEject(PrinterLink& link) { return ZKCMD_RetransferAndEject(Ha(link), T(link), 1); }
INT32 LinkRetransferAndTurn(PrinterLink& link) { return ZKCMD_RetransferAndTurn(Ha(link), T(link), 1); }

INT32 LinkICControl(PrinterLink& link, INT32 encoder, INT32 state) {
  return ZKCMD_ICControl(Ha(link), T(link), encoder, state);
}

// Bit 0x04 of byte 0 says that there is no station to report, and bit 0x01 of byte 1 then picks
// between the two no-card values. Otherwise byte 7 is the station: a record with byte 0 at 0 and
// byte 7 at 3 gives 3. On failure *position keeps its old value.
INT32 LinkReadPosition(PrinterLink& link, INT32* position) {
  BYTE record[8] = {};
  INT32 status = ZKCMD_ReadPosition(Ha(link), T(link), record);
  if (status == 0 && position)
    *position = (record[0] & 0x04) ? ((record[1] & 0x01) ? kNoCardStatePosition : kNoCardPosition)
                                   : INT32(record[7]);
  return status;
}

// Writes *ribbon only on success, so the caller must look at the status before using it.
INT32 LinkReadRibbon(PrinterLink& link, BYTE* ribbon) {
  BYTE page[kStatusPageSize] = {};
  INT32 status = ZKCMD_ModeSense(Ha(link), T(link), 0, kStatusModePage, page);
  if (status == 0 && ribbon) *ribbon = page[kStatusPageRibbonOffset];
  return status;
}

INT32 LinkReadUnits(PrinterLink& link, std::span<BYTE, kUnitBytes> units) {
  BYTE inquiry[kInquirySize] = {};
  INT32 status = ZKCMD_StandardInquiry(Ha(link), T(link), inquiry);
  if (status == 0) std::memcpy(units.data(), inquiry + kInquiryUnitsOffset, kUnitBytes);
  return status;
}

INT32 LinkSendSettings(PrinterLink& link, std::span<const BYTE> items) {
  auto page = BuildJobSettingsPage(items);
  return ZKCMD_ModeSelect(Ha(link), T(link), 0, kJobSettingsModePage, page.data());
}

INT32 LinkReadEncoderSetting(PrinterLink& link, std::span<BYTE, kEncoderSettingBytes> setting) {
  BYTE page[kEncoderPageSize] = {};
  INT32 status = ZKCMD_ModeSense(Ha(link), T(link), 0, kEncoderModePage, page);
  if (status == 0) std::memcpy(setting.data(), page + kEncoderPageSettingOffset, kEncoderSettingBytes);
  return status;
}

INT32 LinkWriteMagData(PrinterLink& link, const BYTE* data, INT32 length, INT32 kind) {
  return ZKCMD_WriteMagData(Ha(link), T(link), data, length, kind);
}

INT32 LinkWriteISO3TrackMagData(PrinterLink& link, INT32 code1, const BYTE* data1, INT32 length1, INT32 code2,
                                const BYTE* data2, INT32 length2, INT32 code3, const BYTE* data3, INT32 length3) {
  return ZKCMD_WriteISO3TrackMagData(Ha(link), T(link), code1, data1, length1, code2, data2, length2, code3, data3,
                                     length3);
}

INT32 LinkReadMagData(PrinterLink& link, BYTE* buffer, INT32* length, INT32 kind) {
  return ZKCMD_ReadMagData(Ha(link), T(link), buffer, length, kind);
}

INT32 LinkReadISO3TrackMagData(PrinterLink& link, INT32 code1, BYTE* buffer1, INT32* length1, INT32 code2,
                               BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3, INT32* length3) {
  return ZKCMD_ReadISO3TrackMagData(Ha(link), T(link), code1, buffer1, length1, code2, buffer2, length2, code3,
                                    buffer3, length3);
}

// Returns the address of the field, not the number in it, so the result holds only while this link
// object exists and stays in place. The number joins both parts of the address: adapter 1 and
// target 2 give 258.
ULONG_PTR LinkModuleIdentity(PrinterLink& link) {
  link.module_identity = Ha(link) * 256 + T(link);
  return reinterpret_cast<ULONG_PTR>(&link.module_identity);
}
