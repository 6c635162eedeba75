// Both monitors loaded by the spooler: ports through Xcv, card jobs through
// the despooler, and spoolctl add-port.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "child_process.h"
#include "port_registry_names.h"
#include "port_values.h"
#include "stream_builder.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "win/winsplp.h"
#include "zrt/config.h"
#include "zrt/emulator/server.h"
#include "zrt/paths.h"
#include "zrt/spooler.h"
#include "zrt/testing/spooler_setup.h"
#include "zrt/testing/temp_root.h"

namespace pm_test {
namespace {

using port_registry::PortConfigRecord;

// Strings a test passes to the spooler to install and address a monitor, and the port description
// it expects back from EnumPorts.
struct Monitor {
  std::u16string name, module, description;
};
const Monitor kMonitors[] = {
    {u"ZRT6200N Port", u"netpm.dll", u"ZK Printer Port for TCP/IP"},
    {u"ZRT6200U Port", u"usbpm.dll", u"ZK Printer Port for USB"},
};

std::vector<uint8_t> Value(std::u16string_view monitor, std::u16string_view port, std::u16string_view value) {
  return PortValue(monitor, port, value);
}

// Raw bytes of a structure, so that a registry value can be compared with the whole block, padding
// included.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

class SpoolerRoad : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    for (const auto& m : kMonitors) {
      // Local copies, because MONITOR_INFO_2W takes pointers to writable strings.
      std::u16string name = m.name, module = m.module;
      MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
      ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    }
  }

  // Sends an Xcv command to a monitor (",XcvMonitor") or a port (",XcvPort"); the command's status.
  DWORD Xcv(std::u16string object, const char16_t* command, void* in, DWORD cb_in, void* out = nullptr,
            DWORD cb_out = 0, ACCESS_MASK access = SERVER_ACCESS_ADMINISTER) {
    // The handle is opened with the access the command needs. The default suits commands that
    // change ports; reading a configuration passes SERVER_ACCESS_ENUMERATE instead.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    // A failed open returns a value that no test expects, so it cannot pass for success or for a
    // refusal by the monitor.
    if (!OpenPrinterW(object.data(), &h, &defaults)) return 0xFFFFFFFF;
    DWORD needed = 0, status = 0xFFFFFFFF;
    // Two results are kept apart: XcvDataW returning TRUE means the command reached the monitor,
    // while the monitor's own answer arrives in status. A refused command is therefore still a
    // successful call.
    EXPECT_TRUE(XcvDataW(h, command, static_cast<PBYTE>(in), cb_in, static_cast<PBYTE>(out), cb_out, &needed, &status));
    ClosePrinter(h);
    return status;
  }
};

// Builds a complete record for a printer port. The zeroed structure supplies the terminating null
// of the name, so the name must be shorter than the port_name array.
PortConfigRecord Record(std::u16string_view name) {
  PortConfigRecord r{};
  std::copy(name.begin(), name.end(), r.port_name);
  r.version = 1;
  r.tag = port_registry::kPortConfigTag;
  r.record_size = sizeof r;
  r.properties.port_kind = port_registry::kPortKindPrinter;
  r.properties.target_id = 1;  // the embedded printers' addresses
  r.properties.network_address[0] = 127;
  r.properties.network_address[3] = 1;
  return r;
}

