/*
 * Sends numbered escapes with byte buffers to a fake host and checks the result, the devmode, the
 * reply bytes and the records in the stream. Encoding escapes turn their input into a record,
 * which the queue holds until the job header is written and passes straight on afterwards. The
 * setting escape reads or changes devmode values through a small big-endian request, and its
 * errors are told in the reply, not in the result. The port address tests register a printer and
 * port first, then look the address up directly or through the setting escape.
 */
#include "cpdencoding/escapes.h"

#include "cpdencoding/encoding_text.h"
#include "cpdencoding/port_address.h"
#include "encoding_fixture.h"

namespace cpd::encoding::testing {
namespace {

// The query takes its number low byte first: 9010 is 0x2332 and is sent as 32 23 in hex. The
// setting escape uses the opposite byte order.
std::vector<BYTE> Number16(WORD n) { return {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8)}; }

TEST(QueryEscSupport, AnswersForTheDriversEscapesOnly) {
  FakeHost host;
  for (ULONG n : {8u, 17u, 9010u, 9011u, 9020u, 9021u, 9022u, 9023u, 9024u, 9025u, 9026u, 9027u, 9030u, 9100u,
                  9200u, 9300u})
    EXPECT_EQ(host.escape(kEscQuerySupport, Number16(static_cast<WORD>(n))), 1u) << n;
  // These numbers lie just beside the supported ones or in the gaps between them, so a range test
  // that is too wide by one fails here.
  for (ULONG n : {19u, 9009u, 9012u, 9019u, 9028u, 9029u, 9031u, 9101u, 9301u, 0u})
    EXPECT_EQ(host.escape(kEscQuerySupport, Number16(static_cast<WORD>(n))), 0u) << n;
  // The number is read as 16 bits: a 32-bit input with high bits is the same query.
  EXPECT_EQ(host.escape(kEscQuerySupport, {0x54, 0x24, 0x01, 0x00}), 1u);
}

TEST(QueryEscSupport, WithoutTheNumberAnswersNotSupported) {
  FakeHost host;
  EXPECT_EQ(HandleEscape(host, kEscQuerySupport, {}, {}), 0u);
  // 8 is a supported number, but a single byte is too short to hold a 16-bit query.
  EXPECT_EQ(host.escape(kEscQuerySupport, {8}), 0u);
}

TEST(Escapes, UnknownEscapesDoNothing) {
  FakeHost host;
  EXPECT_EQ(host.escape(19, {1, 2, 3}), 0u);
  EXPECT_EQ(host.escape(9028, {1, 2, 3}), 0u);
  // An unknown number must not leave a record waiting for the next job header either.
  EXPECT_EQ(host.queue.held_count(), 0u);
}

TEST(SetCopyCount, KeepsTheCountInThePdevOnly) {
  FakeHost host;
  DWORD out = 0;
  std::vector<BYTE> five = {5, 0, 0, 0};
  // The four bytes of out serve as the output buffer, so the count comes back in the machine's own
  // byte order.
  EXPECT_EQ(host.escape(kEscSetCopyCount, five, {reinterpret_cast<BYTE*>(&out), 4}), 1u);
  EXPECT_EQ(host.pdev_copies(), 5u);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(host.devmode().Copies, 1u) << "the cards per page set come from Copies";
  out = 0;
  EXPECT_EQ(host.escape(kEscSetCopyCount, {}, {reinterpret_cast<BYTE*>(&out), 4}), 1u);
  EXPECT_EQ(out, 5u) << "without input the current count is reported";
  EXPECT_EQ(host.escape(kEscSetCopyCount, five), 1u) << "the output is optional";
}

// One encoding escape under one pair of settings, with the record code it should give.
struct EncodingEscapeCase {
  ULONG escape;
  BYTE magnetic, ic;
  int code;  // -1: refused
};
void PrintTo(const EncodingEscapeCase& c, std::ostream* os) {
  *os << "escape " << c.escape << " magnetic " << int(c.magnetic) << " IC " << int(c.ic);
}

class EncodingEscapeTable : public ::testing::TestWithParam<EncodingEscapeCase> {};

TEST_P(EncodingEscapeTable, WritesTheInputUnchangedOrNothing) {
  const auto& c = GetParam();
  FakeHost host;
  host.devmode().Encode_magnetic = c.magnetic;
  host.devmode().Encode_IC = c.ic;
  // Writing the job header first makes the queue pass a record on at once, so decode() can see it
  // without a later release.
  host.stream.start_first_page(host.queue);
  // The bytes include zero and the marks that the inline text syntax treats as sentinels ('%', '?'
  // and DEL). Through an escape they are plain data and must come out untouched.
  std::vector<BYTE> data = {0x00, 0x25, 0xFF, 0x3F, 0x7F};
  ULONG result = host.escape(c.escape, data);
  auto records = host.stream.decode();
  if (c.code < 0) {
    EXPECT_EQ(result, 0u);
    // A refused escape must add no record, not even an empty one.
    EXPECT_EQ(records.size(), 1u) << "only the job header";
    return;
  }
  EXPECT_EQ(result, 1u);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].code, static_cast<DWORD>(c.code));
  EXPECT_EQ(records[1].value, 0u);
  EXPECT_EQ(records[1].payload, data);
}

