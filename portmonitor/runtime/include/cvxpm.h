// The runtime's printer-watch classes (C++ linkage): printers and jobs with
// cached information records and a lasting printer id, printer change
// notifications read into portable item lists and laid out as an event record,
// the printer manager, and the key-name tables that turn printer, job and
// DEVMODE values into the names of their constants.
#pragma once

#include "netpmrt.h"
#include "win/winspool.h"

// One row of a key-name table; the last row has the value 0xFFFFFFFF and the name "-1".
struct VX_KEY_STR {
  DWORD value;
  LPCWSTR name;
};
#define VX_KEY_STR_END 0xFFFFFFFFu

// Event flags of the printer manager (keystrOptUIEventFlags).
#define RTVX_PM_NOTIFY_PRINTER_ADD 0x00000001u
#define RTVX_PM_NOTIFY_PRINTER_DELETE 0x00000002u
#define RTVX_PM_NOTIFY_PRINTER_RENAME 0x00000004u
#define RTVX_PM_NOTIFY_PRINTER_STATUS_CHANGE 0x00000008u
#define RTVX_PM_NOTIFY_JOB_CREATE 0x00000100u
#define RTVX_PM_NOTIFY_JOB_STATUS_CHANGE 0x00000200u
#define RTVX_PM_NOTIFY_JOB_DELETE 0x00000400u
#define RTVX_PM_NOTIFY_WATCH_END 0x01000000u  // once, to the clients that ask, when the watch ends

