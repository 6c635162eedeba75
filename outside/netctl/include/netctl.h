// The network printer command library (netctl.so / netctl64.so).
// P_* results: 0 success; -1 printer sense 0x00KKAAQQ in *detail; -2 a
// Windows socket error number in *detail (below); P_Connect 1 refused (busy);
// P_CheckReply 9 no usable reply, -5 no reply in time; -3 a bad argument; -6 a
// malformed message from the printer (see outside/netctl/README.md).
#pragma once

#include "win/types.h"

// The socket error numbers netctl reports in the detail of a -2.
inline constexpr INT32 NETCTL_WSAENOTSOCK = 10038;       // unknown or closed handle
inline constexpr INT32 NETCTL_WSAEAFNOSUPPORT = 10047;   // address family not served
inline constexpr INT32 NETCTL_WSAECONNRESET = 10054;     // the connection was lost
inline constexpr INT32 NETCTL_WSAENOBUFS = 10055;        // no memory for the request
inline constexpr INT32 NETCTL_WSAENOTCONN = 10057;       // the handle's connection is closed
inline constexpr INT32 NETCTL_WSAETIMEDOUT = 10060;      // no answer in time
inline constexpr INT32 NETCTL_WSAECONNREFUSED = 10061;   // nothing listens there
inline constexpr INT32 NETCTL_WSAEHOSTUNREACH = 10065;   // no emulated printer has that address

inline constexpr INT32 NETCTL_REPLY_TIMEOUT = -5;
inline constexpr INT32 NETCTL_MALFORMED_MESSAGE = -6;

typedef UINT64 NETCTL_CONN;

ZRT_API INT32 P_Connect(NETCTL_CONN* conn, INT32 protocol, INT32* detail, INT32 ipv6, const BYTE* address16,
                        BYTE* info104, INT32 wait_ms);
ZRT_API INT32 P_Close(NETCTL_CONN conn, INT32* detail);
ZRT_API INT32 P_SendPrintJob(NETCTL_CONN conn, INT32* detail, const WCHAR* user, const WCHAR* document);
ZRT_API INT32 P_CheckGoAhead(NETCTL_CONN conn, INT32* detail, INT32* value);
ZRT_API INT32 P_KeepAlive(NETCTL_CONN conn, INT32* detail);
// The reply to the last request: at most 1024 bytes after P_ReadMG, else 512.
ZRT_API INT32 P_CheckReply(NETCTL_CONN conn, INT32* detail, UINT32* value, INT32* reply_type, BYTE* reply,
                           INT32* reply_length, INT32 timeout_ms);

ZRT_API INT32 P_TestUnitReady(NETCTL_CONN conn, INT32* detail, UINT32* seq);
ZRT_API INT32 P_RezeroUnit(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 wait);
ZRT_API INT32 P_LoadCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 position, INT32 turn, INT32 value,
                         INT32 wait);
ZRT_API INT32 P_MoveCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 position, INT32 turn, INT32 value,
                         INT32 wait);
ZRT_API INT32 P_ImageOut(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* data, INT32 length,
                         INT32 plane_bit, INT32 side);
ZRT_API INT32 P_PrintOnFilm(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 panels, INT32 side, INT32 wait);
ZRT_API INT32 P_SecurityPrint(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 panels, INT32 side, INT32 wait);
ZRT_API INT32 P_PrintOnCard(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 mode, INT32 turn, INT32 zero1,
                            INT32 zero2, INT32 wait);
ZRT_API INT32 P_ICControl(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 encoder, INT32 state);
ZRT_API INT32 P_WriteMG(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 kind1, INT32 length1, const BYTE* data1,
                        INT32 kind2, INT32 length2, const BYTE* data2, INT32 kind3, INT32 length3,
                        const BYTE* data3);
ZRT_API INT32 P_ReadMG(NETCTL_CONN conn, INT32* detail, UINT32* seq, INT32 kind1, INT32 kind2, INT32 kind3);
ZRT_API INT32 P_ReadPosition(NETCTL_CONN conn, INT32* detail, UINT32* seq);
ZRT_API INT32 P_FlushStatusReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag);
ZRT_API INT32 P_FlushSettingReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag1,
                                INT32 flag2);
ZRT_API INT32 P_FlushSettingValue(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag1,
                                  INT32 flag2);
ZRT_API INT32 P_FlushPropertyReq(NETCTL_CONN conn, INT32* detail, UINT32* seq, const BYTE* request, INT32 flag);

// Item requests in a 512-byte request buffer.
ZRT_API INT32 U_Set1stPrinterInfo(INT32 id, BYTE* request512);
ZRT_API INT32 U_SetNextPrinterInfo(INT32 id, BYTE* request512);
// type: the value's byte count (1 to 32).
ZRT_API INT32 U_Set1stSettingValue(INT32 id, INT32 type, const BYTE* value, BYTE* request512);
ZRT_API INT32 U_SetNextSettingValue(INT32 id, INT32 type, const BYTE* value, BYTE* request512);
ZRT_API INT32 U_InitializeSettingValue(BYTE* request512);

// Printer list: count (u32) at byte 4; printer k: name (10 bytes) at
// 22 + 104k, 16-byte address at 80 + 104k.
ZRT_API INT32 U_OpenPrinterList(void** list);
ZRT_API INT32 U_FreePrinterList(void** list);
ZRT_API INT32 P_RefreshPrinterList(INT32 ipv6, void** list, INT32* value, INT32 timeout_ms);
