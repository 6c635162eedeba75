/*
 * Tests how command records reach the spooler: when they are buffered, how short and failed writes
 * are handled, and which records a document produces. FakeWritePrinter stands in for the spooler
 * and keeps its state in one global, which SetUp and some loops reset. Tests either call the
 * writer functions directly or drive the hooks in the engine's order of StartDoc, StartPage,
 * SendPage and EndDoc, then decode the collected bytes. A failure is held in the device record,
 * reported by EndDoc, and carried to the new record when the device is reset.
 */
#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "win/errors.h"
#include "win/lasterror.h"

namespace {

using gfx_test::Codes;
using gfx_test::Decode;
using namespace cpdgfx;

// A spooler that takes at most `limit` bytes a call and can be made to fail.
struct FakeSpooler {
  // Holds only the bytes that were taken, while calls holds the length asked for in each call,
  // failed ones included.
  std::vector<BYTE> stream;
  std::vector<DWORD> calls;
  DWORD limit = 0xFFFFFFFF;
  // Calls are counted from 0, so -1 matches none.
  int failAtCall = -1;   // this call fails
  int zeroAtCall = -1;   // this call reports success and takes nothing
} spooler;

BOOL FakeWritePrinter(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
  const int call = static_cast<int>(spooler.calls.size());
  // Noted before the failure checks, so that a test can count the failed call as well.
  spooler.calls.push_back(length);
  *written = 0;
  if (call == spooler.failAtCall) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  // No last error is set here, so the writer has to supply a code of its own for a call that
  // succeeds without taking anything.
  if (call == spooler.zeroAtCall) return TRUE;
  const DWORD n = std::min(length, spooler.limit);
  const BYTE* bytes = static_cast<const BYTE*>(data);
  spooler.stream.insert(spooler.stream.end(), bytes, bytes + n);
  *written = n;
  return TRUE;
}

class SpoolWriter : public gfx_test::PdevTest {
 protected:
  void SetUp() override {
    PdevTest::SetUp();
    spooler = FakeSpooler{};
    SetWritePrinter(&FakeWritePrinter);
    pdev_->hdev = reinterpret_cast<HDEV>(0x1234);  // a device the engine does not know
    ASSERT_TRUE(CreatePageSurface(*pdev_));
  }
  void TearDown() override {
    SetWritePrinter(nullptr);
    PdevTest::TearDown();
  }
  // A second device record with this one's settings, as a ResetDC makes it.
  void MakeResetTarget(GfxPdev*& fresh, SURFOBJ& freshSo) {
    // Uses an out parameter because ASSERT macros need a function returning void. The caller owns
    // the new record and has to free it.
    fresh = CreatePdev(nullptr, printer_, gfx_test::kPrinterName, nullptr);
    ASSERT_NE(fresh, nullptr);
    Dm(*fresh) = dm();
    fresh->hdev = pdev_->hdev;
    ASSERT_TRUE(CreatePageSurface(*fresh));
    freshSo.dhpdev = reinterpret_cast<DHPDEV>(fresh);
  }
  // Prints `pages` empty pages as one document.
  void PrintDocument(int pages) {
    ASSERT_TRUE(DrvStartDoc(so(), nullptr, 1));
    for (int i = 0; i < pages; ++i) {
      ASSERT_TRUE(DrvStartPage(so()));
      ASSERT_TRUE(DrvSendPage(so()));
    }
    // The result is not checked here; callers judge the document by the stream it leaves.
    DrvEndDoc(so(), 0);
  }
};

TEST_F(SpoolWriter, SmallRecordsWaitInTheBufferAndPlanesGoOutWhole) {
  const std::vector<BYTE> data(100, 0x11);
  ASSERT_TRUE(WriteCommandRecord(*pdev_, data.data(), 100, 32, 0));
  EXPECT_TRUE(spooler.calls.empty());
  const std::vector<BYTE> plane(spool_stream::kPlaneBytes, 0x22);
  ASSERT_TRUE(WriteCommandRecord(*pdev_, plane.data(), spool_stream::kPlaneBytes, spool_stream::kPlaneUv, 0x0102));
  // The buffered header goes out first, then the plane in one call.
  ASSERT_EQ(spooler.calls.size(), 2u);
  // The first record, with its 20-byte header and 100 bytes of data, leaves together with the
  // header of the plane.
  EXPECT_EQ(spooler.calls[0], 20u + 100u + 20u);
  EXPECT_EQ(spooler.calls[1], spool_stream::kPlaneBytes);
  ASSERT_TRUE(FlushSpool(*pdev_));
  const auto records = Decode(spooler.stream);
  ASSERT_EQ(Codes(records), (std::vector<uint32_t>{32, 135}));
  EXPECT_EQ(records[0].payload, data);
  EXPECT_EQ(records[1].value, 0x0102u);
  EXPECT_EQ(records[1].payload, plane);
}

TEST_F(SpoolWriter, ARecordOfExactlyTheRemainingRoomFlushesFirst) {
  const std::vector<BYTE> first(0x1000, 1), rest(kSpoolCapacity - 0x1000, 2);
  ASSERT_TRUE(WriteSpool(*pdev_, first.data(), static_cast<DWORD>(first.size())));
  // The buffer now holds 0x1000 + (capacity - 0x1000 - 1), one byte short of full. The next single
  // byte would fill it exactly, so the held bytes are sent first and that byte stays behind alone.
  ASSERT_TRUE(WriteSpool(*pdev_, rest.data(), static_cast<DWORD>(rest.size()) - 1));
  EXPECT_TRUE(spooler.calls.empty()) << "one byte of room is left";
  ASSERT_TRUE(WriteSpool(*pdev_, rest.data(), 1));
  ASSERT_EQ(spooler.calls, (std::vector<DWORD>{kSpoolCapacity - 1}));
  EXPECT_EQ(pdev_->SpoolHeld, 1u);

  const std::vector<BYTE> whole(kSpoolCapacity + 1, 3);
  // One byte held plus capacity - 1 again makes exactly the capacity, so the single byte goes out
  // as the second call.
  ASSERT_TRUE(WriteSpool(*pdev_, whole.data(), kSpoolCapacity - 1));
  EXPECT_EQ(spooler.calls.size(), 2u);
  EXPECT_EQ(pdev_->SpoolHeld, kSpoolCapacity - 1);
  // A block of the whole capacity is still buffered; one byte more bypasses.
  ASSERT_TRUE(FlushSpool(*pdev_));
  ASSERT_TRUE(WriteSpool(*pdev_, whole.data(), kSpoolCapacity));
  EXPECT_EQ(spooler.calls.size(), 3u);
  // The full buffer has to leave before the oversized block is sent directly, or the stream would
  // be out of order. That makes calls four and five.
  ASSERT_TRUE(WriteSpool(*pdev_, whole.data(), kSpoolCapacity + 1));
  EXPECT_EQ(spooler.calls, (std::vector<DWORD>{kSpoolCapacity - 1, 1, kSpoolCapacity - 1, kSpoolCapacity,
                                               kSpoolCapacity + 1}));
}

TEST_F(SpoolWriter, ShortWritesAreContinuedUntilEverythingIsTaken) {
  spooler.limit = 7000;
  const std::vector<BYTE> plane(spool_stream::kPlaneBytes, 0x33);
  ASSERT_TRUE(WriteCommandRecord(*pdev_, plane.data(), spool_stream::kPlaneBytes, spool_stream::kPlaneBlack, 0));
  ASSERT_TRUE(FlushSpool(*pdev_));
  const auto records = Decode(spooler.stream);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].payload, plane);
  // At 7000 bytes a call the plane needs many calls, and the decoded payload shows that each one
  // continues where the last stopped.
  EXPECT_GT(spooler.calls.size(), 90u);
}

