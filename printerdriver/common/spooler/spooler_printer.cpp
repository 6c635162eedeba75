/*
 * Asks the Windows spooler, the registry and the version API about one printer and hands the
 * answers back as owned strings, byte vectors or plain numbers. The variable-length spooler
 * queries go through FetchSized, which returns the raw block; helpers then check the block's size
 * and copy out the wanted text, attribute word or DEVMODE before the block is freed. The free
 * functions and SpoolerPrinterAccess are two fronts over these same helpers. Nothing is cached, so
 * repeated questions cost repeated spooler calls, and the printer handle must stay open for as
 * long as the access object is used.
 */
#include "cpd/spooler_printer.h"

#include <algorithm>
#include <cstring>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/version.h"
#include "win/winspool.h"
#if !CPD_GFX_BUILD
#include "win/user.h"
#endif

namespace cpd {
namespace {

constexpr WCHAR kDriverFolderSuffix[] = u"\\3";

// The two-call size protocol: the first call must fail for want of room.
template <class Call>
std::optional<std::vector<BYTE>> FetchSized(Call call) {
  DWORD needed = 0;
  // The block size is only learned from a call that fails. A first call that succeeds, fails for
  // another reason or asks for zero bytes means there is nothing to fetch. GetLastError has to be
  // read straight after the call, before another API call can replace the code.
  if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return std::nullopt;
  std::vector<BYTE> buffer(needed);
  // If the data grew between the two calls, this one fails too and the caller gets nullopt; there
  // is no retry. On success the buffer keeps the size asked for first, even if fewer bytes were
  // written.
  if (!call(buffer.data(), needed, &needed)) return std::nullopt;
  return buffer;
}

std::optional<std::vector<BYTE>> FetchPrinterInfo(HANDLE printer, DWORD level) {
  return FetchSized([&](LPBYTE data, DWORD size, LPDWORD needed) {
    return GetPrinterW(printer, level, data, size, needed);
  });
}

std::optional<std::vector<BYTE>> FetchDriverInfo3(HANDLE printer) {
  return FetchSized([&](LPBYTE data, DWORD size, LPDWORD needed) {
    return GetPrinterDriverW(printer, nullptr, 3, data, size, needed);
  });
}

// A text that a record of `buffer` points to, read no further than the buffer.
std::optional<std::u16string> TextIn(const std::vector<BYTE>& buffer, const WCHAR* text) {
  // The records hold pointers into the block they came in, so a usable text pointer must lie
  // inside the buffer. Null and anything outside are treated as a missing text.
  const BYTE* begin = buffer.data();
  const BYTE* end = begin + buffer.size();
  const BYTE* at = reinterpret_cast<const BYTE*>(text);
  if (!text || at < begin || at >= end) return std::nullopt;
  std::u16string result;
  // The condition asks for a whole character, so an odd last byte is not read. In a 5-byte buffer
  // with the text at offset 0, characters are read at 0 and 2, and the loop stops at 4 because 6
  // exceeds 5.
  for (; at + sizeof(WCHAR) <= end; at += sizeof(WCHAR)) {
    WCHAR c;
    // Copied rather than dereferenced, because the text may start at an odd address.
    std::memcpy(&c, at, sizeof c);
    if (c == 0) return result;
    result.push_back(c);
  }
  return std::nullopt;  // not terminated inside the record
}

template <class Info>
const Info& RecordOf(const std::vector<BYTE>& buffer) {
  // There is no size check here: callers first make sure the buffer holds at least sizeof(Info)
  // bytes. The reference is good only while the buffer lives.
  return *reinterpret_cast<const Info*>(buffer.data());
}

std::optional<std::u16string> PrinterInfo2Text(HANDLE printer, LPWSTR PRINTER_INFO_2W::*member) {
  auto info = FetchPrinterInfo(printer, 2);
  if (!info || info->size() < sizeof(PRINTER_INFO_2W)) return std::nullopt;
  // TextIn copies the characters, so the result outlives the block, which is freed on return.
  return TextIn(*info, RecordOf<PRINTER_INFO_2W>(*info).*member);
}

std::optional<std::u16string> DriverInfo3Text(HANDLE printer, LPWSTR DRIVER_INFO_3W::*member) {
  auto info = FetchDriverInfo3(printer);
  if (!info || info->size() < sizeof(DRIVER_INFO_3W)) return std::nullopt;
  return TextIn(*info, RecordOf<DRIVER_INFO_3W>(*info).*member);
}

std::optional<std::u16string> DriverDirectory() {
  auto dir = FetchSized([](LPBYTE data, DWORD size, LPDWORD needed) {
    return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, data, size, needed);
  });
  if (!dir) return std::nullopt;
  // Two zero bytes make one zero character. They are added before data() is taken below, since
  // push_back may move the storage.
  dir->push_back(0);  // a terminator even when the spooler gave none
  dir->push_back(0);
  return TextIn(*dir, reinterpret_cast<const WCHAR*>(dir->data()));
}

template <class Info>
std::optional<DWORD> AttributesAt(HANDLE printer, DWORD level) {
  // The level and the Info type must describe the same structure: the spooler lays out the block
  // by level, while the size check and the member access go by type.
  auto info = FetchPrinterInfo(printer, level);
  if (!info || info->size() < sizeof(Info)) return std::nullopt;
  return RecordOf<Info>(*info).Attributes;
}

std::optional<DWORD> FetchAttributes(HANDLE printer, int type) {
  switch (type) {
    case kInfoAttributes2: return AttributesAt<PRINTER_INFO_2W>(printer, 2);
    case kInfoAttributes4: return AttributesAt<PRINTER_INFO_4W>(printer, 4);
    case kInfoAttributes5: return AttributesAt<PRINTER_INFO_5W>(printer, 5);
    default: return std::nullopt;
  }
}

// Shared by FetchPrinterText, which appends the suffix for these types, and GetPrinterInfoByType,
// which refuses to cut them short.
bool IsDriverFolderType(int type) { return type == 1 || type == 3 || type == kInfoDriverFolder; }

}  // namespace

