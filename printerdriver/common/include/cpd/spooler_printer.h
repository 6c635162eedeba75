// The driver's queries of the spooler, the registry and the system, and the
// PrinterAccess that the DEVMODE code reaches them through.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpd/printer_access.h"

namespace cpd {

// Items of GetPrinterInfoByType.
inline constexpr int kInfoDriverName = 0;  // also 11
inline constexpr int kInfoDriverDirectory = 2;
inline constexpr int kInfoDriverFolder = 100;  // the driver directory and "\3"; also 1 and 3
inline constexpr int kInfoPrintProcessor = 4;
inline constexpr int kInfoDefaultDevmode = 10;
inline constexpr int kInfoPortName = 12;
inline constexpr int kInfoAttributes2 = 13;
inline constexpr int kInfoPrinterName = 14;
inline constexpr int kInfoAttributes4 = 20;
inline constexpr int kInfoAttributes5 = 30;
inline constexpr int kInfoHelpFile = 110;
inline constexpr int kInfoDataFile = 111;

inline constexpr WCHAR kUserModeDriverValue[] = u"SPLUserModePrinterDriver";

// The handle is set to none first. Mode 1 asks for full access, mode 2 and
// higher open without defaults, a mode below 1 fails without trying.
BOOL OpenPrinterHandle(const WCHAR* printerName, int mode, HANDLE& handle);
BOOL ClosePrinterHandle(HANDLE handle);

// Zero-fills `buffer`, then fetches one item (kInfo*). Texts end in a
// zero within the buffer; FALSE when the item is missing, does not fit where a
// truncated value would be wrong (attributes, the "\3" folder), or a call fails.
BOOL GetPrinterInfoByType(HANDLE printer, const WCHAR* printerName, std::span<BYTE> buffer, int type);

// The printer's default DEVMODE: its dmSize + dmDriverExtra bytes, never more
// than the spooler handed over; nullopt when it has none.
std::optional<std::vector<BYTE>> FetchDefaultDevmode(HANDLE printer);
// A text item of GetPrinterInfoByType, whole; nullopt when missing.
std::optional<std::u16string> FetchPrinterText(HANDLE printer, int type);

// OsVersionClass of the running system.
int GetOsVersionClass();

// GetPrinterData / SetPrinterData; TRUE on ERROR_SUCCESS.
BOOL ReadPrinterData(HANDLE printer, const WCHAR* printerName, const WCHAR* valueName, std::span<BYTE> data,
                     DWORD& needed);
BOOL WritePrinterData(HANDLE printer, const WCHAR* printerName, const WCHAR* valueName, DWORD type,
                      std::span<const BYTE> data);
#if !CPD_GFX_BUILD
// Writes "SPLUserModePrinterDriver" (REG_SZ, the characters and their zero).
BOOL SetUserModeDriverValue(HANDLE printer, const WCHAR* printerName, const WCHAR* value);
#endif

// PrinterAccess over one open printer; the handle stays the caller's.
class SpoolerPrinterAccess final : public PrinterAccess {
 public:
  explicit SpoolerPrinterAccess(HANDLE printer) : printer_(printer) {}

  int OsVersionClass() override;
  bool GetDefaultDevmode(std::vector<BYTE>& devmode) override;
  bool GetAttributes(DWORD& attributes) override;
  bool GetPrintProcessorName(std::u16string& name) override;
  bool GetPortName(std::u16string& name) override;
  DWORD GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) override;
  DWORD SetPrinterData(const WCHAR* valueName, DWORD type, std::span<const BYTE> data) override;
  void BroadcastDevmodeChange(const WCHAR* printerName) override;
  bool ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName, std::span<BYTE> data) override;

 private:
  HANDLE printer_;
};

// An open printer, closed when it goes.
class ScopedPrinter {
 public:
  ScopedPrinter() = default;
  ~ScopedPrinter() { Close(); }
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;

  BOOL Open(const WCHAR* printerName, int mode) {
    Close();
    return OpenPrinterHandle(printerName, mode, handle_);
  }
  void Close() {
    if (handle_) ClosePrinterHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace cpd
