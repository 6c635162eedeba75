/*
 * Drives the USB link commands against an emulated printer and checks both ends of each exchange.
 * A test prepares the printer's state or queues faults, calls a Link function, then compares the
 * returned status with the command name, arguments and data size in the printer's log. Tests that
 * count pauses put the process clock into virtual mode first, so the waiting time is an exact
 * number. State the test reads from or writes to the printer directly is reached under its mutex.
 */
#include <cstring>
#include <functional>

#include "command_repeat.h"
#include "link_fixture.h"
#include "usb_commands.h"

namespace pmcommands_test {
namespace {

using namespace zrt::emu;

class UsbLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    start_usb();
  }
  // Clearing the log after the load has settled leaves only the test's own commands for later
  // checks. A failed ASSERT here returns from this helper only, not from the calling test.
  void load(INT32 position) {
    ASSERT_EQ(LinkLoadCard(link_, position, 0), 0);
    settle();
    printer_->clear_log();
  }
  // Returns a copy taken under the mutex, so comparisons run on a snapshot with the lock already
  // released.
  std::vector<BYTE> job_info() const {
    std::lock_guard lock(printer_->mutex);
    return {printer_->job_info.begin(), printer_->job_info.end()};
  }
};

// The identity function states the USB rule: the printer's answer comes back without translation.
TEST_F(UsbLinkTest, OperationsSendTheirCommandsAndReturnThePrintersAnswer) {
  expect_operations([](INT32 answer) { return answer; });
}

TEST_F(UsbLinkTest, PrinterAnswersArePassedOn) {
  struct Case {
    Fault fault;
    INT32 status;
  } cases[] = {
      {Fault::busy(1, 1), 1},
      {Fault::busy(2, 1), 2},
      {Fault::busy(4, 1), 4},
      {Fault::busy(5, 1), 5},
      {Fault::unit_attention(), kStatusUnitAttentionReset},
      {Fault::sense_on(code::jam, cmd_test_unit_ready), code::jam},
  };
  // Faults are cleared after each case so that a leftover one cannot answer for the next.
  for (auto& c : cases) {
    printer_->add_fault(c.fault);
    EXPECT_EQ(LinkTestUnitReady(link_), c.status);
    printer_->clear_faults();
  }
  printer_->add_fault(Fault::refuse_connection());
  EXPECT_EQ(LinkTestUnitReady(link_), 1) << "a refused connection is busy";
  PrinterLink absent{};
  absent.host_adapter = 3;
  EXPECT_EQ(LinkTestUnitReady(absent), ZKCMD_NO_PRINTER) << "the library's own code for no device";
}

// Records 129 to 132 count down from plane 3 to 0, and 136 shares plane 0 with 132. Records 135
// and 134 give planes 4 and 5.
TEST_F(UsbLinkTest, ImageOutSendsThePlaneNumberOfItsRecord) {
  struct Case {
    BYTE record;
    INT32 plane;
  } cases[] = {{129, 3}, {130, 2}, {131, 1}, {132, 0}, {136, 0}, {135, 4}, {134, 5}};
  std::vector<BYTE> plane(kPlaneSize, 1);
  for (auto& c : cases) {
    EXPECT_EQ(UsbPlaneNumber(c.record), c.plane);
    ASSERT_EQ(LinkImageOut(link_, c.record, plane, 0), 0);
    EXPECT_EQ(last().args, (std::vector<int32_t>{c.plane, 0})) << int(c.record);
    EXPECT_EQ(last().data_size, kPlaneSize);
  }
  // The unchanged log size shows that the negative result for 133 arises before anything reaches
  // the printer.
  size_t before = log_size();
  EXPECT_LT(LinkImageOut(link_, 133, plane, 0), 0);
  EXPECT_EQ(log_size(), before) << "a record without a plane number is not sent";
}

// Thirty busy answers and the final success make 31 commands; the 30 pauses of 100 ms between them
// add up to 3000 ms.
TEST_F(UsbLinkTest, BusyImageOutKeepsTheStepWaiting) {
  zrt::clock::use_virtual(0);
  printer_->add_fault(Fault::busy(4, 30));
  std::vector<BYTE> plane(64, 1);
  EXPECT_EQ(RepeatWhileBusy([&] { return LinkImageOut(link_, 129, plane, 0); }), 0);
  EXPECT_EQ(names().size(), 31u);
  EXPECT_EQ(zrt::clock::now_ms(), 3000u);
}

