// User and computer identity from the host, overridden per root.
#include "win/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/config.h"
#include "zrt/identity.h"
#include "zrt/text.h"

namespace {

// The host name's first label (the host name without its domain).
std::string host_label() {
  // Zero-filled, with the last byte kept back, so the name is terminated even if gethostname
  // truncates it without a terminator.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host = name;
  // "pc1.lan" gives "pc1"; without a dot, find returns npos and substr keeps the whole name.
  return host.substr(0, host.find('.'));
}

}  // namespace

namespace zrt::identity {
namespace {

// Each thread has its own override. An engaged but empty string still counts as set, since
// current_user_name tests only whether a value is present.
thread_local std::optional<std::u16string> impersonated;

std::string passwd_name(uid_t uid) {
  std::vector<char> scratch(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the uid has no entry, so found must be tested as well. The
  // strings of pw point into scratch; the name is copied into the returned string before scratch
  // is freed.
  if (::getpwuid_r(uid, &pw, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  // A uid without a usable entry is named by its decimal digits, such as "1000".
  return std::to_string(uid);
}

}  // namespace

std::u16string user_name_of_uid(uid_t uid) {
  // An empty configured name counts as absent and falls through to the passwd lookup.
  if (auto name = config::get("user." + std::to_string(uid) + ".name"); name && !name->empty())
    return to_utf16(*name);
  return to_utf16(passwd_name(uid));
}

std::u16string current_user_name() {
  if (impersonated) return *impersonated;
  return user_name_of_uid(::geteuid());
}

void set_thread_impersonation(std::optional<std::u16string> name) { impersonated = std::move(name); }
std::optional<std::u16string> thread_impersonation() { return impersonated; }

// Only a name taken from the host is upper-cased and cut to the length limit; a configured name is
// returned as it was given.
std::u16string computer_name() {
  if (auto name = config::get("computer.name"); name && !name->empty()) return to_utf16(*name);
  std::u16string name = to_utf16(host_label());
  for (auto& c : name) c = to_upper(c);
  return name.substr(0, MAX_COMPUTERNAME_LENGTH);
}

bool is_admin() { return config::get_bool("user.admin", true); }
bool is_elevated() { return config::get_bool("user.elevated", true); }

}  // namespace zrt::identity

namespace {

std::u16string dns_host_name() {
  if (auto name = zrt::config::get("computer.dns_name"); name && !name->empty()) return zrt::to_utf16(*name);
  return zrt::to_utf16(host_label());
}

std::u16string dns_domain() { return zrt::to_utf16(zrt::config::get("computer.dns_domain").value_or("")); }

// Copies `text` with its terminator into a buffer of *size units; on success
// *size counts the terminator when `count_terminator` says so.
template <class C>
BOOL answer(const std::basic_string<C>& text, C* buffer, LPDWORD size, DWORD too_small, bool count_terminator) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Sizes are in units of C, not bytes: "abc" needs 4 in either width.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  // A null buffer is a size query: it takes the same path as a short buffer, so the caller learns
  // the needed size and gets the too_small error.
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(too_small);
    return FALSE;
  }
  // c_str() guarantees a terminator after the text, so copying one unit more than size() stays in
  // bounds.
  std::memcpy(buffer, text.c_str(), needed * sizeof(C));
  *size = count_terminator ? needed : needed - 1;
  return TRUE;
}

}  // namespace

ZRT_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  return answer(zrt::identity::current_user_name(), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

ZRT_API BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  // Conversion comes before measuring, so *size counts UTF-8 bytes here, which can exceed the
  // number of UTF-16 units.
  return answer(zrt::to_utf8(zrt::identity::current_user_name()), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

ZRT_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  return answer(zrt::identity::computer_name(), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

ZRT_API BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  return answer(zrt::to_utf8(zrt::identity::computer_name()), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

ZRT_API BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, LPDWORD size) {
  std::u16string text;
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
      text = zrt::identity::computer_name();
      break;
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
      text = dns_host_name();
      break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      text = dns_domain();
      break;
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified:
      text = dns_host_name();
      // The dot is added only with a domain: "pc1" and "lan" give "pc1.lan", while an empty domain
      // leaves "pc1" without a trailing dot.
      if (auto domain = dns_domain(); !domain.empty()) text += u"." + domain;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return answer(text, buffer, size, ERROR_MORE_DATA, false);
}

ZRT_API BOOL IsUserAnAdmin() { return zrt::identity::is_admin() ? TRUE : FALSE; }
