// An ini file as the profile functions see it: parsed from its bytes, queried and
// changed line by line, and written back in its own encoding and line ends. Lines
// that no change touches are written back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#define ZRT_INI_API __attribute__((visibility("default")))

namespace zrt::ini {

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

class ZRT_INI_API File {
 public:
  // A new, empty file: UTF-8 without BOM, CRLF line ends.
  File() = default;
  static File parse(std::span<const uint8_t> bytes);
  std::vector<uint8_t> serialize() const;

  Encoding encoding() const { return encoding_; }
  bool crlf() const { return crlf_; }

  // Reads. Names compare without regard to case; where a section appears twice,
  // the first one is the one read (and changed).
  std::vector<std::u16string> sections() const;
  std::optional<std::vector<std::u16string>> keys(std::u16string_view section) const;
  std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
  // The "key=value" lines of a section (value as written, quotes kept).
  std::optional<std::vector<std::u16string>> entries(std::u16string_view section) const;

  // Changes.
  void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void erase_key(std::u16string_view section, std::u16string_view key);
  void erase_section(std::u16string_view section);
  void replace_section(std::u16string_view section, const std::vector<std::u16string>& lines);

 private:
  struct Line {
    std::string raw;  // the line's bytes in the file's encoding, without its line end
    std::u16string text;
  };
  Line make_line(std::u16string text) const;
  // Index of the first header of section, or npos; the body runs to end_of(index).
  size_t find_section(std::u16string_view section) const;
  size_t end_of(size_t header) const;
  size_t find_key(size_t header, std::u16string_view key) const;

  std::vector<Line> lines_;
  Encoding encoding_ = Encoding::Utf8;
  bool crlf_ = true;
};

// GetPrivateProfileInt's reading of a number: optional sign, decimal or "0x" hex,
// up to the first character that is not a digit.
ZRT_INI_API int32_t parse_int(std::u16string_view text);

}  // namespace zrt::ini
