// The Print page (template 103): whether and on which sides a job prints, the
// print mode of each side, the use of the resin K panel, security erase and a
// half turn per side, the four optional processing steps, and the buttons that
// open their dialogs. Everything it shows and stores is a field of the sheet's
// working record; what may be chosen depends on the units the record lists.
#include "cpd/option_tables.h"
#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// The page's ids run without a gap from here to kSettingsButton, and for_each_control walks that
// range. A control numbered outside it would not be enabled again by reload.
constexpr int kOuterFrame = 3200;
constexpr int kPrint = 3201, kBothSides = 3202, kBackFirst = 3203;

// The controls of one side; the back side's ids follow the front's by 12, in
// the back's own order.
struct SideIds {
  // Both constants below are filled by position, so a member moved here must be moved in both of
  // them as well.
  int frame, modeLabel, mode, resinFrame, innerFrame, extraction, pageSplit, onlyText, all, withYmc, secure, rotate;
};
constexpr SideIds kFront{3204, 3205, 3206, 3207, 3208, 3209, 3210, 3211, 3212, 3213, 3214, 3215};
constexpr SideIds kBack{3216, 3217, 3218, 3219, 3220, 3221, 3222, 3223, 3224, 3225, 3226, 3227};

constexpr int kAreaBox = 3228, kAreaButton = 3229, kColorBox = 3230, kColorButton = 3231;
constexpr int kLutBox = 3232, kLutButton = 3233, kUnusedBox1 = 3234, kDitherButton = 3235, kUnusedBox2 = 3236;
constexpr int kUvButton = 3237, kSettingsBox = 3238, kSettingsButton = 3239;

// Values of Print_side, where 0 means that nothing is printed. One side is always the front.
constexpr BYTE kOneSide = 16, kBothSidesValue = 32;
// A bit of CardFlags, outside the low four bits that store keeps.
constexpr BYTE kBackFirstFlag = 0x10;
// Print_k_mode is a choice plus an optional bit: only text with YMC is 16 | 1 = 17, and all with
// YMC is 32 | 1 = 33. Page split stands alone as 64.
constexpr BYTE kKOnlyText = 16, kKAll = 32, kKWithYmc = 1, kKPageSplit = 64;

// Pairs of control id and help id, closed by a pair of zeros. The ids are written as numbers, so
// renumbering the constants above means changing them here too. The table is also handed to
// ApplyPermission, so it serves more than help.
const DWORD kHelpTable[] = {3201, 201,  3202, 202,  3203, 203,  3206, 204,  3209, 205,  3211, 206,  3212, 207,  3213,
                            208,  3210, 209,  3214, 210,  3215, 211,  3218, 204,  3221, 205,  3223, 206,  3224, 207,
                            3225, 208,  3222, 209,  3226, 210,  3227, 211,  3228, 212,  3229, 212,  3230, 213,  3231,
                            213,  3232, 214,  3233, 214,  3235, 215,  3237, 216,  3238, 217,  3239, 217,  0,    0};

// The dialogs of the buttons.
struct DialogButton {
  int button;
  WORD templateId;
  DLGPROC procedure;
};
// on_command searches this table, so a further dialog needs only a row here and a button in the
// template.
const DialogButton kDialogButtons[] = {
    {kAreaButton, kPrintAreaDialogTemplate, PrintAreaDlgProc},
    {kColorButton, kColorDialogTemplate, ColorDlgProc},
    {kLutButton, kLutDialogTemplate, LutDlgProc},
    {kDitherButton, kDitherDialogTemplate, DitherDlgProc},
    {kUvButton, kUvInkDialogTemplate, UvInkDlgProc},
    {kSettingsButton, kPrinterSettingsDialogTemplate, PrinterSettingsDlgProc},
};

// Print-mode classes (PanelMode values).
bool has_k(LONG mode) { return mode == 2 || mode == 3 || mode == 18 || mode == 19; }
// These modes are a subset of the has_k ones. Mode 2 has K without extraction, so it leaves the
// resin-K group off but still allows security erase.
bool allows_extraction(LONG mode) { return mode == 3 || mode == 19; }
// Overlaps with has_k: modes 18 and 19 are in both classes, so they allow both the dither and the
// UV ink dialog, while 17 allows UV ink alone.
bool has_uv(LONG mode) { return mode == 17 || mode == 18 || mode == 19; }

