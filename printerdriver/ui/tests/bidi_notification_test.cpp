// The bidi documents the driver parses: notifications and schema trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bidi_values.h"
#include "win/bidispl.h"
#include "win/memory.h"
#include "win/msxml.h"

namespace cpdui::testing {
namespace {

constexpr char16_t kOpenNotification[] = u"<bidi:Notification xmlns:bidi=\"urn:zrt6200:bidi\">";
constexpr char16_t kCloseNotification[] = u"</bidi:Notification>";

// Wraps the body in the root element of a notification, with its namespace bound.
std::u16string Notification(std::u16string_view body) {
  return kOpenNotification + std::u16string(body) + kCloseNotification;
}
std::u16string SchemaDocument(std::u16string_view body) {
  return u"<bidi:Schema xmlns:bidi=\"urn:zrt6200:bidi\">" + std::u16string(body) + u"</bidi:Schema>";
}
// Element(u"a", u"BIDI_INT", u"1") gives <Schema name="a"><BIDI_INT>1</BIDI_INT></Schema>. The
// parts go in unescaped, so they must already be valid XML text.
std::u16string Element(std::u16string_view name, std::u16string_view type, std::u16string_view value) {
  return u"<Schema name=\"" + std::u16string(name) + u"\"><" + std::u16string(type) + u">" + std::u16string(value) +
         u"</" + std::u16string(type) + u"></Schema>";
}

// Parses the text; the records (copied), with the array freed.
std::vector<BidiValue> Parse(const std::u16string& text, int capacity = kBidiNotificationCapacity) {
  BidiValue* values = nullptr;
  const int count = ParseBidiNotification(text.c_str(), capacity, &values);
  // Copied before the array is freed. The tests read paths, texts and lookups from these copies,
  // so that data has to lie inside the record itself. With a count of 0 and a null array the range
  // is empty.
  std::vector<BidiValue> out(values, values + count);
  FreeBidiValues(values);
  return out;
}

std::u16string Text(const WCHAR* text) { return std::u16string(text); }

TEST(BidiNotification, SixSchemaElementsGiveFiveRecordsFromTheProcessHeap) {
  std::u16string body;
  // Gives slots 1 to 6 the values 11 to 16, one element more than the five records expected.
  for (int i = 1; i <= 6; ++i) body += Element(u"\\Printer.Slot:" + std::u16string(1, u'0' + i), u"BIDI_INT", u"1" + std::u16string(1, u'0' + i));
  const auto text = Notification(body);
  BidiValue* values = nullptr;
  ASSERT_EQ(ParseBidiNotification(text.c_str(), kBidiNotificationCapacity, &values), 5);
  // The array is one block from the process heap, sized for five records: 11200 / 5 = 2240 bytes
  // each.
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, values), 11200u);
  for (int i = 0; i < 5; ++i) {
    // The first five elements are kept in document order, so it is Slot:6 that is dropped.
    EXPECT_EQ(Text(values[i].SchemaPath), u"\\Printer.Slot:" + std::u16string(1, u'1' + i));
    EXPECT_EQ(values[i].Type, static_cast<DWORD>(BIDI_INT));
    EXPECT_EQ(values[i].Number, 11u + i);
  }
  FreeBidiValues(values);
  // A smaller capacity cuts the same document to its first two elements.
  EXPECT_EQ(Parse(text, 2).size(), 2u);
}

