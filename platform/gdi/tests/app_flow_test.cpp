// Printer DCs: enabling the driver through the spooler, documents and pages
// as spooler jobs, escapes, ResetDC, and the hooks a driver asks for.
#include "printer_fixture.h"
#include "win/errors.h"

namespace {

using gdi_test::PageView;
using gdi_test::PrinterTest;
using gdi_test::Record;
using Calls = std::vector<std::string>;
using namespace std::string_literals;

// CreateDC alone brings up the driver and its PDEV but no surface: EnableSurface is absent from
// the call list until a document starts. The three steps come in a fixed order, since CompletePDEV
// can only hand over an HDEV for a PDEV that EnablePDEV has already made.
TEST_F(PrinterTest, CreateDcEnablesTheDriverWithThePrinterAndItsDevmode) {
  Record* r = record(u"Plain");
  ASSERT_NE(r, nullptr);
  HDC dc = open(u"Plain", 0, 120, 80);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_EQ(r->calls, (Calls{"EnableDriver", "EnablePDEV", "CompletePDEV"}));
  EXPECT_EQ(r->engine_version, ULONG(DDI_DRIVER_VERSION_NT5_01_SP1));
  EXPECT_EQ(r->cj_enable, ULONG(sizeof(DRVENABLEDATA)));
  EXPECT_TRUE(r->had_devmode);
  EXPECT_EQ(r->devmode_name, u"given");
  EXPECT_EQ(r->device_name, u"Plain");
  EXPECT_EQ(r->log_address, u"TESTPlain:");
  EXPECT_NE(r->printer, nullptr);
  EXPECT_NE(r->enable_hdev, nullptr);
  // CompletePDEV must name the same HDEV that EnablePDEV was given, otherwise a driver could not
  // tie later engine calls to its device.
  EXPECT_EQ(r->complete_hdev, r->enable_hdev);
  EXPECT_EQ(r->cj_caps, ULONG(sizeof(GDIINFO)));
  EXPECT_EQ(r->cj_devinfo, ULONG(sizeof(DEVINFO)));
  // The driver's printer handle is a spooler handle of the printer.
  DWORD needed = 0;
  // With a zero-length buffer the call cannot succeed, but a handle the spooler knows still yields
  // the size it would need. The nonzero size is therefore the proof, and the return value is
  // ignored.
  GetPrinterW(r->printer, 2, nullptr, 0, &needed);
  EXPECT_GT(needed, 0u);

  // The sizes are the 120 by 80 passed to open. NUMCOLORS is -1 because a 24-bit device has more
  // colours than the index can count, and ASPECTXY is the diagonal of the two resolutions: the
  // root of 300² + 300² is 424.26, cut to 424.
  struct Cap {
    int index;
    int value;
  } caps[] = {{HORZRES, 120}, {VERTRES, 80},  {BITSPIXEL, 24},      {PLANES, 1},         {LOGPIXELSX, 300},
              {LOGPIXELSY, 300}, {NUMCOLORS, -1}, {TECHNOLOGY, DT_RASPRINTER}, {PHYSICALWIDTH, 120}, {ASPECTXY, 424}};
  for (const Cap& c : caps) EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB);

