// The session table of a state root and the messages sent to sessions, for tests
// and tools.
//
// The table is <root>/etc/sessions, one session a line, fields separated by tabs:
//   <id> <state> <user> <window station>      e.g. "1\tWTSActive\tanna\tConsole"
// '#' starts a comment line. Without the file the table is the default one:
//   0 WTSDisconnected (no user) "Services"    -- the services session
//   1 WTSActive       <the current user>      "Console"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/wts.h"

#define ZRT_SESSIONS_API __attribute__((visibility("default")))

namespace zrt::sessions {

struct Session {
  uint32_t id = 0;
  WTS_CONNECTSTATE_CLASS state = WTSDisconnected;
  std::string user;         // UTF-8, empty for none
  std::string win_station;  // UTF-8
};

// The sessions in the order of their ids.
ZRT_SESSIONS_API std::vector<Session> list();
ZRT_SESSIONS_API std::optional<Session> find(uint32_t id);

// Adds a session or replaces the one with the same id; the window station is
// "RDP-Tcp#<id>" when none is given. False when the table cannot be written.
ZRT_SESSIONS_API bool add(uint32_t id, WTS_CONNECTSTATE_CLASS state, std::string_view user,
                          std::string_view win_station = {});
// False for an unknown session or a table that cannot be written.
ZRT_SESSIONS_API bool set_state(uint32_t id, WTS_CONNECTSTATE_CLASS state);
ZRT_SESSIONS_API bool remove(uint32_t id);

// The table text parsed; malformed lines are skipped, a later line wins over an
// earlier one of the same id.
ZRT_SESSIONS_API std::vector<Session> parse_table(std::string_view text);
ZRT_SESSIONS_API std::string_view state_name(WTS_CONNECTSTATE_CLASS state);

// The user the default console session belongs to.
ZRT_SESSIONS_API std::string current_user_name();

// A message that WTSSendMessageW showed.
struct RecordedMessage {
  uint32_t pid = 0;
  uint32_t session = 0;
  std::u16string title;
  std::u16string text;
  uint32_t style = 0;
  uint32_t timeout = 0;
  bool wait = false;
  uint32_t response = 0;
  std::string time;  // UTC, ISO 8601
};

ZRT_SESSIONS_API std::vector<RecordedMessage> recorded_messages();

}  // namespace zrt::sessions
