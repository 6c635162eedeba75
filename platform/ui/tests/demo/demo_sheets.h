// The demo's wizard (three pages with a common control of each kind) and its property sheet.
#pragma once

namespace demo {

// Runs the "Card Setup" wizard modally; prints "wizard <result>" and returns
// the program's exit status (0 after Finish).
int run_wizard();

// Runs the "Card Printer Properties" sheet: a page whose buttons open the
// open, save, colour and folder dialogs (owned by the sheet) and show the
// answer, with a tray icon whose callback messages that page lists; an options
// page that marks the sheet changed. Prints "applied keep=<0|1>" per apply and
// "sheet <result>"; returns 0 after OK.
int run_sheet();

}  // namespace demo
