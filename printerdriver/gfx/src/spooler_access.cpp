#include "spooler_access.h"

#include <cstring>

#include "gfx_pdev.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/version.h"
#include "win/winspool.h"

namespace cpdgfx {
namespace {

// PRINTER_INFO_2 of the printer in a buffer of the size the spooler asks for.
bool ReadPrinterInfo2(HANDLE hPrinter, std::vector<BYTE>& buffer) {
  DWORD needed = 0;
  if (GetPrinterW(hPrinter, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return false;
  buffer.assign(needed, 0);
  return GetPrinterW(hPrinter, 2, buffer.data(), needed, &needed) != FALSE;
}

bool ReadInfo2String(HANDLE hPrinter, LPWSTR PRINTER_INFO_2W::*member, std::u16string& out) {
  std::vector<BYTE> buffer;
  if (!ReadPrinterInfo2(hPrinter, buffer)) return false;
  const WCHAR* text = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->*member;
  if (!text) return false;
  out = text;
  return true;
}

}  // namespace

bool ReadPrinterName(HANDLE hPrinter, std::u16string& name) {
  return ReadInfo2String(hPrinter, &PRINTER_INFO_2W::pPrinterName, name) && !name.empty();
}

int SpoolerPrinterAccess::OsVersionClass() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v))) return -1;
  return cpd::ComputeOsVersionClass({v.dwMajorVersion, v.dwMinorVersion, v.dwPlatformId, v.wProductType});
}

bool SpoolerPrinterAccess::GetDefaultDevmode(std::vector<BYTE>& devmode) {
  std::vector<BYTE> buffer;
  if (!ReadPrinterInfo2(hPrinter_, buffer)) return false;
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode;
  if (!dm) return false;
  const BYTE* begin = reinterpret_cast<const BYTE*>(dm);
  const BYTE* end = buffer.data() + buffer.size();
  // The spooler places the DEVMODE inside the buffer; never read past it.
  if (begin < buffer.data() || begin + sizeof(DEVMODEW) > end) return false;
  const size_t extent = size_t{dm->dmSize} + dm->dmDriverExtra;
  if (begin + extent > end) return false;
  devmode.assign(begin, begin + extent);
  return true;
}

bool SpoolerPrinterAccess::GetAttributes(DWORD& attributes) {
  std::vector<BYTE> buffer;
  if (!ReadPrinterInfo2(hPrinter_, buffer)) return false;
  attributes = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Attributes;
  return true;
}

bool SpoolerPrinterAccess::GetPrintProcessorName(std::u16string& name) {
  return ReadInfo2String(hPrinter_, &PRINTER_INFO_2W::pPrintProcessor, name);
}

bool SpoolerPrinterAccess::GetPortName(std::u16string& name) {
  return ReadInfo2String(hPrinter_, &PRINTER_INFO_2W::pPortName, name);
}

DWORD SpoolerPrinterAccess::GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) {
  DWORD type = 0;
  needed = 0;
  return GetPrinterDataW(hPrinter_, const_cast<LPWSTR>(valueName), &type, data.data(),
                         static_cast<DWORD>(data.size()), &needed);
}

DWORD SpoolerPrinterAccess::SetPrinterData(const WCHAR*, DWORD, std::span<const BYTE>) {
  return ERROR_NOT_SUPPORTED;
}

bool SpoolerPrinterAccess::ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName,
                                            std::span<BYTE> data) {
  const std::u16string path(keyPath);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  const LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace cpdgfx
