// Layout files: what a good one gives, and the error each kind of bad one gets.
#include <gtest/gtest.h>

#include <fstream>

#include "layout.h"
#include "print.h"
#include "zrt/testing/temp_root.h"

namespace cardprint {
namespace {

// Checks how JSON text becomes a Layout, and what a Layout then yields as driver settings and
// encoding strings. Parse calls ParseLayout with the fixed folder /cards, so relative image names
// have a known base. Good layouts are compared field by field, while bad ones come from a table
// and run through one parameterised test that looks for part of the message. The tests with real
// files go through ReadLayoutFile and then, as a second step, LoadLayoutImages, because a layout
// reads well even when its image is missing.
std::optional<Layout> Parse(const std::string& json, std::string& error) { return ParseLayout(json, "/cards", error); }

TEST(Layout, ATwoSidedLayoutGivesItsSidesElementsAndEncoding) {
  std::string error;
  auto l = Parse(R"({
    "document": "staff card", "copies": 3,
    "front": {"panel": "YMCK", "black": "all", "elements": [
      {"type": "image", "file": "photo.png", "x": 40, "y": 60, "width": 300, "height": 400},
      {"type": "text", "text": "Ada", "x": 380, "y": 80, "font": "DejaVu Serif", "size": 48, "bold": true,
       "color": "#102030"},
      {"type": "rect", "x": 0, "y": 600, "width": 1036, "height": 64, "fill": "#FF8000"}]},
    "back": {"panel": "YMCK+UV", "separate_k": true, "separate_uv": true, "elements": [
      {"type": "text", "text": "~?@ID 17", "pass": "k"},
      {"type": "rect", "x": 10, "y": 10, "width": 20, "height": 30, "outline": "#000000", "line_width": 3,
       "pass": "uv"}]},
    "encoding": {"magnetic": true, "turn_after_magnetic": true, "ic": "contact", "inline": 2,
                 "tracks": {"1": "ADA LOVELACE", "2": "1234"}}})",
                 error);
  // ASSERT rather than EXPECT, because the lines below dereference the optional and a refused
  // layout must end the test here.
  ASSERT_TRUE(l) << error;
  EXPECT_EQ(l->document, "staff card");
  EXPECT_EQ(l->copies, 3);
  // The parser has already turned the setting names into numbers: "YMCK" is kept as 3 and "all" as
  // 32.
  EXPECT_EQ(l->front.panel_mode, 3);
  EXPECT_EQ(l->front.black_mode, 32);
  ASSERT_EQ(l->front.elements.size(), 3u);
  // std::get throws when the element holds another type, so this line also checks that the "image"
  // entry became an ImageElement and kept its place in the list.
  const auto& img = std::get<ImageElement>(l->front.elements[0].what);
  // The file name in the JSON is relative and comes out joined to the folder given to the parser.
  EXPECT_EQ(img.file, std::filesystem::path("/cards/photo.png"));
  EXPECT_EQ(img.width, 300);
  const auto& text = std::get<TextElement>(l->front.elements[1].what);
  EXPECT_EQ(text.font, u"DejaVu Serif");
  EXPECT_TRUE(text.bold);
  EXPECT_EQ(text.color, 0x302010u);  // COLORREF: red in the low byte
  // "#FF8000" has red FF, green 80 and blue 00. With red in the low byte and blue in the third,
  // that makes 0x0080FF.
  EXPECT_EQ(std::get<RectElement>(l->front.elements[2].what).fill, 0x0080FFu);
  ASSERT_TRUE(l->back);
  // With both separate_k and separate_uv set, the side takes three passes, and their order counts:
  // the main one, then K, then UV.
  EXPECT_EQ(l->back->passes(), (std::vector<Pass>{Pass::Main, Pass::K, Pass::Uv}));
  EXPECT_EQ(l->back->elements[0].pass, Pass::K);
  // The parser leaves the "~?@" prefix in the text; it is not stripped or interpreted at this
  // stage.
  EXPECT_EQ(std::get<TextElement>(l->back->elements[0].what).text, u"~?@ID 17");
  EXPECT_EQ(l->encoding.ic, 16);
  // Inline syntax 2 puts track 1 between "~1%" and "?", and track 2 between "~2;" and "?". Track 3
  // is not in the JSON and gives no string.
  EXPECT_EQ(l->encoding.track_texts(), (std::vector<std::u16string>{u"~1%ADA LOVELACE?", u"~2;1234?"}));
}

