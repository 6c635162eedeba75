// The manager's list of registered messaging servers (newest first) and the
// choice of the server a relay goes to.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace pmm {

struct ClientEntry {
  DWORD process_id = 0;
  std::u16string pipe_name;
  std::u16string user_name;
  std::u16string server_name;
};

// The session a process runs in, or nullopt when it cannot be read (it ended).
using SessionOf = std::function<std::optional<DWORD>(DWORD process_id)>;

class ClientList {
 public:
  // The private pipes are named from `pipe_base` and `service_pid` with the
  // registration counter.
  ClientList(std::u16string pipe_base, DWORD service_pid) : base_(std::move(pipe_base)), service_pid_(service_pid) {}

  // Replaces the newest entry of the name whose process has ended or, when the
  // registering process runs in the active session, runs there too; adds the
  // new entry first and returns its pipe name.
  std::u16string add(DWORD process_id, std::u16string_view server, std::u16string_view user, DWORD active_session,
                     const SessionOf& session_of);
  // Removes the newest entry of that process and name; false when there is none.
  bool remove(DWORD process_id, std::u16string_view server);
  // The pipe of the server a relay goes to: the newest entry of the name in the
  // active session, else the newest of the name in any session; with a user
  // named, only that user's entries.
  std::optional<std::u16string> choose(std::u16string_view server, std::u16string_view user, DWORD active_session,
                                       const SessionOf& session_of) const;
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::list<ClientEntry> entries_;
  std::u16string base_;
  DWORD service_pid_;
  DWORD counter_ = 0;
};

}  // namespace pmm