  EXPECT_TRUE(DeleteDC(dc));
  // Teardown runs in reverse, PDEV before driver. DisableSurface is missing because no document
  // ever enabled one.
  EXPECT_EQ(r->calls, (Calls{"EnableDriver", "EnablePDEV", "CompletePDEV", "DisablePDEV", "DisableDriver"}));
  // The first DeleteDC ended the handle, so a second one has to fail cleanly instead of disabling
  // the driver twice.
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(PrinterTest, WithoutADevmodeTheDriverGetsThePrintersDefaultOrNone) {
  Record* r = record(u"Plain");
  HDC dc = CreateDCW(nullptr, u"Plain", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(r->had_devmode);
  // A null devmode argument falls back to the one stored with the printer, so the name seen is the
  // default's and not the "given" of the previous test.
  EXPECT_EQ(r->devmode_name, u"plain default");
  DeleteDC(dc);

  // The empty devmode leaves nothing to fall back to. r was fetched for Plain but is read again
  // here, so had_devmode turning false shows that the second enable wrote to the same record. The
  // driver then chooses its own width, 64.
  add_printer(u"Bare", u"Gdi Test Driver", {});
  dc = CreateDCW(nullptr, u"Bare", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(r->had_devmode);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 64);
  DeleteDC(dc);

  EXPECT_EQ(CreateDCW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PrinterTest, DocumentIsASpoolerJobCarryingWhatTheDriverWrites) {
  Record* r = record(u"Plain");
  HDC dc = open(u"Plain");
  ASSERT_NE(dc, nullptr);
  // Drops the calls made by CreateDC, so that the list compared below starts with the document.
  r->calls.clear();
  // start opens the first page as well as the document: the calls below show a StartPage before
  // the first SendPage, though the test itself calls StartPage just once, for page two.
  int job = start(dc, u"card 1");
  ASSERT_GT(job, 0) << GetLastError();
  EXPECT_EQ(DWORD(job), r->job);
  EXPECT_EQ(r->doc_name, u"card 1");
  ASSERT_NE(r->surface, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 64, 48};
  EXPECT_TRUE(FillRect(dc, &all, red));
  EXPECT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);  // the driver erases nothing: still red
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_EQ(r->calls, (Calls{"EnableSurface", "StartDoc", "StartPage", "SendPage", "StartPage", "SendPage", "EndDoc",
                             "DisableSurface"}));
  EXPECT_EQ(r->end_doc_flags, 0u);
  EXPECT_EQ(r->surface, nullptr);
  // Each page line carries three bytes of the page's colour, here red, green, blue. The s suffix
  // is needed because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(spool_file(DWORD(job)), "start\npage \xFF\x00\x00\npage \xFF\x00\x00\nend\n"s);
  EXPECT_TRUE(job_queued(u"Plain", DWORD(job)));

  // A second document on the same DC is a new job with a new surface.
  int second = start(dc, u"card 2");
  EXPECT_GT(second, job);
  EXPECT_GT(EndDoc(dc), 0);  // ends the open page first
  // The page is white although the last document was filled red, so the new surface does not
  // inherit the old pixels. The page line is there without an EndPage call because EndDoc sent it.
  EXPECT_EQ(spool_file(DWORD(second)), "start\npage \xFF\xFF\xFF\nend\n"s);
  DeleteObject(red);
  DeleteDC(dc);
}

TEST_F(PrinterTest, EndDocReportsTheDriversFailureAndPrintsNothing) {
  Record* r = record(u"Plain");
  HDC dc = open(u"Plain", gdi_test::kFailEndDoc);
  int job = start(dc);
  ASSERT_GT(job, 0);
  EXPECT_GT(EndPage(dc), 0);
  // Clears the error first, so that the code read after EndDoc can only have been set by that
  // call.
  SetLastError(0);
  EXPECT_LE(EndDoc(dc), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  // The surface is released even though the driver refused to end the document. Without that the
  // DC would stay stuck in a document and the start below would fail.
  EXPECT_EQ(r->calls.back(), "DisableSurface");
  EXPECT_FALSE(job_queued(u"Plain", DWORD(job)));
  // The DC is usable again.
  EXPECT_GT(start(dc), 0);
  EXPECT_GT(AbortDoc(dc), 0);
  DeleteDC(dc);
}

TEST_F(PrinterTest, AbortDocAndDeleteDcEndTheDocumentAsAborted) {
  Record* r = record(u"Plain");
  HDC dc = open(u"Plain");
  int job = start(dc);
  ASSERT_GT(job, 0);
  r->calls.clear();
  EXPECT_GT(AbortDoc(dc), 0);
  // There is no SendPage before EndDoc: the page that start opened is dropped, where a normal
  // EndDoc would send it.
  EXPECT_EQ(r->calls, (Calls{"EndDoc", "DisableSurface"}));
  // An abort reaches the driver through the same EndDoc entry as a normal end; this flag is the
  // only difference, and it is 0 in the normal case.
  EXPECT_EQ(r->end_doc_flags, FLONG(ED_ABORTDOC));
  EXPECT_FALSE(job_queued(u"Plain", DWORD(job)));
  // The abort closed both page and document, so the calls that need one fail as they would on a
  // fresh DC.
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);

  job = start(dc);
  r->calls.clear();
  // Deleting a DC with an open document aborts it first. The surface must be gone before the PDEV
  // it belongs to is disabled, and the job must not stay in the queue.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(r->calls, (Calls{"EndDoc", "DisableSurface", "DisablePDEV", "DisableDriver"}));
  EXPECT_FALSE(job_queued(u"Plain", DWORD(job)));
}

TEST_F(PrinterTest, OrderOfDocumentCallsIsEnforced) {
  HDC dc = open(u"Plain");
  DOCINFOW di{sizeof(DOCINFOW), u"doc", nullptr, nullptr, 0};
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(AbortDoc(dc), SP_ERROR);
  RECT r{0, 0, 4, 4};
  EXPECT_FALSE(FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH))));  // no surface before a document
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
  // Calls StartDocW directly because the start helper would open a page too, and the state between
  // document and page is needed here.
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_EQ(StartDocW(dc, &di), SP_ERROR);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  // A page is open at this point. ResetDC is accepted only between pages or outside a document,
  // since it would replace the surface that is being drawn on.
  EXPECT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(gdi_test::test_devmode(u"x").data())), nullptr);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

