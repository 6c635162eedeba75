// The printer operations of the port monitors' job and card steps, one
// interface over both transports. The build chooses the transport by the
// library it links: pmcommands_net (network library) or pmcommands_usb (USB
// library). Every function sends its request once and returns a printer status
// code (0 done, positive busy, negative error); repetition while busy is the
// caller's (command_repeat.h).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "printer_status.h"
#include "win/types.h"

// The printer connection of a port's job. The port record embeds it; the job
// start fills the address fields from the port's properties.
struct PrinterLink {
  UINT64 connection;             // network: handle from P_Connect
  BYTE address[16];              // network: IPv4 in the first four bytes, or IPv6
  BYTE ipv6;                     // network: 0 IPv4, 1 IPv6
  BYTE host_adapter;             // USB: 0 to 3
  BYTE target_id;                // USB: 0 to 14
  BYTE reserved;
  UINT32 module_identity;        // USB: host adapter * 256 + target id, for the extension modules
  BYTE connection_info[104];     // network: filled by P_Connect
};
static_assert(sizeof(PrinterLink) == 136);
static_assert(offsetof(PrinterLink, connection_info) == 32);

// Card position of LinkReadPosition when no card is at a numbered position.
inline constexpr INT32 kNoCardPosition = -1;       // state bit clear
inline constexpr INT32 kNoCardStatePosition = -2;  // state bit set (card at the exit)

// Unit bytes of LinkReadUnits.
enum UnitByte : size_t {
  kUnitMagnetic = 0,     // 1 ISO, 2 JIS
  kUnitContactIc = 1,
  kUnitReserved = 2,
  kUnitContactlessIc = 3,
  kUnitTurnOver = 4,
  kUnitRemedy = 5,
  kUnitLock = 6,
  kUnitLaminator = 7,
};
inline constexpr size_t kUnitBytes = 8;
inline constexpr size_t kEncoderSettingBytes = 10;

// Job start: reach the printer (network: connect, announce the job and wait for
// the go-ahead; USB: the device check, kStatusPrinterNotFound when absent).
// The document name is cut to 32 characters. A failed network start leaves the
// connection closed.
INT32 LinkOpenJob(PrinterLink& link, std::u16string_view user, std::u16string_view document);
// Job start: the printer check after reaching it (network: a properties
// request answered with type 2 and 12 bytes, else kStatusPrinterNotFound; USB:
// the job-information block, repeated while busy or in unit attention).
INT32 LinkCheckJob(PrinterLink& link, std::u16string_view user, std::u16string_view document);
// Job end (network: close the connection; USB: the all-zero job-information block).
INT32 LinkCloseJob(PrinterLink& link);
// Whether the printer can be reached again while the job's connection is closed.
BOOL LinkProbe(PrinterLink& link, INT32* status);

INT32 LinkTestUnitReady(PrinterLink& link);
INT32 LinkLoadCard(PrinterLink& link, INT32 position, INT32 flag);
INT32 LinkMoveCard(PrinterLink& link, INT32 position, INT32 flag1, INT32 flag2);
INT32 LinkRezeroUnit(PrinterLink& link);
// One plane by its spool record code (129 to 132, 134, 135, 136); side 0 front, 1 back.
INT32 LinkImageOut(PrinterLink& link, BYTE record_code, std::span<const BYTE> plane, INT32 side);
INT32 LinkPrintOnFilm(PrinterLink& link, UINT32 panels, INT32 side);
INT32 LinkSecurityPrint(PrinterLink& link, INT32 side);
INT32 LinkRetransfer(PrinterLink& link);
INT32 LinkRetransferAndEject(PrinterLink& link);
INT32 LinkRetransferAndTurn(PrinterLink& link);
// encoder 0 contact, 1 contactless; state 0 before, 1 after the encoding.
INT32 LinkICControl(PrinterLink& link, INT32 encoder, INT32 state);
// position: the number, kNoCardPosition or kNoCardStatePosition.
INT32 LinkReadPosition(PrinterLink& link, INT32* position);
INT32 LinkReadRibbon(PrinterLink& link, BYTE* ribbon);
INT32 LinkReadUnits(PrinterLink& link, std::span<BYTE, kUnitBytes> units);
// items: the payload of spool record 192 (may be empty).
INT32 LinkSendSettings(PrinterLink& link, std::span<const BYTE> items);
INT32 LinkReadEncoderSetting(PrinterLink& link, std::span<BYTE, kEncoderSettingBytes> setting);
// Magnetic tracks: kind 7 for the JIS track; ISO tracks by their codes
// (166 to 168, 180, 196/198/199; any other code skips the track). Read lengths
// are in the buffer's capacity, out the length read.
INT32 LinkWriteMagData(PrinterLink& link, const BYTE* data, INT32 length, INT32 kind);
INT32 LinkWriteISO3TrackMagData(PrinterLink& link, INT32 code1, const BYTE* data1, INT32 length1, INT32 code2,
                                const BYTE* data2, INT32 length2, INT32 code3, const BYTE* data3, INT32 length3);
INT32 LinkReadMagData(PrinterLink& link, BYTE* buffer, INT32* length, INT32 kind);
INT32 LinkReadISO3TrackMagData(PrinterLink& link, INT32 code1, BYTE* buffer1, INT32* length1, INT32 code2,
                               BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3, INT32* length3);
// The printer identity handed to the extension modules (network: the
// connection handle; USB: the address of module_identity, filled here).
ULONG_PTR LinkModuleIdentity(PrinterLink& link);
