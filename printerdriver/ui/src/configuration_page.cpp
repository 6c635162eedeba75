// The Configuration page (template 106): the optional units the printer has
// and whether the Print page offers its printer settings. Only administrators
// may change it.
#include <iterator>

#include "ui_sheet.h"
#include "win/commctrl.h"
#include "win/module.h"
#include "win/resources.h"
#include "win/process.h"
#include "win/security.h"
#include "win/sync.h"
#include "win/version.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// Shows the printer's optional units as check boxes and keeps them in the print settings record.
// Load copies the record to the boxes and Store copies it back, while OnCommand keeps the
// combination consistent after each click: one contact encoder at most, one magnetic encoder at
// most, and no magnetic encoder without the turn-over unit. ConfigurationPageProc connects these
// to the page's messages. On set-up it also finds out whether the user is an administrator, notes
// that in the record and disables the boxes for others.
constexpr WORD kConfigurationPageId = 106;
enum : int {
  kFrame = 3500,
  kOptionalFrame = 3501,
  kTurnover = 3502,
  kRemedy = 3503,
  kContactless = 3504,
  kIsoContact = 3505,
  kJisContact = 3506,
  kIsoMagnetic = 3507,
  kJisMagnetic = 3508,
  kLaminator = 3509,
  kSettingsFrame = 3511,
  kPrinterSettings = 3512,
};
// The boxes that OnCommand reacts to and that are disabled for users who are not administrators. A
// box missing here would stay enabled for them, and clicking it would not mark the page as
// changed.
constexpr int kBoxes[] = {kTurnover,   kRemedy,     kContactless, kIsoContact,      kJisContact,
                          kIsoMagnetic, kJisMagnetic, kLaminator,   kPrinterSettings};

// 0x0080 is the predefined class atom for buttons in dialog templates; check boxes and group boxes
// are buttons too.
#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
// An automatic check box switches itself before its click is reported, so OnCommand already reads
// the new state.
constexpr DWORD kBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;

const DLGITEMTEMPLATEW kConfigurationItems[] = {
    {kGroup, 0, 7, 7, 405, 251, kFrame, CPDUI_BUTTON, u"Configuration"},
    {kGroup, 0, 17, 20, 385, 150, kOptionalFrame, CPDUI_BUTTON, u"Optional configuration"},
    {kBox, 0, 27, 34, 200, 10, kTurnover, CPDUI_BUTTON, u"Turn over unit"},
    {kBox, 0, 27, 50, 200, 10, kRemedy, CPDUI_BUTTON, u"Bend remedy unit"},
    {kBox, 0, 27, 66, 200, 10, kContactless, CPDUI_BUTTON, u"Non-contact IC encoder"},
    {kBox, 0, 27, 82, 200, 10, kIsoContact, CPDUI_BUTTON, u"ISO Contact IC encoder"},
    {kBox, 0, 27, 98, 200, 10, kJisContact, CPDUI_BUTTON, u"JIS Contact IC encoder"},
    {kBox, 0, 27, 114, 200, 10, kIsoMagnetic, CPDUI_BUTTON, u"ISO Magnetic encoder"},
    {kBox, 0, 27, 130, 200, 10, kJisMagnetic, CPDUI_BUTTON, u"JIS Magnetic encoder"},
    {kBox, 0, 27, 146, 200, 10, kLaminator, CPDUI_BUTTON, u"Laminator"},
    {kGroup, 0, 17, 180, 385, 40, kSettingsFrame, CPDUI_BUTTON, u"Enable the settings"},
    {kBox, 0, 27, 197, 200, 10, kPrinterSettings, CPDUI_BUTTON, u"Printer settings"},
};
const DLGTEMPLATEW kConfigurationPage{WS_CHILD | WS_CAPTION | DS_SETFONT,
                                      0,
                                      static_cast<WORD>(std::size(kConfigurationItems)),
                                      0,
                                      0,
                                      419,
                                      265,
                                      u"Configuration",
                                      9,
                                      u"Arial",
                                      kConfigurationItems,
                                      nullptr,
                                      nullptr};