BOOL OpenPrinterHandle(const WCHAR* printerName, int mode, HANDLE& handle) {
  // Cleared before the mode is looked at, so a rejected mode cannot leave an old handle behind for
  // the caller to close.
  handle = nullptr;
  if (mode < 1) return FALSE;
  LPWSTR name = const_cast<LPWSTR>(printerName);
  if (mode == 1) {
    // Storing printer data needs administer rights on the printer, which full access includes. An
    // open without defaults, as for mode 2, gets only the right to print.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    return OpenPrinterW(name, &handle, &defaults) ? TRUE : FALSE;
  }
  return OpenPrinterW(name, &handle, nullptr) ? TRUE : FALSE;
}

BOOL ClosePrinterHandle(HANDLE handle) { return ClosePrinter(handle) ? TRUE : FALSE; }

std::optional<std::vector<BYTE>> FetchDefaultDevmode(HANDLE printer) {
  auto info = FetchPrinterInfo(printer, 2);
  if (!info || info->size() < sizeof(PRINTER_INFO_2W)) return std::nullopt;
  // pDevMode points into the same block as the record, so it gets the same bounds test as a text
  // before it is followed.
  const auto* devmode = reinterpret_cast<const BYTE*>(RecordOf<PRINTER_INFO_2W>(*info).pDevMode);
  const BYTE* begin = info->data();
  const BYTE* end = begin + info->size();
  // The sizes lie in the header, which ends where dmFields begins.
  constexpr ptrdiff_t kHeaderBytes = offsetof(DEVMODEW, dmFields);
  // A pointer past the end makes the difference negative, so this one comparison also rejects that
  // case. At least 72 bytes must remain: 64 for the device name and four WORDs.
  if (!devmode || devmode < begin || end - devmode < kHeaderBytes) return std::nullopt;
  WORD size = 0, extra = 0;
  std::memcpy(&size, devmode + offsetof(DEVMODEW, dmSize), sizeof size);
  std::memcpy(&extra, devmode + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
  // The declared sizes are capped by what is left of the block. With dmSize 220, dmDriverExtra
  // 1000 and 1100 bytes left, 1100 are copied, not 1220. The vector can thus be shorter than its
  // own header claims, and callers have to compare its length.
  const size_t extent = std::min<size_t>(size_t{size} + extra, end - devmode);
  return std::vector<BYTE>(devmode, devmode + extent);
}

std::optional<std::u16string> FetchPrinterText(HANDLE printer, int type) {
  switch (type) {
    case kInfoDriverName:
    case 11: return PrinterInfo2Text(printer, &PRINTER_INFO_2W::pDriverName);
    case kInfoPrintProcessor: return PrinterInfo2Text(printer, &PRINTER_INFO_2W::pPrintProcessor);
    case kInfoPortName: return PrinterInfo2Text(printer, &PRINTER_INFO_2W::pPortName);
    case kInfoPrinterName: return PrinterInfo2Text(printer, &PRINTER_INFO_2W::pPrinterName);
    case kInfoDriverDirectory: return DriverDirectory();
    case kInfoHelpFile: return DriverInfo3Text(printer, &DRIVER_INFO_3W::pHelpFile);
    case kInfoDataFile: return DriverInfo3Text(printer, &DRIVER_INFO_3W::pDataFile);
    default:
      if (IsDriverFolderType(type)) {
        auto dir = DriverDirectory();
        // A failed directory lookup passes through as nullopt instead of turning into a bare
        // suffix.
        if (dir) *dir += kDriverFolderSuffix;
        return dir;
      }
      return std::nullopt;
  }
}

BOOL GetPrinterInfoByType(HANDLE printer, const WCHAR* /*printerName*/, std::span<BYTE> buffer, int type) {
  // Clearing first does two jobs: a failed call leaves no old data, and the texts copied below get
  // their terminator from the zeros that remain.
  std::fill(buffer.begin(), buffer.end(), BYTE{0});
  if (type == kInfoDefaultDevmode) {
    auto devmode = FetchDefaultDevmode(printer);
    if (!devmode) return FALSE;
    // A DEVMODE larger than the buffer is cut without an error, so TRUE does not promise a
    // complete one.
    const size_t n = std::min(devmode->size(), buffer.size());
    std::memcpy(buffer.data(), devmode->data(), n);
    return TRUE;
  }
  if (type == kInfoAttributes2 || type == kInfoAttributes4 || type == kInfoAttributes5) {
    auto attributes = FetchAttributes(printer, type);
    if (!attributes || buffer.size() < sizeof(DWORD)) return FALSE;
    std::memcpy(buffer.data(), &*attributes, sizeof(DWORD));
    return TRUE;
  }
  auto text = FetchPrinterText(printer, type);
  // Room is counted in whole characters; an odd byte at the end of the buffer is ignored.
  const size_t room = buffer.size() / sizeof(WCHAR);
  if (!text || room == 0) return FALSE;
  // A shortened path would name a different folder. A 40-character directory plus the
  // two-character suffix needs 43 characters with the zero, so 86 bytes are required.
  if (IsDriverFolderType(type) && text->size() + 1 > room) return FALSE;
  // Other texts are cut to fit. A 20-byte buffer has room for 10 characters, so at most 9 are
  // copied and the tenth stays zero.
  const size_t n = std::min(text->size(), room - 1);
  std::memcpy(buffer.data(), text->data(), n * sizeof(WCHAR));
  return TRUE;
}

int GetOsVersionClass() {
  OSVERSIONINFOEXW info{};
  // The size tells the system that this is the extended structure; wProductType exists only there
  // and separates workstation from server.
  info.dwOSVersionInfoSize = sizeof info;
  // A failed query gives the same -1 as a version that ComputeOsVersionClass does not recognise.
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) return -1;
  return ComputeOsVersionClass({info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId, info.wProductType});
}

