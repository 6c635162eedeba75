// The spool-stream reader of a printer port: streams built record by record,
// fed through WritePort in chunks of any size.
#include <filesystem>
#include <fstream>

#include "monitor_fixture.h"
#include "setting_items.h"
#include "stream_builder.h"
#include "win/file.h"
#include "zrt/emulator/server.h"
#include "zrt/paths.h"
#include "zrt/root.h"

namespace pm_test {
namespace {

using namespace spool_stream;

// GetTempPathW returns the length without the terminating null, so the view over the buffer's
// first n characters is the whole Windows path, which to_host turns into one std::filesystem can
// open.
std::filesystem::path TempFolder() {
  WCHAR temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  return zrt::paths::to_host(std::u16string_view(temp, n));
}

// Lists each entry of the temp folder by name, not just the monitor's own files, so a test that
// expects an empty list also fails on a stray file of another kind. With the error code passed in,
// a folder that does not exist gives an empty list instead of an exception.
std::vector<std::string> SideFilesLeft() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(TempFolder(), ec)) out.push_back(e.path().filename());
  return out;
}

struct JobResult {
  bool ok = true;
  DWORD error = 0;
  // Bytes the port accepted, summed over the partial writes. It equals the stream's size only when
  // the port took everything.
  size_t taken = 0;
  bool ended = false;  // EndDocPort's result
  DWORD end_error = 0;
  std::vector<pm::CardSetRecord> card_sets;
};

// Each test gets a fresh started monitor with one open port named CARD. Tests run several jobs on
// that same port, so a job must leave it ready for the next StartDocPort whether it succeeded or
// failed.
class ParserTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(Start());
    // The job start reaches the printer: one on each transport at the port's address.
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    zrt::emu::PrinterConfig usb, net;
    usb.name = "usb0-1";
    net.name = "net1";
    server_->add_usb(usb, 0, 1);
    server_->add_tcp(net);
    server_->start();
    auto r = ConfigRecord(u"CARD", port_registry::kPortKindPrinter);
    r.properties.target_id = 1;
    r.properties.network_address[0] = 127;
    r.properties.network_address[3] = 1;
    ASSERT_EQ(AddPort(r), 0u);
    port_ = OpenPort(u"CARD");
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    // The port goes first, while the emulated printers and the monitor's function table are still
    // there to be used.
    table_->pfnClosePort(port_);
    server_.reset();
    MonitorTest::TearDown();
  }
  pm::PortRecord& Port() { return *static_cast<pm::PortRecord*>(port_); }

  // Feeds the stream as the spooler does: the rest of a chunk again when only part was taken.
  JobResult Run(const std::vector<uint8_t>& stream, size_t chunk) {
    JobResult r;
    std::u16string printer = u"Card printer";
    EXPECT_TRUE(table_->pfnStartDocPort(port_, printer.data(), 9, 1, nullptr)) << GetLastError();
    size_t at = 0;
    while (at < stream.size()) {
      DWORD n = static_cast<DWORD>(std::min(chunk, stream.size() - at)), written = 0;
      if (!table_->pfnWritePort(port_, const_cast<uint8_t*>(stream.data() + at), n, &written)) {
        r.ok = false;
        // Read straight after the failed call, before another call can replace the thread's last
        // error.
        r.error = GetLastError();
        EXPECT_EQ(written, 0u);
        break;
      }
      // A successful write that takes nothing would make this loop run forever. Stopping here
      // leaves taken short of the stream's size, which the caller can check.
      if (written == 0) break;
      at += written;
    }
    r.taken = at;
    r.ended = table_->pfnEndDocPort(port_);
    r.end_error = r.ended ? 0 : GetLastError();
    // The card sets are copied after EndDocPort, so ending a job must keep them readable. The next
    // two checks hold for every job run here, including one whose EndDocPort fails: the port is
    // back to having no job, and both side files are gone.
    r.card_sets = Port().job.card_sets;
    EXPECT_EQ(Port().job.parse_state, pm::kNoJob);
    EXPECT_TRUE(SideFilesLeft().empty());
    return r;
  }

  HANDLE port_ = nullptr;
  std::unique_ptr<zrt::emu::EmulatorServer> server_;
};

