// The UV ink dialog. It edits its controls only; OK writes the record at once.
// The hidden list keeps each image row's position in dots, so rows loaded from
// the record keep their exact positions.
#include "uv_ink_dialog.h"

#include <algorithm>
#include <iterator>

#include "cpd/option_tables.h"
#include "cpd/text_copy.h"
#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/commdlg.h"
#include "win/format.h"
#include "win/wingdi.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

// Front side controls; the back side's are 16 above.
enum : int {
  // The 16 ids from kSideGroup (4501) to kMacPosition (4516) are consecutive, so kBackSide shifts
  // the whole block to 4517..4532, just below kImageGroup. The order inside the block matters too:
  // HoldColor and PaintSwatch reach the neighbouring control by adding 1, so swatch, value and RGB
  // edit must stay in that sequence.
  kSideGroup = 4501,
  kExtraction, kPageSplit, kText, kTextSwatch, kTextValue, kTextRgb, kTextChoose,
  kFile, kBackLabel, kBackSwatch, kBackValue, kBackRgb, kBackChoose, kMacLabel, kMacPosition,
};
constexpr int kBackSide = 16;

enum : int {
  kImageGroup = 4533,
  kImageList = 4534,
  kImageDots = 4535,
  kNameLabel = 4536, kNameEdit, kFileLabel, kFileEdit, kSelect,
  kXLabel = 4541, kYLabel, kSideLabel, kXEdit, kYEdit, kSideList, kXUnit, kYUnit,
  kAdd = 4549, kDelete, kDeleteAll,
  kPanelsLabel = 4552, kPanelsList,
};

// Ids of the strings in kStrings. The first five caption the list columns, the kStrBad ones are
// what RefuseField is given when an entry is not accepted.
enum : UINT {
  kStrName = 661, kStrFile, kStrX, kStrY, kStrSide,
  kStrBadColor = 666, kStrBadName, kStrBadFile, kStrBadPosition,
};

const zrt::modules::StringEntry kStrings[] = {
    {kStrName, u"Name"},
    {kStrFile, u"File"},
    {kStrX, u"X"},
    {kStrY, u"Y"},
    {kStrSide, u"Side"},
    {kStrBadColor, u"The color you specified is invalid.\nPlease specify the color other than the black and white."},
    {kStrBadName, u"The name you specified is invalid, or already exists."},
    {kStrBadFile, u"The file you specified is invalid."},
    {kStrBadPosition, u"Please enter a value between 0.00 and 87.4"},
};
ZRT_MODULE_STRINGS(kStrings)


constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;
constexpr DWORD kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kShown = kChild | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
// Without WS_VISIBLE the edit does not show, but its text can still be set and read, which makes
// it the store for a colour.
constexpr DWORD kHiddenEdit = WS_CHILD | WS_BORDER;
// WS_DISABLED keeps mouse and keyboard off the swatch; BS_OWNERDRAW makes Windows send the dialog
// WM_DRAWITEM when it needs painting.
constexpr DWORD kSwatch = kChild | WS_DISABLED | BS_OWNERDRAW;
constexpr DWORD kCombo = kTab | WS_VSCROLL | CBS_DROPDOWNLIST;
// WS_VISIBLE is left out because kImageList and kImageDots share this style and just the first
// adds it. LVS_SHOWSELALWAYS keeps the selected row marked while the focus is on another control,
// such as Delete.
constexpr DWORD kList = WS_CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// Lays out one side's group box at column x. The argument id is that side's group id, and each
// control id is its front id moved by the same distance: for the back side's kTextValue, 4517 +
// 4506 - 4501 = 4522. The argument is expanded without parentheses, which works because the ids
// are combined with plus and minus alone.
#define SIDE_ITEMS(x, id, caption)                                                                      \
  {kChild | BS_GROUPBOX, 0, x, 7, 156, 110, id + kSideGroup - kSideGroup, CPDUI_BUTTON, caption},          \
  {kTab | WS_GROUP | BS_AUTORADIOBUTTON, 0, x + 7, 19, 60, 10, id + kExtraction - kSideGroup, CPDUI_BUTTON, \
   u"Extraction"},                                                                                    \
  {kChild | BS_AUTORADIOBUTTON, 0, x + 73, 19, 60, 10, id + kPageSplit - kSideGroup, CPDUI_BUTTON, u"Page split"}, \
  {kTab | WS_GROUP | BS_AUTOCHECKBOX, 0, x + 7, 33, 40, 10, id + kText - kSideGroup, CPDUI_BUTTON, u"Text"},      \
  {kSwatch, 0, x + 49, 32, 14, 12, id + kTextSwatch - kSideGroup, CPDUI_BUTTON, u""},                        \
  {kHiddenEdit, 0, x + 65, 32, 40, 12, id + kTextValue - kSideGroup, CPDUI_EDIT, u""},                       \
  {kShown, 0, x + 65, 32, 66, 12, id + kTextRgb - kSideGroup, CPDUI_EDIT, u""},                              \
  {kTab | BS_PUSHBUTTON, 0, x + 133, 32, 16, 12, id + kTextChoose - kSideGroup, CPDUI_BUTTON, u"..."},       \
  {kTab | BS_AUTOCHECKBOX, 0, x + 7, 49, 40, 10, id + kFile - kSideGroup, CPDUI_BUTTON, u"File"},            \
  {kChild, 0, x + 7, 65, 80, 8, id + kBackLabel - kSideGroup, CPDUI_STATIC, u"No printing color:"},           \
  {kSwatch, 0, x + 49, 76, 14, 12, id + kBackSwatch - kSideGroup, CPDUI_BUTTON, u""},                        \
  {kHiddenEdit, 0, x + 65, 76, 40, 12, id + kBackValue - kSideGroup, CPDUI_EDIT, u""},                       \
  {kShown, 0, x + 65, 76, 66, 12, id + kBackRgb - kSideGroup, CPDUI_EDIT, u""},                              \
  {kTab | BS_PUSHBUTTON, 0, x + 133, 76, 16, 12, id + kBackChoose - kSideGroup, CPDUI_BUTTON, u"..."},       \
  {kChild, 0, x + 7, 96, 80, 8, id + kMacLabel - kSideGroup, CPDUI_STATIC, u"MAC address position:"},         \
  {kCombo, 0, x + 87, 94, 62, 60, id + kMacPosition - kSideGroup, CPDUI_COMBOBOX, u""}

