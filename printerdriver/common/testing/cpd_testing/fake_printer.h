// An in-memory printer for the DEVMODE code: stored DEVMODE, printer data,
// attributes and machine registry values, with a record of the broadcasts.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpd/printer_access.h"
#include "port_registry_names.h"
#include "win/errors.h"

namespace cpd::testing {

// Tests set the public members directly and then run the code under test. An empty optional or a
// missing map entry makes the matching call fail, which is how the error paths are reached.
class FakePrinter : public PrinterAccess {
 public:
  // The class ComputeOsVersionClass gives for version 10.
  int osClass = 207;
  // Left empty, it sends LoadPrinterSettings to the defaults.
  std::optional<std::vector<BYTE>> defaultDevmode;
  // Zero means that the attributes can be read and no bit is set, so the printer is neither direct
  // nor raw-only.
  std::optional<DWORD> attributes = DWORD{0};
  std::u16string printProcessor = u"winprint";
  std::optional<std::u16string> portName = u"USB001";
  std::map<std::u16string, std::pair<DWORD, std::vector<BYTE>>> printerData;
  // Keyed by full path and value name. The match is exact, including letter case, unlike in the
  // Windows registry.
  std::map<std::pair<std::u16string, std::u16string>, std::vector<BYTE>> machineValues;
  std::vector<std::u16string> broadcasts;
  // Counts SetPrinterData calls, so a test can tell whether an update was saved.
  int dataWrites = 0;

  int OsVersionClass() override { return osClass; }

  bool GetDefaultDevmode(std::vector<BYTE>& devmode) override {
    if (!defaultDevmode) return false;
    devmode = *defaultDevmode;
    return true;
  }

  bool GetAttributes(DWORD& value) override {
    if (!attributes) return false;
    value = *attributes;
    return true;
  }

  bool GetPrintProcessorName(std::u16string& name) override {
    name = printProcessor;
    return !name.empty();
  }

  bool GetPortName(std::u16string& name) override {
    if (!portName) return false;
    name = *portName;
    return true;
  }

  DWORD GetPrinterData(const WCHAR* valueName, std::span<BYTE> data, DWORD& needed) override {
    auto it = printerData.find(valueName);
    if (it == printerData.end()) return ERROR_FILE_NOT_FOUND;
    const std::vector<BYTE>& stored = it->second.second;
    // Set before the size test, so a caller that gets ERROR_MORE_DATA learns the size it needs;
    // the data is then untouched.
    needed = static_cast<DWORD>(stored.size());
    if (stored.size() > data.size()) return ERROR_MORE_DATA;
    if (!stored.empty()) std::memcpy(data.data(), stored.data(), stored.size());
    return ERROR_SUCCESS;
  }

  DWORD SetPrinterData(const WCHAR* valueName, DWORD type, std::span<const BYTE> data) override {
    ++dataWrites;
    printerData[valueName] = {type, std::vector<BYTE>(data.begin(), data.end())};
    return ERROR_SUCCESS;
  }

  void BroadcastDevmodeChange(const WCHAR* printerName) override {
    broadcasts.emplace_back(printerName ? printerName : u"");
  }

  bool ReadMachineValue(std::u16string_view keyPath, const WCHAR* valueName, std::span<BYTE> data) override {
    auto it = machineValues.find({std::u16string(keyPath), valueName});
    // A value too large for the buffer fails instead of being cut. A smaller one leaves the rest
    // of the buffer alone, so callers clear it first.
    if (it == machineValues.end() || it->second.size() > data.size()) return false;
    if (!it->second.empty()) std::memcpy(data.data(), it->second.data(), it->second.size());
    return true;
  }

  // --- set-up helpers ---

  // The EMF print processor's PRINTPROCESSOR_CAPS_1 value.
  void SetProcCaps(DWORD level, DWORD nupOptions, DWORD pageOrderFlags, DWORD copies) {
    // The order is the one ReadProcessorCaps expects. With 1, 0b1011, 3 and 999, GetPrintProcCaps
    // reports 1, 2 and 4 pages, booklet support and 999 copies.
    const DWORD caps[4] = {level, nupOptions, pageOrderFlags, copies};
    std::vector<BYTE> bytes(sizeof caps);
    std::memcpy(bytes.data(), caps, sizeof caps);
    printerData[kEmfPrintProcCapsValue] = {kRegBinary, bytes};
  }

  // A local printer whose port is `port`.
  void SetPrinterPort(std::u16string_view barePrinterName, std::u16string_view port) {
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
    key += barePrinterName;
    std::u16string text(port);
    // The terminator is stored too: USB001 takes 14 bytes. ReadPortUnitValue reads at most 255
    // bytes, so a port name can have up to 126 characters here.
    text.push_back(0);
    std::vector<BYTE> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    machineValues[{key, u"Port"}] = bytes;
  }

  void SetPortValue(std::u16string_view monitorName, std::u16string_view port, std::u16string_view valueName,
                    BYTE value) {
    // Must spell the same path as PortsKey and ReadPortUnitValue together, or the lookup finds
    // nothing.
    std::u16string key = port_registry::kMonitorsKeyPath;
    key += u'\\';
    key += monitorName;
    key += u'\\';
    key += port_registry::kPortsKeyName;
    key += u'\\';
    key += port;
    // Stores one byte, which exercises the case of a value shorter than the DWORD it is read into.
    machineValues[{key, std::u16string(valueName)}] = {value};
  }
};

}  // namespace cpd::testing
