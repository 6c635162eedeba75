// Printers, jobs and printer change notifications of the printer-watch classes.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cvxpm.h"
#include "printer_watch_internal.h"
#include "runtime_internal.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/registry.h"

namespace {

constexpr std::u16string_view kPrinterIdValue = u"PrinterID";
constexpr DWORD kPrinterFilter = 0xFF06;  // every job change, printer set and delete
constexpr DWORD kServerFilter = PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_DELETE_PRINTER;
// A discarded read is followed by a refresh; a few in a row mean the spooler cannot keep up.
constexpr int kMaxRefreshes = 4;

// Reads into a cache with the spooler's two-call size protocol; null when unreadable.
template <class Call>
LPBYTE read_into(std::vector<BYTE>& cache, LPDWORD size, Call call) {
  // Cleared first, so the size reads 0 whenever null is returned.
  if (size) *size = 0;
  // An empty cache is first offered as 0 bytes. If the call asks for 600, the cache becomes 600
  // bytes and the second call fills it. A later read starts with those 600 bytes and usually needs
  // one call.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed = 0;
    if (call(cache.empty() ? nullptr : cache.data(), static_cast<DWORD>(cache.size()), &needed)) {
      if (size) *size = needed;
      return cache.empty() ? nullptr : cache.data();
    }
    // Any other error, or a demand the cache already meets, would not be cured by a larger buffer,
    // so trying again is pointless.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= cache.size()) return nullptr;
    cache.assign(needed, 0);  // it may grow again between the two calls
  }
  return nullptr;
}

}  // namespace

#define SLOT(field) static_cast<DWORD>(offsetof(VX_PM_PRINTER_NOTIFY, field))
// Printer and job fields are numbered independently and overlap, so each kind gets its own base.
// CrackPrinterNotifyInfoData builds its tags with the same sums, and the two have to stay in step.
#define PRINTER_TAG(f) (VX_PM_TAG_PRINTER_FIELD + (f))
#define JOB_TAG(f) (VX_PM_TAG_JOB_FIELD + (f))

// Maps each tag to its value kind and its place in VX_PM_PRINTER_NOTIFY. Some places are filled
// from either a printer or a job field, such as pPrinterName and dwPriority, while the two
// statuses have separate ones. The kind must agree with how CrackPrinterNotifyInfoData appends the
// tag. No count is passed along with the table, so the row of zeros must stay last.
const StaticStructDef staticdefPrinterNotify[] = {
    {VX_PS_DWORD, VX_PM_TAG_CHANGE_FLAGS, SLOT(dwChangeFlags)},
    {VX_PS_DWORD, VX_PM_TAG_JOB_ID, SLOT(dwJobId)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_PRINTER_NAME), SLOT(pPrinterName)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_SHARE_NAME), SLOT(pShareName)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_PORT_NAME), SLOT(pPortName)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_DRIVER_NAME), SLOT(pDriverName)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_COMMENT), SLOT(pComment)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_LOCATION), SLOT(pLocation)},
    {VX_PS_BINARY, PRINTER_TAG(PRINTER_NOTIFY_FIELD_DEVMODE), SLOT(pDevMode)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_SEPFILE), SLOT(pSepFile)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_PRINT_PROCESSOR), SLOT(pPrintProcessor)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_PARAMETERS), SLOT(pParameters)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_DATATYPE), SLOT(pDatatype)},
    {VX_PS_BINARY, PRINTER_TAG(PRINTER_NOTIFY_FIELD_SECURITY_DESCRIPTOR), SLOT(pSecurityDescriptor)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_ATTRIBUTES), SLOT(dwAttributes)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_PRIORITY), SLOT(dwPriority)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_DEFAULT_PRIORITY), SLOT(dwDefaultPriority)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_START_TIME), SLOT(dwStartTime)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_UNTIL_TIME), SLOT(dwUntilTime)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_STATUS), SLOT(dwPrinterStatus)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_CJOBS), SLOT(dwJobCount)},
    {VX_PS_DWORD, PRINTER_TAG(PRINTER_NOTIFY_FIELD_AVERAGE_PPM), SLOT(dwAveragePPM)},
    {VX_PS_STRING, PRINTER_TAG(PRINTER_NOTIFY_FIELD_OBJECT_GUID), SLOT(pObjectGUID)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_PRINTER_NAME), SLOT(pPrinterName)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_MACHINE_NAME), SLOT(pMachineName)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_PORT_NAME), SLOT(pPortName)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_USER_NAME), SLOT(pUserName)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_NOTIFY_NAME), SLOT(pNotifyName)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_DATATYPE), SLOT(pDatatype)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_PRINT_PROCESSOR), SLOT(pPrintProcessor)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_PARAMETERS), SLOT(pParameters)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_DRIVER_NAME), SLOT(pDriverName)},
    {VX_PS_BINARY, JOB_TAG(JOB_NOTIFY_FIELD_DEVMODE), SLOT(pDevMode)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_STATUS), SLOT(dwJobStatus)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_STATUS_STRING), SLOT(pStatusString)},
    {VX_PS_STRING, JOB_TAG(JOB_NOTIFY_FIELD_DOCUMENT), SLOT(pDocument)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_PRIORITY), SLOT(dwPriority)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_POSITION), SLOT(dwPosition)},
    {VX_PS_BINARY, JOB_TAG(JOB_NOTIFY_FIELD_SUBMITTED), SLOT(pSubmitted)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_START_TIME), SLOT(dwStartTime)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_UNTIL_TIME), SLOT(dwUntilTime)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_TIME), SLOT(dwTime)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_TOTAL_PAGES), SLOT(dwTotalPages)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_PAGES_PRINTED), SLOT(dwPagesPrinted)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_TOTAL_BYTES), SLOT(dwTotalBytes)},
    {VX_PS_DWORD, JOB_TAG(JOB_NOTIFY_FIELD_BYTES_PRINTED), SLOT(dwBytesPrinted)},
    {0, 0, 0},
};