// For IC, the low bit of the setting does not matter: 9010 gives code 33 with 32 or 49 but is
// refused with 16, and 9011 gives code 32 with 17 or 48 but is refused with 33. The eight magnetic
// escapes map in order, code = escape - 9020 + 64, so 9023 gives 67. Magnetic 1 alone does not
// enable them. 9300 works with both settings at 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, EncodingEscapeTable,
    ::testing::Values(EncodingEscapeCase{9010, 0, 32, 33}, EncodingEscapeCase{9010, 0, 49, 33},
                      EncodingEscapeCase{9010, 0, 16, -1}, EncodingEscapeCase{9011, 0, 17, 32},
                      EncodingEscapeCase{9011, 0, 48, 32}, EncodingEscapeCase{9011, 0, 33, -1},
                      EncodingEscapeCase{9020, 16, 0, 64}, EncodingEscapeCase{9021, 17, 0, 65},
                      EncodingEscapeCase{9021, 0, 0, -1}, EncodingEscapeCase{9022, 17, 0, 66},
                      EncodingEscapeCase{9023, 17, 0, 67}, EncodingEscapeCase{9024, 17, 0, 68},
                      EncodingEscapeCase{9025, 17, 0, 69}, EncodingEscapeCase{9026, 17, 0, 70},
                      EncodingEscapeCase{9027, 16, 0, 71}, EncodingEscapeCase{9027, 1, 0, -1},
                      EncodingEscapeCase{9030, 16, 0, 112}, EncodingEscapeCase{9030, 0, 48, -1},
                      EncodingEscapeCase{9300, 0, 0, 96}));

// An escape returns 0 when the stream write fails. This differs from inline text, which counts as
// consumed whether or not its record could be written.
TEST(EncodingEscapes, NeedInputAndReportAFailedWrite) {
  FakeHost host;
  host.stream.start_first_page(host.queue);
  EXPECT_EQ(host.escape(kEscOtherEncoding, {}), 0u);
  host.stream.fail = true;
  EXPECT_EQ(host.escape(kEscOtherEncoding, {1}), 0u);
}

// --- The order of the stream ---

TEST(EncodingOrder, RecordsBeforeTheFirstPageFollowTheJobHeaderInTheirOrder) {
  FakeHost host;
  host.devmode().Encode_IC = 48;
  host.devmode().Encode_magnetic = 17;
  // Two escapes and one inline text share the same queue, so the order of the calls must survive
  // across both ways in.
  EXPECT_EQ(host.escape(kEscContactIc, {0xA0, 0xA1}), 1u);
  EXPECT_TRUE(ParseEncodingText(u"~?@xyz", host.devmode(), host.queue, host.stream));
  EXPECT_EQ(host.escape(kEscMagneticFirst + 1, {'%', 'B'}), 1u);
  EXPECT_TRUE(host.stream.bytes.empty());
  EXPECT_EQ(host.queue.held_count(), 3u);

  host.stream.start_first_page(host.queue);
  EXPECT_EQ(host.escape(kEscContactlessIc, {7}), 1u) << "during a page: written at once";
  // Code 1 is the job header. The three held records follow in call order, 32, 96 and 65, and the
  // one sent during the page comes last.
  EXPECT_EQ(host.stream.codes(), (std::vector<DWORD>{1, 32, 96, 65, 33}));
  auto records = host.stream.decode();
  EXPECT_EQ(records[1].payload, (std::vector<BYTE>{0xA0, 0xA1}));
  EXPECT_EQ(records[2].payload, (std::vector<BYTE>{'x', 'y', 'z'}));
  EXPECT_EQ(host.queue.held_count(), 0u);
  EXPECT_TRUE(host.queue.end_document());
}

