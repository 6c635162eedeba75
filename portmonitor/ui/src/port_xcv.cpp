// The port's Xcv commands around the property sheet: "AddPort" with a new
// port's record, "GetConfigInfo" then "ConfigPort" for an existing one, and
// "DeletePort".
#include <algorithm>
#include <cstring>
#include <vector>

#include "os_class.h"
#include "port_ui.h"
#include "win/clock.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "win/winspool.h"
#include "zrt/paths.h"

namespace port_ui {
namespace {

using port_registry::PortConfigRecord;
using port_registry::PortPropertyBlock;

// Carries out adding, configuring and deleting a port over an Xcv handle to the monitor. The three
// functions open the handle first, so a missing right or unknown name fails before a dialog
// appears, and leave closing it to XcvScope. Adding fills a default block, lets the sheet edit it
// and sends a new record; configuring fetches the record, lets the sheet edit its block and sends
// it back. Failures reach the caller as FALSE with the last error, which the closing step
// preserves.
constexpr DWORD kXcvAccess = SERVER_ACCESS_ADMINISTER;
constexpr DWORD kGetConfigInputBytes = 132;
constexpr int kGetConfigTries = 50;
constexpr DWORD kGetConfigPauseMs = 100;
constexpr size_t kWindirChars = 208;
constexpr size_t kDeleteNameChars = 117;

// Closes the handle when the call ends, keeping its last error.
class XcvScope {
 public:
  explicit XcvScope(XcvHandle& xcv) : xcv_(xcv) {}
  // Runs after the return expression has been evaluated, so the last error of a final SendXcv
  // would be lost if closing the handle changed it.
  ~XcvScope() { CloseXcvHandle(xcv_); }
  XcvScope(const XcvScope&) = delete;
  XcvScope& operator=(const XcvScope&) = delete;

 private:
  XcvHandle& xcv_;
};

// One Xcv command: FALSE for a failed call (its last error) or a non-zero
// status (which becomes the last error).
BOOL SendXcv(XcvHandle& xcv, const char16_t* command, void* in, DWORD cb_in, void* out, DWORD cb_out) {
  DWORD needed = 0, status = ERROR_SUCCESS;
  if (!XcvDataW(xcv.handle, command, static_cast<PBYTE>(in), cb_in, static_cast<PBYTE>(out), cb_out, &needed,
                &status))
    return FALSE;
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  return TRUE;
}

// Cuts the text to N - 1 characters, so the field ends in a zero: "ABCDE" in a field of four
// becomes "ABC". Filling the whole field first also clears what an earlier, longer text left
// behind.
template <size_t N>
void PutText(char16_t (&field)[N], std::u16string_view text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// A new port's block: a null port whose FILE settings are ready.
void SetNewPortDefaults(PortPropertyBlock& block) {
  block.port_kind = port_registry::kPortKindNull;
  PutText(block.file_prefix, u"QWB");
  PutText(block.file_extension, u"PRN");
  WCHAR windir[kWindirChars + 1] = {};
  DWORD n = GetEnvironmentVariableW(u"windir", windir, DWORD(std::size(windir)));
  // On success the call returns the length without the terminating zero, at most 208 here. When
  // the buffer is too small it returns the size needed, at least 210, and the buffer must not be
  // used. A missing or overlong value leaves the folder as "\Temp".
  std::u16string folder = n > 0 && n <= kWindirChars ? std::u16string(windir, n) : std::u16string();
  PutText(block.output_folder, folder + u"\\Temp");
  block.file_output_on = pm::GetMonitorOsClass() > 104 ? 1 : 0;
}

// Called after the sheet has been applied, so these values replace whatever the block held in the
// reserved fields.
void SetReservedFields(PortPropertyBlock& block) {
  PutText(block.reserved_text1, u"");
  PutText(block.reserved_text2, u"");
  PutText(block.reserved_text3, u"");
  block.reserved_number1 = 5000;
  block.reserved_number2 = 24;
}

}  // namespace

// Server "\\srv" and port "P1" give "\\srv\,XcvPort P1"; without a server it is ",XcvPort P1". The
// output is reset first, so after a failure it holds no handle.
bool OpenXcvHandle(const WCHAR* server, const WCHAR* name, int kind, XcvHandle& out) {
  out = {};
  std::u16string printer;
  if (server && *server) printer = std::u16string(server) + u"\\";
  printer += kind == kXcvAdd ? u",XcvMonitor " : u",XcvPort ";
  printer += name ? name : u"";
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, kXcvAccess};
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.data(), &h, &defaults)) return false;
  out.handle = h;
  out.name = std::move(printer);
  return true;
}

void CloseXcvHandle(XcvHandle& xcv) {
  // ClosePrinter may change the last error, so it is read before and set again after. Resetting
  // the record makes a second call close nothing.
  DWORD error = GetLastError();
  if (xcv.handle) ClosePrinter(xcv.handle);
  xcv = {};
  SetLastError(error);
}

