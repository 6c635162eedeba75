/*
 * Turns a loaded layout into GDI drawing calls, either on the printer driver's device context as a
 * spooled job or on a 24-bit bitmap in memory as a preview. For a job, the driver's default
 * DEVMODE is fetched, changed to the layout's settings and, if asked, passed through the driver's
 * dialog; only then is the device context created from it. Both paths share one page routine,
 * called once for each pass of a side. The printer gets a separate page per pass, while the
 * preview draws all passes over each other. Images must have been loaded beforehand, since drawing
 * reads their pixels directly.
 */
#include "print.h"

#include <cstring>
#include <memory>
#include <vector>

#include "win/lasterror.h"
#include "win/wingdi.h"
#include "win/winspool.h"
#include "zrt/text.h"

namespace cardprint {
namespace {

std::string Narrow(const std::u16string& s) { return zrt::to_utf8(s); }

std::string WithLastError(const std::string& what) { return what + " (error " + std::to_string(GetLastError()) + ")"; }

// The printer's default DEVMODE as its driver gives it: size query, then copy.
bool DriverDevmodeOf(const std::u16string& printer, std::vector<BYTE>& out, std::string& error) {
  // OpenPrinterW and DocumentPropertiesW take a non-const name, so they are given a copy.
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) {
    error = WithLastError("no printer named \"" + Narrow(printer) + "\"");
    return false;
  }
  // With mode 0 and no buffers the call returns the bytes needed for the whole DEVMODE, including
  // the driver's private part, or a negative number on failure.
  const LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
  // The constant is cast to signed because a failed query is negative; compared as unsigned, -1
  // would pass as a huge size. The minimum also ensures that the buffer covers the driver
  // structure read below.
  if (size < static_cast<LONG>(cpd::kDriverDevmodeSize)) {
    ClosePrinter(h);
    error = WithLastError("the driver of \"" + Narrow(printer) + "\" gives no card printer settings");
    return false;
  }
  out.assign(static_cast<size_t>(size), 0);
  const LONG copied = DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                          DM_COPY);
  ClosePrinter(h);
  const auto* dm = reinterpret_cast<const cpd::DriverDevmode*>(out.data());
  // The public size, private size and signature together identify the structure. They must match
  // before ApplyLayoutSettings writes through the same cast, or it would change bytes of some
  // other driver's private data.
  if (copied != 1 /*IDOK*/ || dm->dmPublic.dmSize != cpd::kPublicDevmodeSize ||
      dm->dmPublic.dmDriverExtra != cpd::kDriverExtraSize || dm->Signature != cpd::kDevmodeSignature) {
    error = WithLastError("the driver of \"" + Narrow(printer) + "\" is not the card printer driver");
    return false;
  }
  return true;
}

// The driver's document sheet over `devmode`; its OK replaces `devmode`.
bool AskDocumentSettings(const std::u16string& printer, std::vector<BYTE>& devmode, bool* cancelled,
                         std::string& error) {
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) {
    error = WithLastError("no printer named \"" + Narrow(printer) + "\"");
    return false;
  }
  // The dialog writes into a second buffer of the size the driver asked for, so `devmode` keeps
  // the layout's settings unless OK is pressed.
  std::vector<BYTE> chosen(devmode.size(), 0);
  // DM_MODIFY makes `devmode` the sheet's starting values, DM_PROMPT shows the sheet, and DM_COPY
  // writes the result to `chosen`.
  const LONG result = DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW*>(chosen.data()),
                                          reinterpret_cast<DEVMODEW*>(devmode.data()), DM_PROMPT | DM_COPY | DM_MODIFY);
  ClosePrinter(h);
  if (result == 1 /*IDOK*/) {
    devmode = std::move(chosen);
    return true;
  }
  if (result == 2 /*IDCANCEL*/) {
    // The flag is optional, so the reason goes into `error` as well for callers that pass none.
    if (cancelled) *cancelled = true;
    error = "cancelled in the document properties";
  } else {
    error = WithLastError("the document properties of \"" + Narrow(printer) + "\" cannot be shown");
  }
  return false;
}

bool DrawImage(HDC dc, const ImageElement& e) {
  const Image& img = e.image;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = img.width;
  bmi.bmiHeader.biHeight = -img.height;  // rows top first
  bmi.bmiHeader.biPlanes = 1;
  // 24-bit DIB rows are padded to a multiple of four bytes, so Image must store its rows the same
  // way: 2 pixels take 8 bytes, not 6.
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  bmi.bmiHeader.biSizeImage = static_cast<DWORD>(img.bgr.size());
  SetStretchBltMode(dc, HALFTONE);
  // Each size falls back on its own: for a 400 x 300 image, width 200 with height 0 draws 200 x
  // 300, so the proportions are not kept.
  const int w = e.width ? e.width : img.width, h = e.height ? e.height : img.height;
  return StretchDIBits(dc, e.x, e.y, w, h, 0, 0, img.width, img.height, img.bgr.data(), &bmi, DIB_RGB_COLORS,
                       SRCCOPY) != 0;
}

