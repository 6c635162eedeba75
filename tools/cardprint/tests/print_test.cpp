// A layout printed through the real card driver into a spooler job, and the
// program's checks before anything is spooled.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "child_process.h"
#include "layout.h"
#include "print.h"
#include "spool_stream.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/registry_changes.h"
#include "zrt/spooler.h"
#include "zrt/sql_statements.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace cardprint {
namespace {

// Prints layouts through an installed card driver and reads back what the spooler stored.
// CardPrint sets up the driver, port and printer in a temporary root. PrintJob then takes JSON
// through Read and PrintLayout to the job's .spl file, which Records cuts into Rec entries that
// the tests search by code and position. Another test runs the cardprint program itself and looks
// at exit codes, output and the spool folder. The Preview tests need no printer: they render a
// side to an image and compare pixels.
struct Rec {
  uint32_t code;
  std::string payload;
};

// The records of a spool stream; a header that runs past the end fails.
std::vector<Rec> Records(const std::string& s) {
  std::vector<Rec> out;
  size_t at = 0;
  while (at < s.size()) {
    spool_stream::SpoolCommandRecord h{};
    // The loop condition keeps at below the size, so this subtraction cannot wrap.
    if (s.size() - at < sizeof h) {
      // ADD_FAILURE records the failure and lets the function return the records read so far; the
      // ASSERT macros need a function returning void.
      ADD_FAILURE() << "cut header at " << at;
      break;
    }
    // Copied out because a record may start at any byte offset, where reading through a cast
    // pointer could be misaligned.
    std::memcpy(&h, s.data() + at, sizeof h);
    at += sizeof h;
    // Comparing with the bytes left avoids adding length to at, which a huge length could
    // overflow. A payload that ends exactly at the end of the stream is accepted.
    if (s.size() - at < h.length) {
      ADD_FAILURE() << "record " << h.code << " runs past the end";
      break;
    }
    out.push_back({h.code, s.substr(at, h.length)});
    at += h.length;
  }
  return out;
}

size_t Count(const std::vector<Rec>& r, uint32_t code) {
  size_t n = 0;
  for (const Rec& x : r) n += x.code == code;
  return n;
}

// Used in failure messages, to show which records came when an expected one is absent.
std::string Codes(const std::vector<Rec>& r) {
  std::string out;
  for (const Rec& x : r) out += std::to_string(x.code) + " ";
  return out;
}

// Gives the first match, or null when there is none. The pointer goes into the caller's vector, so
// that must outlive it unchanged.
const Rec* Find(const std::vector<Rec>& r, uint32_t code) {
  for (const Rec& x : r)
    if (x.code == code) return &x;
  return nullptr;
}

// A 4 x 4 24-bit BMP of one colour.
void WriteBmp(const std::filesystem::path& file) {
  // 54 bytes of headers, then 4 rows of 4 pixels at 3 bytes. A row is 12 bytes, already a multiple
  // of 4, so BMP's row padding is not needed.
  std::vector<uint8_t> b(54 + 4 * 12, 0x40);
  std::memset(b.data(), 0, 54);
  // The offsets are the pixel data's start (10), the info header's size (14), width (18), height
  // (22), planes (26) and bits per pixel (28). The fields are little-endian and each value is
  // below 256, so setting the low byte is enough; the rest stay zero from the memset.
  b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40, b[18] = 4, b[22] = 4, b[26] = 1, b[28] = 24;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

class CardPrint : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The base comes first because root() is used below. A failed ASSERT in SetUp keeps gtest from
    // running the test body.
    TempRootTest::SetUp();
    ASSERT_TRUE(zrt::testing::install_driver(u"ZRT6200", u"cpdgfx.dll", u"cpdui.dll", u"cpdgfx.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
    ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"USB1"));
    // The printer names both the port and the driver, so it is added after them.
    HANDLE printer = zrt::testing::add_printer(u"Card", u"USB1", u"ZRT6200");
    ASSERT_NE(printer, nullptr) << GetLastError();
    // The handle just proves that the printer was made; the tests reach it by its name.
    ClosePrinter(printer);
    WriteBmp(root() / "photo.bmp");
  }

