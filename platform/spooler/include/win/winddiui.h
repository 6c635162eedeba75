// What the spooler passes a printer driver's UI module (document and device
// property headers, DEVMODE conversion modes).
#pragma once

#include "win/winspool.h"

#ifndef DM_UPDATE
// Four separate bits, so an fMode can join them: DM_IN_BUFFER | DM_OUT_BUFFER is 8 | 2 = 10. The
// IN and OUT names are aliases of the same bits. The guard tests DM_UPDATE alone, so a header that
// defines it first must supply the whole group.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE
#endif

#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// Reaches the driver's sheet function by way of its parameters; cbOut is the room at pdmOut in
// bytes, which the driver must not exceed.
typedef struct _DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;
  DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;

typedef struct _DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;

#define DPS_NOPERMISSION 0x0001

// The UI module's entries the spooler calls.
typedef LONG (*DrvDocumentPropertySheetsFn)(void* pPSUIInfo, LPARAM lParam);
typedef LONG (*DrvDocumentPropertiesFn)(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                        PDEVMODEW pdmInput, DWORD fMode);
// pcbNeeded works both ways: the size of pdmOut going in, the size required coming out.
typedef BOOL (*DrvConvertDevModeFn)(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                    DWORD fMode);

// Printer events (DrvPrinterEvent of a driver's UI module).
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_CONFIGURATION_UPDATE 8
// A bit for the Flags argument. The events above are plain numbers for DriverEvent and cannot be
// joined: 3 is INITIALIZE, not 1 and 2 together.
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001u
typedef BOOL (*DrvPrinterEventFn)(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