// ---------------------------------------------------------------------------
// CVXPM_Printer

CVXPM_Printer::CVXPM_Printer(LPCWSTR printer_name, DWORD desired_access, LPCWSTR data_key, DWORD default_id)
    : m_p(new Private) {
  // A local copy, because OpenPrinterW takes a pointer to non-const text. A null name opens the
  // print server instead of a printer.
  std::u16string name = printer_name ? std::u16string(printer_name) : std::u16string();
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, desired_access};
  if (!OpenPrinterW(printer_name ? name.data() : nullptr, &m_p->handle, &defaults)) m_p->handle = nullptr;
  // Without a data key no id is read or written; the notifiers open their printers this way.
  if (m_p->handle && data_key) {
    m_p->data_key = data_key;
    DWORD stored = 0, type = 0, needed = 0;
    DWORD rc = GetPrinterDataExW(m_p->handle, data_key, kPrinterIdValue.data(), &type, reinterpret_cast<LPBYTE>(&stored),
                                 sizeof stored, &needed);
    // 0 and 0xFFFFFFFF mean "no id" and "cannot be stored": neither is taken as a printer's id.
    bool usable = rc == ERROR_SUCCESS && type == REG_DWORD && needed == sizeof stored && stored != 0 &&
                  stored != kNoStoredId;
    // The id kept in the printer's own data wins: with 12 stored and a default of 30 the printer
    // stays 12, and with nothing stored it becomes 30.
    m_p->id = usable ? stored : default_id;
    // Written back even if it was just read, which shows that the id can be stored. If that fails,
    // the id becomes kNoStoredId and isValid turns false, although the handle is open.
    if (!store_printer_id(*this, m_p->id)) m_p->id = kNoStoredId;
  }
  m_p->cached_name = name.substr(0, kMaxCachedName);
}

CVXPM_Printer::~CVXPM_Printer() {
  if (m_p->handle) ClosePrinter(m_p->handle);
  delete m_p;
}

// Each level has a cache of its own. The returned pointer stays good until the same level is read
// again or the printer is destroyed; reading another level does not disturb it.
LPBYTE CVXPM_Printer::GetPrinterW(DWORD level, LPDWORD size) {
  if (size) *size = 0;
  if (!m_p->handle || level < 1 || level > 9) return nullptr;
  return read_into(m_p->levels[level - 1], size, [&](LPBYTE buf, DWORD cb, LPDWORD needed) {
    return ::GetPrinterW(m_p->handle, level, buf, cb, needed);
  });
}