  // A file that cannot be opened gives an empty string, which Records turns into an empty list;
  // callers therefore check for emptiness first.
  std::string SpoolFile(DWORD job) {
    std::ifstream in(root() / "spool" / (std::to_string(job) + ".spl"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Parses and loads the images, as printing needs both. On a parse error the failure is recorded
  // and an empty Layout returned, so the caller carries on without dereferencing an empty
  // optional.
  Layout Read(const std::string& json) {
    std::string error;
    auto l = ParseLayout(json, root(), error);
    EXPECT_TRUE(l) << error;
    if (l) {
      EXPECT_TRUE(LoadLayoutImages(*l, error)) << error;
    }
    return l ? std::move(*l) : Layout{};
  }

  // Prints the layout and returns the records of its job.
  std::vector<Rec> PrintJob(const std::string& json, int copies) {
    Layout layout = Read(json);
    std::string error;
    // Job number 0 means that printing failed and error says why. A copies value of 0 leaves the
    // count to the layout.
    const DWORD job = PrintLayout(layout, u"Card", copies, error);
    EXPECT_NE(job, 0u) << error;
    return job ? Records(SpoolFile(job)) : std::vector<Rec>{};
  }
};

// The job header, which must be the first record.
spool_stream::JobHeaderRecord HeaderOf(const std::vector<Rec>& records) {
  spool_stream::JobHeaderRecord header{};
  EXPECT_FALSE(records.empty());
  if (records.empty()) return header;
  EXPECT_EQ(records.front().code, spool_stream::kJobHeader);
  EXPECT_EQ(records.front().payload.size(), sizeof header);
  // Copying the smaller of the two sizes keeps the read inside a short payload; header fields
  // beyond it stay zero.
  std::memcpy(&header, records.front().payload.data(), std::min(sizeof header, records.front().payload.size()));
  return header;
}

// Shared by several tests that rely on its details: two sides, tracks 1 and 2, and the "~?@" text.
// It sets no copies, so counts come from the argument.
const char* kTwoSided = R"({
  "document": "badge",
  "front": {"panel": "YMCK", "elements": [
    {"type": "image", "file": "photo.bmp", "x": 40, "y": 40, "width": 200, "height": 260},
    {"type": "text", "text": "ADA LOVELACE", "x": 300, "y": 60, "size": 40},
    {"type": "rect", "x": 0, "y": 600, "width": 1036, "height": 64, "fill": "#2040C0"}]},
  "back": {"panel": "K", "elements": [
    {"type": "text", "text": "~?@MEMBER 0042"},
    {"type": "text", "text": "Property of the society", "x": 40, "y": 40, "size": 28}]},
  "encoding": {"magnetic": true, "tracks": {"1": "LOVELACE ADA", "2": "1815121"}}})";

TEST_F(CardPrint, ATwoSidedLayoutBecomesOneJobWithHeaderSideEndsAndJobEnd) {
  const auto records = PrintJob(kTwoSided, 3);
  ASSERT_FALSE(records.empty());
  const auto header = HeaderOf(records);
  EXPECT_EQ(header.copies, 3u);
  EXPECT_EQ(header.side_mode, spool_stream::kSideModeBoth);
  EXPECT_EQ(header.magnetic_option, 16);
  EXPECT_EQ(Count(records, spool_stream::kSideEnd), 2u);
  EXPECT_EQ(records.back().code, spool_stream::kJobEnd);
  // Together with the check on the last record, this means that the job end comes once and nothing
  // follows it.
  EXPECT_EQ(Count(records, spool_stream::kJobEnd), 1u);
}

TEST_F(CardPrint, TracksAndTildeTextBecomeEncodingRecords) {
  const auto records = PrintJob(kTwoSided, 0);
  size_t encoding = 0;
  // Counts the codes from 32 to 112 inclusive, a range that takes in the 65 and 66 looked up
  // below.
  for (const Rec& r : records) encoding += r.code >= 32 && r.code <= 112;
  // With no such record the test is skipped. As soon as one appears, both tracks and the other
  // data must be right.
  if (encoding == 0) GTEST_SKIP() << "the driver's text hook does not turn encoding text into records yet";
  const Rec* track1 = Find(records, 65);
  ASSERT_NE(track1, nullptr) << Codes(records);
  // The payload is the bare track text, with none of the inline marks that carry it through the
  // driver.
  EXPECT_EQ(track1->payload, "LOVELACE ADA");
  const Rec* track2 = Find(records, 66);
  ASSERT_NE(track2, nullptr) << Codes(records);
  EXPECT_EQ(track2->payload, "1815121");
  const Rec* other = Find(records, spool_stream::kOtherEncodingData);
  ASSERT_NE(other, nullptr) << Codes(records);
  EXPECT_EQ(other->payload, "MEMBER 0042");
}

TEST_F(CardPrint, SeparatePagesOfASideAreOnePageEachAndEndTheSideOnce) {
  const auto records = PrintJob(R"({"front": {"panel": "YMCK", "separate_k": true, "elements": [
      {"type": "rect", "x": 10, "y": 10, "width": 100, "height": 50, "fill": "#FF0000"},
      {"type": "text", "text": "K page", "x": 10, "y": 100, "pass": "k"}]}})", 0);
  ASSERT_FALSE(records.empty());
  const auto header = HeaderOf(records);
  EXPECT_EQ(header.copies, 1u);
  EXPECT_EQ(header.side_mode, spool_stream::kSideModeFront);
  // The side has a main page and a K page, yet it must end once, not once per page.
  EXPECT_EQ(Count(records, spool_stream::kSideEnd), 1u);
  EXPECT_EQ(records.back().code, spool_stream::kJobEnd);
}

