// A spool stream for the encoding records and a device record for the escapes,
// as the graphics driver gives them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpdencoding/escapes.h"
#include "win/registry.h"
#include "zrt/testing/temp_root.h"

namespace cpd::encoding::testing {

// One record read back from the stream: the first and last header fields and the payload.
struct DecodedRecord {
  DWORD code = 0;
  DWORD value = 0;
  std::vector<BYTE> payload;
};

// Writes records as the driver's stream writer does: a 20-byte header
// (code, length, 0, 0, value) and the payload.
class StreamWriter : public RecordWriter {
 public:
  BOOL WriteCommandRecord(DWORD code, std::span<const BYTE> payload, DWORD value) override {
    // A refused write adds nothing, so the stream never holds half a record.
    if (fail) return FALSE;
    DWORD header[5] = {code, static_cast<DWORD>(payload.size()), 0, 0, value};
    const BYTE* h = reinterpret_cast<const BYTE*>(header);
    bytes.insert(bytes.end(), h, h + sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return TRUE;
  }

  // The first page's start: record 1, then the records held until now.
  void start_first_page(EncodingRecordQueue& queue) {
    BYTE job_header[20] = {};
    WriteCommandRecord(kRecordJobHeader, job_header, 0);
    queue.release_held(*this);
  }

  // Walks the stream from header to header; a record with a 3-byte payload takes 23 bytes. Damage
  // is reported as test failures, but the walk still ends and returns what it could read.
  std::vector<DecodedRecord> decode() const {
    std::vector<DecodedRecord> out;
    size_t at = 0;
    while (at < bytes.size()) {
      EXPECT_GE(bytes.size() - at, 20u) << "truncated header";
      // EXPECT does not stop the function, so the loop has to be left before the header is copied.
      if (bytes.size() - at < 20) break;
      DWORD header[5];
      std::memcpy(header, bytes.data() + at, sizeof header);
      at += 20;
      EXPECT_EQ(header[2], 0u);
      EXPECT_EQ(header[3], 0u);
      EXPECT_LE(header[1], bytes.size() - at) << "payload past the end";
      // Clamped for the same reason: a length beyond the end must not read outside the stream.
      size_t n = std::min<size_t>(header[1], bytes.size() - at);
      out.push_back({header[0], header[4], std::vector<BYTE>(bytes.begin() + at, bytes.begin() + at + n)});
      at += n;
    }
    return out;
  }
  std::vector<DWORD> codes() const {
    std::vector<DWORD> c;
    for (auto& r : decode()) c.push_back(r.code);
    return c;
  }

  std::vector<BYTE> bytes;
  // Set by a test to make writes fail.
  bool fail = false;
};

// Keeps in memory what the escapes expect of the driver, starting with one copy and orientation 1.
// The public members let a test steer the host and see what an escape did to it.
class FakeHost : public EscapeHost {
 public:
  FakeHost() : devmode_(std::make_unique<cpd::DriverDevmode>()) {
    devmode_->dmPublic.dmCopies = 1;
    devmode_->dmPublic.dmOrientation = 1;
    devmode_->Copies = 1;
    devmode_->Orientation = 1;
  }
  cpd::DriverDevmode& devmode() override { return *devmode_; }
  DWORD pdev_copies() const override { return pdev_copies_; }
  void set_pdev_copies(DWORD copies) override { pdev_copies_ = copies; }
  bool document_started() const override { return started; }
  void orientation_changed(DWORD orientation) override { orientation_calls.push_back(orientation); }
  std::u16string_view printer_name() const override { return name; }
  EncodingRecordQueue& records() override { return queue; }
  RecordWriter& writer() override { return stream; }

  // The input is held by value and lives until the escape returns. The reply goes straight into
  // the caller's buffer, which may be left out for escapes that write none.
  ULONG escape(ULONG number, std::vector<BYTE> in, std::span<BYTE> out = {}) {
    return HandleEscape(*this, number, in, out);
  }

  // Set to true, it makes the orientation setting refuse a change.
  bool started = false;
  std::u16string name = u"Card";
  // Collects each reported orientation, so a test can also see that none was reported.
  std::vector<DWORD> orientation_calls;
  EncodingRecordQueue queue;
  StreamWriter stream;

 private:
  std::unique_ptr<cpd::DriverDevmode> devmode_;
  DWORD pdev_copies_ = 1;
};

// Registry entries of a printer and its port, as the spooler and the port
// monitors write them.
inline void SetRegistryValue(const std::u16string& path, const char16_t* name, DWORD type, const void* data,
                             DWORD size) {
  HKEY key = nullptr;
  // Creates missing parent keys and opens a key that exists already, so a second call for the same
  // value replaces it. ASSERT needs a void function and ends only this helper when it fails.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void AddPrinter(const std::u16string& printer, const std::u16string& port) {
  // A REG_SZ size is in bytes and includes the terminator: "USB001" takes 14.
  SetRegistryValue(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printer, u"Port", REG_SZ, port.c_str(),
                   static_cast<DWORD>((port.size() + 1) * sizeof(char16_t)));
}

// Must give the same path that ReadPortUnitValue puts together from the monitors key, the
// monitor's port key and the port name.
inline std::u16string PortKey(const char16_t* monitor, const std::u16string& port) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + std::u16string(monitor) + u"\\Ports\\" + port;
}

inline void AddUsbPort(const std::u16string& port, BYTE scsi_id) {
  SetRegistryValue(PortKey(u"ZRT6200U Port", port), u"ScsiId", REG_BINARY, &scsi_id, 1);
}

inline void AddNetPort(const std::u16string& port, BYTE version, std::vector<BYTE> address) {
  // Pads a short address with zeros to the 16 bytes stored. Version 0 makes the reader take the
  // first 4 of them, another version all 16.
  address.resize(16);
  SetRegistryValue(PortKey(u"ZRT6200N Port", port), u"IPv4v6", REG_BINARY, &version, 1);
  SetRegistryValue(PortKey(u"ZRT6200N Port", port), u"IPaddr", REG_BINARY, address.data(), 16);
}

}  // namespace cpd::encoding::testing
