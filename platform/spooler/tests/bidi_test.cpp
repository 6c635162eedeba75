// The bidi objects reaching the test monitor, and the printer events the
// spooler hands a printer's UI module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "win/bidispl.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winddiui.h"
#include "zrt/com.h"
#include "zrt/config.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::com::Ref;

// These match the schemas in the test monitor's tray table character for character, because the
// monitor compares them exactly.
constexpr char16_t kTray1[] = u"\\Printer.Configuration.Paper:Tray1";
constexpr char16_t kTray2[] = u"\\Printer.Configuration.Paper:Tray2";

// A file that does not exist gives an empty vector, the same as an empty file.
std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One answer copied out of a request. data holds the raw bytes, which for a string include its
// terminator.
struct Output {
  std::u16string schema;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Gives each test a printer on port BIDI1 of the test monitor and a bidi object that is not bound
// yet. Tests choose the monitor's answers through testmon.bidi settings, bind spl_ to a printer by
// name, and use Send for the round trip.
class BidiTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(zrt::testing::install_driver(u"Test Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                             u"spool_test_ui.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
    ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"BIDI1"));
    printer_ = zrt::testing::add_printer(u"Bidi Printer", u"BIDI1", u"Test Driver");
    ASSERT_NE(printer_, nullptr) << GetLastError();
    // COM has to be initialised on this thread before spl_ can be created, and TearDown undoes the
    // two in reverse order.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_BidiSpl, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiSpl, spl_.put_void()), S_OK);
  }
  void TearDown() override {
    // Releases the object while COM is still initialised. A release after CoUninitialize could
    // call into a module that is already unloaded.
    spl_.reset();
    CoUninitialize();
    if (printer_) ClosePrinter(printer_);
    TempRootTest::TearDown();
  }

  // Sends one request; its result and outputs.
  HRESULT Send(const char16_t* action, const char16_t* schema, std::vector<Output>& outputs) {
    Ref<IBidiRequest> request;
    EXPECT_EQ(CoCreateInstance(CLSID_BidiRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiRequest,
                               request.put_void()),
              S_OK);
    EXPECT_EQ(request->SetSchema(schema), S_OK);
    const HRESULT sent = spl_->SendRecv(action, request.get());
    HRESULT result = S_OK;
    EXPECT_EQ(request->GetResult(&result), S_OK);
    EXPECT_EQ(result, sent);
    // Starts at an unlikely number, so a GetEnumCount that writes nothing is not taken for a
    // request without outputs.
    DWORD count = 99;
    EXPECT_EQ(request->GetEnumCount(&count), S_OK);
    outputs.clear();
    for (DWORD i = 0; i < count; ++i) {
      LPWSTR s = nullptr;
      DWORD type = 0;
      BYTE* data = nullptr;
      ULONG size = 0;
      EXPECT_EQ(request->GetOutputData(i, &s, &type, &data, &size), S_OK);
      // Copies both buffers before they are freed. The caller of GetOutputData owns them and
      // releases them with CoTaskMemFree.
      outputs.push_back({s, type, std::vector<BYTE>(data, data + size)});
      CoTaskMemFree(s);
      CoTaskMemFree(data);
    }
    LPWSTR s = nullptr;
    DWORD type = 0;
    BYTE* data = nullptr;
    ULONG size = 0;
    // Valid indexes run from 0 to count - 1, so count itself is the first one that has to be
    // refused. With no outputs this asks for index 0.
    EXPECT_EQ(request->GetOutputData(count, &s, &type, &data, &size), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    return result;
  }

  // Drops the terminator: 8 bytes are 4 units and give 3 characters. The data must hold at least
  // one unit, or the subtraction wraps round.
  static std::u16string TextOf(const Output& o) {
    return std::u16string(reinterpret_cast<const char16_t*>(o.data.data()), o.data.size() / 2 - 1);
  }

  HANDLE printer_ = nullptr;
  Ref<IBidiSpl> spl_;
};