// ---------------------------------------------------------------- template

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// An automatic check box changes its own tick before it reports the click, so the reactions below
// read the new state.
constexpr DWORD kCheckBox = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;

// WS_GROUP splits the radio buttons into two independent pairs: Extraction with Page split, and
// Only text with All. If the second pair did not start its own group, choosing Only text would
// clear Extraction. With YMC ink starts another group and so ends the second pair.
#define SIDE_ITEMS(x, ids, caption)                                                                           \
  {kChild | BS_GROUPBOX, 0, (x), 34, 190, 150, ids.frame, CPDUI_BUTTON, caption},                             \
      {kChild | SS_LEFT, 0, (x) + 8, 48, 44, 8, ids.modeLabel, CPDUI_STATIC, u"Print mode:"},                 \
      {kChild | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL,                                        \
       0,                                                                                                     \
       (x) + 54,                                                                                              \
       46,                                                                                                    \
       128,                                                                                                   \
       90,                                                                                                    \
       ids.mode,                                                                                              \
       CPDUI_COMBOBOX,                                                                                        \
       u""},                                                                                                  \
      {kChild | BS_GROUPBOX, 0, (x) + 8, 64, 174, 78, ids.resinFrame, CPDUI_BUTTON, u"Using of Resin K ink"}, \
      {kChild | BS_GROUPBOX, 0, (x) + 24, 86, 150, 36, ids.innerFrame, CPDUI_BUTTON, u""},                    \
      {kRadio | WS_TABSTOP | WS_GROUP, 0, (x) + 16, 76, 80, 10, ids.extraction, CPDUI_BUTTON, u"Extraction"}, \
      {kRadio, 0, (x) + 16, 126, 80, 10, ids.pageSplit, CPDUI_BUTTON, u"Page split"},                         \
      {kRadio | WS_TABSTOP | WS_GROUP, 0, (x) + 32, 94, 60, 10, ids.onlyText, CPDUI_BUTTON, u"Only text"},    \
      {kRadio, 0, (x) + 100, 94, 60, 10, ids.all, CPDUI_BUTTON, u"All"},                                      \
      {kCheckBox | WS_GROUP, 0, (x) + 32, 108, 90, 10, ids.withYmc, CPDUI_BUTTON, u"With YMC ink"},           \
      {kCheckBox, 0, (x) + 8, 150, 120, 10, ids.secure, CPDUI_BUTTON, u"Security erase"}, {                   \
    kCheckBox, 0, (x) + 8, 166, 120, 10, ids.rotate, CPDUI_BUTTON, u"Rotate by 180"                           \
  }

// The Print box lies on the upper edge of the outer frame and serves as its caption. The two
// unused boxes lack WS_VISIBLE and are disabled, so they are never seen.
const DLGITEMTEMPLATEW kItems[] = {
    {kChild | BS_GROUPBOX, 0, 7, 7, 405, 251, kOuterFrame, CPDUI_BUTTON, u""},
    {kCheckBox | WS_GROUP, 0, 14, 6, 40, 10, kPrint, CPDUI_BUTTON, u"Print"},
    {kCheckBox, 0, 16, 20, 120, 10, kBothSides, CPDUI_BUTTON, u"Print on both sides"},
    {kCheckBox, 0, 140, 20, 140, 10, kBackFirst, CPDUI_BUTTON, u"Print the back side first"},
    SIDE_ITEMS(14, kFront, u"Front side"),
    SIDE_ITEMS(212, kBack, u"Back side"),
    {kCheckBox | WS_GROUP, 0, 14, 194, 120, 10, kAreaBox, CPDUI_BUTTON, u"Enable the printing area"},
    {kPush, 0, 140, 192, 56, 14, kAreaButton, CPDUI_BUTTON, u"Settings..."},
    {kCheckBox, 0, 14, 212, 120, 10, kColorBox, CPDUI_BUTTON, u"Enable the color adjustment"},
    {kPush, 0, 140, 210, 56, 14, kColorButton, CPDUI_BUTTON, u"Settings..."},
    {kCheckBox, 0, 14, 230, 120, 10, kLutBox, CPDUI_BUTTON, u"Enable the look-up table"},
    {kPush, 0, 140, 228, 56, 14, kLutButton, CPDUI_BUTTON, u"Settings..."},
    {WS_CHILD | WS_DISABLED | BS_AUTOCHECKBOX, 0, 14, 244, 10, 10, kUnusedBox1, CPDUI_BUTTON, u""},
    {kPush, 0, 216, 210, 60, 14, kDitherButton, CPDUI_BUTTON, u"Dither..."},
    {WS_CHILD | WS_DISABLED | BS_AUTOCHECKBOX, 0, 28, 244, 10, 10, kUnusedBox2, CPDUI_BUTTON, u""},
    {kPush, 0, 282, 210, 60, 14, kUvButton, CPDUI_BUTTON, u"UV ink..."},
    {kCheckBox, 0, 216, 194, 120, 10, kSettingsBox, CPDUI_BUTTON, u"Enable the printer settings"},
    {kPush, 0, 348, 192, 56, 14, kSettingsButton, CPDUI_BUTTON, u"Settings..."},
};
#undef SIDE_ITEMS

