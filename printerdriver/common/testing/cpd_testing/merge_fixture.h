// A printer with stored settings that differ from the defaults, and inputs
// made from them.
#pragma once

#include <memory>
#include <vector>

#include "cpd/devmode.h"
#include "cpd_testing/bytes.h"
#include "cpd_testing/fake_printer.h"
#include "zrt/testing/temp_root.h"

namespace cpd::testing {

inline constexpr const WCHAR* kTestPrinter = u"ZRT6200 Card Printer";

class MergeFixture : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    stored_ = std::make_unique<DevmodeWorkingRecord>();
    FakePrinter blank;
    InitDefaultDevmode(*stored_, blank, kTestPrinter);
    stored_->Devmode.Signature = kDevmodeSignature;
    stored_->Devmode.Copies = stored_->Devmode.JobCopies = 5;
    stored_->Devmode.UvErrorIndex = 5;
    stored_->Tail.CopiesOptionIndex = 0;
    Store();
    printer_.SetProcCaps(1, 0b1011, 3, 999);
  }
  // Makes the stored record the printer's settings.
  void Store() {
    SetPublicDevmodeFields(*stored_, kTestPrinter);
    printer_.defaultDevmode = BytesOfRecord(stored_->Devmode);
    const BYTE* tail = reinterpret_cast<const BYTE*>(&stored_->Tail);
    printer_.printerData[kPrivateDevmodeValue] = {kRegBinary, std::vector<BYTE>(tail, tail + sizeof stored_->Tail)};
  }
  // A DEVMODE of this driver for this printer with the stored settings.
  std::vector<BYTE> Input() const { return BytesOfRecord(stored_->Devmode); }

  FakePrinter printer_;
  std::unique_ptr<DevmodeWorkingRecord> stored_;
};

}  // namespace cpd::testing
