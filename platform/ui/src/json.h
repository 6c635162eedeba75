// A small JSON writer for the automation's dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zrt/text.h"

namespace zrt::ui {

// Builds JSON text by appending: Json collects the members of one object in body, str adds the
// braces, and json_array joins items into a list. UTF-16 text becomes UTF-8 before quoting.
std::string json_quote(std::string_view s);
inline std::string json_quote(std::u16string_view s) { return json_quote(zrt::to_utf8(s)); }

// One object, its fields in order.
struct Json {
  std::string body;
  // The value must already be JSON, as only the key is quoted here. Repeated keys are both kept.
  void raw(std::string_view key, std::string_view value) {
    if (!body.empty()) body += ',';
    body += json_quote(key);
    body += ':';
    body += value;
  }
  void text(std::string_view key, std::string_view v) { raw(key, json_quote(v)); }
  void text(std::string_view key, std::u16string_view v) { raw(key, json_quote(v)); }
  void number(std::string_view key, int64_t v) { raw(key, std::to_string(v)); }
  void flag(std::string_view key, bool v) { raw(key, v ? "true" : "false"); }
  std::string str() const { return "{" + body + "}"; }
};

// Items must already be JSON; no items give "[]".
inline std::string json_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

}  // namespace zrt::ui