const zrt::modules::ResourceEntry kConfigurationResources[] = {
    {RT_DIALOG, kConfigurationPageId, &kConfigurationPage, sizeof kConfigurationPage},
};
ZRT_MODULE_RESOURCES(kConfigurationResources)

const DWORD kConfigurationHelp[] = {kTurnover,   501, kRemedy,      502, kContactless, 503, kIsoContact,      504,
                                    kJisContact, 505, kIsoMagnetic, 506, kJisMagnetic, 507, kLaminator,       508,
                                    kPrinterSettings, 509, 0, 0};

// Gives 0 when the version can't be read, which both callers treat like a system before Vista.
DWORD MajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExW(&info) ? info.dwMajorVersion : 0;
}

void Load(HWND page, const cpd::DriverDevmode& dm) {
  CheckBox(page, kTurnover, dm.Unit_turnover != 0);
  CheckBox(page, kRemedy, dm.Unit_remedy != 0);
  CheckBox(page, kContactless, dm.Unit_ic_conless != 0);
  // One field serves two boxes: 1 is ISO, 2 is JIS, and with any other value both stay clear.
  CheckBox(page, kIsoContact, dm.Unit_ic_contact == 1);
  CheckBox(page, kJisContact, dm.Unit_ic_contact == 2);
  // A magnetic encoder turns the card: it implies the turn-over unit.
  CheckBox(page, kIsoMagnetic, dm.Unit_mg_iso != 0);
  CheckBox(page, kJisMagnetic, dm.Unit_ms_jis != 0);
  // Has to come after the turn-over box is set from its own field. A record with Unit_turnover 0
  // and Unit_mg_iso 1 shows both boxes checked, and Store then writes 1 to both.
  if (dm.Unit_mg_iso || dm.Unit_ms_jis) CheckBox(page, kTurnover, true);
  CheckBox(page, kLaminator, dm.Unit_laminate != 0);
  CheckBox(page, kPrinterSettings, dm.Unit_setting != 0);
}

void Store(HWND page, UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  dm.Unit_turnover = IsBoxChecked(page, kTurnover) ? 1 : 0;
  dm.Unit_remedy = IsBoxChecked(page, kRemedy) ? 1 : 0;
  dm.Unit_ic_conless = IsBoxChecked(page, kContactless) ? 1 : 0;
  // Starts from "none", so clearing both boxes stores 0. OnCommand keeps the two from being
  // checked together by clicks.
  dm.Unit_ic_contact = 0;
  if (IsBoxChecked(page, kIsoContact)) dm.Unit_ic_contact = 1;
  if (IsBoxChecked(page, kJisContact)) dm.Unit_ic_contact = 2;
  dm.Unit_mg_iso = IsBoxChecked(page, kIsoMagnetic) ? 1 : 0;
  dm.Unit_ms_jis = IsBoxChecked(page, kJisMagnetic) ? 1 : 0;
  dm.Unit_laminate = IsBoxChecked(page, kLaminator) ? 1 : 0;
  dm.Unit_setting = IsBoxChecked(page, kPrinterSettings) ? 1 : 0;
}

// Fills the boxes from the record again, so that they show what it holds now.
void Activate(HWND page, UiContext& context) { Load(page, context.Devmode->Devmode); }

