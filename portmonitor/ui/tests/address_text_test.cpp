// The address texts of the TCP/IP printer page, and the names of new USB ports.
#include <gtest/gtest.h>

#include "address_text.h"
#include "port_ui.h"
#include "zrt/text.h"

namespace port_ui {
namespace {

// Checks the conversions between address texts and byte arrays, and the port names derived from
// list items, with tables of cases. Parsed addresses go through Hex, which writes all 16 bytes as
// 32 digits, so a mismatch is readable and the bytes behind an IPv4 address are compared too. For
// rejected texts only the failure is checked. Formatted texts are compared with fixed ones, and
// those with a double colon are also parsed back.
std::u16string Hex(const Address& a) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (uint8_t b : a) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

struct Ipv4Case {
  std::u16string text;
  bool valid;
  Address expect;
};

// Leading blanks are skipped and leading zeros stay decimal: 010 gives 10, not the octal 8. Bytes
// left out of an expected array are zero, so {1} stands for 1.0.0.0.
TEST(AddressText, Ipv4Parse) {
  const Ipv4Case kCases[] = {
      {u"192.0.2.7", true, {192, 0, 2, 7}},
      {u"   10.1.2.3", true, {10, 1, 2, 3}},
      {u"1.0.0.0", true, {1}},
      {u"223.255.255.255", true, {223, 255, 255, 255}},
      {u"010.001.002.003", true, {10, 1, 2, 3}},
      {u"192.0.2.256", false, {}},   // above 255
      {u"127.0.0.2", false, {}},     // loopback
      {u"0.1.2.3", false, {}},
      {u"224.0.0.1", false, {}},     // above 223
      {u"1.2.3", false, {}},
      {u"1.2.3.4.5", false, {}},
      {u"1.2.3.4 ", false, {}},      // nothing after the fourth number
      {u"1.2.3.0004", false, {}},    // four digits
      {u"1..2.3", false, {}},
      {u"1.2.3.x", false, {}},
      {u"1.2.3.", false, {}},
      {u"", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(zrt::to_utf8(c.text));
    auto parsed = ParseIpv4Address(c.text);
    // Fatal, because the comparison below dereferences the parsed value.
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(Hex(*parsed), Hex(c.expect));
    }
  }
}

struct Ipv6Case {
  std::u16string text;
  bool valid;
  std::u16string hex;
};

// A gap may stand for a single field: 1:2:3::5:6:7:8 has seven fields and gets 0000 as the fourth.
TEST(AddressText, Ipv6Parse) {
  const Ipv6Case kCases[] = {
      {u"fe80::1", true, u"fe800000000000000000000000000001"},
      {u"  FE80::1", true, u"fe800000000000000000000000000001"},
      {u"2001:db8:0:0:0:0:0:7", true, u"20010db8000000000000000000000007"},
      {u"1:2:3:4:5:6:7:8", true, u"00010002000300040005000600070008"},
      {u"1:2:3::5:6:7:8", true, u"00010002000300000005000600070008"},
      {u"::1", false, u""},                // starts with a double colon
      {u"1:2:3:4:5:6:7", false, u""},      // seven fields without a gap
      {u"1:2:3:4:5:6:7:8:9", false, u""},  // nine fields
      {u"1::2::3", false, u""},            // two gaps
      {u"1:2:3:4::5:6:7:8", false, u""},   // a gap with eight fields
      {u"12345::1", false, u""},           // five digits
      {u"fe80::g", false, u""},
      {u"fe8", false, u""},                // under four characters
      {u"1:2:3:4:5:6:7:", false, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(zrt::to_utf8(c.text));
    auto parsed = ParseIpv6Address(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(Hex(*parsed), c.hex);
    }
  }
}

// Stores each field high byte first, 0xfe80 as fe, 80. At most eight fields may be passed; they
// fill the 16 bytes.
Address Fields(std::initializer_list<uint16_t> fields) {
  Address a{};
  size_t i = 0;
  for (uint16_t f : fields) {
    a[i++] = uint8_t(f >> 8);
    a[i++] = uint8_t(f);
  }
  return a;
}

// Of two equal runs the first is shortened, but a longer later run wins: 1:0:0:1:0:0:0:1 gives
// 1:0:0:1::1. A single zero field stays 0.
TEST(AddressText, Ipv6TextWritesTheFirstLongestInnerZeroRun) {
  const std::pair<Address, std::u16string> kCases[] = {
      {Fields({1, 0, 0, 1, 0, 0, 0, 1}), u"1:0:0:1::1"},
      {Fields({0xfe80, 0, 0, 0, 0, 0, 0, 1}), u"fe80::1"},
      {Fields({1, 0, 0, 2, 0, 0, 3, 4}), u"1::2:0:0:3:4"},
      {Fields({0, 0, 0, 0, 0, 0, 0, 1}), u"0::1"},  // the run needs a field before it
      {Fields({1, 0, 2, 0, 3, 0, 4, 0}), u"1:0:2:0:3:0:4:0"},
      {Fields({0x2001, 0xdb8, 0xABCD, 1, 2, 3, 4, 5}), u"2001:db8:abcd:1:2:3:4:5"},
      {Address{}, u""},
  };
  for (const auto& [address, text] : kCases) {
    EXPECT_EQ(Ipv6Text(address), text);
    if (!text.empty() && text.find(u"::") != std::u16string::npos) {
      auto back = ParseIpv6Address(text);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, address);
    }
  }
  EXPECT_EQ(Ipv4Text({192, 0, 2, 7}), u"192.0.2.7");
}

TEST(AddressText, ItemNumbers) {
  // The number is read high byte first, from the first four bytes for IPv4 and from the last four
  // for IPv6.
  EXPECT_EQ(AddressNumber({127, 0, 0, 2}, false), 0x7F000002u);
  EXPECT_EQ(AddressNumber(Fields({0xfe80, 0, 0, 0, 0, 0, 0xc0a8, 0x0102}), true), 0xC0A80102u);
  EXPECT_EQ(AddressNumber(Address{}, true), 0u);
}

// The item's last two characters are appended, and the third last unless it is a blank, which
// keeps the U of U15. ABCDEFGHIJKLMNOPQRS stops after 16 characters at P, then gets U3. AB is too
// short for a suffix.
TEST(UsbPortName, DerivedFromTheItem) {
  const std::pair<std::u16string, std::u16string> kCases[] = {
      {u"ZRT6200          U1", u"ZRT6200U1"},
      {u"ZRT6200          U15", u"ZRT6200U15"},
      {u"ZRT-6200 Plus    U2", u"ZRT6200U2"},   // letters and digits up to the first blank
      {u"ABCDEFGHIJKLMNOPQRS U3", u"ABCDEFGHIJKLMNOPU3"},  // within the first 16
      {u"AB", u"AB"},
  };
  for (const auto& [item, name] : kCases) EXPECT_EQ(DerivePortName(item), name);
}

}  // namespace
}  // namespace port_ui
