/*
 * Checks what the Drv* drawing hooks hand on to the graphics engine by putting a recording table
 * in the engine's place. The fixture clears the shared call list and installs the table once the
 * base fixture is up; a test then picks a band or a stretch option, calls hooks on so() and
 * compares the recorded arguments with those it passed in. Recorded pointers tell a forwarded
 * argument from a copy, and recorded values check what the copy held. The first test checks the
 * band table itself, whose origins the later tests build on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "engine_calls.h"
#include "gfx_fixture.h"

namespace {

using namespace cpdgfx;

// What reached the recording engine.
struct Call {
  std::string function;
  SURFOBJ* dest = nullptr;
  SURFOBJ* src = nullptr;
  POINTL* origin = nullptr;  // brush, halftone or dither origin as passed
  // Copied during the call, because a hook may pass the address of a local that is gone by the
  // time a test looks. The pointer fields are for comparing identity, so tests should read
  // contents from the value fields.
  std::optional<POINTL> originValue;
  COLORADJUSTMENT* pca = nullptr;
  RECTL* destRect = nullptr;
  std::optional<RECTL> destValue;
  std::optional<RECTL> srcValue;
  POINTL* srcPoint = nullptr;
  ULONG mode = 0;
};
// The lambdas in kRecorder capture nothing, so the list they fill has to live at namespace scope.
// Entries are in call order.
std::vector<Call> calls;

// Appends an entry and returns it so that the lambda can fill in the rest. The reference is good
// only until the next push_back. A null origin leaves originValue empty, which tells it apart from
// a point at (0, 0).
Call& Record(const char* function, SURFOBJ* dest, POINTL* origin) {
  calls.push_back({function, dest});
  calls.back().origin = origin;
  if (origin) calls.back().originValue = *origin;
  return calls.back();
}

// Initialised by position, so the lambdas must stay in the member order of EngineCalls. Each
// returns TRUE, so a hook sees every engine call succeed.
const EngineCalls kRecorder = {
    [](SURFOBJ* d, SURFOBJ* s, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* r, POINTL* ps, POINTL*, BRUSHOBJ*, POINTL* o,
       ROP4) -> BOOL {
      Record("BitBlt", d, o).src = s;
      calls.back().destRect = r;
      calls.back().srcPoint = ps;
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ* s, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT* pca, POINTL* o, RECTL* rd, RECTL* rs,
       POINTL*, ULONG mode) -> BOOL {
      Call& c = Record("StretchBlt", d, o);
      c.src = s, c.pca = pca, c.mode = mode, c.destRect = rd;
      // Most tests pass no rectangles, hence the null checks; the copies outlive any rectangle
      // local to the hook.
      if (rd) c.destValue = *rd;
      if (rs) c.srcValue = *rs;
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT* pca, POINTL* o, RECTL*, RECTL*, POINTL*,
       ULONG mode, BRUSHOBJ*, DWORD) -> BOOL {
      Call& c = Record("StretchBltROP", d, o);
      c.pca = pca, c.mode = mode;
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT* pca, POINTL* o, POINTFIX*, RECTL*,
       POINTL*, ULONG mode) -> BOOL {
      Call& c = Record("PlgBlt", d, o);
      c.pca = pca, c.mode = mode;
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ* s, CLIPOBJ*, XLATEOBJ*, RECTL* r, POINTL* p) -> BOOL {
      // This entry point has no origin parameter, so null is recorded. A test can therefore tell a
      // plain copy from a stretch by the origin as well as by the name.
      Call& c = Record("CopyBits", d, nullptr);
      c.src = s, c.destRect = r, c.srcPoint = p;
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* r, RECTL*, BLENDOBJ*) -> BOOL {
      Record("AlphaBlend", d, nullptr).destRect = r;
      return TRUE;
    },
    [](SURFOBJ* d, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*, POINTL* o, ULONG) -> BOOL {
      Record("GradientFill", d, o);
      return TRUE;
    },
    [](SURFOBJ* d, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* r, RECTL*, ULONG, ULONG) -> BOOL {
      Record("TransparentBlt", d, nullptr).destRect = r;
      return TRUE;
    },
    [](SURFOBJ* d, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL* r, MIX) -> BOOL {
      Record("LineTo", d, nullptr).destRect = r;
      return TRUE;
    },
    [](SURFOBJ* d, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL* o, LINEATTRS*, MIX) -> BOOL {
      Record("StrokePath", d, o);
      return TRUE;
    },
    [](SURFOBJ* d, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL* o, MIX, FLONG) -> BOOL {
      Record("FillPath", d, o);
      return TRUE;
    },
    [](SURFOBJ* d, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL* o, MIX, FLONG) -> BOOL {
      Record("StrokeAndFillPath", d, o);
      return TRUE;
    },
    [](SURFOBJ* d, CLIPOBJ*, BRUSHOBJ*, POINTL* o, MIX) -> BOOL {
      Record("Paint", d, o);
      return TRUE;
    },
    [](SURFOBJ* d, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL* o, MIX) -> BOOL {
      Record("TextOut", d, o);
      return TRUE;
    },
};

class DrawingHooks : public gfx_test::PdevTest {
 protected:
  void SetUp() override {
    PdevTest::SetUp();
    calls.clear();
    // Installed after the base set-up and taken out before the base tear-down, so the recorder is
    // in place only while the test's own device record is in use.
    SetEngineCalls(&kRecorder);
  }
  void TearDown() override {
    SetEngineCalls(nullptr);
    PdevTest::TearDown();
  }
  // The option is written to the devmode and takes effect through Rebuild. A band selected
  // beforehand stays selected: the copy test picks its band first and still expects its origin
  // afterwards.
  void SetStretchOption(DWORD option) {
    dm().GfxOptionMode = option;
    Rebuild();
  }
  // A portrait page in `bands` bands, drawing band `index`.
  void DrawBand(int bands, int index) {
    dm().Orientation = DMORIENT_PORTRAIT;
    Rebuild();
    // The layout follows the rebuilt record, so the orientation has to be set and Rebuild run
    // before this, and the table must be laid out before a band can be selected.
    LayOutBands(*pdev_, bands);
    SelectBand(*pdev_, index);
  }
  // The count check does not stop the test, so an empty Call with static lifetime stands in when
  // nothing was recorded. With several calls the last one is returned.
  const Call& Only() {
    EXPECT_EQ(calls.size(), 1u);
    static Call none;
    return calls.empty() ? none : calls.back();
  }
};

TEST_F(DrawingHooks, BandLayoutForPortraitAndLandscapePages) {
  BandLayout l = LayOutBands(*pdev_, 1);  // landscape 1036 x 664
  EXPECT_EQ(l.width, 1036);
  // Three bytes a dot: 3 * 1036 = 3108.
  EXPECT_EQ(l.stride, 3108);
  EXPECT_EQ(l.height, 664);
  EXPECT_EQ(l.count, 1);
  // A width of 1039 is rounded up to 1040, giving a stride of 3 * 1040 = 3120, while 1036 above
  // needed no rounding.
  pdev_->Geometry.PageWidthDots = 1039;
  l = LayOutBands(*pdev_, 1);
  EXPECT_EQ(l.width, 1040);
  EXPECT_EQ(l.stride, 3120);

  // Unturned landscape: bands from the right edge to the left.
  pdev_->Geometry.PageWidthDots = 1036;
  l = LayOutBands(*pdev_, 3);
  // 1036 / 3 gives 345 dots a band, or 1035 bytes a row, padded to 1036. Three bands cover 1035
  // dots, so a fourth is needed for the last one.
  EXPECT_EQ(l.stride, 1036);
  EXPECT_EQ(l.width, 345);
  EXPECT_EQ(l.count, 4);
  // The first band drawn is the one-dot remainder at x = 1035; widthLeft counts from the band's
  // own edge to the page's right edge, here 1.
  EXPECT_EQ(pdev_->BandTable[0].x, 3 * 345);
  EXPECT_EQ(pdev_->BandTable[0].widthLeft, 1036 - 3 * 345);
  EXPECT_EQ(pdev_->BandTable[3].x, 0);
  EXPECT_EQ(pdev_->BandTable[3].heightLeft, 664);
  // The entry after the last band has no flags, which marks the end of the table.
  EXPECT_EQ(pdev_->BandTable[4].flags, 0u);
  // Turning the page by 270 degrees reverses the order, so the same four bands now run from left
  // to right.
  dm().LandscapeRotate270 = 1;
  Rebuild();
  LayOutBands(*pdev_, 3);
  EXPECT_EQ(pdev_->BandTable[0].x, 0);
  EXPECT_EQ(pdev_->BandTable[3].x, 3 * 345);

  dm().Orientation = DMORIENT_PORTRAIT;
  Rebuild();
  l = LayOutBands(*pdev_, 4);
  EXPECT_EQ(l.stride, 1992);
  EXPECT_EQ(l.width, 664);
  // Portrait bands are cut by height: 1036 / 4 = 259 exactly, so no remainder band is added and
  // band 2 starts at 2 * 259 = 518.
  EXPECT_EQ(l.height, 259);
  EXPECT_EQ(l.count, 4);
  EXPECT_EQ(pdev_->BandTable[2].y, 518);
  EXPECT_EQ(pdev_->BandTable[2].heightLeft, 1036 - 518);
  EXPECT_EQ(pdev_->BandTable[2].widthLeft, 664);
  EXPECT_EQ(pdev_->BandTable[2].flags, kBandDrawn);
  l = LayOutBands(*pdev_, 1000);
  // The count is capped at 128 however many bands are asked for, and the table still has room for
  // the end entry at index 128.
  EXPECT_EQ(l.count, 128);
  EXPECT_EQ(l.height, 2);
  EXPECT_EQ(pdev_->BandTable[128].flags, 0u);
}

TEST_F(DrawingHooks, OriginsFollowTheBandBeingDrawn) {
  DrawBand(4, 2);  // band origin (0, 518)
  ASSERT_EQ(pdev_->BandOrigin.y, 518);
  // Each wrapper puts its argument in that hook's origin position and leaves the other pointers
  // null, so one loop can check the same rule for all of them.
  const std::function<void(POINTL*)> hooks[] = {
      [&](POINTL* o) { DrvBitBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, o, 0); },
      [&](POINTL* o) {
        DrvStretchBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, o, nullptr, nullptr, nullptr, 3);
      },
      [&](POINTL* o) {
        DrvStretchBltROP(so(), nullptr, nullptr, nullptr, nullptr, nullptr, o, nullptr, nullptr, nullptr, 3, nullptr, 0);
      },
      [&](POINTL* o) { DrvPlgBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, o, nullptr, nullptr, nullptr, 3); },
      [&](POINTL* o) { DrvGradientFill(so(), nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, o, 0); },
      [&](POINTL* o) { DrvStrokePath(so(), nullptr, nullptr, nullptr, nullptr, o, nullptr, 0); },
      [&](POINTL* o) { DrvFillPath(so(), nullptr, nullptr, nullptr, o, 0, 0); },
      [&](POINTL* o) {
        DrvStrokeAndFillPath(so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, o, 0, 0);
      },
      [&](POINTL* o) { DrvPaint(so(), nullptr, nullptr, o, 0); },
  };
  for (size_t i = 0; i < std::size(hooks); ++i) {
    // 600 on the page is 600 - 518 = 82 within the band. The shift must be made on a copy, since
    // the point belongs to the caller.
    POINTL given{7, 600};
    calls.clear();
    hooks[i](&given);
    const Call& c = Only();
    ASSERT_TRUE(c.originValue) << i;
    EXPECT_NE(c.origin, &given) << i << ": a copy is passed";
    EXPECT_EQ(c.originValue->x, 7) << c.function;
    EXPECT_EQ(c.originValue->y, 600 - 518) << c.function;
    EXPECT_EQ(given.y, 600) << c.function << ": the caller's point stays";

    // One negative coordinate is enough to leave the whole point alone: y would qualify for the
    // shift, yet the caller's own pointer goes through.
    POINTL negative{-1, 600};
    calls.clear();
    hooks[i](&negative);
    EXPECT_EQ(Only().origin, &negative) << c.function;
    EXPECT_EQ(Only().originValue->x, -1) << c.function;
    calls.clear();
    hooks[i](nullptr);
    EXPECT_EQ(Only().origin, nullptr) << c.function;
  }
}

// Option 0 keeps the caller's mode for stretches but gives PlgBlt HALFTONE (4); option 1 keeps it
// for both; option 2 forces HALFTONE on both; option 3 forces COLORONCOLOR (3) on stretches and
// gives PlgBlt 4. With caller mode 1 and option 0, the stretches get 1 and PlgBlt gets 4.
TEST_F(DrawingHooks, StretchModeAndColourAdjustment) {
  COLORADJUSTMENT mine{24};
  struct Case {
    DWORD option;
    ULONG callerMode, stretchMode, plgMode;
  } cases[] = {
      {0, 3, 3, 4}, {1, 3, 3, 3}, {2, 3, 4, 4}, {3, 4, 3, 4}, {1, 4, 4, 4}, {0, 1, 1, 4},
  };
  for (const Case& c : cases) {
    SetStretchOption(c.option);
    calls.clear();
    DrvStretchBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.callerMode);
    DrvStretchBlt(so(), nullptr, nullptr, nullptr, nullptr, &mine, nullptr, nullptr, nullptr, nullptr, c.callerMode);
    DrvStretchBltROP(so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     c.callerMode, nullptr, 0);
    DrvPlgBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.callerMode);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].mode, c.stretchMode) << c.option << "/" << c.callerMode;
    EXPECT_EQ(calls[0].pca, &pdev_->DeviceColorAdjust);
    EXPECT_EQ(calls[1].pca, &mine);
    EXPECT_EQ(calls[2].mode, c.stretchMode) << c.option << "/" << c.callerMode;
    EXPECT_EQ(calls[2].pca, nullptr) << "the caller's adjustment, even none";
    EXPECT_EQ(calls[3].mode, c.plgMode) << c.option << "/" << c.callerMode;
    EXPECT_EQ(calls[3].pca, &pdev_->DeviceColorAdjust);
  }
  // 10000 is the gamma value that means no correction.
  EXPECT_EQ(pdev_->DeviceColorAdjust.caRedGamma, 10000);
}

TEST_F(DrawingHooks, CopyBitsBecomesAStretchInsideTheSourceUnderOptionsTwoAndThree) {
  DrawBand(2, 1);  // band origin (0, 518)
  SURFOBJ source{};
  // The copied area is 30 x 40 from (90, 10). Across, 90 + 30 = 120 passes the edge at 100, so 20
  // columns go from both rectangles; down, 10 + 40 = 50 just fits.
  source.sizlBitmap = {100, 50};
  for (DWORD option : {0u, 1u, 2u, 3u}) {
    SetStretchOption(option);
    calls.clear();
    RECTL dest{200, 20, 230, 60};
    POINTL from{90, 10};
    DrvCopyBits(so(), &source, nullptr, nullptr, &dest, &from);
    const Call& c = Only();
    if (option < 2) {
      EXPECT_EQ(c.function, "CopyBits");
      EXPECT_EQ(c.destRect, &dest);
      EXPECT_EQ(c.srcPoint, &from);
      continue;
    }
    EXPECT_EQ(c.function, "StretchBlt");
    EXPECT_EQ(c.src, &source);
    EXPECT_EQ(c.mode, option == 2 ? ULONG{HALFTONE} : ULONG{COLORONCOLOR});
    EXPECT_EQ(c.pca, &pdev_->DeviceColorAdjust);
    ASSERT_TRUE(c.destValue && c.srcValue);
    // Clipped at the source's right edge; the bottom edges stay as asked.
    EXPECT_EQ(c.srcValue->left, 90);
    EXPECT_EQ(c.srcValue->right, 100);
    EXPECT_EQ(c.srcValue->top, 10);
    EXPECT_EQ(c.srcValue->bottom, 50);
    EXPECT_EQ(c.destValue->left, 200);
    EXPECT_EQ(c.destValue->right, 210);
    EXPECT_EQ(c.destValue->bottom, 60);
    ASSERT_TRUE(c.originValue);
    EXPECT_EQ(c.originValue->y, -518) << "(0, 0) moved by the band origin";
    EXPECT_EQ(dest.right, 230) << "the caller's rectangle stays";
  }

  // Past the bottom as well; without a rectangle or point it stays a copy.
  SetStretchOption(2);
  calls.clear();
  // Here both directions are cut: 70 + 40 leaves 30 columns and 30 + 40 leaves 20 rows.
  RECTL dest{0, 0, 40, 40};
  POINTL from{70, 30};
  DrvCopyBits(so(), &source, nullptr, nullptr, &dest, &from);
  ASSERT_TRUE(Only().destValue);
  EXPECT_EQ(Only().destValue->right, 30);
  EXPECT_EQ(Only().destValue->bottom, 20);
  EXPECT_EQ(Only().srcValue->bottom, 50);
  // A source point at or past the source's edge copies nothing.
  calls.clear();
  // x = 100 is already the first column past a source 100 wide. The hook reports success without
  // calling the engine, so an empty overlap is not an error.
  POINTL outside{100, 0};
  EXPECT_TRUE(DrvCopyBits(so(), &source, nullptr, nullptr, &dest, &outside));
  outside = {0, 60};
  EXPECT_TRUE(DrvCopyBits(so(), &source, nullptr, nullptr, &dest, &outside));
  EXPECT_TRUE(calls.empty());
  DrvCopyBits(so(), &source, nullptr, nullptr, nullptr, &from);
  DrvCopyBits(so(), &source, nullptr, nullptr, &dest, nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "CopyBits");
  EXPECT_EQ(calls[1].function, "CopyBits");
}

TEST_F(DrawingHooks, HooksWithoutAdjustmentAndSurfacesOfNoValidRecordPassUnchanged) {
  DrawBand(4, 3);
  RECTL r{1, 2, 3, 4};
  DrvAlphaBlend(so(), nullptr, nullptr, nullptr, &r, nullptr, nullptr);
  DrvTransparentBlt(so(), nullptr, nullptr, nullptr, &r, nullptr, 0, 0);
  DrvLineTo(so(), nullptr, nullptr, 0, 0, 5, 5, &r, 0);
  ASSERT_EQ(calls.size(), 3u);
  for (const Call& c : calls) EXPECT_EQ(c.destRect, &r) << c.function;

  SetStretchOption(2);
  // Without its tag the record does not count as valid. Option 2 is set first so that a
  // pass-through shows: a valid record would turn mode 3 into 4, fill in the adjustment and make
  // the copy a stretch.
  pdev_->LeadTag = 0;
  calls.clear();
  POINTL origin{5, 700};
  RECTL dest{0, 0, 10, 10};
  POINTL from{0, 0};
  SURFOBJ source{};
  source.sizlBitmap = {4, 4};
  DrvStretchBlt(so(), nullptr, nullptr, nullptr, nullptr, nullptr, &origin, nullptr, nullptr, nullptr, 3);
  DrvPaint(so(), nullptr, nullptr, &origin, 0);
  DrvCopyBits(so(), &source, nullptr, nullptr, &dest, &from);
  // A null destination surface has no record to look up and must take the same unchanged path.
  DrvBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &origin, 0);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].mode, 3u);
  EXPECT_EQ(calls[0].pca, nullptr);
  EXPECT_EQ(calls[0].origin, &origin);
  EXPECT_EQ(calls[1].origin, &origin);
  EXPECT_EQ(calls[2].function, "CopyBits");
  EXPECT_EQ(calls[3].origin, &origin);
  // Put back so that the fixture takes down a record that is valid again.
  pdev_->LeadTag = kPdevTag;
}

}  // namespace