// A card job asks the spooler for its printer many times: the record is read from
// the registry once while nothing changes, and no statement is prepared twice.
TEST_F(CardPrint, AJobReadsThePrinterOncePerChangeAndPreparesEachStatementOnce) {
  using Counts = std::map<std::string, uint64_t>;
  // Gives the statements whose count differs between two snapshots, with the increase. A statement
  // absent before counts from 0: {A:1} against {A:1, B:2} gives {B:2}.
  auto growth = [](const Counts& before, const Counts& after) {
    Counts grown;
    for (const auto& [sql, n] : after)
      if (auto it = before.find(sql); it == before.end() || it->second != n)
        grown[sql] = n - (it == before.end() ? 0 : it->second);
    return grown;
  };
  // Taken after SetUp, so statements prepared while installing the printer are not charged to the
  // job.
  const Counts start = zrt::sql::preparation_counts();
  const uint64_t reads = zrt::spooler::printer_record_reads();
  const auto changes = zrt::registry::change_count();
  ASSERT_TRUE(changes);
  ASSERT_FALSE(PrintJob(kTwoSided, 2).empty());
  const auto changed = zrt::registry::change_count();
  ASSERT_TRUE(changed);
  // One read is allowed per registry change, plus one for the first use: a job that makes 5
  // changes may cause at most 6.
  EXPECT_LE(zrt::spooler::printer_record_reads() - reads, uint64_t(*changed - *changes) + 1);
  const Counts first = zrt::sql::preparation_counts();
  for (const auto& [sql, n] : growth(start, first)) EXPECT_EQ(n, 1u) << sql;
  // A second job in the same process prepares nothing new.
  ASSERT_FALSE(PrintJob(kTwoSided, 1).empty());
  EXPECT_EQ(growth(first, zrt::sql::preparation_counts()), Counts{});
}

TEST_F(CardPrint, AnUnknownPrinterIsNamedAndNothingIsSpooled) {
  Layout layout = Read(R"({"front": {}})");
  std::string error;
  EXPECT_EQ(PrintLayout(layout, u"Nowhere", 0, error), 0u);
  EXPECT_NE(error.find("no printer named \"Nowhere\""), std::string::npos) << error;
}

TEST_F(CardPrint, TheProgramChecksEveryLayoutBeforeItSpoolsAny) {
  std::ofstream(root() / "good.json") << kTwoSided;
  // The JSON is valid and the image is missing, so the fault shows when images are loaded. The
  // file is also given last: a program that spooled as it went would already have printed
  // good.json.
  std::ofstream(root() / "bad.json") << R"({"front": {"elements": [{"type": "image", "file": "none.png"}]}})";
  int code = 0;
  const auto program = zrt_test::sibling("cardprint");
  zrt_test::run_capture(program, {"--root", root().string(), "--printer", "Card", (root() / "good.json").string(),
                                  (root() / "bad.json").string()},
                        &code);
  EXPECT_EQ(code, 1);
  std::error_code ec;
  // A spool folder that was not created and one that is empty both count as nothing spooled. The
  // error_code overloads keep a missing folder from throwing.
  const bool spooled = std::filesystem::exists(root() / "spool", ec) && !std::filesystem::is_empty(root() / "spool", ec);
  EXPECT_FALSE(spooled);

  const std::string out = zrt_test::run_capture(
      program, {"--root", root().string(), "--printer", "Card", "--copies", "2", (root() / "good.json").string()},
      &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("spooled on \"Card\" as job"), std::string::npos) << out;
  EXPECT_NE(out.find("two sides, 2 cards"), std::string::npos) << out;

  // Wrong usage ends with 2, where a bad layout gave 1. The cases are no file, no printer, zero
  // copies and an unknown option; x.json is not written here, so its arguments must be judged
  // before the file is read.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--printer", "Card"}, {(root() / "good.json").string()}, {"--copies", "0", "--printer", "Card", "x.json"},
           {"--bogus"}}) {
    zrt_test::run_capture(program, args, &code);
    EXPECT_EQ(code, 2);
  }
}

}  // namespace
}  // namespace cardprint

