// zrtsim: runs emulated ZRT6200 printers until SIGINT or SIGTERM.
#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zrt/emulator/server.h"

namespace {

// The zrtsim tests search this text for the --usb, --tcp and --ic-card forms, and main checks the
// HA, T and port ranges with numbers of its own; change them together.
const char* kHelp =
    "usage: zrtsim [options]\n"
    "Runs emulated ZRT6200 printers below the state root ($ZRT_ROOT) until SIGINT or SIGTERM.\n"
    "Each --usb or --tcp starts one more printer with the options given before it.\n"
    "  --usb HA:T         a USB printer at host adapter HA (0-3) and target id T (0-14);\n"
    "                     its device is the socket <root>/usb/HA-T.sock\n"
    "  --tcp PORT         a network printer on TCP port PORT of --address (0: a free port);\n"
    "                     the port is announced in <root>/net/<address>.port, its IC\n"
    "                     encoder's in <root>/net/<address>.50713.port\n"
    "  --address A.B.C.D  loopback address of the next network printer (default 127.0.0.1)\n"
    "  --ipv6 ADDRESS     an IPv6 address of the next network printer (repeatable: a global\n"
    "                     and a link-local one), served on ::1 and announced in\n"
    "                     <root>/net/<address>.port\n"
    "  --name NAME        name of the next printer (settings file and card outputs)\n"
    "  --product TEXT     product name in the inquiry data (default ZRT6200)\n"
    "  --ribbon N         ribbon type (mode page 35 byte 6, status item 13)\n"
    "  --magnetic KIND    the next printer's magnetic encoder: iso (default), jis or none;\n"
    "                     a write of a track the encoder does not have answers 05/2D/00\n"
    "  --ic-card T0|T1    the next printer's cards carry a chip of that protocol, and one such\n"
    "                     card lies at the contact IC station with its contacts engaged\n"
    "  --log FILE         append the next printer's command log to FILE, one command a line\n"
    "  --fault KIND[:N]   fault the Nth (default first) matching command of the next printer:\n"
    "                     jam (card motion), ribbon-out, film-out (film print), no-card (load),\n"
    "                     power-saving (load or move), corrupt-mag-read,\n"
    "                     long-mag-read; IC encoder faults ic-busy, ic-silence, ... (README);\n"
    "                     may be repeated\n"
    "  --help             this text\n"
    "Printed cards are written to <root>/output as PNG images and a JSON record.\n";

bool parse_address(const char* text, std::array<uint8_t, 16>& out) {
  unsigned a, b, c, d;
  char extra;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    return false;
  out = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
  return true;
}

}  // namespace

