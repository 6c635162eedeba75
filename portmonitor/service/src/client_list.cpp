/*
 * Keeps registrations in a list with the newest at the front, so a search from the start meets the
 * newest match first. Registering may drop one older entry of the same server name before the new
 * one goes in front, and a relay later looks up the pipe name made then. One lock covers each
 * operation from start to end; the session callback runs under it and must not call back into the
 * list.
 */
#include "client_list.h"

#include <cstdio>

#include "zrt/text.h"

namespace pmm {

std::u16string ClientList::add(DWORD process_id, std::u16string_view server, std::u16string_view user,
                               DWORD active_session, const SessionOf& session_of) {
  std::lock_guard g(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->server_name != server) continue;
    // The newest registration of a name takes the place of the listener in
    // the active session, or of one whose process has ended.
    auto session = session_of(it->process_id);
    // At most one entry goes, whichever session the registrant is in; entries in other live
    // sessions are passed over.
    if (!session || *session == active_session) {
      entries_.erase(it);
      break;
    }
  }
  char suffix[32];
  // Service pid 0x1A2B with counter 0 gives "1A2Bd000000". The counter moves on with each
  // registration, so registering again yields a new pipe name.
  std::snprintf(suffix, sizeof suffix, "%04Xd%06X", static_cast<unsigned>(service_pid_), static_cast<unsigned>(counter_));
  ++counter_;
  ClientEntry e{process_id, base_ + zrt::to_utf16(suffix), std::u16string(user), std::u16string(server)};
  entries_.push_front(std::move(e));
  return entries_.front().pipe_name;
}

bool ClientList::remove(DWORD process_id, std::u16string_view server) {
  std::lock_guard g(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->process_id == process_id && it->server_name == server) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::u16string> ClientList::choose(std::u16string_view server, std::u16string_view user,
                                                 DWORD active_session, const SessionOf& session_of) const {
  std::lock_guard g(lock_);
  auto fits = [&](const ClientEntry& e) { return e.server_name == server && (user.empty() || user == e.user_name); };
  for (const auto& e : entries_) {
    if (!fits(e)) continue;
    auto session = session_of(e.process_id);
    if (session && *session == active_session) return e.pipe_name;
  }
  for (const auto& e : entries_)
    if (fits(e)) return e.pipe_name;
  return std::nullopt;
}

size_t ClientList::size() const {
  std::lock_guard g(lock_);
  return entries_.size();
}

}  // namespace pmm
