// The plane builder of a record: what it takes from the DEVMODE, the small
// records it writes, and when a page writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "gfx_fixture.h"
#include "plane_settings.h"
#include "zrt/paths.h"

namespace {

using gfx_test::Codes;
using gfx_test::Decode;
using gfx_test::Record;
using namespace cpdgfx;

// Global because the write hook is a plain function pointer and has no way to receive the fixture.
std::vector<BYTE> written;

// Takes every write whole, so the builder never has to continue a short write here.
BOOL CaptureWritePrinter(HANDLE, LPVOID data, DWORD length, LPDWORD done) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  written.insert(written.end(), bytes, bytes + length);
  *done = length;
  return TRUE;
}

// A record with a white page surface of its own, its writes captured.
class PageRecords : public gfx_test::PdevTest {
 protected:
  void SetUp() override {
    PdevTest::SetUp();
    written.clear();
    // Replaced before anything is built, and reset with null in TearDown so that the capture does
    // not stay in place for later tests.
    SetWritePrinter(&CaptureWritePrinter);
    dm().Print_side = 16;
    dm().Side[0].Print_mode = 1;
    Prepare();
  }
  void TearDown() override {
    SetWritePrinter(nullptr);
    PdevTest::TearDown();
  }
  // The surface for the record's current settings.
  void Prepare() {
    // The order matters: the layout is computed from the rebuilt record, and the buffer is sized
    // from the layout. Assigning may move the buffer, so SurfaceBits is taken again each time. A
    // test that changes a field the geometry or colour format depends on has to call this again,
    // which also wipes the drawn pixels to white.
    Rebuild();
    const BandLayout layout = LayOutBands(*pdev_, 1);
    SelectBand(*pdev_, 0);
    bits_.assign(static_cast<size_t>(layout.stride) * layout.height * kLayerCount, 0xFF);
    pdev_->SurfaceBits = bits_.data();
    pdev_->ScanLineLength = layout.stride;
    pdev_->PassCounter = 1;
  }
  // The bytes are stored in the order given, so the caller has to match the surface's colour
  // order. With a stride of 3108, pixel (5, 2) starts at byte 2 * 3108 + 15 = 6231. Only the first
  // layer is reached, and the position is not checked.
  void SetPixel(int x, int y, std::array<BYTE, 3> bytes) {
    std::copy(bytes.begin(), bytes.end(), bits_.begin() + y * pdev_->ScanLineLength + 3 * x);
  }
  std::vector<Record> Build() {
    // Cleared so that the result holds the records of this page alone.
    written.clear();
    BuildPagePlanes(*pdev_);
    return Decode(written);
  }

  std::vector<BYTE> bits_;
};

TEST_F(PageRecords, BlueGreenRedSurfacesGiveTheSamePlanes) {
  SetPixel(5, 2, {255, 0, 0});  // red on a red-green-blue surface
  const auto rgb = Build();
  ASSERT_EQ(Codes(rgb), (std::vector<uint32_t>{129, 130, 131}));

  dm().GfxColorOption = 1;
  // The surface must be made anew for the changed colour order; this also removes the first pixel,
  // leaving a white page to draw on.
  Prepare();
  ASSERT_EQ(pdev_->ColorFormat, 3u);
  SetPixel(5, 2, {0, 0, 255});  // the same red, blue byte first
  const auto bgr = Build();
  ASSERT_EQ(Codes(bgr), Codes(rgb));
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(bgr[i].payload, rgb[i].payload) << bgr[i].code;
  // A plane has one byte per dot and 1036 dots per line, so the pixel is at 2 * 1036 + 5 = 2077.
  // Red needs full yellow and no cyan, which shows that the planes are right and not merely equal.
  EXPECT_EQ(bgr[0].payload[2 * 1036 + 5], 255);  // yellow ink
  EXPECT_EQ(bgr[2].payload[2 * 1036 + 5], 0);    // no cyan
}

