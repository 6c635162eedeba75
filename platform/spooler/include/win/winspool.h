// The print spooler's application and driver interface: printers, drivers,
// printer data, jobs, ports and monitors.
#pragma once

#include "win/devmode.h"
#include "win/types.h"

// Printer access rights.
#define SERVER_ACCESS_ADMINISTER 0x00000001u
// Access rights are single bits of one mask shared by servers, printers and jobs, so a new one
// must not reuse a value from another group.
#define SERVER_ACCESS_ENUMERATE 0x00000002u
#define PRINTER_ACCESS_ADMINISTER 0x00000004u
#define PRINTER_ACCESS_USE 0x00000008u
// Not part of PRINTER_ALL_ACCESS below; code that needs it must ask for it by name.
#define PRINTER_ACCESS_MANAGE_LIMITED 0x00000040u
#define JOB_ACCESS_ADMINISTER 0x00000010u
#define JOB_ACCESS_READ 0x00000020u
#define SERVER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
// With STANDARD_RIGHTS_REQUIRED being 0xF0000, this comes to 0xF0000 | 0x4 | 0x8 = 0xF000C.
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define JOB_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | JOB_ACCESS_ADMINISTER | JOB_ACCESS_READ)

// Printer attributes.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001u
// Attributes are bits and are tested with a mask, not by equality: a shared local printer has at
// least 0x08 | 0x40 = 0x48.
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002u
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004u
#define PRINTER_ATTRIBUTE_SHARED 0x00000008u
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010u
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020u
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040u
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080u
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100u
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200u
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400u
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800u
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000u
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000u

// Printer enumeration flags.
#define PRINTER_ENUM_DEFAULT 0x00000001u
// These bits say where EnumPrintersW looks and can be joined: local printers and the user's
// connections together are 0x2 | 0x4 = 0x6.
#define PRINTER_ENUM_LOCAL 0x00000002u
#define PRINTER_ENUM_CONNECTIONS 0x00000004u
#define PRINTER_ENUM_NAME 0x00000008u
#define PRINTER_ENUM_REMOTE 0x00000010u
#define PRINTER_ENUM_SHARED 0x00000020u
#define PRINTER_ENUM_NETWORK 0x00000040u

// Printer control and status.
#define PRINTER_CONTROL_PAUSE 1
// Commands for SetPrinterW are plain numbers, one per call: 3 purges, it does not pause and
// resume. The PRINTER_STATUS values below are bits again.
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4
#define PRINTER_STATUS_PAUSED 0x00000001u
#define PRINTER_STATUS_ERROR 0x00000002u
#define PRINTER_STATUS_PENDING_DELETION 0x00000004u
#define PRINTER_STATUS_OFFLINE 0x00000080u

// Job control and status.
#define JOB_CONTROL_PAUSE 1
// Commands for SetJobW, likewise one per call and not to be joined.
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7
// Several states can hold at once: a job printed while it is still being spooled shows 0x08 | 0x10
// = 0x18, so test single bits.
#define JOB_STATUS_PAUSED 0x00000001u
#define JOB_STATUS_ERROR 0x00000002u
#define JOB_STATUS_DELETING 0x00000004u
#define JOB_STATUS_SPOOLING 0x00000008u
#define JOB_STATUS_PRINTING 0x00000010u
#define JOB_STATUS_OFFLINE 0x00000020u
#define JOB_STATUS_PAPEROUT 0x00000040u
#define JOB_STATUS_PRINTED 0x00000080u
#define JOB_STATUS_DELETED 0x00000100u
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200u
#define JOB_STATUS_USER_INTERVENTION 0x00000400u
#define JOB_STATUS_RESTART 0x00000800u
#define JOB_STATUS_COMPLETE 0x00001000u
// As the Position passed to SetJobW, 0 leaves the job where it is in the queue; real positions
// start at 1.
#define JOB_POSITION_UNSPECIFIED 0