// WS_CHILD makes this a page hosted by a property sheet and not a window of its own.
const DLGTEMPLATEW kTemplate{WS_CHILD | WS_CAPTION | DS_SETFONT,
                             0,
                             WORD(std::size(kItems)),
                             0,
                             0,
                             419,
                             265,
                             u"Print",
                             9,
                             u"Arial",
                             kItems,
                             nullptr,
                             nullptr};
const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kPrintPageTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

// ---------------------------------------------------------------- control sets

// Every control the page uses (the two unused boxes stay as the template makes them).
void for_each_control(HWND page, void (*action)(HWND)) {
  for (int id = kOuterFrame; id <= kSettingsButton; ++id)
    if (id != kUnusedBox1 && id != kUnusedBox2) action(GetDlgItem(page, id));
}

// Leaves out security erase on purpose: that depends on the mode having a K panel, not on
// extraction, so UpdateModeControls sets it separately.
void EnableResinKControls(HWND page, const SideIds& s, bool enable) {
  EnableControls(page, {s.resinFrame, s.innerFrame, s.extraction, s.pageSplit, s.onlyText, s.all, s.withYmc}, enable);
}
// Frame, mode label and list, and the half turn: what "Print" and "Print on both sides" switch.
void EnableModeControls(HWND page, const SideIds& s, bool enable) {
  EnableControls(page, {s.frame, s.modeLabel, s.mode, s.rotate}, enable);
}
// The page calls this only to switch a side off. Switching on goes through EnableModeControls and
// then UpdateModeControls, because the resin-K set and security erase depend on the selected mode.
void EnableSideControls(HWND page, const SideIds& s, bool enable) {
  EnableModeControls(page, s, enable);
  EnableResinKControls(page, s, enable);
  EnableControls(page, {s.secure}, enable);
}
// Used only for switching everything off. on_print turns the options on one at a time, since each
// button also depends on its box or on the print modes.
void EnableOptionControls(HWND page, bool enable) {
  EnableControls(page,
                 {kAreaBox, kAreaButton, kColorBox, kColorButton, kLutBox, kLutButton, kDitherButton, kUvButton,
                  kSettingsBox, kSettingsButton},
                 enable);
}

void EnableFrontSideControls(HWND page, bool enable) { EnableSideControls(page, kFront, enable); }
void EnableBackSideControls(HWND page, bool enable) { EnableSideControls(page, kBack, enable); }

// The mode of a side's selected row; false when no row is selected.
bool selected_mode(HWND page, const SideIds& s, LONG& mode) {
  // CB_GETCURSEL returns -1 when nothing is selected. The signed type lets the test below catch
  // that, along with a row beyond the table.
  const auto row = LRESULT(SendDlgItemMessageW(page, s.mode, CB_GETCURSEL, 0, 0));
  if (row < 0 || row >= cpd::GetPrintModeCount()) return false;
  mode = cpd::GetPrintModeValue(int(row));
  return true;
}
// The selected mode's classes; no selection has none of them.
bool selected_has(HWND page, const SideIds& s, bool (*test)(LONG)) {
  // The test is reached only with a mode that was really read, so the 0 set here is never
  // classified.
  LONG mode = 0;
  return selected_mode(page, s, mode) && test(mode);
}

