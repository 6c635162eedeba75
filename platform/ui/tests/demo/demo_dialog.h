// A dialog with a control of every standard kind, its menu and its procedure:
// the window program the toolkit's tests and ui_demo drive.
#pragma once

#include <vector>

#include "win/user.h"

namespace demo {

enum : int {
  kDialog = 100,
  kMenu = 300,
  kBitmap = 400,
  kIcon = 401,
  kLabel = 99,
  kName = 101,
  kCount = 102,
  kPin = 103,
  kNotes = 104,
  kAgree = 110,
  kTristate = 111,
  kRed = 120,
  kGreen = 121,
  kBlue = 122,
  kSmall = 123,
  kLarge = 124,
  kGroup = 130,
  kAsk = 140,
  kPopup = 141,
  kDisabled = 142,
  kColour = 150,
  kCity = 151,
  kItems = 160,
  kLevel = 170,
  kPicture = 180,
  kLogo = 181,
  kSwatch = 190,
  kStatus = 200,
  kMenuOpen = 301,
  kMenuSave = 302,
  kMenuGrayed = 303,
};

// The procedure writes what happened into the status static (kStatus) and keeps
// a log of notifications (control id, code) for the tests.
INT_PTR CALLBACK dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
struct Note {
  int id;
  int code;
};
std::vector<Note>& notes();
// The dialog's module (its resources).
HINSTANCE instance();

}  // namespace demo
