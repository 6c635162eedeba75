// The registry API over the SQLite store. Every call takes the process's store lock,
// resolves its key handle and runs in one transaction, so a change is all or nothing.
#include <unistd.h>

#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>

#include "db.h"
#include "win/registry.h"
#include "zrt/registry_changes.h"
#include "zrt/root.h"
#include "zrt/identity.h"
#include "zrt/text.h"

using zrt::reg::Failure;
using zrt::reg::Stmt;
using zrt::reg::Txn;

namespace {

// Maps the registry calls onto two SQLite tables: keys, a tree linked by parent id, and vals, the
// values of those keys, both matched by a case-folded name. An exported function typically
// converts its arguments and runs a lambda inside guard(), which holds the store lock, supplies
// the connection and turns a thrown Failure into the returned code. Inside it, resolve() turns an
// HKEY into a row id and rights through the shared handles map. Changes to an open key go through
// KeyOp and must reach commit() to take effect, while plain reads use absent() to tell a missing
// item from a deleted key.
constexpr size_t kMaxKeyName = 255;
// Counted in UTF-16 units and checked when a value is stored; a longer name in a query is simply
// not found.
constexpr size_t kMaxValueName = 16383;

uintptr_t as_int(HKEY h) { return reinterpret_cast<uintptr_t>(h); }

// Case folding for names: ASCII and Latin-1.
char16_t fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // 0xD7 is the multiplication sign, which has no lower case; folding it would make it equal to
  // the division sign at 0xF7. A letter such as 0xC9 becomes 0xE9.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

// Both the stored folded column and every lookup by name go through here. A change to the folding
// would leave rows already stored under the old form unreachable.
std::string folded(std::u16string_view name) {
  std::u16string f(name);
  for (auto& c : f) c = fold(c);
  return zrt::to_utf8(f);
}

// Null becomes an empty view, so a null subkey means the key itself and a null value name the
// value with the empty name. The view borrows the caller's string.
std::u16string_view view(LPCWSTR s) { return s ? std::u16string_view(s, zrt::u16len(s)) : std::u16string_view(); }

// "Software\App\" gives {Software, App}, and an empty path gives no parts, which callers take as
// the base key itself. A leading backslash or an empty part in the middle throws, so this must run
// inside guard().
std::vector<std::u16string> split_path(std::u16string_view path) {
  std::vector<std::u16string> parts;
  if (path.empty()) return parts;
  if (path.front() == u'\\') throw Failure{ERROR_BAD_PATHNAME};
  if (path.back() == u'\\') path.remove_suffix(1);
  while (!path.empty()) {
    auto cut = path.find(u'\\');
    auto part = path.substr(0, cut);
    if (part.empty()) throw Failure{ERROR_BAD_PATHNAME};
    if (part.size() > kMaxKeyName) throw Failure{ERROR_INVALID_PARAMETER};
    parts.emplace_back(part);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the last part would be cut
    // again forever.
    path = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
  }
  return parts;
}

// The account whose subtree HKEY_CURRENT_USER is: the process's own user.
std::u16string user_name() { return zrt::identity::user_name_of_uid(::geteuid()); }

// The generic bits lie outside KEY_ALL_ACCESS, so the first mask drops them and the lines after it
// translate them into registry rights. Other foreign bits are lost. What remains is granted as
// asked and later limits what the handle can do.
REGSAM normalize(REGSAM sam) {
  REGSAM out = sam & KEY_ALL_ACCESS;
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= KEY_ALL_ACCESS;
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  return out;
}

// A handle remembers a row id, not a path. When the key is deleted the handle stays in the map,
// and calls that check the row answer ERROR_KEY_DELETED.
struct KeyHandle {
  int64_t id;
  REGSAM access;
  // The value of root::generation() at opening. Once the current value differs, resolve() refuses
  // the handle, so its old row id is no longer used.
  uint64_t generation;
};

// Opened keys; guarded by the store lock.
std::unordered_map<uintptr_t, KeyHandle> handles;
// Counts up by 4 and is not wound back on close, so a closed handle stays invalid instead of
// naming a key opened later.
uintptr_t next_handle = 0x10000;

// Opening the same key twice gives two handles with their own rights, and closing one leaves the
// other usable.
HKEY new_handle(int64_t id, REGSAM access) {
  uintptr_t h = next_handle;
  next_handle += 4;
  handles.emplace(h, KeyHandle{id, access, zrt::root::generation()});
  return reinterpret_cast<HKEY>(h);
}

// One level of the tree: the id of the child, or -1 when no row matches. Callers test for a
// negative id.
int64_t lookup(sqlite3* db, int64_t parent, std::u16string_view name) {
  Stmt q(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  q.bind(1, parent).bind(2, folded(name));
  return q.step() ? q.integer(0) : -1;
}

// Stops with -1 at the first missing level. With no parts it returns id untouched and unverified,
// so a caller that needs the key to exist must check that itself. Each level is a separate query,
// so a longer path needs a transaction around it for a consistent answer.
int64_t walk(sqlite3* db, int64_t id, const std::vector<std::u16string>& parts) {
  for (const auto& p : parts) {
    id = lookup(db, id, p);
    if (id < 0) break;
  }
  return id;
}

bool alive(sqlite3* db, int64_t id) {
  Stmt q(db, "SELECT 1 FROM keys WHERE id = ?1");
  q.bind(1, id);
  return q.step();
}

// Inside a write transaction: the key at parts below id, created where missing.
int64_t create_path(sqlite3* db, int64_t id, const std::vector<std::u16string>& parts, bool* created) {
  for (const auto& p : parts) {
    int64_t next = lookup(db, id, p);
    if (next < 0) {
      // The name keeps the caller's spelling for enumeration, while folded serves matching. A key
      // that already exists keeps the spelling it was first created with.
      Stmt(db, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)")
          .bind(1, id)
          .bind(2, zrt::to_utf8(p))
          .bind(3, folded(p))
          .run();
      // The new row's id becomes the parent of the next level. It must be read before anything
      // else inserts on this connection, which the store lock ensures.
      next = sqlite3_last_insert_rowid(db);
      // Only ever set to true, so the caller has to start it at false.
      if (created) *created = true;
    }
    id = next;
  }
  return id;
}

int64_t ensure(sqlite3* db, int64_t root, const std::vector<std::u16string>& parts) {
  int64_t id = walk(db, root, parts);
  if (id >= 0) return id;
  // The path is looked up again inside the write transaction by create_path(), so levels another
  // process added since the first walk are reused, not duplicated. As SQLite does not nest BEGIN,
  // no other transaction may be open here.
  Txn txn(db, true);
  id = create_path(db, root, parts, nullptr);
  txn.commit();
  return id;
}

struct Target {
  int64_t id;
  REGSAM access;
  // Tells a fixed root from an opened handle; RegDeleteKeyW uses it to refuse deleting the root
  // itself.
  bool predefined;
};

// The four fixed roots are recognised by number and are not in the handles map. Resolving one of
// the last two can write to the store, as their keys are created on first use.
Target resolve(sqlite3* db, HKEY h) {
  switch (as_int(h)) {
    case 0x80000002u:
      return {zrt::reg::kMachineRoot, KEY_ALL_ACCESS, true};
    case 0x80000003u:
      return {zrt::reg::kUsersRoot, KEY_ALL_ACCESS, true};
    case 0x80000001u:
      // The current user's root is an ordinary key below the users root, so the same data is
      // reachable through both.
      return {ensure(db, zrt::reg::kUsersRoot, {user_name()}), KEY_ALL_ACCESS, true};
    case 0x80000000u:
      // Likewise an alias: a change made through this root shows under SOFTWARE\Classes of the
      // machine root.
      return {ensure(db, zrt::reg::kMachineRoot, {u"SOFTWARE", u"Classes"}), KEY_ALL_ACCESS, true};
    default:
      break;
  }
  auto it = handles.find(as_int(h));
  // An unknown or closed handle and one from an earlier generation get the same answer.
  if (it == handles.end() || it->second.generation != zrt::root::generation()) throw Failure{ERROR_INVALID_HANDLE};
  return {it->second.id, it->second.access, false};
}

// All the requested rights must be present, not just one of them. Rights of 0 always pass, which
// is how KeyOp skips the check by default.
void need(const Target& t, REGSAM rights) {
  if ((t.access & rights) != rights) throw Failure{ERROR_ACCESS_DENIED};
}

void need_alive(sqlite3* db, int64_t id) {
  if (!alive(db, id)) throw Failure{ERROR_KEY_DELETED};
}

// Says nothing about whether the key still exists; that is left to KeyOp or absent().
Target checked(sqlite3* db, HKEY h, REGSAM rights) {
  Target t = resolve(db, h);
  need(t, rights);
  return t;
}

// What a read that found nothing answers: its own code while the key exists, else
// ERROR_KEY_DELETED. Reads take no transaction of their own and check the key only
// then: a row found shows that the key was there, as a deleted key takes its
// values and subkeys with it.
LONG absent(sqlite3* db, int64_t id, LONG code) { return alive(db, id) ? code : ERROR_KEY_DELETED; }

// The key at parts below an existing key id, read as one snapshot; -1 when there
// is none (a missing key or a deleted base: see absent()).
int64_t find_path(sqlite3* db, int64_t id, const std::vector<std::u16string>& parts) {
  // A single lookup is one statement and so a snapshot by itself; two or more levels need the read
  // transaction below. With no parts the id comes back without a check that its row exists.
  if (parts.size() < 2) return parts.empty() ? id : lookup(db, id, parts.front());
  Txn txn(db, false);
  return walk(db, id, parts);
}

// The start of every change of an open key (and of a read that needs one snapshot of
// several queries): the key resolved and its rights checked, a transaction begun, and
// the key known to still exist inside it.
struct KeyOp {
  KeyOp(sqlite3* db, HKEY h, bool write, REGSAM rights = 0) : t(checked(db, h, rights)), txn(db, write) {
    // Checked only after the transaction has begun, so that another process cannot delete the key
    // between the check and the change. If this throws, the members already built are destroyed
    // and the transaction ends with them.
    need_alive(db, t.id);
  }
  // Must stay declared ahead of txn: members are initialised in this order, and resolving a root
  // may open and commit a transaction of its own.
  Target t;
  Txn txn;
};

// The boundary of the API: no exception thrown by f leaves it, and the lock is released on every
// path. Code that throws Failure relies on running inside this call.
template <class F>
LONG guard(F&& f) {
  try {
    std::lock_guard g(zrt::reg::lock());
    return f(zrt::reg::connection());
  } catch (const Failure& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// The types that get terminator handling and are converted between UTF-8 and UTF-16 by the ANSI
// calls.
bool is_string(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The size protocol shared by the query and enumeration calls. unit is the size of
// a character of the data (2 for UTF-16, 1 for ANSI). A string stored without its
// terminator is handed out with one, and sized with one, when it fits.
LONG put_data(DWORD type, std::span<const uint8_t> data, size_t unit, LPBYTE out, LPDWORD cb) {
  size_t term = 0;
  if (is_string(type) && data.size() % unit == 0) {
    // Looks at the last unit only. With unit 2, "hi" stored as 4 bytes has no zero unit at its
    // end, so term is 2 and needed is 6. Empty string data counts as unterminated and is sized as
    // one unit.
    bool terminated = data.size() >= unit;
    for (size_t i = data.size() - (terminated ? unit : 0); i < data.size(); ++i) terminated &= data[i] == 0;
    if (!terminated) term = unit;
  }
  auto needed = static_cast<DWORD>(data.size() + term);
  // No buffer means a size query, which succeeds even when cb is null too.
  if (!out) {
    if (cb) *cb = needed;
    return ERROR_SUCCESS;
  }
  if (!cb) return ERROR_INVALID_PARAMETER;
  // Compared with the stored size, not with needed: for "hi" above, a 3-byte buffer fails and
  // reports 6, while a 4-byte buffer succeeds and gets the text without a terminator.
  if (*cb < data.size()) {
    *cb = needed;
    return ERROR_MORE_DATA;
  }
  // The source pointer of empty data may be null, which memcpy does not allow even for zero bytes.
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  if (term && *cb >= needed) {
    std::memset(out + data.size(), 0, term);
    *cb = needed;
  } else {
    *cb = static_cast<DWORD>(data.size());
  }
  return ERROR_SUCCESS;
}

struct Value {
  DWORD type;
  std::vector<uint8_t> data;
};

// Checks neither rights nor the key: a missing value and a missing key both give nullopt, and the
// caller tells them apart.
std::optional<Value> read_value(sqlite3* db, int64_t key, std::u16string_view name) {
  Stmt q(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  q.bind(1, key).bind(2, folded(name));
  if (!q.step()) return std::nullopt;
  return Value{static_cast<DWORD>(q.integer(0)), q.blob(1)};
}

std::vector<uint8_t> utf16_bytes(std::u16string_view s) {
  std::vector<uint8_t> out(s.size() * 2);
  if (!s.empty()) std::memcpy(out.data(), s.data(), out.size());
  return out;
}

// An odd last byte is dropped, so 5 bytes give 2 characters. The bytes are copied, not cast,
// because the source need not be aligned for char16_t.
std::u16string bytes_utf16(std::span<const uint8_t> b) {
  std::u16string s(b.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Opens, or with create, creates the key at sub below hKey.
LONG open_key(HKEY hKey, std::u16string_view sub, REGSAM sam, PHKEY out, bool create = false,
              LPDWORD disposition = nullptr) {
  // Tested and cleared before any work, so the caller holds a null handle after every later
  // failure.
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  return guard([&](sqlite3* db) -> LONG {
    auto parts = split_path(sub);
    // No right is demanded of the parent handle for opening; creating is checked further down.
    Target t = resolve(db, hKey);
    // An existing key is opened by a read; only a missing one takes the write lock.
    int64_t id = find_path(db, t.id, parts);
    // find_path() did not query anything for an empty path, so the key is verified here before a
    // handle to it is given out.
    if (id >= 0 && parts.empty() && !alive(db, id)) return ERROR_KEY_DELETED;
    bool created = false;
    if (id < 0) {
      if (!create) return absent(db, t.id, ERROR_FILE_NOT_FOUND);
      KeyOp op(db, hKey, true);
      // Walked again under the write lock, since another process may have created the key in the
      // meantime. Then created stays false and the caller is told that the key already existed.
      id = walk(db, op.t.id, parts);
      if (id < 0) {
        // The right is needed only when a key is really going to be made; opening an existing one
        // through a create call passes without it.
        need(op.t, KEY_CREATE_SUB_KEY);
        id = create_path(db, op.t.id, parts, &created);
        op.txn.commit();
      }
    }
    *out = new_handle(id, normalize(sam));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

// RegQueryValueEx; with ansi, strings are handed out in UTF-8 and sized in bytes of it.
// One query says whether the key still exists and gives the value.
LONG query_value(HKEY hKey, std::u16string_view name, bool ansi, LPDWORD type, LPBYTE data, LPDWORD cb) {
  return guard([&](sqlite3* db) -> LONG {
    Target t = checked(db, hKey, KEY_QUERY_VALUE);
    Stmt q(db,
           "SELECT v.type, v.data FROM keys AS k LEFT JOIN vals AS v ON v.key = k.id AND v.folded = ?2 "
           "WHERE k.id = ?1");
    q.bind(1, t.id).bind(2, folded(name));
    // The left join gives a row for an existing key even without the value, so no row at all means
    // the key is gone.
    if (!q.step()) return ERROR_KEY_DELETED;
    if (q.is_null(0)) return ERROR_FILE_NOT_FOUND;
    auto value_type = static_cast<DWORD>(q.integer(0));
    auto value = q.blob_view(1);
    // Set before the buffer is judged, so the caller learns the type even with ERROR_MORE_DATA.
    if (type) *type = value_type;
    if (!ansi || !is_string(value_type)) return put_data(value_type, value, ansi ? 1 : 2, data, cb);
    // Sizes must come from the converted text: "hi" stored as 4 bytes becomes 2, and with a
    // one-byte terminator 3 are reported.
    std::string text = zrt::to_utf8(bytes_utf16(value));
    return put_data(value_type, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1, data, cb);
  });
}

void store_value(sqlite3* db, HKEY hKey, std::u16string_view name, DWORD type, std::span<const uint8_t> data) {
  if (name.size() > kMaxValueName) throw Failure{ERROR_INVALID_PARAMETER};
  KeyOp op(db, hKey, true, KEY_SET_VALUE);
  const Target& t = op.t;
  // A conflict replaces type and data but keeps the name and the row. Writing "PATH" over "Path"
  // therefore leaves the old spelling and the value's place in the enumeration.
  Stmt(db,
       "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
       "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data")
      .bind(1, t.id)
      .bind(2, zrt::to_utf8(name))
      .bind(3, folded(name))
      .bind(4, static_cast<int64_t>(type))
      .bind(5, data)
      .run();
  op.txn.commit();
}

// Ids of every key below id (not id itself), deepest last.
std::vector<int64_t> subtree(sqlite3* db, int64_t id) {
  std::vector<int64_t> ids;
  // Keys still to be expanded. A key is listed when its parent is expanded, so a parent comes
  // before its own descendants: A with children B and C, and D below B, gives B, C, D.
  std::vector<int64_t> todo{id};
  while (!todo.empty()) {
    int64_t cur = todo.back();
    todo.pop_back();
    Stmt q(db, "SELECT id FROM keys WHERE parent = ?1");
    q.bind(1, cur);
    while (q.step()) {
      ids.push_back(q.integer(0));
      todo.push_back(q.integer(0));
    }
  }
  return ids;
}

// Removes one key and its values but not its subkeys. The caller must have removed those or ruled
// them out, and must hold a write transaction so that both deletes land together.
void erase_key(sqlite3* db, int64_t id) {
  Stmt(db, "DELETE FROM vals WHERE key = ?1").bind(1, id).run();
  Stmt(db, "DELETE FROM keys WHERE id = ?1").bind(1, id).run();
}

// True for a key whose parent is 0, the top of the tree, which both delete calls refuse to remove.
// A missing row gives false.
bool is_hive(sqlite3* db, int64_t id) {
  Stmt q(db, "SELECT parent FROM keys WHERE id = ?1");
  q.bind(1, id);
  return q.step() && q.integer(0) == 0;
}

// Copies a name into a caller's buffer of *cch characters (terminator included).
LONG put_name(std::u16string_view name, LPWSTR out, LPDWORD cch) {
  if (!out || !cch) return ERROR_INVALID_PARAMETER;
  // *cch counts the terminator on the way in but not on the way out: "Run" needs 4 and reports 3.
  // When the buffer is too small, *cch is left as it was.
  if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size() * 2);
  out[name.size()] = u'\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

std::u16string from_ansi(LPCSTR s) { return s ? zrt::to_utf16(s) : std::u16string(); }

}  // namespace

ZRT_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return open_key(hKey, view(lpSubKey), samDesired, phkResult);
}

ZRT_API LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  // The converted string is a temporary that lives until open_key() returns, so the view taken of
  // it stays valid.
  return open_key(hKey, from_ansi(lpSubKey), samDesired, phkResult);
}

// This call has no rights parameter, so the handle gets full access.
ZRT_API LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return open_key(hKey, view(lpSubKey), KEY_ALL_ACCESS, phkResult);
}

// Options, class and security attributes are ignored, so a key asked for as volatile is stored
// like any other.
ZRT_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                             const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  // Null is refused here because view() would turn it into an empty path and open hKey itself, as
  // an empty string does.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return open_key(hKey, view(lpSubKey), samDesired, phkResult, true, lpdwDisposition);
}

ZRT_API LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                             const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return open_key(hKey, from_ansi(lpSubKey), samDesired, phkResult, true, lpdwDisposition);
}

ZRT_API LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return open_key(hKey, view(lpSubKey), KEY_ALL_ACCESS, phkResult, true);
}

ZRT_API LONG RegCloseKey(HKEY hKey) {
  // The fixed roots have no entry in the map; closing one succeeds and changes nothing.
  if (as_int(hKey) >= 0x80000000u && as_int(hKey) <= 0x80000003u) return ERROR_SUCCESS;
  std::lock_guard g(zrt::reg::lock());
  // The generation is not compared, so an outdated handle can still be closed. A second close
  // finds no entry and fails.
  return handles.erase(as_int(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Changes are committed by the call that makes them, so nothing is left to write and only the
// handle is checked.
ZRT_API LONG RegFlushKey(HKEY hKey) {
  return guard([&](sqlite3* db) -> LONG {
    resolve(db, hKey);
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                              LPDWORD lpcbData) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return query_value(hKey, view(lpValueName), false, lpType, lpData, lpcbData);
}

ZRT_API LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                              LPDWORD lpcbData) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return query_value(hKey, from_ansi(lpValueName), true, lpType, lpData, lpcbData);
}

ZRT_API LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                          LPDWORD pcbData) {
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  // As on Windows, asking for REG_EXPAND_SZ alone needs RRF_NOEXPAND. Strings are
  // never expanded here: an REG_EXPAND_SZ value comes back as stored.
  if ((dwFlags & RRF_RT_ANY) == RRF_RT_REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;
  // Kept because put_data() overwrites *pcbData with the size needed; clearing that many bytes on
  // failure could run past the caller's buffer.
  DWORD capacity = pcbData ? *pcbData : 0;
  LONG rc = guard([&](sqlite3* db) -> LONG {
    auto parts = split_path(view(lpSubKey));
    Target t = checked(db, hkey, KEY_QUERY_VALUE);
    int64_t id = find_path(db, t.id, parts);
    if (id < 0) return absent(db, t.id, ERROR_FILE_NOT_FOUND);
    auto v = read_value(db, id, view(lpValue));
    // The check is on the base key: if only the subkey vanished between the two reads, the answer
    // is still ERROR_FILE_NOT_FOUND.
    if (!v) return absent(db, t.id, ERROR_FILE_NOT_FOUND);
    // Indexed by the value's type number: REG_DWORD is 4 and finds its flag in slot 4. Types
    // without a flag hold 0.
    static constexpr DWORD kFilter[] = {RRF_RT_REG_NONE, RRF_RT_REG_SZ,    RRF_RT_REG_EXPAND_SZ, RRF_RT_REG_BINARY,
                                        RRF_RT_REG_DWORD, 0,               0,                    RRF_RT_REG_MULTI_SZ,
                                        0,                0,               0,                    RRF_RT_REG_QWORD};
    DWORD bit = v->type < std::size(kFilter) ? kFilter[v->type] : 0;
    // A type with bit 0 matches no flags, so it is refused even under RRF_RT_ANY.
    if (!(dwFlags & bit)) return ERROR_UNSUPPORTED_TYPE;
    if (pdwType) *pdwType = v->type;
    return put_data(v->type, v->data, 2, static_cast<LPBYTE>(pvData), pcbData);
  });
  if (rc != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData) std::memset(pvData, 0, capacity);
  return rc;
}

ZRT_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  // Null data with size 0 is allowed and stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  return guard([&](sqlite3* db) -> LONG {
    store_value(db, hKey, view(lpValueName), dwType, std::span(lpData, lpData ? cbData : 0));
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  return guard([&](sqlite3* db) -> LONG {
    std::span<const uint8_t> raw(lpData, lpData ? cbData : 0);
    std::vector<uint8_t> data(raw.begin(), raw.end());
    // Strings are stored in UTF-16 whichever call wrote them, so both query forms can read them;
    // other types keep their bytes.
    if (is_string(dwType))
      data = utf16_bytes(zrt::to_utf16(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
    store_value(db, hKey, from_ansi(lpValueName), dwType, data);
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  // Opening and storing are separate guarded calls with separate transactions, so a key created
  // here remains even if storing the value fails.
  LONG rc = open_key(hKey, view(lpSubKey), KEY_SET_VALUE, &sub, true);
  if (rc != ERROR_SUCCESS) return rc;
  auto text = view(lpData);
  // The caller's size argument is ignored: "hi" is stored as (2 + 1) * 2 = 6 bytes, terminator
  // included.
  rc = RegSetValueExW(sub, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                      static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(sub);
  return rc;
}

ZRT_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return guard([&](sqlite3* db) -> LONG {
    KeyOp op(db, hKey, true, KEY_SET_VALUE);
    const Target& t = op.t;
    Stmt(db, "DELETE FROM vals WHERE key = ?1 AND folded = ?2").bind(1, t.id).bind(2, folded(view(lpValueName))).run();
    // Counts the rows of the delete just run, so no other statement may come between. Nothing was
    // changed, and the transaction ends without a commit.
    if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
    op.txn.commit();
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                           LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return guard([&](sqlite3* db) -> LONG {
    Target t = checked(db, hKey, KEY_ENUMERATE_SUB_KEYS);
    // The index is a position in folded-name order. Deleting a key moves later ones down, so a
    // caller that deletes while enumerating should start from the highest index.
    Stmt q(db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded, id LIMIT 1 OFFSET ?2");
    q.bind(1, t.id).bind(2, static_cast<int64_t>(dwIndex));
    if (!q.step()) return absent(db, t.id, ERROR_NO_MORE_ITEMS);
    LONG rc = put_name(zrt::to_utf16(q.text(0)), lpName, lpcchName);
    if (rc != ERROR_SUCCESS) return rc;
    // Classes are not stored, so an empty one is reported; likewise the write time below is zero.
    if (lpcchClass) {
      if (lpClass && *lpcchClass) lpClass[0] = u'\0';
      *lpcchClass = 0;
    }
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{};
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                           LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return guard([&](sqlite3* db) -> LONG {
    Target t = checked(db, hKey, KEY_QUERY_VALUE);
    // Values come in row order, not by name, and overwriting one does not move it.
    Stmt q(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    q.bind(1, t.id).bind(2, static_cast<int64_t>(dwIndex));
    if (!q.step()) return absent(db, t.id, ERROR_NO_MORE_ITEMS);
    auto type = static_cast<DWORD>(q.integer(1));
    auto data = q.blob_view(2);
    if (lpType) *lpType = type;
    LONG rc = put_name(zrt::to_utf16(q.text(0)), lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS) {
      // The data size is reported even though the name did not fit, so the caller can enlarge that
      // buffer before trying again.
      if (rc == ERROR_MORE_DATA && lpcbData) put_data(type, data, 2, nullptr, lpcbData);
      return rc;
    }
    return put_data(type, data, 2, lpData, lpcbData);
  });
}

ZRT_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                              LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                              LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                              PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return guard([&](sqlite3* db) -> LONG {
    // A read transaction, so that the counts and maxima of the two queries describe the same
    // moment.
    KeyOp op(db, hKey, false, KEY_QUERY_VALUE);
    const Target& t = op.t;
    DWORD subkeys = 0, max_subkey = 0, values = 0, max_name = 0, max_data = 0;
    Stmt k(db, "SELECT name FROM keys WHERE parent = ?1");
    k.bind(1, t.id);
    while (k.step()) {
      ++subkeys;
      // In UTF-16 units without the terminator; a caller must add 1 when sizing a name buffer.
      max_subkey = std::max(max_subkey, static_cast<DWORD>(zrt::to_utf16(k.text(0)).size()));
    }
    Stmt v(db, "SELECT name, type, data FROM vals WHERE key = ?1");
    v.bind(1, t.id);
    while (v.step()) {
      ++values;
      max_name = std::max(max_name, static_cast<DWORD>(zrt::to_utf16(v.text(0)).size()));
      DWORD need_size = 0;
      // Run as a size query so that the maximum includes a terminator that put_data() would add on
      // reading.
      put_data(static_cast<DWORD>(v.integer(1)), v.blob(2), 2, nullptr, &need_size);
      max_data = std::max(max_data, need_size);
    }
    if (lpcchClass) {
      if (lpClass && *lpcchClass) lpClass[0] = u'\0';
      *lpcchClass = 0;
    }
    if (lpcSubKeys) *lpcSubKeys = subkeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = max_subkey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = max_name;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = max_data;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{};
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return guard([&](sqlite3* db) -> LONG {
    auto parts = split_path(view(lpSubKey));
    KeyOp op(db, hKey, true);
    const Target& t = op.t;
    int64_t id = walk(db, t.id, parts);
    if (id < 0) return ERROR_FILE_NOT_FOUND;
    // An empty path means the key itself. The hive test alone would not protect roots such as the
    // current user's, whose key lies below another one.
    if ((parts.empty() && t.predefined) || is_hive(db, id)) return ERROR_ACCESS_DENIED;
    // A key with subkeys is refused, as erase_key() would leave them without a parent;
    // RegDeleteTreeW is the call for those.
    if (Stmt(db, "SELECT 1 FROM keys WHERE parent = ?1").bind(1, id).step()) return ERROR_ACCESS_DENIED;
    erase_key(db, id);
    op.txn.commit();
    return ERROR_SUCCESS;
  });
}

ZRT_API LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return guard([&](sqlite3* db) -> LONG {
    auto parts = split_path(view(lpSubKey));
    KeyOp op(db, hKey, true);
    const Target& t = op.t;
    int64_t id = walk(db, t.id, parts);
    if (id < 0) return ERROR_FILE_NOT_FOUND;
    // Emptying the key in place removes its own values, hence this right; deleting a named subkey
    // does not ask for it.
    if (parts.empty()) need(t, KEY_SET_VALUE);
    // The whole list is gathered before the first delete, so no query is still walking rows that
    // are being removed.
    for (int64_t sub : subtree(db, id)) erase_key(db, sub);
    if (parts.empty()) {
      // Without a subkey the key itself stays, emptied of its values too.
      Stmt(db, "DELETE FROM vals WHERE key = ?1").bind(1, id).run();
    } else {
      // Returning before commit() also discards the subtree deletions already made in this
      // transaction.
      if (is_hive(db, id)) return ERROR_ACCESS_DENIED;
      erase_key(db, id);
    }
    op.txn.commit();
    return ERROR_SUCCESS;
  });
}

std::optional<int64_t> zrt::registry::change_count() {
  int64_t count = 0;
  LONG rc = guard([&](sqlite3* db) -> LONG {
    count = zrt::reg::change_count(db);
    return ERROR_SUCCESS;
  });
  // A failure gives nullopt, so that a count of 0 remains a real answer.
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return count;
}
