/*
 * Sends raw SCSI command blocks to the emulated USB printer through scsi::exchange and checks
 * status, sense, returned data and residual. The usb_ object reaches the same printer directly, to
 * set its state or inject faults beforehand and to look at the effect afterwards. State carries
 * over from one command to the next within a test, such as mechanism movement, written pages and
 * pending sense, so the order of the calls matters.
 */
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "usbctl.h"
#include "zrt/emulator/scsi.h"

namespace zrt::emu::testing {
namespace {

using namespace std::chrono_literals;

class ScsiTest : public EmulatorTest {
 protected:
  // data_in is the caller's receive capacity and out the data sent along; the allocation length
  // inside the CDB is separate and may differ.
  scsi::Exchange send(std::vector<uint8_t> cdb, uint32_t data_in = 0, std::vector<uint8_t> out = {}) {
    return scsi::exchange(0, 1, cdb, out, data_in, 2000ms, 5000ms);
  }
  // The outcome of a command that must reach the printer.
  scsi::Outcome run(std::vector<uint8_t> cdb, uint32_t data_in = 0, std::vector<uint8_t> out = {}) {
    auto e = send(std::move(cdb), data_in, std::move(out));
    EXPECT_EQ(e.transport, scsi::Transport::ok);
    return e.outcome;
  }
  // Fixed-format sense data keeps the sense key in byte 2, the ASC in byte 12 and the ASCQ in byte
  // 13. Use it only after a check condition, when sense is present.
  static std::vector<uint8_t> key_asc_ascq(const scsi::Outcome& o) { return {o.sense[2], o.sense[12], o.sense[13]}; }
};

TEST_F(ScsiTest, TestUnitReadyFollowsTheMechanism) {
  auto o = run({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(o.status, scsi::kGood);
  // Starts the load directly on the printer; the SCSI side then sees only its effect on readiness.
  ASSERT_EQ(usb_->execute({cmd_load_card, {0, 0, 0, 0}}).status, 0);
  o = run({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(o.status, scsi::kCheckCondition) << "the card is still moving";
  EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x02, 0x04, 0x05}));
  EXPECT_EQ(o.sense[0], 0x70);
  // The additional length counts the bytes after byte 7, so the sense data is 8 + 10 = 18 bytes
  // long.
  EXPECT_EQ(o.sense[7], 10);
  // Polling lets the movement finish. Only the last of the four answers is checked.
  for (int i = 0; i < 4; ++i) o = run({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(o.status, scsi::kGood);
}

TEST_F(ScsiTest, InquiryIsTheStandardPartOfThePrintersInquiry) {
  auto o = run({0x12, 0, 0, 0, 36, 0}, 64);
  ASSERT_EQ(o.status, scsi::kGood);
  ASSERT_EQ(o.data_in.size(), 36u);
  EXPECT_EQ(o.residual, 64u - 36u);
  EXPECT_EQ(o.data_in[0], 0x02) << "a printer";
  // Counts the bytes after byte 4: 36 - 5 = 31.
  EXPECT_EQ(o.data_in[4], 31);
  EXPECT_EQ(std::string(o.data_in.begin() + 8, o.data_in.begin() + 16), "ZRT     ");
  EXPECT_EQ(std::string(o.data_in.begin() + 16, o.data_in.begin() + 32), "ZRT6200         ");
  // The allocation length and the caller's capacity both cut it.
  o = run({0x12, 0, 0, 0, 36, 0}, 10);
  EXPECT_EQ(o.data_in.size(), 10u);
  EXPECT_EQ(o.residual, 0u);
  o = run({0x12, 0, 0, 0, 5, 0}, 36);
  EXPECT_EQ(o.data_in.size(), 5u);
  EXPECT_EQ(o.residual, 31u);
  o = run({0x12, 1, 0x80, 0, 36, 0}, 36);
  EXPECT_EQ(o.status, scsi::kCheckCondition) << "no vital product data";
  EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x05, 0x24, 0x00}));
}

TEST_F(ScsiTest, ModePagesAreThePrintersOwn) {
  usb_->set_ribbon(3);
  auto o = run({0x1A, 0, 35, 0, 255, 0}, 255);
  ASSERT_EQ(o.status, scsi::kGood);
  // A 4-byte header precedes the 40-byte page. The length in byte 0 leaves itself out, giving 43,
  // and page byte 2 is found at 4 + 2 = 6.
  ASSERT_EQ(o.data_in.size(), 44u) << "the status page's whole size";
  EXPECT_EQ(o.data_in[0], 43) << "mode data length";
  EXPECT_EQ(o.data_in[4], 35);
  EXPECT_EQ(o.data_in[6], 3) << "the ribbon, page byte 2";

  std::vector<uint8_t> select = {0, 0, 0, 0};
  std::vector<uint8_t> page(22, 0xFF);
  page[0] = 43;
  // This byte carries the whole page size, including the two leading bytes. With the header the
  // list is 26 bytes, which is also the size read back.
  page[1] = 22;
  page[2] = 7;
  select.insert(select.end(), page.begin(), page.end());
  o = run({0x15, 0x11, 0, 0, uint8_t(select.size()), 0}, 0, select);
  ASSERT_EQ(o.status, scsi::kGood);
  EXPECT_EQ(o.residual, 0u);
  BYTE back[26];
  // Reads the page by the other route, to show that both work on the same printer state.
  ASSERT_EQ(ZKCMD_ModeSense(0, 1, 0, 43, back), 0);
  EXPECT_EQ(back[4 + 2], 7) << "the command library sees what the SCSI client set";
  o = run({0x1A, 0, 43, 0, 255, 0}, 255);
  ASSERT_EQ(o.data_in.size(), 26u);
  EXPECT_EQ(o.data_in[4 + 2], 7);

  struct Case {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> out;
  } refused[] = {
      {{0x1A, 0, 0x10, 0, 255, 0}, {}},                       // a page the printer does not have
      {{0x15, 0x11, 0, 0, 30, 0}, select},                    // list longer than the data sent
      {{0x15, 0x11, 0, 0, 4, 0}, {0, 0, 0, 0}},               // no page after the header
      {{0x15, 0x11, 0, 0, 8, 0}, {0, 0, 0, 0, 0x10, 2, 0, 0}}, // another page
  };
  for (auto& c : refused) {
    o = run(c.cdb, 255, c.out);
    EXPECT_EQ(o.status, scsi::kCheckCondition) << int(c.cdb[2]);
    EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x05, 0x24, 0x00}));
  }
}