TEST_F(PrinterTest, EscapesReachTheDriverBeforeAndDuringADocument) {
  Record* r = record(u"Plain");
  HDC dc = open(u"Plain");
  int asked = gdi_test::kWriteEscape;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 1);
  // The driver got its own PDEV handle with the escape, although no surface exists before a
  // document starts.
  EXPECT_NE(r->escape_dhpdev, nullptr);
  asked = PASSTHROUGH;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr), 0);

  // Before StartDoc the driver has no job to write to.
  const char data[] = "encoding";
  // Starts at a value the driver would not report, so the 0 checked below must have been written
  // by the driver in spite of the failed write.
  DWORD count = 0xFFFF;
  EXPECT_EQ(ExtEscape(dc, gdi_test::kWriteEscape, 8, data, sizeof count, reinterpret_cast<LPSTR>(&count)), 0);
  EXPECT_FALSE(r->escape_write_ok);
  EXPECT_EQ(r->escape_write_error, DWORD(ERROR_SPL_NO_STARTDOC));
  EXPECT_EQ(count, 0u);

  int job = start(dc);
  // The length is 8, so the terminating zero of data is not sent. The same escape now returns 1
  // because the spooler has a job to take the bytes.
  EXPECT_EQ(ExtEscape(dc, gdi_test::kWriteEscape, 8, data, sizeof count, reinterpret_cast<LPSTR>(&count)), 1);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(Escape(dc, gdi_test::kWriteEscape, 3, "abc", nullptr), 1);
  // A negative input length is refused with -1, which differs from the 0 of a driver that
  // declines.
  EXPECT_EQ(ExtEscape(dc, gdi_test::kWriteEscape, -1, data, 0, nullptr), -1);
  EXPECT_GT(EndDoc(dc), 0);
  // Escape data goes to the job at once while the page is sent at its end, so it stands before the
  // page line. "encoding" appears once: the attempt made before StartDoc left nothing behind.
  EXPECT_EQ(spool_file(DWORD(job)), "start\nencodingabcpage \xFF\xFF\xFF\nend\n"s);
  DeleteDC(dc);
}

