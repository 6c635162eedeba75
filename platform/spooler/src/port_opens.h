// A monitor's port as the spooler holds it open: one OpenPort for everyone in
// the process using the port at once (the despooler's job, a bidi request),
// and ClosePort after the last, so that no user closes the port under another.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal.h"

namespace zrt::spool {

class SharedPort {
 public:
  // handle() is null when the monitor could not open the port (the last error says why).
  SharedPort(std::shared_ptr<MonitorInstance> monitor, std::u16string_view port);
  ~SharedPort();
  SharedPort(const SharedPort&) = delete;
  SharedPort& operator=(const SharedPort&) = delete;
  HANDLE handle() const { return handle_; }

 private:
  std::shared_ptr<MonitorInstance> monitor_;
  std::u16string key_;
  HANDLE handle_ = nullptr;
};

}  // namespace zrt::spool
