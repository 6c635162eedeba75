// The entry points of the printer driver's user-interface module (cpdui) and
// the records they exchange with the spooler and the graphics engine.
#pragma once

#include <cstddef>

#include "win/winddiui.h"

// Device capabilities.
#ifndef DC_FIELDS
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DC_MEDIATYPENAMES 34
#define DC_MEDIATYPES 35
#endif
#ifndef DCTT_BITMAP
#define DCTT_BITMAP 0x0000001
#endif
#ifndef GDI_ERROR
#define GDI_ERROR 0xFFFFFFFFu
#endif
#ifndef DOCUMENTEVENT_UNSUPPORTED
#define DOCUMENTEVENT_UNSUPPORTED 0
#endif

// Job attributes the spooler asks for (levels 1 to 4, each extending the last).
typedef struct _ATTRIBUTE_INFO_4 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;  // level 2 on
  SHORT dmPrintQuality;       // level 3 on
  SHORT dmYResolution;
  DWORD dwDuplexFlags;  // level 4
  DWORD dwNupDirection;
  DWORD dwBookletFlags;
  DWORD dwScalingPercentX;
  DWORD dwScalingPercentY;
} ATTRIBUTE_INFO_4, *PATTRIBUTE_INFO_4;
static_assert(offsetof(ATTRIBUTE_INFO_4, dwColorOptimization) == 28);
static_assert(offsetof(ATTRIBUTE_INFO_4, dmPrintQuality) == 32);
static_assert(offsetof(ATTRIBUTE_INFO_4, dwDuplexFlags) == 36);
static_assert(sizeof(ATTRIBUTE_INFO_4) == 56);
// Bytes of each level's record.
inline constexpr DWORD kAttributeInfo1Size = 28;
inline constexpr DWORD kAttributeInfo2Size = 32;
inline constexpr DWORD kAttributeInfo3Size = 36;
inline constexpr DWORD kAttributeInfo4Size = sizeof(ATTRIBUTE_INFO_4);

typedef struct _DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  PDEVMODEW pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40);

// The common property-sheet UI's sheet information; its layout belongs to the sheets.
typedef struct _PROPSHEETUI_INFO PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
typedef LONG (*PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

ZRT_API LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
// The device sheet (a DEVICEPROPERTYHEADER), and the printer properties it shows.
ZRT_API LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
ZRT_API BOOL PrinterProperties(HWND hWnd, HANDLE hPrinter);
ZRT_API LONG DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                   PDEVMODEW pdmInput, DWORD fMode);
ZRT_API LONG DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                           PDEVMODEW pdmInput);
ZRT_API BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded, DWORD fMode);
ZRT_API DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                    PDEVMODEW pDevMode);
ZRT_API DWORD DrvSplDeviceCaps(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput, DWORD cchBuf,
                               PDEVMODEW pDevMode);
ZRT_API BOOL DrvQueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevMode, DWORD dwLevel, LPBYTE lpAttributeInfo);
ZRT_API BOOL DevQueryPrint(HANDLE hPrinter, PDEVMODEW pDevMode, DWORD* pResID);
ZRT_API BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo);
ZRT_API BOOL DrvQueryColorProfile(HANDLE hPrinter, PDEVMODEW pDevMode, ULONG ulQueryMode, PVOID pvProfileData,
                                  ULONG* pcbProfileData, ULONG* pflProfileData);
ZRT_API BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo);
// PRINTER_EVENT_INITIALIZE stores the printer's default settings (with the tray
// papers its bidi channel reports) and PRINTER_EVENT_CONFIGURATION_UPDATE the
// tray papers of the notification in lParam; 0 and events above 8 fail.
ZRT_API BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);
ZRT_API int DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);