// Half-open range of stream offsets. Equal ends, such as {m, m}, mean an empty side file.
struct Side {
  size_t from, to;  // stream range the side file holds
};
// What one card should yield. In the cases below the plane masks follow the record codes: 129 to
// 131 together give 1, 132 gives 2, 135 gives 4 and 134 gives 8. A front with 129, 130, 131 and
// 134 is therefore 1 + 8 = 9.
struct ExpectedSet {
  uint8_t card_flags;
  Side a, b;
  uint32_t front_planes, back_planes, encodings;
  std::vector<uint32_t> front_codes, back_codes;
};
struct StreamCase {
  const char* name;
  StreamBuilder stream;
  std::vector<ExpectedSet> sets;
};

// Expected offsets come from marks set while the stream is built, so they stay right when a
// record's size changes. A mark placed after side_end and before job_end puts the side-end record
// inside the side file and leaves the job-end record out.
std::vector<StreamCase> Cases() {
  std::vector<StreamCase> cases;
  {
    StreamBuilder s;
    s.job_header(1, kSideModeFront).settings({'H', 2, 1, 9, 'F', 2, 1, 3});
    s.plane(129, 300, 1).plane(130, 300, 2).plane(131, 300, 3).plane(132, 300, 4).side_end().mark().job_end();
    size_t m = s.mark_at(0);
    // The settings record was sent before the planes, yet its code 192 is expected last: the code
    // lists are in ascending order, not stream order. The job header is part of side A's bytes but
    // is not listed among the codes.
    cases.push_back({"one side", s, {{16, {0, m}, {m, m}, 3, 0, 0, {129, 130, 131, 132, 192}, {}}}});
  }
  {
    StreamBuilder s;
    s.job_header(1, kSideModeBoth | kSideModeTurnBeforeEject).record(kContactIcData, {1, 2, 3});
    s.plane(129, 90, 1).plane(130, 90, 2).plane(131, 90, 3).plane(134, 90, 5).side_end().mark();
    s.plane(132, 90, 6).plane(135, 90, 7, 0x0201).side_end().mark().job_end();
    size_t a = s.mark_at(0), b = s.mark_at(1);
    // Side B starts at the byte where side A stopped, so the two files together hold the stream up
    // to the second mark.
    cases.push_back({"two sides", s,
                     {{32, {0, a}, {a, b}, 9, 6, 1, {32, 129, 130, 131, 134}, {132, 135}}}});
  }
  {
    // Three cards of each of two pages.
    StreamBuilder s;
    s.job_header(3, kSideModeFront).record(kContactIcData, {7}).plane(132, 50, 1).side_end().mark();
    s.record(kMagneticFirst, {'1', '2'}).record(65, {'3'}).plane(132, 50, 2).plane(132, 60, 3).side_end().mark();
    s.job_end();
    size_t a = s.mark_at(0), b = s.mark_at(1);
    ExpectedSet first{16, {0, a}, {a, a}, 2, 0, 1, {32, 132}, {}};
    // Code 132 occurs twice on this page but is listed once. The two magnetic records give
    // encodings 4 + 8 = 12, and side A starts at a, so the job header is only in the first page's
    // file.
    ExpectedSet second{16, {a, b}, {b, b}, 2, 0, 12, {64, 65, 132}, {}};
    // The copy count applies to each page in turn: three sets of the first page, then three of the
    // second, not the pages alternating.
    cases.push_back({"several cards", s, {first, first, first, second, second, second}});
  }
  {
    StreamBuilder s;
    // A job that ends before any side was finished is valid and makes no card.
    s.job_header(1, kSideModeFront).job_end();
    cases.push_back({"lone job end", s, {}});
  }
  {
    // Both sides asked for, one page: the second side brings only the job end.
    StreamBuilder s;
    s.job_header(1, kSideModeBoth).plane(131, 40, 1).side_end().mark().job_end().mark();
    size_t a = s.mark_at(0), b = s.mark_at(1);
    // Side B's file is not empty here: it holds the job-end record from a to b. It still has no
    // planes and no codes, so the card is expected with its back blank.
    cases.push_back({"second side empty", s, {{64, {0, a}, {a, b}, 1, 0, 0, {131}, {}}}});
  }
  return cases;
}

