// The printing-area dialog. The areas are typed in millimetres and kept in
// dots: the hidden list holds each row's dots, so rows loaded from the record
// keep their exact positions.
#include "print_dialogs.h"

#include <iterator>

#include "cpd/option_tables.h"
#include "dialog_fields.h"
#include "win/commctrl.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// The ids within each run must stay consecutive: OnInit reaches the three energy rows as kE1Edit +
// i and kE1Spin + i, so an id inserted between E1 and E3 would make it set up the wrong control.
enum : int {
  kRegionFrame = 4100,
  kAreaList = 4101,
  kAreaDots = 4102,
  kXLabel = 4103, kYLabel, kWLabel, kHLabel, kInkLabel, kSideLabel,
  kXEdit = 4109, kYEdit, kWEdit, kHEdit, kInkList, kSideList,
  kXUnit = 4115, kYUnit, kWUnit, kHUnit,
  kAdd = 4119, kDelete, kDeleteAll,
  kEnergyFrame = 4122,
  kE1Label = 4123, kE2Label, kE3Label,
  kE1Edit = 4126, kE2Edit, kE3Edit,
  kE1Spin = 4129, kE2Spin, kE3Spin,
};

// The first six label the list columns in OnInit. The kStrBad ids and kStrEnergy are the messages
// passed to RefuseField when an entry is refused.
enum : UINT {
  kStrX = 411, kStrY, kStrW, kStrH, kStrSide, kStrInk,
  kStrEnergy = 437,
  kStrBadX = 531, kStrBadY, kStrBadW, kStrBadH, kStrBadXW, kStrBadYH,
};

const zrt::modules::StringEntry kStrings[] = {
    {kStrX, u"X"},
    {kStrY, u"Y"},
    {kStrW, u"W"},
    {kStrH, u"H"},
    {kStrSide, u"Side"},
    {kStrInk, u"Ink"},
    {kStrEnergy, u"The value you specified is invalid.\n<Requirements>\n1. between 1 and 255\n2. E1>=E2>=E3"},
    {kStrBadX, u"Please enter a value between 0.00 and 87.4 [X]"},
    {kStrBadY, u"Please enter a value between 0.00 and 55.9 [Y]"},
    {kStrBadW, u"Please enter a value between 0.10 and 87.5 [W]"},
    {kStrBadH, u"Please enter a value between 0.10 and 56.0 [H]"},
    {kStrBadXW, u"Please enter a value 87.5 or less [X+W]"},
    {kStrBadYH, u"Please enter a value 56.0 or less [H+Y]"},
};
ZRT_MODULE_STRINGS(kStrings)


constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Leaves out WS_VISIBLE so that both lists can share it: the template adds the bit for kAreaList,
// while kAreaDots lies hidden in the same rectangle.
constexpr DWORD kList = WS_CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
constexpr DWORD kMmEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// ES_NUMBER keeps anything but digits from being typed, which suits the whole-number energies. The
// millimetre fields go without it because they need a decimal point.
constexpr DWORD kNumberEdit = kMmEdit | ES_NUMBER;
// UDS_SETBUDDYINT makes the up-down write its position into the edit beside it. There is no
// automatic buddy style here, so OnInit has to pair each spin with its edit.
constexpr DWORD kSpin = kChild | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
constexpr DWORD kCombo = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// The order of the entries is also the tab order, so a new control belongs beside its neighbours
// on screen and not at the end.
const DLGITEMTEMPLATEW kItems[] = {
    {kChild | BS_GROUPBOX, 0, 7, 7, 225, 156, kRegionFrame, CPDUI_BUTTON, u"Rectangular region"},
    {kList | WS_VISIBLE, 0, 14, 19, 211, 70, kAreaList, WC_LISTVIEWW, u""},
    {kList, 0, 14, 19, 211, 70, kAreaDots, WC_LISTVIEWW, u""},
    {kChild, 0, 14, 97, 12, 8, kXLabel, CPDUI_STATIC, u"X:"},
    {kMmEdit, 0, 28, 95, 34, 12, kXEdit, CPDUI_EDIT, u""},
    {kChild, 0, 64, 97, 14, 8, kXUnit, CPDUI_STATIC, u"mm"},
    {kChild, 0, 118, 97, 12, 8, kYLabel, CPDUI_STATIC, u"Y:"},
    {kMmEdit, 0, 132, 95, 34, 12, kYEdit, CPDUI_EDIT, u""},
    {kChild, 0, 168, 97, 14, 8, kYUnit, CPDUI_STATIC, u"mm"},
    {kChild, 0, 14, 113, 12, 8, kWLabel, CPDUI_STATIC, u"W:"},
    {kMmEdit, 0, 28, 111, 34, 12, kWEdit, CPDUI_EDIT, u""},
    {kChild, 0, 64, 113, 14, 8, kWUnit, CPDUI_STATIC, u"mm"},
    {kChild, 0, 118, 113, 12, 8, kHLabel, CPDUI_STATIC, u"H:"},
    {kMmEdit, 0, 132, 111, 34, 12, kHEdit, CPDUI_EDIT, u""},
    {kChild, 0, 168, 113, 14, 8, kHUnit, CPDUI_STATIC, u"mm"},
    {kChild, 0, 14, 129, 20, 8, kInkLabel, CPDUI_STATIC, u"Ink:"},
    {kCombo, 0, 36, 127, 74, 60, kInkList, CPDUI_COMBOBOX, u""},
    {kChild, 0, 118, 129, 20, 8, kSideLabel, CPDUI_STATIC, u"Side:"},
    {kCombo, 0, 140, 127, 74, 60, kSideList, CPDUI_COMBOBOX, u""},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 14, 144, 64, 14, kAdd, CPDUI_BUTTON, u"Add"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 84, 144, 64, 14, kDelete, CPDUI_BUTTON, u"Delete"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 154, 144, 64, 14, kDeleteAll, CPDUI_BUTTON, u"Delete All"},
    {kChild | BS_GROUPBOX, 0, 7, 168, 225, 36, kEnergyFrame, CPDUI_BUTTON, u"Peeloff ink energy"},
    {kChild, 0, 14, 184, 14, 8, kE1Label, CPDUI_STATIC, u"E1:"},
    {kNumberEdit, 0, 30, 182, 34, 12, kE1Edit, CPDUI_EDIT, u""},
    {kSpin, 0, 64, 182, 10, 12, kE1Spin, UPDOWN_CLASSW, u""},
    {kChild, 0, 86, 184, 14, 8, kE2Label, CPDUI_STATIC, u"E2:"},
    {kNumberEdit, 0, 102, 182, 34, 12, kE2Edit, CPDUI_EDIT, u""},
    {kSpin, 0, 136, 182, 10, 12, kE2Spin, UPDOWN_CLASSW, u""},
    {kChild, 0, 158, 184, 14, 8, kE3Label, CPDUI_STATIC, u"E3:"},
    {kNumberEdit, 0, 174, 182, 34, 12, kE3Edit, CPDUI_EDIT, u""},
    {kSpin, 0, 208, 182, 10, 12, kE3Spin, UPDOWN_CLASSW, u""},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 120, 211, 52, 14, IDOK, CPDUI_BUTTON, u"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 180, 211, 52, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel"},
};

const DLGTEMPLATEW kTemplate = ModalDialogTemplate(kItems, 239, 232, u"Printing area");

const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kPrintAreaDialogTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

const DWORD kHelpTable[] = {kAreaList, 1101, kXEdit, 1102, kYEdit, 1103, kWEdit, 1104, kHEdit, 1105,
                            kInkList, 1106, kSideList, 1107, kAdd, 1108, kDelete, 1109, kDeleteAll, 1110,
                            kE1Edit, 1111, kE2Edit, 1111, kE3Edit, 1111, 0, 0};

// An ink value as kept in AreaEntry::plane. It is the ink selected when the dialog opens and the
// only one that the per-side limit applies to.
constexpr LONG kPeelOff = 1;
// One row for each area entry of the record. StoreAreas writes a row to the entry of the same
// index, so the lists must not outgrow this.
constexpr int kMaxRows = cpd::kAreaCount;
// Columns of both lists after the empty first one.
enum : int { kColX = 1, kColY, kColW, kColH, kColInk, kColSide };

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

