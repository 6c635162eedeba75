// The network command layer: one function per printer request over the
// network library. Each sends its request with the next request number, waits
// at most 60000 ms for the reply and returns a printer status code.
#pragma once

#include <span>

#include "netctl.h"
#include "printer_link.h"

inline constexpr UINT32 kRequestCounterStart = 0x12340000;
inline constexpr INT32 kReplyWaitMs = 60000;
inline constexpr INT32 kConnectWaitMs = 2000;
inline constexpr size_t kReplyBufferSize = 512;
inline constexpr size_t kMagneticReplyBufferSize = 1024;
inline constexpr size_t kItemRequestSize = 512;

// Command kinds of the result conversion; only 1, 11, 12, 21 to 23 and 42
// convert differently.
enum NetCommandKind : INT32 {
  kNetConnect = 1,
  kNetSendJob = 2,
  kNetGoAhead = 3,
  kNetKeepAlive = 4,
  kNetClose = 5,
  kNetRequest = 6,  // card, print, encoder and magnetic requests
  kNetBuildInfoRequest = 11,
  kNetBuildSettingRequest = 12,
  kNetSettingReply = 21,
  kNetPropertyReply = 22,
  kNetStatusReply = 23,
  kNetPositionReply = 42,
};

// The next number of the process-wide request counter (atomic; the first is
// 0x12340001).
UINT32 NextRequestNumber();

INT32 NetResultToStatus(INT32 kind, INT32 result, INT32 detail);

// ISO track code to the network's track kind (code - 144), 0 for other codes.
INT32 IsoTrackKind(INT32 code);

INT32 ConnectAndSendJob(NETCTL_CONN* conn, const BYTE* address16, INT32 ipv6, BYTE* info104, const WCHAR* user,
                        const WCHAR* document);
INT32 CmdClose(NETCTL_CONN conn);
INT32 CmdTestUnitReady(NETCTL_CONN conn);
INT32 CmdRezeroUnit(NETCTL_CONN conn);
INT32 CmdLoadCard(NETCTL_CONN conn, INT32 position, INT32 flag);
INT32 CmdMoveCard(NETCTL_CONN conn, INT32 position, INT32 flag1, INT32 flag2);
INT32 CmdPrintOnFilm(NETCTL_CONN conn, UINT32 panels, INT32 side);
INT32 CmdSecurityPrint(NETCTL_CONN conn, INT32 side);
INT32 CmdRetransferAndTurn(NETCTL_CONN conn);
INT32 CmdRetransferAndEject(NETCTL_CONN conn);
INT32 CmdRetransfer(NETCTL_CONN conn);
INT32 CmdICControl(NETCTL_CONN conn, INT32 encoder, INT32 state);
INT32 CmdWriteMagData(NETCTL_CONN conn, const BYTE* data, INT32 length, INT32 kind);
INT32 CmdWriteISO3TrackMagData(NETCTL_CONN conn, INT32 code1, const BYTE* data1, INT32 len1, INT32 code2,
                               const BYTE* data2, INT32 len2, INT32 code3, const BYTE* data3, INT32 len3);
INT32 CmdReadMagData(NETCTL_CONN conn, BYTE* buffer, INT32* length, INT32 kind);
INT32 CmdReadISO3TrackMagData(NETCTL_CONN conn, INT32 code1, BYTE* buffer1, INT32* length1, INT32 code2,
                              BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3, INT32* length3);
// items: the PrinterSettingItems of spool record 192.
INT32 CmdSendSettingValues(NETCTL_CONN conn, const BYTE* items, size_t length);
// The port UI waits less than a job does: its user is looking at the sheet.
INT32 CmdReadUnitProperties(NETCTL_CONN conn, BYTE* result8, INT32 reply_wait_ms = kReplyWaitMs);

// Requests the card sequence and the job start send with the same conventions.
// Plane code: 1, 2, 4, 8, 0x40 or 0x20.
INT32 CmdImageOut(NETCTL_CONN conn, const BYTE* data, INT32 length, INT32 plane_code, INT32 side);
// position as LinkReadPosition gives it.
INT32 CmdReadPosition(NETCTL_CONN conn, INT32* position);
// Status item 13 (the ribbon type).
INT32 CmdReadRibbonStatus(NETCTL_CONN conn, BYTE* ribbon);
// Setting item 1 (the 10-byte encoder setting).
INT32 CmdReadEncoderSetting(NETCTL_CONN conn, BYTE* setting10);
// The job start's printer check: property item 13 answered with type 2 and 12 bytes.
INT32 CmdCheckPrinter(NETCTL_CONN conn);

// A connection test while the job's connection is closed: the probe's handle
// takes the link's connection field.
BOOL ProbePrinter(PrinterLink& link, INT32* status);

// Plane code of a spool plane record (129 to 132, 134 to 136), 0 for others.
INT32 NetPlaneCode(BYTE record_code);
