// The colour dialog: ApplyColorAdjustment on the graphics driver's own colour
// cases, the preview drawn from bitmap 200 as the track bars stand, Default,
// OK, Cancel and a read-only sheet.
#include "color_dialog.h"
#include "print_dialogs.h"

#include "color_cases.h"
#include "color_preview_bitmap.h"
#include "area_uv_fixture.h"
#include "win/resources.h"

namespace cpdui::testing {
namespace {

using cpd::planes::ColorAdjustment;
using cpd::planes::testing::ColorCase;
using cpd::planes::testing::Rgb;

// These numbers must match the control ids in the dialog template. Unvalued names count on from
// the one before: the hue edits are 4212 to 4214 and their bars 4215 to 4217, and gamma runs the
// same way from 4222 to 4227.
enum : int {
  kPreview = 4201, kDefault = 3001,
  kBrightnessEdit = 4203, kBrightnessBar, kContrastEdit = 4206, kContrastBar,
  kHueREdit = 4212, kHueGEdit, kHueBEdit, kHueRBar, kHueGBar, kHueBBar,
  kGammaREdit = 4222, kGammaGEdit, kGammaBEdit, kGammaRBar, kGammaGBar, kGammaBBar,
};

TEST(ApplyColorAdjustment, RunsTheGraphicsDriversColourCases) {
  for (const ColorCase& c : cpd::planes::testing::ColorCases()) {
    // Pixels are stored blue, green, red, while the cases are written in red, green, blue order.
    // The bytes are swapped here and swapped back for the comparison.
    BYTE pixel[3] = {BYTE(c.in.b), BYTE(c.in.g), BYTE(c.in.r)};
    ASSERT_EQ(ApplyColorAdjustment(&c.adj, pixel, 3), 1) << c.what;
    EXPECT_EQ((Rgb{pixel[2], pixel[1], pixel[0]}), c.out) << c.what;
  }
}

TEST(ApplyColorAdjustment, RefusesNoPixelsAndLeavesBytesPastTheLastPixel) {
  ColorAdjustment brighter;
  brighter.brightness = 50;
  BYTE bytes[5] = {10, 10, 10, 10, 10};
  // A missing buffer, a zero length and a missing adjustment each return 0.
  EXPECT_EQ(ApplyColorAdjustment(&brighter, nullptr, 3), 0);
  EXPECT_EQ(ApplyColorAdjustment(&brighter, bytes, 0), 0);
  EXPECT_EQ(ApplyColorAdjustment(nullptr, bytes, 3), 0);
  // Five bytes are one whole pixel and two left over. The call still succeeds: brightness 50 lifts
  // the first pixel from 10 to 137, and the leftover bytes stay 10.
  EXPECT_EQ(ApplyColorAdjustment(&brighter, bytes, 5), 1);
  EXPECT_EQ(bytes[0], 137);
  EXPECT_EQ(bytes[3], 10) << "two bytes make no pixel";
  EXPECT_EQ(bytes[4], 10);
}

// Opens the colour dialog on the fixture's record and compares what its preview control shows with
// the sample picture run through ApplyColorAdjustment. The arithmetic itself is checked by the
// colour cases above, so a mismatch here points at the path from the track bars to the preview.
class ColorDialogTest : public AreaUvDialogTest {
 protected:
  HWND Open() { return AreaUvDialogTest::Open(kColorDialogTemplate, ColorDlgProc, u"Color"); }
  LONG Pos(int bar) { return static_cast<LONG>(SendMessageW(item(bar), TBM_GETPOS, 0, 0)); }

