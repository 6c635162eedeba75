/*
 * Turns the JSON text of a card layout into a Layout and later loads the pictures it names.
 * ParseLayout works down from the document to its sides, their elements and the encoding; the
 * readers it calls check types, ranges and combinations and give up through Fail, which throws.
 * ParseLayout catches that and returns nothing, with a message that names the setting at fault.
 * Parsing only records image paths, so LoadLayoutImages has to run on the parsed layout before any
 * pixels are there. The passes and track texts are worked out on request from the checked fields.
 */
#include "layout.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "zrt/text.h"

namespace cardprint {
namespace {

using json = nlohmann::json;

// A type of its own lets ParseLayout catch refused settings separately from JSON errors, while
// other exceptions, such as failed allocations, pass through to its caller.
struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The place is a path into the document, such as "layout.front.elements[2].width", which the
// readers extend as they go down.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw LayoutError(where + ": " + what); }

// Coordinates may reach off the card (the driver clips); sizes are bounded so
// that nothing asks the engine for absurd areas.
constexpr int kMaxCoordinate = 10000;
constexpr int kMaxTextSize = 664;
constexpr int kMaxLineWidth = 100;
// Applied by ReadLayoutFile only; text handed straight to ParseLayout is not measured.
constexpr size_t kMaxLayoutBytes = 1024 * 1024;

// Magnetic track lengths in characters, tracks 1 to 3.
constexpr size_t kTrackLimit[3] = {76, 37, 104};

// Refusing unknown names means that a misspelt "widht" is reported instead of silently leaving the
// default in force. It is also the check that the value is an object, so the readers call it
// before they look up settings.
void OnlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> keys) {
  if (!object.is_object()) Fail(where, "must be an object");
  const std::set<std::string> allowed(keys.begin(), keys.end());
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!allowed.count(it.key())) Fail(where + "." + it.key(), "unknown setting");
}

// The fallback is not held to the range. Callers use this: an image width has the range from 1 and
// the fallback 0, so 0 can only mean that it was left out.
int Int(const json& object, const char* key, const std::string& where, int low, int high, int fallback) {
  if (!object.contains(key)) return fallback;
  // Looking up a missing key in a const object is not allowed in this JSON library, so the
  // contains test must come first here and in the other helpers.
  const json& v = object[key];
  // A number written as 5.0 counts as a fraction and is refused too.
  if (!v.is_number_integer()) Fail(where + "." + key, "must be a whole number");
  // Taken as 64 bits so that 3000000000 reaches the range test unchanged and is refused, not cut
  // down to an int first.
  const auto n = v.get<int64_t>();
  if (n < low || n > high) Fail(where + "." + key, "must be from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(n);
}

int RequiredInt(const json& object, const char* key, const std::string& where, int low, int high) {
  if (!object.contains(key)) Fail(where + "." + key, "is required");
  // The key is known to exist here, so the fallback of 0 is never used.
  return Int(object, key, where, low, high, 0);
}

bool Bool(const json& object, const char* key, const std::string& where, bool fallback) {
  if (!object.contains(key)) return fallback;
  if (!object[key].is_boolean()) Fail(where + "." + key, "must be true or false");
  return object[key].get<bool>();
}

std::string String(const json& object, const char* key, const std::string& where, const std::string& fallback) {
  if (!object.contains(key)) return fallback;
  if (!object[key].is_string()) Fail(where + "." + key, "must be a text");
  return object[key].get<std::string>();
}

// "#RRGGBB" as a COLORREF.
std::optional<uint32_t> Color(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key)) return std::nullopt;
  const std::string text = String(object, key, where, "");
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint32_t rgb = 0;
  bool ok = text.size() == 7 && text[0] == '#';
  // The loop stops as soon as ok is false, so a text of the wrong length is never indexed.
  for (size_t i = 1; ok && i < 7; ++i) {
    const int h = hex(text[i]);
    ok = h >= 0;
    // A bad digit mixes -1 into rgb, which does no harm because ok is already false and Fail
    // discards the value.
    rgb = rgb << 4 | static_cast<uint32_t>(h);
  }
  if (!ok) Fail(where + "." + key, "must be a colour \"#RRGGBB\"");
  // A COLORREF keeps red in the lowest byte, so red and blue change places: "#FF8000" is read as
  // 0xFF8000 and returned as 0x0080FF.
  return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

