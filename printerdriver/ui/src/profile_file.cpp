// "Save ..." and "Load ..." of the Setup page: the file dialogs, the question
// and the messages around the profile's writer and reader.
#include <memory>

#include "setup_page.h"
#include "win/commdlg.h"
#include "win/msgbox.h"

namespace cpdui {
namespace {

constexpr UINT kAskLoad = 651;
constexpr UINT kInvalidFile = 653;
constexpr UINT kCannotCreate = 654;
constexpr UINT kCannotWrite = 655;

// The file dialog owned by the page; false when it was cancelled.
bool AskProfileName(HWND page, WCHAR (&file)[MAX_PATH], bool save) {
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = page;
  dialog.hInstance = GetModuleInstance();
  dialog.lpstrFilter = u"Printer Profile (*.dat)\0*.dat\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = u"dat";
  // Saving over an existing profile replaces it without a question.
  dialog.Flags = save ? OFN_HIDEREADONLY : OFN_FILEMUSTEXIST;
  return (save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog)) != FALSE;
}

void Refuse(HWND page, const UiContext& context, UINT stringId, int focus) {
  ShowSetupMessage(page, context, stringId, MB_ICONERROR);
  SetFocus(GetDlgItem(page, focus));
}

}  // namespace

BOOL SaveProfileFile(HWND page, UiContext& context) {
  // A copies text that leaving the page refuses would make a profile that
  // loading refuses.
  LONG copies = 0;
  if (!ReadSetupCopies(page, context, copies)) return FALSE;
  WCHAR file[MAX_PATH] = {};
  if (!AskProfileName(page, file, true)) return FALSE;
  switch (WriteProfileFile(file, context.Devmode->Devmode, ReadSetupControls(page, copies))) {
    case ProfileWriteResult::kWritten:
      return TRUE;
    case ProfileWriteResult::kCannotCreate:
      Refuse(page, context, kCannotCreate, kSaveProfile);
      return FALSE;
    case ProfileWriteResult::kCannotWrite:
      Refuse(page, context, kCannotWrite, kSaveProfile);
      return FALSE;
  }
  return FALSE;
}

BOOL LoadProfileFile(HWND page, UiContext& context) {
  WCHAR file[MAX_PATH] = {};
  if (!AskProfileName(page, file, false)) return FALSE;
  if (ShowSetupMessage(page, context, kAskLoad, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  cpd::DriverDevmode& working = context.Devmode->Devmode;
  auto loaded = std::make_unique<cpd::DriverDevmode>();
  if (!ReadProfileKeys(file, working.MaxAreasPerSide, *loaded)) {
    Refuse(page, context, kInvalidFile, kLoadProfile);
    return FALSE;
  }
  CommitProfile(*loaded, working);
  // The page follows the loaded settings, its turn-over boxes the loaded unit.
  ShowSetupValues(page, context);
  return TRUE;
}

}  // namespace cpdui
