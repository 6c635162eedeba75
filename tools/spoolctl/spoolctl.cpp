// spoolctl: the printers, drivers, monitors, ports and jobs of a state root,
// and `serve`, the spooler's despooler service.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>

#include "port_registry_names.h"
#include "sheets.h"
#include "port_ui_commands.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"
#include "zrt/paths.h"
#include "zrt/root.h"
#include "zrt/spooler.h"
#include "zrt/text.h"

namespace {

// Turns one command line into winspool calls on a state root and ends with an exit code. main
// takes off a leading --root and sets the root, parses the rest into Args and hands it to run,
// which picks the command by its name. The listing commands share enumerate, and commands on one
// printer open a handle, act and close it again. A refused call is reported by fail with the last
// error and exit code 1, wrong arguments give 2, and an exception that reaches main gives 1.
const char* kUsage =
    "usage: spoolctl [--root DIR] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  drivers                                   list the printer drivers\n"
    "  add-driver NAME --ui FILE --gfx FILE [--data FILE] [--help-file FILE] [--dep FILE]...\n"
    "                                            install a driver (files from the module folder)\n"
    "  monitors                                  list the port monitors\n"
    "  add-monitor NAME MODULE                   install a port monitor (e.g. netpm.dll)\n"
    "  ports                                     list the ports of every monitor\n"
    "  add-port NAME --monitor M (--usb HA:T | --ip ADDR) [--units LIST]\n"
    "                                            add a printer port through the monitor (USB host\n"
    "                                            adapter 0-3 and target 0-14, or an IPv4/IPv6\n"
    "                                            address); LIST: turnover,remedy,ic-contactless,\n"
    "                                            ic-contact,mg-iso,mg-jis,lock,laminate\n"
    "  add-port-ui --monitor M                   add a port in the monitor's port UI (its sheet)\n"
    "  configure-port NAME | delete-port NAME    the port's sheet, or delete the port, in its port UI\n"
    "  printers                                  list the printers\n"
    "  add-printer NAME --port PORT --driver DRIVER\n"
    "  delete-printer NAME\n"
    "  rename-printer OLD NEW                    give a printer a new name (its jobs and data follow)\n"
    "  jobs PRINTER                              list the jobs of a printer\n"
    "  submit PRINTER FILE [--document NAME]     spool a file unchanged as a job\n"
    "  delete-job PRINTER ID | restart-job PRINTER ID\n"
    "  document-properties PRINTER [--out FILE] the driver's document sheet; after OK the DEVMODE\n"
    "                                            goes to FILE (exit 3 after Cancel)\n"
    "  printer-properties PRINTER                the driver's device sheet (exit 3: nothing stored)\n"
    "  serve [--chunk BYTES]                     run the despooler until stopped (SIGINT/SIGTERM)\n"
    "\n"
    "The state root is $ZRT_ROOT (default ~/.local/state/zrt6200) unless --root names one.\n";

std::u16string w(const std::string& s) { return zrt::to_utf16(s); }
// Fields of the enumerated structures may be null, for example a job without a status text, so
// null becomes an empty column.
std::string n(const WCHAR* s) { return s ? zrt::to_utf8(s) : std::string(); }

// Callers rely on the last error still being that of the call that failed. It is read before
// anything is printed, so that the output cannot change it.
int fail(const std::string& what) {
  DWORD code = GetLastError();
  std::cerr << "spoolctl: " << what << " (error " << code << ")\n";
  return 1;
}

// The arguments after the command name. options is a multimap because --dep may be given several
// times, and equal keys keep the order they had on the command line.
struct Args {
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> options;
  // With the default fallback, a missing option and one given as an empty string look alike, and
  // the required-option checks use that. A fallback of the caller's own replaces a missing option,
  // not an empty one.
  std::string get(const std::string& key, const std::string& fallback = "") const {
    auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
  }
};

Args parse(int argc, char** argv, int from) {
  Args a;
  for (int i = from; i < argc; ++i) {
    std::string s = argv[i];
    // Tested ahead of the general case because --help takes no value; main looks for the "help"
    // key before it runs the command.
    if (s == "--help") {
      a.options.emplace("help", "");
    } else if (s.rfind("--", 0) == 0 && i + 1 < argc) {
      // An option takes the next argument as its value whatever that looks like, and the key is
      // stored without its dashes: "--port P1" becomes "port" with "P1". An option that ends the
      // line has no value to take and lands among the positionals.
      a.options.emplace(s.substr(2), argv[++i]);
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Runs the size protocol of an enumeration call and returns the buffer.
template <class Call>
std::vector<BYTE> enumerate(Call call, DWORD& count) {
  // The first call has no buffer and only reports the size in needed; the second fills a buffer of
  // that size. The structures hold pointers to strings in the same buffer, so callers keep the
  // vector as long as they read them.
  DWORD needed = 0;
  count = 0;
  call(nullptr, 0, &needed, &count);
  // At least one byte is allocated, so that data() is a real pointer even when there is nothing to
  // list.
  std::vector<BYTE> buf(needed ? needed : 1);
  // After a failed second call the buffer holds nothing usable; a count of 0 keeps the callers'
  // loops away from it.
  if (!call(buf.data(), needed, &needed, &count)) count = 0;
  return buf;
}

// Returns null on failure and leaves the last error for fail. The caller owns the handle and must
// pass it to ClosePrinter. Deleting or renaming a printer asks for PRINTER_ALL_ACCESS instead of
// the default use access.
HANDLE open_printer(const std::string& name, ACCESS_MASK access = PRINTER_ACCESS_USE) {
  std::u16string p = w(name);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.data(), &h, &defaults)) return nullptr;
  return h;
}

// For wrong arguments: exit code 2 and no last error, since no call has failed.
int usage_error(const std::string& what) {
  std::cerr << "spoolctl: " << what << "\n";
  return 2;
}

// Copies text into a fixed text field, terminated; false when it does not fit.
template <size_t N>
bool put_text(char16_t (&field)[N], std::u16string_view text) {
  // One unit is kept for the terminator, so a field of 4 takes "QWB" but not a text of 4 units. A
  // text that does not fit leaves the field untouched.
  if (text.size() >= N) return false;
  std::copy(text.begin(), text.end(), field);
  field[text.size()] = 0;
  return true;
}

// Reads a decimal number from 0 to max; max must not exceed 255, the range of out. Signs, blanks
// and an empty string are refused, and out is written on success only.
bool parse_number(const std::string& s, unsigned max, uint8_t& out) {
  // With digits only and three at most, stoul can neither throw nor overflow; "014" passes and
  // gives 14.
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned v = static_cast<unsigned>(std::stoul(s));
  if (v > max) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

// The printer port configuration record the port UI would send, from the arguments.
int cmd_add_port(const Args& a) {
  using namespace port_registry;
  if (a.positional.size() != 1 || a.get("monitor").empty()) return usage_error("add-port needs NAME and --monitor");
  std::string usb = a.get("usb"), ip = a.get("ip");
  // The two are equal when both are empty or both are given, so this one test demands exactly one
  // of them.
  if (usb.empty() == ip.empty()) return usage_error("add-port needs one of --usb HA:T and --ip ADDR");
  // The names the port UI refuses: they would not make a port key or a file name.
  std::u16string name = w(a.positional[0]);
  // The check comes before the name is compared or copied, so a refused name never gets as far as
  // the monitor.
  if (name.empty() || name.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos)
    return usage_error("a port name has none of \\ / : * ? \" < > |");
  DWORD count = 0;
  auto ports = enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
    return EnumPortsW(nullptr, 1, b, cb, need, cnt);
  }, count);
  for (DWORD i = 0; i < count; ++i) {
    const WCHAR* existing = reinterpret_cast<PORT_INFO_1W*>(ports.data())[i].pName;
    // Names are compared without regard to case, so "usb1" is refused when "USB1" exists. The list
    // covers the ports of every monitor, not just the one named by --monitor.
    if (existing && zrt::paths::equal_nocase(existing, name)) {
      std::cerr << "spoolctl: a port " << a.positional[0] << " exists\n";
      return 1;
    }
  }
  // Zeroed first, so that units not asked for stay 0 and unset fields hold no stray bytes.
  PortConfigRecord r{};
  if (!put_text(r.port_name, name)) return usage_error("a port name has at most 63 characters");
  r.version = kPortConfigVersion;
  r.tag = kPortConfigTag;
  // The record states its own size, and the same size is passed to XcvDataW below.
  r.record_size = sizeof r;
  // A reference into r: what is set through b below goes out with the record.
  PortPropertyBlock& b = r.properties;
  b.port_kind = kPortKindPrinter;
  put_text(b.file_prefix, u"QWB");
  put_text(b.file_extension, u"PRN");
  put_text(b.output_folder, u"C:\\Windows\\Temp");
  b.file_output_on = 1;
  b.reserved_number1 = 5000;
  b.reserved_number2 = 24;
  if (!usb.empty()) {
    // "3:14" gives host adapter 3 and target 14. Without a colon the test stops before substr is
    // reached, and "1:2:3" fails because "2:3" is not a number.
    auto colon = usb.find(':');
    if (colon == std::string::npos || !parse_number(usb.substr(0, colon), 3, b.host_adapter) ||
        !parse_number(usb.substr(colon + 1), 14, b.target_id))
      return usage_error("--usb takes HOST_ADAPTER:TARGET (0-3:0-14)");
  } else if (inet_pton(AF_INET, ip.c_str(), b.network_address) == 1) {
    // inet_pton returns 1 only for a valid address and writes it in network byte order, 4 bytes
    // for IPv4 and 16 for IPv6. The family recorded here tells how many of the bytes count.
    b.address_family = kAddressIpv4;
  } else if (inet_pton(AF_INET6, ip.c_str(), b.network_address) == 1) {
    b.address_family = kAddressIpv6;
  } else {
    return usage_error("--ip takes an IPv4 or IPv6 address");
  }
  // Ties each name accepted by --units to its flag byte in the record. A new unit needs an entry
  // here and its name in the usage text.
  const std::pair<const char*, uint8_t*> units[] = {
      {"turnover", &b.unit_turnover}, {"remedy", &b.unit_remedy},   {"ic-contactless", &b.unit_ic_contactless},
      {"ic-contact", &b.unit_ic_contact}, {"mg-iso", &b.unit_mg_iso}, {"mg-jis", &b.unit_mg_jis},
      {"lock", &b.unit_lock},         {"laminate", &b.unit_laminate},
  };
  std::string list = a.get("units");
  for (size_t at = 0; at < list.size();) {
    // For "turnover,lock" the comma at 8 gives "turnover" and at becomes 9; the next find gives
    // npos, which min cuts to the length 13, leaving "lock". An empty item, as in "lock,,remedy",
    // is refused as an unknown unit.
    size_t end = std::min(list.find(',', at), list.size());
    std::string unit = list.substr(at, end - at);
    auto it = std::find_if(std::begin(units), std::end(units), [&](const auto& u) { return unit == u.first; });
    if (it == std::end(units)) return usage_error("unknown unit " + unit);
    *it->second = 1;
    at = end + 1;
  }
  // The ",XcvMonitor NAME" form makes OpenPrinterW open a channel to a port monitor instead of a
  // printer. Sending AddPort needs administer access to the server.
  std::u16string object = u",XcvMonitor " + w(a.get("monitor"));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(object.data(), &xcv, &defaults)) return fail("no monitor " + a.get("monitor"));
  DWORD needed = 0, status = 0;
  // Two results come back: the return value tells whether the call got through, and status carries
  // the monitor's own answer. Both must be good for the port to count as added.
  BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&r), sizeof r, nullptr, 0, &needed, &status);
  ClosePrinter(xcv);
  if (!sent) return fail("cannot reach the monitor " + a.get("monitor"));
  if (status != ERROR_SUCCESS) {
    // fail prints the last error, so the monitor's status is put there first.
    SetLastError(status);
    return fail("the monitor refused the port " + a.positional[0]);
  }
  return 0;
}

