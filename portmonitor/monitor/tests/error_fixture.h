// A port's job on the embedded printer (USB 0:1 or TCP/IP 127.0.0.1, as the
// build), prompts through a scripted session, a spooler job for the answers,
// and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "monitor.h"
#include "operator_session.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace pm_test {

using zrt::emu::Fault;

// One scripted outcome of a send; sends past the script answer "not yet".
struct SendOutcome {
  // The defaults make up the "not yet" outcome: the send itself succeeds, but the first reply
  // field stays 0, where Answered puts a 1.
  bool ok = true;
  DWORD error = 0;
  OperatorNotifyReply reply{0, 0};
};
// The 1 in the first reply field marks that an answer is present; the second field carries it.
// Answered(-1), for instance, gives the reply {1, -1}.
inline SendOutcome Answered(INT32 answer) { return {true, 0, {1, answer}}; }
// The send itself fails here, so Send returns false with this error and a zeroed reply.
inline SendOutcome Failed(DWORD error) { return {false, error, {}}; }

// Shared between the test and the sessions opened from it. Outcomes are used up from the front
// across sessions, so a session opened later carries on where the previous one stopped.
struct SessionScript {
  bool available = true;          // false: no session can be opened
  std::deque<SendOutcome> outcomes;
  std::vector<OperatorNotifyRecord> sent;
  // servers and flags get an entry for an open attempt even when it is refused, so their size
  // counts attempts, not sessions.
  std::vector<std::u16string> servers;
  std::vector<DWORD> flags;
  int open = 0;                   // sessions not closed yet

  std::vector<int> Commands() const {
    std::vector<int> c;
    for (auto& r : sent) c.push_back(r.command);
    return c;
  }
};

class ScriptedSession final : public pm::OperatorSession {
 public:
  // The constructor and destructor keep the count of open sessions in the script, which outlives
  // the session, so a test can still see whether the session was released.
  explicit ScriptedSession(std::shared_ptr<SessionScript> s) : s_(std::move(s)) { ++s_->open; }
  ~ScriptedSession() override { --s_->open; }
  bool Send(const OperatorNotifyRecord& record, OperatorNotifyReply& reply, DWORD* error) override {
    // Recorded before an outcome is picked, so sends scripted to fail show up in sent as well.
    s_->sent.push_back(record);
    // Stays at the default, "not yet", when the script has run out.
    SendOutcome o;
    if (!s_->outcomes.empty()) {
      o = s_->outcomes.front();
      s_->outcomes.pop_front();
    }
    reply = o.reply;
    *error = o.error;
    return o.ok;
  }

 private:
  std::shared_ptr<SessionScript> s_;
};

// Reads up to the first zero character, so the field must be terminated.
inline std::u16string Text(const WCHAR* field) { return std::u16string(field); }

class ErrorTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // Virtual time starts at 0 before the server and the port do anything, so waits can be
    // measured exactly. TearDown goes back to the real clock after the server is gone.
    zrt::clock::use_virtual(0);
    server_ = std::make_unique<zrt::emu::EmulatorServer>();
    zrt::emu::PrinterConfig c;
#if ZRT_PM_USB
    c.name = "usb0-1";
    printer_ = &server_->add_usb(c, 0, 1);
    server_->start();
    // Must match the adapter and target given to add_usb above, or the link finds no printer.
    port_->job.link.host_adapter = 0;
    port_->job.link.target_id = 1;
#else
    c.name = "net1";
    c.address = {127, 0, 0, 1};
    printer_ = &server_->add_tcp(c);
    server_->start();
    port_->job.link.address[0] = 127;
    port_->job.link.address[3] = 1;
    // Needs the server running. Tests built on this fixture start with an open connection, which
    // TearDown closes again.
    ASSERT_EQ(LinkOpenJob(port_->job.link, u"user", u"doc"), 0);