// The order here is also the tab order. WS_GROUP on Extraction and again on Text closes the radio
// group after Page split, so selecting one of the two radio buttons clears the other and leaves
// the rest alone.
const DLGITEMTEMPLATEW kItems[] = {
    SIDE_ITEMS(7, kSideGroup, u"Front side"),
    SIDE_ITEMS(167, kSideGroup + kBackSide, u"Back side"),
    {kChild | BS_GROUPBOX, 0, 7, 121, 316, 142, kImageGroup, CPDUI_BUTTON, u"File infomation"},
    {kList | WS_VISIBLE, 0, 14, 133, 302, 60, kImageList, WC_LISTVIEWW, u""},
    {kList, 0, 14, 133, 302, 60, kImageDots, WC_LISTVIEWW, u""},
    {kChild, 0, 14, 199, 24, 8, kNameLabel, CPDUI_STATIC, u"Name:"},
    {kEdit, 0, 40, 197, 120, 12, kNameEdit, CPDUI_EDIT, u""},
    {kChild, 0, 14, 215, 24, 8, kFileLabel, CPDUI_STATIC, u"File:"},
    {kShown, 0, 40, 213, 228, 12, kFileEdit, CPDUI_EDIT, u""},
    {kTab | BS_PUSHBUTTON, 0, 272, 212, 44, 14, kSelect, CPDUI_BUTTON, u"Select"},
    {kChild, 0, 14, 231, 10, 8, kXLabel, CPDUI_STATIC, u"X:"},
    {kChild, 0, 78, 231, 10, 8, kYLabel, CPDUI_STATIC, u"Y:"},
    {kChild, 0, 146, 231, 20, 8, kSideLabel, CPDUI_STATIC, u"Side:"},
    {kEdit, 0, 26, 229, 32, 12, kXEdit, CPDUI_EDIT, u""},
    {kEdit, 0, 90, 229, 32, 12, kYEdit, CPDUI_EDIT, u""},
    {kCombo, 0, 168, 229, 60, 60, kSideList, CPDUI_COMBOBOX, u""},
    {kChild, 0, 60, 231, 14, 8, kXUnit, CPDUI_STATIC, u"mm"},
    {kChild, 0, 124, 231, 14, 8, kYUnit, CPDUI_STATIC, u"mm"},
    {kTab | BS_PUSHBUTTON, 0, 14, 245, 64, 14, kAdd, CPDUI_BUTTON, u"Add"},
    {kTab | BS_PUSHBUTTON, 0, 84, 245, 64, 14, kDelete, CPDUI_BUTTON, u"Delete"},
    {kTab | BS_PUSHBUTTON, 0, 154, 245, 64, 14, kDeleteAll, CPDUI_BUTTON, u"Delete All"},
    {kChild, 0, 7, 270, 160, 8, kPanelsLabel, CPDUI_STATIC, u"Number of panels using the retransfer film:"},
    {kCombo, 0, 170, 268, 70, 60, kPanelsList, CPDUI_COMBOBOX, u""},
    {kTab | BS_DEFPUSHBUTTON, 0, 214, 284, 52, 14, IDOK, CPDUI_BUTTON, u"OK"},
    {kTab | BS_PUSHBUTTON, 0, 271, 284, 52, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel"},
};

const DLGTEMPLATEW kTemplate = ModalDialogTemplate(kItems, 330, 305, u"UV ink");

const zrt::modules::ResourceEntry kResources[] = {{RT_DIALOG, kUvInkDialogTemplate, &kTemplate, sizeof kTemplate}};
ZRT_MODULE_RESOURCES(kResources)

const DWORD kHelpTable[] = {
    kExtraction, 1501, kExtraction + kBackSide, 1501, kText, 1502, kTextChoose, 1502, kText + kBackSide, 1502,
    kTextChoose + kBackSide, 1502, kFile, 1503, kFile + kBackSide, 1503, kPageSplit, 1504,
    kPageSplit + kBackSide, 1504, kBackLabel, 1505, kBackChoose, 1505, kBackLabel + kBackSide, 1505,
    kBackChoose + kBackSide, 1505, kMacPosition, 1506, kMacPosition + kBackSide, 1506, kImageList, 1507,
    kNameEdit, 1508, kFileEdit, 1509, kSelect, 1500, kXEdit, 1511, kYEdit, 1512, kSideList, 1513, kAdd, 1514,
    kDelete, 1515, kDeleteAll, 1516, kPanelsList, 1517, 0, 0};

constexpr int kMaxImages = cpd::kUvImageCount;
// The extraction modes are 16 plus 1 for text and 2 for file, so both together give 19. ModeOfSide
// chooses among these values and OnInit turns them back into check marks.
constexpr BYTE kExtractOnly = 16, kExtractText = 17, kExtractFile = 18, kExtractTextFile = 19, kPageSplitMode = 64;
// Both sizes count the terminator, so a name holds up to 31 characters and a path up to 259.
constexpr int kNameChars = 32, kFileChars = 260;
// Columns of the visible list after the empty first one, and of the hidden one.
enum : int { kColName = 1, kColFile, kColX, kColY, kColSide };
// Column 0 is left empty, as in the visible list, so the numbering starts at 1.
enum : int { kDotsX = 1, kDotsY, kDotsSide };

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
int SideBase(int side) { return side == 0 ? 0 : kBackSide; }

// Reads back the decimal number that HoldColor wrote. The hidden edit is the one place the dialog
// keeps a colour, so painting, checking and storing all go through here.
COLORREF HeldColor(HWND dialog, int valueEdit) {
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, valueEdit, text, 32);
  return static_cast<COLORREF>(ParseDecimalText(text));
}

