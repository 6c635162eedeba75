// Encoding data printed by an application through the engine into the spool
// stream: tilde text, the encoding escapes, the setting escape and the card
// control escape, with cpdgfx loaded for the printer as the engine loads it.
#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpd_testing/fake_printer.h"
#include "gfx_fixture.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/wingdi.h"
#include "win/winspool.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"

namespace {

using gfx_test::Codes;
using gfx_test::Decode;
using gfx_test::Record;

constexpr const WCHAR* kPrinter = u"Card";
constexpr const WCHAR* kPort = u"USB001";
constexpr int kEscSetting = 9100;
constexpr int kEscCardControl = 9200;

// The view leaves out the literal's terminating zero, so payload comparisons see the characters
// alone.
std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Gives each test an installed driver, a printer on kPort and a default devmode in a temporary
// root. A test edits dm(), prints through Print or Document, and checks the records decoded from
// the job's spool file.
class EncodingPrint : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(
        zrt::testing::install_driver(u"ZRT6200 Driver", u"cpdgfx.dll", u"spool_test_ui.dll", u"spool_test_ui.dll"));
    HANDLE printer = zrt::testing::add_printer(kPrinter, kPort, u"ZRT6200 Driver");
    ASSERT_NE(printer, nullptr) << GetLastError();
    // Only the handle is given up; the printer stays installed and is opened by name later.
    ClosePrinter(printer);

    cpd::testing::FakePrinter blank;
    job_ = std::make_unique<cpd::DevmodeWorkingRecord>();
    // Defaults come first, since the signature, the public fields and the settings below are
    // written over them.
    cpd::InitDefaultDevmode(*job_, blank, kPrinter);
    job_->Devmode.Signature = cpd::kDevmodeSignature;
    cpd::SetPublicDevmodeFields(*job_, kPrinter);
    dm().Print_side = 16;
    dm().Side[0].Print_mode = 1;
  }

  // Edits count from the next Open or Print, because the devmode is handed over when the DC is
  // created. An open DC takes them only through ResetDCW.
  cpd::DriverDevmode& dm() { return job_->Devmode; }

  HDC Open() { return CreateDCW(u"WINSPOOL", kPrinter, nullptr, &dm().dmPublic); }

  struct Result {
    std::vector<Record> records;
    int endDoc = 0;
    // Worth reading only when endDoc reports failure.
    DWORD endDocError = 0;
  };

  // A document of `pages` pages on `dc`: `before` runs after StartDoc, `page`
  // on each page, `before_end` with the job id before EndDoc.
  Result Document(HDC dc, const std::function<void(HDC)>& before, const std::function<void(HDC)>& page,
                  int pages = 1, const std::function<void(DWORD)>& before_end = nullptr) {
    Result result;
    DOCINFOW doc{sizeof(DOCINFOW), u"card", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0);
    // The check above does not stop the test, so without a job this returns early rather than
    // printing pages into nothing.
    if (job <= 0) return result;
    if (before) before(dc);
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(dc), 0);
      if (page) page(dc);
      EXPECT_GT(EndPage(dc), 0);
    }
    if (before_end) before_end(static_cast<DWORD>(job));
    // Cleared so that the code read after EndDoc cannot be left over from an earlier call in the
    // document.
    SetLastError(0);
    result.endDoc = EndDoc(dc);
    result.endDocError = GetLastError();
    // Read after EndDoc, when the job's stream has been written in full.
    result.records = Spooled(static_cast<DWORD>(job));
    return result;
  }

  // The same on a DC of its own.
  Result Print(const std::function<void(HDC)>& before, const std::function<void(HDC)>& page, int pages = 1,
               const std::function<void(DWORD)>& before_end = nullptr) {
    HDC dc = Open();
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (!dc) return {};
    Result result = Document(dc, before, page, pages, before_end);
    // The DC goes only after Document has read the records, so the Result does not depend on it.
    DeleteDC(dc);
    return result;
  }

  // A spool file that is missing or empty gives an empty stream, which is how tests see that
  // nothing reached the job. Binary mode keeps payload bytes such as 0x0D and 0x0A as they are.
  std::vector<Record> Spooled(DWORD job) {
    std::ifstream in(zrt::root::subdir("spool") / (std::to_string(job) + ".spl"), std::ios::binary);
    const std::vector<BYTE> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Decode(stream);
  }

  static void Text(HDC dc, std::u16string_view text) {
    EXPECT_TRUE(TextOutW(dc, 20, 20, text.data(), static_cast<int>(text.size())));
  }
  // Passes the input with its exact length, so zero bytes are kept. The size of `out` is the reply
  // room offered, so callers size it beforehand and fill it with 0xEE to notice bytes left
  // unwritten.
  static int Escape(HDC dc, int escape, const std::vector<BYTE>& in, std::vector<BYTE>* out = nullptr) {
    return ExtEscape(dc, escape, static_cast<int>(in.size()), reinterpret_cast<LPCSTR>(in.data()),
                     out ? static_cast<int>(out->size()) : 0, out ? reinterpret_cast<LPSTR>(out->data()) : nullptr);
  }

  std::unique_ptr<cpd::DevmodeWorkingRecord> job_;
};