TEST(Layout, TrackTextsFollowTheInlineSyntax) {
  EncodingLayout e;
  e.magnetic = true;
  // The middle track is empty on purpose. It must be left out of the result, and the last one must
  // still be numbered 3 instead of moving up to 2.
  e.tracks = {"A", "", "9"};
  e.inline_syntax = 1;
  // Syntax 1 writes "~?", the track number and then the bare data, so "~?39" is track 3 holding
  // "9", not the data "39".
  EXPECT_EQ(e.track_texts(), (std::vector<std::u16string>{u"~?1A", u"~?39"}));
  e.inline_syntax = 2;
  EXPECT_EQ(e.track_texts(), (std::vector<std::u16string>{u"~1%A?", u"~3;9?"}));
  // Syntax 3 separates number and data with "=" and has no closing mark, unlike syntax 2.
  e.inline_syntax = 3;
  EXPECT_EQ(e.track_texts(), (std::vector<std::u16string>{u"~1=A", u"~3=9"}));
}

TEST(Layout, SettingsGoIntoTheDriverDevmode) {
  std::string error;
  auto l = Parse(R"({"copies": 2, "front": {"panel": "YMC+UV", "separate_uv": true},
                    "back": {"panel": "K", "black": "text"},
                    "encoding": {"magnetic": true, "ic": "both", "turn_after_ic": true, "inline": 3}})",
                 error);
  ASSERT_TRUE(l) << error;
  cpd::DriverDevmode dm{};
  dm.Side[0].Print_k_mode = 64;  // the printer's own separate K page is dropped
  // A copy count of 0 leaves the number to the layout, which asks for 2. The later call with 7
  // shows that a count above zero wins over the layout.
  ApplyLayoutSettings(dm, *l, 0);
  EXPECT_EQ(dm.dmPublic.dmCopies, 2);
  EXPECT_EQ(dm.dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
  // A DEVMODE member counts when its bit in dmFields is set, so writing dmCopies without DM_COPIES
  // could leave the number ignored.
  EXPECT_TRUE(dm.dmPublic.dmFields & DM_COPIES);
  EXPECT_EQ(dm.Print_side, 32);
  EXPECT_EQ(dm.Side[0].Print_mode, 17);
  EXPECT_EQ(dm.Side[0].UV_mode, 64);
  // The front names no "black" setting. The 64 stored above must be replaced, not combined with
  // the new value: the result is 17, where an OR of the two would give 81.
  EXPECT_EQ(dm.Side[0].Print_k_mode, 17);
  EXPECT_EQ(dm.Side[1].Print_mode, 2);
  EXPECT_EQ(dm.Side[1].Print_k_mode, 16);
  EXPECT_EQ(dm.Encode_magnetic, 16);
  EXPECT_EQ(dm.Encode_IC, 49);
  EXPECT_EQ(dm.Encode_inline, 3);
  ApplyLayoutSettings(dm, *l, 7);
  EXPECT_EQ(dm.dmPublic.dmCopies, 7);

  auto p = Parse(R"({"orientation": "portrait", "front": {}})", error);
  ASSERT_TRUE(p) << error;
  // Portrait swaps the page's sides, so the card's height becomes the page width.
  EXPECT_EQ(p->page_width(), kCardHeight);
  EXPECT_EQ(p->page_height(), kCardWidth);
  // The same devmode still says landscape from the calls above, so this also shows that a second
  // layout replaces the earlier orientation.
  ApplyLayoutSettings(dm, *p, 0);
  EXPECT_EQ(dm.dmPublic.dmOrientation, DMORIENT_PORTRAIT);
}

struct BadCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold just
  // letters, digits or underscores.
  const char* name;
  const char* json;
  const char* error;  // a part of the message
};

class BadLayout : public ::testing::TestWithParam<BadCase> {};