// These wrappers return null when the read fails. GetJobCount and GetName also read level 2, so
// either of them can invalidate a pointer obtained from GetPrinterInfo2.
PRINTER_INFO_1W* CVXPM_Printer::GetPrinterInfo1(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_1W*>(GetPrinterW(1, s)); }
PRINTER_INFO_2W* CVXPM_Printer::GetPrinterInfo2(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_2W*>(GetPrinterW(2, s)); }
PRINTER_INFO_3* CVXPM_Printer::GetPrinterInfo3(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_3*>(GetPrinterW(3, s)); }
PRINTER_INFO_4W* CVXPM_Printer::GetPrinterInfo4(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_4W*>(GetPrinterW(4, s)); }
PRINTER_INFO_5W* CVXPM_Printer::GetPrinterInfo5(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_5W*>(GetPrinterW(5, s)); }
PRINTER_INFO_6* CVXPM_Printer::GetPrinterInfo6(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_6*>(GetPrinterW(6, s)); }
PRINTER_INFO_7W* CVXPM_Printer::GetPrinterInfo7(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_7W*>(GetPrinterW(7, s)); }
PRINTER_INFO_8W* CVXPM_Printer::GetPrinterInfo8(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_8W*>(GetPrinterW(8, s)); }
PRINTER_INFO_9W* CVXPM_Printer::GetPrinterInfo9(LPDWORD s) { return reinterpret_cast<PRINTER_INFO_9W*>(GetPrinterW(9, s)); }

DWORD CVXPM_Printer::GetJobCount() {
  DWORD size = 0;
  auto* info = GetPrinterInfo2(&size);
  // A result of 0 can mean an empty queue or a failed read.
  return info ? info->cJobs : 0;
}

LPCWSTR CVXPM_Printer::GetName() {
  DWORD size = 0;
  auto* info = GetPrinterInfo2(&size);
  if (!info || !info->pPrinterName) return nullptr;
  // Only the cached copy is cut to kMaxCachedName; the caller gets the full name, inside the level
  // 2 cache. A failed read returns null and leaves the cached name as it was.
  m_p->cached_name = std::u16string(info->pPrinterName).substr(0, kMaxCachedName);
  return info->pPrinterName;
}

// Null stands for an empty name, as with an object opened on the print server. The pointer is good
// until GetName replaces the text.
LPCWSTR CVXPM_Printer::GetCachedName() const { return m_p->cached_name.empty() ? nullptr : m_p->cached_name.c_str(); }

DWORD CVXPM_Printer::GetId() const { return m_p->id; }

BOOL CVXPM_Printer::isValid() const { return m_p->handle != nullptr && m_p->id != kNoStoredId; }

CVXPM_Printer::operator HANDLE() const { return m_p->handle; }

// Writes the id to the printer's data first and changes the one in memory only on success, so a
// failure leaves the object with its former id.
bool store_printer_id(CVXPM_Printer& printer, DWORD id) {
  auto& p = *printer.m_p;
  if (!p.handle) return false;
  if (SetPrinterDataExW(p.handle, p.data_key.c_str(), kPrinterIdValue.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&id),
                        sizeof id) != ERROR_SUCCESS)
    return false;
  p.id = id;
  return true;
}

// ---------------------------------------------------------------------------
// CVXPM_PrintJob

struct CVXPM_PrintJob::Private {
  // Not owned: the printer must outlive the job object, whose reads go through the printer's
  // handle.
  CVXPM_Printer* printer = nullptr;
  DWORD job = 0;
  std::vector<BYTE> levels[2];
};

CVXPM_PrintJob::CVXPM_PrintJob(CVXPM_Printer* printer, DWORD job_id) : m_p(new Private) {
  m_p->printer = printer;
  m_p->job = job_id;
}

CVXPM_PrintJob::~CVXPM_PrintJob() { delete m_p; }

