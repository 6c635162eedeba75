/*
 * Keeps the table of terminal sessions in a tab-separated file and answers the WTS calls from it.
 * Reads parse the whole file afresh, falling back to a built-in table when it cannot be opened, so
 * no session data is cached between calls. Changes go through one path that locks, reloads, edits
 * and replaces the file. The exported functions check their arguments, look the session up in that
 * table and copy results into blocks that a process-wide map owns until they are freed. Messages
 * sent to a session are appended to a JSON-lines log and answered at once, and the log can be read
 * back.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/ids.h"
#include "win/wts.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/sessions.h"
#include "zrt/text.h"

namespace zrt::sessions {
namespace {

// Also the id of the active row in default_table, so the fallback names a session that exists
// while there is no table file.
constexpr uint32_t kDefaultSession = 1;

// Indexed by the value of WTS_CONNECTSTATE_CLASS, so the order must follow the enum:
// WTSDisconnected is 4 and sits at index 4. The same strings are stored in the table file.
constexpr std::string_view kStateNames[] = {"WTSActive", "WTSConnected", "WTSConnectQuery", "WTSShadow",
                                            "WTSDisconnected", "WTSIdle", "WTSListen", "WTSReset",
                                            "WTSDown", "WTSInit"};

// Accepts only a whole decimal number that fits 32 bits: "12" gives 12, while "", "12x", " 12" and
// "4294967296" give none.
std::optional<uint32_t> parse_id(std::string_view s) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The match is exact and case-sensitive; a name outside the list makes parse_table drop the line.
std::optional<WTS_CONNECTSTATE_CLASS> parse_state(std::string_view s) {
  for (size_t k = 0; k < std::size(kStateNames); ++k)
    if (kStateNames[k] == s) return static_cast<WTS_CONNECTSTATE_CLASS>(k);
  return std::nullopt;
}

// The session of this process. Stands in for zrt::current_session_id()
// (zrt/session_id.h) until that is part of the base; switch to it then.
uint32_t own_session_id_from_env() {
  const char* v = std::getenv("ZRT_SESSION");
  if (!v) return kDefaultSession;
  // A malformed value counts as an unset one, so callers get an id in every case.
  return parse_id(v).value_or(kDefaultSession);
}

std::filesystem::path table_file() { return zrt::root::subdir("etc") / "sessions"; }
std::filesystem::path messages_file() { return zrt::root::subdir("log") / "wts-messages.jsonl"; }

// Used only when the file cannot be opened; a file that exists but is empty gives an empty table.
// Since update starts from load, the first successful change also writes these two rows to disk.
std::vector<Session> default_table() {
  return {{0, WTSDisconnected, "", "Services"}, {1, WTSActive, current_user_name(), "Console"}};
}

// Takes no lock: the rename in update means an open here gets either the old file or the new one,
// whole.
std::vector<Session> load() {
  std::ifstream in(table_file());
  if (!in) return default_table();
  std::stringstream text;
  text << in.rdbuf();
  return parse_table(text.str());
}

// The inverse of parse_table, which skips the "#" heading. Fields are written without escaping, so
// a tab or line end in a name must be kept out beforehand, as add does.
std::string format_table(const std::vector<Session>& table) {
  std::string out = "# id\tstate\tuser\twindow station\n";
  for (const auto& s : table) {
    out += std::to_string(s.id) + '\t' + std::string(state_name(s.state)) + '\t' + s.user + '\t' + s.win_station;
    out += '\n';
  }
  return out;
}

// Serialises read-modify-write of the table between processes; the new table
// replaces the old one by rename, so readers never see half a file.
template <class Change>
bool update(Change change) {
  // A static in a template exists once per Change type, so this mutex orders calls from the same
  // caller only. Between add, set_state and remove the file lock does the work: each call opens
  // its own descriptor, and flock excludes those even within one process.
  static std::mutex local;
  std::lock_guard g(local);
  auto file = table_file();
  // The lock is on a separate file because the rename puts a new file in the table's place, and a
  // lock on the old one would no longer guard anything.
  auto lock_path = file;
  lock_path += ".lock";
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  // Must come after the lock is taken; a table loaded earlier could miss another process's change
  // and then overwrite it.
  auto table = load();
  // A change that returns false leaves the file as it was, and update returns false too.
  bool ok = change(table);
  if (ok) {
    std::sort(table.begin(), table.end(), [](const Session& a, const Session& b) { return a.id < b.id; });
    // The temporary file sits beside the table, so the rename stays within one file system and
    // replaces the table in a single step.
    auto temp = file;
    temp += ".new";
    {
      std::ofstream out(temp, std::ios::trunc);
      out << format_table(table);
      // A failed write, for example on a full disk, shows up here and skips the rename, which
      // leaves the old table in place. The block around the stream closes it before the rename.
      ok = static_cast<bool>(out.flush());
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, file, ec);
    ok = ok && !ec;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

// Blocks handed out by the WTS functions, owned here until WTSFreeMemory.
std::mutex blocks_lock;
// Keyed by the address given to the caller, which is all that WTSFreeMemory receives. Guarded by
// blocks_lock.
std::map<void*, std::unique_ptr<std::byte[]>> blocks;

std::byte* new_block(size_t size) {
  auto block = std::make_unique<std::byte[]>(size);
  // Taken before the move; moving the unique_ptr into the map does not move the bytes, so the
  // address stays valid.
  std::byte* p = block.get();
  std::lock_guard g(blocks_lock);
  blocks.emplace(p, std::move(block));
  return p;
}

// The session a WTS call names on the local server (the only one), or none with
// the last error set.
std::optional<Session> named_session(HANDLE server, DWORD session) {
  if (server != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  // The placeholder is turned into this process's own id first. That id must be in the table as
  // well, or the call fails like one for an unknown session.
  auto found = find(session == WTS_CURRENT_SESSION ? own_session_id_from_env() : session);
  if (!found) SetLastError(ERROR_CTX_WINSTATION_NOT_FOUND);
  return found;
}

// A terminated text of at most `bytes` bytes (a byte length as the WTS calls take).
std::u16string bounded_text(const WCHAR* s, DWORD bytes) {
  if (!s) return {};
  // An odd trailing byte is dropped: 7 bytes allow 3 characters. The loop also stops at a
  // terminator, so "Hi" comes out the same for a length of 4 or 6.
  size_t n = 0, max = bytes / sizeof(WCHAR);
  while (n < max && s[n]) ++n;
  return std::u16string(s, n);
}

}  // namespace

// A value outside the enum becomes "WTSDown", so format_table writes only names that parse_state
// accepts.
std::string_view state_name(WTS_CONNECTSTATE_CLASS state) {
  auto k = static_cast<size_t>(state);
  return k < std::size(kStateNames) ? kStateNames[k] : std::string_view("WTSDown");
}

std::string current_user_name() {
  // The host account for now; the identity source of the platform takes over later.
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // name points into buf and is copied into the returned string before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "user";
}

// Tolerant by design of its loop: a line it cannot use is skipped and the rest still counts. The
// result is in ascending id order with one row per id.
std::vector<Session> parse_table(std::string_view text) {
  std::map<uint32_t, Session> by_id;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline; the rest of the text is then taken as the line and the
    // loop ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> f;
    // Empty fields are kept, so "2, state, nothing, name" split by tabs still gives four fields
    // with an empty user in the third.
    for (size_t start = 0;;) {
      auto tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (f.size() < 2 || f.size() > 4) continue;
    auto id = parse_id(f[0]);
    auto state = parse_state(f[1]);
    // WTS_CURRENT_SESSION is the placeholder for the caller's own session and could not be looked
    // up as a real id.
    if (!id || !state || *id == WTS_CURRENT_SESSION) continue;
    Session s{*id, *state, f.size() > 2 ? std::string(f[2]) : std::string(),
              f.size() > 3 ? std::string(f[3]) : std::string()};
    // When an id occurs twice, the later line wins.
    by_id[s.id] = std::move(s);
  }
  std::vector<Session> out;
  for (auto& [id, s] : by_id) out.push_back(std::move(s));
  return out;
}

std::vector<Session> list() { return load(); }

std::optional<Session> find(uint32_t id) {
  for (auto& s : load())
    if (s.id == id) return s;
  return std::nullopt;
}

// Adds a session or replaces the one with the same id; user and station must be free of tabs and
// line ends.
bool add(uint32_t id, WTS_CONNECTSTATE_CLASS state, std::string_view user, std::string_view win_station) {
  if (id == WTS_CURRENT_SESSION) return false;
  // Tabs and line ends would break the table's lines.
  auto clean = [](std::string_view s) { return s.find_first_of("\t\r\n") == std::string_view::npos; };
  if (!clean(user) || !clean(win_station)) return false;
  Session s{id, state, std::string(user),
            win_station.empty() ? "RDP-Tcp#" + std::to_string(id) : std::string(win_station)};
  return update([&](std::vector<Session>& table) {
    std::erase_if(table, [&](const Session& e) { return e.id == id; });
    table.push_back(s);
    return true;
  });
}

bool set_state(uint32_t id, WTS_CONNECTSTATE_CLASS state) {
  return update([&](std::vector<Session>& table) {
    // The comma expression assigns the state and then returns true. An unknown id falls through to
    // false, and nothing is written.
    for (auto& e : table)
      if (e.id == id) return e.state = state, true;
    return false;
  });
}

bool remove(uint32_t id) {
  return update([&](std::vector<Session>& table) { return std::erase_if(table, [&](const Session& e) { return e.id == id; }) > 0; });
}

std::vector<RecordedMessage> recorded_messages() {
  std::vector<RecordedMessage> out;
  // The keys must match those WTSSendMessageW writes. It widens its 32-bit values to int64_t, and
  // the casts here narrow them again.
  for (const auto& o : zrt::jsonl::read(messages_file())) {
    RecordedMessage m;
    m.pid = static_cast<uint32_t>(jsonl::number_of(o, "pid"));
    m.session = static_cast<uint32_t>(jsonl::number_of(o, "session"));
    m.title = to_utf16(jsonl::text_of(o, "title"));
    m.text = to_utf16(jsonl::text_of(o, "text"));
    m.style = static_cast<uint32_t>(jsonl::number_of(o, "style"));
    m.timeout = static_cast<uint32_t>(jsonl::number_of(o, "timeout"));
    m.wait = jsonl::number_of(o, "wait") != 0;
    m.response = static_cast<uint32_t>(jsonl::number_of(o, "response"));
    m.time = jsonl::text_of(o, "time");
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace zrt::sessions

using namespace zrt::sessions;

ZRT_API BOOL WTSEnumerateSessionsW(HANDLE hServer, DWORD Reserved, DWORD Version, PWTS_SESSION_INFOW* ppSessionInfo,
                                   DWORD* pCount) {
  if (!ppSessionInfo || !pCount || Reserved != 0 || Version != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *ppSessionInfo = nullptr;
  *pCount = 0;
  if (hServer != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // One snapshot serves both the size calculation and the copying, so a change to the file in
  // between cannot make them disagree.
  auto table = list();
  std::vector<std::u16string> names;
  // One block holds the array and, behind it, the names, so a single WTSFreeMemory releases both.
  // For "Services" and "Console" the names need (9 + 8) * 2 = 34 bytes after two structures.
  size_t size = table.size() * sizeof(WTS_SESSION_INFOW);
  for (const auto& s : table) {
    names.push_back(zrt::to_utf16(s.win_station));
    size += (names.back().size() + 1) * sizeof(WCHAR);
  }
  // An empty table still gets a one-byte block, so success comes with a pointer the caller can
  // free.
  std::byte* block = new_block(std::max<size_t>(size, 1));
  auto* info = reinterpret_cast<WTS_SESSION_INFOW*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + table.size() * sizeof(WTS_SESSION_INFOW));
  for (size_t k = 0; k < table.size(); ++k) {
    info[k].SessionId = table[k].id;
    info[k].State = table[k].state;
    info[k].pWinStationName = text;
    std::copy(names[k].begin(), names[k].end(), text);
    text += names[k].size();
    *text++ = 0;
  }
  *ppSessionInfo = info;
  *pCount = static_cast<DWORD>(table.size());
  return TRUE;
}

ZRT_API BOOL WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                         LPWSTR* ppBuffer, DWORD* pBytesReturned) {
  if (!ppBuffer || !pBytesReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *ppBuffer = nullptr;
  *pBytesReturned = 0;
  auto session = named_session(hServer, SessionId);
  if (!session) return FALSE;
  // Binary values and texts both leave through the LPWSTR pointer; the class asked for tells the
  // caller how to read it. The TRUE lets each case return the call directly.
  auto give = [&](const void* data, size_t size) {
    std::byte* block = new_block(size);
    std::memcpy(block, data, size);
    *ppBuffer = reinterpret_cast<LPWSTR>(block);
    *pBytesReturned = static_cast<DWORD>(size);
    return TRUE;
  };
  auto give_text = [&](const std::string& utf8) {
    std::u16string s = zrt::to_utf16(utf8);
    // The byte count includes the terminator: "Console" reports 16.
    return give(s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  };
  switch (WTSInfoClass) {
    case WTSSessionId: {
      DWORD id = session->id;
      return give(&id, sizeof id);
    }
    case WTSConnectState: {
      WTS_CONNECTSTATE_CLASS state = session->state;
      return give(&state, sizeof state);
    }
    case WTSUserName: return give_text(session->user);
    case WTSWinStationName: return give_text(session->win_station);
    case WTSDomainName: {
      // The zeroed last byte is kept out of the length passed on, so a name that fills the buffer
      // still ends.
      char host[256] = {};
      ::gethostname(host, sizeof host - 1);
      return give_text(host);
    }
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
}

ZRT_API void WTSFreeMemory(PVOID pMemory) {
  std::lock_guard g(blocks_lock);
  // Erasing destroys the block. A pointer that is not in the map, null included, has no effect.
  blocks.erase(pMemory);
}

ZRT_API DWORD WTSGetActiveConsoleSessionId() {
  // With several active sessions the lowest id wins, because parsed tables are in id order.
  for (const auto& s : list())
    if (s.state == WTSActive) return s.id;
  return 0xFFFFFFFFu;
}

ZRT_API BOOL WTSSendMessageW(HANDLE hServer, DWORD SessionId, LPWSTR pTitle, DWORD TitleLength, LPWSTR pMessage,
                             DWORD MessageLength, DWORD Style, DWORD Timeout, DWORD* pResponse, BOOL bWait) {
  if (!pResponse) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto session = named_session(hServer, SessionId);
  if (!session) return FALSE;
  // Nobody is waited for: a waiting caller gets IDOK at once, and any other gets IDASYNC.
  DWORD response = bWait ? IDOK : IDASYNC;
  bool written = zrt::jsonl::append(
      messages_file(), {{"pid", int64_t{GetCurrentProcessId()}},
                        {"session", int64_t{session->id}},
                        {"title", zrt::to_utf8(bounded_text(pTitle, TitleLength))},
                        {"text", zrt::to_utf8(bounded_text(pMessage, MessageLength))},
                        {"style", int64_t{Style}},
                        {"timeout", int64_t{Timeout}},
                        {"wait", int64_t{bWait ? 1 : 0}},
                        {"response", int64_t{response}},
                        {"time", zrt::jsonl::utc_timestamp()}});
  // The response is stored only after the log entry was written, so a failed call leaves the
  // caller's variable untouched.
  if (!written) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  *pResponse = response;
  return TRUE;
}

ZRT_API BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The own process is answered from its live environment; /proc shows the one it was started with
  // and would miss a later setenv.
  if (dwProcessId == GetCurrentProcessId()) {
    *pSessionId = own_session_id_from_env();
    return TRUE;
  }
  if (dwProcessId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto proc = std::filesystem::path("/proc") / std::to_string(dwProcessId);
  // A process that has ended but is not yet reaped is a zombie: no session any more.
  std::ifstream stat(proc / "stat");
  std::string stat_text;
  if (!stat || !std::getline(stat, stat_text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The program name stands in parentheses and may itself contain ")" or spaces, so the last ")"
  // is the one to trust. In "42 (a) b) S 1" the state letter is two characters after it.
  auto close = stat_text.rfind(')');
  if (close == std::string::npos || close + 2 >= stat_text.size() || stat_text[close + 2] == 'Z' ||
      stat_text[close + 2] == 'X') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fd = ::open((proc / "environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Lack of permission is reported as such; other failures, such as a process that ended since
    // the stat check, count as an unknown process.
    SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string env;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) env.append(buf, static_cast<size_t>(n));
  ::close(fd);
  uint32_t id = kDefaultSession;
  constexpr std::string_view kKey = "ZRT_SESSION=";
  // Entries are separated by zero bytes: in "A=1", zero, "ZRT_SESSION=0" the first ends at 3 and
  // the next starts at 4. The prefix includes "=", so a longer variable name does not match.
  for (size_t start = 0; start < env.size();) {
    auto end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    std::string_view entry(env.data() + start, end - start);
    if (entry.starts_with(kKey)) id = parse_id(entry.substr(kKey.size())).value_or(kDefaultSession);
    start = end + 1;
  }
  *pSessionId = id;
  return TRUE;
}
