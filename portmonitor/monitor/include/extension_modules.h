// The calling convention of the port monitors' extension modules, loaded by
// name for one call at a time. Shared with the modules.
#pragma once

#include "win/types.h"

// Module files (found in the installed module folders only) and entry names.
inline constexpr char16_t kUserModuleNet[] = u"netpm_ex.DLL";
inline constexpr char16_t kUserModuleUsb[] = u"usbpm_ex.DLL";
inline constexpr char16_t kStatusModuleNet[] = u"netpm_st.DLL";
inline constexpr char16_t kStatusModuleUsb[] = u"usbpm_st.DLL";
inline constexpr char kUserModuleEntry[] = "UserPort";
inline constexpr char kStatusModuleEntry[] = "PrinterStatus";

inline constexpr size_t kPrinterInfoItemBytes = 10;

// printer: TCP/IP the connection handle's value; USB the address of a UINT32
//   holding host adapter * 256 + target id.
// status: a 32-bit value set to 0 before the call; the monitor does not read it.
// info: the 10-byte printer-information item read just before the call.
// data, length: "UserPort" the user data and its length; "PrinterStatus" the
//   card's final status code (zero-extended into the pointer) and 0.
using ExtensionModuleEntry = INT32 (*)(ULONG_PTR printer, INT32* status, BYTE* info, const void* data, DWORD length);

// Results.
inline constexpr INT32 kModuleDone = 0;
inline constexpr INT32 kModuleRepeat = 4097;  // repeat the card
inline constexpr INT32 kModuleCancel = 4098;  // cancel the job
