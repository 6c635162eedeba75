// The USB printer command library (usbctl.so / usbctl64.so).
// Every function returns a printer status code: 0 done, positive busy,
// negative sense -(0x01000000 + key*65536 + ASC*256 + ASCQ) or a library
// error -(0x04000000 + n) (see outside/usbctl/README.md).
#pragma once

#include "win/types.h"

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
// Pages 35 (8 bytes), 43 (22 bytes) and 45 (104 bytes).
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
