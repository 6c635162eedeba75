// A job's start and end by port kind: a null port does nothing, a FILE port
// writes a dated output file, a printer port reaches the printer and prepares
// the spool parser; at the end the spooler job is marked as sent to the
// printer and, when asked for, the job's throughput is reported.
#include <algorithm>
#include <cstring>

#include "monitor.h"
#if !ZRT_PM_USB
#include "net_commands.h"
#include "netctl.h"
#endif
#include "win/clock.h"
#include "win/debugapi.h"
#include "win/file.h"
#include "win/format.h"
#include "win/identity.h"
#include "win/lasterror.h"
#include "win/sync.h"
#include "win/winspool.h"

namespace pm {
namespace {

constexpr size_t kShortDocumentChars = 32;
constexpr size_t kUserNameChars = 257;
constexpr int kMaxNameSuffix = 999;
constexpr DWORD kReportOn = 1;

// Status given to the status module when the side files cannot be made (USB).
[[maybe_unused]] constexpr INT32 kStatusNoSideFiles = INT32(0xEFFF7000);

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A fixed text field of the properties, which need not be terminated.
template <size_t N>
std::u16string Field(const char16_t (&field)[N]) {
  return std::u16string(field, std::find(field, field + N, u'\0'));
}

bool ReportOn(const PortRecord& port) { return port.properties.throughput_report == kReportOn; }

void StartClock(PortRecord& port) {
  port.start_tick = GetTickCount();
  port.job_size = 0;
}

// The job's user (of the client the spooler impersonates) and short document name.
void TakeJobNames(PortRecord& port) {
  WCHAR user[kUserNameChars] = {};
  DWORD size = kUserNameChars;
  port.user_name = GetUserNameW(user, &size) ? std::u16string(user, wcsnlen(user, kUserNameChars)) : u"No name";
  port.short_document = port.document_name.substr(0, kShortDocumentChars);
}

// The printer's address from the port's properties.
void SetPrinterAddress(PortRecord& port) {
  PrinterLink& link = port.job.link;
#if ZRT_PM_USB
  link.host_adapter = port.properties.host_adapter;
  link.target_id = port.properties.target_id;
#else
  std::memcpy(link.address, port.properties.network_address, sizeof link.address);
  link.ipv6 = port.properties.address_family;
#endif
}

// The job start failed: the status module is told (no verdict is asked).
BOOL FailStart(PortRecord& port, INT32 code) {
  DWORD error = GetLastError();
  CallStatusModule(port, code, nullptr);
  SetLastError(error ? error : ERROR_NOT_READY);
  return FALSE;
}

// After a failure that the job cannot go on with: the status the status module gets.
INT32 CloseAfterFailure(PortRecord& port, INT32 code) {
#if ZRT_PM_USB
  return code;  // nothing to close
#else
  (void)code;
  return LinkCloseJob(port.job.link);
#endif
}

// Sets the spooler job in the monitor's own context.
void SetJobAsMonitor(PortRecord& port, DWORD level, LPBYTE info, DWORD command) {
  if (!port.client_token) port.client_token = RevertToPrinterSelf();
  SetJobW(port.printer_handle, port.job_id, level, info, command);
  if (port.client_token) ImpersonatePrinterClient(port.client_token);
  port.client_token = nullptr;
}

// Marks the spooler job as sent to the printer.
void MarkJobSent(PortRecord& port) { SetJobAsMonitor(port, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER); }

void ReportThroughput(PortRecord& port) {
  DWORD elapsed = GetTickCount() - port.start_tick;  // wraps as the tick count does
  std::u16string text = ThroughputReport(port.printer_name, port.document_name, port.job_size, elapsed);
  OutputDebugStringW(text.c_str());
  ShowSessionMessage(text.c_str());
}

}  // namespace

// Changes the spooler job's record: the rest of it goes back as it came.
template <class Change>
void UpdateJobRecord(PortRecord& port, Change change) {
  if (!port.printer_handle || !port.job_id) return;
  DWORD error = GetLastError();
  DWORD needed = 0;
  GetJobW(port.printer_handle, port.job_id, 1, nullptr, 0, &needed);
  if (needed >= sizeof(JOB_INFO_1W)) {
    std::vector<BYTE> buffer(needed);
    if (GetJobW(port.printer_handle, port.job_id, 1, buffer.data(), needed, &needed)) {
      JOB_INFO_1W info;
      std::memcpy(&info, buffer.data(), sizeof info);
      change(info);
      std::memcpy(buffer.data(), &info, sizeof info);
      SetJobAsMonitor(port, 1, buffer.data(), 0);
    }
  }
  SetLastError(error);
}

std::u16string Format(const char16_t* format, ...) {
  WCHAR buffer[1024] = {};  // what wvsprintfW may fill
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return std::u16string(buffer, size_t(std::max(n, 0)));
}

bool ConnectionLost(INT32 code) {
#if ZRT_PM_USB
  (void)code;
  return false;
#else
  // A network error carries the socket error number in its low bits; a reply
  // that never came is the library's own -5.
  const UINT32 magnitude = 0u - UINT32(code);
  if (code == NetResultToStatus(kNetRequest, -5, 0)) return true;
  if ((magnitude & 0xFF000000u) != 0x03000000u) return false;
  switch (INT32(magnitude & 0xFFFFFF)) {
    case NETCTL_WSAECONNRESET:
    case NETCTL_WSAENOTCONN:
    case NETCTL_WSAETIMEDOUT:
    case NETCTL_WSAECONNREFUSED:
    case NETCTL_WSAENOTSOCK: return true;
    default: return false;
  }
#endif
}

void ReopenJobConnection(PortRecord& port) {
#if !ZRT_PM_USB
  PrinterLink& link = port.job.link;
  LinkCloseJob(link);
  if (INT32 s = LinkOpenJob(link, port.user_name, port.short_document); s != 0)
    OutputDebugStringW(Format(u"Port %s: the printer's connection could not be made again (0x%08X)\n",
                              port.name.c_str(), static_cast<UINT32>(s)).c_str());
#else
  (void)port;
#endif
}

void ReportCardsMade(PortRecord& port) {
  UpdateJobRecord(port, [&](JOB_INFO_1W& info) { info.PagesPrinted = port.job.cards_made; });
}

void SetJobStatusText(PortRecord& port, std::u16string_view text) {
  std::u16string status(text);
  UpdateJobRecord(port, [&](JOB_INFO_1W& info) { info.pStatus = status.data(); });
}

std::u16string OutputFileName(const PortPropertyBlock& p, const SYSTEMTIME& t, int suffix) {
  std::u16string folder = Field(p.output_folder), prefix = Field(p.file_prefix), ext = Field(p.file_extension);
  const char16_t* separator = !folder.empty() && folder.back() != u'\\' ? u"\\" : u"";
  std::u16string name =
      suffix ? Format(u"%s%s%s%d%02d%02d-%02d%02d%02d-%d.%s", folder.c_str(), separator, prefix.c_str(), t.wYear,
                      t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, suffix, ext.c_str())
             : Format(u"%s%s%s%d%02d%02d-%02d%02d%02d.%s", folder.c_str(), separator, prefix.c_str(), t.wYear,
                      t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, ext.c_str());
  if (ext.empty() && !name.empty()) name.pop_back();  // the dot
  // A name that does not fit is never cut: it would name another file.
  return name.size() <= kOutputFileNameChars ? name : std::u16string();
}

std::u16string ThroughputReport(std::u16string_view printer, std::u16string_view document, DWORD size,
                                DWORD elapsed_ms) {
  std::u16string p(printer), d(document);
  DWORD t = elapsed_ms;
  std::u16string text = Format(
      u"PrinterName : %s\nDocumentName : %s\nJobSize : %ld\nTime : %ld milliseconds(%02d:%02d:%02d:%03d)\n",
      p.c_str(), d.c_str(), LONG(size), LONG(t), int(t / 3600000), int(t / 60000 % 60), int(t / 1000 % 60),
      int(t % 1000));
  if (text.size() > kOutputFileNameChars) text.resize(kOutputFileNameChars);
  return text;
}

BOOL OpenOutputFile(PortRecord& port) {
  if (port.properties.file_output_on == 0) return Fail(ERROR_INVALID_PARAMETER);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // A job within the same second as an earlier one gets a name of its own.
  for (int suffix = 0; suffix <= kMaxNameSuffix; suffix = suffix ? suffix + 1 : 2) {
    std::u16string name = OutputFileName(port.properties, now, suffix);
    if (name.empty()) return Fail(ERROR_FILENAME_EXCED_RANGE);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      port.output_file = file;
      port.output_file_created = 1;
      return TRUE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Fail(error);
  }
  return Fail(ERROR_FILE_EXISTS);
}

BOOL PrepareJob(PortRecord& port) {
  EndPrinterPortJob(port);  // nothing of an earlier job stays
  port.job = JobContext{};
  port.job.cards_to_skip = port.cards_printed_before;
  TakeJobNames(port);
  SetPrinterAddress(port);
  PrinterLink& link = port.job.link;
  for (;;) {
    INT32 s = LinkOpenJob(link, port.user_name, port.short_document);
    if (s == 0) break;
    INT32 answer = HandleCommandError(port, kColumnJobStart, s);
    if (answer == kAnswerRepeat) continue;
    if (answer == kAnswerCancel) return FailStart(port, s);
    break;  // go on as if connected
  }
  for (;;) {
    INT32 s = LinkCheckJob(link, port.user_name, port.short_document);
    if (s == 0) break;
    INT32 answer = HandleCommandError(port, kColumnJobStart, s);
    if (answer == kAnswerRepeat) continue;
    if (answer == kAnswerCancel) return FailStart(port, CloseAfterFailure(port, s));
    break;
  }
  port.job.parse_state = kJobPrepared;
  if (CreateSpoolTempFiles(port.job)) return TRUE;
  port.job.parse_state = kNoJob;
#if ZRT_PM_USB
  return FailStart(port, kStatusNoSideFiles);
#else
  return FailStart(port, LinkCloseJob(link));
#endif
}

BOOL StartJob(PortRecord& port) {
  if (port.state & kPortJobActive) return Fail(ERROR_INVALID_PARAMETER);
  port.job_port_kind = port.properties.port_kind;
  if (port.job_port_kind != port_registry::kPortKindFile && ReportOn(port)) StartClock(port);
  BOOL ok = TRUE;
  switch (port.job_port_kind) {
    case port_registry::kPortKindFile:
      ok = OpenOutputFile(port);
      if (ok && ReportOn(port)) StartClock(port);  // the clock starts with the file
      break;
    case port_registry::kPortKindPrinter: ok = PrepareJob(port); break;
    default: break;
  }
  if (ok) port.state |= kPortJobActive;
  return ok;
}

BOOL EndJob(PortRecord& port) {
  if (!(port.state & kPortJobActive)) return Fail(ERROR_INVALID_PARAMETER);
  BOOL result = TRUE;
  DWORD error = 0;
  switch (port.job_port_kind) {
    case port_registry::kPortKindFile:
      if (port.output_file_created && port.output_file) {
        result = CloseHandle(port.output_file);
        if (!result) error = GetLastError();
      } else {
        result = FALSE;
        error = ERROR_INVALID_HANDLE;
      }
      port.output_file = nullptr;
      port.output_file_created = 0;
      break;
    case port_registry::kPortKindPrinter: {
      // A stream that began but stopped before its end record was not printed whole.
      bool cut_short = port.job.parse_state != kJobPrepared && port.job.parse_state != kJobEnded;
      // A card the job left in the printer (its last card counted as done
      // half made, or a run that ended with the job) is never printed over.
      if (port.job.card_in_printer) PutOutSpoiledCard(port);
#if ZRT_PM_USB
      port.user_name.clear();
      port.short_document.clear();
#endif
      LinkCloseJob(port.job.link);
      EndPrinterPortJob(port);
      if (cut_short) {
        result = FALSE;
        error = ERROR_HANDLE_EOF;
        OutputDebugStringW(Format(u"Port %s: job %d of %s ended before its end-of-job record\n",
                                  port.name.c_str(), static_cast<int>(port.job_id),
                                  port.printer_name.c_str()).c_str());
      }
      break;
    }
    default: break;
  }
  if (port.printer_handle)
    MarkJobSent(port);
  else if (!error)
    error = ERROR_INVALID_PARAMETER;  // no job status; the result stays
  port.state &= ~kPortJobActive;
  if (ReportOn(port)) ReportThroughput(port);
  SetLastError(error);
  return result;
}

}  // namespace pm
