// Cards printed by an application through the GDI on a printer whose driver is
// cpdgfx: the spooler's job streams are decoded record by record, planes and all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../planes/tests/test_files.h"
#include "gfx_fixture.h"
#include "win/errors.h"
#include "win/wingdi.h"
#include "zrt/paths.h"
#include "zrt/spooler.h"

namespace {

using gfx_test::Codes;
using gfx_test::JobHeaderOf;
using gfx_test::Record;
using spool_stream::kPlaneBytes;

// Bytes in one row of a plane, one byte to a dot.
constexpr int kRow = 1036;
// Right and bottom edges are exclusive, as FillRect takes them: this box covers columns 10 to 199
// and rows 10 to 99, which is 190 x 90 = 17100 dots. The black box covers 100 x 100 = 10000.
constexpr RECT kRedBox{10, 10, 200, 100};
constexpr RECT kBlackBox{300, 300, 400, 400};
constexpr COLORREF kRed = RGB(255, 0, 0);

// Offset of a dot in a plane's payload, rows first: row 10, column 10 is byte 10 * 1036 + 10 =
// 10370.
size_t Dot(int row, int column) { return static_cast<size_t>(row) * kRow + column; }

void Fill(HDC dc, RECT box, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  EXPECT_GT(FillRect(dc, &box, brush), 0);
  DeleteObject(brush);
}

// A red box and a black box on white.
void DrawCard(HDC dc, int) {
  Fill(dc, kRedBox, kRed);
  Fill(dc, kBlackBox, RGB(0, 0, 0));
}

// The records of `code` in a stream, in order.
std::vector<const Record*> All(const std::vector<Record>& records, uint32_t code) {
  // The pointers refer into the caller's vector, so they hold only while it lives unchanged.
  std::vector<const Record*> out;
  for (const Record& r : records)
    if (r.code == code) out.push_back(&r);
  return out;
}

// Every plane record has the card's plane size.
void ExpectPlaneSizes(const std::vector<Record>& records) {
  for (const Record& r : records) {
    // The plane codes form one unbroken range; job header, settings and end records fall outside
    // it and keep their own sizes.
    if (r.code >= spool_stream::kPlaneYellow && r.code <= spool_stream::kPlaneDerived) {
      EXPECT_EQ(r.payload.size(), kPlaneBytes) << "record " << r.code;
    }
  }
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A text LUT of four curves (yellow, magenta, cyan, black): value(curve, amount).
std::vector<uint8_t> TextLut(int (*value)(int curve, int amount)) {
  // Writes 4 x 256 = 1024 decimal numbers, curve after curve, separated by commas with a line
  // break after each sixteenth.
  std::string text;
  for (int curve = 0; curve < 4; ++curve)
    for (int v = 0; v < 256; ++v) text += std::to_string(value(curve, v)) + (v % 16 == 15 ? "\n" : ",");
  return {text.begin(), text.end()};
}

// Clears the whole field before copying, since view copy() writes no terminator. At most 259
// characters are taken, so the last element stays zero, and nothing of a longer earlier path is
// left behind.
void SetPath(WCHAR (&field)[260], std::u16string_view path) {
  std::fill(std::begin(field), std::end(field), 0);
  path.copy(field, 259);
}

// What one print job gave: the results of StartDoc and EndDoc, the error code read right after
// EndDoc, and the decoded spool stream. A job that never started leaves the zeros and an empty
// list.
struct Doc {
  int job = 0;
  int endDoc = 0;
  DWORD endDocError = 0;
  std::vector<Record> records;
};

// Prints through ordinary GDI calls on an installed printer. A test changes the job's settings
// through dm(), prints with Print() or with Open() and PrintDoc(), and then checks the returned
// records.
class AppPrint : public gfx_test::SpooledPrinterTest {
 protected:
  using Draw = std::function<void(HDC, int page)>;

  void SetUp() override {
    SpooledPrinterTest::SetUp();
    InstallPrinter(u"cpdgfx.dll");
  }

  cpd::DriverDevmode& dm() { return job_->Devmode; }

  // The device context is made from the settings as they stand at this call, so a test sets dm()
  // first.
  HDC Open() { return CreateDCW(u"WINSPOOL", kPrinter, nullptr, &job_->Devmode.dmPublic); }

  // StartDoc, `pages` pages drawn by `draw`, EndDoc; the job's records.
  static Doc PrintDoc(HDC dc, int pages, const Draw& draw) {
    Doc doc;
    const std::u16string name = u"card";
    DOCINFOW info{sizeof(DOCINFOW), name.c_str(), nullptr, nullptr, 0};
    doc.job = StartDocW(dc, &info);
    EXPECT_GT(doc.job, 0) << GetLastError();
    // EXPECT_GT records the failure but goes on, so the function itself has to leave before it
    // draws on a document that was not started.
    if (doc.job <= 0) return doc;
    for (int page = 0; page < pages; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      draw(dc, page);
      EXPECT_GT(EndPage(dc), 0);
    }
    // Cleared so that the code read after EndDoc cannot be one left by an earlier call; it is
    // fetched before the spooler is read, which could change it again.
    SetLastError(0);
    doc.endDoc = EndDoc(dc);
    doc.endDocError = GetLastError();
    doc.records = SpooledRecords(static_cast<DWORD>(doc.job));
    return doc;
  }

  // Opens a new device context for each job, so settings changed between two calls take effect in
  // the second. Tests that need two jobs on one context call PrintDoc() themselves.
  Doc Print(int pages, const Draw& draw = DrawCard) {
    HDC dc = Open();
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (!dc) return {};
    Doc doc = PrintDoc(dc, pages, draw);
    DeleteDC(dc);
    return doc;
  }

  // A Windows path under the root's C: drive, and its host file.
  static std::filesystem::path HostFile(std::u16string_view windowsPath) { return zrt::paths::to_host(windowsPath); }
};

// The smallest complete stream: job header (1), the yellow, magenta and cyan planes (129 to 131),
// the end of the side (243) and the end of the job (245).
TEST_F(AppPrint, OneSidedCard) {
  dm().Print_side = 16;
  dm().Side[0].Print_mode = 1;
  dm().CardFlags = 0x01 | 0x02;
  dm().Encode_magnetic = 17;
  dm().Encode_IC = 48;
  // Copies travel as a number in the header; the planes still appear just once in the stream.
  dm().dmPublic.dmCopies = 3;
  const Doc doc = Print(1);
  EXPECT_GT(doc.endDoc, 0);
  ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
  for (const Record& r : doc.records) EXPECT_EQ(r.value, 0u);
  const auto header = JobHeaderOf(doc.records[0]);
  EXPECT_EQ(header.copies, 3u);
  // The header's side mode is not simply Print_side: 16 becomes 17 with these settings, while the
  // two-sided job below keeps its 32.
  EXPECT_EQ(header.side_mode, 17);
  EXPECT_EQ(header.magnetic_option, 17);
  EXPECT_EQ(header.ic_option, 48);
  EXPECT_EQ(header.flags, spool_stream::kJobFlagTurnAfterLoad);
  ExpectPlaneSizes(doc.records);
  EXPECT_TRUE(doc.records[4].payload.empty());
  EXPECT_TRUE(doc.records[5].payload.empty());

  // Red light is yellow and magenta ink, no cyan; black is all three; white none.
  const auto& yellow = doc.records[1].payload;
  const auto& magenta = doc.records[2].payload;
  const auto& cyan = doc.records[3].payload;
  // The dots checked lie on the box's borders: (10, 10) is its first dot and (99, 199) its last,
  // while rows 9 and 100 are just outside. A shift by one dot or an inclusive edge would fail
  // here.
  EXPECT_EQ(yellow[Dot(10, 10)], 255);
  EXPECT_EQ(magenta[Dot(99, 199)], 255);
  EXPECT_EQ(cyan[Dot(10, 10)], 0);
  EXPECT_EQ(cyan[Dot(350, 350)], 255);
  EXPECT_EQ(yellow[Dot(9, 10)], 0);
  EXPECT_EQ(magenta[Dot(100, 199)], 0);
  // Yellow ink lies under both boxes, 17100 + 10000 = 27100 dots, and nowhere else at full
  // strength.
  EXPECT_EQ(std::count(yellow.begin(), yellow.end(), 255), 190 * 90 + 100 * 100);
}

TEST_F(AppPrint, TwoSidedCardsEndTheirSidesAndTheBackIsTurned) {
  dm().Print_side = 32;
  dm().CardFlags = 0x10;
  dm().Side[0].Print_mode = 3;
  dm().Side[0].Print_k_mode = 64;  // a separate K page: the front takes two pages
  dm().Side[1].Print_mode = 1;
  dm().Side[1].Print_rotate = 0;  // a landscape back is printed turned
  // One card (three pages) and the first page of the next.
  const Doc doc = Print(4);
  EXPECT_GT(doc.endDoc, 0);
  // Pages 1 and 2 make the first front: colour planes from one, K (132) from the other, then its
  // side end. Page 3 is the back. Page 4 starts another front whose K page never comes, yet that
  // side is still ended before the job's end record.
  EXPECT_EQ(Codes(doc.records),
            (std::vector<uint32_t>{1, 129, 130, 131, 132, 243, 129, 130, 131, 243, 129, 130, 131, 243, 245}));
  ASSERT_EQ(doc.records.size(), 15u);
  const auto header = JobHeaderOf(doc.records[0]);
  EXPECT_EQ(header.side_mode, 32);
  EXPECT_EQ(header.flags, spool_stream::kJobFlagBackFirst);
  ExpectPlaneSizes(doc.records);

  // The K page: black from the page's lightness, the black box solid.
  const auto& k = doc.records[4].payload;
  // One dot inside the black box and one on white paper, where no K may be printed.
  EXPECT_EQ(k[Dot(350, 350)], 255);
  EXPECT_EQ(k[Dot(500, 800)], 0);
  // The front is as drawn, the back turned by 180 degrees.
  EXPECT_EQ(doc.records[1].payload[Dot(10, 10)], 255);
  // A half turn moves byte n of the plane to kPlaneBytes - 1 - n. Record 6 is the back's yellow
  // plane, so the box corner that the front has at byte 10370 is looked for as far from the end,
  // and must be gone from its old place.
  EXPECT_EQ(doc.records[6].payload[kPlaneBytes - 1 - Dot(10, 10)], 255);
  EXPECT_EQ(doc.records[6].payload[Dot(10, 10)], 0);
}

TEST_F(AppPrint, PrintProcessorCheckSuppressesTheWholeJob) {
  dm().Side[0].Print_mode = 1;
  dm().dmPublic.dmCopies = 5;
  // The last member is the number of copies the print processor can make. With 1 against the 5
  // asked for, the job is suppressed: EndDoc fails and the spool stream stays empty. With 999 the
  // same job prints.
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 1}));
  const Doc suppressed = Print(2);
  EXPECT_EQ(suppressed.endDoc, SP_ERROR);
  EXPECT_EQ(suppressed.endDocError, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(suppressed.records.empty());

  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 999}));
  const Doc printed = Print(2);
  EXPECT_GT(printed.endDoc, 0);
  ASSERT_EQ(Codes(printed.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 129, 130, 131, 243, 245}));
  EXPECT_EQ(JobHeaderOf(printed.records[0]).copies, 5u);
}

