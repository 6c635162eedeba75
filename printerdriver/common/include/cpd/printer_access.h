// What the DEVMODE code learns from the system about one printer, and the
// stored printer-wide settings built on it.
//
// PrinterAccess is filled by the driver module from the spooler, the registry
// and the system version; the code of this library only calls it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpd/devmode_layout.h"

namespace cpd {

inline constexpr DWORD kRegBinary = 3;
inline constexpr DWORD kPrinterAttributeDirect = 0x00000002;
inline constexpr DWORD kPrinterAttributeRawOnly = 0x00001000;
inline constexpr WCHAR kPrivateDevmodeValue[] = u"Private DevMode";
inline constexpr WCHAR kEmfPrintProcCapsValue[] = u"PrintProcCaps_NT EMF 1.006";

// The bytes of a fixed-layout record.
template <class T>
std::span<BYTE> WritableBytesOf(T& record) {
  return {reinterpret_cast<BYTE*>(&record), sizeof record};
}
template <class T>
std::span<const BYTE> BytesOf(const T& record) {
  return {reinterpret_cast<const BYTE*>(&record), sizeof record};
}

// One instance per open printer (its handle and name).
class PrinterAccess {
 public:
  virtual ~PrinterAccess() = default;

  // OsVersionClass of the running system (see ComputeOsVersionClass).
  virtual int OsVersionClass() = 0;
  // The printer's default DEVMODE (its dmSize + dmDriverExtra bytes); false
  // when the printer has none or it cannot be read.
  virtual bool GetDefaultDevmode(std::vector<BYTE>& devmode) = 0;
  // The printer's attributes (PRINTER_INFO_5); false when they cannot be read.
  virtual bool GetAttributes(DWORD& attributes) = 0;
  // The name of the printer's print processor; false when it cannot be read.
  virtual bool GetPrintProcessorName(std::u16string& name) = 0;
  // The printer's port name (PRINTER_INFO_2); false when it cannot be read.
  virtual bool GetPortName(std::u16string& name) = 0;
  // GetPrinterData: a system error code; `needed` is the stored size.
  virtual DWORD GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) = 0;
  // SetPrinterData: a system error code.
  virtual DWORD SetPrinterData(const WCHAR* valueName, DWORD type, std::span<const BYTE> data) = 0;
  // WM_DEVMODECHANGE to every top-level window, lParam the printer name,
  // abandoned for a window that does not answer within 300 ms.
  virtual void BroadcastDevmodeChange(const WCHAR* printerName) = 0;
  // Reads a value below HKEY_LOCAL_MACHINE into `data` (at most data.size()
  // bytes); false when the key or value is missing or longer than `data`.
  virtual bool ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName, std::span<BYTE> data) = 0;
};

// --- system version ---

inline constexpr DWORD kPlatformWin9x = 1;
inline constexpr DWORD kPlatformNt = 2;
inline constexpr BYTE kProductWorkstation = 1;
inline constexpr BYTE kProductDomainController = 2;
inline constexpr BYTE kProductServer = 3;

// The members of the extended version information the class depends on.
struct OsVersionInput {
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwPlatformId;
  BYTE wProductType;
};

// 101 NT 3, 102 NT 4 (2 on Windows 9x), 103 Windows 2000, 104 XP, 201/202
// Server 2003 workstation/server, 203..208 Vista to Windows 8 by workstation
// and server; later versions 207; -1 for what is none of these.
int ComputeOsVersionClass(const OsVersionInput& version);
inline constexpr int kOsClassVista = 203;

// --- printer names ---

// Copies `name` up to its first comma into `buffer` (zero-filled first, at most
// buffer.size() - 1 characters); mode 2 takes only the part after the last
// backslash. Returns the buffer, or null for a null name.
WCHAR* CopyPrinterName(std::span<WCHAR> buffer, const WCHAR* name, int mode);
// The same as a string: mode 1 keeps the server part, mode 2 gives the bare name.
std::u16string ReducePrinterName(std::u16string_view name, int mode);

// --- installed units ---

// The first byte of the unit's port value (units 1..8), read through the
// printer's port below the USB monitor's key and then the TCP/IP monitor's;
// 0 when neither has it.
DWORD GetInstalledUnit(PrinterAccess& access, std::u16string_view barePrinterName, int unit);
// One port value of the printer: its local printer key gives the port, the
// monitor key (below the monitors' root) the port's key.
BOOL ReadPortUnitValue(PrinterAccess& access, std::u16string_view barePrinterName, std::u16string_view monitorKey,
                       const WCHAR* valueName, DWORD& result);

// --- print processor ---

struct PrintProcCapsInfo {
  LONG NupValues[32];
  DWORD NupCount;
  DWORD PageOrderFlags;
  DWORD Booklet;
  DWORD MaxCopies;
};

BOOL IsRawOnlyPrinter(PrinterAccess& access, BOOL& rawOnly);
// Zero-fills `caps`; FALSE for a raw-only printer, unreadable attributes or
// print processor, a value that cannot be read or is not of level 1.
BOOL GetPrintProcCaps(PrinterAccess& access, const WCHAR* valueName, PrintProcCapsInfo& caps);
#if CPD_GFX_BUILD
// TRUE when the attributes could be read; `result` is the attribute word for
// bits 0, else 1 when any of `bits` is set.
BOOL TestPrinterAttribute(PrinterAccess& access, DWORD bits, DWORD& result);
// TRUE when the print processor can meet the job: the printer is neither
// direct nor raw-only, its port is not "FILE:", it names a print processor and
// the capability value is of level 1.
BOOL HasEmfProcessorCaps(PrinterAccess& access, const WCHAR* valueName);
#endif

// --- stored settings ---

// Fills the record with the printer's stored default DEVMODE and
// "Private DevMode", or with the defaults when either is missing or invalid.
// Always leaves a complete record carrying the signature.
BOOL LoadPrinterSettings(DevmodeWorkingRecord& record, PrinterAccess& access, const WCHAR* printerName);
#if !CPD_GFX_BUILD
// Stores the record's printer-wide tail as "Private DevMode".
BOOL SavePrivateSettings(const DevmodeWorkingRecord& record, PrinterAccess& access);
#endif

}  // namespace cpd
