// Allocation failures injected into the suite's exported entry points, called
// as their callers call them: every refused allocation gives the entry's own
// failure (never an exception through the caller, never a crash), the process
// goes on, and the next call without a failure works. Leaks on the failure
// paths are reported by the sanitizer's leak check at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpd/devmode.h"
#include "cpdui_fixture.h"
#include "monitor_fixture.h"
#include "netctl.h"
#include "netpmrt.h"
#include "netscard.h"
#include "usbctl.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/testing/allocation_failure.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::testing::FailAllocations;

// The outcome of one call: its result and, where the entry has one, its last error.
struct Outcome {
  long long result;
  long long error;
  bool operator==(const Outcome& o) const = default;
};

// Runs `call` with this thread's allocations failing from the k-th on, for
// k = 0, 1, ... until a run needs no refusal. Every failing run must answer
// either what the clean run answers or one of `failures`; returns the failing runs.
int Sweep(const std::function<Outcome()>& call, const std::vector<Outcome>& failures,
          const std::function<void()>& reset = {}) {
  std::optional<Outcome> clean;
  std::vector<std::pair<long, Outcome>> failed;
  for (long k = 0; k < 5000 && !clean; ++k) {
    if (reset) reset();
    Outcome got{};
    long refused = 0;
    {
      FailAllocations f(k);
      got = call();
      refused = f.refused();
    }
    if (refused == 0)
      clean = got;
    else
      failed.emplace_back(k, got);
  }
  EXPECT_TRUE(clean) << "no clean run within 5000 allocations";
  if (!clean) return 0;
  for (const auto& [k, got] : failed)
    EXPECT_TRUE(got == *clean || std::find(failures.begin(), failures.end(), got) != failures.end())
        << "allocation " << k << ": result " << got.result << " error " << got.error << " (failure "
        << failures.front().result << "/" << failures.front().error << ", clean " << clean->result << "/"
        << clean->error << ")";
  return int(failed.size());
}

int Sweep(const std::function<Outcome()>& call, Outcome failure, const std::function<void()>& reset = {}) {
  return Sweep(call, std::vector<Outcome>{failure}, reset);
}

class EntryAllocationTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    zrt::emu::PrinterConfig usb;
    usb.name = "usb";
    server_.add_usb(usb, 0, 1);
    zrt::emu::PrinterConfig net;
    net.name = "net";
    net.address = {127, 0, 0, 2};
    net.ic.chip = zrt::emu::ChipKind::t0;
    server_.add_tcp(net);
    server_.start();
  }
  void TearDown() override {
    server_.stop();
    TempRootTest::TearDown();
  }
  zrt::emu::EmulatorServer server_;
};

TEST_F(EntryAllocationTest, UsbCommandsAnswerNoMemory) {
  const Outcome no_memory{ZKCMD_NO_MEMORY, 0};
  UINT32 ha = 9, t = 9;
  EXPECT_GT(Sweep([&] { return Outcome{ZKCMD_ScanPrinter(&ha, &t), 0}; }, no_memory), 0);
  BYTE inquiry[256];
  EXPECT_GT(Sweep([&] { return Outcome{ZKCMD_StandardInquiry(0, 1, inquiry), 0}; }, no_memory), 0);
  BYTE page[64];
  EXPECT_GT(Sweep([&] { return Outcome{ZKCMD_ModeSense(0, 1, 0, 0x28, page), 0}; }, no_memory), 0);
  EXPECT_EQ(ZKCMD_TestUnitReady(0, 1), 0) << "the library goes on";
}

TEST_F(EntryAllocationTest, NetworkCommandsAnswerNoBufferSpace) {
  const BYTE address[16] = {127, 0, 0, 2};
  const Outcome no_buffers{-2, NETCTL_WSAENOBUFS};
  NETCTL_CONN conn = 0;
  INT32 detail = 0;
  auto close = [&] {
    if (conn) P_Close(conn, &detail);
    conn = 0;
  };
  EXPECT_GT(Sweep(
                [&] {
                  INT32 r = P_Connect(&conn, 0, &detail, 0, address, nullptr, 2000);
                  return Outcome{r, r == -2 ? detail : 0};
                },
                no_buffers, close),
            0);
  close();
  ASSERT_EQ(P_Connect(&conn, 0, &detail, 0, address, nullptr, 2000), 0);
  EXPECT_GT(Sweep(
                [&] {
                  INT32 r = P_TestUnitReady(conn, &detail, nullptr);
                  return Outcome{r, r == -2 ? detail : 0};
                },
                no_buffers),
            0);
  EXPECT_EQ(P_TestUnitReady(conn, &detail, nullptr), 0) << "the connection goes on";
  close();
  void* list = nullptr;
  EXPECT_GT(Sweep([&] { return Outcome{U_OpenPrinterList(&list), 0}; }, Outcome{-2, 0},
                  [&] {
                    if (list) U_FreePrinterList(&list);
                    list = nullptr;
                  }),
            0);
  if (list) U_FreePrinterList(&list);
}