  // The resource's picture adjusted, as RGB rows from the top.
  static std::vector<uint8_t> Expected(const ColorAdjustment& a) {
    const ColorPreviewDib dib;
    // ApplyColorAdjustment works in place, so it gets a copy of the bits.
    std::vector<BYTE> bits(dib.bits, dib.bits + sizeof dib.bits);
    EXPECT_EQ(ApplyColorAdjustment(&a, bits.data(), DWORD(bits.size())), 1);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < ColorPreviewDib::kHeight; ++y)
      for (int x = 0; x < ColorPreviewDib::kWidth; ++x) {
        // Rows are stored from the bottom up: picture row 0 is the last stored row. The three
        // bytes are then reversed from BGR to RGB to match the capture.
        const BYTE* p = &bits[size_t(ColorPreviewDib::kHeight - 1 - y) * ColorPreviewDib::kRowBytes + size_t(x) * 3];
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    return rgb;
  }
  // The preview's top left 140 x 90 pixels as the control shows them.
  std::vector<uint8_t> Preview() {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // The control may be larger than the picture, so the capture's own width is the row stride.
    // For a control 150 pixels wide, row 1 starts at byte 450 and only the first 420 bytes of it
    // are kept.
    EXPECT_TRUE(ua::capture(item(kPreview), rgb, w, h));
    EXPECT_GE(w, ColorPreviewDib::kWidth);
    EXPECT_GE(h, ColorPreviewDib::kHeight);
    std::vector<uint8_t> out;
    for (int y = 0; y < ColorPreviewDib::kHeight && y < h; ++y)
      out.insert(out.end(), rgb.begin() + (size_t(y) * size_t(w)) * 3,
                 rgb.begin() + (size_t(y) * size_t(w) + ColorPreviewDib::kWidth) * 3);
    return out;
  }
};

TEST_F(ColorDialogTest, TheBitmapResourceIsTheSamplePicture) {
  HRSRC found = FindResourceW(PagesInstance(), MAKEINTRESOURCEW(kColorPreviewBitmap), RT_BITMAP);
  ASSERT_NE(found, nullptr);
  // A bitmap resource has no file header, and 24-bit pixels need no palette: the 40-byte info
  // header is followed directly by 90 rows of 420 bytes. 140 pixels of three bytes make 420, a
  // multiple of four, so the rows carry no padding.
  ASSERT_EQ(SizeofResource(PagesInstance(), found), 40u + 420u * 90u);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(PagesInstance(), found)));
  EXPECT_EQ(header->biWidth, 140);
  EXPECT_EQ(header->biHeight, 90) << "bottom-up";
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(header->biSizeImage, 37800u);
  const auto* bits = reinterpret_cast<const BYTE*>(header + 1);
  auto at = [&](int x, int y) {  // from the top
    // Point (5, 5) is stored in row 84, at byte 84 * 420 + 15 = 35295.
    const BYTE* p = bits + (89 - y) * 420 + x * 3;
    return Rgb{p[2], p[1], p[0]};
  };
  // The unequal channels catch swapped red and blue, and the points in the lower rows catch a
  // picture stored upside down.
  EXPECT_EQ(at(5, 5), (Rgb{220, 40, 40}));
  EXPECT_EQ(at(0, 50), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(139, 50), (Rgb{255, 255, 255}));
  EXPECT_EQ(at(10, 80), (Rgb{255, 255, 255}));
  EXPECT_EQ(at(130, 80), (Rgb{0, 0, 0}));
}

TEST_F(ColorDialogTest, OpensWithTheRecordsValuesAndTheTrackBarsRanges) {
  // The record is set before Open, since the dialog takes its starting values from it. Gamma is
  // held in tenths, so 25 shows as 2.5 and the untouched 10 as 1.0.
  dm().Color_brightness = -30, dm().Color_gamma_g = 25, dm().Color_hue_b = 40;
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Text(kBrightnessEdit), u"-30");
  EXPECT_EQ(Text(kGammaGEdit), u"2.5");
  EXPECT_EQ(Text(kGammaREdit), u"1.0");
  EXPECT_EQ(Text(kHueBEdit), u"40");
  EXPECT_EQ(Pos(kBrightnessBar), -30);
  EXPECT_EQ(SendMessageW(item(kContrastBar), TBM_GETRANGEMIN, 0, 0), -100);
  EXPECT_EQ(SendMessageW(item(kContrastBar), TBM_GETRANGEMAX, 0, 0), 100);
  // In tenths again: the gamma bars run from 1.0 to 10.0.
  EXPECT_EQ(SendMessageW(item(kGammaBBar), TBM_GETRANGEMIN, 0, 0), 10);
  EXPECT_EQ(SendMessageW(item(kGammaBBar), TBM_GETRANGEMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageW(item(kHueRBar), TBM_GETPAGESIZE, 0, 0), 10);
  EXPECT_EQ(SendMessageW(item(kGammaRBar), TBM_GETPAGESIZE, 0, 0), 5);
  EXPECT_EQ(SendMessageW(item(kGammaRBar), TBM_GETLINESIZE, 0, 0), 1);
}

