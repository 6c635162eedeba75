// Device-change notifications for the emulated USB devices: one watcher thread
// follows <root>/usb/ (inotify) while any window is registered, and posts
// WM_DEVICECHANGE to the registered windows when a device socket appears or goes.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/dbt.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/user.h"
#include "zrt/devices.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace zrt::devices {

// Turns file events for names such as 3-12.sock into device messages for windows. A registration
// call checks the caller's filter and hands a Registration to the shared DeviceWatch, which starts
// its thread for the first one and joins it when the last is removed. The thread parses the file
// name, finds or builds the broadcast record for that device and posts a pointer to it. One mutex
// guards the registrations, the records and the thread handle; it must be free while the thread is
// joined, since delivery takes it too.
std::u16string usb_interface_name(unsigned adapter, unsigned target) {
  char text[96];
  std::snprintf(text, sizeof text, "\\\\?\\USB#ZRT#%u-%u#{654f856b-a2bb-4885-b4d9-0f65506373e0}", adapter, target);
  return zrt::to_utf16(text);
}

}  // namespace zrt::devices

namespace {

bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// "<HA>-<T>.sock", both numbers plain decimal.
bool parse_device(const char* name, unsigned& adapter, unsigned& target) {
  char tail[8] = {};
  int used = 0;
  // "3-12.sock" gives 3, 12, ".sock" and used = 9; %n is not counted in the result, so success is
  // 3. The width of 7 leaves room for the terminator in tail.
  if (std::sscanf(name, "%u-%u%7s%n", &adapter, &target, tail, &used) != 3) return false;
  // name[used] must be the end of the name, which refuses "3-12.sock x". The digit test refuses a
  // leading space or sign, which %u would accept.
  return std::strcmp(tail, ".sock") == 0 && name[used] == '\0' && name[0] >= '0' && name[0] <= '9';
}

// interface_class is ignored when all_classes is set. The window handle is borrowed and may go
// stale while the registration stands.
struct Registration {
  HWND window;
  bool all_classes;
  GUID interface_class;
};

class DeviceWatch {
 public:
  static DeviceWatch& instance() {
    static DeviceWatch watch;
    return watch;
  }
  // A std::thread destroyed while joinable ends the process, so a thread still running at exit is
  // joined here.
  ~DeviceWatch() { stop(take_thread()); }

  HDEVNOTIFY add(const Registration& r) {
    std::lock_guard g(lock_);
    // Started before the entry is stored, so a failed start leaves nothing registered. The new
    // thread may already run, but its deliver waits for lock_ until the entry is in the map.
    if (!thread_.joinable() && !start_locked()) return nullptr;
    uintptr_t id = next_id_++;
    registrations_[id] = r;
    return reinterpret_cast<HDEVNOTIFY>(id);
  }

  bool remove(HDEVNOTIFY handle) {
    Running old;
    {
      std::lock_guard g(lock_);
      if (registrations_.erase(reinterpret_cast<uintptr_t>(handle)) == 0) return false;
      // Removing the last registration takes the thread out under the lock, so a concurrent add
      // sees none and starts its own.
      if (registrations_.empty()) old = take_thread_locked();
    }
    // The join must come after the lock is released: the watcher may be waiting for lock_ in
    // deliver, and joining with it held would deadlock.
    stop(std::move(old));
    return true;
  }

 private:
  // A thread together with the eventfd that stops it. Moving both out lets stop work without the
  // lock while a newer thread has its own pair.
  struct Running {
    std::thread thread;
    int wake = -1;
  };