// The mode rule of a side: the resin-K set follows extraction, security erase the K panel.
void UpdateModeControls(HWND page, const SideIds& s) {
  // For mode 3 with Page split chosen, the frames and the two radio buttons come on while Only
  // text, All and With YMC ink stay off, because they refine extraction alone.
  if (selected_has(page, s, allows_extraction)) {
    EnableControls(page, {s.resinFrame, s.innerFrame, s.extraction, s.pageSplit}, true);
    EnableControls(page, {s.onlyText, s.all, s.withYmc}, IsChecked(page, s.extraction));
  } else {
    EnableResinKControls(page, s, false);
  }
  EnableControls(page, {s.secure}, selected_has(page, s, has_k));
}
void UpdateFrontModeControls(HWND page) { UpdateModeControls(page, kFront); }
void UpdateBackModeControls(HWND page) { UpdateModeControls(page, kBack); }

// The back side counts only while Print on both sides is ticked. With front mode 17 and back mode
// 2, ticking that box turns the dither button on, and the UV ink button is on either way.
void update_side_button(HWND page, int button, bool (*test)(LONG)) {
  const bool on = IsChecked(page, kPrint) && (selected_has(page, kFront, test) ||
                                              (IsChecked(page, kBothSides) && selected_has(page, kBack, test)));
  EnableControls(page, {button}, on);
}
void UpdateDitherButton(HWND page) { update_side_button(page, kDitherButton, has_k); }
void UpdateUvInkButton(HWND page) { update_side_button(page, kUvButton, has_uv); }

void follow_box(HWND page, int box, int button) { EnableControls(page, {button}, IsChecked(page, box)); }

// ---------------------------------------------------------------- loading and storing

void fill_mode_lists(HWND page) {
  for (const SideIds* s : {&kFront, &kBack})
    for (int row = 0; row < cpd::GetPrintModeCount(); ++row) {
      // Cleared for every row, so that no part of the previous name can remain.
      WCHAR name[260] = {};
      cpd::GetPrintModeName(row, name);
      // Inserting at the table's own row number keeps list rows and table rows equal.
      // selected_mode and load_side rely on this when they turn a row into a mode and back.
      SendDlgItemMessageW(page, s->mode, CB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(name));
    }
}

// Only sets ticks and disables controls, and never enables or clears any. It therefore expects a
// fresh page or one that reload has just reset.
void load_side(HWND page, const SideIds& s, const cpd::SideSettings& side) {
  const LONG mode = side.Print_mode;
  SendDlgItemMessageW(page, s.mode, CB_SETCURSEL, WPARAM(cpd::FindPrintModeIndex(mode)), 0);
  if (!allows_extraction(mode)) EnableResinKControls(page, s, false);
  // The ticks are set even when the mode has the group disabled, so the stored choice stays
  // visible and store_side can write it back.
  switch (side.Print_k_mode) {
    case kKOnlyText:
      SetCheck(page, s.extraction, true), SetCheck(page, s.onlyText, true);
      break;
    case kKAll:
      SetCheck(page, s.extraction, true), SetCheck(page, s.all, true);
      break;
    case kKAll | kKWithYmc:
      SetCheck(page, s.extraction, true), SetCheck(page, s.all, true), SetCheck(page, s.withYmc, true);
      break;
    case kKPageSplit:
      SetCheck(page, s.pageSplit, true);
      // The three choices refine extraction, so they mean nothing under page split. on_page_split
      // does the same after a click.
      EnableControls(page, {s.onlyText, s.all, s.withYmc}, false);
      break;
    default:  // 17, and any value the page does not know
      // An unknown value is turned into 17 by the next store: a stored 5 ticks Extraction, Only
      // text and With YMC ink, and store_side makes 16 | 1 of them.
      SetCheck(page, s.extraction, true), SetCheck(page, s.onlyText, true), SetCheck(page, s.withYmc, true);
      break;
  }
  if (!has_k(mode)) EnableControls(page, {s.secure}, false);
  // Any nonzero value counts as security erase, but the half turn on the next line needs exactly
  // 1. Any other rotate value loads unticked and is stored as 0.
  SetCheck(page, s.secure, side.Print_ksec != 0);
  SetCheck(page, s.rotate, side.Print_rotate == 1);
}