TEST_F(ParserTest, StreamsInAnyChunksGiveTheExpectedSideFiles) {
  for (const auto& c : Cases()) {
    const auto& bytes = c.stream.bytes();
    // One byte at a time splits every field, 7 does not divide the 20-byte record header and so
    // cuts records at shifting places, and 65536 delivers each of these streams in a single call.
    // The result must be the same for all three.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      JobResult r = Run(bytes, chunk);
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_TRUE(r.ended) << r.end_error;
      EXPECT_EQ(r.taken, bytes.size());
      ASSERT_EQ(r.card_sets.size(), c.sets.size());
      for (size_t i = 0; i < c.sets.size(); ++i) {
        const auto& want = c.sets[i];
        const auto& got = r.card_sets[i];
        // The side files are already deleted at this point, so their contents are compared through
        // the length and hash the port recorded for each card set.
        auto a = c.stream.range(want.a.from, want.a.to), b = c.stream.range(want.b.from, want.b.to);
        EXPECT_EQ(got.card_flags, want.card_flags);
        EXPECT_EQ(got.side_a.bytes, a.size());
        EXPECT_EQ(got.side_a.hash, fnv1a(a));
        EXPECT_EQ(got.side_b.bytes, b.size());
        EXPECT_EQ(got.side_b.hash, fnv1a(b));
        EXPECT_EQ(got.front_planes, want.front_planes);
        EXPECT_EQ(got.back_planes, want.back_planes);
        EXPECT_EQ(got.encodings, want.encodings);
        EXPECT_EQ(got.front_codes, want.front_codes);
        EXPECT_EQ(got.back_codes, want.back_codes);
      }
    }
  }
}

// Each stream must make some WritePort call fail with ERROR_INVALID_DATA, at any chunk size. The
// failed job then stays in the ended state, with its side files already gone, until EndDocPort.
TEST_F(ParserTest, BadStreamsFailTheJobAndDropTheSideFiles) {
  auto head = [] { return StreamBuilder().job_header(1, kSideModeFront); };
  struct Case {
    const char* name;
    StreamBuilder stream;
  };
  // The oversized lengths come as headers without their payload, so the header alone has to be
  // refused. The wrapping case shows why: 0xFFFFFFF0 plus a 20-byte header is 4 in 32 bits, a tiny
  // buffer for a huge payload. The split code 0x0501 has 1 as its low byte, so a reader that
  // compared only the first byte would take it for a job header.
  const Case cases[] = {
      {"first record not 1", StreamBuilder().plane(129, 10, 1).side_end().job_end()},
      {"first record split code", StreamBuilder().record(0x0501, std::vector<uint8_t>(20))},
      {"job head of the wrong length", StreamBuilder().header(kJobHeader, 16).header(0, 0).side_end()},
      {"payload above the largest plane", head().header(129, kMaxPayloadBytes + 1)},
      {"payload that wraps the allocation", head().header(132, 0xFFFFFFF0u).plane(129, 64, 1)},
      {"oversized in the second card set", head().plane(129, 8, 1).side_end().header(130, 0x7FFFFFFF)},
      {"no card to make",
       StreamBuilder().job_header(0, kSideModeFront).plane(129, 40, 1).side_end().plane(129, 40, 1).side_end().job_end()},
      {"more cards than a job can ask for",
       StreamBuilder().job_header(kMaxJobCopies + 1, kSideModeFront).plane(129, 8, 1).side_end().job_end()},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      const auto& bytes = c.stream.bytes();
      std::u16string printer = u"P";
      ASSERT_TRUE(table_->pfnStartDocPort(port_, printer.data(), 1, 1, nullptr));
      size_t at = 0;
      bool failed = false;
      while (at < bytes.size() && !failed) {
        DWORD n = static_cast<DWORD>(std::min(chunk, bytes.size() - at)), written = 7;
        failed = !table_->pfnWritePort(port_, const_cast<uint8_t*>(bytes.data() + at), n, &written);
        at += written;
      }
      ASSERT_TRUE(failed);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
      EXPECT_EQ(Port().job.parse_state, pm::kJobEnded);
      EXPECT_TRUE(SideFilesLeft().empty());
      // Everything after the failure is refused.
      BYTE more[4] = {1, 0, 0, 0};
      DWORD written = 0;
      EXPECT_FALSE(table_->pfnWritePort(port_, more, 4, &written));
      // One set is the most these streams may leave, for a side completed before the bad record
      // arrived.
      EXPECT_LE(Port().job.card_sets.size(), 1u);
      // Ending a job that already failed succeeds, and it must, since the next pass starts a new
      // job on the same port.
      ASSERT_TRUE(table_->pfnEndDocPort(port_));
    }
  }
}