// The hidden edit keeps the colour, the read-only one shows it.
void HoldColor(HWND dialog, int valueEdit, COLORREF color) {
  // For pure red, COLORREF 0x0000FF, the hidden edit gets "255" and the shown one "R:255 G:0 B:0".
  WCHAR text[48] = {};
  wsprintfW(text, u"%ld", static_cast<long>(color));
  SetDlgItemTextW(dialog, valueEdit, text);
  wsprintfW(text, u"R:%d G:%d B:%d", GetRValue(color), GetGValue(color), GetBValue(color));
  // The read-only edit has the id after the value edit: 4506 and 4507 for the text colour, 4512
  // and 4513 for the no-printing colour.
  SetDlgItemTextW(dialog, valueEdit + 1, text);
}

// Draws straight on the button's own device context instead of the one in a DRAWITEMSTRUCT, so
// ChooseSideColor can call it too, outside a WM_DRAWITEM.
void PaintSwatch(HWND dialog, int swatch) {
  HWND window = Item(dialog, swatch);
  RECT rect{};
  GetClientRect(window, &rect);
  HDC dc = GetDC(window);
  if (!dc) return;
  // The value edit's id follows the swatch's, so swatch + 1 gives the colour held for it.
  HBRUSH brush = CreateSolidBrush(HeldColor(dialog, swatch + 1));
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

// Repaints the four swatches together, whichever of them asked for it, so the caller need not look
// at the draw item.
void PaintSwatches(HWND dialog) {
  for (int side = 0; side < 2; ++side)
    for (int swatch : {kTextSwatch, kBackSwatch}) PaintSwatch(dialog, swatch + SideBase(side));
}

// Looks at the row count alone. That is enough after adding or deleting, since those buttons can
// be pressed only while the image controls are enabled; when that state itself changes,
// EnableUvImageControls is the one to call.
void UpdateImageButtons(HWND dialog) {
  const int rows = ListRowCount(Item(dialog, kImageList));
  EnableControl(dialog, kAdd, rows < kMaxImages);
  EnableControl(dialog, kDelete, rows > 0);
  EnableControl(dialog, kDeleteAll, rows > 0);
}

bool EitherFileChecked(HWND dialog) { return IsChecked(dialog, kFile) || IsChecked(dialog, kFile + kBackSide); }

// Adds the image to both lists in one go, so row n of the hidden list belongs to row n of the
// visible one. Storing and deleting depend on that pairing; a row added to one list alone would
// give later images the wrong position. The leading empty cell fills the unused first column.
void AppendImage(HWND dialog, const std::u16string& name, const std::u16string& file, LONG xh, LONG yh, LONG xDots,
                 LONG yDots, LONG side) {
  AppendListRow(Item(dialog, kImageList),
                {u"", name, file, FormatHundredths(xh), FormatHundredths(yh), DecimalText(side)});
  AppendListRow(Item(dialog, kImageDots), {u"", DecimalText(xDots), DecimalText(yDots), DecimalText(side)});
}

void ChooseSideColor(HWND dialog, int valueEdit, int swatch) {
  // CHOOSECOLORW requires room for 16 custom colours. They are local, so what the user defines
  // there is gone when the function returns.
  COLORREF custom[16] = {};
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.rgbResult = 0;
  choose.lpCustColors = custom;
  choose.Flags = CC_RGBINIT | CC_FULLOPEN;
  // ChooseColorW returns zero on Cancel as well as on failure; the held colour and the swatch then
  // stay as they were.
  if (!ChooseColorW(&choose)) return;
  // The colour must be held before painting, because PaintSwatch reads it back from the edit.
  HoldColor(dialog, valueEdit, choose.rgbResult);
  PaintSwatch(dialog, swatch);
}

// Checks name, file, X and Y in that order and stops at the first one refused, so nothing reaches
// the lists unless the whole entry is good.
void OnAdd(HWND dialog, const UiContext& context) {
  WCHAR name[kNameChars] = {}, file[kFileChars] = {};
  GetDlgItemTextW(dialog, kNameEdit, name, kNameChars);
  GetDlgItemTextW(dialog, kFileEdit, file, kFileChars);
  HWND list = Item(dialog, kImageList);
  // An empty name counts as taken from the start, which skips the loop and gives it the same
  // refusal as a duplicate. The comparison is exact, so "Card" and "card" may both be listed.
  bool taken = name[0] == 0;
  for (int row = 0; row < ListRowCount(list) && !taken; ++row)
    taken = ListCellText(list, row, kColName, kNameChars) == name;
  if (taken) return RefuseField(dialog, context, kStrBadName, kNameEdit);
  // The path field is read-only, so the refusal names the Select button, through which the user
  // can fill it.
  if (file[0] == 0) return RefuseField(dialog, context, kStrBadFile, kSelect);
  const LONG x = ReadHundredths(dialog, kXEdit), y = ReadHundredths(dialog, kYEdit);
  // The 1 passed last is the same side value that OnInit preselects in this list.
  const LONG side = ChosenComboValue(
      Item(dialog, kSideList), [](int row) { return cpd::GetOptionListValue(row, cpd::kUvSideList); }, 1);
  // Y is held to the bound of X; a paper the geometry table lacks bounds nothing,
  // so the position is refused.
  const cpd::PaperGeometryRow* paper =
      cpd::GetPaperGeometry(cpd::FindPaperGeometryIndex(static_cast<LONG>(context.Devmode->Devmode.CardPaperId)));
  // Tenths of a millimetre become hundredths, less a tenth: a longMm10 of 875 gives 875 * 10 - 10
  // = 8740, or 87.40 mm. Without a paper row the bound is -1, which even a position of 0 exceeds.
  const LONG bound = paper ? paper->longMm10 * 10 - 10 : -1;
  // Both ends are allowed: 0 and the bound itself pass.
  if (x < 0 || x > bound) return RefuseField(dialog, context, kStrBadPosition, kXEdit);
  if (y < 0 || y > bound) return RefuseField(dialog, context, kStrBadPosition, kYEdit);
  // The dots are worked out here once, from the typed position, and kept in the hidden list; the
  // visible list gets the hundredths.
  AppendImage(dialog, name, file, x, y, cpd::HundredthsMmToDots(x), cpd::HundredthsMmToDots(y), side);
  UpdateImageButtons(dialog);
}

// The reverse of what OnInit does with UV_mode. With Extraction and Text checked but File clear,
// the result is kExtractText, 17.
BYTE ModeOfSide(HWND dialog, int side) {
  const int base = SideBase(side);
  // Whatever is not Extraction is stored as page split, and the state of Text and File then plays
  // no part.
  if (!IsChecked(dialog, kExtraction + base)) return kPageSplitMode;
  const bool text = IsChecked(dialog, kText + base), file = IsChecked(dialog, kFile + base);
  return text ? (file ? kExtractTextFile : kExtractText) : (file ? kExtractFile : kExtractOnly);
}

// A side extracting its text colour must not have black or white for it.
bool AcceptTextColors(HWND dialog, const UiContext& context) {
  // The front side is checked first, and the first bad colour ends the check, so at most one
  // refusal is raised.
  for (int side = 0; side < 2; ++side) {
    const int base = SideBase(side);
    const COLORREF text = HeldColor(dialog, kTextValue + base);
    // The colour matters only while Text is checked. SetUvModeControls clears Text for page split,
    // so such a side passes with black or white held. Just the two exact values are refused;
    // 0x000001 is accepted.
    if (IsChecked(dialog, kText + base) && (text == 0 || text == 0xFFFFFF)) {
      RefuseField(dialog, context, kStrBadColor, kTextChoose + base);
      return false;
    }
  }
  return true;
}

// Copies the controls into the working record: the two sides' settings, the retransfer panel
// choice and then the image table, which is rewritten from its first slot to its last.
void StoreUvSettings(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  for (int side = 0; side < 2; ++side) {
    const int base = SideBase(side);
    cpd::SideSettings& s = dm.Side[side];
    s.UV_mode = ModeOfSide(dialog, side);
    // Both colours are stored whatever the mode, so a colour chosen earlier is still there if Text
    // is switched on again another time.
    s.UV_text = HeldColor(dialog, kTextValue + base);
    s.UV_backcolor = HeldColor(dialog, kBackValue + base);
    s.UV_position = static_cast<BYTE>(ChosenComboValue(
        Item(dialog, kMacPosition + base), [](int row) { return cpd::GetOptionListValue(row, cpd::kMacPositionList); },
        s.UV_position));
  }
  dm.UV_print = static_cast<DWORD>(ChosenComboValue(
      Item(dialog, kPanelsList), [](int row) { return cpd::GetOptionListValue(row, cpd::kRetransferPanelList); },
      static_cast<LONG>(dm.UV_print)));
  HWND list = Item(dialog, kImageList), dots = Item(dialog, kImageDots);
  // The rows are capped at the size of UV_image, so the loop below cannot need more slots than the
  // record has.
  const int rows = std::min(ListRowCount(list), kMaxImages);
  // Runs over the whole table, not just the rows, so slots left over from deleted images are
  // cleared. With two rows, slots 0 and 1 are filled and the others end with rc 0.
  for (int n = 0; n < kMaxImages; ++n) {
    cpd::UvImageEntry& e = dm.UV_image[n];
    // Resetting first keeps parts of an earlier, longer name or path from surviving in the slot.
    e = cpd::UvImageEntry{};
    if (n >= rows) continue;
    // A nonzero rc marks the slot as used; InitUvImageLists passes over the others.
    e.rc = 1;
    cpd::CopyBoundedText(ListCellText(list, n, kColName, kNameChars), kNameChars - 1, e.name);
    cpd::CopyBoundedText(ListCellText(list, n, kColFile, kFileChars), kFileChars - 1, e.file);
    // The position comes from the hidden list. Converting the visible hundredths back to dots
    // could land on a neighbouring dot, so an image would shift by merely opening the dialog and
    // pressing OK.
    e.left = static_cast<DWORD>(ListCellNumber(dots, n, kDotsX));
    e.top = static_cast<DWORD>(ListCellNumber(dots, n, kDotsY));
    e.side = static_cast<DWORD>(ListCellNumber(list, n, kColSide));
  }
}

void OnInit(HWND dialog, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  for (int side = 0; side < 2; ++side) {
    const cpd::SideSettings& s = dm.Side[side];
    const int base = SideBase(side);
    const BYTE mode = s.UV_mode;
    // Any mode other than 64 is shown as Extraction, and a value outside 17 to 19 leaves Text and
    // File clear. A stored 0 therefore appears as plain Extraction and is written back as 16 on
    // OK.
    const bool split = mode == kPageSplitMode;
    SetUvModeControls(dialog, side, !split, mode == kExtractText || mode == kExtractTextFile,
                      mode == kExtractFile || mode == kExtractTextFile);
    HoldColor(dialog, kTextValue + base, s.UV_text);
    HoldColor(dialog, kBackValue + base, s.UV_backcolor);
    FillCombo(
        Item(dialog, kMacPosition + base), cpd::GetOptionListCount(cpd::kMacPositionList),
        [](int row, std::span<WCHAR> out) { cpd::GetOptionListName(row, out, cpd::kMacPositionList); },
        cpd::FindOptionListIndex(s.UV_position, cpd::kMacPositionList));
  }
  for (int id : {kXEdit, kYEdit}) {
    SetDlgItemTextW(dialog, id, u"0.00");
    // Five characters are enough for a position such as "87.40".
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 5, 0);
  }
  // The limit applies to typing, and 30 characters stay within the 31 that the name buffers can
  // hold.
  SendDlgItemMessageW(dialog, kNameEdit, EM_LIMITTEXT, 30, 0);
  FillCombo(
      Item(dialog, kSideList), cpd::GetOptionListCount(cpd::kUvSideList),
      [](int row, std::span<WCHAR> out) { cpd::GetOptionListName(row, out, cpd::kUvSideList); },
      cpd::FindOptionListIndex(1, cpd::kUvSideList));
  // The lists must be filled before EnableUvImageControls runs below, because that counts rows to
  // decide on Add, Delete and Delete All.
  InitUvImageLists(dialog, *context.Devmode);
  FillCombo(
      Item(dialog, kPanelsList), cpd::GetOptionListCount(cpd::kRetransferPanelList),
      [](int row, std::span<WCHAR> out) { cpd::GetOptionListName(row, out, cpd::kRetransferPanelList); },
      cpd::FindOptionListIndex(static_cast<LONG>(dm.UV_print), cpd::kRetransferPanelList));
  auto withFiles = [](BYTE mode) { return mode == kExtractFile || mode == kExtractTextFile; };
  // The image controls are usable if at least one side's stored mode takes a file.
  EnableUvImageControls(dialog, withFiles(dm.Side[0].UV_mode) || withFiles(dm.Side[1].UV_mode));
}

}  // namespace