// One printed string with the three settings that decide whether it is encoded. The same text can
// be a record under one setting and plain text under another.
struct TildeCase {
  const char* what;
  std::u16string text;
  BYTE magnetic, ic, inline_syntax;
  DWORD code;  // 0: drawn, no record
  std::vector<BYTE> payload;
};

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }
std::vector<BYTE> RepeatBytes(char c, size_t n) { return std::vector<BYTE>(n, static_cast<BYTE>(c)); }

TEST_F(EncodingPrint, TildeTextBecomesEncodingRecordsOfItsPage) {
  // The character after "~?" picks the record: 0 gives 64, 1 gives 65, 4 gives 32, 5 gives 33 and
  // @ gives 96. The "~1%...?" form loses its start and end marks and is cut at 79 characters,
  // where "~?1" is cut at 76. Half-width katakana become single bytes, U+FF71 as 0xB1, with 0x0E
  // before the run and 0x0F after it.
  const TildeCase cases[] = {
      {"contact IC, all characters", u"~?4" + Repeat(u'A', 300), 0, 48, 1, 32, RepeatBytes('A', 300)},
      {"contactless IC", u"~?5chip", 0, 33, 1, 33, Bytes("chip")},
      {"track 1 cut to 76", u"~?1" + Repeat(u'B', 100), 17, 0, 1, 65, RepeatBytes('B', 76)},
      {"track 1 form off under syntax 2", u"~?1" + Repeat(u'B', 100), 17, 0, 2, 0, {}},
      {"sentinel track 1, long data", u"~1%" + Repeat(u'C', 78) + u"?", 0, 0, 2, 70, RepeatBytes('C', 78)},
      {"sentinel track 1 cut to 79", u"~1%" + Repeat(u'C', 90) + u"?", 0, 0, 2, 70, RepeatBytes('C', 79)},
      {"sentinel without its end", u"~2;12345", 0, 0, 2, 0, {}},
      {"shift codes around katakana", u"~?01\uFF71\uFF72\uFF73" u"2", 16, 0, 1, 64,
       {'1', 0x0E, 0xB1, 0xB2, 0xB3, 0x0F, '2'}},
      {"equals form needs no magnetic setting", u"~1=ABC", 0, 0, 3, 65, Bytes("ABC")},
      {"other data always", u"~?@xyz", 0, 0, 0, 96, Bytes("xyz")},
      {"too short", u"~?", 16, 48, 1, 0, {}},
  };
  for (const TildeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before Print, which opens a new DC for each case and so picks up the new settings.
    dm().Encode_magnetic = c.magnetic;
    dm().Encode_IC = c.ic;
    dm().Encode_inline = c.inline_syntax;
    const Result r = Print(nullptr, [&](HDC dc) { Text(dc, c.text); });
    EXPECT_GT(r.endDoc, 0);
    if (c.code == 0) {
      // Text that is no encoding form is printed as text.
      EXPECT_EQ(CodesWithoutPage(r.records), (std::vector<uint32_t>{1, 243, 245}));
      continue;
    }
    // Record 1 is the job header, 243 comes once a page and 245 ends the job. The encoding record
    // must stand between the header and its page's 243, and nothing else may appear for the text.
    ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, c.code, 243, 245}));
    EXPECT_EQ(r.records[1].payload, c.payload);
    EXPECT_EQ(r.records[1].value, 0u);
  }
}