// A held record still needs a job header to go behind. Ending the document without one discards
// the record, returns false and puts the queue back to its starting state.
TEST(EncodingOrder, ADocumentWithoutJobHeaderDropsItsRecordsAndFails) {
  FakeHost host;
  EXPECT_EQ(host.escape(kEscOtherEncoding, {1, 2}), 1u);
  EXPECT_FALSE(host.queue.end_document()) << "the held record never reached the stream";
  EXPECT_TRUE(host.stream.bytes.empty());
  // The dropped record must be gone, or it would slip into the next document's job.
  EXPECT_EQ(host.queue.held_count(), 0u);
  // The next document on the same DC starts over: held again until its header.
  EXPECT_TRUE(host.queue.end_document()) << "a document that held nothing ends well";
  EXPECT_EQ(host.escape(kEscOtherEncoding, {3}), 1u);
  EXPECT_EQ(host.queue.held_count(), 1u);
  host.stream.start_first_page(host.queue);
  EXPECT_EQ(host.stream.codes(), (std::vector<DWORD>{1, 96}));
}

// After on_job_header_written, take_held hands the waiting records to the caller in submission
// order and leaves the queue empty. Writing them is then up to the caller, so end_document has
// nothing to report.
TEST(EncodingOrder, TakeHeldHandsOutTheRecordsOnce) {
  EncodingRecordQueue queue;
  StreamWriter stream;
  BYTE a[] = {1}, b[] = {2, 3};
  queue.submit(stream, 32, a);
  queue.submit(stream, 33, b);
  queue.on_job_header_written();
  auto held = queue.take_held();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0], (EncodingRecord{32, {1}}));
  EXPECT_EQ(held[1], (EncodingRecord{33, {2, 3}}));
  EXPECT_TRUE(queue.take_held().empty());
  EXPECT_TRUE(queue.end_document());
}

// A failed write shows in the result of release_held only. The record has left the queue by then,
// so the later end_document returns true and cannot be used to detect the loss.
TEST(EncodingOrder, AFailedReleaseIsReported) {
  EncodingRecordQueue queue;
  StreamWriter stream;
  BYTE a[] = {1};
  queue.submit(stream, 96, a);
  stream.fail = true;
  EXPECT_FALSE(queue.release_held(stream));
  EXPECT_TRUE(queue.end_document()) << "released records are not dropped at the end";
}

// --- Escape 9100 ---

class SettingEscape : public ::testing::Test {
 protected:
  // Asks for a setting: 'G', the selector high byte first, then two zero bytes. Nine output bytes
  // hold a five-byte reply head and a four-byte value. The 0xEE fill shows which bytes the escape
  // left alone.
  std::vector<BYTE> Get(WORD selector, size_t out_size = 9) {
    std::vector<BYTE> out(out_size, 0xEE);
    EXPECT_EQ(host.escape(kEscSetting, {'G', static_cast<BYTE>(selector >> 8), static_cast<BYTE>(selector), 0, 0}, out),
              1u);
    return out;
  }
  // Sends a nine-byte change request with the value high byte first. The reply has no value, so
  // five bytes are enough. The escape result is 1 even when the change is refused, so callers
  // compare the returned bytes.
  std::vector<BYTE> Set(WORD selector, DWORD value) {
    std::vector<BYTE> out(5, 0xEE);
    EXPECT_EQ(host.escape(kEscSetting,
                          {'S', static_cast<BYTE>(selector >> 8), static_cast<BYTE>(selector), 0, 0,
                           static_cast<BYTE>(value >> 24), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)},
                          out),
              1u);
    return out;
  }
  // Rebuilds the value from bytes 5 to 8, high byte first: 00 00 03 E7 gives 3 * 256 + 231 = 999.
  // Each byte is widened before the shift so that the top one cannot overflow an int.
  DWORD Value(WORD selector) {
    auto out = Get(selector);
    EXPECT_EQ(out[0], 0) << std::hex << selector;
    return (DWORD{out[5]} << 24) | (DWORD{out[6]} << 16) | (DWORD{out[7]} << 8) | out[8];
  }

  // The complete replies to an accepted and a refused change. Comparing all five bytes also shows
  // that the escape wrote over the 0xEE fill.
  const std::vector<BYTE> kDone = {0, 0, 0, 0, 0};
  const std::vector<BYTE> kBadRequest = {0xFF, 0x09, 0x01, 0, 0};
  FakeHost host;
};

