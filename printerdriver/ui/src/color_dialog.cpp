// The colour dialog. The preview shows a fresh copy of bitmap 200 adjusted by
// the track bars' current positions, through the same adjustment the graphics
// driver applies to the page.
#include "color_dialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "color_preview_bitmap.h"
#include "dialog_fields.h"
#include "print_dialogs.h"
#include "win/commctrl.h"
#include "win/format.h"
#include "win/resources.h"
#include "zrt/module.h"

namespace cpdui {

// Previews brightness, contrast, hue and gamma on a sample picture and edits them in the print
// settings record. OnInit fills the track bars from the record and StoreColors writes them back;
// in between, the bars' positions are the working state, so moving a bar leaves the record alone.
// The kSliders table ties each bar to its value box and record field, and the loops over it serve
// set-up, scrolling, resetting and storing. RedrawPreview reads the bars, passes a copy of the
// picture through ApplyColorAdjustment and paints the result.
int ApplyColorAdjustment(const cpd::planes::ColorAdjustment* adjustment, BYTE* pixels, DWORD byteCount) {
  if (!adjustment || !pixels || byteCount == 0) return 0;
  // Fewer than three bytes hold no pixel: nothing to change.
  if (byteCount >= 3) cpd::planes::AdjustColors(*adjustment, cpd::planes::InterleavedBgr({pixels, byteCount}));
  return 1;
}

namespace {

// Enumerators without a number count up from the one before: kBrightnessLabel 4202 makes
// kBrightnessEdit 4203 and kBrightnessBar 4204. A name added to the end of that run would silently
// share 4205 with kContrastLabel.
enum : int {
  kFrame = 4200,
  kPreview = 4201,
  kDefault = 3001,
  kBrightnessLabel = 4202, kBrightnessEdit, kBrightnessBar,
  kContrastLabel = 4205, kContrastEdit, kContrastBar,
  kHueLabel = 4208,
  kHueRLabel = 4209, kHueGLabel, kHueBLabel,
  kHueREdit = 4212, kHueGEdit, kHueBEdit,
  kHueRBar = 4215, kHueGBar, kHueBBar,
  kGammaLabel = 4218,
  kGammaRLabel = 4219, kGammaGLabel, kGammaBLabel,
  kGammaREdit = 4222, kGammaGEdit, kGammaBEdit,
  kGammaRBar = 4225, kGammaGBar, kGammaBBar,
};


constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Read-only and without a tab stop: a value changes through its bar, and the box just shows it.
constexpr DWORD kValue = kChild | WS_BORDER | ES_READONLY | ES_RIGHT;
// TBS_AUTOTICKS is what lets the TBM_SETTICFREQ in OnInit take effect.
constexpr DWORD kBar = kChild | WS_TABSTOP | TBS_AUTOTICKS;

// The preview is an owner-drawn button so that the dialog gets WM_DRAWITEM when it needs painting;
// being disabled, it takes neither clicks nor focus.
const DLGITEMTEMPLATEW kItems[] = {
    {kChild | SS_ETCHEDFRAME, 0, 7, 7, 225, 198, kFrame, CPDUI_STATIC, u""},
    {kChild | WS_DISABLED | BS_OWNERDRAW, 0, 14, 14, 112, 62, kPreview, CPDUI_BUTTON, u""},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 170, 14, 55, 14, kDefault, CPDUI_BUTTON, u"Default"},
    {kChild, 0, 14, 87, 44, 8, kBrightnessLabel, CPDUI_STATIC, u"Brightness:"},
    {kValue, 0, 60, 85, 26, 12, kBrightnessEdit, CPDUI_EDIT, u""},
    {kBar, 0, 90, 83, 138, 16, kBrightnessBar, TRACKBAR_CLASSW, u""},
    {kChild, 0, 14, 107, 44, 8, kContrastLabel, CPDUI_STATIC, u"Contrast:"},
    {kValue, 0, 60, 105, 26, 12, kContrastEdit, CPDUI_EDIT, u""},
    {kBar, 0, 90, 103, 138, 16, kContrastBar, TRACKBAR_CLASSW, u""},
    {kChild, 0, 14, 127, 40, 8, kHueLabel, CPDUI_STATIC, u"Hue"},
    {kChild, 0, 14, 141, 24, 8, kHueRLabel, CPDUI_STATIC, u"Red:"},
    {kChild, 0, 14, 159, 24, 8, kHueGLabel, CPDUI_STATIC, u"Green:"},
    {kChild, 0, 14, 177, 24, 8, kHueBLabel, CPDUI_STATIC, u"Blue:"},
    {kValue, 0, 40, 139, 24, 12, kHueREdit, CPDUI_EDIT, u""},
    {kValue, 0, 40, 157, 24, 12, kHueGEdit, CPDUI_EDIT, u""},
    {kValue, 0, 40, 175, 24, 12, kHueBEdit, CPDUI_EDIT, u""},
    {kBar, 0, 66, 137, 52, 16, kHueRBar, TRACKBAR_CLASSW, u""},
    {kBar, 0, 66, 155, 52, 16, kHueGBar, TRACKBAR_CLASSW, u""},
    {kBar, 0, 66, 173, 52, 16, kHueBBar, TRACKBAR_CLASSW, u""},
    {kChild, 0, 122, 127, 40, 8, kGammaLabel, CPDUI_STATIC, u"Gamma"},
    {kChild, 0, 122, 141, 24, 8, kGammaRLabel, CPDUI_STATIC, u"Red:"},
    {kChild, 0, 122, 159, 24, 8, kGammaGLabel, CPDUI_STATIC, u"Green:"},
    {kChild, 0, 122, 177, 24, 8, kGammaBLabel, CPDUI_STATIC, u"Blue:"},
    {kValue, 0, 148, 139, 24, 12, kGammaREdit, CPDUI_EDIT, u""},
    {kValue, 0, 148, 157, 24, 12, kGammaGEdit, CPDUI_EDIT, u""},
    {kValue, 0, 148, 175, 24, 12, kGammaBEdit, CPDUI_EDIT, u""},
    {kBar, 0, 174, 137, 54, 16, kGammaRBar, TRACKBAR_CLASSW, u""},
    {kBar, 0, 174, 155, 54, 16, kGammaGBar, TRACKBAR_CLASSW, u""},
    {kBar, 0, 174, 173, 54, 16, kGammaBBar, TRACKBAR_CLASSW, u""},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 120, 211, 52, 14, IDOK, CPDUI_BUTTON, u"OK"},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 180, 211, 52, 14, IDCANCEL, CPDUI_BUTTON, u"Cancel"},
};

