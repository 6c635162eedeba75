/*
 * Keeps an ini file as a list of lines, each with its bytes and its decoded text. parse fills that
 * list, the queries and changes find their place by classifying the text of each line again, and
 * serialize joins the bytes. No index of sections or keys is stored, so a change has only the line
 * list to keep right, but any line index from a search is stale once lines before it are inserted
 * or erased.
 */
#include "zrt/ini.h"

#include <cstring>

#include "zrt/text.h"

namespace zrt::ini {
namespace {

// The first character that is not blank decides the kind; a line that is neither blank, comment
// nor header is an Entry, with or without an equals sign.
enum class Kind { Blank, Comment, Section, Entry };

// The views point into the line given to classify, so a Parsed must not outlive that text or a
// change to it.
struct Parsed {
  Kind kind = Kind::Blank;
  std::u16string_view name;   // section name, or key
  std::u16string_view value;  // trimmed, quotes kept
  // Tells "key" from "key=", which both have an empty value, so that entries can give each back in
  // its own form.
  bool has_equals = false;
};

// The carriage return counts as blank because parse takes off just one before a line feed; further
// ones stay in the text and are trimmed here.
bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at the first equals sign only: "a = b = c" gives the name "a" and the value "b = c". A
// line "=x" is an Entry with an empty name, which the callers have to pass over.
Parsed classify(std::u16string_view line) {
  Parsed p;
  line = trim(line);
  if (line.empty()) return p;
  if (line.front() == u';') {
    p.kind = Kind::Comment;
    return p;
  }
  if (line.front() == u'[') {
    p.kind = Kind::Section;
    auto rest = line.substr(1);
    // Without a closing bracket find gives npos and the name is the rest of the line. Text after
    // the bracket is ignored, so "[ Mail ] x" is named "Mail".
    p.name = trim(rest.substr(0, rest.find(u']')));
    return p;
  }
  p.kind = Kind::Entry;
  auto eq = line.find(u'=');
  p.has_equals = eq != std::u16string_view::npos;
  p.name = trim(line.substr(0, eq));
  if (p.has_equals) p.value = trim(line.substr(eq + 1));
  return p;
}

// Folding for names: ASCII and Latin-1.
char16_t fold(char16_t c) {
  // Both ranges lie 32 below their small letters. 0xD7 is left out because it is the
  // multiplication sign, whose partner 0xF7 is the division sign. Characters outside the ranges
  // compare exactly.
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

bool same(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so names of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::u16string_view unquote(std::u16string_view v) {
  // Takes off one matching pair. The size test keeps a lone quote character from counting as both
  // its own opening and closing quote.
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// Low byte first, whatever the byte order of the host. The result holds zero bytes, so it must be
// handled by its size and not as a C string.
std::string le_bytes(std::u16string_view s) {
  std::string out(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    out[2 * i] = static_cast<char>(s[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return out;
}

// The first spelling of a name is the one kept, in file order. The scan of the whole list makes
// the cost grow with the square of the number of names.
void add_unique(std::vector<std::u16string>& list, std::u16string_view name) {
  if (name.empty()) return;  // an empty name would end a terminated list early
  for (const auto& n : list)
    if (same(n, name)) return;
  list.emplace_back(name);
}

}  // namespace

File File::parse(std::span<const uint8_t> bytes) {
  File f;
  std::u16string text;
  std::string_view narrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    f.encoding_ = Encoding::Utf16Le;
    // An odd last byte makes no unit: 7 bytes give (7 - 2) / 2 = 2 units.
    text.resize((bytes.size() - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
  } else {
    if (narrow.starts_with("\xEF\xBB\xBF")) {
      f.encoding_ = Encoding::Utf8Bom;
      narrow.remove_prefix(3);
    }
  }
  bool wide = f.encoding_ == Encoding::Utf16Le;
  size_t length = wide ? text.size() : narrow.size();
  // Line ends can be sought in the UTF-8 bytes before decoding, because the bytes of a multibyte
  // character are all 0x80 or above and never equal CR or LF.
  auto at = [&](size_t i) { return wide ? text[i] : static_cast<char16_t>(narrow[i]); };
  size_t start = 0;
  bool first_end = true;
  while (start < length) {
    size_t end = start;
    while (end < length && at(end) != u'\n') ++end;
    // The first line end sets the style for the whole file; with no line end the default CRLF
    // stays.
    if (end < length && first_end) {
      f.crlf_ = end > 0 && at(end - 1) == u'\r';
      first_end = false;
    }
    size_t stop = end;
    if (stop > start && at(stop - 1) == u'\r') --stop;
    Line line;
    if (wide) {
      line.text = text.substr(start, stop - start);
      line.raw = le_bytes(line.text);
    } else {
      // The bytes are stored as read and not encoded again from text, so they survive even where
      // decoding loses something.
      line.raw = std::string(narrow.substr(start, stop - start));
      line.text = to_utf16(line.raw);
    }
    f.lines_.push_back(std::move(line));
    // Steps over the line feed. After a final one start equals length, so "a=1\n" gives one line
    // and no empty second one.
    start = end + 1;
  }
  return f;
}

std::vector<uint8_t> File::serialize() const {
  std::string out;
  if (encoding_ == Encoding::Utf8Bom) out = "\xEF\xBB\xBF";
  if (encoding_ == Encoding::Utf16Le) out = "\xFF\xFE";
  // The ending goes after every line, the last included, so a file that ended without one gains
  // it.
  std::string ending = crlf_ ? "\r\n" : "\n";
  // For UTF-16 the ending must be two bytes per unit: CRLF becomes 0D 00 0A 00.
  if (encoding_ == Encoding::Utf16Le) ending = le_bytes(crlf_ ? u"\r\n" : u"\n");
  for (const auto& l : lines_) {
    out += l.raw;
    out += ending;
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Builds bytes and text together so that they agree. The encoding is the file's own, so a changed
// line fits among the untouched ones.
File::Line File::make_line(std::u16string text) const {
  Line l;
  l.raw = encoding_ == Encoding::Utf16Le ? le_bytes(text) : to_utf8(text);
  l.text = std::move(text);
  return l;
}

size_t File::find_section(std::u16string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto p = classify(lines_[i].text);
    if (p.kind == Kind::Section && same(p.name, section)) return i;
  }
  return std::u16string::npos;
}

// Gives the index one past the body: that of the next header of any name, or the line count for
// the last section.
size_t File::end_of(size_t header) const {
  for (size_t i = header + 1; i < lines_.size(); ++i)
    if (classify(lines_[i].text).kind == Kind::Section) return i;
  return lines_.size();
}

// Searches one section's body and gives the first match, so of two equal keys the earlier one is
// read. An empty key finds nothing.
size_t File::find_key(size_t header, std::u16string_view key) const {
  for (size_t i = header + 1, end = end_of(header); i < end; ++i) {
    auto p = classify(lines_[i].text);
    if (p.kind == Kind::Entry && !p.name.empty() && same(p.name, key)) return i;
  }
  return std::u16string::npos;
}

std::vector<std::u16string> File::sections() const {
  std::vector<std::u16string> names;
  for (const auto& l : lines_) {
    auto p = classify(l.text);
    if (p.kind == Kind::Section) add_unique(names, p.name);
  }
  return names;
}

// No section gives nullopt, while a section without keys gives an empty list.
std::optional<std::vector<std::u16string>> File::keys(std::u16string_view section) const {
  size_t h = find_section(section);
  if (h == std::u16string::npos) return std::nullopt;
  std::vector<std::u16string> names;
  for (size_t i = h + 1, end = end_of(h); i < end; ++i) {
    auto p = classify(lines_[i].text);
    if (p.kind == Kind::Entry) add_unique(names, p.name);
  }
  return names;
}

// A key without an equals sign is found and gives an empty string; nullopt is kept for a missing
// section or key.
std::optional<std::u16string> File::value(std::u16string_view section, std::u16string_view key) const {
  size_t h = find_section(section);
  if (h == std::u16string::npos) return std::nullopt;
  size_t k = find_key(h, key);
  if (k == std::u16string::npos) return std::nullopt;
  return std::u16string(unquote(classify(lines_[k].text).value));
}

// Unlike keys, this keeps repeated keys. Lines are rebuilt from the trimmed parts, so "a = b"
// comes out as "a=b".
std::optional<std::vector<std::u16string>> File::entries(std::u16string_view section) const {
  size_t h = find_section(section);
  if (h == std::u16string::npos) return std::nullopt;
  std::vector<std::u16string> out;
  for (size_t i = h + 1, end = end_of(h); i < end; ++i) {
    auto p = classify(lines_[i].text);
    if (p.kind != Kind::Entry || p.name.empty()) continue;
    std::u16string line(p.name);
    if (p.has_equals) line += u"=" + std::u16string(p.value);
    out.push_back(std::move(line));
  }
  return out;
}

void File::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  std::u16string entry = std::u16string(key) + u"=" + std::u16string(value);
  size_t h = find_section(section);
  if (h == std::u16string::npos) {
    lines_.push_back(make_line(u"[" + std::u16string(section) + u"]"));
    lines_.push_back(make_line(entry));
    return;
  }
  size_t k = find_key(h, key);
  // The old name is a view into the line being replaced; it is copied into the new text before the
  // assignment.
  if (k != std::u16string::npos) {
    // The key keeps the spelling the file has.
    lines_[k] = make_line(std::u16string(classify(lines_[k].text).name) + u"=" + std::u16string(value));
    return;
  }
  // A new key goes after the last entry, ahead of any blank lines or comments that close the
  // section. With [A], x=1, a blank line and [B], h is 0 and pos becomes 2, so the key lands
  // before the blank line.
  size_t pos = h + 1;
  for (size_t i = h + 1, end = end_of(h); i < end; ++i)
    if (classify(lines_[i].text).kind == Kind::Entry) pos = i + 1;
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(pos), make_line(entry));
}

void File::erase_key(std::u16string_view section, std::u16string_view key) {
  size_t h = find_section(section);
  if (h == std::u16string::npos) return;
  // Removes repeats too, as a later equal key would otherwise become the one read. Erasing happens
  // below the header, so h stays valid.
  for (size_t k = find_key(h, key); k != std::u16string::npos; k = find_key(h, key))
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(k));
}

void File::erase_section(std::u16string_view section) {
  // Takes every section of that name with its comments, for the same reason. Each pass erases at
  // least the header, so the loop ends.
  for (size_t h = find_section(section); h != std::u16string::npos; h = find_section(section))
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(h), lines_.begin() + static_cast<ptrdiff_t>(end_of(h)));
}

void File::replace_section(std::u16string_view section, const std::vector<std::u16string>& lines) {
  size_t h = find_section(section);
  if (h == std::u16string::npos) {
    // Taken before the push, this is the index the new header will have.
    h = lines_.size();
    lines_.push_back(make_line(u"[" + std::u16string(section) + u"]"));
  } else {
    // The header line stays with its bytes; the whole body goes, comments and blank lines
    // included.
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(h + 1), lines_.begin() + static_cast<ptrdiff_t>(end_of(h)));
  }
  std::vector<Line> body;
  for (const auto& l : lines) body.push_back(make_line(l));
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(h + 1), body.begin(), body.end());
}

// The sum is unsigned, so too many digits wrap round instead of overflowing a signed number:
// "4294967295" gives -1. Text with no digits gives 0.
int32_t parse_int(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  uint32_t value = 0;
  // The prefix is tested after the sign, so "-0x10" gives -16. "0x1F" gives 1 * 16 + 15 = 31.
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    for (i += 2; i < text.size(); ++i) {
      char16_t c = text[i];
      uint32_t d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else break;
      value = value * 16 + d;
    }
  } else {
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace zrt::ini