TEST_F(PrinterTest, ResetDcBetweenPagesHandsTheJobToANewDriverInstance) {
  Record* r = record(u"Plain");
  HDC dc = open(u"Plain");
  // Outside a document there is no surface to hand over.
  r->calls.clear();
  auto before = gdi_test::test_devmode(u"before", 0, 50, 40);
  EXPECT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(before.data())), dc);
  // The new PDEV is complete before ResetPDEV passes the state from old to new, and the old one is
  // disabled last. The driver itself stays loaded, so neither EnableDriver nor DisableDriver
  // appears.
  EXPECT_EQ(r->calls, (Calls{"EnablePDEV", "CompletePDEV", "ResetPDEV", "DisablePDEV"}));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 50);
  // A null devmode is refused and the DC keeps its 50 by 40 page, on which the document below
  // starts.
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
  int job = start(dc);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 100, 100};
  FillRect(dc, &all, blue);
  ASSERT_GT(EndPage(dc), 0);
  r->calls.clear();
  auto dm = gdi_test::test_devmode(u"reset", gdi_test::kBgrPalette, 32, 16);
  EXPECT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW*>(dm.data())), dc);
  // Inside a document the new instance also needs a surface before the handover and a StartDoc
  // after it. No EndDoc is sent, so the spooler job goes on, and only then are the old surface and
  // PDEV taken down.
  EXPECT_EQ(r->calls, (Calls{"EnablePDEV", "CompletePDEV", "EnableSurface", "ResetPDEV", "StartDoc", "DisableSurface",
                             "DisablePDEV"}));
  EXPECT_EQ(r->devmode_name, u"reset");
  EXPECT_EQ(r->job, DWORD(job));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 32);
  ASSERT_GT(StartPage(dc), 0);
  FillRect(dc, &all, blue);  // now on a blue-green-red page
  EXPECT_GT(EndDoc(dc), 0);
  // The second "start" comes from the new instance's StartDoc in the same job. The same blue brush
  // gives 00 00 FF on the first page and FF 00 00 on the second, so its colour is worked out again
  // for the palette of the new device.
  EXPECT_EQ(spool_file(DWORD(job)), "start\npage \x00\x00\xFF\nstart\npage \xFF\x00\x00\nend\n"s);
  DeleteObject(blue);
  DeleteDC(dc);
}

