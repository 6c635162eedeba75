// regtool: shows and edits the registry of a state root.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "win/registry.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace {

// Shows and edits registry keys and values from the command line, one command per run. main hands
// the arguments to run, which reads the options first, so that --root is in force before a Key is
// opened, and then carries out the command. Key splits a path into hive and subpath and owns the
// open handle. Data goes from text to bytes through parse_data and back through show. Registry
// results go through check, which throws Failed, and main turns that into a message and an exit
// code.
constexpr char kUsage[] =
    "usage: regtool [--root DIR] COMMAND ...\n"
    "  list KEY                         subkeys (ending in \\) and values of KEY\n"
    "  get KEY [VALUE]                  the data of VALUE (the default value without one)\n"
    "  set KEY VALUE --type TYPE DATA   store DATA; TYPE is sz, expand_sz, multi_sz\n"
    "                                   (one DATA per string), dword (decimal or 0x..)\n"
    "                                   or binary (hex bytes, blanks allowed); creates KEY\n"
    "  delete KEY [VALUE]               delete VALUE, or KEY when it has no subkeys\n"
    "  delete-tree KEY                  delete KEY and everything below it\n"
    "KEY starts with a hive: HKLM, HKCU, HKCR, HKU (or their long names), e.g.\n"
    "  regtool list HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\n"
    "The root is --root, else $ZRT_ROOT, else ~/.local/state/zrt6200.\n";

// Thrown to end the command. It does not derive from std::exception, so main needs a separate
// handler for it.
struct Failed {
  std::string message;
  // 1 stands for an operation that failed, 2 for a wrong command line.
  int code = 1;
};

std::string describe(LONG rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_KEY_DELETED:
      return "the key was deleted";
    case ERROR_BAD_PATHNAME:
      return "not a valid key path";
    case ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case ERROR_BUSY:
      return "the store is busy";
    default:
      return "error " + std::to_string(rc);
  }
}

// The registry functions return their error code directly, so no GetLastError call is needed. what
// is the key or value that the message should name.
void check(LONG rc, const std::string& what) {
  if (rc != ERROR_SUCCESS) throw Failed{what + ": " + describe(rc)};
}