bool DrawText(HDC dc, const TextElement& e) {
  LOGFONTW lf{};
  // A negative height asks for the character height; a positive one would mean the cell height,
  // which includes internal leading, and give smaller letters.
  lf.lfHeight = -e.size;
  lf.lfWeight = e.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = e.italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  // `lf` starts zeroed, so the copied name is already terminated as long as it is shorter than the
  // array.
  std::copy(e.font.begin(), e.font.end(), lf.lfFaceName);  // shorter than LF_FACESIZE (checked when read)
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return false;
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, e.color);
  // Keeps what is already drawn visible between the letters instead of filling their background.
  SetBkMode(dc, TRANSPARENT);
  const BOOL ok = TextOutW(dc, e.x, e.y, e.text.c_str(), static_cast<int>(e.text.size()));
  // The font must be out of the context before it is deleted, so the old one is put back first.
  SelectObject(dc, old);
  DeleteObject(font);
  return ok;
}

// The fill goes first so that the outline lies on top of it. With neither set, nothing is drawn
// and the result is still true.
bool DrawRect(HDC dc, const RectElement& e) {
  bool ok = true;
  if (e.fill) {
    HBRUSH brush = CreateSolidBrush(*e.fill);
    // The right and bottom edges are exclusive: x = 10 with width 100 fills dots 10 to 109.
    const RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
    ok = brush && FillRect(dc, &r, brush);
    if (brush) DeleteObject(brush);
  }
  if (ok && e.outline) {
    HPEN pen = CreatePen(PS_SOLID, e.line_width, *e.outline);
    if (!pen) return false;
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // Rectangle fills its inside with the current brush; the null brush leaves the fill, or
    // whatever lies beneath, untouched.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    ok = Rectangle(dc, e.x, e.y, e.x + e.width, e.y + e.height);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  return ok;
}

bool IsEncodingText(const Element& e) {
  auto* text = std::get_if<TextElement>(&e.what);
  return text && !text->text.empty() && text->text[0] == u'~';
}

// One page: the encoding texts given, then the side's elements of this pass
// (without encoding texts for a preview, which has no driver to take them).
bool DrawPage(HDC dc, const SideLayout& side, Pass pass, const std::vector<std::u16string>& encoding,
              bool preview, std::string& error) {
  for (const std::u16string& text : encoding)
    if (!TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(text.size()))) {
      error = WithLastError("the driver refused the magnetic track text");
      return false;
    }
  // `i` also counts elements skipped for another pass, so the number in an error message is the
  // element's position in the side's whole list, from 0.
  for (size_t i = 0; i < side.elements.size(); ++i) {
    const Element& e = side.elements[i];
    if (e.pass != pass || (preview && IsEncodingText(e))) continue;
    bool ok = true;
    // A variant holds one kind at a time, so just one of these three tests succeeds and sets `ok`.
    if (auto* img = std::get_if<ImageElement>(&e.what)) ok = DrawImage(dc, *img);
    if (auto* text = std::get_if<TextElement>(&e.what)) ok = DrawText(dc, *text);
    if (auto* rect = std::get_if<RectElement>(&e.what)) ok = DrawRect(dc, *rect);
    if (!ok) {
      error = WithLastError("drawing element " + std::to_string(i) + " failed");
      return false;
    }
  }
  return true;
}

// Both kinds of context made here, by CreateDCW and CreateCompatibleDC, are owned and have to be
// freed with DeleteDC.
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};

struct ObjectDeleter {
  void operator()(HGDIOBJ h) const { DeleteObject(h); }
};

}  // namespace

void ApplyLayoutSettings(cpd::DriverDevmode& dm, const Layout& layout, int copies) {
  // dmFields tells the driver which public members to honour; the bits it set itself are kept.
  dm.dmPublic.dmFields |= DM_ORIENTATION | DM_COPIES;
  dm.dmPublic.dmOrientation = layout.portrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
  dm.dmPublic.dmCopies = static_cast<SHORT>(copies > 0 ? copies : layout.copies);
  dm.Print_side = layout.back ? 32 : 16;
  // Changes only what the layout decides. A separate black page wins over black_mode, and with
  // neither the driver's value stays unless it is 64: a default of 33 is kept, while 64 becomes
  // 17.
  auto side = [](cpd::SideSettings& s, const SideLayout& l) {
    s.Print_mode = l.panel_mode;
    if (l.separate_k)
      s.Print_k_mode = 64;
    else if (l.black_mode)
      s.Print_k_mode = l.black_mode;
    else if (s.Print_k_mode == 64)
      s.Print_k_mode = 17;  // the printer's separate page is not drawn by this layout
    // The layout has no other UV choice, so any driver value except 64 is left alone when there is
    // no separate page.
    if (l.separate_uv)
      s.UV_mode = 64;
    else if (s.UV_mode == 64)
      s.UV_mode = 16;
  };
  side(dm.Side[0], layout.front);
  // For a one-sided layout the second side's settings stay as the driver gave them.
  if (layout.back) side(dm.Side[1], *layout.back);
  const EncodingLayout& enc = layout.encoding;
  // The turn flag adds 1 to the code: magnetic gives 16 or 17, and ic 48 gives 48 or 49. Without
  // the encoding the field is 0 and the turn flag has no effect.
  dm.Encode_magnetic = enc.magnetic ? static_cast<BYTE>(16 + enc.turn_after_magnetic) : 0;
  dm.Encode_IC = enc.ic ? static_cast<BYTE>(enc.ic + enc.turn_after_ic) : 0;
  dm.Encode_inline = enc.inline_syntax;
}