// The limit itself is allowed; the bad streams above cover one byte more.
TEST_F(ParserTest, APlaneOfTheLargestSizeIsTaken) {
  StreamBuilder s;
  s.job_header(1, kSideModeFront).plane(132, kMaxPayloadBytes, 9).side_end().job_end();
  JobResult r = Run(s.bytes(), 65536);
  EXPECT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.card_sets.size(), 1u);
  EXPECT_EQ(r.card_sets[0].front_codes, std::vector<uint32_t>{132});
}

TEST_F(ParserTest, ATruncatedStreamPrintsNothing) {
  StreamBuilder s;
  s.job_header(1, kSideModeFront).plane(129, 100, 1);
  auto bytes = s.bytes();
  // Cuts into the plane's payload: 70 of its 100 bytes remain, and neither a side end nor a job
  // end follows. Each write still succeeds, because the port cannot know that no more data will
  // come until EndDocPort is called.
  bytes.resize(bytes.size() - 30);
  JobResult r = Run(bytes, 7);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.card_sets.empty());
  // The job is not reported as printed, and the port's log says why.
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.end_error, static_cast<DWORD>(ERROR_HANDLE_EOF));
  std::ifstream log(zrt::root::subdir("log") / "debug.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("job 9 of Card printer ended before its end-of-job record"), std::string::npos) << text;
}

// Unlike a cut stream, a job that never wrote a byte ends successfully.
TEST_F(ParserTest, AJobWithoutDataEndsAsBefore) {
  JobResult r = Run({}, 7);
  EXPECT_TRUE(r.ended) << r.end_error;
  EXPECT_TRUE(r.card_sets.empty());
}

// A number counts as free only when both its A and its B name are unused. Number 1 is blocked by
// its A file and number 2 by its B file alone, so the job must take 3 for both sides.
TEST_F(ParserTest, SideFilesTakeTheFirstFreeNumber) {
  const std::string prefix = ZRT_PM_USB ? "usbpm_" : "netpm_";
  std::filesystem::create_directories(TempFolder());
  std::ofstream(TempFolder() / (prefix + "001A.TMP")) << "x";
  std::ofstream(TempFolder() / (prefix + "002B.TMP")) << "x";
  std::u16string printer = u"P";
  ASSERT_TRUE(table_->pfnStartDocPort(port_, printer.data(), 1, 1, nullptr));
  EXPECT_EQ(std::filesystem::path(zrt::paths::to_host(Port().job.side_a.name)).filename(), prefix + "003A.TMP");
  EXPECT_EQ(std::filesystem::path(zrt::paths::to_host(Port().job.side_b.name)).filename(), prefix + "003B.TMP");
  ASSERT_TRUE(table_->pfnEndDocPort(port_));
  // The A file made for the taken number 2 did not stay behind.
  auto left = SideFilesLeft();
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{prefix + "001A.TMP", prefix + "002B.TMP"}));
}