// Like load_side, this only disables controls and sets ticks. Since nothing is enabled along the
// way, a control turned off by one rule cannot be turned on again by a later one.
void load(HWND page, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  // Without the turnover unit the page does not offer printing on both sides, whatever the record
  // says.
  const bool turnover = dm.Unit_turnover != 0;
  // With printing off everything but the Print box is disabled, yet the code below still fills in
  // the stored settings, so they are there when Print is ticked again.
  if (dm.Print_side == 0) {
    EnableControls(page, {kBothSides, kBackFirst}, false);
    EnableFrontSideControls(page, false);
    EnableBackSideControls(page, false);
    EnableOptionControls(page, false);
  } else if (dm.Print_side == kBothSidesValue && turnover) {
    SetCheck(page, kPrint, true), SetCheck(page, kBothSides, true);
  } else {
    // This branch also takes a stored 32 on a printer without the turnover unit. It appears as
    // one-sided printing, and the next store writes 16.
    SetCheck(page, kPrint, true);
    if (!turnover) EnableControls(page, {kBothSides}, false);
    EnableControls(page, {kBackFirst}, false);
    EnableBackSideControls(page, false);
  }
  // Shown as stored even where the box is disabled. store writes the flag back only when both
  // sides are printed.
  SetCheck(page, kBackFirst, (dm.CardFlags & kBackFirstFlag) != 0);
  load_side(page, kFront, dm.Side[0]);
  load_side(page, kBack, dm.Side[1]);

  const std::pair<DWORD, std::pair<int, int>> options[] = {{dm.Area_flag, {kAreaBox, kAreaButton}},
                                                           {dm.Color_flag, {kColorBox, kColorButton}},
                                                           {dm.LUT_flag, {kLutBox, kLutButton}}};
  // The box shows the flag and its button is usable only when the flag is set, the same rule that
  // follow_box applies after a click.
  for (auto& [flag, ids] : options) {
    SetCheck(page, ids.first, flag != 0);
    if (!flag) EnableControls(page, {ids.second}, false);
  }
  // Dither and UV ink look at the stored side, so a stored 32 counts on a printer without the unit too.
  const bool bothStored = dm.Print_side == kBothSidesValue;
  // Off only if no side that counts has a K panel. The back mode counts when 32 is stored,
  // matching the rule in update_side_button.
  if (!has_k(dm.Side[0].Print_mode) && !(bothStored && has_k(dm.Side[1].Print_mode)))
    EnableControls(page, {kDitherButton}, false);
  if (!has_uv(dm.Side[0].Print_mode) && !(bothStored && has_uv(dm.Side[1].Print_mode)))
    EnableControls(page, {kUvButton}, false);
  SetCheck(page, kSettingsBox, dm.Printer_flag != 0);
  // Without the setting unit both the box and the button are off. With it, the button follows the
  // box as for the other options.
  if (dm.Unit_setting == 0)
    EnableControls(page, {kSettingsBox, kSettingsButton}, false);
  else if (!dm.Printer_flag)
    EnableControls(page, {kSettingsButton}, false);
  // Kept last, so that nothing in load changes a control after the permission has been applied.
  ApplyPermission(page, context, kHelpTable);
}

// Brings the page back to the state load expects: everything enabled and nothing ticked. Without
// this, controls greyed for the previous state of the record would stay grey, and old ticks would
// remain beside the new ones.
void reload(HWND page, const UiContext& context) {
  for_each_control(page, [](HWND control) { EnableWindow(control, TRUE); });
  for (int id : {kPrint, kBothSides, kBackFirst, kAreaBox, kColorBox, kLutBox, kSettingsBox}) SetCheck(page, id, false);
  // The radio buttons are cleared one by one because setting a check from code does not clear the
  // others of the group, as a click does.
  for (const SideIds* s : {&kFront, &kBack})
    for (int id : {s->extraction, s->pageSplit, s->onlyText, s->all, s->withYmc, s->secure, s->rotate})
      SetCheck(page, id, false);
  load(page, context);
}

// Reads the ticks whether or not the controls are enabled, so the choices of a greyed side are
// stored as well. Security erase is not written here but in store.
void store_side(HWND page, const SideIds& s, cpd::SideSettings& side) {
  // A list without a selection keeps the stored mode: no row outside the table is looked up.
  LONG mode = 0;
  if (selected_mode(page, s, mode)) side.Print_mode = BYTE(mode);
  side.Print_rotate = IsChecked(page, s.rotate) ? 1 : 0;
  // Combines the ticks into one value: Extraction with All and With YMC ink gives 32 | 1 = 33.
  // Whenever Extraction is not ticked the result is 64.
  if (IsChecked(page, s.extraction))
    side.Print_k_mode =
        BYTE((IsChecked(page, s.onlyText) ? kKOnlyText : kKAll) | (IsChecked(page, s.withYmc) ? kKWithYmc : 0));
  else
    side.Print_k_mode = kKPageSplit;
}