TEST_F(SpoolWriter, AFailedWriteStopsTheDocumentAndItsEndReportsIt) {
  for (bool zeroWrite : {false, true}) {
    // The first round fails with an error, the second with a call that reports success but takes
    // nothing. Both have to end the document in the same way.
    spooler = FakeSpooler{};
    (zeroWrite ? spooler.zeroAtCall : spooler.failAtCall) = 1;
    ASSERT_TRUE(DrvStartDoc(so(), nullptr, 1));
    ASSERT_TRUE(DrvStartPage(so()));
    EXPECT_TRUE(DrvSendPage(so()));  // page 1 flushes: call 0
    EXPECT_TRUE(DrvStartPage(so()));
    EXPECT_TRUE(DrvSendPage(so()));  // call 1 fails; page hooks still succeed
    const size_t calls = spooler.calls.size();
    // Even a direct write is refused now, without another call to the spooler.
    EXPECT_FALSE(WriteCommandRecord(*pdev_, "x", 1, 96, 0));
    EXPECT_TRUE(DrvStartPage(so()));
    EXPECT_TRUE(DrvSendPage(so()));
    // Cleared so that the code seen after DrvEndDoc must come from the failure the record
    // remembered.
    SetLastError(0);
    EXPECT_FALSE(DrvEndDoc(so(), 0)) << zeroWrite;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(zeroWrite ? ERROR_WRITE_FAULT : ERROR_DISK_FULL));
    EXPECT_EQ(spooler.calls.size(), calls) << "nothing is written after the failure";
    // The next document starts afresh.
    spooler.failAtCall = spooler.zeroAtCall = -1;
    // Drops what call 0 of the failed document had already delivered.
    spooler.stream.clear();
    PrintDocument(1);
    EXPECT_EQ(Codes(Decode(spooler.stream)), (std::vector<uint32_t>{1, 243, 245}));
  }
}