// Takes one port of each monitor through its whole life and checks the registry after each change,
// so both the answer of the command and what was stored are covered.
TEST_F(SpoolerRoad, BothMonitorsAddConfigureReadAndDeletePorts) {
  for (const auto& m : kMonitors) {
    SCOPED_TRACE(std::string(m.name.begin(), m.name.end()));
    std::u16string port = m.name == kMonitors[0].name ? u"NET1" : u"USB1";
    PortConfigRecord r = Record(port);
    r.properties.host_adapter = 1;
    r.properties.target_id = 3;
    r.properties.network_address[0] = 192;
    r.properties.unit_mg_iso = 1;
    ASSERT_EQ(Xcv(u",XcvMonitor " + m.name, u"AddPort", &r, sizeof r), 0u);
    EXPECT_EQ(Value(m.name, port, u"Property"), Bytes(&r.properties, sizeof r.properties));
    // Adapter and target share one byte, the adapter in the high four bits: adapter 1 and target 3
    // give 0x13.
    EXPECT_EQ(Value(m.name, port, u"ScsiId"), std::vector<uint8_t>{0x13});
    EXPECT_EQ(Value(m.name, port, u"IPaddr"), Bytes(r.properties.network_address, 16));
    EXPECT_EQ(Value(m.name, port, u"Unit_MGISO"), std::vector<uint8_t>{1});

    r.properties.unit_mg_iso = 0;
    r.properties.unit_lock = 1;
    ASSERT_EQ(Xcv(u",XcvPort " + port, u"ConfigPort", &r, sizeof r), 0u);
    EXPECT_EQ(Value(m.name, port, u"Property"), Bytes(&r.properties, sizeof r.properties));
    // A switched-off unit is stored as a single zero byte, not removed. An empty vector here would
    // mean that the value is missing.
    EXPECT_EQ(Value(m.name, port, u"Unit_MGISO"), std::vector<uint8_t>{0});
    EXPECT_EQ(Value(m.name, port, u"Unit_Lock"), std::vector<uint8_t>{1});

    PortConfigRecord got{};
    // Reading the configuration works with enumerate access only, unlike the commands that change
    // a port.
    ASSERT_EQ(Xcv(u",XcvPort " + port, u"GetConfigInfo", nullptr, 0, &got, sizeof got, SERVER_ACCESS_ENUMERATE), 0u);
    EXPECT_EQ(std::u16string(got.port_name), port);
    EXPECT_EQ(Bytes(&got.properties, 648), Bytes(&r.properties, 648));

    DWORD needed = 0, count = 0;
    // The first call has no buffer and only reports the size needed; the second fills it. The
    // names in the PORT_INFO_2W entries point into buf, so it has to outlive their use.
    EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &count));
    auto* info = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    bool listed = false;
    for (DWORD i = 0; i < count; ++i)
      if (std::u16string(info[i].pPortName) == port) {
        listed = true;
        EXPECT_EQ(std::u16string(info[i].pMonitorName), m.name);
        EXPECT_EQ(std::u16string(info[i].pDescription), m.description);
      }
    EXPECT_TRUE(listed);

    // The port name is sent in a fixed block of 118 characters, 236 bytes, zero-filled after the
    // name.
    std::vector<char16_t> name(118);
    std::copy(port.begin(), port.end(), name.begin());
    ASSERT_EQ(Xcv(u",XcvMonitor " + m.name, u"DeletePort", name.data(), 236), 0u);
    EXPECT_TRUE(Value(m.name, port, u"Property").empty());
  }
}

TEST_F(SpoolerRoad, ACallerWithoutAdministrationChangesNothing) {
  PortConfigRecord r = Record(u"USB1");
  ASSERT_EQ(Xcv(u",XcvMonitor ZRT6200U Port", u"AddPort", &r, sizeof r), 0u);
  // The first port is added before this switch, so there is something to change and delete once
  // the caller has lost its rights.
  ASSERT_TRUE(zrt::config::set("user.admin", "false"));
  PortConfigRecord other = Record(u"USB2");
  // The handle still opens with administer access here, otherwise Xcv would return 0xFFFFFFFF. The
  // refusal is the command's own status.
  EXPECT_EQ(Xcv(u",XcvMonitor ZRT6200U Port", u"AddPort", &other, sizeof other), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  r.properties.unit_lock = 1;
  EXPECT_EQ(Xcv(u",XcvPort USB1", u"ConfigPort", &r, sizeof r), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::vector<char16_t> name(118);
  name[0] = u'U', name[1] = u'S', name[2] = u'B', name[3] = u'1';
  EXPECT_EQ(Xcv(u",XcvPort USB1", u"DeletePort", name.data(), 236), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Value(u"ZRT6200U Port", u"USB2", u"Property").empty());
  // One check covers two refusals: a 1 would mean that ConfigPort took effect, and an empty result
  // that DeletePort removed the port.
  EXPECT_EQ(Value(u"ZRT6200U Port", u"USB1", u"Unit_Lock"), std::vector<uint8_t>{0});
}

class SpoolerJobs : public SpoolerRoad {
 protected:
  // The port has to exist before a printer can be attached to it, so it is added through the
  // monitor first. The caller closes the returned handle.
  HANDLE AddPrinter(const std::u16string& monitor, std::u16string port) {
    PortConfigRecord r = Record(port);
    EXPECT_EQ(Xcv(u",XcvMonitor " + monitor, u"AddPort", &r, sizeof r), 0u);
    (void)zrt::testing::install_driver(u"Card Driver", u"spool_test_ui.dll", u"spool_test_ui.dll",
                                       u"spool_test_ui.dll");
    HANDLE h = zrt::testing::add_printer(u"Card " + port, port, u"Card Driver");
    EXPECT_NE(h, nullptr) << GetLastError();
    return h;
  }

  // Queues the stream as a RAW document, so its bytes reach the port unchanged. A malformed stream
  // is accepted here as well: the monitor sees the data only when a despooler runs the job.
  DWORD Submit(HANDLE printer, const std::vector<uint8_t>& stream) {
    std::u16string doc = u"card", type = u"RAW";
    DOC_INFO_1W di{doc.data(), nullptr, type.data()};
    DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&di));
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, const_cast<uint8_t*>(stream.data()), static_cast<DWORD>(stream.size()), &written));
    EXPECT_TRUE(EndDocPrinter(printer));
    return job;
  }

  // Looks only for .TMP files, so other files in the temp folder do not count. A folder that does
  // not exist counts as having none.
  bool NoSideFiles() {
    WCHAR temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(zrt::paths::to_host(std::u16string_view(temp, n)), ec))
      if (e.path().extension() == ".TMP") return false;
    return true;
  }
};

