// The Encode page (template 104): which encoders act on each card, the turns
// after encoding, the magnetic write settings and the encoding order.
#include <iterator>

#include "cpd/option_tables.h"
#include "ui_sheet.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// The same number is given to CPDUI_DOCUMENT_PAGE at the end of the file; template and page
// procedure meet through it, so change both together.
constexpr WORD kEncodePageId = 104;
enum : int {
  kFrame = 3400,
  kIcFrame = 3401,
  kContactless = 3402,
  kContact = 3403,
  kTurnAfterIc = 3404,
  kMagneticFrame = 3405,
  kMagnetic = 3406,
  kTurnAfterMagnetic = 3407,
  kRetryLabel = 3408,
  kRetry = 3409,
  kCoercivityLabel = 3410,
  kCoercivity = 3411,
  kSecurity = 3412,
  kMagneticFirst = 3413,
  kPrintAfter = 3414,
  kInlineLabel = 3415,
  kInline = 3416,
};

#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
#define CPDUI_STATIC MAKEINTRESOURCEW(0x0082)
#define CPDUI_COMBO MAKEINTRESOURCEW(0x0085)
constexpr DWORD kBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE;
// The item heights used with this style include the dropped-down list, which is why the combo
// boxes are 60 or 70 units high.
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;

// The order of the items is also the tab order. The Security box has no WS_VISIBLE, so it starts
// hidden, but Load and Store still use its check mark to carry the stored value.
const DLGITEMTEMPLATEW kEncodeItems[] = {
    {kGroup, 0, 7, 7, 405, 251, kFrame, CPDUI_BUTTON, u"Encode"},
    {kGroup, 0, 17, 20, 385, 62, kIcFrame, CPDUI_BUTTON, u"IC"},
    {kBox, 0, 27, 33, 200, 10, kContactless, CPDUI_BUTTON, u"Non-contact IC encode"},
    {kBox, 0, 27, 47, 200, 10, kContact, CPDUI_BUTTON, u"Contact IC encode"},
    {kBox, 0, 27, 61, 250, 10, kTurnAfterIc, CPDUI_BUTTON, u"Turns over the card after IC encoding"},
    {kGroup, 0, 17, 88, 385, 120, kMagneticFrame, CPDUI_BUTTON, u"Magnetic"},
    {kBox, 0, 27, 101, 200, 10, kMagnetic, CPDUI_BUTTON, u"Magnetic encode"},
    {kBox, 0, 27, 115, 250, 10, kTurnAfterMagnetic, CPDUI_BUTTON, u"Turns over the card after MG encoding"},
    {kLabel, 0, 27, 134, 60, 8, kRetryLabel, CPDUI_STATIC, u"Write Retry:"},
    {kList, 0, 90, 132, 80, 70, kRetry, CPDUI_COMBO, u""},
    {kLabel, 0, 200, 134, 60, 8, kCoercivityLabel, CPDUI_STATIC, u"Coercivity:"},
    {kList, 0, 262, 132, 80, 60, kCoercivity, CPDUI_COMBO, u""},
    {WS_CHILD | WS_DISABLED | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 27, 152, 100, 10, kSecurity, CPDUI_BUTTON, u"Security"},
    {kLabel, 0, 27, 172, 60, 8, kInlineLabel, CPDUI_STATIC, u"Inline Type:"},
    {kList, 0, 90, 170, 80, 70, kInline, CPDUI_COMBO, u""},
    {kBox, 0, 17, 216, 250, 10, kMagneticFirst, CPDUI_BUTTON, u"Starts from magnetic encoding"},
    {kBox, 0, 17, 232, 250, 10, kPrintAfter, CPDUI_BUTTON, u"Prints after encoding"},
};
const DLGTEMPLATEW kEncodePage{WS_CHILD | WS_CAPTION | DS_SETFONT, 0, static_cast<WORD>(std::size(kEncodeItems)), 0, 0,
                               419, 265, u"Encode", 9, u"Arial", kEncodeItems, nullptr, nullptr};
const zrt::modules::ResourceEntry kEncodeResources[] = {
    {RT_DIALOG, kEncodePageId, &kEncodePage, sizeof kEncodePage},
};
ZRT_MODULE_RESOURCES(kEncodeResources)

const DWORD kEncodeHelp[] = {kContactless, 301, kContact,      302, kTurnAfterIc, 303, kMagnetic,   304,
                             kTurnAfterMagnetic, 305, kRetry,  306, kCoercivity,  307, kSecurity,   308,
                             kMagneticFirst, 309, kPrintAfter, 310, kInline,      311, 0,           0};