extern CVX_API const VX_KEY_STR keystrOptUIEventFlags[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmCollate[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmColor[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDefaultSource[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDisplayFixedOutput[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDisplayFlags[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDisplayOrientation[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDitherType[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmDuplex[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmFields[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmICMIntent[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmICMMethod[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmMediaType[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmNup[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmOrientation[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmPaperSize[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmPrintQuality[];
extern CVX_API const VX_KEY_STR keystrDevmode_dmTTOption[];
extern CVX_API const VX_KEY_STR keystrJobInfo1Priority[];
extern CVX_API const VX_KEY_STR keystrJobInfo1Status[];
extern CVX_API const VX_KEY_STR keystrPrinterChange[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo1Flags[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo2Attributes[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo4Attributes[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo5Attributes[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo6dwStatus[];
extern CVX_API const VX_KEY_STR keystrPrinterInfo7dwAction[];

// The names of every row sharing a bit with value, in table order, joined by
// " | " (none: an empty text). At most `chars` characters with the terminator;
// FALSE when the text was cut to fit (or there is no buffer).
CVX_API BOOL CvxFlagsValueToString(const VX_KEY_STR* table, DWORD value, LPWSTR buffer, DWORD chars);
// The name of the first row with exactly value, or "<unknown>"; cut as above.
CVX_API BOOL CvxEnumValueToString(const VX_KEY_STR* table, DWORD value, LPWSTR buffer, DWORD chars);

// Item types of a portable struct.
#define VX_PS_DWORD 1u
#define VX_PS_STRING 2u
#define VX_PS_BINARY 3u

// One row of a static struct layout: an item of that kind and tag goes to the
// slot at that byte offset of the fixed part. A row of kind 0 ends the table.
struct StaticStructDef {
  DWORD kind;  // VX_PS_DWORD, VX_PS_STRING or VX_PS_BINARY
  DWORD tag;
  DWORD offset;
};

// A growing list of tagged items: {type, tag, data length, data}, packed.
class CVX_API CVX_PortableStruct {
 public:
  CVX_PortableStruct();
  ~CVX_PortableStruct();
  CVX_PortableStruct(const CVX_PortableStruct& other);
  // The target gets its own copy of the items.
  CVX_PortableStruct& operator=(const CVX_PortableStruct& other);

  // FALSE (and the struct as it was) when the item cannot be added.
  BOOL Append(DWORD tag, DWORD value);
  BOOL Append(DWORD tag, LPCWSTR text);  // with its terminator
  BOOL Append(DWORD tag, LPCVOID data, DWORD length);
  void Clear();

  // A new zeroed block of fixed_size bytes plus the items' strings and binary
  // values, with each item of the table in its slot (strings and binary values
  // as pointers into the block). Null when it cannot be made.
  LPVOID BuildStaticStruct(const StaticStructDef* table, DWORD fixed_size) const;
  static void FreeStaticStruct(LPVOID block);

  DWORD GetCapacity() const;
  DWORD GetLength() const;
  const BYTE* GetBuffer() const;

 private:
  struct Private;
  Private* m_p;
};

// Item tags of the event record: the change flags, a job's id, and a printer or
// job notify field (0x10000000 or 0x20000000 plus the field number).
#define VX_PM_TAG_CHANGE_FLAGS 0x80000001u
#define VX_PM_TAG_JOB_ID 0x80000002u
#define VX_PM_TAG_PRINTER_FIELD 0x10000000u
#define VX_PM_TAG_JOB_FIELD 0x20000000u

// The event record a notification's items are laid out in. Every slot is
// pointer-sized: a DWORD slot keeps its value in it, the others point to data
// behind the record.
struct VX_PM_PRINTER_NOTIFY {
  ULONG_PTR reserved1;
  ULONG_PTR reserved2;
  ULONG_PTR dwChangeFlags;
  ULONG_PTR dwJobId;
  LPWSTR pMachineName;
  LPWSTR pPrinterName;  // the printer's or the job's printer
  LPWSTR pUserName;
  LPWSTR pNotifyName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPWSTR pDocument;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDatatype;
  ULONG_PTR dwAttributes;
  ULONG_PTR dwDefaultPriority;
  ULONG_PTR dwPriority;
  ULONG_PTR dwPosition;
  ULONG_PTR dwStartTime;
  ULONG_PTR dwUntilTime;
  ULONG_PTR dwTime;
  SYSTEMTIME* pSubmitted;
  ULONG_PTR dwTotalPages;
  ULONG_PTR dwPagesPrinted;
  ULONG_PTR dwTotalBytes;
  ULONG_PTR dwBytesPrinted;
  ULONG_PTR dwPrinterStatus;
  ULONG_PTR dwJobStatus;
  LPWSTR pStatusString;
  ULONG_PTR dwJobCount;
  ULONG_PTR dwAveragePPM;
  LPWSTR pObjectGUID;
  PVOID pSecurityDescriptor;
  LPDEVMODEW pDevMode;
};
static_assert(sizeof(VX_PM_PRINTER_NOTIFY) == 38 * sizeof(ULONG_PTR));
static_assert(offsetof(VX_PM_PRINTER_NOTIFY, dwChangeFlags) == 2 * sizeof(ULONG_PTR));
static_assert(offsetof(VX_PM_PRINTER_NOTIFY, pDevMode) == 37 * sizeof(ULONG_PTR));

// The layout of VX_PM_PRINTER_NOTIFY.
extern CVX_API const StaticStructDef staticdefPrinterNotify[];

// A printer opened with a desired access and, with a printer-data key, a
// lasting id kept there as the REG_DWORD value "PrinterID".
class CVX_API CVXPM_Printer {
 public:
  // A null name opens the local print server. Without a key the id is 0.
  CVXPM_Printer(LPCWSTR printer_name, DWORD desired_access, LPCWSTR data_key, DWORD default_id);
  ~CVXPM_Printer();
  CVXPM_Printer(const CVXPM_Printer&) = delete;
  CVXPM_Printer& operator=(const CVXPM_Printer&) = delete;

  // The level's record, read into the level's cache (null when unreadable).
  LPBYTE GetPrinterW(DWORD level, LPDWORD size);
  PRINTER_INFO_1W* GetPrinterInfo1(LPDWORD size);
  PRINTER_INFO_2W* GetPrinterInfo2(LPDWORD size);
  PRINTER_INFO_3* GetPrinterInfo3(LPDWORD size);
  PRINTER_INFO_4W* GetPrinterInfo4(LPDWORD size);
  PRINTER_INFO_5W* GetPrinterInfo5(LPDWORD size);
  PRINTER_INFO_6* GetPrinterInfo6(LPDWORD size);
  PRINTER_INFO_7W* GetPrinterInfo7(LPDWORD size);
  PRINTER_INFO_8W* GetPrinterInfo8(LPDWORD size);
  PRINTER_INFO_9W* GetPrinterInfo9(LPDWORD size);
  DWORD GetJobCount();
  // The printer's name now, also kept as the cached name.
  LPCWSTR GetName();
  LPCWSTR GetCachedName() const;
  DWORD GetId() const;
  BOOL isValid() const;
  operator HANDLE() const;

 private:
  friend bool store_printer_id(CVXPM_Printer& printer, DWORD id);
  struct Private;
  Private* m_p;
};

class CVX_API CVXPM_PrintJob {
 public:
  CVXPM_PrintJob(CVXPM_Printer* printer, DWORD job_id);
  ~CVXPM_PrintJob();
  CVXPM_PrintJob(const CVXPM_PrintJob&) = delete;
  CVXPM_PrintJob& operator=(const CVXPM_PrintJob&) = delete;

  LPBYTE GetJobW(DWORD level, LPDWORD size);
  JOB_INFO_1W* GetJobInfo1(LPDWORD size);
  JOB_INFO_2W* GetJobInfo2(LPDWORD size);

 private:
  struct Private;
  Private* m_p;
};

// The change notification of a printer (every job change, printer set and
// delete) or, with a null name, of the print server (printer add and delete).
class CVX_API CVXPM_PrinterNotifier {
 public:
  explicit CVXPM_PrinterNotifier(LPCWSTR printer_name);
  ~CVXPM_PrinterNotifier();
  CVXPM_PrinterNotifier(const CVXPM_PrinterNotifier&) = delete;
  CVXPM_PrinterNotifier& operator=(const CVXPM_PrinterNotifier&) = delete;

  BOOL isValid() const;
  operator HANDLE() const;  // the change handle, to wait on
  // The next change; after a discard, the whole state. Free *info with FreePrinterNotifyInfo.
  BOOL GetNextEventInfo(LPDWORD change_flags, PPRINTER_NOTIFY_INFO* info);
  // The next change as items: the change flags, then every notify item.
  BOOL NextEvent(CVX_PortableStruct& items);
  // Appends one notify item (0 for an item of an unknown type).
  static BOOL CrackPrinterNotifyInfoData(CVX_PortableStruct& items, const PRINTER_NOTIFY_INFO_DATA* data);
  static VX_PM_PRINTER_NOTIFY* BuildEventStruct(const CVX_PortableStruct& items);
  static void FreeEventStruct(const CVX_PortableStruct& items, VX_PM_PRINTER_NOTIFY* record);

 private:
  struct Private;
  Private* m_p;
};

// The registry of notification clients. Not available in this build: no client
// can register (28680), so none is found (28681).
class CVX_API CVXPM_NotifyClient {
 public:
  static BOOL Initialize();
  static void Destroy();
  static CVXPM_NotifyClient* Register(LPCWSTR name, DWORD flags, DWORD option);
  static BOOL Unregister(CVXPM_NotifyClient* client);
  static BOOL GetEventInfo(CVXPM_NotifyClient* client, LPDWORD flags, LPDWORD value1, LPDWORD value2);
  ~CVXPM_NotifyClient();
  CVXPM_NotifyClient(const CVXPM_NotifyClient&) = delete;
  CVXPM_NotifyClient& operator=(const CVXPM_NotifyClient&) = delete;

  static CVXPM_NotifyClient* sm_pThis;

 private:
  CVXPM_NotifyClient();
  struct Private;
  Private* m_p;
};

// A watch client's callback: its two texts, the printer id, the job id, the
// event flags it asked for that came, and the manager's user value.
typedef void(WINAPI* VX_PM_WATCH_CALLBACK)(LPCWSTR text1, LPCWSTR text2, DWORD printer_id, DWORD job_id, DWORD flags,
                                           LPVOID user_value);

// Client message types and sizes of CVXPM_PrinterManager::ProcessClientMsg.
#define VX_PM_MSG_GET_PRINTER_ID 1u
#define VX_PM_MSG_REGISTER_CLIENT 2u
#define VX_PM_MSG_UNREGISTER_CLIENT 3u
#define VX_PM_MSG_GET_PRINTER_NAME 4u
#define VX_PM_MSG_REGISTER_SIZE 560u
#define VX_PM_MSG_UNREGISTER_SIZE 1044u
#define VX_PM_MSG_GET_NAME_SIZE 8u
#define VX_PM_REPLY_ID_SIZE 8u
#define VX_PM_REPLY_STATUS_SIZE 4u
#define VX_PM_REPLY_NAME_SIZE 524u

// Watches the local printers of a set of drivers on a thread of its own, gives
// each a lasting id and reports their changes to its watch clients.
class CVX_API CVXPM_PrinterManager {
 public:
  // drivers: exact driver names separated by "|"; the next id lives under
  // HKLM "Software\Corvalen Systems\<subkey>", each printer's id under its
  // printer-data key.
  explicit CVXPM_PrinterManager(LPCWSTR drivers = u"", LPCWSTR subkey = u"ZK-5500NPMM",
                                LPCWSTR data_key = u"CorvalenOptionUI");
  ~CVXPM_PrinterManager();
  CVXPM_PrinterManager(const CVXPM_PrinterManager&) = delete;
  CVXPM_PrinterManager& operator=(const CVXPM_PrinterManager&) = delete;

  BOOL RegisterWatchClient(LPCWSTR text1, LPCWSTR text2, DWORD mask);
  BOOL UnregisterWatchClient(LPCWSTR text1, LPCWSTR text2);
  BOOL StartWatching(VX_PM_WATCH_CALLBACK callback, LPVOID user_value);
  BOOL EndWatching();
  DWORD GetPrinterId(LPCWSTR printer_name);
  BOOL GetPrinterName(DWORD id, LPWSTR buffer, DWORD chars);
  BOOL ProcessClientMsg(const BYTE* request, DWORD length, BYTE* reply, DWORD capacity, LPDWORD reply_length);

  BOOL PrinterManagerScanPrinters();
  DWORD PrinterManagerAddPrinter(LPCWSTR printer_name);
  static DWORD WINAPI PrinterManagerWatchProc(LPVOID manager);
  void PrinterManagerProcessChange(DWORD id);

 private:
  struct Private;
  Private* m_p;
};

// Creates (nonzero) or removes (0, with its subkeys, and then its parent when
// that is empty) HKLM "Software\Corvalen Systems\<subkey>".
CVX_API BOOL CvxPMSetupRegistry(BOOL create, LPCWSTR subkey = u"ZK-5500NPMM");
