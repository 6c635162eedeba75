// The sheet context: created at a sheet's INIT, destroyed at its DESTROY.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "cpd/devmode.h"
#include "cpd/spooler_printer.h"
#include "ui_sheet.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/memory.h"
#include "win/module.h"

namespace cpdui {
namespace {

// Builds and frees the UiContext behind an open sheet and keeps the list of pages the driver can
// show. Pages enter the registry through PageRegistration objects; CreateUiContext then picks
// those for the sheet's mode, loads the printer's merged settings into the working record and
// prepares the option items and page descriptions. Each context lives in a private heap, while the
// registry is shared by the whole module. The page list has to come before the help path and the
// item loop, which both read what it sets.
constexpr WCHAR kHelpFileName[] = u"cpdhelp.HLP";
constexpr int kOsClassWindows2000 = 103;

struct RegisteredPage {
  WORD TemplateId;
  DLGPROC Procedure;
};

std::vector<RegisteredPage>& Registry() {
  // Created on first use, because PageRegistration objects of other source files may run before
  // this file's own statics are set up.
  static std::vector<RegisteredPage> pages;
  return pages;
}

void CopyText(WCHAR (&target)[kSheetTextLength], const WCHAR* text) {
  std::fill(std::begin(target), std::end(target), u'\0');
  if (!text) return;
  // At most 259 characters are copied, and the fill above leaves the rest zero, so the text is
  // always terminated.
  for (int i = 0; i < kSheetTextLength - 1 && text[i]; ++i) target[i] = text[i];
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) {
  // Only A to Z are folded: "Explorer.EXE" equals "explorer.exe", while accented letters must
  // match exactly.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

// Windows 2000's explorer asks for document properties in place of the user's defaults.
bool IsWindowsExplorer() {
  WCHAR image[kSheetTextLength] = {};
  WCHAR windows[kSheetTextLength] = {};
  if (!GetModuleFileNameW(nullptr, image, kSheetTextLength)) return false;
  if (!GetWindowsDirectoryW(windows, kSheetTextLength)) return false;
  std::u16string expected = windows;
  expected += u"\\explorer.exe";
  return SameTextNoCase(image, expected);
}

void FillPrinterName(UiContext& context, const WCHAR* name) {
  // The caller's name goes first and the printer is asked only without one. If neither gives a
  // name, the zeroed field stays empty.
  if (name && *name) {
    CopyText(context.PrinterName, name);
  } else if (context.Printer) {
    if (auto own = cpd::FetchPrinterText(context.Printer, cpd::kInfoPrinterName)) CopyText(context.PrinterName, own->c_str());
  }
}

void ResolveHelpPath(UiContext& context) {
  std::u16string path;
  // SetupPageList must have run, as it sets this name. When the driver folder cannot be read the
  // path stays empty; the printer's own help file is used only without a name.
  if (context.HelpFileName[0]) {
    if (auto folder = cpd::FetchPrinterText(context.Printer, cpd::kInfoDriverFolder)) {
      path = *folder;
      path += u'\\';
      path += context.HelpFileName;
    }
  } else if (auto help = cpd::FetchPrinterText(context.Printer, cpd::kInfoHelpFile)) {
    path = *help;
  }
  CopyText(context.HelpPath, path.c_str());
}

// The page's header option item; FALSE after a table failure (already shown).
BOOL AddPageHeaderItem(UiContext& context, int index) {
  if (OPTITEM* item = AddOptionItem(context)) {
    item->cbSize = sizeof(OPTITEM);
    item->Level = 1;
    item->DlgPageIdx = 0;
    item->Flags = OPTIF_CALLBACK;
    item->UserData = 0;
    item->pName = AddText(context, MAKEINTRESOURCEW(IDS_CPSUI_OPTIONS));
    // With no option type the item is a plain header, and Sel then names its icon.
    item->Sel = IDI_CPSUI_EMPTY;
    item->pOptType = nullptr;
    item->HelpIndex = 0;
    // Ids from 100 up are free for private use. The third page, index 2, gets 102, and the last
    // possible one, index 19, gets 119, which still fits a BYTE.
    item->DMPubID = static_cast<BYTE>(100 + index);
  }
  return ReportTableError(context);
}

// Describes one page for the route AddPages takes before Windows XP. The structures point at each
// other and at the help path inside the context, so the context must not move or be freed while
// the sheet uses them.
void BuildPageComPropSheetUi(UiContext& context, int index, OPTITEM* firstItem, WORD itemCount) {
  const SheetPage& page = context.Pages[index];
  DLGPAGE& dlg = context.PageDlg[index];
  dlg = DLGPAGE{};
  dlg.cbSize = sizeof(DLGPAGE);
  dlg.DlgProc = page.Procedure;
  dlg.DlgTemplateID = page.TemplateId;
  COMPROPSHEETUI& ui = context.PageUi[index];
  ui = COMPROPSHEETUI{};
  ui.cbSize = sizeof(COMPROPSHEETUI);
  ui.Flags = context.Editable ? CPSUIF_UPDATE_PERMISSION : 0;
  ui.hInstCaller = GetModuleInstance();
  ui.pCallerName = const_cast<LPWSTR>(u"");
  ui.UserData = reinterpret_cast<ULONG_PTR>(&context);
  ui.pHelpFile = context.HelpPath;
  ui.pOptItem = firstItem;
  ui.cOptItem = itemCount;
  ui.pDlgPage = &dlg;
  ui.cDlgPage = 1;
  ui.pOptItemName = const_cast<LPWSTR>(u"");
  ui.CallerVersion = cpd::GetDriverVersion();
}

}  // namespace

PageRegistration::PageRegistration(WORD templateId, DLGPROC procedure) {
  auto& pages = Registry();
  pages.push_back({templateId, procedure});
  // Sorted at every registration, since the order in which source files register is not fixed: 104
  // registered before 102 still comes after it.
  std::sort(pages.begin(), pages.end(), [](auto& a, auto& b) { return a.TemplateId < b.TemplateId; });
}

DLGPROC FindRegisteredPage(WORD templateId) {
  for (const auto& page : Registry())
    if (page.TemplateId == templateId) return page.Procedure;
  return nullptr;
}

void SetupPageList(UiContext& context) {
  context.PageCount = 0;
  auto add = [&](WORD id, DLGPROC procedure) {
    // Pages beyond the twentieth are left out without an error, which keeps the index inside the
    // fixed arrays of the context.
    if (context.PageCount < kMaxSheetPages) context.Pages[context.PageCount++] = {kDialogPageKind, procedure, id, 0};
  };
  if (context.Mode == kModeDevice) {
    // The device sheet shows the driver's version.
    if (DLGPROC version = FindRegisteredPage(kVersionPageId)) add(kVersionPageId, version);
  } else {
    for (const auto& page : Registry()) add(page.TemplateId, page.Procedure);
  }
  CopyText(context.HelpFileName, kHelpFileName);
}

UiContext* CreateUiContext(void* header, bool deviceSheet) {
  if (!header) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  HANDLE heap = HeapCreate(0, sizeof(UiContext), 0);
  if (!heap) return nullptr;
  // The zeroed block matters: names, counts and pointers not set below are expected to be empty.
  auto* context = static_cast<UiContext*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(UiContext)));
  if (!context) {
    // The heap goes first, so that the error set next is the one the caller sees.
    HeapDestroy(heap);
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  }
  // The context's own address is kept near its start and at its end, and DestroyUiContext clears
  // both.
  context->Self = context;
  context->Size = sizeof(UiContext);
  context->SelfAtEnd = context;
  context->Heap = heap;
  context->Devmode = &context->Record;

