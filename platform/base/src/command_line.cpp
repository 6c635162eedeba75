/*
 * Splits a Windows command line into arguments and builds one that splits back into the same
 * arguments. The first argument, the program, follows simpler rules than the rest: quotes only
 * delimit it and backslashes are plain characters. In the others, backslashes are special only in
 * front of a quote, so both directions count a run of them before deciding what it means.
 */
#include "zrt/command_line.h"

namespace zrt {
namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// The result has at least one entry; an empty line gives an empty program.
std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  const size_t n = line.size();
  // The program: no escapes in it.
  std::u16string program;
  if (i < n && line[i] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !is_space(line[i])) program += line[i++];
  }
  args.push_back(std::move(program));
  for (;;) {
    while (i < n && is_space(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_space(line[i]))) {
      size_t slashes = 0;
      while (i < n && line[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < n && line[i] == u'"') {
        arg.append(slashes / 2, u'\\');
        if (slashes % 2) {
          arg += u'"';
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, u'\\');
        if (i < n && (quoted || !is_space(line[i]))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string quote_argument(std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  size_t slashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string join_command_line(std::span<const std::u16string> arguments) {
  std::u16string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += u' ';
    // The program is never escaped, only put in quotes.
    out += i == 0 ? (arguments[0].find_first_of(u" \t") == std::u16string::npos && !arguments[0].empty()
                         ? arguments[0]
                         : u"\"" + arguments[0] + u"\"")
                  : quote_argument(arguments[i]);
  }
  return out;
}

}  // namespace zrt