BOOL ReadPrinterData(HANDLE printer, const WCHAR* /*printerName*/, const WCHAR* valueName, std::span<BYTE> data,
                     DWORD& needed) {
  DWORD type = 0;
  // Every error becomes FALSE, including a buffer that is too small; in that case `needed` still
  // carries the size required. SpoolerPrinterAccess::GetPrinterData keeps the error code for
  // callers that must tell the cases apart.
  return GetPrinterDataW(printer, const_cast<LPWSTR>(valueName), &type, data.data(), static_cast<DWORD>(data.size()),
                         &needed) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

BOOL WritePrinterData(HANDLE printer, const WCHAR* /*printerName*/, const WCHAR* valueName, DWORD type,
                      std::span<const BYTE> data) {
  return SetPrinterDataW(printer, const_cast<LPWSTR>(valueName), type, const_cast<LPBYTE>(data.data()),
                         static_cast<DWORD>(data.size())) == ERROR_SUCCESS
             ? TRUE
             : FALSE;
}

#if !CPD_GFX_BUILD
BOOL SetUserModeDriverValue(HANDLE printer, const WCHAR* printerName, const WCHAR* value) {
  if (!value) return FALSE;
  // The count includes the terminating zero that REG_SZ data should carry: "abc" gives 4
  // characters and 8 bytes.
  const size_t chars = std::char_traits<WCHAR>::length(value) + 1;
  return WritePrinterData(printer, printerName, kUserModeDriverValue, REG_SZ,
                          {reinterpret_cast<const BYTE*>(value), chars * sizeof(WCHAR)});
}
#endif

int SpoolerPrinterAccess::OsVersionClass() { return GetOsVersionClass(); }

// On failure the caller's vector is left as it was; the other getters of this class treat their
// output the same way.
bool SpoolerPrinterAccess::GetDefaultDevmode(std::vector<BYTE>& devmode) {
  auto stored = FetchDefaultDevmode(printer_);
  if (!stored) return false;
  devmode = std::move(*stored);
  return true;
}

bool SpoolerPrinterAccess::GetAttributes(DWORD& attributes) {
  auto value = FetchAttributes(printer_, kInfoAttributes5);
  if (!value) return false;
  attributes = *value;
  return true;
}

bool SpoolerPrinterAccess::GetPrintProcessorName(std::u16string& name) {
  auto text = FetchPrinterText(printer_, kInfoPrintProcessor);
  if (!text) return false;
  name = std::move(*text);
  return true;
}

bool SpoolerPrinterAccess::GetPortName(std::u16string& name) {
  auto text = FetchPrinterText(printer_, kInfoPortName);
  if (!text) return false;
  name = std::move(*text);
  return true;
}

DWORD SpoolerPrinterAccess::GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) {
  DWORD type = 0;
  // The stored type is dropped, so a caller that expects binary data has to judge the content by
  // its size and fields.
  return GetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), &type, data.data(), static_cast<DWORD>(data.size()),
                         &needed);
}