template <class T>
T Choice(const json& object, const char* key, const std::string& where,
         std::initializer_list<std::pair<const char*, T>> choices, T fallback) {
  if (!object.contains(key)) return fallback;
  const std::string text = String(object, key, where, "");
  std::string names;
  // The comparison is exact, including upper and lower case. The names passed over are collected
  // on the way, so after a full round without a match the message lists every choice.
  for (const auto& [name, value] : choices) {
    if (text == name) return value;
    names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
  }
  Fail(where + "." + key, "must be one of " + names);
}

std::u16string Utf16(const std::string& text, const std::string& where) {
  std::u16string out = zrt::to_utf16(text);
  // JSON can carry a NUL as an escape, and any use of the text as a NUL-terminated string would
  // end there.
  if (out.find(u'\0') != std::u16string::npos) Fail(where, "must not contain a NUL character");
  return out;
}

// The side must already have its panel and separate flags read, because the pass of an element is
// checked against them.
Element ReadElement(const json& e, const std::string& where, const std::filesystem::path& base, const SideLayout& side) {
  // Tested here because the pass and type are read before OnlyKeys runs; which settings are
  // allowed depends on the type.
  if (!e.is_object()) Fail(where, "must be an object");
  Element out;
  out.pass = Choice<Pass>(e, "pass", where, {{"main", Pass::Main}, {"k", Pass::K}, {"uv", Pass::Uv}}, Pass::Main);
  if (out.pass == Pass::K && !side.separate_k) Fail(where + ".pass", "\"k\" needs the side's separate_k");
  if (out.pass == Pass::Uv && !side.separate_uv) Fail(where + ".pass", "\"uv\" needs the side's separate_uv");
  // A missing type gives an empty text, which matches no branch and ends in the message at the
  // bottom.
  const std::string type = String(e, "type", where, "");
  const int c = kMaxCoordinate;
  if (type == "image") {
    OnlyKeys(e, where, {"type", "pass", "file", "x", "y", "width", "height"});
    ImageElement img;
    const std::string file = String(e, "file", where, "");
    if (file.empty()) Fail(where + ".file", "is required");
    // A relative name is taken from the base folder, not from the working directory. The file is
    // not opened here.
    img.file = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
    img.x = Int(e, "x", where, -c, c, 0);
    img.y = Int(e, "y", where, -c, c, 0);
    // A width or height left out stays 0, which no written value can be.
    img.width = Int(e, "width", where, 1, c, 0);
    img.height = Int(e, "height", where, 1, c, 0);
    out.what = std::move(img);
  } else if (type == "text") {
    OnlyKeys(e, where, {"type", "pass", "text", "x", "y", "font", "size", "bold", "italic", "color"});
    TextElement t;
    if (!e.contains("text")) Fail(where + ".text", "is required");
    t.text = Utf16(String(e, "text", where, ""), where + ".text");
    if (t.text.empty()) Fail(where + ".text", "must not be empty");
    t.x = Int(e, "x", where, -c, c, 0);
    t.y = Int(e, "y", where, -c, c, 0);
    t.font = Utf16(String(e, "font", where, "DejaVu Sans"), where + ".font");
    // Counted after conversion, in UTF-16 units: 31 is the longest accepted, and a character that
    // needs a surrogate pair counts as two.
    if (t.font.size() >= 32) Fail(where + ".font", "must be shorter than 32 characters");
    // The fallback is the default that TextElement itself carries.
    t.size = Int(e, "size", where, 1, kMaxTextSize, t.size);
    t.bold = Bool(e, "bold", where, false);
    t.italic = Bool(e, "italic", where, false);
    t.color = Color(e, "color", where).value_or(0);
    out.what = std::move(t);
  } else if (type == "rect") {
    OnlyKeys(e, where, {"type", "pass", "x", "y", "width", "height", "fill", "outline", "line_width"});
    RectElement r;
    r.x = Int(e, "x", where, -c, c, 0);
    r.y = Int(e, "y", where, -c, c, 0);
    // Unlike an image, a rectangle has no size of its own to fall back on, so both sides must be
    // given.
    r.width = RequiredInt(e, "width", where, 1, c);
    r.height = RequiredInt(e, "height", where, 1, c);
    // Both colours stay optional values, so that black, which is 0, differs from no colour at all.
    r.fill = Color(e, "fill", where);
    r.outline = Color(e, "outline", where);
    r.line_width = Int(e, "line_width", where, 1, kMaxLineWidth, 1);
    if (!r.fill && !r.outline) Fail(where, "a rectangle needs a fill or an outline colour");
    out.what = r;
  } else {
    Fail(where + ".type", "must be \"image\", \"text\" or \"rect\"");
  }
  return out;
}