void store(HWND page, UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  // Keeps the low four bits and clears the rest, including the back-first flag, which is set again
  // below only if it applies.
  dm.CardFlags &= 0x0F;
  // The both-sides box keeps its tick while Print is off, so it has to be combined with Print
  // before it is used.
  const bool print = IsChecked(page, kPrint), both = print && IsChecked(page, kBothSides);
  // Gives 0 with Print off, 32 with both boxes ticked and 16 otherwise.
  dm.Print_side = !print ? 0 : both ? kBothSidesValue : kOneSide;
  // Back first has no meaning for a single side, so its tick is dropped from the record unless
  // both sides are printed.
  if (both && IsChecked(page, kBackFirst)) dm.CardFlags |= kBackFirstFlag;
  store_side(page, kFront, dm.Side[0]);
  // The back is stored even for one-sided jobs, so its settings are still there when both sides
  // are chosen later.
  store_side(page, kBack, dm.Side[1]);
  dm.Side[0].Print_ksec = IsChecked(page, kFront.secure) ? 1 : 0;
  dm.Side[1].Print_ksec = IsChecked(page, kBack.secure) ? 1 : 0;
  dm.Area_flag = IsChecked(page, kAreaBox) ? 1 : 0;
  dm.Color_flag = IsChecked(page, kColorBox) ? 1 : 0;
  dm.LUT_flag = IsChecked(page, kLutBox) ? 1 : 0;
  dm.Printer_flag = IsChecked(page, kSettingsBox) ? 1 : 0;
  // Follows the last field written above, so it works from the complete record.
  RefreshPagePublicFields(context);
}

// ---------------------------------------------------------------- reactions

// The back side and the back first box follow "Print on both sides".
void follow_both_sides(HWND page) {
  const bool both = IsChecked(page, kBothSides);
  EnableControls(page, {kBackFirst}, both);
  if (both) {
    // Turns on the frame, the list and the half turn first. The selected mode then decides about
    // the resin-K set and security erase.
    EnableModeControls(page, kBack, true);
    UpdateBackModeControls(page);
  } else {
    EnableBackSideControls(page, false);
  }
}

void on_print(HWND page, const cpd::DriverDevmode& dm) {
  // Only disables and leaves every tick in place, so ticking Print again brings back the same
  // choices.
  if (!IsChecked(page, kPrint)) {
    EnableControls(page, {kBothSides, kBackFirst}, false);
    EnableFrontSideControls(page, false);
    EnableBackSideControls(page, false);
    EnableOptionControls(page, false);
    return;
  }
  // Without the unit the box stays as load left it, disabled and unticked, and follow_both_sides
  // then keeps the back side off.
  if (dm.Unit_turnover) EnableControls(page, {kBothSides}, true);
  EnableModeControls(page, kFront, true);
  UpdateFrontModeControls(page);
  follow_both_sides(page);
  // The boxes come on without condition, but each button only if its own box is ticked.
  EnableControls(page, {kAreaBox, kColorBox, kLutBox}, true);
  follow_box(page, kAreaBox, kAreaButton);
  follow_box(page, kColorBox, kColorButton);
  follow_box(page, kLutBox, kLutButton);
  // These two have no box of their own. They depend on Print, on Print on both sides and on the
  // selected modes.
  UpdateDitherButton(page);
  UpdateUvInkButton(page);
  if (dm.Unit_setting) {
    EnableControls(page, {kSettingsBox}, true);
    follow_box(page, kSettingsBox, kSettingsButton);
  }
}

// Besides the back side, the dither and UV ink buttons must be worked out again, because the back
// mode has just begun or ceased to count.
void on_both_sides(HWND page) {
  follow_both_sides(page);
  UpdateDitherButton(page);
  UpdateUvInkButton(page);
}

void on_extraction(HWND page, const SideIds& s) {
  // A click on Extraction when it is already in force must not reset the choice made below it. One
  // of the two being ticked shows that.
  if (IsChecked(page, s.onlyText) || IsChecked(page, s.all)) return;
  // Reached after page split, which cleared all three. Only text with YMC is the starting choice,
  // stored as 17.
  SetCheck(page, s.onlyText, true), SetCheck(page, s.all, false), SetCheck(page, s.withYmc, true);
  EnableControls(page, {s.onlyText, s.all, s.withYmc}, true);
}