// An escape with the magnetic and IC settings it is tried under, and the record code it should
// produce.
struct EscapeCase {
  int escape;
  BYTE magnetic, ic;
  DWORD code;  // 0: refused
};

TEST_F(EncodingPrint, EncodingEscapesWriteTheirInputAsRecords) {
  // 9010 and 9011 depend on the IC setting: 9010 is taken with 32 and refused with 16. 9020 to
  // 9027 give codes 64 to 71 in order, and like 9030 they need a magnetic setting. 9300 needs
  // neither.
  const EscapeCase cases[] = {
      {9010, 0, 32, 33}, {9010, 0, 16, 0},  {9011, 0, 16, 32}, {9011, 0, 49, 32}, {9020, 16, 0, 64},
      {9021, 17, 0, 65}, {9021, 0, 0, 0},   {9022, 16, 0, 66}, {9023, 16, 0, 67}, {9024, 16, 0, 68},
      {9025, 16, 0, 69}, {9026, 16, 0, 70}, {9027, 16, 0, 71}, {9030, 16, 0, 112}, {9030, 0, 0, 0},
      {9300, 0, 0, 96},
  };
  // Zero, high bytes and the sentinel characters show that escape input is written byte for byte,
  // without the trimming or conversion that tilde text gets.
  const std::vector<BYTE> data = {0x00, 0x7F, 0x80, 0xFF, '%', 'A', '?'};
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.escape);
    dm().Encode_magnetic = c.magnetic;
    dm().Encode_IC = c.ic;
    const Result r = Print(nullptr, [&](HDC dc) {
      // The number goes in low byte first: 9010 is 0x2332, sent as 0x32, 0x23. Support is reported
      // even in the cases where the settings make the escape itself fail.
      EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, {BYTE(c.escape & 0xFF), BYTE(c.escape >> 8)}), 1);
      EXPECT_EQ(Escape(dc, c.escape, data), c.code ? 1 : 0);
      EXPECT_EQ(Escape(dc, c.escape, {}), 0) << "no data, no record";
    });
    EXPECT_GT(r.endDoc, 0);
    if (c.code == 0) {
      // Text that is no encoding form is printed as text.
      EXPECT_EQ(CodesWithoutPage(r.records), (std::vector<uint32_t>{1, 243, 245}));
      continue;
    }
    ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, c.code, 243, 245}));
    EXPECT_EQ(r.records[1].payload, data);
  }
}

TEST_F(EncodingPrint, SupportQueryAndCopyCount) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  // 8 and 17 are QUERYESCSUPPORT and SETCOPYCOUNT themselves. The refused numbers below include
  // 9028 and 9031, each just past a supported one.
  for (int number : {8, 17, 9010, 9011, 9025, 9030, 9100, 9200, 9300})
    EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, {BYTE(number & 0xFF), BYTE(number >> 8)}), 1) << number;
  for (int number : {19, 9028, 9031, 9400}) EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, {BYTE(number & 0xFF), BYTE(number >> 8)}), 0) << number;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, {}), 0) << "nothing to test";
  EXPECT_EQ(Escape(dc, 9028, {1, 2, 3}), 0);

  // Filled with 0xEE so that a reply the driver did not write cannot pass for a count.
  std::vector<BYTE> count(4, 0xEE);
  EXPECT_EQ(Escape(dc, SETCOPYCOUNT, {7, 0, 0, 0}, &count), 1);
  EXPECT_EQ(count, (std::vector<BYTE>{7, 0, 0, 0}));
  std::fill(count.begin(), count.end(), 0xEE);
  EXPECT_EQ(Escape(dc, SETCOPYCOUNT, {}, &count), 1) << "no input keeps the count";
  EXPECT_EQ(count, (std::vector<BYTE>{7, 0, 0, 0}));
  DeleteDC(dc);
}