LONG ChosenInk(HWND dialog) {
  return ChosenComboValue(Item(dialog, kInkList), cpd::GetAreaInkValue, cpd::GetAreaInkValue(0));
}
LONG ChosenSide(HWND dialog) {
  return ChosenComboValue(Item(dialog, kSideList), cpd::GetAreaSideValue, cpd::GetAreaSideValue(0));
}

// Peel-off areas of the chosen side have reached the per-side limit.
bool PeelOffSideFull(HWND dialog, const UiContext& context) {
  // Areas of any other ink are not limited per side, so the rows need no counting.
  if (ChosenInk(dialog) != kPeelOff) return false;
  const LONG side = ChosenSide(dialog);
  HWND dots = Item(dialog, kAreaDots);
  int count = 0;
  // Counts only rows that match both the ink and the chosen side. With a limit of 2, two peel-off
  // rows on side 1 block a third there but leave the other side open.
  for (int row = 0; row < ListRowCount(dots); ++row)
    if (ListCellNumber(dots, row, kColInk) == kPeelOff && ListCellNumber(dots, row, kColSide) == side) ++count;
  return count >= context.Devmode->Devmode.MaxAreasPerSide;
}

// OnAdd counts no rows itself, so both limits hold through the state of the Add button. This has
// to run after each change to the rows.
void UpdateButtons(HWND dialog, const UiContext& context) {
  const int rows = ListRowCount(Item(dialog, kAreaList));
  EnableControl(dialog, kAdd, rows < kMaxRows);
  EnableControl(dialog, kDelete, rows > 0);
  EnableControl(dialog, kDeleteAll, rows > 0);
  // The per-side limit is looked at only when there are rows and room for more. An empty list
  // therefore keeps Add enabled, and a full one has already turned it off.
  if (rows > 0 && rows < kMaxRows && PeelOffSideFull(dialog, context)) EnableControl(dialog, kAdd, false);
}

// Adds one row to each list, so that a row index means the same area in both. Adding to one list
// alone would break deletion by pairs and what StoreAreas saves. The right and bottom members
// carry the width and the height here, not the far edges.
void AppendArea(HWND dialog, const cpd::AreaEntry& dots, const cpd::AreaEntry& hundredths) {
  AppendListRow(Item(dialog, kAreaList),
                {u"", FormatHundredths(hundredths.left), FormatHundredths(hundredths.top),
                 FormatHundredths(hundredths.right), FormatHundredths(hundredths.bottom), DecimalText(dots.plane),
                 DecimalText(dots.side)});
  // Column order has to match kColX to kColSide, since PeelOffSideFull and StoreAreas read these
  // cells back by those indexes.
  AppendListRow(Item(dialog, kAreaDots), {u"", DecimalText(dots.left), DecimalText(dots.top),
                                          DecimalText(dots.right), DecimalText(dots.bottom),
                                          DecimalText(dots.plane), DecimalText(dots.side)});
}