TEST_F(SpoolWriter, MissingPayloadIsWrittenAsNone) {
  // The length of 50 must not reach the header, or a reader would take the following bytes as
  // payload.
  ASSERT_TRUE(WriteCommandRecord(*pdev_, nullptr, 50, 96, 0));
  ASSERT_TRUE(FlushSpool(*pdev_));
  const auto records = Decode(spooler.stream);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].payload.empty());
}

// The side and job ends of documents of empty pages.
TEST_F(SpoolWriter, SideEndsFollowThePassesOfEachCard) {
  // A side takes one page, plus a K page when its K mode is 64 and its mode is 3 or 19, plus a UV
  // page when its UV mode is 64 and its mode is 17 or 19. Front 19 with both and back 1 make 3 + 1
  // = 4 pages, with a 243 after pages 3 and 4. A side cut short gets its 243 at the end of the
  // document, but a back that was never begun gets none.
  struct Case {
    const char* what;
    BYTE side, modeA, kA, uvA, modeB, kB, uvB;
    int pages;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"front, mode 1", 16, 1, 17, 16, 3, 17, 16, 1, {1, 243, 245}},
      {"front, mode 3 with K page", 16, 3, 64, 16, 3, 17, 16, 2, {1, 243, 245}},
      {"side cut short", 16, 3, 64, 16, 3, 17, 16, 1, {1, 243, 245}},
      {"front 19 K UV, back 1", 32, 19, 64, 64, 1, 17, 16, 4, {1, 243, 243, 245}},
      {"front 19 K UV, back 1, cut in the front", 32, 19, 64, 64, 1, 17, 16, 2, {1, 243, 245}},
      {"ends after the front of a two-sided card", 32, 1, 17, 16, 1, 17, 16, 1, {1, 243, 245}},
      {"two cards, two sides", 32, 1, 17, 16, 2, 17, 16, 4, {1, 243, 243, 243, 243, 245}},
      {"back UV page", 32, 1, 17, 16, 17, 17, 64, 3, {1, 243, 243, 245}},
      {"no sides: every page is a card", 0, 1, 17, 16, 1, 17, 16, 3, {1, 243, 243, 243, 245}},
      {"K page only with mode 3 or 19", 16, 1, 64, 64, 1, 17, 16, 2, {1, 243, 243, 245}},
  };
  for (const Case& c : cases) {
    spooler = FakeSpooler{};
    dm().Print_side = c.side;
    dm().Side[0].Print_mode = c.modeA;
    dm().Side[0].Print_k_mode = c.kA;
    dm().Side[0].UV_mode = c.uvA;
    dm().Side[1].Print_mode = c.modeB;
    dm().Side[1].Print_k_mode = c.kB;
    dm().Side[1].UV_mode = c.uvB;
    PrintDocument(c.pages);
    const auto records = Decode(spooler.stream);
    EXPECT_EQ(Codes(records), c.codes) << c.what;
    // Where the side ends fall: after the pages that end a side.
    if (std::string(c.what) == "front 19 K UV, back 1") {
      // Passes count from 1: the front takes 1 to 3 and the back takes 4.
      EXPECT_TRUE(IsLastPassOfSide(dm(), 3));
      EXPECT_FALSE(IsLastPassOfSide(dm(), 2));
      EXPECT_EQ(PassesPerCard(dm()), 4u);
    }
  }
}