TEST_F(PrinterTest, HookedCallsReachTheDriverWithTheirArguments) {
  Record* r = record(u"Hooked");
  HDC dc = open(u"Hooked", gdi_test::kBgrPalette, 40, 30);
  ASSERT_GT(start(dc), 0);
  SURFOBJ* page = nullptr;
  {
    PageView v(r->surface);
    ASSERT_TRUE(v.valid());
  }
  HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
  RECT rc{2, 3, 12, 13};
  ASSERT_TRUE(FillRect(dc, &rc, brush));
  ASSERT_EQ(r->hooks.size(), 1u);
  const auto& fill = r->hooks[0];
  EXPECT_EQ(fill.name, "BitBlt");
  // fill refers to an element of hooks, so the surface pointer is copied out for the comparison
  // made after further calls have extended the list.
  page = fill.pso;
  // PATCOPY is 0xF0, repeated in both bytes because no mask separates foreground from background.
  // It reads no source, hence the null src below.
  EXPECT_EQ(fill.rop4, 0xF0F0u);
  EXPECT_EQ(fill.color, 0x112233u);  // blue-green-red palette: 0x00RRGGBB
  EXPECT_EQ(fill.src, nullptr);
  EXPECT_EQ(fill.dst.left, 2);
  EXPECT_EQ(fill.dst.bottom, 13);
  EXPECT_EQ(fill.clip_complexity, DC_RECT);  // the page, not the whole surface
  EXPECT_EQ(fill.clip_bounds.right, 40);
  EXPECT_EQ(fill.clip_bounds.bottom, 30);

  // A copy from a memory DC goes to DrvCopyBits, a stretch to DrvStretchBlt.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The choice of hook follows from the call: equal sizes with SRCCOPY give CopyBits, different
  // sizes give StretchBlt. The SRCINVERT copy below must take BitBlt, as CopyBits has no parameter
  // for a raster operation.
  EXPECT_TRUE(BitBlt(dc, 20, 5, 4, 4, mem, 0, 0, SRCCOPY));
  // Returns the previous mode, which for a new DC is the default BLACKONWHITE.
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
  EXPECT_TRUE(StretchBlt(dc, 20, 10, 8, 8, mem, 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(BitBlt(dc, 0, 0, 4, 4, mem, 1, 1, SRCINVERT));
  ASSERT_EQ(r->hooks.size(), 4u);
  EXPECT_EQ(r->hooks[1].name, "CopyBits");
  EXPECT_EQ(r->hooks[1].pso, page);
  EXPECT_TRUE(r->hooks[1].xlate);
  EXPECT_EQ(r->hooks[1].dst.left, 20);
  EXPECT_EQ(r->hooks[2].name, "StretchBlt");
  EXPECT_EQ(r->hooks[2].mode, ULONG(HALFTONE));
  EXPECT_EQ(r->hooks[2].dst.right, 28);
  EXPECT_EQ(r->hooks[2].src_rect.right, 4);
  EXPECT_EQ(r->hooks[3].name, "BitBlt");
  EXPECT_EQ(r->hooks[3].rop4, 0x6666u);
  EXPECT_EQ(r->hooks[3].src_point.x, 1);

  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc, 26, 0, u"Hi", 2));
  MoveToEx(dc, 1, 20, nullptr);
  EXPECT_TRUE(LineTo(dc, 30, 20));
  ASSERT_EQ(r->hooks.size(), 6u);
  EXPECT_EQ(r->hooks[4].name, "TextOut");
  EXPECT_EQ(r->hooks[4].text, u"Hi");
  EXPECT_EQ(r->hooks[4].color, 0x010203u);
  EXPECT_FALSE(r->hooks[4].opaque);
  EXPECT_EQ(r->hooks[5].name, "LineTo");
  EXPECT_EQ(r->hooks[5].dst.left, 1);
  EXPECT_EQ(r->hooks[5].dst.right, 30);
  // The default mix R2_COPYPEN is 13, or 0x0D, again given for both foreground and background.
  EXPECT_EQ(r->hooks[5].mode, 0x0D0Du);

  // A clip region reaches the driver as a complex clip.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(20, 20, 30, 30);
  // Two separate squares cannot be one rectangle, so the region is complex, and so is the clip
  // passed on.
  CombineRgn(a, a, b, RGN_OR);
  EXPECT_EQ(SelectClipRgn(dc, a), COMPLEXREGION);
  // One Rectangle makes two driver calls, the interior with the brush and then the outline with
  // the pen, which takes the count from 6 to 8.
  EXPECT_TRUE(Rectangle(dc, 0, 0, 40, 30));
  ASSERT_EQ(r->hooks.size(), 8u);
  EXPECT_EQ(r->hooks[6].name, "BitBlt");
  EXPECT_EQ(r->hooks[6].clip_complexity, DC_COMPLEX);
  EXPECT_EQ(r->hooks[7].name, "StrokePath");
  EXPECT_EQ(r->hooks[7].color, 0u);  // the black stock pen

  // The driver handed everything on: the fill is on the page.
  {
    PageView v(r->surface);
    // (11, 11) lies in the first fill, 2 to 12 by 3 to 13, and outside everything drawn later: the
    // clipped rectangle reaches only 0 to 10 and 20 to 30.
    EXPECT_EQ(v.px(11, 11), 0x112233u);
  }
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(brush);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
}

}  // namespace

namespace {

TEST_F(PrinterTest, BrushColoursReachTheDriverInThePalettesFormat) {
  struct Case {
    DWORD flags;
    ULONG expected;
  } cases[] = {{0, 0x332211}, {gdi_test::kBgrPalette, 0x112233}};
  for (const Case& k : cases) {
    // Both rounds use the same printer, and the single hook expected below means that calls from
    // the first round must not carry over into the second.
    Record* r = record(u"Hooked");
    HDC dc = open(u"Hooked", k.flags);
    ASSERT_GT(start(dc), 0);
    HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
    RECT rc{0, 0, 4, 4};
    ASSERT_TRUE(FillRect(dc, &rc, brush));
    ASSERT_EQ(r->hooks.size(), 1u);
    EXPECT_EQ(r->hooks[0].color, k.expected);
    {
      PageView v(r->surface);
      EXPECT_EQ(v.px(0, 0), k.expected);  // the colour's bytes in memory order
    }
    DeleteObject(brush);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
  }
}

}  // namespace
