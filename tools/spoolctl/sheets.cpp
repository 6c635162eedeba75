// The driver's property sheets, as an application opens them through the
// spooler; the windows are shown by the front end or served headless to uictl.
#include "sheets.h"

#include <fstream>
#include <iostream>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winddiui.h"
#include "win/winspool.h"
#include "zrt/text.h"

namespace spoolctl {
namespace {

// Opens a printer through the spooler, shows one of its two property sheets and turns the outcome
// into a message and an exit code. Both functions hold the printer in an OpenPrinter, which closes
// it on every return path, and report API failures through Fail. Fail reads the last error itself,
// so it has to be called before anything else can change that value.
int Fail(const std::string& what) {
  std::cerr << "spoolctl: " << what << " (error " << GetLastError() << ")\n";
  return 1;
}

// Keeps the name as a writable buffer, since the spooler calls take a non-const pointer. A failed
// open does not throw but leaves the handle null, so callers test handle() first.
class OpenPrinter {
 public:
  explicit OpenPrinter(const std::string& name) : name_(zrt::to_utf16(name)) { OpenPrinterW(name_.data(), &handle_, nullptr); }
  ~OpenPrinter() {
    if (handle_) ClosePrinter(handle_);
  }
  OpenPrinter(const OpenPrinter&) = delete;
  OpenPrinter& operator=(const OpenPrinter&) = delete;
  HANDLE handle() const { return handle_; }
  LPWSTR name() { return name_.data(); }

 private:
  std::u16string name_;
  HANDLE handle_ = nullptr;
};

}  // namespace

int DocumentProperties(const std::string& printer, const std::string& out_file) {
  OpenPrinter p(printer);
  if (!p.handle()) return Fail("no printer named \"" + printer + "\"");
  // With mode 0 and no buffers the call only returns the size in bytes. It may exceed
  // sizeof(DEVMODEW) because drivers append private data.
  const LONG size = DocumentPropertiesW(nullptr, p.handle(), p.name(), nullptr, nullptr, 0);
  if (size <= 0) return Fail("the driver of \"" + printer + "\" gives no DEVMODE");
  std::vector<BYTE> devmode(static_cast<size_t>(size));
  const LONG result = DocumentPropertiesW(nullptr, p.handle(), p.name(), reinterpret_cast<DEVMODEW*>(devmode.data()),
                                          nullptr, DM_PROMPT | DM_COPY);
  if (result < 0) return Fail("the document properties of \"" + printer + "\" cannot be shown");
  if (result != 1 /*IDOK*/) {
    std::cout << "cancelled\n";
    return kCancelled;
  }
  if (!out_file.empty()) {
    std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(devmode.data()), static_cast<std::streamsize>(devmode.size()));
    // The flush pushes out buffered data so that a late write error shows here; a file that could
    // not be opened fails this test too.
    if (!out.flush()) {
      std::cerr << "spoolctl: cannot write " << out_file << "\n";
      return 1;
    }
  }
  std::cout << "ok\n";
  return 0;
}

int PrinterProperties(const std::string& printer) {
  OpenPrinter p(printer);
  if (!p.handle()) return Fail("no printer named \"" + printer + "\"");
  // FALSE says only that nothing was stored: Cancel, or no sheet could run.
  if (PrinterPropertiesW(nullptr, p.handle())) {
    std::cout << "ok\n";
    return 0;
  }
  std::cout << "not changed\n";
  return kCancelled;
}

}  // namespace spoolctl
