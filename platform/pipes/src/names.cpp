// Pipe names and the sockets that carry them.
#include <sys/un.h>

#include <cstdio>

#include "win/errors.h"
#include "zrt/identity.h"
#include "zrt/paths.h"
#include "zrt/pipes.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace zrt::pipes {
namespace {

constexpr std::u16string_view kPipeFolder = u"\\pipe\\";
constexpr size_t kMaxNameChars = 256;

// An empty computer comes from "\\\pipe\NAME", where the separator directly follows the two
// leading backslashes.
bool is_local_computer(std::u16string_view computer) {
  return computer.empty() || computer == u"." || zrt::paths::equal_nocase(computer, zrt::identity::computer_name());
}

}  // namespace

// For "\\.\pipe\Foo", rest is ".\pipe\Foo", the computer is "." and the name "Foo". Case is kept
// here; socket_path() folds it.
std::optional<std::u16string> pipe_name_of(std::u16string_view path, bool server, uint32_t* error) {
  auto fail = [&](uint32_t e) -> std::optional<std::u16string> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (!path.starts_with(u"\\\\")) return fail(ERROR_INVALID_NAME);
  std::u16string_view rest = path.substr(2);
  size_t slash = rest.find(u'\\');
  if (slash == std::u16string_view::npos) return fail(ERROR_BAD_NETPATH);
  std::u16string_view computer = rest.substr(0, slash);
  if (server ? computer != u"." : !is_local_computer(computer)) return fail(server ? ERROR_INVALID_NAME : ERROR_BAD_NETPATH);
  rest = rest.substr(slash);
  // The <= also refuses an empty name: "\\.\pipe\" leaves just the six characters of the folder.
  if (rest.size() <= kPipeFolder.size() || !zrt::paths::equal_nocase(rest.substr(0, kPipeFolder.size()), kPipeFolder))
    return fail(ERROR_INVALID_NAME);
  std::u16string_view name = rest.substr(kPipeFolder.size());
  if (name.size() > kMaxNameChars) return fail(ERROR_INVALID_NAME);
  return std::u16string(name);
}

std::filesystem::path socket_path(std::u16string_view pipe_name) {
  std::u16string folded;
  // Folding comes before escaping and hashing, so names differing only in case share one socket.
  for (char16_t c : pipe_name) folded += zrt::to_lower(c);
  std::string escaped;
  for (unsigned char c : zrt::to_utf8(folded)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      // Three characters and the terminator fill hex exactly. A backslash becomes "%5C" and a
      // slash "%2F", so a name cannot reach into another folder; "%" itself becomes "%25".
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  // A name never starts with a dot (no hidden file, never "." or "..").
  if (escaped.empty() || escaped[0] == '.') escaped = std::string("_") + escaped;
  auto folder = zrt::root::subdir("pipes");
  auto path = folder / escaped;
  // Strictly less leaves room for the terminating zero: with Linux's 108-byte sun_path, up to 107
  // bytes fit.
  if (path.native().size() < sizeof(sockaddr_un{}.sun_path)) return path;
  // FNV-1a of the folded name keeps long names apart within the address limit.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : zrt::to_utf8(folded)) h = (h ^ c) * 1099511628211ull;
  char hashed[24];
  // "#" would be escaped as "%23" above, so a hashed file name cannot equal an escaped one.
  std::snprintf(hashed, sizeof hashed, "#%016llx", static_cast<unsigned long long>(h));
  return folder / hashed;
}

}  // namespace zrt::pipes
