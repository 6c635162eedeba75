// The interface loaded by name and bound call by call, as its callers do, next
// to an embedded printer whose IC encoder holds a card with a chip.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netscard.h"
#include "win/module.h"
#include "zrt/clock.h"
#include "zrt/emulator/server.h"
#include "zrt/testing/temp_root.h"

namespace netscard_testing {

using Bytes = std::vector<uint8_t>;

// Tests call the interface through these pointers, which bind() fills from a loaded module. They
// hold addresses inside that module, so they must not be used after FreeLibrary. A
// default-constructed table is all null.
struct NetSCardApi {
  PFN_NetSCardOpen Open = nullptr;
  PFN_NetSCardClose Close = nullptr;
  PFN_NetSCardListReaders ListReaders = nullptr;
  PFN_NetSCardGetStatusChange GetStatusChange = nullptr;
  PFN_NetSCardConnect Connect = nullptr;
  PFN_NetSCardDisconnect Disconnect = nullptr;
  PFN_NetSCardStatus Status = nullptr;
  PFN_NetSCardTransmit Transmit = nullptr;
  PFN_NetSCardControl Control = nullptr;
  PFN_NetSCardControlCondition ControlCondition = nullptr;
  PFN_NetSCardGetAttrib GetAttrib = nullptr;
  PFN_NetSCardSetAttrib SetAttrib = nullptr;
  PFN_NetSCardFreeMemory FreeMemory = nullptr;

  // Every name bound, or false.
  bool bind(HMODULE module) {
    // The cast type comes from the field passed in, so a name is bound with the signature its
    // field declares.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(module, name));
      return fn != nullptr;
    };
    // The chain stops at the first name that is not found and leaves the later pointers null. A
    // null module is refused before any lookup.
    return module && get(Open, "NetSCardOpen") && get(Close, "NetSCardClose") &&
           get(ListReaders, "NetSCardListReaders") && get(GetStatusChange, "NetSCardGetStatusChange") &&
           get(Connect, "NetSCardConnect") && get(Disconnect, "NetSCardDisconnect") &&
           get(Status, "NetSCardStatus") && get(Transmit, "NetSCardTransmit") && get(Control, "NetSCardControl") &&
           get(ControlCondition, "NetSCardControlCondition") && get(GetAttrib, "NetSCardGetAttrib") &&
           get(SetAttrib, "NetSCardSetAttrib") && get(FreeMemory, "NetSCardFreeMemory");
  }
};

inline constexpr const char* kReader = "OVR ZK Printer SCARD Reader";
inline constexpr const char* kHost = "127.0.0.2";

// SetUp loads the library, starts a printer and puts in the card. Tests then call connect() and
// transmit(), and compare the replies with the printer's log. The context, card handle and
// protocol are kept here between calls.
class NetSCardTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    module_ = LoadLibraryW(u"scardnet.dll");
    // A failure here leaves SetUp early, yet TearDown still runs, which is why it checks context_
    // and module_ first.
    ASSERT_TRUE(api_.bind(module_));
    zrt::emu::PrinterConfig c;
    c.name = "net-ic";
    c.address = {127, 0, 0, 2};
    c.ic.chip = zrt::emu::ChipKind::t0;
    printer_ = &server_.add_tcp(c);
    server_.start();
    // The card follows chip_, whatever the configuration above says, so a derived fixture sets
    // chip_ before calling this SetUp.
    zrt::emu::put_chip_card(*printer_, chip_);
    // From here time-outs pass on the virtual clock, which starts at 1000 ms, so a 30-second wait
    // can be measured without being sat through.
    zrt::clock::use_virtual(1000);
  }
  void TearDown() override {
    // Closing goes through a pointer into the library, so it comes before FreeLibrary.
    if (context_) api_.Close(context_);
    server_.stop();
    zrt::clock::use_real();
    if (module_) FreeLibrary(module_);
    TempRootTest::TearDown();
  }

  void open() { ASSERT_EQ(api_.Open(kHost, 0, 10000, &context_), 0); }
  // Opens and connects the card with both protocols offered.
  void connect() {
    open();
    ASSERT_EQ(api_.Connect(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_Tx, &card_, &protocol_), 0);
  }
  // Needs connect() first, for card_ and protocol_. The response's old content is dropped: it ends
  // up holding what was returned, or empty on failure.
  LONG transmit(const Bytes& command, Bytes& response, DWORD capacity = 65546) {
    // 8 is the size of the request header itself, two 4-byte fields.
    SCARD_IO_REQUEST pci{protocol_, 8};
    response.assign(capacity, 0);
    DWORD n = capacity;
    LONG r = api_.Transmit(card_, &pci, command.data(), DWORD(command.size()), nullptr, response.data(), &n);
    response.resize(r == 0 ? n : 0);
    return r;
  }

  // What the chip got, in order (command-4 payloads).
  std::vector<Bytes> apdus() const {
    std::vector<Bytes> out;
    for (const auto& e : printer_->log())
      if (e.name == "IcApdu") out.push_back(e.bytes);
    return out;
  }
  // Gives whole log entries, for tests that need arguments or times and not just the bytes.
  std::vector<zrt::emu::LogEntry> entries(const std::string& name) const {
    std::vector<zrt::emu::LogEntry> out;
    for (const auto& e : printer_->log())
      if (e.name == name) out.push_back(e);
    return out;
  }
  size_t requests() const { return printer_->log().size(); }

  zrt::emu::ChipKind chip_ = zrt::emu::ChipKind::t0;
  HMODULE module_ = nullptr;
  NetSCardApi api_;
  zrt::emu::EmulatorServer server_;
  zrt::emu::Printer* printer_ = nullptr;
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  DWORD protocol_ = 0;
};

// The last two bytes, or empty for a shorter response, so a comparison fails instead of reading
// before the start.
inline Bytes status_word(const Bytes& response) {
  return response.size() >= 2 ? Bytes(response.end() - 2, response.end()) : Bytes{};
}

}  // namespace netscard_testing