TEST_F(SettingEscape, GetRepliesWithTheValueOrTheLengthItNeeds) {
  host.devmode().dmPublic.dmCopies = 3;
  // Eight bytes cannot hold the five-byte head plus the four-byte value. The reply then carries
  // the value length, 4, and leaves the remaining bytes as they were.
  EXPECT_EQ(Get(kSelCopies, 8), (std::vector<BYTE>{0xFF, 0x09, 0x02, 0x00, 0x04, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(Get(kSelCopies, 9), (std::vector<BYTE>{0, 0x01, 0x01, 0x00, 0x04, 0, 0, 0, 3}));
  // An unknown selector gets the same bytes as a malformed request, even though the buffer is
  // large enough.
  EXPECT_EQ(Get(0x0104), (std::vector<BYTE>{0xFF, 0x09, 0x01, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// The range is 1 to 999, and a refused value changes nothing. Unlike kEscSetCopyCount, which
// touches only the pdev count, this selector keeps the three devmode fields and the pdev count
// equal.
TEST_F(SettingEscape, CopiesAreRangeCheckedAndReachEveryCopyField) {
  EXPECT_EQ(Set(kSelCopies, 1000), kBadRequest);
  EXPECT_EQ(Set(kSelCopies, 0), kBadRequest);
  EXPECT_EQ(host.devmode().Copies, 1u);
  EXPECT_EQ(Set(kSelCopies, 999), kDone);
  EXPECT_EQ(host.devmode().dmPublic.dmCopies, 999);
  EXPECT_EQ(host.devmode().JobCopies, 999u);
  EXPECT_EQ(host.devmode().Copies, 999u);
  EXPECT_EQ(host.pdev_copies(), 999u);
  EXPECT_EQ(Value(kSelCopies), 999u);
}

TEST_F(SettingEscape, BackSideFirstStaysUntilTheSideIsSetOtherwise) {
  host.devmode().CardFlags = 0x23;
  // The value is split in two: 0x20 goes to Print_side, and the final 1 becomes bit 0x10 of
  // CardFlags. So 0x23 turns into 0x13, with the low 3 kept and the old 0x20 cleared.
  EXPECT_EQ(Set(kSelPrintSide, 0x21), kDone);
  EXPECT_EQ(host.devmode().Print_side, 0x20);
  EXPECT_EQ(host.devmode().CardFlags, 0x13) << "low bits kept, others cleared, back-first set";
  EXPECT_EQ(Value(kSelPrintSide), 0x21u);
  EXPECT_EQ(Set(kSelPrintSide, 0x20), kDone);
  EXPECT_EQ(Value(kSelPrintSide), 0x21u) << "a plain set leaves CardFlags alone";
  EXPECT_EQ(Set(kSelPrintSide, 0x10), kDone);
  EXPECT_EQ(Value(kSelPrintSide), 0x10u);
  EXPECT_EQ(Set(kSelPrintSide, 0x30), kBadRequest);
}

TEST_F(SettingEscape, CardFlagsSelectorChangesOnlyTheLowBits) {
  host.devmode().CardFlags = 0x15;
  // A get can report a value that a set would refuse: 5 is read here, while setting 4 fails below.
  EXPECT_EQ(Value(kSelCardFlags), 5u);
  EXPECT_EQ(Set(kSelCardFlags, 2), kDone);
  EXPECT_EQ(host.devmode().CardFlags, 0x12);
  EXPECT_EQ(Set(kSelCardFlags, 4), kBadRequest);
}

// A selector with one value it must store and one it must refuse.
struct RangeCase {
  WORD selector;
  DWORD good, bad;
};

TEST_F(SettingEscape, EverySelectorStoresWhatItAcceptsAndRefusesTheRest) {
  // Some refused values are valid in their low byte, such as 0x110 for magnetic and 0x101 for
  // rotation. They show that the full 32-bit value is checked before it is stored in a smaller
  // field.
  const RangeCase cases[] = {
      {kSelPrintModeA, 0x13, 4},    {kSelPrintModeB, 2, 0x14},  {kSelKModeA, 0x40, 0x41}, {kSelKModeB, 0x21, 0x30},
      {kSelRotateA, 1, 2},          {kSelRotateB, 1, 0x101},    {kSelMagnetic, 0x11, 0x12}, {kSelIc, 0x31, 0x32},
      {kSelMagnetic, 0x10, 0x110},  {kSelOrientation, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.selector, c.good), kDone) << std::hex << c.selector;
    EXPECT_EQ(Value(c.selector), c.good) << std::hex << c.selector;
    EXPECT_EQ(Set(c.selector, c.bad), kBadRequest) << std::hex << c.selector << " " << c.bad;
    EXPECT_EQ(Value(c.selector), c.good) << "unchanged after a refused set";
  }
  // The B selectors write to Side[1] and the A selectors to Side[0].
  EXPECT_EQ(host.devmode().Side[1].Print_mode, 2);
  EXPECT_EQ(host.devmode().Side[0].Print_rotate, 1u);
}

TEST_F(SettingEscape, OrientationChangesTheGeometryBeforeTheDocumentOnly) {
  EXPECT_EQ(Set(kSelOrientation, 2), kDone);
  EXPECT_EQ(host.devmode().dmPublic.dmOrientation, 2);
  EXPECT_EQ(host.devmode().JobOrientation, 2u);
  EXPECT_EQ(host.devmode().Orientation, 2u);
  // The host is told once per accepted change, so that its geometry follows the devmode.
  EXPECT_EQ(host.orientation_calls, (std::vector<DWORD>{2}));

  host.started = true;  // the surface exists in landscape now
  // After the start, the change must be refused before any field is written; otherwise the devmode
  // would no longer match the existing surface.
  EXPECT_EQ(Set(kSelOrientation, 1), kBadRequest);
  EXPECT_EQ(host.devmode().dmPublic.dmOrientation, 2);
  EXPECT_EQ(host.devmode().Orientation, 2u);
  EXPECT_EQ(host.orientation_calls.size(), 1u);
  EXPECT_EQ(Value(kSelOrientation), 2u) << "a get still answers";
  EXPECT_EQ(Set(kSelCopies, 2), kDone) << "other settings still change";
}

TEST_F(SettingEscape, MalformedRequestsAreAnsweredWithTheRequestError) {
  std::vector<BYTE> out(5, 0xEE);
  EXPECT_EQ(host.escape(kEscSetting, {'G', 1}, out), 1u);
  EXPECT_EQ(out, kBadRequest);
  EXPECT_EQ(HandleEscape(host, kEscSetting, {}, out), 1u);
  EXPECT_EQ(out, kBadRequest);
  // Filling the buffer again keeps the previous error reply from passing for a new one.
  out.assign(5, 0xEE);
  EXPECT_EQ(host.escape(kEscSetting, {'S', 0x01, 0x01, 0, 0, 0, 0, 2}, out), 1u) << "a set needs 9 bytes";
  EXPECT_EQ(out, kBadRequest);
  EXPECT_EQ(host.devmode().Copies, 1u);
  out.assign(5, 0xEE);
  EXPECT_EQ(host.escape(kEscSetting, {'X', 0x01, 0x01}, out), 1u);
  EXPECT_EQ(out, kBadRequest);
  // The port address can be read but not set.
  EXPECT_EQ(Set(kSelPortAddress, 1), kBadRequest);

  // Five bytes are the smallest reply, so with four nothing is written, not even an error, and the
  // result is still 1.
  std::vector<BYTE> small(4, 0xEE);
  EXPECT_EQ(host.escape(kEscSetting, {'G', 0x01, 0x01}, small), 1u);
  EXPECT_EQ(small, std::vector<BYTE>(4, 0xEE)) << "no reply into a short output";
  EXPECT_EQ(host.escape(kEscSetting, {'G', 1}), 1u);
}

// --- Port addresses ---

class PortAddress : public zrt::testing::TempRootTest {
 protected:
  FakeHost host;
};

TEST_F(PortAddress, UsbTargetsUpTo14AreAccepted) {
  AddPrinter(u"Card", u"USB001");
  // 0x0E is the last target accepted and 0x0F the first refused. A refused address comes back as
  // no value, not as a number cut to fit.
  for (auto [id, ok] : {std::pair{0x00, true}, {0x0E, true}, {0x0F, false}, {0x10, false}, {0x21, false}}) {
    AddUsbPort(u"USB001", static_cast<BYTE>(id));
    auto got = GetUsbPortScsiId(u"Card");
    EXPECT_EQ(got.has_value(), ok) << id;
    if (ok) {
      EXPECT_EQ(*got, id);
    }
  }
  EXPECT_FALSE(GetUsbPortScsiId(u"Other"));
  EXPECT_FALSE(GetUsbPortScsiId(u""));
}

TEST_F(PortAddress, SelectorReportsTheUsbAddress) {
  AddPrinter(u"Card", u"USB001");
  AddUsbPort(u"USB001", 0x0E);
  std::vector<BYTE> out(10, 0xEE);
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  // The value has three bytes: 1 marks a USB address, then come 0 and the target 14. The last two
  // bytes of the buffer stay untouched.
  EXPECT_EQ(out, (std::vector<BYTE>{0, 0x09, 0x01, 0x00, 0x03, 1, 0, 14, 0xEE, 0xEE}));
}

TEST_F(PortAddress, SelectorReportsTheNetworkAddress) {
  AddPrinter(u"Card", u"NET1");
  AddNetPort(u"NET1", 0, {192, 168, 7, 9});
  std::vector<BYTE> out(10, 0xEE);
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  EXPECT_EQ(out, (std::vector<BYTE>{0, 0x09, 0x01, 0x00, 0x05, 2, 192, 168, 7, 9}));

  std::vector<BYTE> v6(16);
  for (int i = 0; i < 16; ++i) v6[i] = static_cast<BYTE>(0x20 + i);
  // The same port now has an IPv6 address. Its value is a marker byte of 3 plus 16 address bytes,
  // 17 or 0x11 in all, so the full reply takes 22 bytes and 21 must fail with the needed length.
  AddNetPort(u"NET1", 1, v6);
  out.assign(21, 0xEE);
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 5), (std::vector<BYTE>{0xFF, 0x09, 0x02, 0x00, 0x11}));
  out.assign(22, 0xEE);
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 6), (std::vector<BYTE>{0, 0x09, 0x01, 0x00, 0x11, 3}));
  EXPECT_EQ(std::vector<BYTE>(out.begin() + 6, out.end()), v6);
}

// Having no printer and having one on a port without an address give the same reply, which differs
// from the bad request reply.
TEST_F(PortAddress, SelectorWithoutAddressRepliesNoAddress) {
  std::vector<BYTE> out(9, 0xEE);
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 5), (std::vector<BYTE>{0xFF, 0x00, 0xFF, 0, 0}));
  AddPrinter(u"Card", u"LPT1:");
  host.escape(kEscSetting, {'G', 0x09, 0x01}, out);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 5), (std::vector<BYTE>{0xFF, 0x00, 0xFF, 0, 0}));
}

