// The port UI modules netpmui64 and usbpmui64: one source, the transport
// chosen by ZRT_PM_USB. The spooler loads the module the monitor names and
// calls its MONITORUI functions; they show the port's property sheet and pass
// the result to the monitor as Xcv commands.
#pragma once

#include <string>

#include "port_registry_names.h"
#include "win/types.h"

#ifndef ZRT_PM_USB
#error "ZRT_PM_USB chooses the transport (0 network, 1 USB)"
#endif

namespace port_ui {

#if ZRT_PM_USB
inline constexpr const char16_t* kSheetCaption = port_registry::kUsbMonitorName;
#else
inline constexpr const char16_t* kSheetCaption = port_registry::kTcpIpMonitorName;
#endif

// Resources of the module.
enum : UINT {
  kPropertyDialog = 101,
  kVersionDialog = 102,
  kStringNameEmpty = 7,
  kStringNameInvalid = 8,
  kStringPropertyTitle = 9,
  kStringVersionTitle = 10,
  kStringAddressInvalid = 11,
};
// Controls of the pages.
enum : int {
  kAboutLine1 = 1001,
  kAboutLine2 = 1002,
  kAboutLine3 = 1003,
  kPortNameField = 1004,
  kPrinterList = 1005,
  kFindButton = 1006,
  kAddressDisplay = 1007,
  kIpv4Button = 1008,
  kIpv6Button = 1009,
};

inline constexpr int kNewPortNameChars = 24;   // typed into the name field of a new port
inline constexpr int kReadNameChars = 127;     // read back from it at apply
inline constexpr size_t kMaxListItems = 60;

struct PortDialogContext {
  const WCHAR* existing_name = nullptr;  // none when adding
  const WCHAR* server = nullptr;
  WCHAR new_name[256] = {};
  port_registry::PortPropertyBlock block{};
  bool list_text_typed = false;  // the printer list's text was typed after its last selection
};

// Xcv handle kinds.
enum XcvKind : int { kXcvConfigure = 1, kXcvDelete = 2, kXcvAdd = 3 };

struct XcvHandle {
  HANDLE handle = nullptr;
  std::u16string name;  // the printer name it was opened with
};
// Opens ",XcvPort <name>" (configure, delete) or ",XcvMonitor <name>" (add),
// after "<server>\" when a server is given, with server administration.
bool OpenXcvHandle(const WCHAR* server, const WCHAR* name, int kind, XcvHandle& out);
// Closes it, keeping the last error.
void CloseXcvHandle(XcvHandle& xcv);

// 1 when `name` may name a new port: none of \ / : * ? " < > | (else 0, last
// error unchanged) and no listed port of that name in any case (else 0 with
// ERROR_ALREADY_EXISTS; 0 with ERROR_INVALID_PARAMETER when the listing fails).
int CheckPortName(const WCHAR* name, const WCHAR* server);

BOOL AddPortWithDialog(const WCHAR* server, HWND parent, const WCHAR* monitor);
BOOL ConfigurePortWithDialog(const WCHAR* server, HWND parent, const WCHAR* port);
BOOL DeletePortByXcv(const WCHAR* server, const WCHAR* port);

// The sheet's result (1 applied, 0 cancelled, -1 not shown with the last error).
INT_PTR ShowPortPropertySheet(HWND parent, PortDialogContext& context);
INT_PTR CALLBACK AboutPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK PortPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// What the transport's printer page does in PortPageProc: fill it at opening,
// follow a control's notification, and apply it (false keeps the page open).
void PageInit(HWND page, PortDialogContext& context);
void PageCommand(HWND page, PortDialogContext& context, int id, int code);
bool PageApply(HWND page, PortDialogContext& context);

// The page's context from WM_INITDIALOG's page record, kept in DWLP_USER.
PortDialogContext* TakeContext(HWND page, LPARAM init_param);
PortDialogContext* ContextOf(HWND page);

// The name rules of the apply, shared by both pages: for a new port the name
// field must hold a name CheckPortName takes and that fits the record; else a
// message box with the module's string and false.
bool ApplyPortName(HWND page, PortDialogContext& context);
// The installed units from the printer's eight unit bytes (inquiry bytes 40 to
// 47, or the network unit query's reply): magnetic kind, contact IC, -, contactless
// IC, turn-over, remedy, lock, laminator.
void SetUnitFlags(port_registry::PortPropertyBlock& block, const BYTE* units);
// A message box over the page with one of the module's strings, captioned by the sheet.
void ShowPageMessage(HWND page, UINT string_id);
// The name field at opening: an existing port's name read-only, else room for a new one.
void InitPortNameField(HWND page, const PortDialogContext& context);
// The text of a combo box's item.
std::u16string ComboItemText(HWND combo, int index);
// Tells the sheet that the page changed.
void MarkPageChanged(HWND page);

HINSTANCE ModuleInstance();
std::u16string ModuleString(UINT id);

// Guards the process-wide discovery table.
void LockModule();
void UnlockModule();

#if ZRT_PM_USB
// The new port's name from a printer list item: the letters and digits up to
// its first blank within its first 16 characters, the third-last character
// unless blank, and the last two ("ZRT6200 ... U1" gives "ZRT6200U1").
std::u16string DerivePortName(std::u16string_view item_text);
#endif

}  // namespace port_ui