volatile std::sig_atomic_t stop_requested = 0;
// A signal handler may do very little safely, so it only sets the flag, and the loop in cmd_serve
// looks at it every 50 ms.
void on_signal(int) { stop_requested = 1; }

int cmd_serve(const Args& a) {
  zrt::spooler::Despooler::Options options;
  // Without --chunk the default of Options stays. A value that is no number makes stoul throw,
  // which main reports.
  if (auto chunk = a.get("chunk"); !chunk.empty()) options.chunk_size = std::stoul(chunk);
  zrt::spooler::Despooler despooler(options);
  try {
    despooler.start();
  } catch (const std::exception& e) {
    std::cerr << "spoolctl: " << e.what() << "\n";
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::cout << "spooler serving " << zrt::root::dir().string() << std::endl;
  while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::cout << "spooler stopping: jobs in progress end at their next card" << std::endl;
  if (!despooler.stop()) {
    std::cerr << "spoolctl: a job did not reach a card boundary in time; it is taken up again at the next start\n";
    // _Exit runs no destructors, so nothing is torn down under the running thread. It does not
    // flush streams either, but the messages are already out: std::endl flushed the last one on
    // cout, and cerr is unbuffered.
    std::_Exit(3);  // a port thread still runs: no orderly exit past it
  }
  return 0;
}

int run(const std::string& cmd, const Args& a) {
  if (cmd == "serve") return cmd_serve(a);
  if (cmd == "document-properties" || cmd == "printer-properties") {
    if (a.positional.size() != 1) {
      std::cerr << "spoolctl: " << cmd << " needs PRINTER\n";
      return 2;
    }
    return cmd == "document-properties" ? spoolctl::DocumentProperties(a.positional[0], a.get("out"))
                                        : spoolctl::PrinterProperties(a.positional[0]);
  }
  if (cmd == "add-port") return cmd_add_port(a);
  // The test is whether there is a result, not what it is, so an exit code of 0 also ends here. No
  // result means the command is none of the port UI's, and the search goes on below.
  if (auto code = spoolctl::run_port_ui_command(cmd, a.positional, a.get("monitor"))) return *code;
  if (cmd == "drivers") {
    DWORD count = 0;
    auto buf = enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
      return EnumPrinterDriversW(nullptr, nullptr, 3, b, cb, need, cnt);
    }, count);
    auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      std::cout << n(d[i].pName) << "\tui=" << n(d[i].pConfigFile) << "\tgfx=" << n(d[i].pDriverPath) << "\n";
    return 0;
  }
  if (cmd == "add-driver") {
    if (a.positional.size() != 1 || a.get("ui").empty() || a.get("gfx").empty()) {
      std::cerr << "spoolctl: add-driver needs NAME, --ui and --gfx\n";
      return 2;
    }
    std::u16string name = w(a.positional[0]), ui = w(a.get("ui")), gfx = w(a.get("gfx")), data = w(a.get("data")),
                   help = w(a.get("help-file"));
    // The dependent files form one string of names that each end in a null, closed by one more
    // null: "a.dll" and "b.dll" become a.dll\0b.dll\0\0.
    std::u16string deps;
    for (auto [it, end] = a.options.equal_range("dep"); it != end; ++it) deps += w(it->second) + u'\0';
    deps += u'\0';
    // The structure holds bare pointers into the strings above, which must stay alive and
    // unchanged until AddPrinterDriverW returns.
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = name.data();
    d.pDriverPath = gfx.data();
    d.pConfigFile = ui.data();
    // Without --data the graphics file also stands as the data file.
    d.pDataFile = data.empty() ? gfx.data() : data.data();
    d.pHelpFile = help.empty() ? nullptr : help.data();
    d.pDependentFiles = deps.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return fail("cannot add the driver " + a.positional[0]);
    return 0;
  }
  if (cmd == "monitors") {
    DWORD count = 0;
    auto buf = enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
      return EnumMonitorsW(nullptr, 2, b, cb, need, cnt);
    }, count);
    auto* m = reinterpret_cast<MONITOR_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) std::cout << n(m[i].pName) << "\t" << n(m[i].pDLLName) << "\n";
    return 0;
  }
  if (cmd == "add-monitor") {
    if (a.positional.size() != 2) {
      std::cerr << "spoolctl: add-monitor needs NAME and MODULE\n";
      return 2;
    }
    std::u16string name = w(a.positional[0]), module = w(a.positional[1]);
    MONITOR_INFO_2W m{name.data(), nullptr, module.data()};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) return fail("cannot add the monitor " + a.positional[0]);
    return 0;
  }
  if (cmd == "ports") {
    DWORD count = 0;
    auto buf = enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
      return EnumPortsW(nullptr, 2, b, cb, need, cnt);
    }, count);
    auto* p = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      std::cout << n(p[i].pPortName) << "\t" << n(p[i].pMonitorName) << "\t" << n(p[i].pDescription) << "\n";
    return 0;
  }
  if (cmd == "printers") {
    DWORD count = 0;
    auto buf = enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
      return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, need, cnt);
    }, count);
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      std::cout << n(p[i].pPrinterName) << "\tport=" << n(p[i].pPortName) << "\tdriver=" << n(p[i].pDriverName) << "\n";
    return 0;
  }
  if (cmd == "add-printer") {
    if (a.positional.size() != 1 || a.get("port").empty() || a.get("driver").empty()) {
      std::cerr << "spoolctl: add-printer needs NAME, --port and --driver\n";
      return 2;
    }
    std::u16string name = w(a.positional[0]), port = w(a.get("port")), driver = w(a.get("driver")), proc = u"winprint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = proc.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!h) return fail("cannot add the printer " + a.positional[0]);
    // AddPrinterW returns an open handle to the new printer, which is not needed further.
    ClosePrinter(h);
    return 0;
  }
  if (cmd == "delete-printer") {
    if (a.positional.size() != 1) return 2;
    HANDLE h = open_printer(a.positional[0], PRINTER_ALL_ACCESS);
    if (!h) return fail("no printer " + a.positional[0]);
    BOOL ok = DeletePrinter(h);
    ClosePrinter(h);
    return ok ? 0 : fail("cannot delete the printer " + a.positional[0]);
  }
  if (cmd == "rename-printer") {
    if (a.positional.size() != 2) return usage_error("rename-printer needs OLD and NEW");
    HANDLE h = open_printer(a.positional[0], PRINTER_ALL_ACCESS);
    if (!h) return fail("no printer " + a.positional[0]);
    DWORD needed = 0;
    // This call is expected to fail; it is made for the size it puts in needed.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    BOOL ok = GetPrinterW(h, 2, buf.data(), needed, &needed);
    std::u16string new_name = w(a.positional[1]);
    if (ok) {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
      // Just the pointer is changed, so the new name may be longer than the old one and the other
      // settings go back as they were read. new_name must outlive SetPrinterW.
      info->pPrinterName = new_name.data();
      ok = SetPrinterW(h, 2, buf.data(), 0);
    }
    ClosePrinter(h);
    return ok ? 0 : fail("cannot rename the printer " + a.positional[0] + " to " + a.positional[1]);
  }
  if (cmd == "jobs") {
    if (a.positional.size() != 1) return 2;
    HANDLE h = open_printer(a.positional[0]);
    if (!h) return fail("no printer " + a.positional[0]);
    DWORD count = 0;
    auto buf = enumerate([h](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD cnt) {
      // Lists from the first job on, at most 1000 of them.
      return EnumJobsW(h, 0, 1000, 1, b, cb, need, cnt);
    }, count);
    auto* j = reinterpret_cast<JOB_INFO_1W*>(buf.data());
    // std::hex stays in force on the stream, so std::dec must follow the status; otherwise 16
    // printed pages would show as 10.
    for (DWORD i = 0; i < count; ++i)
      std::cout << j[i].JobId << "\t" << n(j[i].pDocument) << "\t" << n(j[i].pUserName) << "\tstatus=0x" << std::hex
                << j[i].Status << std::dec << "\tprinted=" << j[i].PagesPrinted << "\t" << n(j[i].pStatus) << "\n";
    ClosePrinter(h);
    return 0;
  }
  if (cmd == "submit") {
    if (a.positional.size() != 2) return 2;
    // The file is read whole before the printer is opened, so an unreadable file leaves no job
    // behind.
    std::ifstream in(a.positional[1], std::ios::binary);
    if (!in) {
      std::cerr << "spoolctl: cannot read " << a.positional[1] << "\n";
      return 1;
    }
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HANDLE h = open_printer(a.positional[0]);
    if (!h) return fail("no printer " + a.positional[0]);
    // The RAW type asks for the bytes to go through unchanged. Without --document the job carries
    // the file path as it was typed.
    std::u16string doc = w(a.get("document", a.positional[1])), type = u"RAW";
    DOC_INFO_1W di{doc.data(), nullptr, type.data()};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    DWORD written = 0;
    // The chain stops at the first step that fails; StartDocPrinterW returns 0 when no job was
    // started. On success its job ID is printed, the ID that delete-job and restart-job take.
    bool ok = job && WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written) && EndDocPrinter(h);
    ClosePrinter(h);
    if (!ok) return fail("cannot spool " + a.positional[1]);
    std::cout << job << "\n";
    return 0;
  }
  if (cmd == "delete-job" || cmd == "restart-job") {
    if (a.positional.size() != 2) return 2;
    HANDLE h = open_printer(a.positional[0]);
    if (!h) return fail("no printer " + a.positional[0]);
    // Level 0 with no job data sends just the control command and leaves the job's settings alone.
    BOOL ok = SetJobW(h, static_cast<DWORD>(std::stoul(a.positional[1])), 0, nullptr,
                      cmd == "delete-job" ? JOB_CONTROL_DELETE : JOB_CONTROL_RESTART);
    ClosePrinter(h);
    return ok ? 0 : fail("no job " + a.positional[1] + " on " + a.positional[0]);
  }
  std::cerr << "spoolctl: unknown command " << cmd << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  // --root counts only ahead of the command; further on it would be parsed as an ordinary option.
  // The root is set before run makes its first spooler call.
  if (i + 1 < argc && std::strcmp(argv[i], "--root") == 0) {
    zrt::root::set(argv[i + 1]);
    i += 2;
  }
  if (i >= argc || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
    std::cout << kUsage;
    // The usage text is printed either way, but a missing command is an error (2) and a request
    // for help is not (0).
    return i >= argc ? 2 : 0;
  }
  std::string cmd = argv[i];
  Args a = parse(argc, argv, i + 1);
  if (a.options.count("help")) {
    std::cout << kUsage;
    return 0;
  }
  try {
    return run(cmd, a);
  } catch (const std::exception& e) {
    std::cerr << "spoolctl: " << e.what() << "\n";
    return 1;
  }
}
