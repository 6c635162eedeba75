// The user and status module calls through the stand-in modules.
#include <cstring>

#include "error_fixture.h"
#include "extension_modules.h"

namespace pm_test {
namespace {

using namespace zrt::emu;

// Status codes are written in hex but compared as signed values: 0xEFFFFBFD becomes -268436483.
constexpr INT32 X(uint32_t v) { return static_cast<INT32>(v); }

#if ZRT_PM_USB
// The names serve twice: as the key in the module settings file and as the "module" value expected
// in the call log.
const std::string kUser = "usbpm_ex", kStatus = "usbpm_st";
#else
const std::string kUser = "netpm_ex", kStatus = "netpm_st";
#endif

class ModuleCallTest : public ErrorTest {
 protected:
  void SetUp() override {
    ErrorTest::SetUp();
    MakeSpoolerJob();
    // The server is already running, so the printer's settings are changed under its lock.
    std::lock_guard lock(printer_->mutex);
    {
        std::vector<uint8_t> setting(10);
        // Gives the bytes A0 to A9, which the tests expect back as "a0a1...a9" in the "info"
        // field.
        for (uint8_t i = 0; i < 10; ++i) setting[i] = uint8_t(0xA0 + i);
        printer_->settings.set_item(1, setting, zrt::emu::SettingLevel::stored);
      }
  }
  // A side whose record 96 holds these bytes.
  static pm::SideRecordSet UserDataSide(std::vector<BYTE> payload) {
    pm::SideRecordSet set;
    spool_stream::SpoolCommandRecord h{96, uint32_t(payload.size()), 0, 0, 0};
    auto& r = set.records[pm::SideRecordSet::SlotOf(96)];
    // The slot holds the record header followed directly by the payload. The resize makes room for
    // the header before the copy, and the payload is then appended behind it.
    r.resize(sizeof h);
    std::memcpy(r.data(), &h, sizeof h);
    r.insert(r.end(), payload.begin(), payload.end());
    return set;
  }
  // The part of the expected log line that names the printer. Over TCP/IP it is the link's
  // connection number, so it has to be asked while that connection is open.
  std::string Identity() {
#if ZRT_PM_USB
    return "\"printer\":1,";  // host adapter 0, target id 1
#else
    return "\"printer\":" + std::to_string(port_->job.link.connection) + ",";
#endif
  }
};

TEST_F(ModuleCallTest, TheUserModuleGetsTheSidesUserDataAndThePrinterInformation) {
  INT32 status = 0, answer = 9;
  EXPECT_TRUE(pm::RunUserModule(*port_, pm::SideRecordSet{}, &status, &answer));
  EXPECT_TRUE(ModuleCalls().empty()) << "no record 96, no call";
  EXPECT_TRUE(pm::RunUserModule(*port_, UserDataSide({1, 2, 0xFE}), &status, &answer));
  auto calls = ModuleCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The length of 3 counts the payload bytes alone, without the record header in front of them.
  EXPECT_EQ(calls[0], "{\"module\":\"" + kUser + "\",\"entry\":\"UserPort\"," + Identity() +
                          "\"info\":\"a0a1a2a3a4a5a6a7a8a9\",\"length\":3,\"data\":\"0102fe\"}");
  EXPECT_TRUE(script_->sent.empty());
}

// Results 4097 and 4098 settle the matter without a prompt, giving answer 1 or 0. Other results
// and a missing module go to the operator, whose answer is passed on; of these, -1 alone makes the
// call return TRUE. Answer 0 deletes the job, whether it came from the module or the operator.
TEST_F(ModuleCallTest, UserModuleResultsDecideTheCard) {
  struct Case {
    std::string setting;
    INT32 operator_answer;  // scripted
    BOOL result;
    INT32 status, answer;
    std::u16string prompt;  // empty: none
    bool deleted;
  } cases[] = {
      {"4097", 5, FALSE, 4097, 1, u"", false},
      {"4098", 5, FALSE, 4098, 0, u"", true},
      {"7", -1, TRUE, X(0xEFFFFBFD), -1, u"An error is returned for the user program.", false},
      {"-3", 1, FALSE, X(0xEFFFFBFD), 1, u"An error is returned for the user program.", false},
      {"unloadable", 0, FALSE, X(0xEFFFFBFF), 0, u"User program is not found.", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // A job of its own per case keeps a delete from an earlier case out of JobControls.
    NewSpoolerJob();
    WriteModuleSetting(kUser + " = " + c.setting + "\n");
    script_->sent.clear();
    // The first send gets "not yet" and the second the answer, so the prompt has to be asked about
    // again. The 4097 and 4098 cases leave the script untouched, and 5 would show up in answer if
    // they did not.
    script_->outcomes = {{}, Answered(c.operator_answer)};
    // The start values differ from the expected results, so a value left unwritten fails the
    // checks below.
    INT32 status = 0, answer = 9;
    EXPECT_EQ(pm::RunUserModule(*port_, UserDataSide({4}), &status, &answer), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(answer, c.answer);
    if (c.prompt.empty()) {
      EXPECT_TRUE(script_->sent.empty());
    } else {
      ASSERT_FALSE(script_->sent.empty());
      EXPECT_EQ(Text(script_->sent[0].message), c.prompt);
    }
    EXPECT_EQ(JobControls(), c.deleted ? std::vector<DWORD>{JOB_CONTROL_DELETE} : std::vector<DWORD>{});
  }
}

TEST_F(ModuleCallTest, TheStatusModuleGivesAVerdictOnlyForRepeatAndCancel) {
  struct Case {
    std::string setting;
    BOOL result;
    INT32 verdict;
  } cases[] = {
      {"4097", TRUE, 1}, {"4098", TRUE, 0}, {"0", FALSE, 9}, {"12", FALSE, 9}, {"unloadable", FALSE, 9},
  };
  // The call log grows through the whole test, so the expected count is carried along: 4 after the
  // five cases, because the module that cannot be loaded logs nothing.
  size_t calls = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteModuleSetting(kStatus + " = " + c.setting + "\n");
    // 9 is no verdict; finding it unchanged shows that the call left the variable alone when it
    // returned FALSE.
    INT32 verdict = 9;
    EXPECT_EQ(pm::CallStatusModule(*port_, X(0xFEFC6F00), &verdict), c.result);
    EXPECT_EQ(verdict, c.verdict);
    if (c.setting != "unloadable") ++calls;
    ASSERT_EQ(ModuleCalls().size(), calls);
  }
  // The last line logged comes from the "12" case, since "unloadable" adds none. The code appears
  // as a signed decimal, here -17010944.
  EXPECT_EQ(ModuleCalls().back(), "{\"module\":\"" + kStatus + "\",\"entry\":\"PrinterStatus\"," + Identity() +
                                      "\"info\":\"a0a1a2a3a4a5a6a7a8a9\",\"length\":0,\"code\":" +
                                      std::to_string(X(0xFEFC6F00)) + "}");
  // No verdict asked (a failed job start): the module is still told.
  WriteModuleSetting(kStatus + " = 4098\n");
  // The verdict pointer may be null; the module is called and logged all the same, even with code
  // 0.
  EXPECT_TRUE(pm::CallStatusModule(*port_, 0, nullptr));
  EXPECT_EQ(ModuleCalls().size(), calls + 1);
  EXPECT_TRUE(script_->sent.empty());
  EXPECT_TRUE(JobControls().empty()) << "a verdict is the caller's to apply";
}

TEST_F(ModuleCallTest, APrinterInformationItemThatCannotBeReadIsZero) {
  std::array<BYTE, 10> item{};
  printer_->add_fault(Fault::busy(4, 3));
  EXPECT_TRUE(pm::ReadPrinterInfoItem(port_->job, item));
  // Checks the last of the ten bytes, so the item must have arrived in full.
  EXPECT_EQ(item[9], 0xA9) << "busy answers are waited out";
  printer_->add_fault(Fault{Fault::Action::answer, code::invalid_command, {}, 0, 100});
  // Reuses the array filled by the successful read, so the zeros checked next prove that a failed
  // read clears old contents.
  EXPECT_FALSE(pm::ReadPrinterInfoItem(port_->job, item));
  EXPECT_EQ(item, (std::array<BYTE, 10>{}));
}

}  // namespace
}  // namespace pm_test