TEST_F(ScsiTest, TheJobBufferIsWrittenAndReadBack) {
  std::vector<uint8_t> job(96, 0);
  const char16_t user[] = u"ana";
  // Copies three UTF-16 units without the terminator; the zeroed buffer supplies it.
  std::memcpy(job.data(), user, 6);
  auto o = run({0x3B, 0x02, 0x60, 0, 0, 0, 0, 0, 96, 0}, 0, job);
  ASSERT_EQ(o.status, scsi::kGood);
  EXPECT_EQ(usb_->job_user, "ana");
  // Bytes 3 to 5 of the CDB are the offset and 6 to 8 the length. Offset 2 skips the first letter,
  // so the data begins with the n.
  o = run({0x3C, 0x02, 0x60, 0, 0, 2, 0, 0, 8, 0}, 8);
  ASSERT_EQ(o.status, scsi::kGood);
  EXPECT_EQ(o.data_in, (std::vector<uint8_t>{'n', 0, 'a', 0, 0, 0, 0, 0}));
  o = run({0x3C, 0x03, 0x60, 0, 0, 0, 0, 0, 4, 0}, 4);
  EXPECT_EQ(o.data_in, (std::vector<uint8_t>{0, 0, 0, 96})) << "the descriptor gives the capacity";
  // From offset 90 only 96 - 90 = 6 bytes remain, so 14 of the 20 stay unused. That is a short
  // read and no error.
  o = run({0x3C, 0x02, 0x60, 0, 0, 90, 0, 0, 20, 0}, 20);
  EXPECT_EQ(o.data_in.size(), 6u) << "up to the buffer's end";
  EXPECT_EQ(o.residual, 14u);
  // Refused are another buffer number, an offset past the 96-byte capacity and a CDB cut to six
  // bytes.
  for (auto cdb : {std::vector<uint8_t>{0x3C, 0x02, 0x61, 0, 0, 0, 0, 0, 4, 0},
                   std::vector<uint8_t>{0x3C, 0x02, 0x60, 0, 0, 97, 0, 0, 4, 0},
                   std::vector<uint8_t>{0x3C, 0x02, 0x60, 0, 0, 0}}) {
    o = run(cdb, 4);
    EXPECT_EQ(o.status, scsi::kCheckCondition);
    EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x05, 0x24, 0x00}));
  }
  o = run({0x3B, 0x02, 0x60, 0, 0, 0, 0, 0, 96, 0}, 0, std::vector<uint8_t>(10, 1));
  EXPECT_EQ(o.status, scsi::kCheckCondition) << "less data than the length says";
}