  // The records stay for the life of the process: a posted message may still
  // point at one after its window has stopped listening.
  const DEV_BROADCAST_DEVICEINTERFACE_W* record_locked(unsigned adapter, unsigned target) {
    std::u16string name = zrt::devices::usb_interface_name(adapter, target);
    auto& slot = records_[name];
    if (!slot) {
      // The name is a variable tail: for 3-12 it has 55 characters, so 56 units with the
      // terminator, or 112 bytes after the fixed fields.
      size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(WCHAR);
      slot = std::make_unique<std::byte[]>(size);
      auto* r = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(slot.get());
      r->dbcc_size = DWORD(size);
      r->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      r->dbcc_reserved = 0;
      r->dbcc_classguid = zrt::devices::kUsbPrinterInterface;
      std::memcpy(r->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    }
    return reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(slot.get());
  }

  // Needs lock_ held. On success the thread takes over both descriptors and closes them at the end
  // of run; on failure they are closed here.
  bool start_locked() {
    int ino = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::error_code ec;
    auto dir = zrt::root::subdir("usb");
    // The move events are watched as well as create and delete, so a socket renamed into or out of
    // the directory counts as arriving or leaving.
    if (ino < 0 || wake < 0 ||
        inotify_add_watch(ino, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
      if (ino >= 0) close(ino);
      if (wake >= 0) close(wake);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    wake_ = wake;
    // The descriptors are captured by value because wake_ is reset when the thread is taken, and
    // may belong to a later thread by then.
    thread_ = std::thread([this, ino, wake] { run(ino, wake); });
    return true;
  }

  // Needs lock_ held. The move leaves thread_ not joinable, which is what add tests; with no
  // thread running, the result is one that stop ignores.
  Running take_thread_locked() {
    Running r{std::move(thread_), wake_};
    wake_ = -1;
    return r;
  }
  Running take_thread() {
    std::lock_guard g(lock_);
    return take_thread_locked();
  }

  static void stop(Running r) {
    if (!r.thread.joinable()) return;
    // An eventfd takes an 8-byte count; a nonzero one makes it readable, and that ends the poll in
    // run.
    uint64_t one = 1;
    (void)!write(r.wake, &one, sizeof one);
    r.thread.join();
  }

  void run(int ino, int wake) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{ino, POLLIN, 0}, {wake, POLLIN, 0}};
      // On EINTR the revents fields keep their initial zeros, so the loop simply goes round again,
      // as it does after the 500 ms timeout.
      if (poll(fds, 2, 500) < 0 && errno != EINTR) break;
      // Tested before the inotify descriptor, so a stop request wins over file events still
      // waiting.
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = read(ino, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Advanced before any continue, or a skipped entry would be read for ever. len counts the
        // padded name, so the sum lands on the next event.
        at += ssize_t(sizeof(inotify_event) + e->len);
        unsigned adapter, target;
        // Events about the watch itself carry no name and have len 0.
        if (e->len == 0 || !parse_device(e->name, adapter, target)) continue;
        bool arrival = e->mask & (IN_CREATE | IN_MOVED_TO);
        deliver(arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, adapter, target);
      }
    }
    close(ino);
    close(wake);
  }

  void deliver(UINT event, unsigned adapter, unsigned target) {
    // Windows are collected under the lock and posted to after it is released. A window with two
    // matching registrations is listed twice and gets two messages.
    std::vector<HWND> windows;
    const DEV_BROADCAST_DEVICEINTERFACE_W* record;
    {
      std::lock_guard g(lock_);
      record = record_locked(adapter, target);
      for (auto& [id, r] : registrations_)
        if (r.all_classes || same_guid(r.interface_class, record->dbcc_classguid)) windows.push_back(r.window);
    }
    // A window that has gone meanwhile just misses the message.
    for (HWND w : windows) PostMessageW(w, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record));
  }

  std::mutex lock_;
  std::map<uintptr_t, Registration> registrations_;
  // Starts above zero so that an id cast to a handle differs from the null that add returns on
  // failure.
  uintptr_t next_id_ = 0xD0010;
  // Each record has its own allocation, so its address holds as the map grows.
  std::map<std::u16string, std::unique_ptr<std::byte[]>> records_;
  std::thread thread_;
  int wake_ = -1;
};

}  // namespace

ZRT_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  if (flags & ~(DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (!IsWindow(static_cast<HWND>(recipient))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  // The caller's size is checked in two steps: here for the common header, before the device type
  // is read, and below for the class GUID.
  if (!header || header->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The name field is not read, so a filter that ends right before it is accepted.
  if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto* wanted = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  // The GUID is copied, so the caller may free the filter once this returns.
  Registration r{static_cast<HWND>(recipient), (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0,
                 wanted->dbcc_classguid};
  return DeviceWatch::instance().add(r);
}

// Removing the last registration blocks until the watcher thread has ended. A handle that was
// already removed fails with ERROR_INVALID_HANDLE.
ZRT_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  if (!handle || !DeviceWatch::instance().remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