TEST_F(BidiTest, TheTestMonitorAnswersTheTraySchemasItIsGiven) {
  // The monitor reads these settings at each request, so they take effect although SetUp has
  // already started it.
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray1", "256"));
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray2", "7"));
  std::vector<Output> out;
  EXPECT_EQ(Send(BIDI_ACTION_ENUM_SCHEMA, u"", out), E_HANDLE);  // not bound yet
  ASSERT_EQ(spl_->BindDevice(u"Bidi Printer", BIDI_ACCESS_ADMINISTRATOR), S_OK);

  ASSERT_EQ(Send(BIDI_ACTION_ENUM_SCHEMA, u"", out), S_OK);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].type, static_cast<DWORD>(BIDI_STRING));
  // The outputs come in the order of the monitor's tray table, not in the order the settings were
  // made.
  EXPECT_EQ(TextOf(out[0]), kTray1);
  EXPECT_EQ(TextOf(out[1]), kTray2);

  ASSERT_EQ(Send(BIDI_ACTION_GET, kTray2, out), S_OK);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].schema, kTray2);
  EXPECT_EQ(out[0].type, static_cast<DWORD>(BIDI_INT));
  ASSERT_EQ(out[0].data.size(), 4u);
  LONG paper = 0;
  // Copied rather than cast, because a byte vector's contents need not be used as a LONG in place.
  std::memcpy(&paper, out[0].data.data(), 4);
  EXPECT_EQ(paper, 7);

  // A schema it does not have: a failed result and no data.
  EXPECT_EQ(Send(BIDI_ACTION_GET, u"\\Printer.Layout:Unknown", out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(out.empty());

  // The monitor was asked on the printer's port with the bound access.
  const auto log = lines_of(root() / "testmon.log");
  // The fields are the port, the access, the action and the schema. The 1 is
  // BIDI_ACCESS_ADMINISTRATOR from the bind above, so this shows that the access reaches the
  // monitor.
  EXPECT_NE(std::find(log.begin(), log.end(), "bidi BIDI1 1 Get \\Printer.Configuration.Paper:Tray2"), log.end());

  ASSERT_EQ(spl_->UnbindDevice(), S_OK);
  EXPECT_EQ(Send(BIDI_ACTION_GET, kTray1, out), E_HANDLE);
  // The first unbind left nothing bound, so a second one is an error and not a silent success.
  EXPECT_EQ(spl_->UnbindDevice(), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

TEST_F(BidiTest, AMonitorThatDeclinesGivesAFailedResultAndNoData) {
  // No tray setting is made in this test, so the monitor has nothing to offer and declines both
  // actions.
  ASSERT_EQ(spl_->BindDevice(u"Bidi Printer", BIDI_ACCESS_USER), S_OK);
  std::vector<Output> out;
  EXPECT_EQ(Send(BIDI_ACTION_ENUM_SCHEMA, u"", out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Send(BIDI_ACTION_GET, kTray1, out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(out.empty());
}

TEST_F(BidiTest, AMonitorWithoutTheSlotIsNotAsked) {
  // With a tray set, a monitor that was asked would answer. The refusal below therefore has to
  // come from the missing slot.
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray1", "256"));
  // Read only in InitializePrintMonitor2, unlike the tray settings, so the monitor has to be
  // deleted and installed again to see it.
  ASSERT_TRUE(zrt::config::set("testmon.bidi.no_slot", "1"));
  // The monitor starts again, with the table of an older spooler.
  ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(zrt::testing::kTestMonitor.data())));
  ASSERT_TRUE(zrt::testing::install_test_monitor());
  ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"BIDI1"));
  ASSERT_EQ(spl_->BindDevice(u"Bidi Printer", BIDI_ACCESS_ADMINISTRATOR), S_OK);
  // Clears what the start and the port set-up logged, so the lines checked below come from the
  // request alone.
  std::filesystem::remove(root() / "testmon.log");
  std::vector<Output> out;
  EXPECT_EQ(Send(BIDI_ACTION_GET, kTray1, out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(out.empty());
  // rfind with position 0 matches only at the start of the line, so this rejects each line that
  // begins with "bidi ".
  for (const auto& line : lines_of(root() / "testmon.log")) EXPECT_NE(line.rfind("bidi ", 0), 0u) << line;
}

TEST_F(BidiTest, BindingChecksTheDeviceAndTheAccess) {
  EXPECT_EQ(spl_->BindDevice(u"Nobody", BIDI_ACCESS_USER), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(spl_->BindDevice(u"Bidi Printer", 4), E_INVALIDARG);
  EXPECT_EQ(spl_->BindDevice(nullptr, BIDI_ACCESS_USER), E_POINTER);
  // No bind has succeeded at this point, yet the answer is E_POINTER and not the E_HANDLE of an
  // unbound object, so the null request is noticed first.
  EXPECT_EQ(spl_->SendRecv(BIDI_ACTION_GET, nullptr), E_POINTER);

  // Requests keep their input within their types.
  Ref<IBidiRequest> request;
  ASSERT_EQ(CoCreateInstance(CLSID_BidiRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiRequest, request.put_void()),
            S_OK);
  // Starts as success, so the failure expected below can only have been written by GetResult.
  HRESULT result = S_OK;
  request->GetResult(&result);
  EXPECT_TRUE(FAILED(result));  // not sent
  // 8 lies just past BIDI_BLOB, the last of the bidi types.
  EXPECT_EQ(request->SetInputData(8, nullptr, 0), E_INVALIDARG);
  // A null pointer is refused here because the size says there are 4 bytes to read.
  EXPECT_EQ(request->SetInputData(BIDI_BLOB, nullptr, 4), E_POINTER);
  const LONG value = 3;
  EXPECT_EQ(request->SetInputData(BIDI_INT, reinterpret_cast<const BYTE*>(&value), sizeof value), S_OK);
}

TEST_F(BidiTest, TheUiModuleHearsInitializeAndDeleteWhileThePrinterExists) {
  ASSERT_TRUE(zrt::testing::send_configuration_update(u"Bidi Printer", u"<bidi:Notification/>"));
  ASSERT_TRUE(DeletePrinter(printer_)) << GetLastError();
  const auto events = lines_of(root() / "testui-events.log");
  // The numbers are the printer events: 3 is initialize, sent when SetUp added the printer, 8 the
  // configuration update and 4 delete. "present" in the last line means the module could still
  // find the printer when it heard of the deletion.
  const std::vector<std::string> want = {"event 3 Bidi Printer present",
                                         "event 8 Bidi Printer present <bidi:Notification/>",
                                         "event 4 Bidi Printer present"};
  EXPECT_EQ(events, want);
  // The printer is gone by now, so there is no module to hand the event to and the call has to
  // fail.
  EXPECT_FALSE(zrt::testing::send_configuration_update(u"Bidi Printer", u"<x/>"));
}

TEST_F(BidiTest, AModuleWithoutTheEventIsPassedOver) {
  // A driver whose UI module has no DrvPrinterEvent (nor a default DEVMODE).
  ASSERT_TRUE(zrt::testing::install_driver(u"Plain Driver", u"spool_test_monitor.dll", u"spool_test_monitor.dll",
                                           u"spool_test_monitor.dll"));
  // Shares BIDI1 with the fixture's printer. Only the driver differs, so the result depends on the
  // module alone.
  HANDLE plain = zrt::testing::add_printer(u"Plain", u"BIDI1", u"Plain Driver");
  ASSERT_NE(plain, nullptr) << GetLastError();
  // A module without the entry point counts as success, so callers need not know which drivers
  // handle events.
  EXPECT_TRUE(zrt::testing::send_configuration_update(u"Plain", u"<x/>"));
  EXPECT_TRUE(DeletePrinter(plain));
  ClosePrinter(plain);
}

// A request on a port whose job is printing shares the despooler's open port:
// the monitor sees one OpenPort and its ClosePort only after the job.
TEST_F(BidiTest, ARequestDuringAJobLeavesThePortOpen) {
  ASSERT_TRUE(zrt::config::set("testmon.bidi.tray1", "256"));
  // The GATE prefix makes the monitor hold the job in StartDocPort until the gate file exists,
  // which keeps the port open for as long as the test needs.
  ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"GATE1"));
  HANDLE gated = zrt::testing::add_printer(u"Gated", u"GATE1", u"Test Driver");
  ASSERT_NE(gated, nullptr) << GetLastError();
  zrt::testing::WideTexts text;
  DOC_INFO_1W doc{text(u"doc"), nullptr, text(u"RAW")};
  ASSERT_NE(StartDocPrinterW(gated, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  BYTE data[16] = {};
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(gated, data, sizeof data, &written));
  // The job is fully spooled before the despooler starts, so the despooler finds it waiting.
  ASSERT_TRUE(EndDocPrinter(gated));

  // Reads the log again at each call, because the monitor appends to it from the despooler's work
  // while the test runs.
  const auto count = [&](const std::string& line) {
    const auto log = lines_of(root() / "testmon.log");
    return std::count(log.begin(), log.end(), line);
  };
  zrt::spooler::Despooler despooler({.chunk_size = 1024, .poll_ms = 10});
  despooler.start();
  // Waits up to 1000 x 10 ms, about 10 seconds. The monitor logs the open before StartDocPort
  // begins to wait, so the job is at or before the gate when this line appears.
  for (int i = 0; i < 1000 && count("open GATE1") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(count("open GATE1"), 1);

  ASSERT_EQ(spl_->BindDevice(u"Gated", BIDI_ACCESS_ADMINISTRATOR), S_OK);
  std::vector<Output> out;
  // Has to finish while the job is held. The monitor gives up on the gate after about 10 seconds,
  // and the port could then close before the counts below are taken.
  ASSERT_EQ(Send(BIDI_ACTION_GET, kTray1, out), S_OK);
  EXPECT_EQ(count("open GATE1"), 1);
  EXPECT_EQ(count("close GATE1"), 0);

  // Only the existence of the file matters to the monitor, not its contents.
  std::ofstream(root() / "gate") << "open";
  ASSERT_TRUE(despooler.wait_idle(10000));
  // Stopped before the counts, so that the next open and close can only come from the request.
  despooler.stop();
  EXPECT_EQ(count("close GATE1"), 1);
  // Alone, a request opens the port and closes it again.
  ASSERT_EQ(Send(BIDI_ACTION_GET, kTray1, out), S_OK);
  EXPECT_EQ(count("open GATE1"), 2);
  EXPECT_EQ(count("close GATE1"), 2);
  ClosePrinter(gated);
}

}  // namespace