  const DEVMODEW* input = nullptr;
  if (deviceSheet) {
    auto* device = static_cast<DEVICEPROPERTYHEADER*>(header);
    context->Printer = device->hPrinter;
    FillPrinterName(*context, device->pszPrinterName);
    context->Mode = kModeDevice;
    context->Editable = !(device->Flags & DPS_NOPERMISSION);
    context->FMode = 0;
  } else {
    auto* document = static_cast<DOCUMENTPROPERTYHEADER*>(header);
    context->DocumentHeader = document;
    context->Printer = document->hPrinter;
    FillPrinterName(*context, document->pszPrinterName);
    const DWORD fMode = document->fMode;
    // DM_ADVANCED wins when both flags are set.
    context->Mode = (fMode & DM_ADVANCED) ? kModeAdvancedDocument
                    : (fMode & DM_USER_DEFAULT) ? kModeUserDefault
                                                : kModeDocument;
    if (context->Mode == kModeDocument && cpd::GetOsVersionClass() == kOsClassWindows2000 &&
        document->pdmIn == document->pdmOut && document->cbOut == 0 && IsWindowsExplorer())
      context->Mode = kModeUserDefault;
    context->Editable = !(fMode & DM_NOPERMISSION);
    context->FMode = fMode;
    input = document->pdmIn;
  }
  // The device sheet has no input DEVMODE, so its record is built with a null input and mode 0.
  auto record = BuildMergedRecord(context->Printer, context->PrinterName, input, input ? DM_MODIFY : 0);
  if (!record) {
    DestroyUiContext(context);
    return nullptr;
  }
  // The context keeps its own copy; the merged record is released when this function returns.
  std::memcpy(&context->Record, record.get(), sizeof context->Record);

  SetupPageList(*context);
  if (!AllocateItemTables(*context)) {
    DestroyUiContext(context);
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  }
  ResolveHelpPath(*context);
  for (int i = 0; i < context->PageCount; ++i) {
    // The count before and after shows which items belong to this page: 2 before and 3 after means
    // one item, starting at Items[2].
    const DWORD before = context->Tables.ItemTable.Count;
    if (context->Pages[i].Kind == kDialogPageKind && !AddPageHeaderItem(*context, i)) {
      DestroyUiContext(context);
      return SetLastError(ERROR_INVALID_DATA), nullptr;
    }
    const DWORD after = context->Tables.ItemTable.Count;
    BuildPageComPropSheetUi(*context, i, after > before ? &context->Tables.Items[before] : nullptr,
                            static_cast<WORD>(after - before));
  }
  // Sealed only after the last page, because the loop above still adds items and texts.
  SealItemTables(*context);
  return context;
}

void DestroyUiContext(UiContext* context) {
  if (!context) return;
  // The context lies in this heap, so the handle is read out first; HeapDestroy then frees the
  // context itself.
  HANDLE heap = context->Heap;
  // The tables have a heap of their own, which destroying the context's heap would not release.
  FreeItemTables(*context);
  context->Self = nullptr;
  context->SelfAtEnd = nullptr;
  HeapDestroy(heap);
}

}  // namespace cpdui
