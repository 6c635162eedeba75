// The property-sheet frame the driver's pages and dialogs live in: the sheet
// context (UiContext), the page list, and the services every page uses.
//
// A page file registers itself (dialog id and procedure) with
//   CPDUI_DOCUMENT_PAGE(104, EncodePageProc);
// and its template and strings with ZRT_MODULE_RESOURCES / ZRT_MODULE_STRINGS
// in the same file. The document sheet shows the registered pages in the order
// of their dialog ids.
#pragma once

#include <cstdarg>

#include "cpd/devmode_layout.h"
#include "ui_module.h"
#include "win/compstui.h"
#include "win/help.h"
#include "win/user.h"

#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20u
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x40u
#endif

namespace cpdui {

inline constexpr int kMaxSheetPages = 20;
inline constexpr int kSheetTextLength = 260;
inline constexpr BYTE kDialogPageKind = 5;
inline constexpr WORD kVersionPageId = 107;

// Sheet modes.
inline constexpr int kModeDocument = 0;
inline constexpr int kModeAdvancedDocument = 1;
inline constexpr int kModeUserDefault = 2;
inline constexpr int kModeDevice = 3;

struct SheetPage {
  BYTE Kind;
  DLGPROC Procedure;
  WORD TemplateId;
  DWORD Flags;
};

// Table errors (ReportTableError).
inline constexpr DWORD kTableItemOverflow = 1;
inline constexpr DWORD kTableTextOverflow = 4;
inline constexpr DWORD kTableExtCheckBoxOverflow = 6;
inline constexpr DWORD kTableExtPushButtonOverflow = 7;
inline constexpr DWORD kTableInvalidParameter = 9;
inline constexpr DWORD kTableSealed = 256;
inline constexpr int kTableTextLength = 64;

struct TableCounter {
  DWORD Capacity;
  DWORD Count;
  DWORD Requests;
};

// The option-item tables, carved out of one block of their own heap.
struct OptionItemTables {
  HANDLE Heap;
  OPTITEM* Items;
  OPTTYPE* Types;
  OPTPARAM* Params;
  WCHAR (*Texts)[kTableTextLength];
  TableCounter ItemTable, TypeTable, ParamTable, TextTable, HalftoneTable, ExtCheckBoxTable, ExtPushButtonTable;
  DWORD Error;
  DWORD ErrorRequests;  // the request count of the table that failed
};

// One per open sheet, in a private heap of its own.
struct UiContext {
  UiContext* Self;
  DWORD Size;
  HANDLE Heap;
  HANDLE Printer;
  WCHAR PrinterName[kSheetTextLength];  // also the title of the pages' message boxes
  int Mode;
  BOOL Editable;
  DWORD FMode;
  DOCUMENTPROPERTYHEADER* DocumentHeader;  // document sheets: where OK copies the DEVMODE
  int PageCount;
  SheetPage Pages[kMaxSheetPages];
  WCHAR HelpFileName[kSheetTextLength];
  WCHAR HelpPath[kSheetTextLength];
  cpd::DevmodeWorkingRecord Record;
  cpd::DevmodeWorkingRecord* Devmode;  // the record all pages and dialogs edit
  OptionItemTables Tables;
  LONG_PTR PageHandles[kMaxSheetPages];
  COMPROPSHEETUI PageUi[kMaxSheetPages];
  DLGPAGE PageDlg[kMaxSheetPages];
  PFNCOMPROPSHEET ComPropSheet;
  HANDLE ComPropSheetHandle;
  UiContext* SelfAtEnd;
};

BOOL IsValidUiContext(const UiContext* context);
// The context of a document sheet (DOCUMENTPROPERTYHEADER) or the device sheet
// (DEVICEPROPERTYHEADER); null when it cannot be built (the last error says why).
UiContext* CreateUiContext(void* header, bool deviceSheet);
void DestroyUiContext(UiContext* context);

// --- page registration ---

struct PageRegistration {
  PageRegistration(WORD templateId, DLGPROC procedure);
};
#define CPDUI_PAGE_CAT2(a, b) a##b
#define CPDUI_PAGE_CAT(a, b) CPDUI_PAGE_CAT2(a, b)
#define CPDUI_DOCUMENT_PAGE(templateId, procedure) \
  namespace {                                      \
  const ::cpdui::PageRegistration CPDUI_PAGE_CAT(pageRegistration_, __LINE__){(templateId), (procedure)}; \
  }
// The registered page with that dialog id, or null.
DLGPROC FindRegisteredPage(WORD templateId);
// Fills the context's page list for its mode and the help file name.
void SetupPageList(UiContext& context);

// --- option-item tables ---

BOOL AllocateItemTables(UiContext& context);
void FreeItemTables(UiContext& context);
OPTITEM* AddOptionItem(UiContext& context);
// A resource id is kept as it is; a text is copied into the text table.
LPWSTR AddText(UiContext& context, LPCWSTR text);
OPTITEM* FindOptionItem(UiContext& context, BYTE dmPubId);
void SealItemTables(UiContext& context);
// 1 when no table failed; else beeps, shows the failure ("TreeViewMakeError") and gives 0.
BOOL ReportTableError(const UiContext& context);

// --- page services ---

int FormatString(LPWSTR buffer, LPCWSTR format, ...);
LONG ParseDecimalText(LPCWSTR text);
LONG GetDlgItemNumber(HWND dialog, int control);
void SetDlgItemNumber(HWND dialog, int control, LONG value);
void RefreshPagePublicFields(UiContext& context);
BOOL SetSheetResult(UiContext& context);
void NotifyPageChanged(HWND page);
void NotifySheetChanged(HWND dialog);
INT_PTR RunModalDialog(HINSTANCE module, HWND owner, WORD dialogId, DLGPROC procedure, UiContext* context);
void SetPageContext(HWND window, UiContext* context);
UiContext* GetPageContext(HWND window);
// WM_INITDIALOG's lParam of a page: the PROPSHEETPAGEW whose lParam is the context.
UiContext* PageContextOfInit(LPARAM initParam);

// --- controls (page_controls.cpp) ---

bool IsBoxChecked(HWND dialog, int control);
void CheckBox(HWND dialog, int control, bool checked);
void EnableItem(HWND dialog, int control, bool enabled);
void ClearAndDisable(HWND dialog, int control);
// A combo box with the rows of an option list (cpd::OptionListType), in row order.
void FillOptionList(HWND dialog, int control, int listType);
// Selects the row holding `value`; none when no row does.
void SelectOptionListValue(HWND dialog, int control, int listType, LONG value);
// The value of the chosen row; `keep` when no row is chosen (a value outside
// the list, or text typed into the field), so the field stays as it was.
LONG SelectedOptionListValue(HWND dialog, int control, int listType, LONG keep);

// What every page does alike with WM_NOTIFY: PSN_SETACTIVE shows the record
// again (`activate`, may be null), PSN_KILLACTIVE stores the controls
// (`leave`, may be null) and rebuilds the public fields, PSN_APPLY reports
// OK (SetSheetResult). TRUE when the notification was one of those.
struct PageHandlers {
  void (*activate)(HWND page, UiContext& context);
  void (*leave)(HWND page, UiContext& context);
};
BOOL HandlePageNotify(HWND page, UiContext& context, LPARAM lParam, const PageHandlers& handlers);

// A help table: (control id, help context id) pairs ending with 0, 0.
// WM_HELP and WM_CONTEXTMENU: WinHelpW with the sheet's help file; TRUE. Other messages: FALSE.
BOOL ShowPageHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* helpTable);
// The controls of the table disabled when the sheet may not change settings.
void ApplyPermission(HWND window, const UiContext& context, const DWORD* helpTable);

}  // namespace cpdui
