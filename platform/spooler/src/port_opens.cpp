/*
 * Keeps one open handle per monitor and port, with a count of its users, behind a single lock. The
 * constructor opens the port for the first user and lends that handle to later ones; the
 * destructor closes it when the count returns to zero.
 */
#include "port_opens.h"

#include <map>
#include <mutex>

#include "zrt/text.h"

namespace zrt::spool {
namespace {

struct OpenEntry {
  HANDLE handle = nullptr;
  size_t users = 0;
};

std::mutex opens_lock;
std::map<std::pair<const MonitorInstance*, std::u16string>, OpenEntry> opens;

// Port names are matched without regard to case, so "LPT1:" and "lpt1:" share one entry.
std::u16string folded(std::u16string_view port) {
  std::u16string out(port);
  for (auto& c : out) c = zrt::to_lower(c);
  return out;
}

}  // namespace

SharedPort::SharedPort(std::shared_ptr<MonitorInstance> monitor, std::u16string_view port)
    : monitor_(std::move(monitor)), key_(folded(port)) {
  std::lock_guard g(opens_lock);
  OpenEntry& entry = opens[{monitor_.get(), key_}];
  if (entry.users == 0) {
    std::u16string name(port);
    HANDLE h = nullptr;
    if (!monitor_->table->pfnOpenPort || !monitor_->table->pfnOpenPort(monitor_->monitor, name.data(), &h)) {
      if (!monitor_->table->pfnOpenPort) SetLastError(ERROR_INVALID_FUNCTION);
      // The entry was just created by the lookup, so it must go again; handle_ stays null, which
      // makes the destructor skip the count.
      opens.erase({monitor_.get(), key_});
      return;
    }
    entry.handle = h;
  }
  ++entry.users;
  handle_ = entry.handle;
}

SharedPort::~SharedPort() {
  if (!handle_) return;
  std::lock_guard g(opens_lock);
  auto it = opens.find({monitor_.get(), key_});
  if (it == opens.end() || --it->second.users > 0) return;
  if (monitor_->table->pfnClosePort) monitor_->table->pfnClosePort(it->second.handle);
  opens.erase(it);
}

}  // namespace zrt::spool