TEST_F(EntryAllocationTest, SmartCardContextsAnswerNoMemory) {
  HMODULE module = LoadLibraryW(u"scardnet.dll");
  ASSERT_TRUE(module);
  auto open = reinterpret_cast<PFN_NetSCardOpen>(GetProcAddress(module, "NetSCardOpen"));
  auto close = reinterpret_cast<PFN_NetSCardClose>(GetProcAddress(module, "NetSCardClose"));
  auto list = reinterpret_cast<PFN_NetSCardListReaders>(GetProcAddress(module, "NetSCardListReaders"));
  ASSERT_TRUE(open && close && list);
  SCARDCONTEXT context = 0;
  auto reset = [&] {
    if (context) close(context);
    context = 0;
  };
  // The connection's own failure (0x8010001D) is what an open answers for
  // anything that goes wrong while connecting, a refused allocation included.
  const Outcome no_memory{LONG(SCARD_E_NO_MEMORY), 0};
  int failed = Sweep(
      [&] {
        LONG r = open("127.0.0.2", 0, 10000, &context);
        return Outcome{r == LONG(0x8010001D) ? LONG(SCARD_E_NO_MEMORY) : r, 0};
      },
      no_memory, reset);
  EXPECT_GT(failed, 0);
  reset();
  ASSERT_EQ(open("127.0.0.2", 0, 10000, &context), 0);
  auto free_memory = reinterpret_cast<PFN_NetSCardFreeMemory>(GetProcAddress(module, "NetSCardFreeMemory"));
  ASSERT_TRUE(free_memory);
  LPSTR readers = nullptr;
  auto free_readers = [&] {
    if (readers) free_memory(context, readers);
    readers = nullptr;
  };
  DWORD length = SCARD_AUTOALLOCATE;
  EXPECT_GT(Sweep(
                [&] {
                  length = SCARD_AUTOALLOCATE;
                  LONG r = list(context, nullptr, reinterpret_cast<LPSTR>(&readers), &length);
                  return Outcome{r, 0};
                },
                no_memory, free_readers),
            0);
  EXPECT_TRUE(readers) << "the clean run hands out its list";
  free_readers();
  reset();
  FreeLibrary(module);
}

TEST_F(EntryAllocationTest, RuntimeSessionsAnswerItsNoMemoryCode) {
  // No manager runs: the clean call fails for that reason; a refused
  // allocation gives the runtime's own no-memory code instead. Its waits for
  // the manager run on the virtual clock.
  zrt::clock::use_virtual(1000);
  auto call = [] {
    LPVOID s = RtvxOpenSessionW(u"ZRT Test Server", 0, u"Card", 1);
    if (s) RtvxCloseSession(s);
    return Outcome{s != nullptr, s ? 0 : RtvxGetLastError()};
  };
  EXPECT_GT(Sweep(call, Outcome{0, VX_ERR_NO_MEMORY}), 0);
  EXPECT_NE(call(), (Outcome{0, VX_ERR_NO_MEMORY})) << "the runtime goes on";
  zrt::clock::use_real();
}

class MonitorAllocationTest : public pm_test::MonitorTest {};

TEST_F(MonitorAllocationTest, PortCallsAnswerNotEnoughMemory) {
  HMODULE module = LoadLibraryW(u"usbpm.dll");
  ASSERT_TRUE(module);
  auto initialise =
      reinterpret_cast<LPMONITOR2 (*)(PMONITORINIT, PHANDLE)>(GetProcAddress(module, "InitializePrintMonitor2"));
  ASSERT_TRUE(initialise);
  table_ = initialise(&init_, &monitor_);
  ASSERT_TRUE(table_);
  HANDLE xcv = nullptr;
  auto close = [&] {
    if (xcv) table_->pfnXcvClosePort(xcv);
    xcv = nullptr;
  };
  const Outcome no_memory{FALSE, ERROR_NOT_ENOUGH_MEMORY};
  EXPECT_GT(Sweep(
                [&] {
                  BOOL ok = table_->pfnXcvOpenPort(monitor_, u"", SERVER_ACCESS_ADMINISTER, &xcv);
                  return Outcome{ok, ok ? 0 : GetLastError()};
                },
                no_memory, close),
            0);
  close();
  ASSERT_TRUE(table_->pfnXcvOpenPort(monitor_, u"", SERVER_ACCESS_ADMINISTER, &xcv));
  auto record = pm_test::ConfigRecord(u"USB007", port_registry::kPortKindPrinter);
  DWORD needed = 0;
  // A refused allocation adds no port: each run starts from no port, and the
  // clean run adds it.
  EXPECT_GT(Sweep(
                [&] {
                  DWORD rc = table_->pfnXcvDataPort(xcv, u"AddPort", reinterpret_cast<PBYTE>(&record), sizeof record,
                                                    nullptr, 0, &needed);
                  return Outcome{rc, 0};
                },
                Outcome{ERROR_NOT_ENOUGH_MEMORY, 0},
                [&] {
                  DWORD n = 0;
                  table_->pfnXcvDataPort(xcv, u"DeletePort", reinterpret_cast<PBYTE>(record.port_name),
                                         sizeof record.port_name, nullptr, 0, &n);
                }),
            0);
  HANDLE port = nullptr;
  EXPECT_TRUE(table_->pfnOpenPort(monitor_, record.port_name, &port)) << "the port added by the clean run is there";
  if (port) table_->pfnClosePort(port);
  close();
  table_ = nullptr;
}