DWORD SpoolerPrinterAccess::SetPrinterData(const WCHAR* valueName, DWORD type, std::span<const BYTE> data) {
  return SetPrinterDataW(printer_, const_cast<LPWSTR>(valueName), type, const_cast<LPBYTE>(data.data()),
                         static_cast<DWORD>(data.size()));
}

void SpoolerPrinterAccess::BroadcastDevmodeChange([[maybe_unused]] const WCHAR* printerName) {
#if !CPD_GFX_BUILD
  DWORD_PTR result = 0;
  // The call waits for the windows to answer, so printerName only has to stay valid until it
  // returns. The timeout counts per window, and several slow ones add up to more than 300 ms.
  SendMessageTimeoutW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(printerName), SMTO_ABORTIFHUNG,
                      300, &result);
#endif
  // The graphics driver stores no settings, so it has nothing to announce.
}

bool SpoolerPrinterAccess::ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName,
                                            std::span<BYTE> data) {
  // A string_view need not end in a zero, but the registry call requires one; the copy supplies
  // it.
  const std::u16string path(keyPath);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  // A value shorter than `data` succeeds and leaves the remaining bytes untouched, and its length
  // is not reported. Callers should preset the buffer. A longer value fails with ERROR_MORE_DATA
  // and so returns false.
  const LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace cpd