TEST(BidiNotification, ValuesByTypeAndWhatMakesNoRecord) {
  const std::u16string long_name = u"\\Printer.Configuration.Paper:" + std::u16string(300, u'N');
  // Eight elements go in and four records come out. The float, the number too large, the "12x" and
  // the element called other are passed over without ending the parse. SCHEMA in capitals counts
  // as Schema, and the blanks and comment inside it do no harm.
  const auto records = Parse(Notification(
      Element(u"\\Printer.Configuration.Paper:Tray2", u"BIDI_INT", u"256") +
      Element(u"a", u"BIDI_INT", u"-7") + Element(u"b", u"BIDI_BOOL", u"true") +
      Element(u"c", u"BIDI_FLOAT", u"1.5") +          // not a type of notifications
      Element(u"d", u"BIDI_INT", u"4294967296") +     // does not fit 32 bits
      Element(u"e", u"BIDI_INT", u"12x") +
      u"<other name=\"f\"><BIDI_INT>1</BIDI_INT></other>" +
      u"<SCHEMA name=\"g\"> <!-- c --> <BIDI_TEXT>" + std::u16string(300, u'T') + u"</BIDI_TEXT></SCHEMA>"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(Text(records[0].SchemaPath), kTray2Schema);
  EXPECT_EQ(records[0].Number, 256u);
  // Number is unsigned, so a negative value is kept as its 32-bit pattern and has to be cast back.
  EXPECT_EQ(static_cast<LONG>(records[1].Number), -7);
  EXPECT_EQ(records[2].Type, static_cast<DWORD>(BIDI_BOOL));
  EXPECT_EQ(records[2].Number, 1u);
  EXPECT_EQ(Text(records[3].SchemaPath), u"g");
  EXPECT_EQ(records[3].Type, static_cast<DWORD>(BIDI_TEXT));
  // The text of 300 characters is cut to 259.
  EXPECT_EQ(Text(records[3].Value.Text), std::u16string(259, u'T'));

  // A schema name longer than its field is cut to 259 characters.
  const auto cut = Parse(Notification(Element(long_name, u"BIDI_STRING", u"x")));
  ASSERT_EQ(cut.size(), 1u);
  // In a notification the long name is cut and still makes a record, unlike a path in a schema
  // tree, which is dropped when it is too long.
  EXPECT_EQ(Text(cut[0].SchemaPath), long_name.substr(0, 259));
  EXPECT_EQ(Text(cut[0].Value.Text), u"x");
}

TEST(BidiNotification, SchemaTreeGivesDottedPathsFlagsTypesIntervalsAndLookups) {
  // Nested property names join with dots after a backslash, and the value's own name follows a
  // colon. The tree covers value, installed and const elements, an indexed property, and an
  // unknown element whose child must not show up.
  const auto records = Parse(SchemaDocument(
      u"<property name=\"Printer\">"
      u" <property name=\"Configuration\"><property name=\"Paper\">"
      u"  <value name=\"Tray1\" type=\"BIDI_INT\" oid=\"1.3.6.1.4\" refreshInterval=\"5\" drvPrinterEvent=\"true\">"
      u"   <lookup value=\"256\"/><lookup>1</lookup>256</value>"
      u"  <installed name=\"Duplex\" deviceIndex=\"true\">true</installed>"
      u" </property></property>"
      u" <indexedproperty name=\"Layout\"><const name=\"Count\" type=\"BIDI_INT\" value=\"2\" refreshInterval=\"45\"/>"
      u"  <value name=\"Name\" type=\"BIDI_STRING\">Card</value></indexedproperty>"
      u" <unknown name=\"X\"><value name=\"Hidden\" type=\"BIDI_INT\"/></unknown>"
      u"</property>"));
  // Tray1, Duplex, Count and Name, in document order; Hidden is skipped together with its unknown
  // parent.
  ASSERT_EQ(records.size(), 4u);

  const BidiValue& tray = records[0];
  EXPECT_EQ(Text(tray.SchemaPath), kTray1Schema);
  EXPECT_EQ(Text(tray.Oid), u"1.3.6.1.4");
  EXPECT_EQ(tray.Type, static_cast<DWORD>(BIDI_INT));
  // The number comes from the element's own text after the lookups; the "1" inside a lookup must
  // not run into it.
  EXPECT_EQ(tray.Number, 256u);
  // The document asks for 5 and the record holds 20, while the 45 further down is kept as it is.
  EXPECT_EQ(tray.RefreshInterval, 20u);
  EXPECT_EQ(tray.PrinterEvent, 1u);
  EXPECT_EQ(tray.DeviceIndexOrInstalled, 0u);
  EXPECT_EQ(tray.IndexedProperty, 0u);
  // A lookup may give its value as an attribute or as element text; the two here use one form
  // each.
  ASSERT_EQ(tray.LookupCount, 2u);
  EXPECT_EQ(Text(tray.Lookups[0]), u"256");
  EXPECT_EQ(Text(tray.Lookups[1]), u"1");

  const BidiValue& duplex = records[1];
  EXPECT_EQ(Text(duplex.SchemaPath), u"\\Printer.Configuration.Paper:Duplex");
  // The installed element has no type attribute and is still recorded as a boolean.
  EXPECT_EQ(duplex.Type, static_cast<DWORD>(BIDI_BOOL));
  EXPECT_EQ(duplex.DeviceIndexOrInstalled, 1u);
  EXPECT_EQ(duplex.Number, 1u);
  EXPECT_EQ(duplex.Constant1 | duplex.Constant2, 0u);

  const BidiValue& count = records[2];
  EXPECT_EQ(Text(count.SchemaPath), u"\\Printer.Layout:Count");
  // The flag comes from the enclosing indexedproperty; Tray1, under plain properties, has 0.
  EXPECT_EQ(count.IndexedProperty, 1u);
  EXPECT_EQ(count.Constant1, 1u);
  EXPECT_EQ(count.Constant2, 1u);
  // A const carries its value in an attribute, not in element text.
  EXPECT_EQ(count.Number, 2u);
  EXPECT_EQ(count.RefreshInterval, 45u);

  EXPECT_EQ(Text(records[3].Value.Text), u"Card");
  EXPECT_EQ(records[3].IndexedProperty, 1u);
}

TEST(BidiNotification, LookupsAreBoundedAndCut) {
  std::u16string lookups;
  // Ten lookups of 70 equal letters, from a to j, exceed both the number kept and the length kept.
  for (int i = 0; i < 10; ++i) lookups += u"<lookup>" + std::u16string(70, static_cast<char16_t>(u'a' + i)) + u"</lookup>";
  const auto records = Parse(SchemaDocument(u"<property name=\"P\"><value name=\"V\" type=\"BIDI_ENUM\">" + lookups +
                                            u"<![CDATA[one]]></value></property>"));
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].LookupCount, 8u);
  // Index 7 is the eighth and last one kept, the letter h, cut from 70 characters to 63.
  EXPECT_EQ(Text(records[0].Lookups[7]), std::u16string(63, u'h'));
  // An enum value is kept as raw bytes: three characters of two bytes make 6, with no terminator
  // counted.
  EXPECT_EQ(records[0].RawSize, 6u);
  EXPECT_EQ(std::memcmp(records[0].Value.Raw, u"one", 6), 0);
}