// Each cell takes two bytes: 16 user cells fill bytes 0 to 31 and 32 document cells bytes 32 to
// 95, 96 in all. The 20 and 40 character names are both too long, so both cuts are exercised.
TEST_F(UsbLinkTest, JobInfoBlockCarriesTheCutNames) {
  std::u16string user = u"ABCDEFGHIJKLMNOPQRST";  // 20 characters
  std::u16string document = u"0123456789012345678901234567890123456789";
  ASSERT_EQ(LinkCheckJob(link_, user, document), 0);
  LogEntry e = last();
  EXPECT_EQ(e.name, "WriteBuffer");
  EXPECT_EQ(e.args, (std::vector<int32_t>{2, 0x60, 0, 96}));
  EXPECT_EQ(e.data_size, 96u);
  std::vector<BYTE> expected(96, 0);
  // Only the low byte of each cell is set; the high bytes stay zero because these characters are
  // all ASCII.
  for (size_t i = 0; i < 16; ++i) expected[2 * i] = BYTE(user[i]);
  for (size_t i = 0; i < 32; ++i) expected[32 + 2 * i] = BYTE(document[i]);
  EXPECT_EQ(job_info(), expected) << "16 user cells without a terminator, 32 document cells";

  // "al" fills bytes 0 to 3. Byte 4 held the "C" of the previous user name, so a zero there proves
  // that the old block does not show through.
  ASSERT_EQ(LinkCheckJob(link_, u"al", u"x"), 0);
  EXPECT_EQ(job_info()[4], 0) << "a short name is ended by zeros";
  ASSERT_EQ(LinkCloseJob(link_), 0);
  EXPECT_EQ(job_info(), std::vector<BYTE>(96, 0)) << "the job end writes the block all zero";
}

TEST_F(UsbLinkTest, JobInfoRepeatsUnitAttentionAtOnceAndBusyAfter100Ms) {
  zrt::clock::use_virtual(0);
  printer_->add_fault(Fault::unit_attention());
  Fault busy = Fault::busy(5, 2);
  // The first command gets the attention answer, the second and third get busy, and the fourth
  // succeeds. Only the two busy answers cost a pause, hence 200 ms.
  busy.skip = 1;  // after the attention answer
  printer_->add_fault(busy);
  EXPECT_EQ(LinkCheckJob(link_, u"alice", u"card"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>(4, "WriteBuffer")));
  EXPECT_EQ(zrt::clock::now_ms(), 200u);
  printer_->add_fault(Fault::sense_on(code::invalid_field, cmd_write_buffer));
  EXPECT_EQ(LinkCloseJob(link_), code::invalid_field) << "errors end the repetition";
}

TEST_F(UsbLinkTest, DeviceCheckFindsThePrinterOrNot) {
  EXPECT_EQ(LinkOpenJob(link_, u"alice", u"card"), 0);
  // Starting from -1 shows that the probe itself writes the 0.
  INT32 status = -1;
  EXPECT_TRUE(LinkProbe(link_, &status));
  EXPECT_EQ(status, 0);
  printer_->add_fault(Fault::refuse_connection());
  EXPECT_EQ(LinkOpenJob(link_, u"alice", u"card"), 0) << "a busy device is there";
  PrinterLink absent{};
  absent.host_adapter = 2;
  absent.target_id = 7;
  EXPECT_EQ(LinkOpenJob(absent, u"alice", u"card"), kStatusPrinterNotFound);
  EXPECT_FALSE(LinkProbe(absent, &status));
  EXPECT_EQ(status, kStatusPrinterNotFound);
}

TEST(JobSettingsPageTest, ValuesGoToTheirPageBytes) {
  auto empty = BuildJobSettingsPage({});
  EXPECT_EQ(empty[0], 43);
  EXPECT_EQ(empty[1], 22);
  EXPECT_TRUE(std::all_of(empty.begin() + 2, empty.end(), [](BYTE b) { return b == 0xFF; }));

  // Each item is its code, a byte that is one more than the value length here, the length, and the
  // value bytes. Code 71 carries two value bytes, of which the page takes only 0x34. Code 200 has
  // the value 0, which must stay distinct from the 0xFF of an unset byte.
  const BYTE items[] = {95, 2, 1, 7, 76, 2, 1, 9, 73, 2, 1, 5, 200, 2, 1, 0, 71, 3, 2, 0x34, 0x12};
  auto page = BuildJobSettingsPage(items);
  std::array<BYTE, 22> expected;
  expected.fill(0xFF);
  expected[0] = 43;
  expected[1] = 22;
  expected[2] = 9;      // 76
  expected[14] = 0;     // 200
  expected[18] = 0x34;  // 71: its first value byte
  expected[21] = 7;     // 95
  EXPECT_EQ(page, expected);
}

TEST_F(UsbLinkTest, SettingsAreSelectedAsPage43) {
  const BYTE items[] = {76, 2, 1, 9, 95, 2, 1, 7};
  ASSERT_EQ(LinkSendSettings(link_, items), 0);
  EXPECT_EQ(last().name, "ModeSelect");
  EXPECT_EQ(last().args, (std::vector<int32_t>{0, 43}));
  EXPECT_EQ(last().data_size, 22u);
  std::lock_guard lock(printer_->mutex);
  // The page is read at two levels: the job's values must show in the one in effect, while the
  // stored one keeps 0xFF.
  auto page43 = printer_->settings.page(43, SettingLevel::in_effect);
  EXPECT_EQ(page43[2], 9);
  EXPECT_EQ(page43[21], 7);
  EXPECT_EQ(page43[3], 0xFF) << "0xFF keeps the printer's value";
  EXPECT_EQ(printer_->settings.page(43, SettingLevel::stored)[2], 0xFF) << "the job's settings are not stored";
}

