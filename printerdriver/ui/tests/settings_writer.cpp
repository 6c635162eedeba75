// Stores changed settings of a printer through the spooler, as the driver's
// device sheet does: the default DEVMODE and the printer-wide "Private
// DevMode". Usage: cpdui_settings_writer PRINTER (the root from ZRT_ROOT).
// Exits 0 when both were stored.
#include <cstdio>
#include <memory>

#include "cpd/devmode.h"
#include "cpd/spooler_printer.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cpdui_settings_writer PRINTER\n");
    return 2;
  }
  std::u16string name = zrt::to_utf16(argv[1]);
  cpd::ScopedPrinter printer;
  if (!printer.Open(name.c_str(), 1)) {
    std::fprintf(stderr, "cannot open the printer: %u\n", GetLastError());
    return 1;
  }
  auto record = std::make_unique<cpd::DevmodeWorkingRecord>();
  cpd::SpoolerPrinterAccess access(printer.get());
  cpd::LoadPrinterSettings(*record, access, name.c_str());

  record->Devmode.Copies = record->Devmode.JobCopies = 8;
  record->Devmode.Orientation = record->Devmode.JobOrientation = DMORIENT_PORTRAIT;
  record->Devmode.Encode_retry = 2;
  record->Devmode.Side[1].Print_mode = 17;
  record->Tail.CollateOptionIndex = 0;
  record->Tail.CopiesOptionIndex = 0;
  cpd::SetPublicDevmodeFields(*record, name.c_str());

  PRINTER_INFO_2W info{};
  info.pDevMode = &record->Devmode.dmPublic;
  if (!SetPrinterW(printer.get(), 2, reinterpret_cast<LPBYTE>(&info), 0)) {
    std::fprintf(stderr, "cannot store the DEVMODE: %u\n", GetLastError());
    return 1;
  }
  if (!cpd::SavePrivateSettings(*record, access)) {
    std::fprintf(stderr, "cannot store the printer-wide settings\n");
    return 1;
  }
  return 0;
}
