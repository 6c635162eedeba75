// The port's property sheet: the printer page of the transport (dialog 101)
// and the Version page (dialog 102), and the name rules both printer pages
// apply.
#include <vector>

#include "page_templates.h"
#include "port_ui.h"
#include "win/commctrl.h"
#include "win/lasterror.h"
#include "win/msgbox.h"
#include "win/resources.h"
#include "win/user.h"
#include "zrt/module.h"

namespace port_ui {
namespace {

// Builds and runs the two-page sheet around one PortDialogContext owned by the caller.
// ShowPortPropertySheet puts its address in each page record; TakeContext stores it in the printer
// page's window at WM_INITDIALOG, and PortPageProc fetches it for later messages and passes it to
// PageInit, PageCommand and PageApply. The remaining functions are helpers for those page
// functions, while the Version page only shows fixed lines. The context must outlive the sheet, as
// the window keeps just a pointer.
constexpr DWORD kLine = kVisibleChild | SS_LEFT;

const DLGITEMTEMPLATEW kVersionItems[] = {
    {kLine, 0, 14, 20, 200, 10, kAboutLine1, kStaticClass, u""},
    {kLine, 0, 14, 36, 200, 10, kAboutLine2, kStaticClass, u""},
    {kLine, 0, 14, 52, 200, 10, kAboutLine3, kStaticClass, u""},
};
const DLGTEMPLATEW kVersionPage = PageTemplate(kVersionItems, std::size(kVersionItems), u"Version");
const zrt::modules::ResourceEntry kVersionResources[] = {
    {RT_DIALOG, kVersionDialog, &kVersionPage, sizeof kVersionPage}};
ZRT_MODULE_RESOURCES(kVersionResources)

constexpr char16_t kProductLine[] = u"ZRT6200 Card Printer  Port Monitor";
constexpr char16_t kVersion[] = u"8.01";
constexpr char16_t kThirdLine[] = u"Port configuration of the ZRT6200 card printer";

}  // namespace

// Must run before ContextOf can find anything. A missing record stores null, and PortPageProc then
// ignores the page's later commands and notifications.
PortDialogContext* TakeContext(HWND page, LPARAM init_param) {
  auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(init_param);
  auto* context = record ? reinterpret_cast<PortDialogContext*>(record->lParam) : nullptr;
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  return context;
}

PortDialogContext* ContextOf(HWND page) {
  return reinterpret_cast<PortDialogContext*>(GetWindowLongPtrW(page, DWLP_USER));
}

void ShowPageMessage(HWND page, UINT string_id) {
  std::u16string text = ModuleString(string_id);
  MessageBoxW(page, text.c_str(), kSheetCaption, MB_OK | MB_ICONEXCLAMATION);
}

// The first byte is a kind, not a flag: 1 sets ISO, 2 sets JIS, and other values clear both. The
// bytes 2, 1, 0, 1, 0, 0, 1, 0 give JIS, contact IC, contactless IC and lock, with the rest 0. The
// third byte is not used.
void SetUnitFlags(port_registry::PortPropertyBlock& block, const BYTE* units) {
  block.unit_turnover = units[4];
  block.unit_remedy = units[5];
  block.unit_ic_contactless = units[3];
  block.unit_ic_contact = units[1];
  block.unit_mg_iso = units[0] == 1 ? 1 : 0;
  block.unit_mg_jis = units[0] == 2 ? 1 : 0;
  block.unit_lock = units[6];
  block.unit_laminate = units[7];
}

void InitPortNameField(HWND page, const PortDialogContext& context) {
  if (context.existing_name) {
    SetDlgItemTextW(page, kPortNameField, context.existing_name);
    SendDlgItemMessageW(page, kPortNameField, EM_SETREADONLY, TRUE, 0);
  } else {
    SendDlgItemMessageW(page, kPortNameField, EM_LIMITTEXT, kNewPortNameChars, 0);
  }
}

std::u16string ComboItemText(HWND combo, int index) {
  LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (n < 0) return {};
  // CB_GETLBTEXTLEN does not count the terminating zero, but CB_GETLBTEXT writes it. The string
  // therefore gets one character more and is cut back afterwards. An invalid index gives a
  // negative length and so an empty text.
  std::u16string text(size_t(n) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(n));
  return text;
}

void MarkPageChanged(HWND page) { PropSheet_Changed(GetParent(page), page); }

bool ApplyPortName(HWND page, PortDialogContext& context) {
  // An existing port keeps its name. It must not reach CheckPortName, which would find it in the
  // port list and refuse it.
  if (context.existing_name) return true;
  // Read more than the record holds, so that a long name is refused, not cut.
  WCHAR typed[kReadNameChars + 1] = {};
  GetDlgItemTextW(page, kPortNameField, typed, int(std::size(typed)));
  std::u16string_view name(typed);
  if (name.empty()) {
    ShowPageMessage(page, kStringNameEmpty);
    return false;
  }
  // A name of exactly kPortNameChars characters is refused as well, because the record needs room
  // for the terminating zero. The length is tested first, so an overlong name does not cause a
  // listing of the ports.
  if (name.size() >= port_registry::kPortNameChars || !CheckPortName(typed, context.server)) {
    ShowPageMessage(page, kStringNameInvalid);
    return false;
  }
  // The user can apply more than once. Clearing the whole field keeps the tail of a longer earlier
  // name out of a shorter new one.
  std::fill(std::begin(context.new_name), std::end(context.new_name), u'\0');
  std::copy(name.begin(), name.end(), context.new_name);
  return true;
}

INT_PTR CALLBACK AboutPageProc(HWND page, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(page, kAboutLine1, kProductLine);
  std::u16string version = std::u16string(u"Version: ") + kVersion;
  SetDlgItemTextW(page, kAboutLine2, version.c_str());
  SetDlgItemTextW(page, kAboutLine3, kThirdLine);
  return TRUE;
}

INT_PTR CALLBACK PortPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      if (auto* context = TakeContext(page, lparam)) PageInit(page, *context);
      return TRUE;
    case WM_COMMAND: {
      // Controls can send notifications before WM_INITDIALOG has stored the context. They find
      // null here and are left unhandled.
      auto* context = ContextOf(page);
      if (!context) return FALSE;
      int id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == kPortNameField && code == EN_CHANGE)
        MarkPageChanged(page);
      else
        PageCommand(page, *context, id, code);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(lparam);
      auto* context = ContextOf(page);
      if (!header || !context || header->code != PSN_APPLY) return FALSE;
      // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE to make
      // that answer count. PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open on this page after a
      // refused name or address.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PageApply(page, *context) ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

INT_PTR ShowPortPropertySheet(HWND parent, PortDialogContext& context) {
  // The page records point into these strings, so they must live until PropertySheetW returns. The
  // sheet is modal, so locals are enough.
  std::u16string titles[2] = {ModuleString(kStringPropertyTitle), ModuleString(kStringVersionTitle)};
  PROPSHEETPAGEW pages[2] = {};
  const UINT templates[2] = {kPropertyDialog, kVersionDialog};
  const DLGPROC procs[2] = {PortPageProc, AboutPageProc};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags = PSP_USETITLE;
    pages[i].hInstance = ModuleInstance();
    pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
    pages[i].pszTitle = titles[i].c_str();
    pages[i].pfnDlgProc = procs[i];
    pages[i].lParam = reinterpret_cast<LPARAM>(&context);
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE tells the sheet that ppsp points to page records; without it the field would
  // be taken as an array of page handles.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
  header.hwndParent = parent;
  header.hInstance = ModuleInstance();
  header.pszCaption = kSheetCaption;
  header.nPages = 2;
  header.nStartPage = 0;  // the printer page, also for a printer port
  header.ppsp = pages;
  return PropertySheetW(&header);
}

}  // namespace port_ui