TEST_F(PageRecords, PagesThatWriteNothing) {
  SetPixel(0, 0, {0, 0, 0});
  dm().Printer_flag = 1;
  dm().Printer_k_level = 4;
  // The page does write its settings record and three planes when nothing stops it. Without this
  // check the empty results below could have another cause.
  ASSERT_EQ(Codes(Build()), (std::vector<uint32_t>{192, 129, 130, 131}));

  struct Case {
    const char* what;
    std::function<void(PageRecords&)> set;
  };
  const std::vector<Case> cases{
      {"output suppressed", [](PageRecords& t) { t.pdev_->NoOutput = 1; }},
      {"no sides printed", [](PageRecords& t) { t.dm().Print_side = 0; }},
      {"a file failed earlier in the job", [](PageRecords& t) { t.dm().GfxRunFlag = 1; }},
      {"a paper without geometry", [](PageRecords& t) { t.dm().CardPaperId = 12345; }},
      {"no surface bits", [](PageRecords& t) { t.pdev_->SurfaceBits = nullptr; }},
  };
  for (const Case& c : cases) {
    // The copy covers the DEVMODE only. NoOutput and SurfaceBits lie outside it and are put back
    // by hand at the end of each round.
    const cpd::DriverDevmode saved = dm();
    c.set(*this);
    EXPECT_TRUE(Build().empty()) << c.what;
    dm() = saved;
    pdev_->NoOutput = 0;
    pdev_->SurfaceBits = bits_.data();
  }
}

TEST_F(PageRecords, FailingUvImageIsReportedWithItsEntry) {
  dm().Side[0].Print_mode = 17;
  dm().Side[0].UV_mode = 18;
  // Three entries are switched on but the missing file is given to entry 2, so the reported index
  // has to come from the entry that failed and not from the first one in use.
  for (int n : {0, 1, 2}) {
    dm().UV_image[n].rc = 1;
    dm().UV_image[n].side = 1;
  }
  const std::u16string missing = u"C:\\Cards\\missing.bmp";
  // copy() adds no terminator; the name ends at the zeros that the field already holds.
  missing.copy(dm().UV_image[2].file, missing.size());
  const auto records = Build();
  // The error record replaces the page: no plane is written with it. GfxRunFlag then keeps the
  // later pages of the job from writing anything.
  ASSERT_EQ(Codes(records), (std::vector<uint32_t>{208}));
  EXPECT_EQ(dm().UvErrorIndex, 2u);
  EXPECT_EQ(dm().GfxRunFlag, 1);
  spool_stream::FileErrorRecord record{};
  ASSERT_EQ(records[0].payload.size(), sizeof record);
  std::memcpy(&record, records[0].payload.data(), sizeof record);
  EXPECT_EQ(record.error, 0xEFFFCFFCu);
  EXPECT_EQ(std::u16string(record.path), missing);

  // The job's end clears the flag: the next job prints.
  WriteJobEnd(*pdev_);
  EXPECT_EQ(dm().GfxRunFlag, 0);
}

TEST_F(PageRecords, FileErrorPathIsTakenBoundedFromTheChosenEntry) {
  // A path field filled to its end without a terminator is cut to 259 characters.
  std::fill(std::begin(dm().LUT_file[3]), std::end(dm().LUT_file[3]), u'x');
  // The third argument picks the table: false takes the path from LUT_file, true from UV_image.
  auto record = FileErrorOf(dm(), 0xEFFFCFFE, false, 3);
  EXPECT_EQ(record.error, 0xEFFFCFFEu);
  EXPECT_EQ(std::u16string(record.path), std::u16string(259, u'x'));
  // An index outside the tables names no file.
  for (int index : {-1, 16}) EXPECT_EQ(FileErrorOf(dm(), 1, false, index).path[0], 0) << index;
  // UV_image has 8 entries, so 7 is its last valid index, while the 16 entries of LUT_file end at
  // 15.
  for (int index : {-1, 8}) EXPECT_EQ(FileErrorOf(dm(), 1, true, index).path[0], 0) << index;
}

