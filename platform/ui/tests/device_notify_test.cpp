/*
 * Checks that a window registered for device notifications hears of USB devices coming and going,
 * and that bad registrations are refused. A device is simulated by a socket-named file in the
 * root's "usb" directory: creating it is the arrival, removing it the removal. The window
 * procedure records what it receives in one shared list, and the tests pump messages until that
 * list has grown as expected. The fixture empties the list before each test.
 */
#include <cstring>
#include <fstream>

#include "ui_fixture.h"
#include "win/dbt.h"
#include "zrt/devices.h"
#include "zrt/root.h"

namespace uitest {
namespace {

// Holds copies of the fields, so an entry stays readable after the message that delivered it has
// been handled.
struct Change {
  WPARAM event;
  std::u16string name;
  GUID interface_class;
  DWORD type;
};
// A window procedure gets no pointer to the fixture, so the list is a function-local static that
// both can reach.
std::vector<Change>& changes() {
  static std::vector<Change> c;
  return c;
}

LRESULT CALLBACK device_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE) {
    // Each device change is read as an interface record without looking at its type first, which
    // fits because the tests register for nothing else.
    auto* r = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lp);
    changes().push_back({wp, std::u16string(r->dbcc_name), r->dbcc_classguid, r->dbcc_devicetype});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class DeviceNotifyTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    changes().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = device_proc;
    wc.lpszClassName = u"DeviceNotifyTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // A message-only window is not reached by broadcasts, so what it records comes through its
    // registration.
    window_ = CreateWindowExW(0, u"DeviceNotifyTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window goes first, because a class can't be unregistered while a window of it exists.
    DestroyWindow(window_);
    UnregisterClassW(u"DeviceNotifyTest", nullptr);
    UiTest::TearDown();
  }
  static DEV_BROADCAST_DEVICEINTERFACE_W filter(const GUID& g) {
    DEV_BROADCAST_DEVICEINTERFACE_W f{};
    f.dbcc_size = sizeof f;
    f.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    f.dbcc_classguid = g;
    return f;
  }
  static void plug(const char* name) { std::ofstream(zrt::root::subdir("usb") / name) << ""; }
  static void unplug(const char* name) { std::filesystem::remove(zrt::root::subdir("usb") / name); }
  HWND window_ = nullptr;
};

TEST_F(DeviceNotifyTest, ArrivalAndRemovalOfAUsbDeviceReachTheRegisteredWindow) {
  auto f = filter(zrt::devices::kUsbPrinterInterface);
  HDEVNOTIFY h = RegisterDeviceNotificationW(window_, &f, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(h, nullptr);
  plug("0-7.sock");
  plug("notes.txt");  // not a device
  ASSERT_TRUE(pump_until([] { return changes().size() >= 1; }));
  unplug("0-7.sock");
  ASSERT_TRUE(pump_until([] { return changes().size() >= 2; }));
  // The text file was created before the removal, so a count of exactly two shows that it caused
  // no event.
  ASSERT_EQ(changes().size(), 2u);
  EXPECT_EQ(changes()[0].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(changes()[1].event, DBT_DEVICEREMOVECOMPLETE);
  for (auto& c : changes()) {
    // The file name carries the two numbers: "0-7.sock" must arrive as the interface name for 0
    // and 7.
    EXPECT_EQ(c.name, zrt::devices::usb_interface_name(0, 7));
    EXPECT_EQ(c.type, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(std::memcmp(&c.interface_class, &zrt::devices::kUsbPrinterInterface, sizeof(GUID)), 0);
  }
  EXPECT_TRUE(UnregisterDeviceNotification(h));
  EXPECT_FALSE(UnregisterDeviceNotification(h)) << "a handle is good once";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  plug("1-2.sock");
  EXPECT_FALSE(pump_until([] { return changes().size() > 2; })) << "nothing after the registration ended";
}

TEST_F(DeviceNotifyTest, OnlyTheRegisteredClassIsDeliveredUnlessAllClassesAreAsked) {
  auto other = filter(GUID{0x12345678u, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}});
  HDEVNOTIFY narrow = RegisterDeviceNotificationW(window_, &other, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(narrow, nullptr);
  plug("2-1.sock");
  EXPECT_FALSE(pump_until([] { return !changes().empty(); })) << "another interface class";
  // Same filter as before, so the extra flag alone accounts for the delivery. The first record is
  // the removal: the earlier arrival is not delivered afterwards.
  HDEVNOTIFY all =
      RegisterDeviceNotificationW(window_, &other, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  ASSERT_NE(all, nullptr);
  unplug("2-1.sock");
  ASSERT_TRUE(pump_until([] { return !changes().empty(); }));
  EXPECT_EQ(changes()[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_TRUE(UnregisterDeviceNotification(narrow));
  EXPECT_TRUE(UnregisterDeviceNotification(all));
}

TEST_F(DeviceNotifyTest, BadRegistrationsAreRefused) {
  auto good = filter(zrt::devices::kUsbPrinterInterface);
  // Each variant differs from the good filter in one field, so a refusal can be traced to that
  // field.
  auto short_record = good;
  short_record.dbcc_size = 8;
  auto handle_kind = good;
  handle_kind.dbcc_devicetype = DBT_DEVTYP_HANDLE;
  struct Case {
    HANDLE recipient;
    LPVOID filter;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {window_, nullptr, 0, ERROR_INVALID_DATA},
      {window_, &short_record, 0, ERROR_INVALID_DATA},
      {window_, &handle_kind, 0, ERROR_NOT_SUPPORTED},
      {window_, &good, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_NOT_SUPPORTED},
      {window_, &good, 0x80, ERROR_INVALID_PARAMETER},
      {reinterpret_cast<HANDLE>(0x1234), &good, 0, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (auto& c : cases) {
    // Cleared each time, because neighbouring cases expect the same code and a leftover one would
    // pass.
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(c.recipient, c.filter, c.flags), nullptr) << c.error;
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
}

}  // namespace
}  // namespace uitest