int CheckPortName(const WCHAR* name, const WCHAR* server) {
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  if (n.find_first_of(u"\\/:*?\"<>|") != std::u16string_view::npos) return 0;
  std::u16string server_name = server ? server : u"";
  LPWSTR on = server && *server ? server_name.data() : nullptr;
  DWORD needed = 0, count = 0;
  // This call only asks for the size, so its result is ignored. The buffer holds at least one
  // record even when no size comes back. If the list grows before the second call, that call fails
  // and the name is refused.
  EnumPortsW(on, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(std::max<DWORD>(needed, sizeof(PORT_INFO_1W)));
  if (!EnumPortsW(on, 1, buffer.data(), DWORD(buffer.size()), &needed, &count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto* ports = reinterpret_cast<const PORT_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pName && zrt::paths::equal_nocase(ports[i].pName, n)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return 0;
    }
  return 1;
}

BOOL AddPortWithDialog(const WCHAR* server, HWND parent, const WCHAR* monitor) {
  XcvHandle xcv;
  if (!OpenXcvHandle(server, monitor, kXcvAdd, xcv)) return FALSE;
  XcvScope scope(xcv);
  PortDialogContext context;
  context.server = server;
  SetNewPortDefaults(context.block);
  // Nothing is sent to the monitor before this point, so leaving the sheet without applying
  // creates no port.
  if (ShowPortPropertySheet(parent, context) != 1) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  SetReservedFields(context.block);
  PortConfigRecord record{};
  // ApplyPortName has already refused names too long for this field, so PutText does not shorten
  // the name here.
  PutText(record.port_name, context.new_name);
  record.version = port_registry::kPortConfigVersion;
  record.tag = port_registry::kPortConfigTag;
  record.record_size = sizeof record;
  record.reserved = 0;
  record.properties = context.block;
  return SendXcv(xcv, u"AddPort", &record, sizeof record, nullptr, 0);
}

BOOL ConfigurePortWithDialog(const WCHAR* server, HWND parent, const WCHAR* port) {
  XcvHandle xcv;
  if (!OpenXcvHandle(server, port, kXcvConfigure, xcv)) return FALSE;
  XcvScope scope(xcv);
  PortDialogContext context;
  context.existing_name = port;
  context.server = server;
  std::vector<BYTE> input(kGetConfigInputBytes, 0);
  // The request is zero apart from the version, whose low byte goes to offset 128.
  input[128] = BYTE(port_registry::kPortConfigVersion);
  PortConfigRecord record{};
  // A port busy with a job answers without its record; ask again for a while,
  // but never keep the caller waiting without end.
  for (int attempt = 0;; ++attempt) {
    // Attempts 0 to 49 ask the monitor, with a pause before each but the first: 49 * 100 ms = 4.9
    // s of waiting, plus the calls themselves. Attempt 50 gives up before it sleeps or asks again.
    // A call that fails outright ends the loop at once.
    if (attempt == kGetConfigTries) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    if (attempt > 0) Sleep(kGetConfigPauseMs);
    // Cleared for each attempt, so the name test below sees only what this reply wrote.
    record = {};
    DWORD needed = 0, status = ERROR_SUCCESS;
    if (!XcvDataW(xcv.handle, u"GetConfigInfo", input.data(), DWORD(input.size()), reinterpret_cast<PBYTE>(&record),
                  sizeof record, &needed, &status))
      return FALSE;
    // The reply comes from outside this module, so the name is closed with a zero whatever was
    // written there.
    record.port_name[port_registry::kPortNameChars - 1] = 0;
    if (record.port_name[0] != 0) break;
  }
  context.block = record.properties;
  INT_PTR shown = ShowPortPropertySheet(parent, context);
  if (shown == -1) return FALSE;  // the sheet's own error; nothing was changed
  // Cancel sends the unchanged block as well, as the monitor expects.
  record.properties = context.block;
  return SendXcv(xcv, u"ConfigPort", &record, sizeof record, nullptr, 0);
}

BOOL DeletePortByXcv(const WCHAR* server, const WCHAR* port) {
  XcvHandle xcv;
  if (!OpenXcvHandle(server, port, kXcvDelete, xcv)) return FALSE;
  XcvScope scope(xcv);
  char16_t name[port_registry::kDeletePortInputBytes / 2] = {};
  std::u16string_view n = port ? std::u16string_view(port) : std::u16string_view();
  // At most 117 characters of the name are copied into a zeroed buffer, and the whole buffer is
  // sent whatever the length of the name. A null port sends an empty name.
  std::copy_n(n.begin(), std::min(n.size(), kDeleteNameChars), name);
  return SendXcv(xcv, u"DeletePort", name, sizeof name, nullptr, 0);
}

}  // namespace port_ui
