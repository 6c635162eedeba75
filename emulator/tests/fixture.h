// An embedded emulator on a fresh state root for each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "zrt/emulator/server.h"
#include "zrt/testing/temp_root.h"

namespace zrt::emu::testing {

class EmulatorTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    server_ = std::make_unique<EmulatorServer>();
    PrinterConfig usb;
    usb.name = "usb0-1";
    usb_ = &server_->add_usb(usb, 0, 1);
    PrinterConfig net;
    net.name = "net1";
    net.address = {127, 0, 0, 1};
    net_ = &server_->add_tcp(net);
    server_->start();
  }
  void TearDown() override {
    server_.reset();
    TempRootTest::TearDown();
  }

  // Names of the logged commands, polls left out.
  static std::vector<std::string> names(const Printer& p) { return p.log_names(); }
  static int count(const Printer& p, const std::string& name) {
    auto all = p.log_names(true);
    return int(std::count(all.begin(), all.end(), name));
  }

  std::unique_ptr<EmulatorServer> server_;
  Printer* usb_ = nullptr;
  Printer* net_ = nullptr;
};

}  // namespace zrt::emu::testing