// The encoding hardware the record names. `iso` is kept apart from `magnetic` because the inline
// type depends on the ISO unit alone.
struct Units {
  bool turnover, contactless, contact, magnetic, iso;
};
// With only the JIS unit set, `magnetic` is true and `iso` false: magnetic encoding can be chosen,
// but the inline list stays off.
Units UnitsOf(const cpd::DriverDevmode& dm) {
  return {dm.Unit_turnover != 0, dm.Unit_ic_conless != 0, dm.Unit_ic_contact != 0,
          dm.Unit_mg_iso != 0 || dm.Unit_ms_jis != 0, dm.Unit_mg_iso != 0};
}

// Looks at the boxes as they stand now, so boxes of absent units must be cleared before this is
// asked.
bool AnyEncode(HWND page) {
  return IsBoxChecked(page, kContactless) || IsBoxChecked(page, kContact) || IsBoxChecked(page, kMagnetic);
}

// The lists are disabled but not cleared, unlike the check boxes: their selection stays and is
// still stored while magnetic encoding is off.
void EnableMagneticLists(HWND page, const Units& units) {
  const bool magnetic = IsBoxChecked(page, kMagnetic);
  for (int id : {kRetryLabel, kRetry, kCoercivityLabel, kCoercivity}) EnableItem(page, id, magnetic);
  for (int id : {kInlineLabel, kInline}) EnableItem(page, id, magnetic && units.iso);
}

// "Turns over ..." can be chosen only with a turn-over unit and the encoding it follows.
void FollowTurnOver(HWND page, int turnBox, bool encoding, const Units& units) {
  // Disabling alone would not do. Store reads the check mark without looking at whether the box is
  // enabled, so a mark left behind would still be saved.
  if (units.turnover && encoding)
    EnableItem(page, turnBox, true);
  else
    ClearAndDisable(page, turnBox);
}

// Security hangs on magnetic encoding alone, while the encoding order and printing after encoding
// need one of the three encode boxes. Boxes that lose their ground are cleared as well, for the
// same reason as in FollowTurnOver.
void FollowEncodeBoxes(HWND page) {
  if (IsBoxChecked(page, kMagnetic))
    EnableItem(page, kSecurity, true);
  else
    ClearAndDisable(page, kSecurity);
  for (int id : {kMagneticFirst, kPrintAfter}) {
    if (AnyEncode(page))
      EnableItem(page, id, true);
    else
      ClearAndDisable(page, id);
  }
}

void Load(HWND page, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  const Units units = UnitsOf(dm);
  // The byte is a sum: 32 for contactless, 16 for contact and 1 for the turn after encoding. So 49
  // = 32 + 16 + 1 checks all three boxes and 33 checks contactless with the turn.
  const BYTE ic = dm.Encode_IC;
  // Other values are not taken apart bit by bit. An 18 has the contact bit but is not on the list,
  // so it leaves all three boxes clear.
  const bool known = ic == 16 || ic == 17 || ic == 32 || ic == 33 || ic == 48 || ic == 49;
  CheckBox(page, kContactless, known && (ic & 32));
  CheckBox(page, kContact, known && (ic & 16));
  CheckBox(page, kTurnAfterIc, known && (ic & 1));
  // Follows the check marks from the record, so that a setting for a unit that is not there is
  // taken off again.
  if (!units.contactless) ClearAndDisable(page, kContactless);
  if (!units.contact) ClearAndDisable(page, kContact);

  // 16 is magnetic encoding and 17 the same with the turn afterwards; any other value counts as no
  // encoding.
  CheckBox(page, kMagnetic, dm.Encode_magnetic == 16 || dm.Encode_magnetic == 17);
  CheckBox(page, kTurnAfterMagnetic, dm.Encode_magnetic == 17);
  if (!units.magnetic) ClearAndDisable(page, kMagnetic);

  // Needs the encode boxes in their final state. Run before the units have cleared theirs, it
  // would offer a turn after an encoding that cannot happen.
  FollowTurnOver(page, kTurnAfterIc, IsBoxChecked(page, kContactless) || IsBoxChecked(page, kContact), units);
  FollowTurnOver(page, kTurnAfterMagnetic, IsBoxChecked(page, kMagnetic), units);

  SelectOptionListValue(page, kRetry, cpd::kWriteRetryList, dm.Encode_retry);
  SelectOptionListValue(page, kCoercivity, cpd::kCoercivityList, dm.Encode_coercivity);
  SelectOptionListValue(page, kInline, cpd::kInlineTypeList, dm.Encode_inline);
  EnableMagneticLists(page, units);

  // The three marks are set first and FollowEncodeBoxes then clears those that no longer apply;
  // the other way round, the record would bring them back.
  CheckBox(page, kSecurity, dm.Encode_security == 1);
  CheckBox(page, kMagneticFirst, dm.Encode_sequence == 4);
  CheckBox(page, kPrintAfter, dm.Encode_wait == 1);
  FollowEncodeBoxes(page);
  // Last, since the steps above enable controls by their own rules and would undo a restriction
  // applied earlier.
  ApplyPermission(page, context, kEncodeHelp);
}