// Sets one side's radio buttons, check boxes and text colour controls from the state given. The
// no-printing colour and the MAC position are untouched, as they do not depend on the mode. The
// image controls are left alone too, so a caller that changes File must call EnableUvImageControls
// afterwards.
void SetUvModeControls(HWND dialog, int side, bool extraction, bool text, bool file) {
  const int base = SideBase(side);
  SetCheck(dialog, kExtraction + base, extraction);
  SetCheck(dialog, kPageSplit + base, !extraction);
  EnableControl(dialog, kText + base, extraction);
  EnableControl(dialog, kFile + base, extraction);
  SetCheck(dialog, kText + base, text);
  EnableControl(dialog, kTextRgb + base, text);
  EnableControl(dialog, kTextChoose + base, text);
  SetCheck(dialog, kFile + base, file);
}

// Switches the image controls without touching the rows. Images listed while File was checked stay
// in the lists when it is cleared, and OK still stores them.
void EnableUvImageControls(HWND dialog, bool enable) {
  EnableControls(dialog, {kImageList, kNameEdit, kFileEdit, kXEdit, kYEdit, kSideList, kSelect, kNameLabel,
                          kFileLabel, kXLabel, kYLabel, kSideLabel, kXUnit, kYUnit},
                 enable);
  const int rows = ListRowCount(Item(dialog, kImageList));
  // The three buttons need the row count as well: enabled with no rows, Add is on while Delete and
  // Delete All are off.
  EnableControl(dialog, kAdd, enable && rows < kMaxImages);
  EnableControl(dialog, kDelete, enable && rows > 0);
  EnableControl(dialog, kDeleteAll, enable && rows > 0);
}