TEST_F(SpoolerJobs, CardJobsRunThroughBothMonitors) {
  StreamBuilder good;
  good.job_header(2, spool_stream::kSideModeBoth).plane(129, 500, 1).plane(130, 500, 2).plane(131, 500, 3);
  good.side_end().plane(132, 500, 4).side_end().job_end();
  StreamBuilder bad;
  // The job stops right after a header that claims one byte more than the largest payload, so the
  // length alone must make it fail.
  bad.job_header(1, spool_stream::kSideModeFront).header(129, spool_stream::kMaxPayloadBytes + 1);
  // Declared outside the loops so that it outlives each despooler, whose jobs need a printer that
  // answers.
  zrt::emu::EmulatorServer server;  // the printers the job starts reach
  zrt::emu::PrinterConfig usb, net;
  usb.name = "usb0-1";
  net.name = "net1";
  server.add_usb(usb, 0, 1);
  server.add_tcp(net);
  server.start();
  for (size_t chunk : {size_t{7}, size_t{65536}}) {
    for (const auto& m : kMonitors) {
      SCOPED_TRACE(std::string(m.name.begin(), m.name.end()) + " chunks of " + std::to_string(chunk));
      // Index 7 of the monitor name is its N or U, and the last digit of the chunk size is 7 or 6,
      // which gives PORTN7, PORTU7, PORTN6 and PORTU6. The names must differ because the ports of
      // earlier passes still exist and a name can be taken only once.
      HANDLE printer = AddPrinter(m.name, u"PORT" + std::u16string(1, m.name[7]) + std::u16string(1, u'0' + chunk % 10));
      DWORD printed = Submit(printer, good.bytes());
      // Both jobs are queued before the despooler starts, so the bad one runs on a port that has
      // just printed the good one.
      DWORD failed = Submit(printer, bad.bytes());
      zrt::spooler::Despooler despooler({.chunk_size = chunk, .poll_ms = 10});
      despooler.start();
      // A failed job stays in the queue with its error, so idle means that nothing is left to run,
      // not that the queue is empty.
      ASSERT_TRUE(despooler.wait_idle(60000));
      despooler.stop();
      DWORD needed = 0;
      EXPECT_FALSE(GetJobW(printer, printed, 1, nullptr, 0, &needed));  // printed jobs leave the queue
      // Called without a buffer just to learn the size; the job must still be there for the second
      // call to succeed.
      GetJobW(printer, failed, 1, nullptr, 0, &needed);
      std::vector<BYTE> buf(needed);
      ASSERT_TRUE(GetJobW(printer, failed, 1, buf.data(), needed, &needed));
      auto* info = reinterpret_cast<JOB_INFO_1W*>(buf.data());
      EXPECT_TRUE(info->Status & JOB_STATUS_ERROR);
      // 13 is ERROR_INVALID_DATA, the code the port sets for a malformed stream, so the monitor's
      // own reason has reached the job's status text.
      EXPECT_NE(std::u16string(info->pStatus).find(u"error 13"), std::u16string::npos);
      EXPECT_TRUE(NoSideFiles());
      ClosePrinter(printer);
    }
  }
}

class SpoolctlAddPort : public SpoolerRoad {
 protected:
  int Run(std::vector<std::string> args) {
    // The root option goes before the subcommand and points the child process at this test's
    // temporary root. Ports it adds are then visible to Value here, and the user.admin setting
    // made here applies to it.
    args.insert(args.begin(), {"--root", root().string(), "add-port"});
    // Stays -1 if the program yields no exit code, which matches none of the expected results.
    int code = -1;
    zrt_test::run_capture(zrt_test::sibling("spoolctl"), args, &code);
    return code;
  }
};

