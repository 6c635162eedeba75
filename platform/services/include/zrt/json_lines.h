// Journals of one JSON object per line, kept under the state root so that tests
// and tools read what the platform showed (messages to sessions, message boxes,
// broadcasts). Appends are one write() each, so processes may share a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define ZRT_JSONL_API __attribute__((visibility("default")))

namespace zrt::jsonl {

// A flat value: a number or a UTF-8 text (true/false read as 1/0, null as "").
struct Value {
  bool is_number = false;
  int64_t number = 0;
  std::string text;

  Value() = default;
  Value(int64_t n) : is_number(true), number(n) {}  // NOLINT: fields read naturally
  Value(std::string s) : text(std::move(s)) {}      // NOLINT
};

using Field = std::pair<std::string, Value>;
using Object = std::map<std::string, Value>;

// Appends one line holding the fields in order; false when the file cannot be written.
ZRT_JSONL_API bool append(const std::filesystem::path& file, const std::vector<Field>& fields);

// Appends one line of text (a newline is added) with one write().
ZRT_JSONL_API bool append_line(const std::filesystem::path& file, std::string_view line);

// The objects of a journal in order; a missing file is empty, malformed lines are skipped.
ZRT_JSONL_API std::vector<Object> read(const std::filesystem::path& file);

// One line parsed; false for anything but a flat object of strings, numbers and literals.
ZRT_JSONL_API bool parse_line(std::string_view line, Object& out);

// The current time in UTC, "2026-12-18T23:50:35.123Z".
ZRT_JSONL_API std::string utc_timestamp();

// Accessors with a default for a missing field or one of the other kind.
inline int64_t number_of(const Object& o, const std::string& key, int64_t fallback = 0) {
  auto it = o.find(key);
  return it != o.end() && it->second.is_number ? it->second.number : fallback;
}
inline std::string text_of(const Object& o, const std::string& key) {
  auto it = o.find(key);
  return it != o.end() && !it->second.is_number ? it->second.text : std::string();
}

}  // namespace zrt::jsonl
