// What the printer-watch sources share: the printer's private record.
#pragma once

#include <string>
#include <vector>

#include "cvxpm.h"

// The id of a printer whose id could not be stored.
inline constexpr DWORD kNoStoredId = 0xFFFFFFFFu;
inline constexpr size_t kMaxCachedName = 259;

struct CVXPM_Printer::Private {
  HANDLE handle = nullptr;  // null when the open failed
  DWORD id = 0;
  std::u16string data_key;
  std::u16string cached_name;
  std::vector<BYTE> levels[9];  // the cache of each information level
};

// Writes id as the printer's "PrinterID" under its data key; on success the
// printer takes it as its id.
bool store_printer_id(CVXPM_Printer& printer, DWORD id);