// Prints the same drawing with both byte orders of the driver's surface and wants identical
// planes. The colours have three different channel values and the hue change touches red alone, so
// mixed-up red and blue would show in the result.
TEST_F(AppPrint, BlueGreenRedSurfacePrintsTheSameCard) {
  dm().Side[0].Print_mode = 1;
  dm().Color_flag = 1;
  dm().Color_hue_r = 40;  // acts on red only
  const auto draw = [](HDC dc, int) {
    Fill(dc, kRedBox, RGB(200, 40, 10));
    Fill(dc, kBlackBox, RGB(10, 40, 200));
  };
  const Doc rgb = Print(1, draw);
  dm().GfxColorOption = 1;  // the driver's surface holds blue, green, red
  const Doc bgr = Print(1, draw);
  ASSERT_EQ(Codes(bgr.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
  ASSERT_EQ(Codes(rgb.records), Codes(bgr.records));
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(rgb.records[i].payload == bgr.records[i].payload) << rgb.records[i].code;
  // Mostly-blue light is little yellow ink.
  EXPECT_LT(bgr.records[1].payload[Dot(350, 350)], 100);
  EXPECT_GT(bgr.records[3].payload[Dot(350, 350)], 200);
}

// One setting of a side's panels, the number of pages the application must draw for one card with
// it, and the plane codes expected between the job header and the side end.
struct PanelCase {
  const char* what;
  uint8_t mode, kMode, uvMode;
  int pages;  // one card
  std::vector<uint32_t> planes;
};

TEST_F(AppPrint, EveryPanelModeGivesThePlanesOfItsPasses) {
  // A K or UV mode of 64 takes that panel from a page of its own, so each one adds a page to the
  // card: YMCK+UV with both set to 64 needs three. The number of planes does not change with it.
  const std::vector<PanelCase> cases{
      {"YMC", 1, 17, 16, 1, {129, 130, 131}},
      {"K", 2, 17, 16, 1, {132}},
      {"YMCK, all black", 3, 32, 16, 1, {129, 130, 131, 132}},
      {"YMCK, black text only: no text, no K", 3, 17, 16, 1, {129, 130, 131}},
      {"YMCK, K page", 3, 64, 16, 2, {129, 130, 131, 132}},
      {"YMC+UV", 17, 17, 16, 1, {129, 130, 131, 135}},
      {"YMC+UV, UV page", 17, 17, 64, 2, {129, 130, 131, 135}},
      {"K+UV", 18, 17, 16, 1, {132, 135}},
      {"K+UV, UV page", 18, 17, 64, 2, {132, 135}},
      {"YMCK+UV", 19, 33, 16, 1, {129, 130, 131, 132, 135}},
      {"YMCK+UV, K and UV pages", 19, 64, 64, 3, {129, 130, 131, 132, 135}},
      {"unknown mode", 4, 17, 16, 1, {}},
  };
  for (const PanelCase& c : cases) {
    // Every field that a case depends on is set again, so that nothing carries over from the case
    // before.
    dm().Print_side = 16;
    dm().Side[0].Print_mode = c.mode;
    dm().Side[0].Print_k_mode = c.kMode;
    dm().Side[0].UV_mode = c.uvMode;
    const Doc doc = Print(c.pages);
    std::vector<uint32_t> expected{1};
    expected.insert(expected.end(), c.planes.begin(), c.planes.end());
    // Side end and job end follow in every case, even for the unknown mode, which gives no plane
    // at all.
    expected.insert(expected.end(), {243, 245});
    EXPECT_EQ(Codes(doc.records), expected) << c.what;
    ExpectPlaneSizes(doc.records);
    for (const Record* uv : All(doc.records, spool_stream::kPlaneUv)) {
      EXPECT_EQ(uv->value, 0x100u) << c.what << ": position 1, one film panel";
      // A separate UV page: full UV but on the no-printing colour (black).
      if (c.uvMode == 64) {
        EXPECT_EQ(uv->payload[Dot(500, 800)], 255) << c.what;
        EXPECT_EQ(uv->payload[Dot(350, 350)], 0) << c.what;
        // The UV strength follows the lightness of the drawn colour: white gives 255, black 0, and
        // pure red 30 percent, which integer division makes 7650 / 100 = 76.
        EXPECT_EQ(uv->payload[Dot(50, 50)], 30 * 255 / 100) << c.what;
      } else {
        // Without a UV page or image the plane is still written at full size, but every byte of it
        // is zero.
        EXPECT_EQ(std::count(uv->payload.begin(), uv->payload.end(), 0), kPlaneBytes) << c.what;
      }
    }
  }
}

TEST_F(AppPrint, PortraitPagesLieAQuarterTurnInThePlane) {
  dm().Side[0].Print_mode = 1;
  dm().Orientation = DMORIENT_PORTRAIT;
  // The orientation is set in the driver's own field and in the public DEVMODE, where the
  // DM_ORIENTATION bit marks the member as given.
  dm().dmPublic.dmOrientation = DMORIENT_PORTRAIT;
  dm().dmPublic.dmFields |= DM_ORIENTATION;
  const Doc doc = Print(1, [](HDC dc, int) {
    Fill(dc, RECT{0, 0, 1, 1}, kRed);      // top left
    Fill(dc, RECT{663, 0, 664, 1}, kRed);  // top right
  });
  ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
  const auto& yellow = doc.records[1].payload;
  ASSERT_EQ(yellow.size(), kPlaneBytes);
  // The page's top edge runs down the plane's first column, so its two ends, page columns 0 and
  // 663, are found at rows 0 and 663 of column 0. The count of two rules out stray dots.
  EXPECT_EQ(yellow[Dot(663, 0)], 255);
  EXPECT_EQ(yellow[0], 255);
  EXPECT_EQ(std::count(yellow.begin(), yellow.end(), 255), 2);
}

TEST_F(AppPrint, PrinterSettingsPrecedeThePlanesOfEveryPage) {
  dm().Side[0].Print_mode = 1;
  dm().Printer_flag = 1;
  // Sets every byte from the first level to the last speed to 255; the + 1 is there because the
  // end of the range is exclusive. It relies on these fields standing next to each other. The
  // payload below shows values only for what is set afterwards.
  std::fill(&dm().Printer_ymc_level, &dm().Printer_uv_speedB + 1, BYTE{255});
  dm().Printer_k_level = 7;
  dm().Printer_rt_speedA = 2;
  dm().Laminate_mode = 3;
  const Doc doc = Print(2);
  ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 192, 129, 130, 131, 243, 192, 129, 130, 131, 243, 245}));
  EXPECT_EQ(doc.records[1].payload, (std::vector<BYTE>{'F', 2, 1, 7, 'M', 2, 1, 3, 200, 2, 1, 3}));
  // Record 6 is the second page's settings record, repeated in full and not only where something
  // changed.
  EXPECT_EQ(doc.records[6].payload, doc.records[1].payload);
}