TEST_F(PageRecords, PlaneSettingsComeFromTheirDevmodeFields) {
  auto& d = dm();
  d.Print_side = 32;
  // Clearing the side first leaves only the values set below. Fields of one group get different
  // numbers, such as gammas 11, 12 and 13, so that two swapped in the copy would show.
  d.Side[0] = {};
  d.Side[0].Print_mode = 19, d.Side[0].Print_k_mode = 33, d.Side[0].UV_mode = 17;
  d.Side[0].Print_rotate = 1, d.Side[0].Print_ksec = 1, d.Side[0].UV_backcolor = 0x123456;
  d.Side[1].Print_mode = 2, d.Side[1].Print_k_mode = 64, d.Side[1].UV_mode = 64;
  d.Side[1].Print_rotate = 0, d.Side[1].Print_ksec = 0, d.Side[1].UV_backcolor = 0x654321;
  d.Area_flag = 1;
  // The values follow the order rc, left, top, width, height, plane, side. The negative left edge
  // has to keep its sign.
  d.Area[7] = {1, -3, 4, 5, 6, 2, 2};
  d.Area_a1_lv1 = 200, d.Area_a1_lv2 = 150, d.Area_a1_lv3 = 100;
  d.Color_flag = 1;
  d.Color_brightness = -5, d.Color_contrast = 6, d.Color_gamma_r = 11, d.Color_gamma_g = 12, d.Color_gamma_b = 13;
  d.Color_hue_r = -14, d.Color_hue_g = 15, d.Color_hue_b = -16;
  d.LUT_flag = 1;
  d.LUT_index = 4;
  const std::u16string lut = u"C:\\Luts\\card.lut";
  lut.copy(d.LUT_file[4], lut.size());
  d.Dither_adjust[0] = 21, d.Dither_adjust[1] = 22, d.Dither_adjust[2] = 23;
  d.UV_image[3] = {};
  d.UV_image[3].rc = 1, d.UV_image[3].left = 7, d.UV_image[3].top = 8, d.UV_image[3].side = 2;
  const std::u16string image = u"C:\\Cards\\mark.bmp";
  image.copy(d.UV_image[3].file, image.size());

  const cpd::planes::PageSettings s = PlaneSettingsOf(d);
  EXPECT_EQ(s.card.print_side, 32);
  EXPECT_EQ(s.card.front.mode, 19);
  EXPECT_EQ(s.card.front.k_mode, 33);
  EXPECT_EQ(s.card.front.uv_mode, 17);
  EXPECT_EQ(s.card.front.rotate, 1u);
  EXPECT_EQ(s.card.front.ksec, 1u);
  EXPECT_EQ(s.card.front.backcolor, 0x123456u);
  EXPECT_EQ(s.card.back.mode, 2);
  EXPECT_EQ(s.card.back.k_mode, 64);
  EXPECT_EQ(s.card.back.uv_mode, 64);
  EXPECT_EQ(s.card.back.backcolor, 0x654321u);
  EXPECT_EQ(s.card.area_flag, 1u);
  const auto& area = s.areas.areas[7];
  EXPECT_EQ((std::array<int32_t, 7>{area.rc, area.left, area.top, area.width, area.height, area.plane, area.side}),
            (std::array<int32_t, 7>{1, -3, 4, 5, 6, 2, 2}));
  EXPECT_EQ(s.areas.a1_lv1, 200u);
  EXPECT_EQ(s.areas.a1_lv2, 150u);
  EXPECT_EQ(s.areas.a1_lv3, 100u);
  EXPECT_EQ(s.color_flag, 1u);
  EXPECT_EQ(s.color.brightness, -5);
  EXPECT_EQ(s.color.contrast, 6);
  EXPECT_EQ((std::array<uint32_t, 3>{s.color.gamma_r, s.color.gamma_g, s.color.gamma_b}),
            (std::array<uint32_t, 3>{11, 12, 13}));
  EXPECT_EQ((std::array<int32_t, 3>{s.color.hue_r, s.color.hue_g, s.color.hue_b}),
            (std::array<int32_t, 3>{-14, 15, -16}));
  EXPECT_EQ(s.lut_flag, 1u);
  EXPECT_EQ(s.lut.index, 4);
  ASSERT_NE(s.lut.file(), nullptr);
  // Paths stand in the DEVMODE in Windows form and reach the plane builder converted to the host's
  // form.
  EXPECT_EQ(*s.lut.file(), zrt::paths::to_host(lut).string());
  EXPECT_EQ(s.dither_adjust, (std::array<uint32_t, 3>{21, 22, 23}));
  const auto& entry = s.uv_images[3];
  EXPECT_EQ(entry.rc, 1u);
  EXPECT_EQ(entry.file, zrt::paths::to_host(image).string());
  EXPECT_EQ(entry.left, 7u);
  EXPECT_EQ(entry.top, 8u);
  EXPECT_EQ(entry.side, 2u);
  // The test sets no field for this path, so a change of the driver directory or the file name has
  // to be made here as well.
  EXPECT_EQ(s.security_pattern,
            zrt::paths::to_host(u"C:\\Windows\\System32\\SPOOL\\DRIVERS\\X64\\3\\cpdhelp.ks").string());

  // An index outside the table chooses no file.
  d.LUT_index = 16;
  EXPECT_EQ(PlaneSettingsOf(d).lut.file(), nullptr);
}