TEST_F(ColorDialogTest, PreviewShowsTheResourceAdjustedByTheTrackBars) {
  ASSERT_NE(Open(), nullptr);
  InvalidateRect(item(kPreview), nullptr, TRUE);
  ua::dump(dlg_);  // the dialog's thread has painted once it answers
  EXPECT_EQ(Preview(), Expected(ColorAdjustment{})) << "neutral values leave the picture as the resource holds it";
  ASSERT_TRUE(ua::move_slider(item(kContrastBar), 40)) << ua::refusal();
  ASSERT_TRUE(ua::move_slider(item(kGammaRBar), 25)) << ua::refusal();
  ASSERT_TRUE(ua::move_slider(item(kHueGBar), -60)) << ua::refusal();
  EXPECT_EQ(Text(kContrastEdit), u"40");
  EXPECT_EQ(Text(kGammaREdit), u"2.5");
  EXPECT_EQ(Text(kHueGEdit), u"-60");
  // Only the moved bars are set; the other members keep their neutral defaults, as the other bars
  // do.
  ColorAdjustment a;
  a.contrast = 40, a.gamma_r = 25, a.hue_g = -60;
  const auto shown = Preview();
  EXPECT_EQ(shown, Expected(a));
  // Without this check, an adjustment that changed nothing would pass the comparison above.
  EXPECT_NE(shown, Expected(ColorAdjustment{}));
  EXPECT_EQ(dm().Color_contrast, 0) << "nothing stored before OK";
}

TEST_F(ColorDialogTest, OkStoresEachTrackBarInItsOwnField) {
  ASSERT_NE(Open(), nullptr);
  // Each bar gets a different value, so two fields swapped on the way to the record would show.
  // Gamma blue goes to the top of its range, 100, which must read 10.0.
  const std::pair<int, int> moves[] = {{kBrightnessBar, 11}, {kContrastBar, -22}, {kHueRBar, 33}, {kHueGBar, -44},
                                       {kHueBBar, 55},       {kGammaRBar, 20},    {kGammaGBar, 30}, {kGammaBBar, 100}};
  for (auto [bar, pos] : moves) ASSERT_TRUE(ua::move_slider(item(bar), pos)) << bar;
  EXPECT_EQ(Text(kGammaBEdit), u"10.0");
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Color_brightness, 11);
  EXPECT_EQ(dm().Color_contrast, -22);
  EXPECT_EQ(dm().Color_hue_r, 33);
  EXPECT_EQ(dm().Color_hue_g, -44);
  EXPECT_EQ(dm().Color_hue_b, 55);
  EXPECT_EQ(dm().Color_gamma_r, 20u);
  EXPECT_EQ(dm().Color_gamma_g, 30u);
  EXPECT_EQ(dm().Color_gamma_b, 100u);
}

TEST_F(ColorDialogTest, DefaultResetsTheControlsAndCancelKeepsTheRecord) {
  dm().Color_brightness = 70, dm().Color_contrast = -10, dm().Color_gamma_b = 40, dm().Color_hue_r = 5;
  // The snapshot is taken after the edits and before the dialog opens, so the byte comparison
  // below covers all that the dialog might touch.
  const cpd::DevmodeWorkingRecord before = *record_;
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(Click(kDefault));
  for (int edit : {kBrightnessEdit, kContrastEdit, kHueREdit, kHueGEdit, kHueBEdit}) EXPECT_EQ(Text(edit), u"0");
  for (int edit : {kGammaREdit, kGammaGEdit, kGammaBEdit}) EXPECT_EQ(Text(edit), u"1.0");
  EXPECT_EQ(Pos(kBrightnessBar), 0);
  // Neutral gamma is position 10, not 0.
  EXPECT_EQ(Pos(kGammaBBar), 10);
  EXPECT_EQ(Preview(), Expected(ColorAdjustment{}));
  EXPECT_EQ(Press(IDCANCEL), IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);

  // Cancel left the old values in the record, so this second run starts from them again and shows
  // that Default followed by OK stores the neutral ones.
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(Click(kDefault));
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(dm().Color_brightness, 0);
  EXPECT_EQ(dm().Color_gamma_b, 10u);
}

TEST_F(ColorDialogTest, ReadOnlySheetDisablesTheTrackBarsAndDefault) {
  // This has to be set before Open for the controls to come up disabled.
  context_.Editable = FALSE;
  dm().Color_hue_g = -15;
  const cpd::DevmodeWorkingRecord before = *record_;
  ASSERT_NE(Open(), nullptr);
  for (int id : {int(kBrightnessBar), int(kContrastBar), int(kHueRBar), int(kHueGBar), int(kHueBBar), int(kGammaRBar),
                 int(kGammaGBar), int(kGammaBBar), int(kDefault)})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(ua::move_slider(item(kHueGBar), 10));
  // OK still closes the dialog with IDOK, but the record must stay the same byte for byte.
  ASSERT_EQ(Press(IDOK), IDOK);
  EXPECT_EQ(std::memcmp(&before, record_.get(), sizeof before), 0);
}

}  // namespace
}  // namespace cpdui::testing