// The pattern file of the security plane, as the driver's system folder holds it.
std::filesystem::path PatternFile() {
  return zrt::paths::to_host(u"C:\\Windows\\System32\\SPOOL\\DRIVERS\\X64\\3\\cpdhelp.ks");
}

TEST_F(AppPrint, DerivedPlaneTakesThePatternFileWhenThereIsOne) {
  dm().Side[0].Print_mode = 3;
  dm().Side[0].Print_k_mode = 32;
  dm().Side[0].Print_ksec = 1;
  // Printed before the pattern file is written. The derived plane (136) then comes from the black
  // on the page alone: full in the black box, zero at the first dot.
  const Doc without = Print(1);
  ASSERT_EQ(Codes(without.records), (std::vector<uint32_t>{1, 129, 130, 131, 132, 136, 243, 245}));
  const auto& derived = without.records[5].payload;
  ASSERT_EQ(derived.size(), kPlaneBytes);
  EXPECT_EQ(derived[Dot(350, 350)], 255);
  EXPECT_EQ(derived[0], 0);

  WriteFile(PatternFile(), std::vector<uint8_t>(10, 0x01));
  const Doc with = Print(1);
  ASSERT_EQ(Codes(with.records), Codes(without.records));
  const auto& patterned = with.records[5].payload;
  // The file has only ten bytes: they fill the first ten dots of the plane and the eleventh stays
  // zero. The black box, which starts far behind them, is still laid over the pattern.
  EXPECT_EQ(std::vector<uint8_t>(patterned.begin(), patterned.begin() + 11),
            (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(patterned[Dot(350, 350)], 255);

  // Without black on the page there is neither K nor its derived plane.
  const Doc white = Print(1, [](HDC dc, int) { Fill(dc, kRedBox, kRed); });
  EXPECT_EQ(Codes(white.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
}

TEST_F(AppPrint, UvImagesAndAreasOfTheFirstPass) {
  // A white 24-bit image of 4 x 2 pixels at page column 20, row 30.
  using cpd::planes::testing::MakeBmp;
  // Four pixels of three bytes make 12 bytes, already a multiple of four, so the BMP row needs no
  // padding.
  const std::vector<uint8_t> whiteRow(12, 0xFF);
  WriteFile(HostFile(u"C:\\Cards\\uv.bmp"), MakeBmp(4, 2, 24, {}, {whiteRow, whiteRow}));
  dm().Side[0].Print_mode = 17;
  dm().Side[0].UV_mode = 18;
  dm().Side[0].UV_position = 2;
  dm().UV_print = 2;
  auto& image = dm().UV_image[0];
  image.rc = 1;
  SetPath(image.file, u"C:\\Cards\\uv.bmp");
  image.left = 20;
  image.top = 30;
  image.side = 1;
  // An energy area and a cleared area.
  dm().Area_flag = 1;
  // Left 600, top 200, 50 wide and 40 high: an energy area over columns 600 to 649. The next one
  // is 20 x 20 dots at column 100, row 50, inside the red box, where its clearing can be seen.
  dm().Area[0] = {1, 600, 200, 50, 40, 1, 1};
  dm().Area[1] = {1, 100, 50, 20, 20, 2, 1};
  const Doc doc = Print(1);
  ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 129, 130, 131, 135, 134, 243, 245}));
  ExpectPlaneSizes(doc.records);

  const Record& uv = doc.records[4];
  // The value carries the UV position in its second byte, here 2, which makes 0x201 together with
  // the low byte of 1.
  EXPECT_EQ(uv.value, 2u << 8 | 1u);
  EXPECT_EQ(uv.payload[Dot(30, 20)], 255);
  EXPECT_EQ(uv.payload[Dot(31, 23)], 255);
  // The image's 4 x 2 white pixels are the only full dots, so it was neither scaled nor repeated.
  EXPECT_EQ(std::count(uv.payload.begin(), uv.payload.end(), 255), 8);

  // The energy rows start 8 above the area's top, first at the first level.
  const auto& energy = doc.records[5].payload;
  // The area's top is 200, so its first energy row is 200 - 8 = 192. Row 191 and column 650 lie
  // just outside and must be zero.
  EXPECT_EQ(energy[Dot(192, 600)], dm().Area_a1_lv1);
  EXPECT_EQ(energy[Dot(191, 600)], 0);
  EXPECT_EQ(energy[Dot(192, 650)], 0);
  // The YMCK area is cleared exactly: the red box has a hole there.
  const auto& yellow = doc.records[1].payload;
  // The hole spans rows 50 to 69 and columns 100 to 119: both its corners are clear, while the dot
  // below (row 70) and the dot to the left (column 99) keep their yellow.
  EXPECT_EQ(yellow[Dot(50, 100)], 0);
  EXPECT_EQ(yellow[Dot(69, 119)], 0);
  EXPECT_EQ(yellow[Dot(70, 119)], 255);
  EXPECT_EQ(yellow[Dot(50, 99)], 255);
}

TEST_F(AppPrint, TextLutMapsEachInkThroughItsCurve) {
  // Yellow becomes 7 everywhere, magenta stays, cyan becomes 9.
  const std::u16string path = u"C:\\Luts\\text.lut";
  WriteFile(HostFile(path), TextLut([](int curve, int v) {
              return curve == 0 ? 7 : curve == 1 ? v : curve == 2 ? 9 : 0;
            }));
  dm().Side[0].Print_mode = 1;
  dm().LUT_flag = 1;
  dm().LUT_index = 15;
  // The path goes into the slot that LUT_index selects. The driver is given the Windows path,
  // while the test wrote the file through its host path.
  SetPath(dm().LUT_file[15], path);
  const Doc doc = Print(1);
  ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 129, 130, 131, 243, 245}));
  const auto& yellow = doc.records[1].payload;
  const auto& magenta = doc.records[2].payload;
  const auto& cyan = doc.records[3].payload;
  // A curve also maps the amount 0, so white paper gets ink as well and the constant fills the
  // whole plane. Magenta's curve returns its input, so box and paper keep 255 and 0.
  EXPECT_EQ(std::count(yellow.begin(), yellow.end(), 7), kPlaneBytes);
  EXPECT_EQ(std::count(cyan.begin(), cyan.end(), 9), kPlaneBytes);
  EXPECT_EQ(magenta[Dot(10, 10)], 255);
  EXPECT_EQ(magenta[Dot(0, 0)], 0);
}

