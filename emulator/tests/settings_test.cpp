// The printer's settings on two levels, through both command libraries.
#include <cstring>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "netctl.h"
#include "usbctl.h"

namespace zrt::emu::testing {
namespace {

constexpr UINT32 HA = 0, T = 1;
const BYTE kLoopback[16] = {127, 0, 0, 1};

// Only setting 76 carries a value; the other settings stay 0xFF, which leaves them unchanged.
std::vector<BYTE> print_run_page(BYTE value76) {
  std::vector<BYTE> page(22, 0xFF);
  page[0] = 43;
  page[1] = 22;
  page[2] = value76;
  return page;
}

// Setting 76 (print-run page byte 2) as a mode sense of the given level reads it.
BYTE sensed76(INT32 flag) {
  BYTE buf[26] = {};
  EXPECT_EQ(ZKCMD_ModeSense(HA, T, flag, 43, buf), 0);
  return buf[4 + 2];
}

class SettingsTest : public EmulatorTest {};

TEST_F(SettingsTest, WhichWritesChangeTheStoredValuesAndWhichOnlyThoseInEffect) {
  struct Case {
    const char* what;
    INT32 page, flag;
    bool stored;
  } cases[] = {
      {"print-run page, flag 0", 43, 0, false},
      {"print-run page, flag 1", 43, 1, true},
      {"printer setting page, flag 0", 0x28, 0, true},
      {"printer setting page, flag 1", 0x28, 1, true},
      {"magnetic page, flag 0", 0x2A, 0, true},
      {"maintenance page, flag 0", 0x2E, 0, true},
  };
  BYTE value = 1;
  for (const auto& c : cases) {
    // Each case writes a value not used before, 2 for the first and 7 for the last, so a value
    // left by an earlier case on the same page cannot pass for the new one.
    ++value;
    std::vector<BYTE> page(UsbctlModeSelectSize(c.page), 0xFF);
    page[0] = BYTE(c.page);
    // The length byte normally leaves out the first two bytes. The print-run page is the exception
    // and carries its full size, 22.
    page[1] = BYTE(page.size() - 2);
    if (c.page == 43) page[1] = 22;
    size_t at = c.page == 0x28 ? 4 : 2;             // 0x28 byte 4 is its sense offset 37
    // Other pages are read back in the layout they were written in, moved by the 4-byte header:
    // byte 2 comes back at 6.
    size_t sensed_at = c.page == 0x28 ? 37 : at + 4;
    page[at] = value;
    ASSERT_EQ(ZKCMD_ModeSelect(HA, T, c.flag, c.page, page.data()), 0) << c.what;
    std::vector<BYTE> stored(UsbctlModeSenseSize(c.page)), effect(stored.size());
    // Flag 1 reads the stored values and flag 0 those in effect.
    ASSERT_EQ(ZKCMD_ModeSense(HA, T, 1, c.page, stored.data()), 0);
    ASSERT_EQ(ZKCMD_ModeSense(HA, T, 0, c.page, effect.data()), 0);
    EXPECT_EQ(effect[sensed_at], value) << c.what << ": in effect at once";
    // Compares both ways: a value stored when it should not be fails just like one that was lost.
    EXPECT_EQ(stored[sensed_at] == value, c.stored) << c.what;
  }
}

TEST_F(SettingsTest, AJobsSettingsEndWithTheJob) {
  auto stored = print_run_page(5);
  ASSERT_EQ(ZKCMD_ModeSelect(HA, T, 1, 43, stored.data()), 0);
  std::vector<BYTE> job(96, 0);
  job[0] = 'a';
  // A job information block with a user name in it opens the job; the all-zero block further down
  // closes it.
  ASSERT_EQ(ZKCMD_WriteBuffer(HA, T, 2, 0x60, job.data(), 0, 96), 0);
  auto for_job = print_run_page(9);
  ASSERT_EQ(ZKCMD_ModeSelect(HA, T, 0, 43, for_job.data()), 0);
  EXPECT_EQ(sensed76(0), 9);
  EXPECT_EQ(sensed76(1), 5) << "the stored value stays";
  std::vector<BYTE> cleared(96, 0);
  ASSERT_EQ(ZKCMD_WriteBuffer(HA, T, 2, 0x60, cleared.data(), 0, 96), 0);
  EXPECT_EQ(sensed76(0), 5) << "after the job the stored value is in effect again";
}

TEST_F(SettingsTest, NetworkSettingValuesInAJobAreForTheJobOnly) {
  NETCTL_CONN conn = 0;
  INT32 detail = 0;
  UINT32 seq = 0;
  ASSERT_EQ(P_Connect(&conn, 0, &detail, 0, kLoopback, nullptr, 2000), 0);
  // The reply must be read before the next request, as it also tells that the printer has handled
  // the write.
  auto write76 = [&](BYTE v) {
    BYTE req[512];
    ASSERT_EQ(U_Set1stSettingValue(76, 1, &v, req), 0);
    ASSERT_EQ(P_FlushSettingValue(conn, &detail, &seq, req, 0, 0), 0);
    BYTE buf[512];
    INT32 n = 0;
    ASSERT_EQ(P_CheckReply(conn, &detail, nullptr, nullptr, buf, &n, 5000), 0);
  };
  // Uses EXPECT because ASSERT cannot leave a lambda that returns a value. A reply too short to
  // hold a value gives 0, which matches none of the values expected below.
  auto read76 = [&](INT32 flag) {
    BYTE req[512], buf[512];
    EXPECT_EQ(U_Set1stPrinterInfo(76, req), 0);
    EXPECT_EQ(P_FlushSettingReq(conn, &detail, &seq, req, flag, 0), 0);
    INT32 n = 0, type = 0;
    EXPECT_EQ(P_CheckReply(conn, &detail, nullptr, &type, buf, &n, 5000), 0);
    return n >= 4 ? buf[3] : BYTE(0);
  };
  write76(4);  // no job: stored
  EXPECT_EQ(read76(1), 4);
  ASSERT_EQ(P_SendPrintJob(conn, &detail, u"alice", u"card"), 0);
  write76(8);
  EXPECT_EQ(read76(0), 8) << "in effect for the job";
  EXPECT_EQ(read76(1), 4) << "stored as before";
  ASSERT_EQ(P_Close(conn, &detail), 0);
  // The server notices the closed connection on its own thread, so this waits up to 100 times 10
  // ms for the job to be released before connecting again.
  for (int i = 0; i < 100 && net_->job_owner != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(P_Connect(&conn, 0, &detail, 0, kLoopback, nullptr, 2000), 0);
  EXPECT_EQ(read76(0), 4) << "the job ended with its connection";
  P_Close(conn, &detail);
}

TEST_F(SettingsTest, AnEarlierStateFilesPrintRunPageIsStored) {
  // The running printer has to go before its state file is replaced; the new one with the same
  // name then starts from the file written here.
  server_.reset();
  std::filesystem::create_directories(root() / "emulator");
  std::vector<BYTE> old = print_run_page(6);
  std::string hex;
  // Two lower-case digits for each byte, so the page begins 2b1606 and goes on with nineteen times
  // ff.
  for (BYTE b : old) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  std::ofstream(root() / "emulator" / "usb0-1.state") << "page43 " << hex << "\nencoder 0102030405060708090a\ncards 3\n";
  server_ = std::make_unique<EmulatorServer>();
  PrinterConfig c;
  c.name = "usb0-1";
  server_->add_usb(c, HA, T);
  server_->start();
  EXPECT_EQ(sensed76(1), 6);
  BYTE page45[104] = {};
  ASSERT_EQ(ZKCMD_ModeSense(HA, T, 1, 45, page45), 0);
  // The ten encoder bytes from the file fill offsets 21 to 30, so checking 1 at the start and 10
  // at the end shows that they are neither shifted nor cut.
  EXPECT_EQ(page45[21], 1) << "the encoder setting";
  EXPECT_EQ(page45[30], 10);
}

TEST_F(SettingsTest, SenseCodesOfMissingUnitsAndALoadOverACard) {
  Units none;
  none.magnetic = 0;
  none.contact_ic = false;
  none.contactless_ic = false;
  usb_->set_units(none);
  EXPECT_EQ(ZKCMD_ICControl(HA, T, 0, 0), sense(0x05, 0x2C, 0)) << "no IC encoder";
  BYTE track[4] = {'1', '2', '3', '4'};
  EXPECT_EQ(ZKCMD_WriteMagData(HA, T, track, 4, 7), sense(0x05, 0x2D, 0)) << "no magnetic encoder";
  INT32 len = 128;
  BYTE buf[128];
  EXPECT_EQ(ZKCMD_ReadMagData(HA, T, buf, &len, 7), sense(0x05, 0x2D, 0));
  ASSERT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), 0);
  // The first load has to finish, because a load during the motion is answered as busy and not
  // with the sense code checked next.
  for (int i = 0; i < 10 && ZKCMD_TestUnitReady(HA, T) != 0; ++i) {
  }
  EXPECT_EQ(ZKCMD_LoadCard(HA, T, 0, 0, 0, 1), sense(0x05, 0x24, 0)) << "a card is inside";
}

}  // namespace
}  // namespace zrt::emu::testing