LPBYTE CVXPM_PrintJob::GetJobW(DWORD level, LPDWORD size) {
  if (size) *size = 0;
  HANDLE h = m_p->printer ? static_cast<HANDLE>(*m_p->printer) : nullptr;
  // Only levels 1 and 2 have a cache here, so others are refused before the array is indexed.
  if (!h || (level != 1 && level != 2)) return nullptr;
  return read_into(m_p->levels[level - 1], size, [&](LPBYTE buf, DWORD cb, LPDWORD needed) {
    return ::GetJobW(h, m_p->job, level, buf, cb, needed);
  });
}

JOB_INFO_1W* CVXPM_PrintJob::GetJobInfo1(LPDWORD size) { return reinterpret_cast<JOB_INFO_1W*>(GetJobW(1, size)); }
JOB_INFO_2W* CVXPM_PrintJob::GetJobInfo2(LPDWORD size) { return reinterpret_cast<JOB_INFO_2W*>(GetJobW(2, size)); }

// ---------------------------------------------------------------------------
// CVXPM_PrinterNotifier

struct CVXPM_PrinterNotifier::Private {
  // The notifier's own printer object, which keeps the handle open for as long as the change
  // notification exists.
  std::unique_ptr<CVXPM_Printer> printer;
  HANDLE change = INVALID_HANDLE_VALUE;
  // The options point to the types and the types to these arrays. They are members because
  // GetNextEventInfo passes the same options again long after the constructor has returned.
  WORD printer_fields[3] = {PRINTER_NOTIFY_FIELD_PRINTER_NAME, PRINTER_NOTIFY_FIELD_DRIVER_NAME,
                            PRINTER_NOTIFY_FIELD_STATUS};
  WORD job_fields[2] = {JOB_NOTIFY_FIELD_PRINTER_NAME, JOB_NOTIFY_FIELD_STATUS};
  PRINTER_NOTIFY_OPTIONS_TYPE types[2] = {};
  PRINTER_NOTIFY_OPTIONS options = {};
};

CVXPM_PrinterNotifier::CVXPM_PrinterNotifier(LPCWSTR printer_name) : m_p(new Private) {
  bool server = printer_name == nullptr;
  m_p->printer = std::make_unique<CVXPM_Printer>(printer_name, server ? SERVER_ACCESS_ENUMERATE : PRINTER_ALL_ACCESS,
                                                 nullptr, 0);
  // The counts 3 and 2 must match the lengths of printer_fields and job_fields.
  m_p->types[0] = {PRINTER_NOTIFY_TYPE, 0, 0, 0, 3, m_p->printer_fields};
  m_p->types[1] = {JOB_NOTIFY_TYPE, 0, 0, 0, 2, m_p->job_fields};
  // The server asks for the first type only, so it gets printer fields but no job fields.
  m_p->options = {2, 0, server ? 1u : 2u, m_p->types};
  if (HANDLE h = *m_p->printer)
    m_p->change = FindFirstPrinterChangeNotification(h, server ? kServerFilter : kPrinterFilter, 0, &m_p->options);
}

CVXPM_PrinterNotifier::~CVXPM_PrinterNotifier() {
  // The notification is closed before deleting the private data closes the printer handle it was
  // made from.
  if (isValid()) FindClosePrinterChangeNotification(m_p->change);
  delete m_p;
}

// Both values count as no notification: INVALID_HANDLE_VALUE is the failure result and also the
// initial value when the printer could not be opened.
BOOL CVXPM_PrinterNotifier::isValid() const { return m_p->change != INVALID_HANDLE_VALUE && m_p->change != nullptr; }

CVXPM_PrinterNotifier::operator HANDLE() const { return m_p->change; }