struct BadFileCase {
  const char* what;
  bool uvImage;                  // else a LUT
  std::vector<uint8_t> content;  // empty: no file
  uint64_t size = 0;             // the file made this long (sparse), when given
  uint32_t code;
};

TEST_F(AppPrint, BadFilesGiveTheFileErrorRecordAndNothingMoreForTheJob) {
  using cpd::planes::testing::MakeBmp;
  // The first bytes of a LUT file, then zeros up to 16. With its size of 0x3000010, these 16 bytes
  // and 0x3000000 more, the file passes a check of its length and must be refused for its content.
  std::vector<uint8_t> badHeader{'L', 'U', 'T', '2', '5', 0};
  badHeader.resize(16);
  std::vector<uint8_t> textTooLong(16385, '1');
  std::vector<uint8_t> shortPixels =
      MakeBmp(8, 8, 24, {}, std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(24)));
  // Eight rows of 24 bytes make 192 bytes of pixels; 40 fewer leave 152, less than the header's 8
  // x 8 size calls for.
  shortPixels.resize(shortPixels.size() - 40);
  std::vector<uint8_t> notBmp = MakeBmp(1, 1, 24, {}, {{0, 0, 0}});
  notBmp[0] = 'X';
  // A missing file and an unusable one have different codes, and so do LUTs and UV images, which
  // gives four codes in all.
  const std::vector<BadFileCase> cases{
      {"missing LUT", false, {}, 0, 0xEFFFD000},
      {"LUT of 15 bytes", false, std::vector<uint8_t>(15, 'L'), 0, 0xEFFFCFFF},
      {"text LUT too long", false, textTooLong, 0, 0xEFFFCFFF},
      {"binary LUT of the right size without its header", false, badHeader, 0x3000010, 0xEFFFCFFF},
      {"missing UV image", true, {}, 0, 0xEFFFCFFC},
      {"UV image that is no BMP", true, notBmp, 0, 0xEFFFCFFB},
      {"UV image with short pixel data", true, shortPixels, 0, 0xEFFFCFFB},
  };
  const std::u16string path = u"C:\\Cards\\Settings\\file.bin";
  const auto host = HostFile(path);
  const cpd::DriverDevmode initial = dm();
  for (const BadFileCase& c : cases) {
    // The file of the previous case must go, or the cases for a missing file would find it.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(host);
    if (!c.content.empty()) WriteFile(host, c.content);
    if (c.size) std::filesystem::resize_file(host, c.size);

    // LUT cases and image cases switch on different settings, so each starts again from the
    // untouched ones.
    dm() = initial;
    dm().Side[0].Print_mode = 17;
    dm().Printer_flag = 1;
    std::fill(&dm().Printer_ymc_level, &dm().Printer_uv_speedB + 1, BYTE{255});
    dm().Printer_k_level = 9;
    if (c.uvImage) {
      // A good image first, then the bad one: the bad one is reported.
      const std::u16string good = u"C:\\Cards\\good.bmp";
      WriteFile(HostFile(good), MakeBmp(1, 1, 24, {}, {{0xFF, 0xFF, 0xFF}}));
      dm().Side[0].UV_mode = 18;
      dm().UV_image[0].rc = dm().UV_image[1].rc = 1;
      dm().UV_image[0].side = dm().UV_image[1].side = 1;
      SetPath(dm().UV_image[0].file, good);
      SetPath(dm().UV_image[1].file, path);
    } else {
      dm().LUT_flag = 1;
      dm().LUT_index = 5;
      SetPath(dm().LUT_file[5], path);
    }
    // The context is kept open for two jobs, to show that a file error ends with its own job.
    HDC dc = Open();
    ASSERT_NE(dc, nullptr) << c.what;
    // Two cards: the first page reports the file, the second writes only its side end.
    const Doc doc = PrintDoc(dc, 2, DrawCard);
    EXPECT_GT(doc.endDoc, 0) << c.what;
    // Page one gives its settings (192), the file error (208) and its side end. Page two gives
    // neither settings nor a second error. EndDoc succeeds all the same: the failure is reported
    // in the stream, not to the application.
    ASSERT_EQ(Codes(doc.records), (std::vector<uint32_t>{1, 192, 208, 243, 243, 245})) << c.what;
    const Record& error = doc.records[2];
    // Checked with ASSERT because the memcpy below reads this many bytes from the payload.
    ASSERT_EQ(error.payload.size(), sizeof(spool_stream::FileErrorRecord)) << c.what;
    spool_stream::FileErrorRecord record{};
    std::memcpy(&record, error.payload.data(), sizeof record);
    EXPECT_EQ(record.error, c.code) << c.what;
    EXPECT_EQ(std::u16string(record.path), path) << c.what;
    EXPECT_TRUE(std::all_of(std::begin(record.reserved), std::end(record.reserved), [](uint8_t b) { return b == 0; }))
        << c.what;

    // The next job on the same device context starts afresh: with the file
    // mended (or no file asked for) its pages have their planes again.
    WriteFile(host, c.uvImage ? MakeBmp(1, 1, 24, {}, {{0xFF, 0xFF, 0xFF}}) : TextLut([](int, int v) { return v; }));
    const Doc next = PrintDoc(dc, 1, DrawCard);
    EXPECT_EQ(Codes(next.records), (std::vector<uint32_t>{1, 192, 129, 130, 131, 135, 243, 245})) << c.what;
    DeleteDC(dc);
  }
}

}  // namespace
