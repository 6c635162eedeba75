// The Setup page (template 102): orientation, copies, the turn-over options,
// and the settings profiles it loads and saves.
#pragma once

#include "profile_format.h"
#include "ui_sheet.h"

namespace cpdui {

inline constexpr WORD kSetupPageId = 102;

enum SetupControl : int {
  kSetupGroup = 3100,
  kOrientationGroup = 3113,
  kOrientationIcon = 3114,
  kPortrait = 3115,
  kLandscape = 3116,
  kCopiesLabel = 3117,
  kCopiesRange = 3118,
  kCopiesEdit = 3119,
  kCopiesSpin = 3120,
  kTurnOverGroup = 3121,
  kTurnAfterLoading = 3122,
  kTurnBeforeEjection = 3123,
  kLoadProfile = 3124,
  kSaveProfile = 3125,
};

INT_PTR CALLBACK SetupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The copies text as a number of 1 .. GetMaxCopies. Outside that: the message
// that says so, the focus on the copies edit, and false.
bool ReadSetupCopies(HWND page, const UiContext& context, LONG& copies);
// What a profile takes from the page's controls.
ProfilePageValues ReadSetupControls(HWND page, LONG copies);
// The page's controls from the working record.
void ShowSetupValues(HWND page, const UiContext& context);
// A message box of the page: a string of the module, the sheet's title.
int ShowSetupMessage(HWND page, const UiContext& context, UINT stringId, UINT type);

// "Save ..." and "Load ...": TRUE when a profile was written or loaded.
BOOL SaveProfileFile(HWND page, UiContext& context);
BOOL LoadProfileFile(HWND page, UiContext& context);

}  // namespace cpdui