TEST_F(SpoolctlAddPort, AddsAUsbAndATcpIpPort) {
  ASSERT_EQ(Run({"USB001", "--monitor", "ZRT6200U Port", "--usb", "2:5", "--units", "turnover,mg-iso,lock"}), 0);
  ASSERT_EQ(Run({"Card 10.1.2.3", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3", "--units", "laminate"}), 0);
  ASSERT_EQ(Run({"Card6", "--monitor", "ZRT6200N Port", "--ip", "fe80::1"}), 0);

  auto usb = Value(u"ZRT6200U Port", u"USB001", u"Property");
  // An assertion that stops the test, because the memcpy below reads a full block from this
  // vector.
  ASSERT_EQ(usb.size(), 648u);
  port_registry::PortPropertyBlock b;
  std::memcpy(&b, usb.data(), sizeof b);
  EXPECT_EQ(b.port_kind, port_registry::kPortKindPrinter);
  EXPECT_EQ(b.host_adapter, 2);
  EXPECT_EQ(b.target_id, 5);
  EXPECT_EQ(b.reserved_number1, 5000u);
  EXPECT_EQ(b.reserved_number2, 24u);
  // Adapter 2 and target 5 from "2:5", packed as 0x25.
  EXPECT_EQ(Value(u"ZRT6200U Port", u"USB001", u"ScsiId"), std::vector<uint8_t>{0x25});
  const char16_t* units[] = {u"Unit_Turnover", u"Unit_Remedy", u"Unit_ICConless", u"Unit_ICContact",
                             u"Unit_MGISO",    u"Unit_MGJIS",  u"Unit_Lock",      u"Unit_Laminate"};
  // In the order of the names above: turnover, mg-iso and lock are entries 0, 4 and 6. Units that
  // were not asked for are expected as stored zeros, not as missing values.
  const uint8_t usb_units[] = {1, 0, 0, 0, 1, 0, 1, 0};
  const uint8_t net_units[] = {0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Value(u"ZRT6200U Port", u"USB001", units[i]), std::vector<uint8_t>{usb_units[i]});
    EXPECT_EQ(Value(u"ZRT6200N Port", u"Card 10.1.2.3", units[i]), std::vector<uint8_t>{net_units[i]});
  }
  // An IPv4 address fills the first four of the 16 bytes and the rest stay zero; IPv4v6 is then 0.
  // The IPv6 address further down uses all 16, so fe80::1 is fe 80, thirteen zeros and 01, with
  // IPv4v6 set to 1.
  std::vector<uint8_t> ip(16);
  ip[0] = 10, ip[1] = 1, ip[2] = 2, ip[3] = 3;
  EXPECT_EQ(Value(u"ZRT6200N Port", u"Card 10.1.2.3", u"IPaddr"), ip);
  EXPECT_EQ(Value(u"ZRT6200N Port", u"Card 10.1.2.3", u"IPv4v6"), std::vector<uint8_t>{0});
  EXPECT_EQ(Value(u"ZRT6200N Port", u"Card 10.1.2.3", u"ScsiId"), std::vector<uint8_t>{0});
  std::vector<uint8_t> ip6(16);
  ip6[0] = 0xfe, ip6[1] = 0x80, ip6[15] = 1;
  EXPECT_EQ(Value(u"ZRT6200N Port", u"Card6", u"IPaddr"), ip6);
  EXPECT_EQ(Value(u"ZRT6200N Port", u"Card6", u"IPv4v6"), std::vector<uint8_t>{1});
}

// The exit code tells who refused: 2 when the arguments themselves are wrong, 1 when they are well
// formed but the port could not be added.
TEST_F(SpoolctlAddPort, RefusesBadArgumentsAndReportsTheMonitorsAnswer) {
  EXPECT_EQ(Run({"U1", "--monitor", "ZRT6200U Port"}), 2);                            // no address
  EXPECT_EQ(Run({"U1", "--monitor", "ZRT6200U Port", "--usb", "4:1"}), 2);            // adapter 0 to 3
  EXPECT_EQ(Run({"U1", "--monitor", "ZRT6200U Port", "--usb", "1:15"}), 2);           // target 0 to 14
  EXPECT_EQ(Run({"N1", "--monitor", "ZRT6200N Port", "--ip", "10.1.2"}), 2);
  EXPECT_EQ(Run({"N1", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3", "--units", "wings"}), 2);
  // A name of 64 characters is too long. The next two fail on a backslash, which separates
  // registry keys, and on a colon.
  EXPECT_EQ(Run({std::string(64, 'N'), "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3"}), 2);
  EXPECT_EQ(Run({"A\\B", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3"}), 2);
  EXPECT_EQ(Run({"N:1", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3"}), 2);
  ASSERT_EQ(Run({"N0", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3"}), 0);
  // Names are compared without regard to case and across both monitors: n0 on the USB monitor
  // collides with N0 on the network one.
  EXPECT_EQ(Run({"n0", "--monitor", "ZRT6200U Port", "--usb", "0:0"}), 1);  // the name is taken
  ASSERT_TRUE(zrt::config::set("user.admin", "false"));  // the monitor refuses the caller
  EXPECT_EQ(Run({"N1", "--monitor", "ZRT6200N Port", "--ip", "10.1.2.3"}), 1);
  // N1 was also the name in the two runs with a bad address and a bad unit, so this shows that
  // neither they nor the refused call left a port behind.
  EXPECT_TRUE(Value(u"ZRT6200N Port", u"N1", u"Property").empty());
}

}  // namespace
}  // namespace pm_test