void OnInit(HWND dialog, const UiContext& context) {
  InitCommonControls();
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  // The blank first column takes index 0, which is why the data columns start at 1 and each
  // appended row begins with an empty text.
  SetupListColumns(Item(dialog, kAreaList), {{10, 0}, {45, kStrX}, {45, kStrY}, {45, kStrW}, {45, kStrH},
                                              {45, kStrInk}, {45, kStrSide}});
  SetupListColumns(Item(dialog, kAreaDots), {{20, 0}, {45, kStrX}, {45, kStrY}, {45, kStrW}, {45, kStrH},
                                              {45, kStrInk}, {45, kStrSide}});
  for (const cpd::AreaEntry& area : dm.Area) {
    // Entries with rc 0 are empty. Skipping them closes gaps: if entries 0 and 2 are used they
    // become rows 0 and 1, and are stored back as entries 0 and 1.
    if (!area.rc) continue;
    // These converted values serve the visible list only. The record's own dots go to the hidden
    // list unconverted, so opening the dialog and pressing OK adds no rounding.
    const cpd::AreaEntry mm{1,
                            cpd::DotsToHundredthsMm(area.left),
                            cpd::DotsToHundredthsMm(area.top),
                            cpd::DotsToHundredthsMm(area.right),
                            cpd::DotsToHundredthsMm(area.bottom),
                            area.plane,
                            area.side};
    AppendArea(dialog, area, mm);
  }
  for (int id : {kXEdit, kYEdit, kWEdit, kHEdit}) {
    // Five characters are just enough for two digits, a point and two decimals, as in 87.40.
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 5, 0);
    SetDlgItemTextW(dialog, id, u"0.00");
  }
  FillCombo(Item(dialog, kInkList), cpd::GetAreaInkCount(), cpd::GetAreaInkName, cpd::FindAreaInkIndex(kPeelOff));
  FillCombo(Item(dialog, kSideList), cpd::GetAreaSideCount(), cpd::GetAreaSideName, cpd::FindAreaSideIndex(1));
  const DWORD energies[3] = {dm.Area_a1_lv1, dm.Area_a1_lv2, dm.Area_a1_lv3};
  for (int i = 0; i < 3; ++i) {
    SendDlgItemMessageW(dialog, kE1Edit + i, EM_LIMITTEXT, 3, 0);
    HWND spin = Item(dialog, kE1Spin + i);
    // The buddy has to be set before the position, because setting the position is what puts the
    // stored energy into the edit.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(dialog, kE1Edit + i)), 0);
    // The low word is the upper limit and the high word the lower one, giving 1 to 255. It must
    // come before UDM_SETPOS, which moves a position outside the range to the nearest limit: a
    // stored 0 shows as 1.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(255, 1));
    SendMessageW(spin, UDM_SETBASE, 10, 0);
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(energies[i]), 0));
  }
  // Needs the rows and both combo selections in place, since it counts the rows and checks the
  // chosen ink and side.
  UpdateButtons(dialog, context);
  // The up-downs are not in the help table; a read-only sheet turns them off too.
  if (!context.Editable)
    for (int id : {kE1Spin, kE2Spin, kE3Spin}) EnableControl(dialog, id, false);
}

// Works in hundredths of a millimetre throughout and converts to dots only once the area is
// accepted. A refused entry leaves both lists as they were.
void OnAdd(HWND dialog, const UiContext& context) {
  const LONG x = ReadHundredths(dialog, kXEdit), y = ReadHundredths(dialog, kYEdit);
  const LONG w = ReadHundredths(dialog, kWEdit), h = ReadHundredths(dialog, kHEdit);
  // A paper the geometry table lacks bounds nothing: the area is refused at X.
  const cpd::PaperGeometryRow* paper =
      cpd::GetPaperGeometry(cpd::FindPaperGeometryIndex(static_cast<LONG>(context.Devmode->Devmode.CardPaperId)));
  if (!paper) return RefuseField(dialog, context, kStrBadX, kXEdit);
  // The table holds tenths of a millimetre, so a long side of 875 becomes 8750, that is 87.50 mm.
  const LONG l = paper->longMm10 * 10, s = paper->shortMm10 * 10;
  // The bounds of 10 are the smallest size, 0.10 mm, so a position may go no closer than that to
  // the far edge. On a long side of 8750, x = 8740 and w = 20 each pass alone, but their sum of
  // 8760 fails the X+W check and the focus goes to X.
  struct Check {
    bool ok;
    UINT message;
    int focus;
  } const checks[] = {
      {x >= 0 && x <= l - 10, kStrBadX, kXEdit}, {y >= 0 && y <= s - 10, kStrBadY, kYEdit},
      {w >= 10 && w <= l, kStrBadW, kWEdit},     {h >= 10 && h <= s, kStrBadH, kHEdit},
      {x + w <= l, kStrBadXW, kXEdit},           {y + h <= s, kStrBadYH, kYEdit},
  };
  // Stops at the first failure, so the order of the table decides which message appears. The sums
  // come last, when each value is known to be in range.
  for (const Check& c : checks)
    if (!c.ok) return RefuseField(dialog, context, c.message, c.focus);
  const LONG ink = ChosenInk(dialog), side = ChosenSide(dialog);
  // The visible row keeps the millimetres as typed, while the hidden row gets the dots they
  // convert to. After the dialog is reopened the millimetres are worked out from the dots and may
  // differ slightly.
  AppendArea(dialog,
             {1, cpd::HundredthsMmToDots(x), cpd::HundredthsMmToDots(y), cpd::HundredthsMmToDots(w),
              cpd::HundredthsMmToDots(h), ink, side},
             {1, x, y, w, h, ink, side});
  UpdateButtons(dialog, context);
}