// The panel and flags are read before the elements, since ReadElement relies on them; moving the
// element loop up would refuse valid "k" and "uv" passes.
SideLayout ReadSide(const json& s, const std::string& where, const std::filesystem::path& base) {
  OnlyKeys(s, where, {"panel", "separate_k", "separate_uv", "black", "elements"});
  SideLayout side;
  // A panel with UV has the value of the same panel without it plus 16: YMCK is 3 and YMCK+UV is
  // 19. The checks below depend on these numbers. YMCK is the default.
  side.panel_mode = Choice<uint8_t>(
      s, "panel", where, {{"YMC", 1}, {"K", 2}, {"YMCK", 3}, {"YMC+UV", 17}, {"K+UV", 18}, {"YMCK+UV", 19}}, 3);
  side.separate_k = Bool(s, "separate_k", where, false);
  side.separate_uv = Bool(s, "separate_uv", where, false);
  // A separate K pass needs a panel with both colour and K, so K alone (2) and K+UV (18) are
  // refused as well.
  if (side.separate_k && side.panel_mode != 3 && side.panel_mode != 19)
    Fail(where + ".separate_k", "needs the panel \"YMCK\" or \"YMCK+UV\"");
  // The values with UV are 17, 18 and 19, so one comparison covers them.
  if (side.separate_uv && side.panel_mode < 17) Fail(where + ".separate_uv", "needs a panel with UV");
  // Without the setting this is 0, which the check below takes as no black mode chosen.
  side.black_mode = Choice<uint8_t>(
      s, "black", where, {{"text", 16}, {"text-over-colour", 17}, {"all", 32}, {"all-over-colour", 33}}, 0);
  if (side.black_mode && side.separate_k) Fail(where + ".black", "does not apply with separate_k");
  if (s.contains("elements")) {
    // Elements are stored in the order of the list, and each gets its index in the path for
    // messages.
    const json& list = s["elements"];
    if (!list.is_array()) Fail(where + ".elements", "must be a list");
    for (size_t i = 0; i < list.size(); ++i)
      side.elements.push_back(ReadElement(list[i], where + ".elements[" + std::to_string(i) + "]", base, side));
  }
  return side;
}

EncodingLayout ReadEncoding(const json& e, const std::string& where) {
  OnlyKeys(e, where, {"magnetic", "turn_after_magnetic", "ic", "turn_after_ic", "inline", "tracks"});
  EncodingLayout enc;
  enc.magnetic = Bool(e, "magnetic", where, false);
  enc.turn_after_magnetic = Bool(e, "turn_after_magnetic", where, false);
  // "both" is the sum of the other two, 16 + 32 = 48. "none" gives the same 0 as leaving the
  // setting out, so turn_after_ic is refused with either.
  enc.ic = Choice<uint8_t>(e, "ic", where, {{"none", 0}, {"contact", 16}, {"contactless", 32}, {"both", 48}}, 0);
  enc.turn_after_ic = Bool(e, "turn_after_ic", where, false);
  // Selects the form that track_texts writes; without the setting it is 1.
  enc.inline_syntax = static_cast<uint8_t>(Int(e, "inline", where, 1, 3, 1));
  if (enc.turn_after_magnetic && !enc.magnetic) Fail(where + ".turn_after_magnetic", "needs magnetic encoding");
  if (enc.turn_after_ic && !enc.ic) Fail(where + ".turn_after_ic", "needs IC encoding");
  if (e.contains("tracks")) {
    const json& t = e["tracks"];
    const std::string at = where + ".tracks";
    OnlyKeys(t, at, {"1", "2", "3"});
    // Refused even when the tracks object is empty, so a layout cannot name tracks and leave
    // magnetic encoding off.
    if (!enc.magnetic) Fail(at, "need \"magnetic\": true");
    for (int i = 0; i < 3; ++i) {
      const std::string key = std::to_string(i + 1);
      std::string data = String(t, key.c_str(), at, "");
      // The driver sends each character's low byte: only printable ASCII survives.
      for (char ch : data)
        if (ch < 0x20 || ch > 0x7E) Fail(at + "." + key, "holds a character other than printable ASCII");
      // The loop above has left only ASCII, so bytes and characters are the same count here: track
      // 2 takes 37 and refuses 38.
      if (data.size() > kTrackLimit[i])
        Fail(at + "." + key, "holds more than " + std::to_string(kTrackLimit[i]) + " characters");
      // String gives an empty text both for a missing key and for "". Only the written one is an
      // error; a missing track stays empty and track_texts skips it.
      if (t.contains(key) && data.empty()) Fail(at + "." + key, "must not be empty");
      enc.tracks[i] = std::move(data);
    }
  }
  return enc;
}

}  // namespace