// Nothing can be written until the job header is, so records sent after StartDoc are held and then
// follow the header in the order sent, whichever way they came. Encode_inline is not set here, so
// the tilde text relies on its default.
TEST_F(EncodingPrint, EncodingSentBeforeTheFirstPageFollowsTheJobHeader) {
  dm().Encode_magnetic = 16;
  dm().Encode_IC = 16;
  const Result r = Print(
      [&](HDC dc) {
        EXPECT_EQ(Escape(dc, 9021, Bytes("TRACK1")), 1);
        Text(dc, u"~?4contact");
        EXPECT_EQ(Escape(dc, 9300, Bytes("other")), 1);
      },
      [&](HDC dc) { EXPECT_EQ(Escape(dc, 9022, Bytes("on the page")), 1); }, 2);
  EXPECT_GT(r.endDoc, 0);
  // 65, 32 and 96 are the held records, once for the job; the page's own 66 comes before the 243
  // of each of the two pages.
  ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 65, 32, 96, 66, 243, 66, 243, 245}));
  EXPECT_EQ(r.records[1].payload, Bytes("TRACK1"));
  EXPECT_EQ(r.records[2].payload, Bytes("contact"));
  EXPECT_EQ(r.records[3].payload, Bytes("other"));
}

TEST_F(EncodingPrint, HeldRecordsThatNeverGetAJobHeaderFailTheDocument) {
  dm().Encode_magnetic = 16;
  // No page: nothing to put the record after.
  Result r = Print([&](HDC dc) { EXPECT_EQ(Escape(dc, 9020, Bytes("1234")), 1); }, nullptr, 0);
  EXPECT_TRUE(r.records.empty());
  EXPECT_LE(r.endDoc, 0);
  EXPECT_EQ(r.endDocError, static_cast<DWORD>(ERROR_INVALID_DATA));

  // The next document on the same printer starts clean.
  r = Print(nullptr, nullptr, 0);
  EXPECT_TRUE(r.records.empty());
  EXPECT_GT(r.endDoc, 0);

  // A job the print processor check suppresses writes neither its header nor
  // the encoding records that were to follow it.
  dm().dmPublic.dmCopies = 5;
  // The print processor is declared to make one copy at most, while the job asks for five.
  ASSERT_TRUE(zrt::spooler::set_print_processor_caps(kPrinter, PRINTPROCESSOR_CAPS_1{1, 0b1011, 3, 1}));
  r = Print([&](HDC dc) { EXPECT_EQ(Escape(dc, 9300, Bytes("held")), 1); },
            [&](HDC dc) {
              Text(dc, u"~?@on the page");
              EXPECT_EQ(Escape(dc, 9300, Bytes("on the page")), 1);
            },
            2, [&](DWORD job) {
              // The pages are out and nothing reached the job; the failed end aborts it.
              EXPECT_TRUE(Spooled(job).empty());
            });
  EXPECT_LE(r.endDoc, 0);
  // A different code from the ERROR_INVALID_DATA above: here the refused job is the reason, not
  // the held record.
  EXPECT_EQ(r.endDocError, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// The limit is checked in the escape itself, so the application gets 0 at once and the document
// can still end well. A payload of exactly kMaxPayloadBytes passes; one byte more does not.
TEST_F(EncodingPrint, EncodingDataLargerThanAPortMonitorTakesIsRefusedAtOnce) {
  dm().Encode_magnetic = 16;
  const std::vector<BYTE> largest(spool_stream::kMaxPayloadBytes, 0x5A);
  const std::vector<BYTE> too_large(spool_stream::kMaxPayloadBytes + 1, 0x5A);
  const Result r = Print(
      [&](HDC dc) {
        EXPECT_EQ(Escape(dc, 9300, too_large), 0);
        EXPECT_EQ(Escape(dc, 9020, too_large), 0);
        EXPECT_EQ(Escape(dc, 9300, largest), 1);
      },
      nullptr, 1);
  EXPECT_GT(r.endDoc, 0);
  ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 96, 243, 245}));
  EXPECT_EQ(r.records[1].payload.size(), largest.size());
}

