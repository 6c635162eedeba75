/*
 * Turns flat key/value records into JSON text, one object per line, and turns such lines back into
 * maps. Writing goes from append through put_text to append_line, which opens and closes the file
 * on each call. Reading goes from read through parse_line to a Reader that walks the line once,
 * left to right. No state is kept between calls, so the file itself is the only thing callers
 * share.
 */
#include "zrt/json_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "zrt/text.h"

namespace zrt::jsonl {
namespace {

void put_text(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// A view over the line, which must outlive it. i_ is the next unread byte and never passes
// s_.size(), which the substr and the subtraction below rely on. After a failure i_ stays where
// parsing stopped.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool object(Object& out) {
    skip_space();
    if (!eat('{')) return false;
    skip_space();
    if (eat('}')) return at_end();
    for (;;) {
      std::string key;
      Value value;
      skip_space();
      if (!text(key)) return false;
      skip_space();
      if (!eat(':')) return false;
      skip_space();
      if (!scalar(value)) return false;
      // A repeated key keeps its last value.
      out[std::move(key)] = std::move(value);
      skip_space();
      // After a comma the loop demands another key, so {"a":1,} is rejected.
      if (eat(',')) continue;
      if (eat('}')) return at_end();
      return false;
    }
  }

 private:
  bool at_end() {
    skip_space();
    return i_ == s_.size();
  }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Moves i_ only on a match, so callers can try several words in turn. Near the end substr yields
  // a shorter piece, which compares unequal.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool hex4(uint32_t& v) {
    if (s_.size() - i_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    return true;
  }
  bool text(std::string& out) {
    if (!eat('"')) return false;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      switch (s_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t unit, low = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xD800 && unit < 0xDC00) {
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
          } else if (unit >= 0xDC00 && unit < 0xE000) {
            return false;
          }
          std::u16string units(1, static_cast<char16_t>(unit));
          if (low) units += static_cast<char16_t>(low);
          out += zrt::to_utf8(units);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool scalar(Value& v) {
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') return text(v.text);
    if (literal("true")) return v = Value(int64_t{1}), true;
    if (literal("false")) return v = Value(int64_t{0}), true;
    if (literal("null")) return true;
    // Integers only: 1.5 stops after the 1, and object() then fails on the dot. A number beyond
    // int64_t fails here.
    int64_t n = 0;
    auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), n);
    if (ec != std::errc() || end == s_.data() + i_) return false;
    i_ = static_cast<size_t>(end - s_.data());
    v = Value(n);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

bool append(const std::filesystem::path& file, const std::vector<Field>& fields) {
  std::string line = "{";
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) line += ',';
    put_text(line, fields[k].first);
    line += ':';
    const Value& v = fields[k].second;
    if (v.is_number) line += std::to_string(v.number);
    else put_text(line, v.text);
  }
  line += '}';
  return append_line(file, line);
}

bool append_line(const std::filesystem::path& file, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::error_code ec;
  // An error here is not thrown or returned; if the folder is really missing, open fails next.
  std::filesystem::create_directories(file.parent_path(), ec);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One write keeps the line whole when several processes append.
  ssize_t n;
  // Retried only when nothing was written. A short write is not resumed, since another process's
  // line could land in between; it returns false.
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(line.size());
}

bool parse_line(std::string_view line, Object& out) {
  // Drops fields from an earlier line; after a false result, out may hold those read before the
  // error.
  out.clear();
  return Reader(line).object(out);
}

std::vector<Object> read(const std::filesystem::path& file) {
  std::vector<Object> result;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    Object o;
    if (parse_line(line, o)) result.push_back(std::move(o));
  }
  return result;
}

std::string utc_timestamp() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go to the calendar fields and the remainder to the fraction: 5123 ms gives
  // second 5 and .123.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace zrt::jsonl