struct SettingsCase {
  const char* what;
  std::function<void(cpd::DriverDevmode&)> set;
  // Each item is four bytes, with the value last. The expected bytes also fix the order in which
  // the items are written.
  std::vector<BYTE> items;  // id, 2, 1, value ...
};

TEST_F(PageRecords, PrinterSettingItemsByTheirConditions) {
  // Brings a DEVMODE to a state that yields no items. 255 means not set for the printer settings,
  // the retry, the coercivity and the lamination, while security and wait use 0. Encode_sequence
  // is the odd one: 1 yields no item and 0 does.
  auto none = [](cpd::DriverDevmode& d) {
    // Fills the settings as one run of bytes, which relies on these fields lying next to each
    // other in the DEVMODE.
    std::fill(&d.Printer_ymc_level, &d.Printer_uv_speedB + 1, BYTE{255});
    d.Encode_magnetic = d.Encode_IC = 0;
    d.Encode_retry = d.Encode_coercivity = 255;
    d.Encode_security = d.Encode_wait = 0;
    d.Encode_sequence = 1;
    d.Unit_mg_iso = d.Unit_ms_jis = 0;
    d.Laminate_mode = 255;
    d.Printer_flag = 1;
    d.Print_side = 16;
  };
  const std::vector<SettingsCase> cases{
      {"nothing set", [](cpd::DriverDevmode&) {}, {}},
      {"every printer setting in order",
       [](cpd::DriverDevmode& d) {
         BYTE v = 0;
         // The fields get 0 to 14 in the order in which their items are written. Printer_rt_speedA
         // and Printer_rt_speedB are sent as 5 minus the value in one byte, so 9 becomes 252 and
         // 10 becomes 251; the others go out unchanged.
         for (BYTE* f : {&d.Printer_ymc_level, &d.Printer_k_level, &d.Printer_sp1_level, &d.Printer_sp2_level,
                         &d.Printer_k_fine, &d.Printer_mg_print, &d.Printer_rt_standby, &d.Printer_back_cool,
                         &d.Printer_rt_temp, &d.Printer_rt_speedA, &d.Printer_rt_speedB, &d.Printer_uv_speedA,
                         &d.Printer_uv_speedB, &d.Printer_cd_temp, &d.Printer_cd_speed})
           *f = v++;
       },
       {'H', 2, 1,   0,  'F', 2, 1,   1,  'J', 2, 1,   2,  'K', 2, 1,   3, 'G', 2,           1,   4, 'U', 2,
        1,   5, 'V', 2,  1,   6, '_', 2,  1,   7, 'L', 2,  1,   8, 'M', 2, 1,   5 - 9 + 256, 'N', 2, 1,   5 - 10 + 256,
        ']', 2, 1,   11, '^', 2, 1,   12, 'O', 2, 1,   13, 'P', 2, 1,   14}},
      {"printer settings off", [](cpd::DriverDevmode& d) { d.Printer_flag = 0, d.Printer_k_level = 3; }, {}},
      {"no sides printed", [](cpd::DriverDevmode& d) { d.Print_side = 0, d.Printer_k_level = 3; }, {}},
      {"magnetic encoding, ISO unit",
       [](cpd::DriverDevmode& d) {
         // Both unit flags are on, yet only one coercivity item comes out, with id 42. The JIS id
         // 41 is used only when the ISO flag is off.
         d.Encode_magnetic = 16, d.Encode_retry = 2, d.Encode_coercivity = 1, d.Unit_mg_iso = 1, d.Unit_ms_jis = 1;
         d.Encode_security = 3, d.Encode_sequence = 0, d.Encode_wait = 4;
       },
       {'(', 2, 1, 2, 42, 2, 1, 1, 240, 2, 1, 3, 241, 2, 1, 0, 242, 2, 1, 4}},
      {"magnetic encoding, JIS unit only",
       [](cpd::DriverDevmode& d) { d.Encode_magnetic = 17, d.Encode_coercivity = 0, d.Unit_ms_jis = 1; },
       {41, 2, 1, 0}},
      {"magnetic encoding, no unit: no coercivity",
       [](cpd::DriverDevmode& d) { d.Encode_magnetic = 16, d.Encode_coercivity = 0; },
       {}},
      {"encoding settings without magnetic encoding",
       [](cpd::DriverDevmode& d) { d.Encode_retry = 2, d.Encode_security = 3, d.Encode_sequence = 0; },
       {}},
      {"IC encoding waits", [](cpd::DriverDevmode& d) { d.Encode_IC = 16, d.Encode_wait = 5; }, {242, 2, 1, 5}},
      {"laminate, also without sides",
       [](cpd::DriverDevmode& d) { d.Print_side = 0, d.Laminate_mode = 0; },
       {200, 2, 1, 0}},
  };
  for (const SettingsCase& c : cases) {
    // Each case works on its own copy, so the fixture's DEVMODE stays as it was.
    cpd::DriverDevmode d = dm();
    none(d);
    c.set(d);
    const auto items = PrinterSettingItems(d);
    std::vector<BYTE> bytes(items.size() * sizeof items[0]);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!items.empty()) std::memcpy(bytes.data(), items.data(), bytes.size());
    EXPECT_EQ(bytes, c.items) << c.what;
  }
}

TEST_F(PageRecords, UvRecordValueByPositionTurnAndFilmPanels) {
  struct Case {
    BYTE position;
    bool turned;
    DWORD print;
    uint32_t value;
  };
  // The high byte is the position and the low byte comes from UV_print: 1, 2 and 3 give 0, 1 and
  // 2, and 0 also gives 2. Turning the card swaps positions 1 and 2 and makes 0 into 1. So
  // position 0, turned, with print 0 gives 0x102.
  const Case cases[] = {
      {1, false, 1, 0x100}, {2, false, 2, 0x201}, {0, false, 3, 0x002},
      {1, true, 1, 0x200},  {2, true, 1, 0x100},  {0, true, 0, 0x102},
  };
  for (const Case& c : cases) {
    dm().Side[1].UV_position = c.position;
    // Differs from every expected position, so reading the wrong side would show.
    dm().Side[0].UV_position = 9;  // the front's, not asked
    dm().UV_print = c.print;
    EXPECT_EQ(UvRecordValue(dm(), 2, c.turned), c.value) << int(c.position) << c.turned << c.print;
  }
}

}  // namespace