// The size follows from the items: the frame's 7 + 225 plus a margin of 7 gives 239, the buttons'
// 211 + 14 plus 7 gives 232.
const DLGTEMPLATEW kTemplate = ModalDialogTemplate(kItems, 239, 232, u"Color");

// The header is followed directly by the pixels, with no colour table between; RedrawPreview
// counts on that when it copies from just behind the header.
constexpr ColorPreviewDib kPreviewBitmap;

const zrt::modules::ResourceEntry kResources[] = {
    {RT_DIALOG, kColorDialogTemplate, &kTemplate, sizeof kTemplate},
    {RT_BITMAP, kColorPreviewBitmap, &kPreviewBitmap, sizeof kPreviewBitmap},
};
ZRT_MODULE_RESOURCES(kResources)

const DWORD kHelpTable[] = {kBrightnessBar, 1201, kContrastBar, 1202, kHueRBar, 1203, kHueGBar, 1203, kHueBBar, 1203,
                            kGammaRBar, 1204, kGammaGBar, 1204, kGammaBBar, 1204, kDefault, 1205, 0, 0};

// One track bar and the value it stands for.
struct Slider {
  int bar, edit;
  // Exactly one of the two member pointers is set in each row, and `gamma` tells which. The other
  // is null and must not be used.
  LONG cpd::DriverDevmode::*field;  // the signed fields
  DWORD cpd::DriverDevmode::*gammaField;
  bool gamma;
};
// A new bar needs a row here as well as its dialog items, and a line in CurrentAdjustment, which
// names the bars one by one.
const Slider kSliders[] = {
    {kBrightnessBar, kBrightnessEdit, &cpd::DriverDevmode::Color_brightness, nullptr, false},
    {kContrastBar, kContrastEdit, &cpd::DriverDevmode::Color_contrast, nullptr, false},
    {kHueRBar, kHueREdit, &cpd::DriverDevmode::Color_hue_r, nullptr, false},
    {kHueGBar, kHueGEdit, &cpd::DriverDevmode::Color_hue_g, nullptr, false},
    {kHueBBar, kHueBEdit, &cpd::DriverDevmode::Color_hue_b, nullptr, false},
    {kGammaRBar, kGammaREdit, nullptr, &cpd::DriverDevmode::Color_gamma_r, true},
    {kGammaGBar, kGammaGEdit, nullptr, &cpd::DriverDevmode::Color_gamma_g, true},
    {kGammaBBar, kGammaBEdit, nullptr, &cpd::DriverDevmode::Color_gamma_b, true},
};

