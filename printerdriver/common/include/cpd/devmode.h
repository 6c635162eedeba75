// Defaults, validity checks and the public part of the driver DEVMODE.
#pragma once

#include "cpd/devmode_layout.h"
#include "cpd/printer_access.h"

namespace cpd {

// Bits of the error mask of an input DEVMODE; 0 is a DEVMODE of this driver
// for this printer.
inline constexpr DWORD kDevmodeBadSpecVersion = 0x01;
inline constexpr DWORD kDevmodeBadDriverVersion = 0x02;
inline constexpr DWORD kDevmodeBadSize = 0x04;
inline constexpr DWORD kDevmodeBadDriverExtra = 0x08;
inline constexpr DWORD kDevmodeBadSignature = 0x10;
inline constexpr DWORD kDevmodeOtherPrinter = 0x20;

WORD GetDriverVersion();

// Fills the whole record with the defaults and the public part; the installed
// units come from the printer's port. Leaves Signature 0 for the caller to set.
BOOL InitDefaultDevmode(DevmodeWorkingRecord& record, PrinterAccess& access, const WCHAR* printerName);
// Rebuilds the 220-byte public part from the private part; without a printer
// name the device name stays empty.
void SetPublicDevmodeFields(DevmodeWorkingRecord& record, const WCHAR* printerName);

// A DEVMODE given to these checks must hold its 72-byte header and as many
// bytes as its dmSize + dmDriverExtra say; nothing beyond that is read.
BOOL IsValidDevmode(const DEVMODEW* devmode);
BOOL IsDevmodeForPrinter(const DEVMODEW* devmode, const WCHAR* printerName);
DWORD GetDevmodeErrors(const DEVMODEW* devmode, const WCHAR* printerName);
// A DEVMODE of this driver's previous private layout (dmDriverExtra 23092,
// its signature in its own last dword).
bool IsPreviousLayoutDevmode(const DEVMODEW* devmode);

// dmSize + dmDriverExtra of a DEVMODE.
size_t DevmodeExtent(const DEVMODEW* devmode);

}  // namespace cpd
