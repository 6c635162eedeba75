/*
 * Allocates a zeroed working record and has cpd::GetMergedDevmode fill it, handing the caller sole
 * ownership of the result or null when either step fails.
 */
#include <new>

#include "cpd/merge.h"
#include "cpd/spooler_printer.h"
#include "ui_module.h"
#include "win/errors.h"
#include "win/lasterror.h"

namespace cpdui {

std::unique_ptr<cpd::DevmodeWorkingRecord> BuildMergedRecord(HANDLE printer, const WCHAR* printerName,
                                                             const DEVMODEW* input, DWORD mode) {
  std::unique_ptr<cpd::DevmodeWorkingRecord> record(new (std::nothrow) cpd::DevmodeWorkingRecord{});
  // The non-throwing allocation lets lack of memory be reported as a last error.
  if (!record) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  cpd::SpoolerPrinterAccess access(printer);
  if (!cpd::GetMergedDevmode(cpd::WritableBytesOf(*record), input, access, printerName, cpd::kMergeCopyRecord | mode))
    return nullptr;
  return record;
}

}  // namespace cpdui