TEST_F(PortAddress, IPv6ThatDoesNotFitIsZeroedAndNeverReportedPastTheBuffer) {
  AddPrinter(u"Card", u"NET1");
  AddNetPort(u"NET1", 1, std::vector<BYTE>(16, 0xAB));
  std::vector<BYTE> buffer(10, 0xEE);
  DWORD length = 99;
  // True does not prove that an address was stored: ten bytes are too few for IPv6, so the length
  // is 0 and the buffer is cleared. Callers have to look at the length as well.
  EXPECT_TRUE(GetNetPortAddress(u"Card", buffer, length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer, std::vector<BYTE>(10, 0));
  EXPECT_FALSE(GetNetPortAddress(u"Card", std::span(buffer).first(3), length)) << "capacity must be above 3";
  // One byte is for the marker, which leaves ten for the address and leads to the same case as
  // above. The 17 bytes below are just enough.
  std::vector<BYTE> bytes(11, 0xEE);
  EXPECT_EQ(GetPortAddressBytes(u"Card", bytes), 0u);
  std::vector<BYTE> full(17);
  EXPECT_EQ(GetPortAddressBytes(u"Card", full), 17u);
  EXPECT_EQ(full[0], 3);
}

TEST_F(PortAddress, CardControlOnANetworkPortIsNotAttempted) {
  AddPrinter(u"Card", u"NET1");
  AddNetPort(u"NET1", 0, {127, 0, 0, 1});
  std::vector<BYTE> out(5, 0xEE);
  // Here the refusal is the result itself, 0, and the output buffer is not touched.
  EXPECT_EQ(host.escape(kEscCardControl, {2, 1, 0}, out), 0u);
  EXPECT_EQ(out, std::vector<BYTE>(5, 0xEE));
}

}  // namespace
}  // namespace cpd::encoding::testing