// Port types and status (PORT_INFO_2 / PORT_INFO_3).
#define PORT_TYPE_WRITE 0x0001u
// Bits for fPortType: a port that can be both written and read has 0x1 | 0x2 = 0x3.
#define PORT_TYPE_READ 0x0002u
#define PORT_TYPE_REDIRECTED 0x0004u
#define PORT_TYPE_NET_ATTACHED 0x0008u
// Severity and status are two separate numberings that overlap: 3 is information in dwSeverity but
// paper out in dwStatus. Neither is a set of bits.
#define PORT_STATUS_TYPE_ERROR 1
#define PORT_STATUS_TYPE_WARNING 2
#define PORT_STATUS_TYPE_INFO 3
#define PORT_STATUS_OFFLINE 1
#define PORT_STATUS_PAPER_JAM 2
#define PORT_STATUS_PAPER_OUT 3
#define PORT_STATUS_OUTPUT_BIN_FULL 4
#define PORT_STATUS_PAPER_PROBLEM 5
#define PORT_STATUS_NO_TONER 6
#define PORT_STATUS_DOOR_OPEN 7
#define PORT_STATUS_USER_INTERVENTION 8
#define PORT_STATUS_OUT_OF_MEMORY 9
#define PORT_STATUS_TONER_LOW 10
#define PORT_STATUS_WARMING_UP 11
#define PORT_STATUS_POWER_SAVE 12

// Printer data types for the printer-data calls are the registry's REG_* types.
#define PRINTER_NOTIFY_TYPE 0x00
// Tells whether a notification field belongs to a printer or a job; field numbers are meaningful
// only together with this type.
#define JOB_NOTIFY_TYPE 0x01

// Printer-data key of the Ex forms that the plain forms use.
#define SPLDS_DRIVER_KEY u"DsDriver"

// Passed to OpenPrinterW. DesiredAccess fixes what the handle may be used for, so a handle opened
// for use only cannot later administer the printer.
typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

// The number in a structure's name is the Level to pass with it. When a call fills a buffer, the
// structures lie at its start and their pointers lead to texts further on in the same buffer, so
// those texts last only as long as the buffer does.
typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  // StartTime and UntilTime are minutes after midnight, UTC: 08:30 is 8 * 60 + 30 = 510.
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

// The printer name comes before the server name here, the other way round from PRINTER_INFO_2W,
// which matters when filling it by position.
typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  // Both timeouts are in milliseconds.
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;

#define DSPRINT_PUBLISH 0x00000001u
#define DSPRINT_UPDATE 0x00000002u
#define DSPRINT_UNPUBLISH 0x00000004u
#define DSPRINT_REPUBLISH 0x00000008u
// The top bit lies apart from the four actions, so it can stand beside one: 0x80000002 is a
// pending update.
#define DSPRINT_PENDING 0x80000000u

typedef struct _PRINTER_INFO_7W {
  LPWSTR pszObjectGUID;
  DWORD dwAction;
} PRINTER_INFO_7W, *PPRINTER_INFO_7W, *LPPRINTER_INFO_7W;

typedef struct _DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  // A list rather than one text: each file name ends with a null and one more null ends the list.
  // Reading it as an ordinary string gives just the first file.
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  // Null for normal printing to the port; a name sends the output to that file.
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

typedef struct _JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  // A text status takes precedence over the Status bits; when this is null, the bits are to be
  // used.
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

// Holds what level 1 has and more, but in a different member order, so a pointer to one must not
// be cast to the other.
typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PVOID pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  // Milliseconds since the job began printing, not a time of day; Submitted holds that.
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;