LONG Position(HWND dialog, int bar) {
  return static_cast<LONG>(SendDlgItemMessageW(dialog, bar, TBM_GETPOS, 0, 0));
}

// Gamma is held in tenths and split by integer arithmetic, since wsprintfW has no floating-point
// format: 25 gives 25 / 10 = 2 and 25 % 10 = 5, shown as "2.5".
void ShowValue(HWND dialog, const Slider& s, LONG value) {
  WCHAR text[32] = {};
  if (s.gamma)
    wsprintfW(text, u"%d.%d", static_cast<int>(value / 10), static_cast<int>(value % 10));
  else
    wsprintfW(text, u"%ld", static_cast<long>(value));
  SetDlgItemTextW(dialog, s.edit, text);
}

void SetSlider(HWND dialog, const Slider& s, LONG value) {
  ShowValue(dialog, s, value);
  SendDlgItemMessageW(dialog, s.bar, TBM_SETPOS, TRUE, value);
}

// Takes the positions from the bars rather than the record, so the preview shows changes not yet
// stored. The casts of the gammas lose nothing, as OnInit gives those bars a lowest position of
// 10.
cpd::planes::ColorAdjustment CurrentAdjustment(HWND dialog) {
  cpd::planes::ColorAdjustment a;
  a.brightness = Position(dialog, kBrightnessBar);
  a.contrast = Position(dialog, kContrastBar);
  a.gamma_r = static_cast<uint32_t>(Position(dialog, kGammaRBar));
  a.gamma_g = static_cast<uint32_t>(Position(dialog, kGammaGBar));
  a.gamma_b = static_cast<uint32_t>(Position(dialog, kGammaBBar));
  a.hue_r = Position(dialog, kHueRBar);
  a.hue_g = Position(dialog, kHueGBar);
  a.hue_b = Position(dialog, kHueBBar);
  return a;
}

