/*
 * Reads what the system knows about a printer: its stored settings, its print processor's
 * capabilities, the units recorded for its port, and the class of the Windows version. All access
 * goes through PrinterAccess, so the code runs the same against a real printer or an in-memory
 * one. Stored settings come in two parts, a default DEVMODE and a private tail kept as printer
 * data, and LoadPrinterSettings uses them only when both are acceptable. Unit lookups go from the
 * printer's name to its port, and from there to the port's key under a monitor.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "cpd/devmode.h"
#include "cpd/printer_access.h"
#include "cpd/text_copy.h"
#include "port_registry_names.h"
#include "win/errors.h"

namespace cpd {
namespace {

// Counts the terminator, so a name keeps at most 259 characters.
constexpr size_t kPrinterNameChars = 260;
constexpr char16_t kPrintersKeyPath[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr WCHAR kPortValue[] = u"Port";

// Unit numbers and their port values.
constexpr const WCHAR* kUnitValues[] = {
    port_registry::kUnitTurnoverValue,  port_registry::kUnitRemedyValue, port_registry::kUnitIcConlessValue,
    port_registry::kUnitIcContactValue, port_registry::kUnitMgIsoValue,  port_registry::kUnitMgJisValue,
    port_registry::kUnitLockValue,      port_registry::kUnitLaminateValue,
};

std::u16string PortsKey(std::u16string_view monitorName) {
  std::u16string key(monitorName);
  key += u'\\';
  key += port_registry::kPortsKeyName;
  return key;
}

// Product type classes of one version: workstation, server, or neither.
int ByProduct(BYTE productType, int workstation, int server) {
  if (productType == kProductWorkstation) return workstation;
  if (productType == kProductDomainController || productType == kProductServer) return server;
  return -1;
}

}  // namespace

// Within major version 6 the classes rise with the minor version, and a server is one above its
// workstation, so callers can compare them by order. A combination that is not recognised gives
// -1.
int ComputeOsVersionClass(const OsVersionInput& v) {
  switch (v.dwMajorVersion) {
    case 3:
      return 101;
    case 4:
      if (v.dwPlatformId == kPlatformNt) return 102;
      if (v.dwPlatformId == kPlatformWin9x) return 2;
      return -1;
    case 5:
      // Minor version 0 gives 103 and 2 is split by product; the others, such as 5.1, give 104.
      if (v.dwMinorVersion == 0) return 103;
      if (v.dwMinorVersion == 2) return ByProduct(v.wProductType, 201, 202);
      return 104;
    case 6:
      if (v.dwMinorVersion <= 2) {
        // Version 6.1 has base 203 + 2 = 205, so a workstation is 205 and a server 206.
        const int base = 203 + 2 * static_cast<int>(v.dwMinorVersion);
        return ByProduct(v.wProductType, base, base + 1);
      }
      return 207;
    default:
      // Takes in major version 10 and later, with no split by product.
      return 207;
  }
}

// For \\srv\Card,x mode 2 gives Card, and another mode gives \\srv\Card. The server part goes
// first, so in mode 2 a comma before the last backslash has no effect.
std::u16string ReducePrinterName(std::u16string_view name, int mode) {
  if (mode == 2) {
    const size_t slash = name.rfind(u'\\');
    if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  }
  // Without a comma, find returns the largest size_t, and min then picks the length limit.
  name = name.substr(0, std::min(name.find(u','), kPrinterNameChars - 1));
  return std::u16string(name);
}

WCHAR* CopyPrinterName(std::span<WCHAR> buffer, const WCHAR* name, int mode) {
  // The whole buffer is cleared even for a null name, so no earlier text remains when null is
  // returned.
  std::fill(buffer.begin(), buffer.end(), u'\0');
  if (!name) return nullptr;
  CopyBoundedText(ReducePrinterName(name, mode), buffer.size(), buffer);
  return buffer.data();
}

// Two lookups: the printer's key names its port, then the monitor's key for that port holds the
// value. The monitorKey has to include the ports key already, as PortsKey builds it. A failure
// before the second lookup leaves result untouched.
BOOL ReadPortUnitValue(PrinterAccess& access, std::u16string_view barePrinterName, std::u16string_view monitorKey,
                       const WCHAR* valueName, DWORD& result) {
  if (barePrinterName.empty()) return FALSE;
  std::u16string printerKey(kPrintersKeyPath);
  printerKey += u'\\';
  printerKey += barePrinterName;
  // At most 255 bytes into a zeroed buffer, so the port name always ends.
  std::array<WCHAR, 128> port{};
  if (!access.ReadMachineValue(printerKey, kPortValue, WritableBytesOf(port).first(255)))
    return FALSE;
  const std::u16string_view portName = BoundedText(port.data(), port.size());
  if (portName.empty()) return FALSE;

  std::u16string portKey(port_registry::kMonitorsKeyPath);
  portKey += u'\\';
  portKey += monitorKey;
  portKey += u'\\';
  portKey += portName;
  // The stored value may be shorter than a DWORD; a single byte fills just the low byte, and this
  // keeps the others zero.
  result = 0;
  return access.ReadMachineValue(portKey, valueName, WritableBytesOf(result));
}

// Units count from 1. A return of 0 can mean a stored 0, an unknown unit or no value found.
DWORD GetInstalledUnit(PrinterAccess& access, std::u16string_view barePrinterName, int unit) {
  if (unit < 1 || unit > static_cast<int>(std::size(kUnitValues))) return 0;
  const WCHAR* valueName = kUnitValues[unit - 1];
  for (const char16_t* monitor : {port_registry::kUsbMonitorName, port_registry::kTcpIpMonitorName}) {
    DWORD value = 0;
    // The first monitor that has the value decides, even when it is 0, so USB goes before TCP/IP.
    // Just the low byte is kept.
    if (ReadPortUnitValue(access, barePrinterName, PortsKey(monitor), valueName, value)) return value & 0xFF;
  }
  return 0;
}

// The return value says whether the attributes could be read; the answer itself is in rawOnly,
// which is unchanged on failure.
BOOL IsRawOnlyPrinter(PrinterAccess& access, BOOL& rawOnly) {
  DWORD attributes = 0;
  if (!access.GetAttributes(attributes)) return FALSE;
  rawOnly = (attributes & kPrinterAttributeRawOnly) ? TRUE : FALSE;
  return TRUE;
}

namespace {

// PRINTPROCESSOR_CAPS_1 (level, n-up options, page-order flags, copies) of a
// printer that names a print processor; false unless it is of level 1.
bool ReadProcessorCaps(PrinterAccess& access, const WCHAR* valueName, std::array<DWORD, 4>& value) {
  std::u16string processor;
  if (!access.GetPrintProcessorName(processor) || processor.empty()) return false;
  // Zeros make a short value harmless to read: a missing level stays 0 and fails the test for 1.
  value = {};
  DWORD needed = 0;
  return access.GetPrinterData(valueName, WritableBytesOf(value), needed) == ERROR_SUCCESS && value[0] == 1;
}

}  // namespace

BOOL GetPrintProcCaps(PrinterAccess& access, const WCHAR* valueName, PrintProcCapsInfo& caps) {
  // Cleared before the first test, so a FALSE return leaves no old capabilities behind.
  caps = {};
  BOOL rawOnly = FALSE;
  if (!IsRawOnlyPrinter(access, rawOnly) || rawOnly) return FALSE;
  std::array<DWORD, 4> value;
  if (!ReadProcessorCaps(access, valueName, value)) return FALSE;
  // Bit n stands for n + 1 pages per sheet: 0b1011 gives 1, 2 and 4, with a count of 3.
  for (int bit = 0; bit < 32; ++bit)
    if (value[1] & (1u << bit)) caps.NupValues[caps.NupCount++] = bit + 1;
  caps.PageOrderFlags = value[2];
  caps.Booklet = (value[2] & 2) ? 1 : 0;
  caps.MaxCopies = value[3];
  return TRUE;
}

#if CPD_GFX_BUILD
BOOL TestPrinterAttribute(PrinterAccess& access, DWORD bits, DWORD& result) {
  DWORD attributes = 0;
  if (!access.GetAttributes(attributes)) return FALSE;
  // With no bits asked for, the result is the whole attribute word; otherwise it is 1 if at least
  // one of the bits is set.
  result = bits == 0 ? attributes : ((attributes & bits) ? 1 : 0);
  return TRUE;
}

BOOL HasEmfProcessorCaps(PrinterAccess& access, const WCHAR* valueName) {
  DWORD excluded = 0;
  if (!TestPrinterAttribute(access, kPrinterAttributeDirect | kPrinterAttributeRawOnly, excluded) || excluded)
    return FALSE;
  std::u16string port;
  if (!access.GetPortName(port)) return FALSE;
  // Folds ASCII letters only, so the comparison does not depend on the locale.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  std::transform(port.begin(), port.end(), port.begin(), lower);
  if (port == u"file:") return FALSE;
  std::array<DWORD, 4> value;
  return ReadProcessorCaps(access, valueName, value) ? TRUE : FALSE;
}
#endif

// Returns TRUE on both paths: the caller gets either the stored settings or the defaults.
BOOL LoadPrinterSettings(DevmodeWorkingRecord& record, PrinterAccess& access, const WCHAR* printerName) {
  std::memset(&record, 0, sizeof record);
  std::vector<BYTE> stored;
  if (access.GetDefaultDevmode(stored) && !stored.empty()) {
    // A longer stored DEVMODE is cut to the record, and a shorter one leaves zeros after it.
    std::memcpy(&record.Devmode, stored.data(), std::min(stored.size(), sizeof record.Devmode));
    const DEVMODEW* dm = &record.Devmode.dmPublic;
    // Below the Vista class the stored DEVMODE must also belong to this printer; from there on
    // being valid is enough.
    const bool valid = access.OsVersionClass() < kOsClassVista ? IsDevmodeForPrinter(dm, printerName)
                                                               : IsValidDevmode(dm);
    DWORD needed = 0;
    if (valid &&
        access.GetPrinterData(kPrivateDevmodeValue, WritableBytesOf(record.Tail), needed) ==
            ERROR_SUCCESS &&
        needed == sizeof record.Tail)
      return TRUE;
  }
  InitDefaultDevmode(record, access, printerName);
  record.Devmode.Signature = kDevmodeSignature;
  return TRUE;
}

#if !CPD_GFX_BUILD
// Writes the tail alone, under the value name from which LoadPrinterSettings reads it back.
BOOL SavePrivateSettings(const DevmodeWorkingRecord& record, PrinterAccess& access) {
  return access.SetPrinterData(kPrivateDevmodeValue, kRegBinary, BytesOf(record.Tail)) ==
                 ERROR_SUCCESS
             ? TRUE
             : FALSE;
}
#endif

}  // namespace cpd