// Side records read back from a side file written by hand.
class SideRecords : public zrt::testing::TempRootTest {
 protected:
  bool Load(const StreamBuilder& side, pm::SideRecordSet& set) {
    EXPECT_TRUE(pm::CreateSpoolTempFiles(job_));
    DWORD written = 0;
    WriteFile(job_.side_a.handle, side.bytes().data(), static_cast<DWORD>(side.bytes().size()), &written, nullptr);
    pm::CloseSpoolTempFiles(job_);
    EXPECT_TRUE(pm::ReopenSpoolTempFiles(job_));
    // Selects the side to read; the records were written to the A file only.
    job_.side_selector = 1;
    // The tests read GetLastError after Load returns, so the close and delete calls that follow
    // must not disturb the code set here.
    bool ok = pm::ReadSideRecords(job_, set);
    pm::CloseSpoolTempFiles(job_);
    pm::DeleteSpoolTempFiles(job_);
    return ok;
  }
  pm::JobContext job_;
};

TEST_F(SideRecords, TheLaterRecordOfACodeWinsAndEmptyOnesAreSkipped) {
  StreamBuilder s;
  s.job_header(1, 16).plane(129, 10, 1).plane(129, 12, 2).header(130, 0).plane(135, 5, 3, 0x0102);
  s.plane(136, 4, 4).record(250, {1, 2}).side_end();
  pm::SideRecordSet set;
  ASSERT_TRUE(Load(s, set));
  ASSERT_NE(set.Find(129), nullptr);
  // The kept record includes its header: 20 bytes plus the second plane's 12 make 32. The first
  // plane of this code would have given 30.
  EXPECT_EQ(set.Find(129)->size(), 32u);
  EXPECT_EQ(set.Find(130), nullptr);
  EXPECT_EQ(set.overlap_rule, 2);
  EXPECT_EQ(set.uv_position, 16);
  EXPECT_EQ(pm::SelectPresentPlanes(set, 0xFFFF), 1u | 4u | 16u | 0x200u);
  // The mask limits the result: 2 and 8 are not among the bits found above, so nothing is left.
  EXPECT_EQ(pm::SelectPresentPlanes(set, 2 | 8), 0u);
}

TEST_F(SideRecords, ASideWithoutItsEndOrWithAnOversizedRecordFails) {
  pm::SideRecordSet set;
  StreamBuilder cut;
  cut.plane(129, 10, 1);
  EXPECT_FALSE(Load(cut, set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  StreamBuilder big;
  // Only a side-end header follows, far less than the length claims. Expecting ERROR_INVALID_DATA
  // rather than the end-of-file code means the length is checked before the payload is read.
  big.header(129, kMaxPayloadBytes + 1).side_end();
  EXPECT_FALSE(Load(big, set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(SettingItems, TheValueOfTheFirstMatchingItemInsideTheData) {
  // An item is an id, a length and that many bytes, with the value in the second of them, so 'H',
  // 2, 1, 9 has the value 9. The later 'H' with 4 must not win. 'F' has its value at index 7, just
  // outside a size of 7, and 'Z' claims five bytes where one is left.
  const std::vector<BYTE> items = {'H', 2, 1, 9, 'F', 2, 1, 3, 'H', 2, 1, 4, 'Z', 5, 1};
  struct Case {
    uint8_t id;
    size_t size;
    int value;  // -1: none
  };
  const Case cases[] = {{'H', items.size(), 9}, {'F', items.size(), 3}, {'Q', items.size(), -1},
                        {'F', 7, -1},  // the value byte lies past the data
                        {'Z', items.size(), -1}};
  for (const auto& c : cases) {
    const BYTE* v = FindSettingItem(items.data(), c.size, c.id);
    EXPECT_EQ(v ? *v : -1, c.value) << c.id;
  }
}

}  // namespace
}  // namespace pm_test