// Each case must both be refused and say why; a refusal with some other message fails too.
TEST_P(BadLayout, IsRefusedWithWhereAndWhy) {
  std::string error;
  EXPECT_FALSE(Parse(GetParam().json, error));
  // A substring match lets a row give the path from "elements[0]" on, without the "layout.front."
  // before it. The full message is printed when it does not match.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

const BadCase kBadCases[] = {
    {"NotJson", R"({"front": )", "not valid JSON"},
    {"NotAnObject", R"([1, 2])", "layout: must be an object"},
    {"NoFront", R"({"copies": 1})", "layout.front: is required"},
    {"UnknownKey", R"({"front": {}, "colour": 1})", "layout.colour: unknown setting"},
    {"UnknownSideKey", R"({"front": {"panels": "YMC"}})", "layout.front.panels: unknown setting"},
    {"BadPanel", R"({"front": {"panel": "CMYK"}})", "layout.front.panel: must be one of"},
    {"BadOrientation", R"({"orientation": "upright", "front": {}})", "layout.orientation: must be one of"},
    {"CopiesZero", R"({"copies": 0, "front": {}})", "layout.copies: must be from 1 to 999"},
    {"CopiesText", R"({"copies": "2", "front": {}})", "layout.copies: must be a whole number"},
    {"CopiesFraction", R"({"copies": 1.5, "front": {}})", "layout.copies: must be a whole number"},
    {"SeparateKWithoutK", R"({"front": {"panel": "YMC", "separate_k": true}})", "separate_k: needs the panel"},
    {"SeparateUvWithoutUv", R"({"front": {"panel": "YMCK", "separate_uv": true}})", "separate_uv: needs a panel"},
    {"KPassWithoutPage", R"({"front": {"elements": [{"type": "rect", "width": 1, "height": 1, "fill": "#000000",
       "pass": "k"}]}})", "elements[0].pass: \"k\" needs"},
    {"ElementsNotList", R"({"front": {"elements": {}}})", "layout.front.elements: must be a list"},
    {"ElementType", R"({"front": {"elements": [{"type": "circle"}]}})", "elements[0].type: must be"},
    {"ImageWithoutFile", R"({"front": {"elements": [{"type": "image"}]}})", "elements[0].file: is required"},
    {"ImageZeroWidth", R"({"front": {"elements": [{"type": "image", "file": "a.png", "width": 0}]}})",
     "elements[0].width: must be from 1"},
    {"TextWithoutText", R"({"front": {"elements": [{"type": "text"}]}})", "elements[0].text: is required"},
    {"TextEmpty", R"({"front": {"elements": [{"type": "text", "text": ""}]}})", "must not be empty"},
    {"TextNul", R"({"front": {"elements": [{"type": "text", "text": "a\u0000b"}]}})", "NUL"},
    {"FontTooLong", R"({"front": {"elements": [{"type": "text", "text": "a",
       "font": "A font name of far more than thirty-one characters"}]}})", "font: must be shorter"},
    {"TextSize", R"({"front": {"elements": [{"type": "text", "text": "a", "size": 0}]}})", "size: must be from 1"},
    {"BadColour", R"({"front": {"elements": [{"type": "text", "text": "a", "color": "red"}]}})",
     "color: must be a colour"},
    {"ShortColour", R"({"front": {"elements": [{"type": "text", "text": "a", "color": "#12345"}]}})",
     "must be a colour"},
    {"CoordinateFar", R"({"front": {"elements": [{"type": "text", "text": "a", "x": 100000}]}})",
     "x: must be from -10000 to 10000"},
    {"RectNoColour", R"({"front": {"elements": [{"type": "rect", "width": 5, "height": 5}]}})",
     "needs a fill or an outline"},
    {"RectNoHeight", R"({"front": {"elements": [{"type": "rect", "width": 5, "fill": "#000000"}]}})",
     "height: is required"},
    {"ElementUnknownKey", R"({"front": {"elements": [{"type": "rect", "width": 5, "height": 5, "fill": "#000000",
       "colour": 1}]}})", "elements[0].colour: unknown setting"},
    {"TracksWithoutMagnetic", R"({"front": {}, "encoding": {"tracks": {"1": "A"}}})", "need \"magnetic\": true"},
    {"TrackTooLong", R"({"front": {}, "encoding": {"magnetic": true,
       "tracks": {"2": "12345678901234567890123456789012345678"}}})", "tracks.2: holds more than 37"},
    {"TrackNotAscii", R"({"front": {}, "encoding": {"magnetic": true, "tracks": {"1": "Zoë"}}})",
     "tracks.1: holds a character other than printable ASCII"},
    {"TrackFour", R"({"front": {}, "encoding": {"magnetic": true, "tracks": {"4": "1"}}})",
     "tracks.4: unknown setting"},
    {"InlineSyntax", R"({"front": {}, "encoding": {"inline": 4}})", "inline: must be from 1 to 3"},
    {"IcKind", R"({"front": {}, "encoding": {"ic": "chip"}})", "ic: must be one of"},
    {"TurnWithoutMagnetic", R"({"front": {}, "encoding": {"turn_after_magnetic": true}})", "needs magnetic"},
    {"MagneticNotBool", R"({"front": {}, "encoding": {"magnetic": 1}})", "magnetic: must be true or false"},
};

