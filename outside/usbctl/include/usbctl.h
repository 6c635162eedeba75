// The USB printer command library (usbctl.so / usbctl64.so).
// Every function returns a printer status code: 0 done, positive busy,
// negative sense -(0x01000000 + key*65536 + ASC*256 + ASCQ) or one of the
// library's own codes below (see outside/usbctl/README.md).
#pragma once

#include "win/types.h"

// The library's own codes, in the groups the suite's message tables know.
inline constexpr INT32 ZKCMD_BUSY_REFUSED = 1;  // the device refused the connection: busy
inline constexpr INT32 ZKCMD_INVALID_PARAMETER = INT32(0xF6FFFFFFu);
inline constexpr INT32 ZKCMD_NO_PRINTER = INT32(0xF6FFFFFEu);  // also the end of a scan
inline constexpr INT32 ZKCMD_NO_MEMORY = INT32(0xF6FFFFFDu);
inline constexpr INT32 ZKCMD_FILE_FAILED = INT32(0xF6FFFFFCu);      // a file it cannot read or write
inline constexpr INT32 ZKCMD_DEVICE_LOST = INT32(0xFDFFFFFCu);      // the device went away during a command
inline constexpr INT32 ZKCMD_MALFORMED_EXCHANGE = INT32(0xFDFFFFFDu);

// The mode pages and the bytes each call moves (0: no such page or not writable).
struct UsbctlModePage {
  INT32 page;
  UINT32 sense_size;   // header included
  UINT32 select_size;
};
inline constexpr UsbctlModePage kUsbctlModePages[] = {
    {0x23, 44, 0},  {0x28, 64, 32}, {0x2A, 14, 10},  {0x2B, 26, 22},
    {0x2C, 28, 24}, {0x2D, 104, 80}, {0x2E, 20, 16}, {0x2F, 20, 16},
};
constexpr UINT32 UsbctlModeSenseSize(INT32 page) {
  for (const auto& p : kUsbctlModePages)
    if (p.page == page) return p.sense_size;
  return 0;
}
constexpr UINT32 UsbctlModeSelectSize(INT32 page) {
  for (const auto& p : kUsbctlModePages)
    if (p.page == page) return p.select_size;
  return 0;
}

ZRT_API INT32 ZKCMD_ScanPrinter(UINT32* adapter, UINT32* target);
ZRT_API INT32 ZKCMD_ScanPrinterNext(UINT32* adapter, UINT32* target);
ZRT_API INT32 ZKCMD_CheckIfConnected(UINT32* adapter, UINT32* target);
ZRT_API INT32 ZKCMD_StandardInquiry(UINT32 ha, UINT32 t, BYTE* data256);
ZRT_API INT32 ZKCMD_TestUnitReady(UINT32 ha, UINT32 t);
ZRT_API INT32 ZKCMD_ReadPosition(UINT32 ha, UINT32 t, BYTE* record8);
ZRT_API INT32 ZKCMD_LoadCard(UINT32 ha, UINT32 t, INT32 position, INT32 turn, INT32 value, INT32 wait);
ZRT_API INT32 ZKCMD_MoveCard(UINT32 ha, UINT32 t, INT32 position, INT32 turn, INT32 value, INT32 wait);
ZRT_API INT32 ZKCMD_RezeroUnit(UINT32 ha, UINT32 t, INT32 wait);
ZRT_API INT32 ZKCMD_ImageOut(UINT32 ha, UINT32 t, const BYTE* data, UINT32 length, INT32 plane, INT32 side);
ZRT_API INT32 ZKCMD_Print(UINT32 ha, UINT32 t, INT32 panels, INT32 side, INT32 wait);
ZRT_API INT32 ZKCMD_SecurityPrint(UINT32 ha, UINT32 t, INT32 panels, INT32 side, INT32 wait);
ZRT_API INT32 ZKCMD_Retransfer(UINT32 ha, UINT32 t, INT32 wait);
ZRT_API INT32 ZKCMD_RetransferAndEject(UINT32 ha, UINT32 t, INT32 wait);
ZRT_API INT32 ZKCMD_RetransferAndTurn(UINT32 ha, UINT32 t, INT32 wait);
ZRT_API INT32 ZKCMD_ICControl(UINT32 ha, UINT32 t, INT32 encoder, INT32 state);
// A mode sense fills UsbctlModeSenseSize(page) bytes: a 4-byte mode parameter
// header, then the page (its code at offset 4). A mode select sends
// UsbctlModeSelectSize(page) bytes: the page alone, its code at offset 0.
ZRT_API INT32 ZKCMD_ModeSense(UINT32 ha, UINT32 t, INT32 control, INT32 page, BYTE* buffer);
ZRT_API INT32 ZKCMD_ModeSelect(UINT32 ha, UINT32 t, INT32 save, INT32 page, const BYTE* buffer);
ZRT_API INT32 ZKCMD_WriteBuffer(UINT32 ha, UINT32 t, INT32 mode, INT32 buffer_id, const BYTE* data, UINT32 offset,
                                UINT32 length);
ZRT_API INT32 ZKCMD_WriteMagData(UINT32 ha, UINT32 t, const BYTE* data, INT32 length, INT32 kind);
// length: in the buffer's capacity (at most 128 is used), out the track's length.
ZRT_API INT32 ZKCMD_ReadMagData(UINT32 ha, UINT32 t, BYTE* buffer128, INT32* length, INT32 kind);
ZRT_API INT32 ZKCMD_WriteISO3TrackMagData(UINT32 ha, UINT32 t, INT32 code1, const BYTE* data1, INT32 length1,
                                          INT32 code2, const BYTE* data2, INT32 length2, INT32 code3,
                                          const BYTE* data3, INT32 length3);
ZRT_API INT32 ZKCMD_ReadISO3TrackMagData(UINT32 ha, UINT32 t, INT32 code1, BYTE* buffer1, INT32* length1,
                                         INT32 code2, BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3,
                                         INT32* length3);