// E1 to E3 each in 1..255 and E1 >= E2 >= E3.
bool AcceptEnergies(HWND dialog, const UiContext& context) {
  const LONG e1 = GetDlgItemNumber(dialog, kE1Edit), e2 = GetDlgItemNumber(dialog, kE2Edit);
  const LONG e3 = GetDlgItemNumber(dialog, kE3Edit);
  auto inRange = [](LONG e) { return e >= 1 && e <= 255; };
  // Finds the field to send the user back to: the first one out of range, or E1 when only the
  // order is wrong. For 100, 120, 50 all are in range but E1 < E2, so it is E1. Zero can stand for
  // no error because no control here has that id.
  const int bad = !inRange(e1) ? kE1Edit
                  : !inRange(e2) ? kE2Edit
                  : !inRange(e3) ? kE3Edit
                  : (e1 >= e2 && e1 >= e3 && e2 >= e3) ? 0
                                                       : kE1Edit;
  if (bad) RefuseField(dialog, context, kStrEnergy, bad);
  return bad == 0;
}

// The hidden rows packed into entries 0 upward, the rest emptied, and the energies.
void StoreAreas(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  HWND dots = Item(dialog, kAreaDots);
  // Keeps the reads and writes within the record's area array.
  const int rows = std::min(ListRowCount(dots), kMaxRows);
  // Goes through every entry, not just the used ones, so that areas left from an earlier, longer
  // list are cleared. With 3 rows, entries 0 to 2 get rc 1 and the others get rc 0 with ink and
  // side -1.
  for (int n = 0; n < kMaxRows; ++n) {
    if (n < rows)
      dm.Area[n] = {1,
                    ListCellNumber(dots, n, kColX),
                    ListCellNumber(dots, n, kColY),
                    ListCellNumber(dots, n, kColW),
                    ListCellNumber(dots, n, kColH),
                    ListCellNumber(dots, n, kColInk),
                    ListCellNumber(dots, n, kColSide)};
    else
      dm.Area[n] = {0, 0, 0, 0, 0, -1, -1};
  }
  dm.Area_a1_lv1 = static_cast<DWORD>(GetDlgItemNumber(dialog, kE1Edit));
  dm.Area_a1_lv2 = static_cast<DWORD>(GetDlgItemNumber(dialog, kE2Edit));
  dm.Area_a1_lv3 = static_cast<DWORD>(GetDlgItemNumber(dialog, kE3Edit));
}

INT_PTR OnCommand(HWND dialog, const UiContext& context, UINT message, WPARAM wParam) {
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case kAdd:
      OnAdd(dialog, context);
      return TRUE;
    case kDelete:
      // Removes the row from both lists together, keeping their indexes in step.
      DeleteSelectedPairedRows(Item(dialog, kAreaList), Item(dialog, kAreaDots));
      UpdateButtons(dialog, context);
      return TRUE;
    case kDeleteAll:
      // Is handed the ids of the three buttons, so no UpdateButtons call follows here.
      DeleteAllPairedRows(dialog, kAreaList, kAreaDots, kAdd, kDelete, kDeleteAll);
      return TRUE;
    case kInkList:
    case kSideList:
      if (HIWORD(wParam) == CBN_SELCHANGE) {
        const int rows = ListRowCount(Item(dialog, kAreaList));
        // A new ink or side changes no row count, so only the per-side limit can alter Add. With
        // no rows or a full list, the state set by UpdateButtons stands.
        if (rows > 0 && rows < kMaxRows) EnableControl(dialog, kAdd, !PeelOffSideFull(dialog, context));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK PrintAreaDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{OnInit, StoreAreas, kHelpTable, AcceptEnergies};
  // The shared handling gets each message first, with this dialog's own functions in kParts. Only
  // what it leaves over reaches OnCommand.
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  const UiContext* context = DialogContext(dialog);
  // Windows sends a dialog some messages before WM_INITDIALOG, so a missing context has to be
  // expected here.
  return context ? OnCommand(dialog, *context, message, wParam) : FALSE;
}

}  // namespace cpdui
