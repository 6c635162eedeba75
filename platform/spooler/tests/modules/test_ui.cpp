// A small printer-driver UI module for the spooler's tests: its default
// DEVMODE carries 16 bytes of driver data, and it notes in <root>/testui.log
// whether the spooler reported a DEVMODE while it was being asked for one,
// and in <root>/testui-events.log the printer events it is handed (with
// whether the printer still exists).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winddiui.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

constexpr DWORD kExtra = 16;
// Both entry points report this total, the public DEVMODEW followed directly by the driver's own
// bytes.
constexpr DWORD kSize = sizeof(DEVMODEW) + kExtra;

void log(const char* line) { std::ofstream(zrt::root::dir() / "testui.log", std::ios::app) << line << "\n"; }

// Writes kSize bytes without checking the room, so both callers compare the buffer size first.
void fill_default(LPWSTR printer, BYTE* out) {
  std::memset(out, 0, kSize);
  auto* dm = reinterpret_cast<DEVMODEW*>(out);
  // Copying at most 31 characters leaves the last of the 32 in dmDeviceName at the zero set by
  // memset, so a long name is cut and still terminated. A null printer gives an empty name.
  for (int i = 0; i < 31 && printer && printer[i]; ++i) dm->dmDeviceName[i] = printer[i];
  dm->dmSpecVersion = 0x401;
  dm->dmDriverVersion = 0x100;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = kExtra;
  dm->dmOrientation = 1;
  // A recognisable pattern, which lets a test see that the driver's bytes came through behind the
  // DEVMODEW.
  std::memset(out + sizeof(DEVMODEW), 0xA5, kExtra);
}

}  // namespace

ZRT_EXPORT BOOL DrvConvertDevMode(LPWSTR printer, PDEVMODEW in, PDEVMODEW out, PLONG needed, DWORD mode) {
  if (mode != CDM_DRIVER_DEFAULT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE h = nullptr;
  // Calls back into the spooler from inside the driver. Whether pDevMode is null at this moment
  // decides which line is logged.
  if (OpenPrinterW(printer, &h, nullptr)) {
    DWORD size = 0;
    GetPrinterW(h, 2, nullptr, 0, &size);
    std::vector<BYTE> buf(size);
    if (size && GetPrinterW(h, 2, buf.data(), size, &size))
      log(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode ? "convert-saw-devmode" : "convert-saw-none");
    ClosePrinter(h);
  }
  // A null buffer or one below kSize stores the needed size and fails, so a caller can ask first
  // and allocate afterwards.
  if (!out || *needed < static_cast<LONG>(kSize)) {
    *needed = kSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  fill_default(printer, reinterpret_cast<BYTE*>(out));
  *needed = kSize;
  return TRUE;
}

ZRT_EXPORT LONG DrvDocumentPropertySheets(void* info, LPARAM lparam) {
  if (info) return -1;
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lparam);
  // The size query comes before the cbOut check, as a caller that only asks has no buffer yet.
  if (header->fMode == 0 || !header->pdmOut) {
    header->cbOut = kSize;
    return kSize;
  }
  if (header->cbOut < kSize) return -1;
  fill_default(header->pszPrinterName, reinterpret_cast<BYTE*>(header->pdmOut));
  // Orientation is the one field taken over from the input; the rest stays at the default.
  if ((header->fMode & DM_MODIFY) && header->pdmIn) header->pdmOut->dmOrientation = header->pdmIn->dmOrientation;
  log("sheets-no-ui");
  return 1;
}

ZRT_EXPORT BOOL DrvPrinterEvent(LPWSTR printer, INT event, DWORD flags, LPARAM parameter) {
  HANDLE h = nullptr;
  // Opening by name is the existence check, made while the event is being handled.
  const bool present = OpenPrinterW(printer, &h, nullptr);
  if (present) ClosePrinter(h);
  std::string line = "event " + std::to_string(event) + " " + zrt::to_utf8(printer) + (present ? " present" : " gone");
  if (event == PRINTER_EVENT_CONFIGURATION_UPDATE && parameter)
    line += " " + zrt::to_utf8(reinterpret_cast<const WCHAR*>(parameter));
  std::ofstream(zrt::root::dir() / "testui-events.log", std::ios::app) << line << "\n";
  return TRUE;
}
