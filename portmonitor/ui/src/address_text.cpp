/*
 * Converts addresses between text and bytes, with IPv4 in the first four bytes and IPv6 in all
 * sixteen, most significant byte first. The parsers skip leading spaces, must use up the rest of
 * the text, and return nullopt for anything they refuse. The IPv6 writer shortens zeros only
 * between two written fields, because the parser refuses a gap at either end. Its output therefore
 * reads back, except for the all-zero address, which becomes empty text.
 */
#include "address_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace port_ui {
namespace {

std::u16string_view SkipBlanks(std::u16string_view text) {
  size_t i = text.find_first_not_of(u' ');
  return i == std::u16string_view::npos ? std::u16string_view() : text.substr(i);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string Widen(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

}  // namespace

std::optional<Address> ParseIpv4Address(std::u16string_view text) {
  text = SkipBlanks(text);
  if (text.size() < 7) return std::nullopt;
  Address out{};
  size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (pos >= text.size() || text[pos] != u'.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    size_t digits = 0;
    // A fourth digit is read just so that the length check can refuse it; the limit also keeps
    // value from overflowing. Leading zeros stay decimal, so "010" is 10.
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && digits < 4) {
      value = value * 10 + unsigned(text[pos] - u'0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    out[size_t(field)] = uint8_t(value);
  }
  if (pos != text.size()) return std::nullopt;
  // Refuses first fields of 0, loopback at 127, and multicast and higher ranges from 224 up.
  if (out[0] < 1 || out[0] > 223 || out[0] == 127) return std::nullopt;
  return out;
}

std::optional<Address> ParseIpv6Address(std::u16string_view text) {
  text = SkipBlanks(text);
  if (text.size() < 4) return std::nullopt;
  // Split at colons; an empty field is the gap (one allowed, not the first).
  std::vector<std::u16string_view> fields;
  size_t start = 0;
  while (true) {
    size_t colon = text.find(u':', start);
    fields.push_back(text.substr(start, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - start));
    if (colon == std::u16string_view::npos) break;
    start = colon + 1;
    if (fields.size() > 8) return std::nullopt;
  }
  if (fields.size() > 8) return std::nullopt;
  // Fields before the gap go to head and those after it to tail. "::1" and "1::" are refused,
  // since their first or last field is empty.
  std::vector<uint16_t> head, tail;
  bool gap = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto f = fields[i];
    if (f.empty()) {
      // The first field empty is no gap; a second gap is invalid.
      if (i == 0 || i == fields.size() - 1 || gap) return std::nullopt;
      gap = true;
      continue;
    }
    if (f.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char16_t c : f) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + unsigned(d);
    }
    (gap ? tail : head).push_back(uint16_t(value));
  }
  size_t present = head.size() + tail.size();
  // A gap must stand for at least one field; without one, eight fields are required.
  if (gap ? present > 7 : present != 8) return std::nullopt;
  std::vector<uint16_t> all = head;
  // For "fe80::1" head grows from one field to seven with zeros, and the single tail field makes
  // eight.
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  Address out{};
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = uint8_t(all[i] >> 8);
    out[2 * i + 1] = uint8_t(all[i] & 0xFF);
  }
  return out;
}

std::u16string Ipv4Text(const Address& a) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return Widen(buf);
}

std::u16string Ipv6Text(const Address& a) {
  if (std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; })) return {};
  unsigned f[8];
  for (size_t i = 0; i < 8; ++i) f[i] = unsigned(a[2 * i]) << 8 | a[2 * i + 1];
  // The first run of `run` zero fields with a field on both sides, longest first.
  int gap_at = -1, gap_len = 0;
  // Six is the longest run that leaves both end fields written, and a lone zero stays "0". Thus
  // fe80 with six zero fields and 1 gives "fe80::1", while 1 followed by seven zero fields gives
  // "1::0".
  for (int run = 6; run >= 2 && gap_at < 0; --run) {
    for (int s = 1; s + run <= 7; ++s) {
      bool zeros = true;
      for (int k = s; k < s + run; ++k) zeros = zeros && f[k] == 0;
      if (zeros) {
        gap_at = s;
        gap_len = run;
        break;
      }
    }
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == gap_at) {
      out += "::";
      // The loop's own increment accounts for the last skipped field.
      i += gap_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", f[i]);
    out += buf;
  }
  return Widen(out.c_str());
}

std::u16string AddressText(const Address& address, bool ipv6) { return ipv6 ? Ipv6Text(address) : Ipv4Text(address); }

uint32_t AddressNumber(const Address& a, bool ipv6) {
  size_t at = ipv6 ? 12 : 0;
  return uint32_t(a[at]) << 24 | uint32_t(a[at + 1]) << 16 | uint32_t(a[at + 2]) << 8 | a[at + 3];
}

}  // namespace port_ui
