// The printer operations over the network command layer.
#include <string>

#include "net_commands.h"

namespace {

// Applies to the document name only; the user name is passed on whole.
constexpr size_t kShortDocumentChars = 32;

// Copies the text because a string view need not end in a terminator, while the command layer
// takes plain pointers. The limit counts UTF-16 units: a name of 40 keeps its first 32.
std::u16string Terminated(std::u16string_view text, size_t max_chars) {
  return std::u16string(text.substr(0, std::min(text.size(), max_chars)));
}

}  // namespace

// The two copies must outlive the call, which works on their c_str pointers.
INT32 LinkOpenJob(PrinterLink& link, std::u16string_view user, std::u16string_view document) {
  std::u16string u(user), d = Terminated(document, kShortDocumentChars);
  INT32 status = ConnectAndSendJob(&link.connection, link.address, link.ipv6, link.connection_info, u.c_str(),
                                   d.c_str());
  // The start's own status is returned; the result of this close is dropped so that it cannot hide
  // the cause.
  if (status != 0) CmdClose(link.connection);
  return status;
}

// The names are unused here, as LinkOpenJob has already sent them. Any failure, a busy answer
// included, becomes kStatusPrinterNotFound, so a caller sees no positive code to repeat on.
INT32 LinkCheckJob(PrinterLink& link, std::u16string_view, std::u16string_view) {
  return CmdCheckPrinter(link.connection) == 0 ? 0 : kStatusPrinterNotFound;
}

// The handle is passed by value, so the link still holds the old number after the close;
// LinkOpenJob or LinkProbe replaces it.
INT32 LinkCloseJob(PrinterLink& link) { return CmdClose(link.connection); }

BOOL LinkProbe(PrinterLink& link, INT32* status) { return ProbePrinter(link, status); }

INT32 LinkTestUnitReady(PrinterLink& link) { return CmdTestUnitReady(link.connection); }

INT32 LinkLoadCard(PrinterLink& link, INT32 position, INT32 flag) {
  return CmdLoadCard(link.connection, position, flag);
}

INT32 LinkMoveCard(PrinterLink& link, INT32 position, INT32 flag1, INT32 flag2) {
  return CmdMoveCard(link.connection, position, flag1, flag2);
}

INT32 LinkRezeroUnit(PrinterLink& link) { return CmdRezeroUnit(link.connection); }

INT32 LinkImageOut(PrinterLink& link, BYTE record_code, std::span<const BYTE> plane, INT32 side) {
  // The length travels as an INT32, and a larger plane would turn negative in the cast. It is
  // refused as result -3, which gives status 0xFBFFFFFD.
  if (plane.size() > size_t(INT32_MAX)) return NetResultToStatus(kNetRequest, -3, 0);
  // An unknown record has no plane code; the library refuses it as a bad argument.
  return CmdImageOut(link.connection, plane.data(), INT32(plane.size()), NetPlaneCode(record_code), side);
}

INT32 LinkPrintOnFilm(PrinterLink& link, UINT32 panels, INT32 side) {
  return CmdPrintOnFilm(link.connection, panels, side);
}

INT32 LinkSecurityPrint(PrinterLink& link, INT32 side) { return CmdSecurityPrint(link.connection, side); }
INT32 LinkRetransfer(PrinterLink& link) { return CmdRetransfer(link.connection); }
INT32 LinkRetransferAndEject(PrinterLink& link) { return CmdRetransferAndEject(link.connection); }
INT32 LinkRetransferAndTurn(PrinterLink& link) { return CmdRetransferAndTurn(link.connection); }

INT32 LinkICControl(PrinterLink& link, INT32 encoder, INT32 state) {
  return CmdICControl(link.connection, encoder, state);
}

INT32 LinkReadPosition(PrinterLink& link, INT32* position) { return CmdReadPosition(link.connection, position); }
INT32 LinkReadRibbon(PrinterLink& link, BYTE* ribbon) { return CmdReadRibbonStatus(link.connection, ribbon); }

// The fixed span size guarantees room for the eight bytes copied on success. The reply wait is the
// default of 60000 ms.
INT32 LinkReadUnits(PrinterLink& link, std::span<BYTE, kUnitBytes> units) {
  return CmdReadUnitProperties(link.connection, units.data());
}

// Empty items still send a request, one that holds no settings.
INT32 LinkSendSettings(PrinterLink& link, std::span<const BYTE> items) {
  return CmdSendSettingValues(link.connection, items.data(), items.size());
}

INT32 LinkReadEncoderSetting(PrinterLink& link, std::span<BYTE, kEncoderSettingBytes> setting) {
  return CmdReadEncoderSetting(link.connection, setting.data());
}

INT32 LinkWriteMagData(PrinterLink& link, const BYTE* data, INT32 length, INT32 kind) {
  return CmdWriteMagData(link.connection, data, length, kind);
}

INT32 LinkWriteISO3TrackMagData(PrinterLink& link, INT32 code1, const BYTE* data1, INT32 length1, INT32 code2,
                                const BYTE* data2, INT32 length2, INT32 code3, const BYTE* data3, INT32 length3) {
  return CmdWriteISO3TrackMagData(link.connection, code1, data1, length1, code2, data2, length2, code3, data3,
                                  length3);
}

// On return the length is 0 unless the reply held a track of this kind.
INT32 LinkReadMagData(PrinterLink& link, BYTE* buffer, INT32* length, INT32 kind) {
  return CmdReadMagData(link.connection, buffer, length, kind);
}

// The tracks are independent: one that is skipped or absent from the reply has length 0 while the
// others are still filled.
INT32 LinkReadISO3TrackMagData(PrinterLink& link, INT32 code1, BYTE* buffer1, INT32* length1, INT32 code2,
                               BYTE* buffer2, INT32* length2, INT32 code3, BYTE* buffer3, INT32* length3) {
  return CmdReadISO3TrackMagData(link.connection, code1, buffer1, length1, code2, buffer2, length2, code3, buffer3,
                                 length3);
}

// Gives the handle's value, not an address, so it has to be fetched again after each new connect.
ULONG_PTR LinkModuleIdentity(PrinterLink& link) { return ULONG_PTR(link.connection); }