void InitUvImageLists(HWND dialog, const cpd::DevmodeWorkingRecord& record) {
  InitCommonControls();
  // The one-unit first column without a caption is the empty one, which is why kColName starts at
  // 1.
  SetupListColumns(Item(dialog, kImageList),
                   {{1, 0}, {70, kStrName}, {180, kStrFile}, {45, kStrX}, {45, kStrY}, {40, kStrSide}});
  SetupListColumns(Item(dialog, kImageDots), {{20, 0}, {45, kStrX}, {45, kStrY}, {45, kStrSide}});
  for (const cpd::UvImageEntry& e : record.Devmode.UV_image) {
    // Unused slots add no row, so gaps close up: images in slots 0 and 2 become rows 0 and 1, and
    // OK writes them back to slots 0 and 1.
    if (!e.rc) continue;
    const auto x = static_cast<LONG>(e.left), y = static_cast<LONG>(e.top);
    const std::u16string name(cpd::BoundedText(e.name, kNameChars - 1));
    const std::u16string file(cpd::BoundedText(e.file, kFileChars - 1));
    // The record's dots go to the hidden list unchanged; the converted hundredths are for display.
    AppendImage(dialog, name, file, cpd::DotsToHundredthsMm(x), cpd::DotsToHundredthsMm(y), x, y,
                static_cast<LONG>(e.side));
  }
}

