/*
 * Reads single strings of a printer's PRINTER_INFO_2 record through its spooler handle. The whole
 * record is fetched into a temporary buffer and the wanted member copied out.
 */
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
  // The sizing call has no buffer, so it must fail with ERROR_INSUFFICIENT_BUFFER; any other
  // outcome gives false.
  if (GetPrinterW(hPrinter, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(PRINTER_INFO_2W))
    return false;
  buffer.assign(needed, 0);
  return GetPrinterW(hPrinter, 2, buffer.data(), needed, &needed) != FALSE;
}

bool ReadInfo2String(HANDLE hPrinter, LPWSTR PRINTER_INFO_2W::*member, std::u16string& out) {
  std::vector<BYTE> buffer;
  if (!ReadPrinterInfo2(hPrinter, buffer)) return false;
  const WCHAR* text = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->*member;
  if (!text) return false;
  // The text lies inside the local buffer, so it is copied before the buffer goes.
  out = text;
  return true;
}

}  // namespace

bool ReadPrinterName(HANDLE hPrinter, std::u16string& name) {
  return ReadInfo2String(hPrinter, &PRINTER_INFO_2W::pPrinterName, name) && !name.empty();
}

}  // namespace cpdgfx