// Options collect in next and faults until a --usb or --tcp uses them up, so their order on the
// command line matters. Serving starts only after the whole line has been accepted. Exit codes are
// 0 for help or a normal stop, 1 for an exception while the options are handled and 2 for a usage
// error.
int main(int argc, char** argv) {
  zrt::emu::EmulatorServer server;
  zrt::emu::PrinterConfig next;
  std::vector<zrt::emu::Fault> faults;  // for the next printer
  bool pending = false;                  // options given for a printer not yet started
  int printers = 0, count = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string opt = argv[i];
      // Tested before the value check because help is the one option without a value. In "--name
      // --help" the second word is taken as the name and no help appears.
      if (opt == "--help" || opt == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
      }
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zrtsim: %s needs a value (see --help)\n", opt.c_str());
        return 2;
      }
      const char* value = argv[++i];
      // Set anew for each option, so after the loop it tells whether the last one was a printer.
      // "--usb 1:4 --name x" leaves it true and is refused below, since the name would otherwise
      // be dropped silently.
      pending = opt != "--usb" && opt != "--tcp";
      if (opt == "--usb") {
        unsigned ha, t;
        char extra;
        // Exactly two conversions are wanted: "1" gives one and "1:4x" gives three through the
        // extra character, so both are refused.
        if (std::sscanf(value, "%u:%u%c", &ha, &t, &extra) != 2 || ha > 3 || t > 14) {
          std::fprintf(stderr, "zrtsim: bad USB address %s (HA:T, HA 0-3, T 0-14)\n", value);
          return 2;
        }
        // A name still equal to "printer" counts as not given, so 1:4 becomes usb1-4.
        if (next.name == "printer") next.name = "usb" + std::to_string(ha) + "-" + std::to_string(t);
        auto& p = server.add_usb(next, ha, t);
        // Faults and the chip card go to the printer that add_usb returns, not into its
        // configuration, so they can only be applied once it exists.
        for (auto& f : faults) p.add_fault(f);
        if (next.ic.chip != zrt::emu::ChipKind::none) zrt::emu::put_chip_card(p, next.ic.chip);
        faults.clear();
        std::printf("usb %u:%u at %s\n", ha, t, zrt::emu::usb_socket_path(ha, t).c_str());
        next = {};
        ++printers;
      } else if (opt == "--tcp") {
        long port = std::strtol(value, nullptr, 10);
        // The range is checked on the long, before the narrowing to 16 bits below could turn 65536
        // into 0, which asks for a free port.
        if (port < 0 || port > 65535) {
          std::fprintf(stderr, "zrtsim: bad port %s\n", value);
          return 2;
        }
        // The counter moves only for unnamed network printers, so a named one between two others
        // leaves them net1 and net2.
        if (next.name == "printer") next.name = "net" + std::to_string(++count);
        auto& p = server.add_tcp(next, uint16_t(port));
        for (auto& f : faults) p.add_fault(f);
        if (next.ic.chip != zrt::emu::ChipKind::none) zrt::emu::put_chip_card(p, next.ic.chip);
        faults.clear();
        // The port is asked back from the server because port 0 lets the system choose; the number
        // given on the command line may not be the one in use.
        std::printf("tcp %s:%u (IC encoder %u)\n", zrt::emu::dotted(p.config().address).c_str(), server.tcp_port(p),
                    server.ic_port(p));
        next = {};
        ++printers;
      } else if (opt == "--address") {
        if (!parse_address(value, next.address)) {
          std::fprintf(stderr, "zrtsim: bad address %s\n", value);
          return 2;
        }
      } else if (opt == "--ipv6") {
        std::array<uint8_t, 16> a{};
        // inet_pton returns 1 only for a valid address and then fills all 16 bytes in network
        // order. Each --ipv6 adds to the list rather than replacing the one before.
        if (::inet_pton(AF_INET6, value, a.data()) != 1) {
          std::fprintf(stderr, "zrtsim: bad IPv6 address %s\n", value);
          return 2;
        }
        next.ipv6_addresses.push_back(a);
      } else if (opt == "--fault") {
        auto f = zrt::emu::Fault::parse(value);
        if (!f) {
          std::fprintf(stderr, "zrtsim: bad fault %s (see --help)\n", value);
          return 2;
        }
        faults.push_back(*f);
      } else if (opt == "--ic-card") {
        std::string kind = value;
        if (kind != "T0" && kind != "T1") {
          std::fprintf(stderr, "zrtsim: bad chip %s (T0 or T1)\n", value);
          return 2;
        }
        next.ic.chip = kind == "T0" ? zrt::emu::ChipKind::t0 : zrt::emu::ChipKind::t1;
      } else if (opt == "--log") {
        next.log_file = value;
      } else if (opt == "--name") {
        next.name = value;
      } else if (opt == "--product") {
        next.product = value;
      } else if (opt == "--magnetic") {
        std::string kind = value;
        if (kind != "iso" && kind != "jis" && kind != "none") {
          std::fprintf(stderr, "zrtsim: bad magnetic encoder %s (iso, jis or none)\n", value);
          return 2;
        }
        next.units.magnetic = kind == "iso" ? 1 : kind == "jis" ? 2 : 0;
      } else if (opt == "--ribbon") {
        next.ribbon = uint8_t(std::strtoul(value, nullptr, 10));
      } else {
        std::fprintf(stderr, "zrtsim: unknown option %s (see --help)\n", opt.c_str());
        return 2;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrtsim: %s\n", e.what());
    return 1;
  }
  // Comes before the check for no printers, so "--name x" alone is told that its option has no
  // printer to apply to, while an empty command line gets the message below.
  if (pending) {
    std::fputs("zrtsim: printer options apply to the --usb or --tcp after them; none follows (see --help)\n",
               stderr);
    return 2;
  }
  if (printers == 0) {
    std::fputs("zrtsim: no printer given; use --usb HA:T or --tcp PORT (see --help)\n", stderr);
    return 2;
  }
  // Output to a pipe or file is buffered, so without this flush a program that starts zrtsim would
  // not see the printers' addresses while it runs.
  std::fflush(stdout);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Must precede start(): new threads inherit the signal mask, and a thread with SIGTERM unblocked
  // could take it with the default action, ending the process before stop(). sigwait also needs
  // the signals blocked; one that arrives early stays pending until it is called.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  server.start();
  int sig = 0;
  sigwait(&set, &sig);
  // Reached after either signal. The daemon test expects exit code 0 and the USB socket file gone
  // by the time the process ends.
  server.stop();
  return 0;
}