// A dotted path longer than its field makes no record and nothing is written
// past it; the rest of the tree still counts.
TEST(BidiNotification, OverLongSchemaPathsMakeNoRecord) {
  // Builds depth nested properties, with names of name_chars letters, around a single value V.
  const auto nested = [](size_t name_chars, int depth) {
    std::u16string open, close;
    for (int i = 0; i < depth; ++i) {
      open += u"<property name=\"" + std::u16string(name_chars, u'p') + u"\">";
      close += u"</property>";
    }
    return open + u"<value name=\"V\" type=\"BIDI_INT\">1</value>" + close;
  };
  // "\" + name + ":V": 259 characters fit the field, 260 do not.
  const auto fits = Parse(SchemaDocument(nested(256, 1)));
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(Text(fits[0].SchemaPath).size(), 259u);
  EXPECT_TRUE(Parse(SchemaDocument(nested(257, 1))).empty());
  // Four names of 62 make 248, and with three dots, the backslash and ":V" the path is 254
  // characters long.
  EXPECT_EQ(Text(Parse(SchemaDocument(nested(62, 4)))[0].SchemaPath).size(), 254u);
  // The same sum with names of 64 is 256 + 3 + 1 + 2 = 262, over the limit of 259.
  EXPECT_TRUE(Parse(SchemaDocument(nested(64, 4))).empty());
  // Two trees side by side: the first is far too long, and the second must start again from a
  // clean path.
  const auto rest = Parse(SchemaDocument(nested(2000, 3) + nested(3, 2)));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(Text(rest[0].SchemaPath), u"\\ppp.ppp:V");
  // Deep, not long: as deep as the document may nest.
  EXPECT_EQ(Parse(SchemaDocument(nested(1, kXmlMaxDepth - 3))).size(), 1u);
}

TEST(BidiNotification, TextThatIsNoBidiDocumentGivesNothing) {
  std::u16string deep_open, deep_close;
  // The root element comes on top of these levels, so the nesting goes past kXmlMaxDepth.
  for (int i = 0; i < kXmlMaxDepth; ++i) {
    deep_open += u"<s>";
    deep_close += u"</s>";
  }
  // Nothing at all, plain text, a root left open, a Schema left open, and a well-formed document
  // that nests too deep.
  const std::u16string cases[] = {
      u"", u"not xml", u"<bidi:Notification>", Notification(u"<Schema name=\"a\"><BIDI_INT>1</BIDI_INT>"),
      kOpenNotification + deep_open + Element(u"a", u"BIDI_INT", u"1") + deep_close + kCloseNotification,
  };
  for (const auto& text : cases) {
    // Starts from a pointer that is not null, so the check below proves that a failed parse sets
    // it to null.
    BidiValue* values = reinterpret_cast<BidiValue*>(1);
    EXPECT_EQ(ParseBidiNotification(text.c_str(), kBidiNotificationCapacity, &values), 0) << text.size();
    EXPECT_EQ(values, nullptr);
  }
  // Well-formed documents of another kind parse to no records.
  EXPECT_TRUE(Parse(u"<Notification><Schema name=\"a\"><BIDI_INT>1</BIDI_INT></Schema></Notification>").empty());
  BidiValue* values = nullptr;
  // A null text and, below, a null place for the result are both answered with 0.
  EXPECT_EQ(ParseBidiNotification(nullptr, kBidiNotificationCapacity, &values), 0);
  EXPECT_EQ(ParseBidiNotification(Notification(u"").c_str(), kBidiNotificationCapacity, nullptr), 0);
}

}  // namespace
}  // namespace cpdui::testing
