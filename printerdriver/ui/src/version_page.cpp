// The Version page (template 107): a picture, the product name, the driver
// version and a notice line. The device sheet shows it as its one page.
#include "ui_sheet.h"
#include "win/commctrl.h"
#include "win/resources.h"
#include "win/wingdi.h"
#include "zrt/module.h"

namespace cpdui {
namespace {

constexpr int kPicture = 3301;
constexpr int kProductName = 3302;
constexpr int kVersionText = 3303;
constexpr int kNotice = 3304;
// The bitmap is registered in kVersionResources and loaded in DrawPicture by this same id.
constexpr WORD kPictureBitmap = 211;

#define CPDUI_BUTTON MAKEINTRESOURCEW(0x0080)
#define CPDUI_STATIC MAKEINTRESOURCEW(0x0082)

const DLGITEMTEMPLATEW kVersionItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 0, 110, 24, 199, 110, kPicture, CPDUI_BUTTON, u""},
    {WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 20, 150, 379, 12, kProductName, CPDUI_STATIC, u""},
    {WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 20, 168, 379, 12, kVersionText, CPDUI_STATIC, u""},
    {WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 20, 194, 379, 24, kNotice, CPDUI_STATIC, u""},
};
const DLGTEMPLATEW kVersionPage{WS_CHILD | WS_CAPTION | DS_SETFONT, 0, 4, 0, 0, 419, 265, u"Version", 9, u"Arial",
                                kVersionItems, nullptr, nullptr};

// The picture: a card with a magnetic stripe and a chip, 24-bit, rows bottom-up.
struct Picture {
  // 160 pixels of 3 bytes make 480 bytes a row, a multiple of 4 as a bitmap requires. A width not
  // divisible by 4 would need padding, which the indexing below does not provide.
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 100;
  // The header must come directly before the pixels, since the whole object is handed out as an
  // RT_BITMAP resource. The positive height is what makes the rows run bottom-up.
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits[kWidth * kHeight * 3]{};
  Picture() {
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        // Row 0 is the lowest line of the picture, so it gives y = 99.
        const int y = kHeight - 1 - row;  // from the top
        uint8_t r = 40, g = 90, b = 170;  // the card's face
        // The margin is tested first, so the stripe at y 14 to 29 stops 4 pixels short of the left
        // and right edges.
        if (x < 4 || x >= kWidth - 4 || y < 4 || y >= kHeight - 4) r = g = b = 255;  // margin
        else if (y >= 14 && y < 30) r = g = b = 20;                                  // stripe
        else if (x >= 16 && x < 44 && y >= 44 && y < 66) r = 220, g = 180, b = 60;    // chip
        // A 24-bit pixel is stored blue, green, red.
        uint8_t* p = bits + (row * kWidth + x) * 3;
        p[0] = b, p[1] = g, p[2] = r;
      }
  }
};
const Picture kPicture211;

const zrt::modules::ResourceEntry kVersionResources[] = {
    {RT_DIALOG, kVersionPageId, &kVersionPage, sizeof kVersionPage},
    {RT_BITMAP, kPictureBitmap, &kPicture211, sizeof kPicture211},
};
ZRT_MODULE_RESOURCES(kVersionResources)

void DrawPicture(const DRAWITEMSTRUCT& item) {
  // The bitmap is loaded for this one drawing and deleted at the end, so repeated repaints do not
  // pile up handles.
  HBITMAP bitmap = LoadBitmapW(GetModuleInstance(), MAKEINTRESOURCEW(kPictureBitmap));
  if (!bitmap) return;
  const int width = kPicture211.header.biWidth;
  const int height = kPicture211.header.biHeight;
  HDC memory = CreateCompatibleDC(item.hDC);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  const RECT& r = item.rcItem;
  // Centres the picture in the control: one 300 pixels wide leaves (300 - 160) / 2 = 70 on the
  // left. The bitmap is copied at its own size, without scaling.
  BitBlt(item.hDC, r.left + (r.right - r.left - width) / 2, r.top + (r.bottom - r.top - height) / 2, width, height,
         memory, 0, 0, SRCCOPY);
  // The old object goes back first, because a bitmap cannot be deleted while it is selected into a
  // device context.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace

INT_PTR CALLBACK VersionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VersionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Keeps the context with the page, where the WM_NOTIFY case fetches it later.
      SetPageContext(page, PageContextOfInit(lParam));
      SetDlgItemTextW(page, kProductName, u"ZRT6200 Card Printer Driver");
      WCHAR text[1024] = {};
      FormatString(text, u"Version %s", u"8.01");
      SetDlgItemTextW(page, kVersionText, text);
      SetDlgItemTextW(page, kNotice, u"Card printer driver of the ZRT6200 suite. All rights reserved.");
      return TRUE;
    }
    case WM_DRAWITEM:
      // For an owner-drawn control wParam is the control id and lParam points to the
      // DRAWITEMSTRUCT.
      if (wParam == kPicture && lParam) DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      UiContext* context = GetPageContext(page);
      // The context is checked before it is dereferenced; an invalid one gives FALSE. The page has
      // nothing to edit and passes two null entries.
      return IsValidUiContext(context) && HandlePageNotify(page, *context, lParam, {nullptr, nullptr});
    }
    default:
      return FALSE;
  }
}

}  // namespace cpdui

CPDUI_DOCUMENT_PAGE(cpdui::kVersionPageId, cpdui::VersionPageProc)