namespace {

INT_PTR OnMessage(HWND dialog, const UiContext& context, UINT message, WPARAM wParam) {
  if (message == WM_DRAWITEM) {
    // The message does not matter beyond its arrival, since PaintSwatches finds the windows and
    // colours by itself.
    PaintSwatches(dialog);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  // Ids 4517 to 4532 belong to the back side; everything else, the image controls included, counts
  // as side 0 with no offset.
  const int side = id >= kSideGroup + kBackSide && id < kImageGroup ? 1 : 0;
  const int base = SideBase(side);
  // Taking the offset off lets one case serve both sides: the back side's Text, 4520, becomes
  // 4504, which is kText. The cases then add base again to reach the right controls.
  switch (id - (id < kImageGroup ? base : 0)) {
    case kExtraction:
      // Passes the present check marks back in, so clicking Extraction when it is already chosen
      // loses nothing. After a page split they are both clear.
      SetUvModeControls(dialog, side, true, IsChecked(dialog, kText + base), IsChecked(dialog, kFile + base));
      return TRUE;
    case kPageSplit:
      SetUvModeControls(dialog, side, false, false, false);
      // Page split has just cleared this side's File, so the image controls remain enabled only if
      // the other side still has it checked.
      EnableUvImageControls(dialog, EitherFileChecked(dialog));
      return TRUE;
    case kFile:
      // An automatic check box has already toggled when its WM_COMMAND arrives, so the state read
      // here is the new one.
      EnableUvImageControls(dialog, EitherFileChecked(dialog));
      return TRUE;
    case kText: {
      const bool on = IsChecked(dialog, kText + base);
      EnableControl(dialog, kTextRgb + base, on);
      EnableControl(dialog, kTextChoose + base, on);
      return TRUE;
    }
    case kTextChoose:
      ChooseSideColor(dialog, kTextValue + base, kTextSwatch + base);
      return TRUE;
    case kBackChoose:
      ChooseSideColor(dialog, kBackValue + base, kBackSwatch + base);
      return TRUE;
    case kSelect:
      // The literal's own terminator after the last \0 gives the double null that ends a file
      // filter.
      SelectExistingFile(dialog, kFileEdit, u"BMP files (*.bmp)\0*.bmp\0", false);
      return TRUE;
    case kAdd:
      OnAdd(dialog, context);
      return TRUE;
    case kDelete:
      // Both lists are passed together so that the matching hidden row goes with the visible one.
      DeleteSelectedPairedRows(Item(dialog, kImageList), Item(dialog, kImageDots));
      UpdateImageButtons(dialog);
      return TRUE;
    case kDeleteAll:
      DeleteAllPairedRows(dialog, kImageList, kImageDots, kAdd, kDelete, kDeleteAll);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// HandleDialogBasics gets first look at each message, with the four parts this dialog supplies.
// What it leaves goes to OnMessage, provided there is a context: Windows sends a dialog messages
// such as WM_SETFONT before WM_INITDIALOG.
INT_PTR CALLBACK UvInkDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{OnInit, StoreUvSettings, kHelpTable, AcceptTextColors};
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  const UiContext* context = DialogContext(dialog);
  return context ? OnMessage(dialog, *context, message, wParam) : FALSE;
}

}  // namespace cpdui