void on_page_split(HWND page, const SideIds& s) {
  // Clearing the ticks is what lets on_extraction see later that it has to set its starting choice
  // again.
  for (int id : {s.onlyText, s.all, s.withYmc}) SetCheck(page, id, false);
  EnableControls(page, {s.onlyText, s.all, s.withYmc}, false);
}

// A check box's or radio button's reaction; false for an id that is none of them.
bool on_button(HWND page, const cpd::DriverDevmode& dm, int id) {
  switch (id) {
    case kPrint:
      on_print(page, dm);
      return true;
    case kBothSides:
      on_both_sides(page);
      return true;
    case kAreaBox:
      follow_box(page, kAreaBox, kAreaButton);
      return true;
    case kColorBox:
      follow_box(page, kColorBox, kColorButton);
      return true;
    case kLutBox:
      follow_box(page, kLutBox, kLutButton);
      return true;
    case kSettingsBox:
      follow_box(page, kSettingsBox, kSettingsButton);
      return true;
    // No other control depends on this box, but returning true lets on_command report the change
    // to the sheet.
    case kBackFirst:
      return true;
    default:
      break;
  }
  for (const SideIds* s : {&kFront, &kBack}) {
    if (id == s->extraction) return on_extraction(page, *s), true;
    if (id == s->pageSplit) return on_page_split(page, *s), true;
    // These need no reaction beyond being recognised as the page's own, so that the change is
    // reported.
    if (id == s->onlyText || id == s->all || id == s->withYmc || id == s->secure || id == s->rotate) return true;
  }
  return false;
}

BOOL on_command(HWND page, UiContext& context, int id, int code) {
  for (const DialogButton& b : kDialogButtons)
    if (id == b.button) {
      // The dialog gets the page's own context, so it works on the same record as the page.
      RunModalDialog(GetModuleInstance(), page, b.templateId, b.procedure, &context);
      return TRUE;
    }
  // The dependent controls are worked out again for any notification of the list, which does no
  // harm when nothing changed. Only a new selection marks the page as changed.
  if (id == kFront.mode || id == kBack.mode) {
    UpdateModeControls(page, id == kFront.mode ? kFront : kBack);
    UpdateDitherButton(page);
    UpdateUvInkButton(page);
    if (code == CBN_SELCHANGE) NotifyPageChanged(page);
    return TRUE;
  }
  if (!on_button(page, context.Devmode->Devmode, id)) return FALSE;
  // Only a real click marks the page as changed, not other notifications from the same button.
  if (code == BN_CLICKED) NotifyPageChanged(page);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK PrintPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UiContext* context = PageContextOfInit(lParam);
    // The context arrives only with this message, so it is attached to the page here for all later
    // ones to find.
    SetPageContext(page, context);
    fill_mode_lists(page);
    // With an invalid context the page still opens, with its mode lists filled but no settings
    // loaded.
    if (IsValidUiContext(context)) load(page, *context);
    return TRUE;
  }
  // Answered before the context is checked, since help needs only the table.
  if (message == WM_HELP || message == WM_CONTEXTMENU) return ShowPageHelp(page, message, wParam, lParam, kHelpTable);
  UiContext* context = GetPageContext(page);
  // Also covers the messages that Windows sends before WM_INITDIALOG, when no context has been
  // attached yet.
  if (!IsValidUiContext(context)) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      switch (header->code) {
        case PSN_SETACTIVE:
          // The record may have changed while another page was in front, so the page is filled
          // afresh each time it is shown.
          reload(page, *context);
          return FALSE;
        case PSN_KILLACTIVE:
          // The sheet sends this when the user leaves the page and also before PSN_APPLY when OK
          // or Apply is pressed, so the record is up to date by then.
          store(page, *context);
          return FALSE;
        case PSN_APPLY:
          // Nothing is stored here, because PSN_KILLACTIVE has already done so for the page in
          // front.
          SetSheetResult(*context);
          return FALSE;
        case PSN_RESET:
          return FALSE;
        default:
          return TRUE;
      }
    }
    case WM_COMMAND:
      // The low word is the control id and the high word the notification code, which on_command
      // needs to tell a real change from other notifications.
      return on_command(page, *context, LOWORD(wParam), HIWORD(wParam));
    default:
      return FALSE;
  }
}

}  // namespace cpdui

CPDUI_DOCUMENT_PAGE(cpdui::kPrintPageTemplate, cpdui::PrintPageProc)