// On TRUE the caller owns the info and must release it with FreePrinterNotifyInfo. The info may be
// null even then, when only flags were reported.
BOOL CVXPM_PrinterNotifier::GetNextEventInfo(LPDWORD change_flags, PPRINTER_NOTIFY_INFO* info) {
  if (change_flags) *change_flags = 0;
  if (info) *info = nullptr;
  if (!isValid() || !change_flags || !info) return FALSE;
  // A copy, so the refresh flag set below does not carry over to later events.
  PRINTER_NOTIFY_OPTIONS options = m_p->options;
  DWORD gathered = 0;
  for (int read = 0; read <= kMaxRefreshes; ++read) {
    DWORD flags = 0;
    LPVOID raw = nullptr;
    if (!FindNextPrinterChangeNotification(m_p->change, &flags, &options, &raw)) return FALSE;
    // Flags are collected over all reads: if the first read reports a change but its data was
    // discarded, and the refresh brings data with no flags, the change is still reported.
    gathered |= flags;
    auto* got = static_cast<PPRINTER_NOTIFY_INFO>(raw);
    if (!got || !(got->Flags & PRINTER_NOTIFY_INFO_DISCARDED)) {
      *change_flags = gathered;
      *info = got;
      return TRUE;
    }
    FreePrinterNotifyInfo(got);
    // Discarded data means that the spooler dropped details; a refresh asks for the current value
    // of all requested fields.
    options.Flags |= PRINTER_NOTIFY_OPTIONS_REFRESH;
  }
  return FALSE;
}

BOOL CVXPM_PrinterNotifier::NextEvent(CVX_PortableStruct& items) {
  items.Clear();
  DWORD flags = 0;
  PPRINTER_NOTIFY_INFO info = nullptr;
  if (!GetNextEventInfo(&flags, &info)) return FALSE;
  // A wake-up without change flags is not treated as an event.
  BOOL ok = flags != 0 && items.Append(VX_PM_TAG_CHANGE_FLAGS, flags);
  // Stops at the first item that cannot be added. The items may then hold part of an event, so
  // they are to be used only after TRUE.
  if (ok && info)
    for (DWORD i = 0; i < info->Count && ok; ++i) ok = CrackPrinterNotifyInfoData(items, &info->aData[i]);
  if (info) FreePrinterNotifyInfo(info);
  return ok;
}

BOOL CVXPM_PrinterNotifier::CrackPrinterNotifyInfoData(CVX_PortableStruct& items, const PRINTER_NOTIFY_INFO_DATA* data) {
  if (!data) return FALSE;
  const DWORD field = data->Field;
  // The size shares its storage with adwData[0], so for a number field it holds the value itself.
  // Only the text and binary helpers may use it as a length.
  const DWORD size = data->NotifyData.Data.cbBuf;
  const void* buffer = data->NotifyData.Data.pBuf;
  // A text is read only within the size the item carries, and ends there.
  auto add_text = [&](DWORD tag) {
    // With a size of 12 bytes at most 6 characters are read, and a terminator after the third ends
    // the text at 3. The text need not be terminated in the buffer.
    const auto* chars = static_cast<const WCHAR*>(buffer);
    size_t n = 0;
    while (n < size / sizeof(WCHAR) && chars[n]) ++n;
    std::u16string text(chars, n);
    return items.Append(tag, text.c_str());
  };
  auto add_binary = [&](DWORD tag) { return !buffer || size == 0 ? TRUE : items.Append(tag, buffer, size); };
  auto add_dword = [&](DWORD tag) { return items.Append(tag, data->NotifyData.adwData[0]); };
  if (data->Type == PRINTER_NOTIFY_TYPE) {
    const DWORD tag = VX_PM_TAG_PRINTER_FIELD + field;
    // A printer text with a buffer but size 0 is added as an empty text, so a cleared field is
    // still reported; without a buffer nothing is added.
    if ((field >= 1 && field <= 6) || (field >= 8 && field <= 11) || field == PRINTER_NOTIFY_FIELD_OBJECT_GUID)
      return buffer ? add_text(tag) : TRUE;
    if (field == PRINTER_NOTIFY_FIELD_DEVMODE || field == PRINTER_NOTIFY_FIELD_SECURITY_DESCRIPTOR) return add_binary(tag);
    // Printer fields matched by none of these tests, such as 0 or 19, are skipped with success,
    // because a failure here would lose the whole event.
    if ((field >= 13 && field <= 18) || field == 20 || field == 21) return add_dword(tag);
    return TRUE;
  }
  if (data->Type == JOB_NOTIFY_TYPE) {
    // Added before the field is examined, so the event carries its job id even if the field itself
    // is skipped.
    if (!items.Append(VX_PM_TAG_JOB_ID, data->Id)) return FALSE;
    if (field > JOB_NOTIFY_FIELD_BYTES_PRINTED || field == JOB_NOTIFY_FIELD_SECURITY_DESCRIPTOR) return TRUE;
    const DWORD tag = VX_PM_TAG_JOB_FIELD + field;
    if (field == JOB_NOTIFY_FIELD_DEVMODE || field == JOB_NOTIFY_FIELD_SUBMITTED) return add_binary(tag);
    // From the start time up to the bytes printed, the job fields are all numbers, and the check
    // above has already excluded anything higher.
    if (field == JOB_NOTIFY_FIELD_STATUS || field == JOB_NOTIFY_FIELD_PRIORITY || field == JOB_NOTIFY_FIELD_POSITION ||
        field >= JOB_NOTIFY_FIELD_START_TIME)
      return add_dword(tag);
    // Unlike printer texts, a job text of size 0 is left out instead of being added as empty.
    return !buffer || size == 0 ? TRUE : add_text(tag);
  }
  return FALSE;
}