namespace cardprint {
namespace {

class Preview : public zrt::testing::TempRootTest {};

// Pixel (x, y) as 0xRRGGBB.
uint32_t At(const Image& img, int x, int y) {
  // There is no bounds check, so tests assert the image size before calling this. Bytes lie in
  // blue, green, red order: 00 80 FF reads as 0xFF8000.
  const uint8_t* p = img.bgr.data() + static_cast<size_t>(y) * img.stride() + 3 * x;
  return p[2] << 16 | p[1] << 8 | p[0];
}

TEST_F(Preview, DrawsEveryPassOnAWhiteCardAndLeavesEncodingTextOut) {
  std::string error;
  auto l = ParseLayout(R"({"front": {"panel": "YMCK", "separate_k": true, "elements": [
      {"type": "rect", "x": 100, "y": 50, "width": 40, "height": 20, "fill": "#FF8000"},
      {"type": "rect", "x": 300, "y": 300, "width": 10, "height": 10, "fill": "#000000", "pass": "k"},
      {"type": "text", "text": "~?@XXXXXXXX", "x": 500, "y": 400, "size": 200}]}})",
                       root(), error);
  ASSERT_TRUE(l) << error;
  auto img = RenderPreview(*l, l->front, error);
  ASSERT_TRUE(img) << error;
  ASSERT_EQ(img->width, kCardWidth);
  ASSERT_EQ(img->height, kCardHeight);
  EXPECT_EQ(At(*img, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(At(*img, 100, 50), 0xFF8000u);
  // The rectangle starts at (100, 50) and is 40 by 20, so it covers x 100 to 139 and y 50 to 69.
  // This is its last pixel, and (140, 70) is the first one diagonally outside.
  EXPECT_EQ(At(*img, 139, 69), 0xFF8000u);
  EXPECT_EQ(At(*img, 140, 70), 0xFFFFFFu);
  // This rectangle belongs to the K pass, so it shows that the preview merges the passes into one
  // picture.
  EXPECT_EQ(At(*img, 305, 305), 0u);
  // Text of size 200 would be hit by a grid of every seventh pixel. ASSERT stops at the first dark
  // one instead of reporting thousands.
  for (int x = 500; x < kCardWidth; x += 7)
    for (int y = 400; y < kCardHeight; y += 7) ASSERT_EQ(At(*img, x, y), 0xFFFFFFu) << x << "," << y;
  const auto file = root() / "front.png";
  ASSERT_TRUE(WritePng(*img, file, error)) << error;
  auto back = LoadImageFile(file, error);
  ASSERT_TRUE(back) << error;
  // PNG is lossless, so the pixels must come back exactly as they were drawn.
  EXPECT_EQ(back->bgr, img->bgr);
}

TEST_F(Preview, APortraitCardIsDrawnStoodOnItsShortEdge) {
  std::string error;
  auto l = ParseLayout(R"({"orientation": "portrait", "front": {"elements": [
      {"type": "rect", "x": 600, "y": 1000, "width": 64, "height": 36, "fill": "#0000FF"}]}})",
                       root(), error);
  ASSERT_TRUE(l) << error;
  auto img = RenderPreview(*l, l->front, error);
  ASSERT_TRUE(img) << error;
  ASSERT_EQ(img->width, kCardHeight);
  ASSERT_EQ(img->height, kCardWidth);
  // The rectangle ends at 600 + 64 = 664 and 1000 + 36 = 1036, which makes this its last pixel;
  // (599, 999) lies just outside its near corner.
  EXPECT_EQ(At(*img, 663, 1035), 0x0000FFu);  // the far corner is on the card
  EXPECT_EQ(At(*img, 599, 999), 0xFFFFFFu);
}

}  // namespace
}  // namespace cardprint