TEST_F(SpoolWriter, EndDocWithoutPagesWritesNothingAndANewDocumentStartsWithItsHeader) {
  PrintDocument(0);
  // DrvStartDoc alone sends nothing: the job header waits for a page, so an empty document leaves
  // no trace.
  EXPECT_TRUE(spooler.stream.empty());
  PrintDocument(1);
  PrintDocument(1);
  EXPECT_EQ(Codes(Decode(spooler.stream)), (std::vector<uint32_t>{1, 243, 245, 1, 243, 245}));
}

TEST_F(SpoolWriter, ResetCarriesTheJobToTheNewRecord) {
  dm().Side[0].Print_mode = 3;
  dm().Side[0].Print_k_mode = 64;  // two pages a card
  GfxPdev* fresh = nullptr;
  SURFOBJ freshSo{};
  // An ASSERT inside the helper ends only the helper, so this stops the test before it uses a
  // missing record.
  ASSERT_NO_FATAL_FAILURE(MakeResetTarget(fresh, freshSo));

  ASSERT_TRUE(DrvStartDoc(so(), nullptr, 1));
  ASSERT_TRUE(DrvStartPage(so()));
  // The reset comes after the first of the card's two pages has started. The new record takes over
  // the count of 1, so its own page is the second pass and ends the side.
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(fresh)));
  EXPECT_EQ(fresh->PassCounter, 1u);
  EXPECT_TRUE(DrvEndDoc(so(), 0));  // the old record writes no job end
  ASSERT_TRUE(DrvStartPage(&freshSo));
  ASSERT_TRUE(DrvSendPage(&freshSo));
  ASSERT_TRUE(DrvEndDoc(&freshSo, 0));
  // One header; the old page's side was not over; the new page ends it.
  EXPECT_EQ(Codes(Decode(spooler.stream)), (std::vector<uint32_t>{1, 243, 245}));
  FreePdev(fresh);
}

TEST_F(SpoolWriter, AWriteFailedBeforeAResetStaysFailedOnTheNewRecord) {
  GfxPdev* fresh = nullptr;
  SURFOBJ freshSo{};
  ASSERT_NO_FATAL_FAILURE(MakeResetTarget(fresh, freshSo));
  // The very first write fails, so the error arises on the old record before the reset.
  spooler.failAtCall = 0;
  ASSERT_TRUE(DrvStartDoc(so(), nullptr, 1));
  ASSERT_TRUE(DrvStartPage(so()));
  EXPECT_TRUE(DrvSendPage(so()));  // its flush fails
  const size_t calls = spooler.calls.size();
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(fresh)));
  ASSERT_TRUE(DrvStartPage(&freshSo));
  EXPECT_TRUE(DrvSendPage(&freshSo));
  SetLastError(0);
  // No write has failed on this record itself; the failure and its error code came over with the
  // reset.
  EXPECT_FALSE(DrvEndDoc(&freshSo, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(spooler.calls.size(), calls) << "nothing of the job is written after the failure";
  FreePdev(fresh);
}

}  // namespace