class DriverUiAllocationTest : public cpdui::testing::CpduiTest {};

TEST_F(DriverUiAllocationTest, QueriesAnswerNotEnoughMemoryAndTheMergeItsOwnError) {
  std::vector<BYTE> devmode(cpd::kDriverDevmodeSize);
  {
    auto record = Settings();
    cpd::SetPublicDevmodeFields(*record, cpdui::testing::kPrinterName);
    const BYTE* p = reinterpret_cast<const BYTE*>(&record->Devmode);
    std::copy(p, p + devmode.size(), devmode.begin());
  }
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  ATTRIBUTE_INFO_4 info{};
  // The working record is the first allocation: its failure is the job
  // attributes' own (ERROR_NOT_ENOUGH_MEMORY); a failure inside the merge
  // answers with the merge's own error, no memory or a printer query's 122.
  {
    FailAllocations first(0);
    SetLastError(0);
    EXPECT_FALSE(drv_.QueryJobAttributes(printer_, dm, 1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  }
  const std::vector<Outcome> merge_failures{{FALSE, ERROR_NOT_ENOUGH_MEMORY}, {FALSE, ERROR_INSUFFICIENT_BUFFER}};
  EXPECT_GT(Sweep(
                [&] {
                  SetLastError(0);
                  BOOL ok = drv_.QueryJobAttributes(printer_, dm, 1, reinterpret_cast<LPBYTE>(&info));
                  return Outcome{ok, ok ? 0 : GetLastError()};
                },
                merge_failures),
            0);
  LPWSTR name = PrinterName();
  EXPECT_GT(Sweep(
                [&] {
                  SetLastError(0);
                  DWORD r = drv_.DeviceCapabilities(printer_, name, DC_SIZE, nullptr, dm);
                  return Outcome{r, r == DWORD(GDI_ERROR) ? GetLastError() : 0};
                },
                {{DWORD(GDI_ERROR), ERROR_NOT_ENOUGH_MEMORY}, {DWORD(GDI_ERROR), ERROR_INSUFFICIENT_BUFFER}}),
            0);
  EXPECT_EQ(drv_.DeviceCapabilities(printer_, name, DC_SIZE, nullptr, dm), 220u) << "the module goes on";
  // The application's path: the spooler loads the module and asks it for the
  // DEVMODE. The module stays loaded (here, by its installed file) so the sweep
  // measures the calls, not a load, whose static set-up cannot report a failure.
  DWORD size = 0;
  GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &size);
  std::vector<BYTE> driver(size);
  ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, driver.data(), size, &size));
  HMODULE installed = LoadLibraryW(reinterpret_cast<DRIVER_INFO_3W*>(driver.data())->pConfigFile);
  ASSERT_TRUE(installed);
  std::vector<BYTE> out(devmode.size());
  EXPECT_GT(Sweep(
                [&] {
                  SetLastError(0);
                  LONG r = DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW*>(out.data()), dm,
                                               DM_IN_BUFFER | DM_OUT_BUFFER);
                  return Outcome{r, r < 0 ? GetLastError() : 0};
                },
                {{-1, ERROR_NOT_ENOUGH_MEMORY}, {-1, ERROR_INSUFFICIENT_BUFFER}}),
            0);
  FreeLibrary(installed);
}

TEST_F(DriverUiAllocationTest, SpoolerCallsAnswerNotEnoughMemory) {
  LPWSTR name = PrinterName();
  const std::vector<Outcome> no_memory{{FALSE, ERROR_NOT_ENOUGH_MEMORY}};
  HANDLE h = nullptr;
  auto close = [&] {
    if (h) ClosePrinter(h);
    h = nullptr;
  };
  EXPECT_GT(Sweep(
                [&] {
                  BOOL ok = OpenPrinterW(name, &h, nullptr);
                  return Outcome{ok, ok ? 0 : GetLastError()};
                },
                no_memory, close),
            0);
  close();
  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  EXPECT_GT(Sweep(
                [&] {
                  BOOL ok = GetPrinterW(printer_, 2, info.data(), needed, &needed);
                  return Outcome{ok, ok ? 0 : GetLastError()};
                },
                no_memory),
            0);
  LPWSTR value = Text(u"Allocation Test");
  const DWORD data = 42;
  // A refused write leaves the value as it was: none, so every run starts alike.
  EXPECT_GT(Sweep(
                [&] {
                  return Outcome{SetPrinterDataW(printer_, value, REG_DWORD, reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&data)),
                                                 sizeof data),
                                 0};
                },
                Outcome{ERROR_NOT_ENOUGH_MEMORY, 0}, [&] { DeletePrinterDataW(printer_, value); }),
            0);
  DWORD type = 0, got = 0;
  EXPECT_EQ(GetPrinterDataW(printer_, value, &type, reinterpret_cast<LPBYTE>(&got), sizeof got, &needed), 0u);
  EXPECT_EQ(got, data) << "the spooler goes on";
}

}  // namespace
