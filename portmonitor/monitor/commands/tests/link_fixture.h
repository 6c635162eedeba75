// An embedded emulated printer on the test's own state root, a link to it,
// and helpers to read the printer's command log and to script its replies.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printer_link.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/testing/temp_root.h"

namespace pmcommands_test {

using zrt::emu::CommandSpec;
using zrt::emu::CommandTable;
using zrt::emu::Fault;
using zrt::emu::Handler;
using zrt::emu::LogEntry;
using zrt::emu::Printer;
using zrt::emu::PrinterConfig;

// Replaces the handler of one printer command for the life of the object.
class CommandOverride {
 public:
  CommandOverride(uint16_t id, Handler handler) : id_(id), saved_(*CommandTable::instance().find(id)) {
    CommandSpec spec = saved_;
    spec.handler = std::move(handler);
    CommandTable::instance().add(id, spec);
  }
  ~CommandOverride() { CommandTable::instance().add(id_, saved_); }
  CommandOverride(const CommandOverride&) = delete;
  CommandOverride& operator=(const CommandOverride&) = delete;

 private:
  uint16_t id_;
  CommandSpec saved_;
};

class LinkTest : public zrt::testing::TempRootTest {
 protected:
  void TearDown() override {
    override_.reset();
    server_.reset();
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }

  // A network printer at 127.0.0.1 and the link's address for it.
  void start_net() {
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    PrinterConfig c;
    c.name = "net1";
    c.address = {127, 0, 0, 1};
    printer_ = &server_->add_tcp(c);
    server_->start();
    link_.address[0] = 127;
    link_.address[3] = 1;
  }
  // A USB printer at 0:1 and the link's address for it.
  void start_usb() {
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    PrinterConfig c;
    c.name = "usb0-1";
    printer_ = &server_->add_usb(c, 0, 1);
    server_->start();
    link_.host_adapter = 0;
    link_.target_id = 1;
  }

  // The printer answers `command` with the test's handler (one at a time).
  void override_command(uint16_t command, Handler handler) {
    override_.reset();  // the old handler back first: overrides nest
    override_ = std::make_unique<CommandOverride>(command, std::move(handler));
  }
  // The printer answers `command` with these output values and data.
  void reply_with(uint16_t command, std::vector<int32_t> values, std::vector<uint8_t> data) {
    override_command(command, [values, data](Printer&, zrt::emu::Request&, zrt::emu::Reply& r) {
      r.values = values;
      r.data = data;
      return 0;
    });
  }

  // The commands the printer received (polls included).
  std::vector<std::string> names() const { return printer_->log_names(true); }
  LogEntry last() const {
    auto log = printer_->log();
    return log.empty() ? LogEntry{} : log.back();
  }
  size_t log_size() const { return printer_->log().size(); }
  // Waits (without pauses) until the printer's mechanism is idle.
  void settle() {
    for (int i = 0; i < 50 && LinkTestUnitReady(link_) != 0; ++i) {
    }
  }

  // Runs every card operation once on an idle printer: each is one command
  // with the given arguments, whatever the transport, and its result is the
  // printer's logged answer as the transport reports it.
  void expect_operations(const std::function<INT32(INT32)>& reported) {
    std::vector<BYTE> plane(100, 7);
    BYTE track[] = "JIS";
    BYTE buffer[128];
    INT32 length = 0;
    struct Case {
      const char* name;
      std::function<INT32()> run;
      std::vector<int32_t> args;
    } cases[] = {
        {"TestUnitReady", [&] { return LinkTestUnitReady(link_); }, {}},
        {"LoadCard", [&] { return LinkLoadCard(link_, 3, 1); }, {3, 1, 0, 1}},
        {"MoveCard", [&] { return LinkMoveCard(link_, 3, 0, 1); }, {3, 0, 1, 1}},
        {"RezeroUnit", [&] { return LinkRezeroUnit(link_); }, {1}},
        {"ICControl", [&] { return LinkICControl(link_, 1, 0); }, {1, 0}},
        {"WriteMag", [&] { return LinkWriteMagData(link_, track, 3, 7); }, {7, 3, 0, 0, 0, 0}},
        {"ReadMag", [&] { return (length = 128, LinkReadMagData(link_, buffer, &length, 7)); }, {7, 0, 0}},
        {"ImageOut", [&] { return LinkImageOut(link_, 129, plane, 1); }, {3, 1}},
        {"Print", [&] { return LinkPrintOnFilm(link_, 1 | 4 | 32, 1); }, {37, 1, 1}},
        {"SecurityPrint", [&] { return LinkSecurityPrint(link_, 0); }, {2, 0, 1}},
        {"Retransfer", [&] { return LinkRetransfer(link_); }, {1}},
        {"RetransferAndTurn", [&] { return LinkRetransferAndTurn(link_); }, {1}},
        {"RetransferAndEject", [&] { return LinkRetransferAndEject(link_); }, {1}},
    };
    for (auto& c : cases) {
      INT32 status = c.run();
      LogEntry e = last();
      EXPECT_EQ(e.name, c.name);
      EXPECT_EQ(e.args, c.args) << c.name;
      EXPECT_EQ(status, reported(e.status)) << c.name;
      settle();
    }
  }

  std::unique_ptr<zrt::emu::EmulatorServer> server_;
  Printer* printer_ = nullptr;
  PrinterLink link_{};
  std::unique_ptr<CommandOverride> override_;
};

}  // namespace pmcommands_test