// An open key; closed when it goes.
class Key {
 public:
  // Opens the key, or with create makes it when it is absent. For "HKLM\SYSTEM\X" the head is
  // "HKLM" and the subpath "SYSTEM\X".
  Key(const std::string& path, REGSAM sam, bool create) : path_(path) {
    struct Hive {
      const char* shorter;
      const char* longer;
      HKEY key;
    };
    static const Hive hives[] = {{"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                 {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                 {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                                 {"HKU", "HKEY_USERS", HKEY_USERS}};
    auto cut = path.find('\\');
    std::string head = path.substr(0, cut);
    // Without a backslash the subpath is empty and the key is the hive itself; substr with npos
    // has then taken the whole path as the head.
    std::string rest = cut == std::string::npos ? "" : path.substr(cut + 1);
    HKEY hive = nullptr;
    // The whole head is compared, without regard to case, so "hklm" is accepted and "HKLMX" is
    // not.
    for (const auto& h : hives)
      if (strcasecmp(head.c_str(), h.shorter) == 0 || strcasecmp(head.c_str(), h.longer) == 0) hive = h.key;
    if (!hive) throw Failed{path + ": does not start with HKLM, HKCU, HKCR or HKU", 2};
    sub_ = zrt::to_utf16(rest);
    // RegCreateKeyExW opens a key that already exists, so "set" works for old and new keys alike.
    LONG rc = create ? RegCreateKeyExW(hive, sub_.c_str(), 0, nullptr, 0, sam, nullptr, &key_, nullptr)
                     : RegOpenKeyExW(hive, sub_.c_str(), 0, sam, &key_);
    // If this throws, the destructor does not run, but the call has failed and there is no open
    // handle to close.
    check(rc, path);
    hive_ = hive;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would hold the same handle and close it a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  HKEY get() const { return key_; }
  // Hive and subpath are kept because keys are deleted by path from the hive, not through the open
  // handle.
  HKEY hive() const { return hive_; }
  const std::u16string& sub() const { return sub_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::u16string sub_;
  HKEY hive_ = nullptr;
  HKEY key_ = nullptr;
};

std::string type_name(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    // A type without a name here is still shown, by its number.
    default: return "type " + std::to_string(type);
  }
}

// Splits UTF-16 data at its NULs. The units a, NUL, b, NUL, NUL give "a" and "b", and the empty
// string at the end stops the loop. Single strings pass through here too, and an empty one gives
// an empty list.
std::vector<std::string> strings(const std::vector<uint8_t>& data) {
  // An odd last byte is dropped: 5 bytes make 2 units.
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    // Data stored without a final NUL is accepted, and its last string runs to the end.
    if (end == std::u16string::npos) end = text.size();
    if (end == start) break;  // the list's final terminator
    out.push_back(zrt::to_utf8(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::string hex(const std::vector<uint8_t>& data) {
  std::string out;
  // Holds a blank, two digits and the terminator.
  char b[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", data[i]);
    out += b;
  }
  return out;
}

// The data as text; multi-strings one per line when multiline.
std::string show(DWORD type, const std::vector<uint8_t>& data, bool multiline) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    auto s = strings(data);
    return s.empty() ? "" : s.front();
  }
  if (type == REG_MULTI_SZ) {
    std::string out;
    for (const auto& s : strings(data)) out += multiline ? s + "\n" : (out.empty() ? "" : " ") + ("\"" + s + "\"");
    // The last line break goes because run prints one of its own after the text.
    if (multiline && !out.empty()) out.pop_back();
    return out;
  }
  // A number of the wrong size is not forced into an integer; it falls through to the hex form
  // below.
  if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
    uint64_t v = 0;
    // Copies the bytes to the low end of v on a little-endian host, so 10 00 00 00 is shown as
    // 0x00000010 (16).
    std::memcpy(&v, data.data(), data.size());
    // The longest text is a 64-bit value: 2 + 16 + 2 + 20 + 1 = 41 characters and the terminator.
    char b[48];
    std::snprintf(b, sizeof b, type == REG_DWORD ? "0x%08llx (%llu)" : "0x%016llx (%llu)",
                  static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
    return b;
  }
  return hex(data);
}

struct Value {
  DWORD type = 0;
  std::vector<uint8_t> data;
};

Value read(const Key& key, const std::u16string& name, const std::string& label) {
  Value v;
  DWORD size = 0;
  // The first call passes no buffer and just learns the size. If the value grows before the second
  // call, that one fails and the error is reported, so the data is not cut short.
  check(RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, nullptr, &size), label);
  v.data.resize(size);
  check(RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, v.data.data(), &size), label);
  // The second call sets size to the bytes it wrote, which may be fewer than were asked for.
  v.data.resize(size);
  return v;
}

void list(const std::string& path) {
  Key key(path, KEY_READ, false);
  DWORD subkeys = 0, max_sub = 0, values = 0, max_name = 0, max_data = 0;
  // Fetches the longest name and data lengths, so that one buffer size fits each entry. Name
  // lengths do not count the terminator, hence the + 1 below.
  check(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, &max_sub, nullptr, &values, &max_name,
                         &max_data, nullptr, nullptr),
        path);
  for (DWORD i = 0;; ++i) {
    std::u16string name(max_sub + 1, u'\0');
    // Set anew in each round because the call overwrites it with the length of the name it found.
    DWORD cch = max_sub + 1;
    LONG rc = RegEnumKeyExW(key.get(), i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    check(rc, path);
    std::printf("%s\\\n", zrt::to_utf8(name.substr(0, cch)).c_str());
  }
  for (DWORD i = 0;; ++i) {
    std::u16string name(max_name + 1, u'\0');
    DWORD cch = max_name + 1;
    DWORD type = 0;
    std::vector<uint8_t> data(max_data);
    DWORD size = max_data;
    LONG rc = RegEnumValueW(key.get(), i, name.data(), &cch, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    check(rc, path);
    data.resize(size);
    // The default value has an empty name, so a label stands in for it.
    std::string shown = cch ? zrt::to_utf8(name.substr(0, cch)) : "(default)";
    // multiline is false here, which puts the strings of a multi-string side by side in quotes and
    // keeps the value on one line.
    std::printf("%s  %s  %s\n", shown.c_str(), type_name(type).c_str(), show(type, data, false).c_str());
  }
}

// Ends each item with a NUL and, for a list, adds one more. {"a", "b"} as a list makes 5 units, or
// 10 bytes, and an empty list is a single NUL.
std::vector<uint8_t> utf16_data(const std::vector<std::string>& items, bool list) {
  std::u16string text;
  for (const auto& i : items) {
    text += zrt::to_utf16(i);
    text += u'\0';
  }
  if (list) text += u'\0';
  std::vector<uint8_t> out(text.size() * 2);
  std::memcpy(out.data(), text.data(), out.size());
  return out;
}

std::vector<uint8_t> parse_data(const std::string& type, DWORD* reg_type, const std::vector<std::string>& args) {
  // Types that hold one item go through this, so a missing or extra DATA is refused as wrong
  // usage.
  auto one = [&]() -> const std::string& {
    if (args.size() != 1) throw Failed{"type " + type + " takes one DATA", 2};
    return args.front();
  };
  if (type == "sz" || type == "expand_sz") {
    *reg_type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    return utf16_data({one()}, false);
  }
  if (type == "multi_sz") {
    *reg_type = REG_MULTI_SZ;
    return utf16_data(args, true);
  }
  if (type == "dword") {
    *reg_type = REG_DWORD;
    const std::string& text = one();
    char* end = nullptr;
    // strtoull sets errno when the number is out of range but does not clear it on success, so an
    // old value would look like a failure.
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x10" and "16" both give 16.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Refuses empty text, characters after the number, and values past 32 bits: 0xFFFFFFFF passes
    // and 0x100000000 does not. The minus sign needs its own test because strtoull accepts it and
    // negates in unsigned arithmetic.
    if (text.empty() || *end || errno || v > 0xFFFFFFFFull || text[0] == '-')
      throw Failed{"not a dword: " + text, 2};
    auto d = static_cast<uint32_t>(v);
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &d, 4);
    return out;
  }
  if (type == "binary") {
    *reg_type = REG_BINARY;
    // The digits of all arguments are joined before they are paired, so "de:ad" and "be ef" make
    // four bytes. Blanks are skipped, so the output of "get" can be given back to "set". No DATA
    // at all makes an empty value.
    std::string digits;
    for (const auto& a : args)
      for (char c : a) {
        if (c == ' ' || c == ':' || c == ',') continue;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // may hold.
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw Failed{"not hex: " + a, 2};
        digits += c;
      }
    if (digits.size() % 2) throw Failed{"odd number of hex digits", 2};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2)
      out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
  }
  throw Failed{"unknown type: " + type, 2};
}

int run(std::vector<std::string> args) {
  std::optional<std::string> type;
  std::vector<std::string> pos;
  // Options may stand anywhere among the other arguments; what remains keeps its order in pos.
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--root" || a == "--type") {
      if (i + 1 >= args.size()) throw Failed{a + " needs an argument", 2};
      if (a == "--root")
        zrt::root::set(args[++i]);
      else
        type = args[++i];
      continue;
    }
    // Other words starting with a dash land here too, so a DATA such as -5 needs no quoting.
    pos.push_back(a);
  }
  if (pos.size() < 2) throw Failed{"missing command or KEY (see --help)", 2};
  const std::string& cmd = pos[0];
  const std::string& path = pos[1];
  if (cmd == "list" && pos.size() == 2) {
    list(path);
  } else if (cmd == "get" && pos.size() <= 3) {
    Key key(path, KEY_READ, false);
    std::string name = pos.size() == 3 ? pos[2] : "";
    // Without a VALUE the name is empty, which addresses the default value, and the label in error
    // messages is then the key alone.
    Value v = read(key, zrt::to_utf16(name), path + (name.empty() ? "" : " " + name));
    std::printf("%s\n", show(v.type, v.data, true).c_str());
  } else if (cmd == "set" && pos.size() >= 3) {
    DWORD reg_type = 0;
    // The data is parsed before the key is opened, because opening it creates it: a bad DATA must
    // not leave an empty new key behind.
    auto data = parse_data(type.value_or("sz"), &reg_type, std::vector<std::string>(pos.begin() + 3, pos.end()));
    Key key(path, KEY_WRITE, true);
    check(RegSetValueExW(key.get(), zrt::to_utf16(pos[2]).c_str(), 0, reg_type, data.data(),
                         static_cast<DWORD>(data.size())),
          path + " " + pos[2]);
  } else if (cmd == "delete" && pos.size() == 3) {
    Key key(path, KEY_WRITE, false);
    check(RegDeleteValueW(key.get(), zrt::to_utf16(pos[2]).c_str()), path + " " + pos[2]);
  } else if (cmd == "delete" && pos.size() == 2) {
    // Opening the key first reports a missing or wrong path; the deletion itself goes by hive and
    // subpath.
    Key key(path, KEY_READ, false);
    LONG rc = RegDeleteKeyW(key.hive(), key.sub().c_str());
    // RegDeleteKeyW does not remove a key that has subkeys and answers with access denied, so the
    // message points to the likely cause.
    if (rc == ERROR_ACCESS_DENIED) throw Failed{path + ": has subkeys (use delete-tree) or is a hive"};
    check(rc, path);
  } else if (cmd == "delete-tree" && pos.size() == 2) {
    Key key(path, KEY_READ, false);
    // "HKLM" and "HKLM\" both leave the subpath empty, and a tree deletion there would reach
    // everything in the hive.
    if (key.sub().empty()) throw Failed{path + ": a whole hive is not deleted"};
    check(RegDeleteTreeW(key.hive(), key.sub().c_str()), path);
  } else {
    throw Failed{"unknown command or wrong arguments: " + cmd + " (see --help)", 2};
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failed& f) {
    std::fprintf(stderr, "regtool: %s\n", f.message.c_str());
    return f.code;
  } catch (const std::exception& e) {
    // Catches what the libraries throw, such as a failed allocation, so that it too ends with a
    // message and code 1.
    std::fprintf(stderr, "regtool: %s\n", e.what());
    return 1;
  }
}
