// ParseBidiNotification: "bidi:Notification" and "bidi:Schema" documents.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "bidi_values.h"
#include "bidi_xml.h"
#include "cpd/text_copy.h"
#include "win/bidispl.h"
#include "win/text.h"

namespace cpdui {
namespace {

// A name's place in this table is its BIDI_TYPE number, since TypeByName returns the index:
// BIDI_INT is at 1 and BIDI_BLOB at 7. The order must not change. Twelve characters just hold
// "BIDI_STRING" and its terminator.
constexpr char16_t kTypeNames[][12] = {u"BIDI_NULL",   u"BIDI_INT",  u"BIDI_FLOAT", u"BIDI_BOOL",
                                       u"BIDI_STRING", u"BIDI_TEXT", u"BIDI_ENUM",  u"BIDI_BLOB"};

std::optional<DWORD> TypeByName(std::u16string_view name) {
  for (DWORD t = 0; t < std::size(kTypeNames); ++t)
    if (name == kTypeNames[t]) return t;
  return std::nullopt;
}

bool EqualNoCase(const std::u16string& a, const WCHAR* b) { return _wcsicmp(a.c_str(), b) == 0; }

// The text as ASCII; none when it holds anything else.
std::optional<std::string> Ascii(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

// A decimal of 32 bits: an optional sign and digits, nothing else.
std::optional<LONG> ParseDecimal(std::u16string_view text) {
  const auto ascii = Ascii(text);
  if (!ascii) return std::nullopt;
  const char* begin = ascii->c_str();
  const char* end = begin + ascii->size();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over first.
  if (begin != end && *begin == '+') ++begin;
  // Parsing into 64 bits lets a number such as 2147483648 be read and then refused by the range
  // check below, rather than wrap.
  long long value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || begin == end) return std::nullopt;
  if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max()) return std::nullopt;
  return static_cast<LONG>(value);
}

std::optional<float> ParseFloat(std::u16string_view text) {
  const auto ascii = Ascii(text);
  if (!ascii || ascii->empty()) return std::nullopt;
  float value = 0;
  const char* end = ascii->c_str() + ascii->size();
  auto [stop, error] = std::from_chars(ascii->c_str(), end, value);
  // The number must use up the whole text, so "1.5x" gives none. A leading plus is refused here,
  // unlike in ParseDecimal.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Stores a value of the record's type from its text; false when the text
// does not hold one (the record is then not made). A schema may describe a
// value without giving one; a notification must give it.
bool SetValue(BidiValue& value, std::u16string_view text, bool required) {
  if (text.empty() && !required) return true;
  switch (value.Type) {
    case BIDI_INT: {
      auto number = ParseDecimal(text);
      if (!number) return false;
      // A negative number keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
      value.Number = static_cast<DWORD>(*number);
      return true;
    }
    case BIDI_FLOAT: {
      auto number = ParseFloat(text);
      if (!number) return false;
      // Number holds the float's bits, not a converted integer: 1.0 is stored as 0x3F800000.
      std::memcpy(&value.Number, &*number, sizeof value.Number);
      return true;
    }
    // Only the exact lower-case "true" gives 1. Other text, such as "TRUE" or "1", gives 0 and
    // does not fail the record.
    case BIDI_BOOL: value.Number = text == u"true" ? 1 : 0; return true;
    case BIDI_STRING:
    case BIDI_TEXT: cpd::CopyBoundedText(text, kBidiTextChars - 1, value.Value.Text); return true;
    case BIDI_ENUM:
    case BIDI_BLOB:
      // RawSize counts bytes, not characters: "AB" gives 4. Longer text is cut at kBidiRawBytes
      // and no terminator is copied, so a reader has to go by RawSize.
      value.RawSize = static_cast<DWORD>(std::min(text.size() * sizeof(WCHAR), kBidiRawBytes));
      if (value.RawSize) std::memcpy(value.Value.Raw, text.data(), value.RawSize);
      return true;
    default: return true;  // BIDI_NULL carries nothing
  }
}

// The element's text, or its "value" attribute when it has none.
std::u16string TextOrValue(const BidiXmlNode& node) {
  std::u16string text = node.Text();
  if (text.empty()) text = node.Attribute(u"value").value_or(u"");
  return text;
}

// Walks one document and fills the document's own value array from the front. The first count_
// entries are finished records; both walks stop once full() holds.
class Parser {
 public:
  explicit Parser(BidiXmlDocument& document) : values_(document.Values()), capacity_(document.Capacity()) {}

  int count() const { return count_; }
  bool full() const { return count_ >= capacity_; }

  // <schema name="..."><BIDI_INT>256</BIDI_INT></schema> children of the root.
  void Notification(const BidiXmlNodeList& children) {
    for (long i = 0; i < children.Length() && !full(); ++i) {
      const BidiXmlNode schema = children.Item(i);
      if (!schema.IsElement() || !EqualNoCase(schema.Name(), u"schema")) continue;
      const std::optional<BidiXmlNode> data = FirstElement(schema);
      if (!data) continue;
      const auto type = TypeByName(data->Name());
      // A notification carries only these four types; an element of another type or an unknown
      // name is skipped and the walk goes on.
      if (!type || (*type != BIDI_INT && *type != BIDI_BOOL && *type != BIDI_STRING && *type != BIDI_TEXT)) continue;
      BidiValue& value = values_[count_];
      // The slot is filled in place and counted only when SetValue succeeds. After a failure the
      // next schema element reuses it, so it is cleared of what the failed one left.
      std::memset(&value, 0, sizeof value);
      cpd::CopyBoundedText(schema.Attribute(u"name").value_or(u""), kBidiSchemaChars - 1, value.SchemaPath);
      value.Type = *type;
      if (SetValue(value, data->Text(), true)) ++count_;
    }
  }

  // The schema tree below `node`: "property" and "indexedproperty" elements
  // name the dotted path, "value", "installed" and "const" elements make
  // records. The DOM bounds the depth; a path that cannot fit its field makes
  // no records below it.
  void Schema(const BidiXmlNode& node, const std::u16string& path, bool indexed) {
    const BidiXmlNodeList children = node.Children();
    for (long i = 0; i < children.Length() && !full(); ++i) {
      const BidiXmlNode child = children.Item(i);
      if (!child.IsElement()) continue;
      const std::u16string name = child.Name();
      if (name == u"property" || name == u"indexedproperty") {
        // The root's path is empty, so paths start with a dot: "Printer" gives ".Printer", and
        // "Status" inside it ".Printer.Status".
        const std::u16string inner = path + u'.' + child.Attribute(u"name").value_or(u"");
        // Once an indexedproperty is passed, everything below it counts as indexed, plain
        // properties included.
        if (inner.size() < kBidiSchemaChars) Schema(child, inner, indexed || name == u"indexedproperty");
      } else if (name == u"value" || name == u"installed" || name == u"const") {
        Record(child, name, path, indexed);
      }
    }
  }

 private:
  static std::optional<BidiXmlNode> FirstElement(const BidiXmlNode& node) {
    const BidiXmlNodeList children = node.Children();
    for (long i = 0; i < children.Length(); ++i) {
      BidiXmlNode child = children.Item(i);
      if (child.IsElement()) return child;
    }
    return std::nullopt;
  }

  void Record(const BidiXmlNode& element, const std::u16string& kind, const std::u16string& path, bool indexed) {
    std::u16string full_path = path + u':' + element.Attribute(u"name").value_or(u"");
    // The leading dot becomes the root backslash: ".Printer.Status" with the name "State" ends as
    // "\Printer.Status:State". An element directly under the root has no dot and stays ":State".
    if (full_path.front() == u'.') full_path.front() = u'\\';
    if (full_path.size() >= kBidiSchemaChars) return;  // cannot be told apart once cut

    // Built aside and copied into the array only at the end, so an early return leaves no
    // half-made entry.
    BidiValue value{};
    cpd::CopyBoundedText(full_path, kBidiSchemaChars - 1, value.SchemaPath);
    cpd::CopyBoundedText(element.Attribute(u"oid").value_or(u""), kBidiOidChars - 1, value.Oid);
    value.PrinterEvent = element.Attribute(u"drvPrinterEvent") == u"true" ? 1 : 0;
    value.DeviceIndexOrInstalled = element.Attribute(u"deviceIndex") == u"true" ? 1 : 0;
    value.IndexedProperty = indexed ? 1 : 0;
    value.RefreshInterval = kBidiMinRefreshInterval;
    if (auto interval = element.Attribute(u"refreshInterval")) {
      auto number = ParseDecimal(*interval);
      if (!number) return;
      // The comparison is signed and comes before the cast, so a negative or small interval keeps
      // the minimum instead of turning into a huge unsigned one. Text that is no decimal drops the
      // whole record.
      if (*number > static_cast<LONG>(kBidiMinRefreshInterval)) value.RefreshInterval = static_cast<DWORD>(*number);
    }
    // A missing or unknown type becomes BIDI_NULL, which keeps the record but ignores its value
    // text.
    value.Type = TypeByName(element.Attribute(u"type").value_or(u"")).value_or(BIDI_NULL);
    if (kind == u"installed") {
      // Overrides the type attribute, and has to come before SetValue, which reads the text by
      // this type.
      value.Type = BIDI_BOOL;
      value.DeviceIndexOrInstalled = 1;
    } else if (kind == u"const") {
      value.Constant1 = 1;
      value.Constant2 = 1;
    }
    const BidiXmlNodeList children = element.Children();
    // Lookups past kBidiMaxLookups are ignored; the record is still made.
    for (long i = 0; i < children.Length() && value.LookupCount < kBidiMaxLookups; ++i) {
      const BidiXmlNode lookup = children.Item(i);
      if (!lookup.IsElement() || lookup.Name() != u"lookup") continue;
      cpd::CopyBoundedText(TextOrValue(lookup), kBidiLookupChars - 1, value.Lookups[value.LookupCount++]);
    }
    if (!SetValue(value, ValueText(element), false)) return;
    // Schema checks full() before each child and a call here adds at most one record, so there is
    // room for it.
    values_[count_++] = value;
  }

  // The element's own text (lookups aside), or its "value" attribute.
  static std::u16string ValueText(const BidiXmlNode& element) {
    std::u16string text;
    const BidiXmlNodeList children = element.Children();
    for (long i = 0; i < children.Length(); ++i) {
      const BidiXmlNode child = children.Item(i);
      const DOMNodeType type = child.Type();
      // Only direct text and CDATA pieces are joined, so "5" followed by a lookup element holding
      // "Five" gives "5", not "5Five".
      if (type == NODE_TEXT || type == NODE_CDATA_SECTION) text += child.Text();
    }
    if (text.empty()) text = element.Attribute(u"value").value_or(u"");
    return text;
  }

  BidiValue* values_;
  int capacity_;
  int count_ = 0;
};

}  // namespace

// Returns the number of records and sets *values to their array. A document that does not load
// leaves *values null; one with another root name gives a count of 0.
int ParseBidiNotification(const WCHAR* xml, int capacity, BidiValue** values) {
  if (!values) return 0;
  *values = nullptr;
  BidiXmlDocument document(std::min(capacity, kBidiNotificationCapacity));
  if (!document.Load(xml)) return 0;
  Parser parser(document);
  const std::u16string root = document.RootName();
  if (root == u"bidi:Notification")
    parser.Notification(document.RootChildren());
  else if (root == u"bidi:Schema")
    parser.Schema(document.Root(), u"", false);
  *values = document.ReleaseValues();
  // The count lives in the parser, so it can still be read after the release. The parser's array
  // pointer must not be used from then on.
  return parser.count();
}

}  // namespace cpdui
