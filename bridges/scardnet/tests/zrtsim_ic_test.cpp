// zrtsim --ic-card: a daemon printer whose card at the contact station has a chip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "netscard_wire.h"
#include "zrt/testing/temp_root.h"

namespace {

// Runs zrtsim as a child process under the fixture's root and talks to it over the network as a
// client. start() launches the program and waits for its port file, which has to be there before a
// test opens the connection. TearDown closes that connection first, then ends the child, and hands
// over to the base class last.
class ZrtsimIcTest : public zrt::testing::TempRootTest {
 protected:
  void TearDown() override {
    if (connection_) NetSCardCloseConnection(connection_, session_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Zero means the child is still running after about five seconds (100 waits of 50 ms). If
      // the loop already reaped it, this call returns -1 and the kill is skipped.
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    TempRootTest::TearDown();
  }

  void start(std::initializer_list<const char*> options) {
    auto exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zrtsim").string();
    std::vector<const char*> argv{exe.c_str()};
    argv.insert(argv.end(), options);
    argv.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("ZRT_ROOT", root().c_str(), 1);
      execv(exe.c_str(), const_cast<char* const*>(argv.data()));
      // Reached only when execv fails; _exit keeps the forked copy from running the test program's
      // exit handlers.
      _exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::exists(root() / "net" / "127.0.0.6.50713.port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  pid_t pid_ = -1;
  std::unique_ptr<NetSCardConnection> connection_;
  NetSCardSession session_;
};

TEST_F(ZrtsimIcTest, TheDaemonsCardCarriesAT1ChipAtTheContactStation) {
  start({"--ic-card", "T1", "--fault", "ic-error:2", "--address", "127.0.0.6", "--tcp", "0"});
  ASSERT_EQ(NetSCardOpenSocket("127.0.0.6", connection_), 0);
  SOCKET s = connection_->socket;
  EXPECT_EQ(NetSCardQueryPresence(s), LONG(SCARD_STATE_PRESENT));
  DWORD card = 0, protocol = 0;
  EXPECT_EQ(NetSCardPowerUp(s, SCARD_PROTOCOL_Tx, &card, &protocol), LONG(SCARD_E_NO_SMARTCARD));  // the fault
  // The failed attempt used up the fault, so the same call now succeeds.
  ASSERT_EQ(NetSCardPowerUp(s, SCARD_PROTOCOL_Tx, &card, &protocol), 0);
  EXPECT_EQ(protocol, SCARD_PROTOCOL_T1);
  uint8_t atr[kNetSCardAtrField];
  DWORD n = 0;
  ASSERT_GT(NetSCardQueryInfo(s, 1, uint8_t(card), atr, sizeof atr, &n), 0);
  EXPECT_EQ(atr[1], 0x85);
}

}  // namespace