// Draws the adjusted picture into the preview button; nothing when the bitmap
// resource is missing or is no 24-bit picture whose bytes it holds.
void RedrawPreview(HWND dialog) {
  HINSTANCE module = PagesInstance();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kColorPreviewBitmap), RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  // The size must cover the header before the header is copied out.
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) return;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  // The limits also bound the buffer computed from the dimensions: at most 4096 * 3 = 12288 bytes
  // a row and 4096 rows.
  if (header.biBitCount != 24 || header.biWidth <= 0 || header.biWidth > 4096 || height == 0 || height > 4096) return;
  // DIB rows are padded to a multiple of four bytes. A width of 140 gives 420, already a multiple;
  // 141 gives 423, rounded up to 424.
  const size_t rowBytes = (static_cast<size_t>(header.biWidth) * 3 + 3) & ~size_t{3};
  // The block is as large as the drawing reads; the resource gives at most its own bytes.
  std::vector<BYTE> block(std::max<size_t>(header.biSizeImage, rowBytes * static_cast<size_t>(height)), 0);
  // Each redraw starts again from the resource's pixels. Adjusting the previous result instead
  // would add one adjustment on top of another as a bar moves.
  std::memcpy(block.data(), bytes + sizeof header,
              std::min<size_t>({header.biSizeImage, size - sizeof header, block.size()}));
  const cpd::planes::ColorAdjustment adjustment = CurrentAdjustment(dialog);
  ApplyColorAdjustment(&adjustment, block.data(), static_cast<DWORD>(block.size()));
  HWND preview = GetDlgItem(dialog, kPreview);
  HDC dc = GetDC(preview);
  if (!dc) return;
  BITMAPINFO info{};
  // The header keeps the sign of biHeight, so a bottom-up and a top-down picture both come out
  // upright; only the line counts use the absolute height.
  info.bmiHeader = header;
  // Draws pixel for pixel without scaling, so what does not fit the button is cut off.
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(header.biWidth), static_cast<DWORD>(height), 0, 0, 0,
                    static_cast<UINT>(height), block.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(preview, dc);
}

void OnInit(HWND dialog, const UiContext& context) {
  const cpd::DriverDevmode& dm = context.Devmode->Devmode;
  for (const Slider& s : kSliders) {
    HWND bar = GetDlgItem(dialog, s.bar);
    const LONG value = s.gamma ? static_cast<LONG>(dm.*s.gammaField) : dm.*s.field;
    ShowValue(dialog, s, value);
    // The range has to be set before the position: a track bar clamps a position to its current
    // range, so -50 sent to a bar still at the default 0 to 100 would end up at 0.
    SendMessageW(bar, TBM_SETRANGE, TRUE, s.gamma ? MAKELPARAM(10, 100) : MAKELPARAM(-100, 100));
    // Gamma gets a tick per 1.0 (ten tenths), the signed values one per 20.
    SendMessageW(bar, TBM_SETTICFREQ, s.gamma ? 10 : 20, 0);
    SendMessageW(bar, TBM_SETLINESIZE, 0, 1);
    SendMessageW(bar, TBM_SETPAGESIZE, 0, s.gamma ? 5 : 10);
    SendMessageW(bar, TBM_SETPOS, TRUE, value);
  }
}

// The inverse of OnInit: each position goes back to the field its row names, gamma as DWORD, the
// others signed.
void StoreColors(HWND dialog, const UiContext& context) {
  cpd::DriverDevmode& dm = context.Devmode->Devmode;
  for (const Slider& s : kSliders) {
    const LONG value = Position(dialog, s.bar);
    if (s.gamma)
      dm.*s.gammaField = static_cast<DWORD>(value);
    else
      dm.*s.field = value;
  }
}

INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HSCROLL:
      // lParam holds the handle of the bar that moved. The position is asked from the bar, since
      // wParam carries one only for some scroll codes.
      for (const Slider& s : kSliders)
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, s.bar)) ShowValue(dialog, s, Position(dialog, s.bar));
      RedrawPreview(dialog);
      return TRUE;
    // The picture is painted straight onto the button and is lost when the button is repainted, so
    // it is drawn again here.
    case WM_DRAWITEM:
      RedrawPreview(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kDefault) {
        // Neutral settings: gamma 10 is 1.0, the rest 0. Setting a position by message sends no
        // WM_HSCROLL, hence the explicit redraw below.
        for (const Slider& s : kSliders) SetSlider(dialog, s, s.gamma ? 10 : 0);
        RedrawPreview(dialog);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// HandleDialogBasics gets each message first, along with the set-up, store and help parts. What it
// leaves goes to OnMessage, and only once the dialog has a context; otherwise FALSE asks for
// default handling.
INT_PTR CALLBACK ColorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  static constexpr DialogParts kParts{OnInit, StoreColors, kHelpTable};
  if (INT_PTR result; HandleDialogBasics(dialog, message, wParam, lParam, kParts, result)) return result;
  return DialogContext(dialog) ? OnMessage(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace cpdui