// The same DC is used throughout, so a refused record that was kept after all would turn up in one
// of the documents that follow. Both must hold only the header, page and end records.
TEST_F(EncodingPrint, EncodingDataOutsideADocumentIsRefused) {
  dm().Encode_magnetic = 16;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(Escape(dc, 9300, Bytes("no job")), 0);
  EXPECT_EQ(Escape(dc, 9020, Bytes("no job")), 0);
  EXPECT_EQ(Codes(Document(dc, nullptr, nullptr).records), (std::vector<uint32_t>{1, 243, 245}));
  EXPECT_EQ(Escape(dc, 9300, Bytes("between documents")), 0);
  EXPECT_EQ(Codes(Document(dc, nullptr, nullptr).records), (std::vector<uint32_t>{1, 243, 245}));
  DeleteDC(dc);
}

TEST_F(EncodingPrint, RecordsHeldAcrossAResetGoWithTheNewDeviceRecord) {
  dm().Encode_magnetic = 16;
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  const Result r = Document(dc,
                            [&](HDC) {
                              // Sent before the first page, so the record is still held when the
                              // reset replaces the device record. It has to be carried over, or
                              // the data would be lost without an error.
                              EXPECT_EQ(Escape(dc, 9020, Bytes("before reset")), 1);
                              EXPECT_EQ(ResetDCW(dc, &dm().dmPublic), dc);
                            },
                            nullptr);
  DeleteDC(dc);
  ASSERT_EQ(Codes(r.records), (std::vector<uint32_t>{1, 64, 243, 245}));
  EXPECT_EQ(r.records[1].payload, Bytes("before reset"));
}

// Escape 9100 over the DC: a set changes the job header of the document.
TEST_F(EncodingPrint, SettingEscapeChangesTheJob) {
  // Builds a set request: 'S', the selector high byte first, two zero bytes, then the value high
  // byte first. set(0x0101, 3) gives 'S', 1, 1, 0, 0, 0, 0, 0, 3.
  const auto set = [](WORD selector, DWORD value) {
    return std::vector<BYTE>{'S', BYTE(selector >> 8), BYTE(selector), 0, 0, BYTE(value >> 24), BYTE(value >> 16),
                             BYTE(value >> 8), BYTE(value)};
  };
  std::vector<BYTE> reply(9, 0xEE);
  const Result r = Print(
      [&](HDC dc) {
        // The return value says only that a reply was written. Whether the setting was taken is in
        // the first reply byte, 0 for success, so both are checked.
        EXPECT_EQ(Escape(dc, kEscSetting, set(0x0101, 3), &reply), 1);
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(Escape(dc, kEscSetting, set(0x0301, 0x11), &reply), 1);
        EXPECT_EQ(reply[0], 0);
        // The surface exists: its orientation stays.
        EXPECT_EQ(Escape(dc, kEscSetting, set(0x0102, 1), &reply), 1);
        EXPECT_EQ(std::vector<BYTE>(reply.begin(), reply.begin() + 5), (std::vector<BYTE>{0xFF, 0x09, 0x01, 0, 0}));
        EXPECT_EQ(Escape(dc, kEscSetting, {'G', 0x01, 0x01, 0, 0}, &reply), 1);
        // Status 0, the selector echoed, 0 and 4 for a value of four bytes, then the value 3 that
        // was set above.
        EXPECT_EQ(reply, (std::vector<BYTE>{0, 0x01, 0x01, 0, 4, 0, 0, 0, 3}));
      },
      nullptr);
  ASSERT_FALSE(r.records.empty());
  // The settings came before the first page, while the header was still unwritten, so they show up
  // in it.
  const auto header = gfx_test::JobHeaderOf(r.records[0]);
  EXPECT_EQ(header.copies, 3u);
  EXPECT_EQ(header.magnetic_option, 0x11);

  // Before the document the orientation can still change.
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(Escape(dc, kEscSetting, set(0x0102, 1), &reply), 1);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(Escape(dc, kEscSetting, {'G', 0x01, 0x02, 0, 0}, &reply), 1);
  EXPECT_EQ(reply, (std::vector<BYTE>{0, 0x01, 0x02, 0, 4, 0, 0, 0, 1}));
  DeleteDC(dc);
}