VX_PM_PRINTER_NOTIFY* CVXPM_PrinterNotifier::BuildEventStruct(const CVX_PortableStruct& items) {
  // The record must be given back through FreeEventStruct, as EventRecord does in the manager.
  return static_cast<VX_PM_PRINTER_NOTIFY*>(items.BuildStaticStruct(staticdefPrinterNotify, sizeof(VX_PM_PRINTER_NOTIFY)));
}

void CVXPM_PrinterNotifier::FreeEventStruct(const CVX_PortableStruct&, VX_PM_PRINTER_NOTIFY* record) {
  CVX_PortableStruct::FreeStaticStruct(record);
}

// ---------------------------------------------------------------------------
// CVXPM_NotifyClient

struct CVXPM_NotifyClient::Private {
  std::mutex lock;
  std::vector<CVXPM_NotifyClient*> clients;
};

// The single shared object; Initialize and Destroy change it only under notify_client_lock.
CVXPM_NotifyClient* CVXPM_NotifyClient::sm_pThis = nullptr;

namespace {
std::mutex& notify_client_lock() {
  // A local static is constructed on first use, and the language makes that thread-safe, so the
  // lock is ready even for calls made during static initialization.
  static std::mutex lock;
  return lock;
}
}  // namespace

CVXPM_NotifyClient::CVXPM_NotifyClient() : m_p(new Private) {}

CVXPM_NotifyClient::~CVXPM_NotifyClient() { delete m_p; }

BOOL CVXPM_NotifyClient::Initialize() {
  std::lock_guard g(notify_client_lock());
  // Repeated calls keep the existing object and are not counted, so one Destroy undoes them all.
  if (!sm_pThis) sm_pThis = new CVXPM_NotifyClient;
  return TRUE;
}

void CVXPM_NotifyClient::Destroy() {
  std::lock_guard g(notify_client_lock());
  delete sm_pThis;
  // Cleared so that a second Destroy does nothing and a later Initialize creates a new object.
  sm_pThis = nullptr;
}

// Ignores its arguments and returns null with VX_ERR_NOT_AVAILABLE as the last error, so callers
// must be ready to work without a client.
CVXPM_NotifyClient* CVXPM_NotifyClient::Register(LPCWSTR, DWORD, DWORD) {
  CvxSetLastError(VX_ERR_NOT_AVAILABLE);
  return nullptr;
}

// Register hands out no clients, so whatever pointer is passed is reported as unknown.
BOOL CVXPM_NotifyClient::Unregister(CVXPM_NotifyClient*) { return pmrt::fail(VX_ERR_UNKNOWN_CLIENT); }

// Fails in the same way and leaves the three output values untouched.
BOOL CVXPM_NotifyClient::GetEventInfo(CVXPM_NotifyClient*, LPDWORD, LPDWORD, LPDWORD) {
  return pmrt::fail(VX_ERR_UNKNOWN_CLIENT);
}