TEST_F(UsbLinkTest, StatusUnitsAndEncoderSettingComeFromTheirPages) {
  printer_->set_ribbon(3);
  BYTE ribbon = 0;
  ASSERT_EQ(LinkReadRibbon(link_, &ribbon), 0);
  EXPECT_EQ(ribbon, 3);
  EXPECT_EQ(last().args, (std::vector<int32_t>{0, 35}));

  Units u;
  u.magnetic = 2;
  u.contact_ic = false;
  u.remedy = true;
  u.laminator = true;
  printer_->set_units(u);
  BYTE units[kUnitBytes];
  ASSERT_EQ(LinkReadUnits(link_, units), 0);
  EXPECT_EQ(std::vector<BYTE>(units, units + 8), (std::vector<BYTE>{2, 0, 0, 1, 1, 1, 0, 1}));
  EXPECT_EQ(last().name, "StandardInquiry");

  {
    // The inner block releases the mutex before the next command is sent. The ten values descend,
    // so a reversed or shifted copy would not compare equal.
    std::lock_guard lock(printer_->mutex);
    printer_->settings.set_item(1, std::vector<uint8_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, SettingLevel::stored);
  }
  BYTE setting[kEncoderSettingBytes] = {};
  ASSERT_EQ(LinkReadEncoderSetting(link_, setting), 0);
  EXPECT_EQ(std::vector<BYTE>(setting, setting + 10), (std::vector<BYTE>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(last().args, (std::vector<int32_t>{0, 45}));
}

// Two different values mean that no card is there: one before any load, the other after the card
// has been moved to position 4. Callers have to accept both.
TEST_F(UsbLinkTest, ReadPositionTellsStationsAndNoCard) {
  INT32 position = 99;
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, kNoCardPosition);
  load(1);
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, 1);
  ASSERT_EQ(LinkMoveCard(link_, 4, 0, 1), 0);
  settle();
  ASSERT_EQ(LinkReadPosition(link_, &position), 0);
  EXPECT_EQ(position, kNoCardStatePosition);
}

TEST_F(UsbLinkTest, UnitAttentionToThePositionReadCountsAsATry) {
  zrt::clock::use_virtual(0);
  Fault attention = Fault::unit_attention();
  // Twelve attention answers outlast the ten tries, so the last attention status is returned. The
  // clock stays at 0 because these repeats do not pause.
  attention.count = 12;
  printer_->add_fault(attention);
  INT32 position = 0;
  EXPECT_EQ(RepeatTenTries([&] { return LinkReadPosition(link_, &position); }, true), kStatusUnitAttentionReset);
  EXPECT_EQ(names(), (std::vector<std::string>(10, "ReadPosition")));
  EXPECT_EQ(zrt::clock::now_ms(), 0u);
}

TEST_F(UsbLinkTest, MagneticTracksAreWrittenAndReadBack) {
  load(3);
  const BYTE t1[] = "ONE", t3[] = "3333";
  ASSERT_EQ(LinkWriteISO3TrackMagData(link_, 168, t1, 3, 0, nullptr, 0, 198, t3, 4), 0);
  // The codes sent are 144 below those passed in: 168 becomes 24 and 198 becomes 54. The unused
  // track stays 0 with length 0.
  EXPECT_EQ(last().args, (std::vector<int32_t>{24, 3, 0, 0, 54, 4}));
  BYTE b1[128], b2[128], b3[128];
  // The lengths go in as the buffer sizes and come back as the bytes read, 0 for the track that
  // was not written.
  INT32 l1 = 128, l2 = 128, l3 = 128;
  ASSERT_EQ(LinkReadISO3TrackMagData(link_, 168, b1, &l1, 0, b2, &l2, 198, b3, &l3), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b1), size_t(l1)), "ONE");
  EXPECT_EQ(l2, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b3), size_t(l3)), "3333");
}

// The result points into link_ itself, so it is usable only as long as that link exists. Adapter 2
// and target 3 give 2 * 256 + 3 = 515.
TEST_F(UsbLinkTest, ModuleIdentityPointsAtAdapterTimes256PlusTarget) {
  link_.host_adapter = 2;
  link_.target_id = 3;
  auto* identity = reinterpret_cast<const UINT32*>(LinkModuleIdentity(link_));
  EXPECT_EQ(identity, &link_.module_identity);
  EXPECT_EQ(*identity, 2u * 256 + 3);
}

}  // namespace
}  // namespace pmcommands_test
