// The DEVMODE code's view of one printer, answered by the spooler through the
// printer's handle, the system version and the machine's registry. The
// graphics driver only reads: it stores no settings and announces nothing.
#pragma once

#include <memory>

#include "cpd/printer_access.h"

namespace cpdgfx {

class SpoolerPrinterAccess : public cpd::PrinterAccess {
 public:
  explicit SpoolerPrinterAccess(HANDLE hPrinter) : hPrinter_(hPrinter) {}

  int OsVersionClass() override;
  bool GetDefaultDevmode(std::vector<BYTE>& devmode) override;
  bool GetAttributes(DWORD& attributes) override;
  bool GetPrintProcessorName(std::u16string& name) override;
  bool GetPortName(std::u16string& name) override;
  DWORD GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) override;
  DWORD SetPrinterData(const WCHAR* valueName, DWORD type, std::span<const BYTE> data) override;
  void BroadcastDevmodeChange(const WCHAR* printerName) override {}
  bool ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName, std::span<BYTE> data) override;

 private:
  HANDLE hPrinter_;
};

}  // namespace cpdgfx