// Escape 9200 through the DC, against the emulated printer behind the port.
class CardControlPrint : public EncodingPrint {
 protected:
  // Adds an emulated USB printer and the registry entry that points the port at it. The ScsiId of
  // 1 has to agree with the id given to add_usb, or the escape finds no printer.
  void SetUp() override {
    EncodingPrint::SetUp();
    zrt::clock::use_virtual(1000);
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    zrt::emu::PrinterConfig c;
    c.name = "usb0-1";
    printer_ = &server_->add_usb(c, 0, 1);
    server_->start();
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, UsbPortKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const BYTE scsiId = 0x01;
    ASSERT_EQ(RegSetValueExW(h, u"ScsiId", 0, REG_BINARY, &scsiId, 1), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  // The key ends in the port name, so it must be built from the same kPort the printer was added
  // with.
  static std::u16string UsbPortKey() {
    return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZRT6200U Port\\Ports\\" + std::u16string(kPort);
  }
  void TearDown() override {
    // The server goes before the clock is switched back, so it never runs on real time. printer_
    // points at a printer the server handed out and must not be used after this.
    server_.reset();
    zrt::clock::use_real();
    EncodingPrint::TearDown();
  }
  std::unique_ptr<zrt::emu::EmulatorServer> server_;
  zrt::emu::Printer* printer_ = nullptr;
};

TEST_F(CardControlPrint, LoadsACardOnTheUsbPrinter) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr);
  std::vector<BYTE> reply(5, 0xEE);
  EXPECT_EQ(Escape(dc, kEscCardControl, {1, 2, 1}, &reply), 1);
  EXPECT_EQ(reply, (std::vector<BYTE>{0, 0, 0, 0, 0}));
  const auto log = printer_->log();
  // At least three, so that further commands after the load do not fail the test; the first three
  // must come in this order.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].name, "TestUnitReady");
  EXPECT_EQ(log[1].name, "ReadPosition");
  EXPECT_EQ(log[2].name, "LoadCard");
  EXPECT_EQ(log[2].args, (std::vector<int32_t>{2, 1, 0, 1}));
  EXPECT_EQ(GetModuleHandleW(u"usbctl64.DLL"), nullptr) << "freed after the escape";

  // No printer behind the port's address.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, UsbPortKey().c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  const BYTE elsewhere = 0x05;
  ASSERT_EQ(RegSetValueExW(h, u"ScsiId", 0, REG_BINARY, &elsewhere, 1), ERROR_SUCCESS);
  RegCloseKey(h);
  // The same DC sees the changed address, so it has to be looked up for each escape and not kept
  // from when the DC was opened. A missing printer is reported in the reply, while the escape
  // itself returns 1.
  EXPECT_EQ(Escape(dc, kEscCardControl, {2, 1, 0}, &reply), 1);
  EXPECT_EQ(reply, (std::vector<BYTE>{3, 0, 0, 0, 3}));

  // A bad request gets no reply.
  std::fill(reply.begin(), reply.end(), 0xEE);
  // A request that is not understood returns 0 and leaves the reply buffer alone, unlike a device
  // failure, which returns 1 with a code in the reply.
  EXPECT_EQ(Escape(dc, kEscCardControl, {6, 0, 0}, &reply), 0);
  EXPECT_EQ(reply, (std::vector<BYTE>(5, 0xEE)));
  DeleteDC(dc);
}

}  // namespace