TEST_F(ScsiTest, OtherCommandsAreInvalidAndRequestSenseTakesTheLastSense) {
  auto o = run({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512);
  EXPECT_EQ(o.status, scsi::kCheckCondition);
  EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x05, 0x20, 0x00}));
  EXPECT_EQ(o.data_in.size(), 0u);
  EXPECT_EQ(o.residual, 512u);
  // Returns the sense kept from the refused command, as a good status with data; reading it clears
  // it, so the repeat gives zeros.
  o = run({0x03, 0, 0, 0, 18, 0}, 18);
  ASSERT_EQ(o.status, scsi::kGood);
  ASSERT_EQ(o.data_in.size(), 18u);
  EXPECT_EQ(o.data_in[2], 0x05);
  EXPECT_EQ(o.data_in[12], 0x20);
  o = run({0x03, 0, 0, 0, 18, 0}, 18);
  EXPECT_EQ(o.data_in[2], 0x00) << "taken once";
  EXPECT_EQ(o.data_in[12], 0x00);
}

TEST_F(ScsiTest, TheFaultScriptAnswersAsACheckCondition) {
  // Limited to cmd_scsi. Both faults here serve one command, which is why the last one succeeds.
  usb_->add_fault(Fault::sense_on(code::jam, cmd_scsi));
  auto o = run({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(o.status, scsi::kCheckCondition);
  EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x03, 0x91, 0x00}));
  usb_->add_fault(Fault::busy(4, 1));
  o = run({0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(key_asc_ascq(o), (std::vector<uint8_t>{0x02, 0x04, 0x04}));
  EXPECT_EQ(run({0x00, 0, 0, 0, 0, 0}).status, scsi::kGood);
}

TEST_F(ScsiTest, MalformedRequestsAndMissingDevicesAreRefused) {
  // The first value is the CDB length and the second the receive capacity, with the CDB at the
  // start of the data. A negative capacity is refused as well.
  EXPECT_EQ(usb_->execute({cmd_scsi, {0, 0}, {}}).status, code::invalid_field) << "no CDB";
  EXPECT_EQ(usb_->execute({cmd_scsi, {6, 0}, {0, 0}}).status, code::invalid_field) << "a CDB longer than the data";
  EXPECT_EQ(usb_->execute({cmd_scsi, {6, -1}, std::vector<uint8_t>(6)}).status, code::invalid_field);
  EXPECT_EQ(send({}).transport, scsi::Transport::malformed);
  // A CDB may have 1 to 16 bytes; 17 is refused by the transport.
  EXPECT_EQ(send(std::vector<uint8_t>(17)).transport, scsi::Transport::malformed);
  EXPECT_EQ(scsi::exchange(0, 9, std::vector<uint8_t>(6), {}, 0, 200ms, 200ms).transport, scsi::Transport::no_device);
  usb_->add_fault(Fault::refuse_connection());
  EXPECT_EQ(send({0x00, 0, 0, 0, 0, 0}).transport, scsi::Transport::busy);
  auto log = usb_->log_names(true);
  // These three are the direct execute calls. The exchanges that failed in transport never became
  // logged commands.
  EXPECT_EQ(std::count(log.begin(), log.end(), "ScsiCommand"), 3) << "the printer logs each SCSI command";
}

}  // namespace
}  // namespace zrt::emu::testing