DWORD PrintLayout(const Layout& layout, const std::u16string& printer, int copies, std::string& error, bool dialog,
                  bool* cancelled) {
  std::vector<BYTE> devmode;
  if (!DriverDevmodeOf(printer, devmode, error)) return 0;
  ApplyLayoutSettings(*reinterpret_cast<cpd::DriverDevmode*>(devmode.data()), layout, copies);
  if (dialog && !AskDocumentSettings(printer, devmode, cancelled, error)) return 0;

  std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> dc(
      CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data())));
  if (!dc) {
    error = WithLastError("cannot open the printer \"" + Narrow(printer) + "\"");
    return 0;
  }
  const int width = GetDeviceCaps(dc.get(), HORZRES), height = GetDeviceCaps(dc.get(), VERTRES);
  // Elements are placed in unscaled dots, so the page must match exactly: 1036 x 664 in landscape,
  // 664 x 1036 in portrait. The dialog may have changed the orientation since the settings were
  // applied. Testing before StartDocW means there is no job to abort yet.
  if (width != layout.page_width() || height != layout.page_height()) {
    error = "the printer's page is " + std::to_string(width) + " x " + std::to_string(height) + " dots, not the card's " +
            std::to_string(layout.page_width()) + " x " + std::to_string(layout.page_height());
    return 0;
  }
  const std::u16string doc = zrt::to_utf16(layout.document);
  // `di` only points at the text of `doc`, which therefore has to outlive the StartDocW call.
  DOCINFOW di{sizeof(DOCINFOW), doc.c_str(), nullptr, nullptr, 0};
  const int job = StartDocW(dc.get(), &di);
  if (job <= 0) {
    error = WithLastError("cannot start the print job");
    return 0;
  }
  // The tracks go with the card's first page; their records precede its planes.
  std::vector<std::u16string> encoding = layout.encoding.track_texts();
  for (const SideLayout* side : {&layout.front, layout.back ? &*layout.back : nullptr}) {
    if (!side) continue;
    for (Pass pass : side->passes()) {
      if (StartPage(dc.get()) <= 0) {
        error = WithLastError("cannot start a page");
        AbortDoc(dc.get());
        return 0;
      }
      if (!DrawPage(dc.get(), *side, pass, encoding, false, error)) {
        AbortDoc(dc.get());
        return 0;
      }
      // Later pages get an empty list, so the tracks are sent once per job: a front with two
      // passes and a back with one make three pages, and only the first carries them.
      encoding.clear();
      if (EndPage(dc.get()) <= 0) {
        error = WithLastError("the driver failed the page");
        AbortDoc(dc.get());
        return 0;
      }
    }
  }
  if (EndDoc(dc.get()) <= 0) {
    error = WithLastError("the driver failed the job");
    return 0;
  }
  return static_cast<DWORD>(job);
}

std::optional<Image> RenderPreview(const Layout& layout, const SideLayout& side, std::string& error) {
  const int width = layout.page_width(), height = layout.page_height();
  // A memory context, so no printer or driver is involved.
  std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> dc(CreateCompatibleDC(nullptr));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // A negative height puts the top row first in `bits`, the row order Image uses, so the pixels
  // can be copied out in one block.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  std::unique_ptr<std::remove_pointer_t<HBITMAP>, ObjectDeleter> bitmap(
      dc ? CreateDIBSection(dc.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr);
  if (!bitmap || !bits) {
    error = WithLastError("cannot make the preview bitmap");
    return std::nullopt;
  }
  HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
  Image out;
  out.width = width;
  out.height = height;
  // The stride has to equal the bitmap's padded row length. In landscape it is 1036 * 3 = 3108
  // bytes, already a multiple of four, for 664 rows.
  std::memset(bits, 0xFF, out.stride() * height);  // the white card
  bool ok = true;
  // All passes land on the same bitmap, a later one over an earlier one. After a failure `ok`
  // short-circuits the rest, so the first error text is kept.
  for (Pass pass : side.passes()) ok = ok && DrawPage(dc.get(), side, pass, {}, true, error);
  // `bits` points into the bitmap's own memory, which goes away with `bitmap` on return, so the
  // pixels are copied.
  if (ok) out.bgr.assign(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + out.stride() * height);
  // `bitmap` is declared after `dc` and so is destroyed first; it must not still be selected into
  // the context then.
  SelectObject(dc.get(), old);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace cardprint