// Without this naming function gtest would number the cases; with it a failure reads like
// Cases/BadLayout.IsRefusedWithWhereAndWhy/NoFront.
INSTANTIATE_TEST_SUITE_P(Cases, BadLayout, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LayoutFile : public zrt::testing::TempRootTest {};

TEST_F(LayoutFile, ImagePathsAreTakenFromTheLayoutsFolderAndAMissingImageIsNamed) {
  const auto file = root() / "card.json";
  // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
  // the file closed before ReadLayoutFile opens it.
  std::ofstream(file) << R"({"front": {"elements": [{"type": "image", "file": "missing.png"}]}})";
  std::string error;
  auto l = ReadLayoutFile(file, error);
  ASSERT_TRUE(l) << error;
  EXPECT_EQ(std::get<ImageElement>(l->front.elements[0].what).file, root() / "missing.png");
  // Reading the layout did not open the image; this step does, and it is where the missing file is
  // reported.
  EXPECT_FALSE(LoadLayoutImages(*l, error));
  EXPECT_EQ(error, (root() / "missing.png").string() + ": cannot read the file");
}

TEST_F(LayoutFile, AMissingOrBadFileNamesTheFile) {
  std::string error;
  EXPECT_FALSE(ReadLayoutFile(root() / "none.json", error));
  EXPECT_EQ(error, (root() / "none.json").string() + ": cannot read the layout");
  std::ofstream(root() / "bad.json") << "{";
  EXPECT_FALSE(ReadLayoutFile(root() / "bad.json", error));
  // rfind with position 0 can match at the very start or not at all, so this is a "starts with"
  // check. It leaves the parser's own details after the colon free to change.
  EXPECT_EQ(error.rfind((root() / "bad.json").string() + ": not valid JSON", 0), 0u) << error;
}

}  // namespace
}  // namespace cardprint

namespace cardprint {
namespace {

// The sample layouts of the repository stay readable, with their images.
TEST(Examples, EverySampleLayoutReadsAndLoadsItsImages) {
  const std::filesystem::path dir = CARDPRINT_EXAMPLES_DIR;
  size_t layouts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The images lie beside the layouts, and other file types are passed over.
    if (entry.path().extension() != ".json") continue;
    // Adds the path to any failure in this round, since the messages below may not tell which
    // sample they concern.
    SCOPED_TRACE(entry.path().string());
    std::string error;
    auto l = ReadLayoutFile(entry.path(), error);
    ASSERT_TRUE(l) << error;
    // EXPECT lets the loop go on to the other samples after a bad image, while an unreadable
    // layout ends the test above because *l is needed here.
    EXPECT_TRUE(LoadLayoutImages(*l, error)) << error;
    ++layouts;
  }
  // Guards against a wrong or emptied folder, where the loop would check nothing and still pass.
  EXPECT_GE(layouts, 2u);
}

}  // namespace
}  // namespace cardprint