// Main is always there and comes first, then K, then UV. ReadElement admits "k" and "uv" elements
// only where the matching flag is set, so each element of a parsed side belongs to a pass listed
// here.
std::vector<Pass> SideLayout::passes() const {
  std::vector<Pass> out{Pass::Main};
  if (separate_k) out.push_back(Pass::K);
  if (separate_uv) out.push_back(Pass::Uv);
  return out;
}

// Gives one text per track that holds data, in track order, so the result can be shorter than
// three and is empty when no track is set.
std::vector<std::u16string> EncodingLayout::track_texts() const {
  std::vector<std::u16string> out;
  for (int i = 0; i < 3; ++i) {
    if (tracks[i].empty()) continue;
    const std::u16string data = zrt::to_utf16(tracks[i]);
    const char16_t digit = static_cast<char16_t>(u'1' + i);
    // For track 2 holding "123", form 1 gives "~?2123", form 2 gives "~2;123?" and form 3 gives
    // "~2=123".
    switch (inline_syntax) {
      case 2:  // start and end sentinels: "%" ... "?" on track 1, ";" ... "?" on tracks 2 and 3
        out.push_back(std::u16string(u"~") + digit + (i == 0 ? u'%' : u';') + data + u'?');
        break;
      case 3:
        out.push_back(std::u16string(u"~") + digit + u'=' + data);
        break;
      default:
        out.push_back(std::u16string(u"~?") + digit + data);
        break;
    }
  }
  return out;
}

std::optional<Layout> ParseLayout(std::string_view text, const std::filesystem::path& base_dir, std::string& error) {
  try {
    // Throws on malformed text, which is why it stands inside the try block. The whole layout is
    // built locally, so a failure later on hands out nothing half filled.
    const json doc = json::parse(text);
    OnlyKeys(doc, "layout", {"document", "copies", "orientation", "front", "back", "encoding"});
    Layout layout;
    layout.document = String(doc, "document", "layout", layout.document);
    if (layout.document.empty()) Fail("layout.document", "must not be empty");
    layout.copies = Int(doc, "copies", "layout", 1, 999, 1);
    layout.portrait = Choice<bool>(doc, "orientation", "layout", {{"landscape", false}, {"portrait", true}}, false);
    if (!doc.contains("front")) Fail("layout.front", "is required");
    layout.front = ReadSide(doc["front"], "layout.front", base_dir);
    // Without "back" or "encoding" these members keep the state that Layout gives them.
    if (doc.contains("back")) layout.back = ReadSide(doc["back"], "layout.back", base_dir);
    if (doc.contains("encoding")) layout.encoding = ReadEncoding(doc["encoding"], "layout.encoding");
    return layout;
  } catch (const json::exception& e) {
    error = std::string("not valid JSON: ") + e.what();
  } catch (const LayoutError& e) {
    error = e.what();
  }
  // Reached only after one of the handlers has set error.
  return std::nullopt;
}

std::optional<Layout> ReadLayoutFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // On failure file_size returns a meaningless large value, so ec must be tested before the size
  // is compared.
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    error = file.string() + ": cannot read the layout";
    return std::nullopt;
  }
  if (size > kMaxLayoutBytes) {
    error = file.string() + ": the layout is larger than 1 MiB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail flag set without the end flag and is refused
  // here, not parsed as an empty text.
  if (!in.good() && !in.eof()) {
    error = file.string() + ": cannot read the layout";
    return std::nullopt;
  }
  // The layout's own folder becomes the base, so relative image names are found next to the layout
  // file.
  auto layout = ParseLayout(text, file.parent_path(), error);
  if (!layout) error = file.string() + ": " + error;
  return layout;
}

// Stops at the first image that cannot be loaded. Images before it keep their pixels, so after
// false the layout may be partly filled.
bool LoadLayoutImages(Layout& layout, std::string& error) {
  // A missing back side becomes a null pointer in the list and is skipped.
  for (SideLayout* side : {&layout.front, layout.back ? &*layout.back : nullptr}) {
    if (!side) continue;
    for (Element& e : side->elements) {
      auto* img = std::get_if<ImageElement>(&e.what);
      if (!img) continue;
      std::string why;
      auto loaded = LoadImageFile(img->file, why);
      if (!loaded) {
        // LoadImageFile gives the reason without the name, so the path is put in front here.
        error = img->file.string() + ": " + why;
        return false;
      }
      img->image = std::move(*loaded);
    }
  }
  return true;
}

}  // namespace cardprint