BOOL OnCommand(HWND page, int id, int code) {
  bool known = false;
  for (int box : kBoxes) known = known || box == id;
  if (!known) return FALSE;
  const bool checked = IsBoxChecked(page, id);
  switch (id) {
    case kTurnover:
      // The reverse of the rule below: without the turn-over unit neither magnetic encoder can
      // stay. Checking turn-over selects no encoder.
      if (!checked) CheckBox(page, kIsoMagnetic, false), CheckBox(page, kJisMagnetic, false);
      break;
    case kIsoContact:
      if (checked) CheckBox(page, kJisContact, false);
      break;
    case kJisContact:
      if (checked) CheckBox(page, kIsoContact, false);
      break;
    case kIsoMagnetic:
    case kJisMagnetic:
      // With ISO checked and JIS clicked, ISO is cleared, JIS stays and turn-over is checked.
      // Unchecking an encoder leaves turn-over as it is.
      if (checked) {
        CheckBox(page, id == kIsoMagnetic ? kJisMagnetic : kIsoMagnetic, false);
        CheckBox(page, kTurnover, true);
      }
      break;
    default:
      break;
  }
  // Only a click counts as a change by the user. The rules above run for other codes too, which
  // does no harm because repeating them gives the same state.
  if (code == BN_CLICKED) NotifyPageChanged(page);
  return TRUE;
}

}  // namespace

BOOL ShellIsUserAnAdmin();
// Looks the function up at run time. A library that can't be loaded or an entry that isn't found
// counts as "not an administrator".
BOOL ShellIsUserAnAdmin() {
  HMODULE shell = LoadLibraryW(u"Shell32.dll");
  if (!shell) return FALSE;
  // The export by name exists from Windows Vista on; before, only its ordinal.
  FARPROC entry = MajorVersion() >= 6 ? GetProcAddress(shell, "IsUserAnAdmin")
                                      : GetProcAddress(shell, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(680)));
  // The call has to come before FreeLibrary, as the address is good only while the library is
  // loaded.
  const BOOL admin = entry ? reinterpret_cast<BOOL (*)()>(entry)() : FALSE;
  FreeLibrary(shell);
  return admin;
}

BOOL IsUserAdministrator();
// Asks the shell first, which answers for the rights the process has now. From Vista on, a "no" is
// followed by a look at the token's elevation type; earlier systems have no such type, so there
// the shell's answer is final.
BOOL IsUserAdministrator() {
  const bool version6 = MajorVersion() >= 6;
  if (ShellIsUserAnAdmin()) return TRUE;
  if (!version6) return FALSE;
  // An administrator whose process is not elevated still counts.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD length = 0;
  const BOOL read = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &length);
  CloseHandle(token);
  // "Limited" marks the reduced token an administrator runs with before elevation. An ordinary
  // user's token is of the default type and gives FALSE, as does a failed query.
  return read && type == TokenElevationTypeLimited ? TRUE : FALSE;
}

INT_PTR CALLBACK ConfigurationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConfigurationPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UiContext* context = PageContextOfInit(lParam);
    // Stored even if it is not valid; later messages test it again before using it.
    SetPageContext(page, context);
    if (!IsValidUiContext(context)) return TRUE;
    Load(page, context->Devmode->Devmode);
    // The result goes into the record as well as to the boxes. The boxes are loaded either way, so
    // other users can see the configuration but not change it.
    if (IsUserAdministrator()) {
      context->Devmode->Devmode.AdminUser = 1;
    } else {
      context->Devmode->Devmode.AdminUser = 0;
      for (int box : kBoxes) EnableItem(page, box, false);
    }
    ApplyPermission(page, *context, kConfigurationHelp);
    return TRUE;
  }
  // Help is handled before the context is looked at, so it does not depend on a valid one.
  if (ShowPageHelp(page, message, wParam, lParam, kConfigurationHelp)) return TRUE;
  UiContext* context = GetPageContext(page);
  if (!IsValidUiContext(context)) return FALSE;
  if (message == WM_COMMAND) return OnCommand(page, LOWORD(wParam), HIWORD(wParam));
  if (message != WM_NOTIFY) return FALSE;
  return HandlePageNotify(page, *context, lParam, {Activate, Store});
}

}  // namespace cpdui

// The number is the one the template is registered under, kConfigurationPageId; the two have to
// change together.
CPDUI_DOCUMENT_PAGE(106, cpdui::ConfigurationPageProc)
