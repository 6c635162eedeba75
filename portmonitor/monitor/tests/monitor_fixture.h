// The monitor started on the test's root with registry callbacks of its own,
// as the spooler starts it, so tests can reach the records behind handles.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor.h"
#include "win/lasterror.h"
#include "win/registry.h"
#include "zrt/testing/temp_root.h"

namespace pm_test {

inline HKEY K(HANDLE h) { return static_cast<HKEY>(h); }

// The last argument, the spooler's handle, is ignored by this whole set of callbacks. The local
// key starts null, so a failed create gives the monitor a null key and not an indeterminate one.
inline LONG CreateKey(HANDLE key, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, HANDLE* out,
                      PDWORD disposition, HANDLE) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(K(key), sub, 0, nullptr, options, sam, sa, &k, disposition);
  *out = k;
  return rc;
}
inline LONG OpenKey(HANDLE key, LPCWSTR sub, REGSAM sam, HANDLE* out, HANDLE) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExW(K(key), sub, 0, sam, &k);
  *out = k;
  return rc;
}
inline LONG CloseKey(HANDLE key, HANDLE) { return RegCloseKey(K(key)); }
inline LONG DeleteKey(HANDLE key, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(K(key), sub); }
inline LONG EnumKey(HANDLE key, DWORD i, LPWSTR name, PDWORD chars, PFILETIME t, HANDLE) {
  return RegEnumKeyExW(K(key), i, name, chars, nullptr, nullptr, nullptr, t);
}
inline LONG SetValue(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(K(key), name, 0, type, data, size);
}
inline LONG QueryValue(HANDLE key, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size, HANDLE) {
  return RegQueryValueExW(K(key), name, nullptr, type, data, size);
}

inline std::u16string MonitorKeyPath() {
  return std::u16string(port_registry::kMonitorsKeyPath) + u"\\" + pm::kMonitorName;
}

// Fills the header fields and the port kind and leaves the rest zero. The copied name gets its
// terminator from that zeroing, so it must be shorter than the port_name array: at most 63
// characters.
inline port_registry::PortConfigRecord ConfigRecord(std::u16string_view name, uint32_t kind) {
  port_registry::PortConfigRecord r{};
  std::copy(name.begin(), name.end(), r.port_name);
  r.version = port_registry::kPortConfigVersion;
  r.tag = port_registry::kPortConfigTag;
  r.record_size = sizeof r;
  r.properties.port_kind = kind;
  return r;
}

// Each test gets a fresh root holding the monitor's own key, but the monitor runs only after
// Start. From then on the helpers go through table_, while Value reads the registry directly, so a
// test can compare what the monitor reports with what it stored.
class MonitorTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, MonitorKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &root_, nullptr),
              ERROR_SUCCESS);
    // Filled by position. The null entries are the query-info, delete-value and enumerate-value
    // callbacks, so a monitor that began to call one of them would crash here.
    reg_ = MONITORREG{sizeof(MONITORREG), CreateKey, OpenKey, CloseKey, DeleteKey, EnumKey, nullptr,
                      SetValue,           nullptr,   nullptr, QueryValue};
    // Holds a copy of root_ but a pointer to reg_: a test that reopens root_ must also store it in
    // hckRegistryRoot before the next Start. The fixture's address is just a non-null spooler
    // handle.
    init_ = MONITORINIT{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(this), root_, &reg_, TRUE, nullptr};
  }
  void TearDown() override {
    if (root_) RegCloseKey(root_);
    TempRootTest::TearDown();
  }

  // Starts the monitor; false when it refuses to start.
  bool Start() {
    monitor_ = nullptr;
    table_ = InitializePrintMonitor2(&init_, &monitor_);
    return table_ != nullptr;
  }

  // Opens an Xcv handle, sends one command and closes it again, so no handle state passes between
  // commands. The result is the command's own return code, not GetLastError. The object names the
  // port for GetConfigInfo.
  DWORD Xcv(const char16_t* command, void* in, DWORD cb_in, void* out = nullptr, DWORD cb_out = 0,
            DWORD* needed = nullptr, std::u16string_view object = u"", ACCESS_MASK access = SERVER_ACCESS_ADMINISTER) {
    HANDLE h = nullptr;
    std::u16string o(object);
    EXPECT_TRUE(table_->pfnXcvOpenPort(monitor_, o.c_str(), access, &h));
    DWORD n = 0;
    DWORD rc = table_->pfnXcvDataPort(h, command, static_cast<PBYTE>(in), cb_in, static_cast<PBYTE>(out), cb_out,
                                      needed ? needed : &n);
    EXPECT_TRUE(table_->pfnXcvClosePort(h));
    return rc;
  }

  DWORD AddPort(port_registry::PortConfigRecord r) { return Xcv(u"AddPort", &r, sizeof r); }

  // A failed open is recorded without ending the test and returns null. The caller must close the
  // handle, because an open port cannot be deleted.
  HANDLE OpenPort(std::u16string name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(table_->pfnOpenPort(monitor_, name.data(), &h)) << GetLastError();
    return h;
  }

  // Asks for the size first and then reads that many bytes. A missing port key gives an empty
  // result without a failure; a missing value or a type other than REG_BINARY fails the test.
  std::vector<uint8_t> Value(std::u16string_view port, std::u16string_view value) {
    std::u16string path = MonitorKeyPath() + u"\\Ports\\" + std::u16string(port);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
    std::u16string v(value);
    DWORD type = 0, size = 0;
    RegQueryValueExW(k, v.c_str(), nullptr, &type, nullptr, &size);
    std::vector<uint8_t> data(size);
    LONG rc = RegQueryValueExW(k, v.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(k);
    EXPECT_EQ(rc, ERROR_SUCCESS) << std::string(v.begin(), v.end());
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    return data;
  }

  HKEY root_ = nullptr;
  MONITORREG reg_{};
  MONITORINIT init_{};
  HANDLE monitor_ = nullptr;
  LPMONITOR2 table_ = nullptr;
};

}  // namespace pm_test