// Builds the record's bytes from the check marks and lists, using the same codes that Load takes
// apart.
void Store(HWND page, UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  const bool contactless = IsBoxChecked(page, kContactless);
  const bool contact = IsBoxChecked(page, kContact);
  BYTE ic = static_cast<BYTE>((contactless ? 32 : 0) + (contact ? 16 : 0));
  // The turn counts only together with an IC encoding, so a lone 1, which Load would not know, is
  // not written. Contact with the turn gives 16 + 1 = 17.
  if (ic && IsBoxChecked(page, kTurnAfterIc)) ic += 1;
  dm.Encode_IC = ic;
  dm.Encode_magnetic = IsBoxChecked(page, kMagnetic) ? static_cast<BYTE>(16 + (IsBoxChecked(page, kTurnAfterMagnetic) ? 1 : 0))
                                                  : BYTE{0};
  dm.Encode_retry = static_cast<BYTE>(SelectedOptionListValue(page, kRetry, cpd::kWriteRetryList, dm.Encode_retry));
  dm.Encode_inline = static_cast<BYTE>(SelectedOptionListValue(page, kInline, cpd::kInlineTypeList, dm.Encode_inline));
  dm.Encode_coercivity =
      static_cast<BYTE>(SelectedOptionListValue(page, kCoercivity, cpd::kCoercivityList, dm.Encode_coercivity));
  dm.Encode_security = IsBoxChecked(page, kSecurity) ? 1 : 0;
  // Just 4 and 1 are written: a record holding another sequence value shows an unchecked box and
  // becomes 1 when the page is stored.
  dm.Encode_sequence = IsBoxChecked(page, kMagneticFirst) ? 4 : 1;
  dm.Encode_wait = IsBoxChecked(page, kPrintAfter) ? 1 : 0;
}

// Each activation offers the encode boxes again before the units decide.
void Activate(HWND page, UiContext& context) {
  // Load can only disable these three boxes, not enable them. Without this step a box once
  // disabled for a missing unit would stay so after the unit is set in the record.
  for (int id : {kContactless, kContact, kMagnetic}) EnableItem(page, id, true);
  Load(page, context);
}

BOOL OnCommand(HWND page, UiContext& context, int id, int code) {
  // Read from the record for each command instead of being kept, so a change of the units takes
  // effect at once.
  const Units units = UnitsOf(context.Devmode->Devmode);
  switch (id) {
    case kContactless:
    case kContact:
    case kMagnetic:
      if (id == kMagnetic) {
        // The turn box, and for magnetic encoding its lists, depend on the box that has just
        // changed.
        FollowTurnOver(page, kTurnAfterMagnetic, IsBoxChecked(page, kMagnetic), units);
        EnableMagneticLists(page, units);
      } else {
        FollowTurnOver(page, kTurnAfterIc, IsBoxChecked(page, kContactless) || IsBoxChecked(page, kContact), units);
      }
      // The dependent controls are brought up to date for any notification code, but only a real
      // click marks the page as changed.
      if (code == BN_CLICKED) NotifyPageChanged(page);
      // Comes for all three boxes, because the order and print-after boxes go off only when the
      // last encoding is unchecked.
      FollowEncodeBoxes(page);
      return TRUE;
    case kTurnAfterIc:
    case kTurnAfterMagnetic:
    case kSecurity:
    case kMagneticFirst:
    case kPrintAfter:
      if (code == BN_CLICKED) NotifyPageChanged(page);
      return TRUE;
    case kRetry:
    case kCoercivity:
    case kInline:
      // Opening or closing the list without a new choice does not mark the page as changed.
      if (code == CBN_SELCHANGE) NotifyPageChanged(page);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR CALLBACK EncodePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EncodePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UiContext* context = PageContextOfInit(lParam);
    SetPageContext(page, context);
    // The lists need their rows before Load can select a stored value in them. They are filled
    // here once, so later activations do not add the rows again.
    FillOptionList(page, kRetry, cpd::kWriteRetryList);
    FillOptionList(page, kCoercivity, cpd::kCoercivityList);
    FillOptionList(page, kInline, cpd::kInlineTypeList);
    if (IsValidUiContext(context)) Load(page, *context);
    return TRUE;
  }
  // Asked before the context is checked, so help works on a page that has no valid context.
  if (ShowPageHelp(page, message, wParam, lParam, kEncodeHelp)) return TRUE;
  UiContext* context = GetPageContext(page);
  // From here on the handlers use the record without further checks.
  if (!IsValidUiContext(context)) return FALSE;
  if (message == WM_COMMAND) return OnCommand(page, *context, LOWORD(wParam), HIWORD(wParam));
  if (message != WM_NOTIFY) return FALSE;
  // Activate brings the record to the controls and Store brings the controls back to the record;
  // the notification handler is given both.
  return HandlePageNotify(page, *context, lParam, {Activate, Store});
}

}  // namespace cpdui

CPDUI_DOCUMENT_PAGE(104, cpdui::EncodePageProc)