#endif
    port_->printer_name = u"Card Printer";
    script_ = std::make_shared<SessionScript>();
    // The lambda holds its own reference to the script, so the script stays alive as long as the
    // opener or a session can still use it.
    pm::SetOperatorSessionOpener([s = script_](std::u16string_view server, DWORD flags)
                                     -> std::unique_ptr<pm::OperatorSession> {
      // Server and flags are noted before the availability check, so refused attempts are recorded
      // too.
      s->servers.emplace_back(server);
      s->flags.push_back(flags);
      if (!s->available) return nullptr;
      return std::make_unique<ScriptedSession>(s);
    });
  }

  void TearDown() override {
    // The opener is set outside the port record, so it has to be cleared here or the next test
    // would get this test's script.
    pm::SetOperatorSessionOpener({});
#if !ZRT_PM_USB
    // Closed while the server still exists, since the link is connected to it.
    LinkCloseJob(port_->job.link);
#endif
    // Both handles stay null in tests that make no spooler job.
    if (port_->printer_handle) ClosePrinter(port_->printer_handle);
    if (spool_printer_) ClosePrinter(spool_printer_);
    // Destroys the printer as well; printer_ is a borrowed pointer and dangles from here on.
    server_.reset();
    zrt::clock::use_real();
    TempRootTest::TearDown();
  }

  // A queued spooler job that the port's job stands for.
  void MakeSpoolerJob() {
    std::u16string printer = u"Card Printer", doc = u"card", type = u"RAW";
    ASSERT_TRUE(zrt::testing::install_driver(u"Test Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                             u"spool_test_ui.dll"));
    ASSERT_TRUE(zrt::testing::install_test_monitor());
    ASSERT_TRUE(zrt::testing::add_port(zrt::testing::kTestMonitor, u"TP1"));
    // The driver, monitor and port have to be installed first because the printer is created from
    // their names.
    spool_printer_ = zrt::testing::add_printer(printer, u"TP1", u"Test Driver");
    ASSERT_NE(spool_printer_, nullptr) << GetLastError();
    DOC_INFO_1W di{doc.data(), nullptr, type.data()};
    DWORD job = StartDocPrinterW(spool_printer_, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(job, 0u);
    BYTE data[16] = {};
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(spool_printer_, data, sizeof data, &written));
    ASSERT_TRUE(EndDocPrinter(spool_printer_));
    // The port gets a handle of its own, apart from spool_printer_, and TearDown closes the two
    // separately.
    ASSERT_TRUE(OpenPrinterW(printer.data(), &port_->printer_handle, nullptr));
    port_->job_id = job;
  }

  // Another queued job on the same printer becomes the port's job.
  void NewSpoolerJob() {
    // Call MakeSpoolerJob first, since this uses its printer handle. The new id also gives
    // JobControls a fresh history.
    DOC_INFO_1W di{const_cast<LPWSTR>(u"card"), nullptr, const_cast<LPWSTR>(u"RAW")};
    port_->job_id = StartDocPrinterW(spool_printer_, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(port_->job_id, 0u);
    ASSERT_TRUE(EndDocPrinter(spool_printer_));
  }

  // The job controls the monitor (or the test) sent.
  std::vector<DWORD> JobControls() const {
    std::vector<DWORD> out;
    // Looks up the port's current job id, so controls sent to an earlier job are no longer seen
    // after NewSpoolerJob.
    for (auto& e : zrt::spooler::job_control_history(port_->job_id)) out.push_back(e.command);
    return out;
  }
  std::vector<zrt::spooler::PortStatusEntry> PortStatuses() const {
    return zrt::spooler::port_status_history(port_->name);
  }

  void WriteModuleSetting(const std::string& text) {
    std::filesystem::create_directories(root() / "etc");
    // Opening the stream truncates the file, so a call replaces the earlier setting instead of
    // adding to it. The temporary closes at the end of the statement, before a module can read the
    // file.
    std::ofstream(root() / "etc" / "extmodules.conf") << text;
  }
  std::vector<std::string> ModuleCalls() const {
    std::ifstream in(root() / "extmodules" / "calls.jsonl");
    std::vector<std::string> lines;
    // One line is one module call, in order. If no module has been called and the file does not
    // exist, the loop ends at once and the result is empty.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::unique_ptr<pm::PortRecord> port_ = pm::NewPortRecord(u"P1", nullptr);
  std::unique_ptr<zrt::emu::EmulatorServer> server_;
  zrt::emu::Printer* printer_ = nullptr;
  std::shared_ptr<SessionScript> script_;
  HANDLE spool_printer_ = nullptr;
};

}  // namespace pm_test