typedef struct _PORT_INFO_1W {
  LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;

typedef struct _PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;

// Used with SetPortW at level 3. pszStatus is a free text for conditions that none of the
// PORT_STATUS numbers describes.
typedef struct _PORT_INFO_3W {
  DWORD dwStatus;
  LPWSTR pszStatus;
  DWORD dwSeverity;
} PORT_INFO_3W, *PPORT_INFO_3W, *LPPORT_INFO_3W;

typedef struct _MONITOR_INFO_1W {
  LPWSTR pName;
} MONITOR_INFO_1W, *PMONITOR_INFO_1W, *LPMONITOR_INFO_1W;

typedef struct _MONITOR_INFO_2W {
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;

typedef struct _PRINTPROCESSOR_CAPS_1 {
  DWORD dwLevel;
  DWORD dwNupOptions;
  DWORD dwPageOrderFlags;
  DWORD dwNumberOfCopies;
} PRINTPROCESSOR_CAPS_1, *PPRINTPROCESSOR_CAPS_1;
// Four members of 4 bytes with no padding.
static_assert(sizeof(PRINTPROCESSOR_CAPS_1) == 16);

// Bits for dwPageOrderFlags. NORMAL_PRINT is 0, so it cannot be found with a mask; it is the
// absence of the other two.
#define NORMAL_PRINT 0x00000000u
#define REVERSE_PRINT 0x00000001u
#define BOOKLET_PRINT 0x00000002u

// Printers.
ZRT_API BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
// Ends handles from both OpenPrinterW and AddPrinterW.
ZRT_API BOOL ClosePrinter(HANDLE hPrinter);
// Returns an open printer handle, null on failure, and not a BOOL like most calls here; the caller
// has to close it.
ZRT_API HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
ZRT_API BOOL DeletePrinter(HANDLE hPrinter);
// Usually called twice: first with cbBuf 0, which fails with ERROR_INSUFFICIENT_BUFFER and sets
// pcbNeeded, then with a buffer of that size. The size can grow between the calls, so the second
// can fail the same way.
ZRT_API BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// With Level 0 Command is carried out; with a higher level the structure is applied and Command is
// normally 0.
ZRT_API BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
ZRT_API BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                           LPDWORD pcbNeeded, LPDWORD pcReturned);
// The printer-data calls return the error code itself, so 0 is success and testing the result as a
// BOOL inverts it. A buffer that is too small gives ERROR_MORE_DATA.
ZRT_API DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                              LPDWORD pcbNeeded);
ZRT_API DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
ZRT_API DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
ZRT_API DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                                LPBYTE pData, DWORD cbData);
ZRT_API DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
// With fMode 0 it returns the bytes needed for a full DEVMODE, which is more than sizeof(DEVMODEW)
// when the driver keeps private data behind it. A negative result is a failure.
ZRT_API LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                 PDEVMODEW pDevModeInput, DWORD fMode);
// DM_PROMPT (and AdvancedDocumentPropertiesW) runs the driver's document sheet:
// IDOK, IDCANCEL, or -1 when it cannot run.
ZRT_API LONG AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                         PDEVMODEW pDevModeInput);
// The driver's device sheet (its UI module's PrinterProperties).
ZRT_API BOOL PrinterPropertiesW(HWND hWnd, HANDLE hPrinter);

// Drivers.
ZRT_API BOOL AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
// A null pEnvironment means the environment of the caller.
ZRT_API BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                               DWORD cbBuf, LPDWORD pcbNeeded);
ZRT_API BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                        DWORD cbBuf, LPDWORD pcbNeeded);
ZRT_API BOOL EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                 LPDWORD pcbNeeded, LPDWORD pcReturned);
ZRT_API BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);

// Jobs.
ZRT_API DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
// A job goes in a fixed order: StartDocPrinterW, whose result is the job id or 0 on failure, then
// StartPagePrinter, WritePrinter and EndPagePrinter for each page, and EndDocPrinter last.
ZRT_API BOOL StartPagePrinter(HANDLE hPrinter);
// Sends the bytes as they are, in the data type named in DOC_INFO_1W; pcWritten tells how many
// were taken.
ZRT_API BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
ZRT_API BOOL EndPagePrinter(HANDLE hPrinter);
ZRT_API BOOL EndDocPrinter(HANDLE hPrinter);
// Gives the current document up, where EndDocPrinter would complete it.
ZRT_API BOOL AbortPrinter(HANDLE hPrinter);
ZRT_API BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
// To send just a command, pass Level 0 and a null pJob.
ZRT_API BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// FirstJob is a position in the queue counted from 0, not a job id, and NoJobs is the most to
// return: 0 and 10 ask for the first ten.
ZRT_API BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                       LPDWORD pcbNeeded, LPDWORD pcReturned);

// Monitors and ports.
ZRT_API BOOL AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
ZRT_API BOOL DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
ZRT_API BOOL EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                           LPDWORD pcReturned);
ZRT_API BOOL EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
ZRT_API BOOL SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo);
// The port UI of the monitor (its Xcv answer "MonitorUI") adds, configures or deletes the port.
ZRT_API BOOL AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
ZRT_API BOOL ConfigurePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
ZRT_API BOOL DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
// Reports two results: the BOOL says whether the request reached the monitor, and pdwStatus holds
// the monitor's own error code. Both must be checked, since TRUE can come with a failed request.
ZRT_API BOOL XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                      DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);

#include "win/winspool_notify.h"
