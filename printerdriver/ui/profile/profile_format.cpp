// One walk over the profile's keys, in the order they are written, serves the
// writer, the reader and the list of fields a loaded profile commits.
#include "profile_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "cpd/device_tables.h"
#include "cpd/option_tables.h"
#include "cpd/text_copy.h"
#include "win/errors.h"
#include "win/file.h"
#include "win/format.h"
#include "win/lasterror.h"
#include "win/profile.h"

namespace cpdui {
namespace {

using cpd::DriverDevmode;

// Values a key accepts: up to four ranges, or (with `bitOrZero`) 0 and every
// value with that bit set.
struct Accepted {
  // Both ends belong to the range.
  struct Range {
    LONG low, high;
  };
  Range ranges[4];
  int count;
  // When this is not 0 the ranges and the count are ignored.
  LONG bitOrZero = 0;

  bool Holds(LONG value) const {
    // With a bit of 0x02, the values 0, 2, 3 and 6 pass while 1 and 4 fail.
    if (bitOrZero) return value == 0 || (value & bitOrZero) != 0;
    for (int i = 0; i < count; ++i)
      if (value >= ranges[i].low && value <= ranges[i].high) return true;
    return false;
  }
};

constexpr Accepted Between(LONG low, LONG high) { return {{{low, high}}, 1}; }
constexpr Accepted kAny = Between(INT_MIN, INT_MAX);
constexpr Accepted kFlag = Between(0, 1);
constexpr Accepted kKeepOrFlag = {{{0, 1}, {255, 255}}, 2};

// A field of 1 byte (unsigned) or 4 bytes (signed or not, the bits are kept).
struct Field {
  // Borrowed: it points into the record or at a local of WalkProfile, so a codec must not keep it
  // after the call.
  void* at;
  int width;
  LONG Get() const {
    // Read as unsigned, so a stored 0xFF comes back as 255 and matches the ranges that list 255,
    // not as -1.
    if (width == 1) return *static_cast<const BYTE*>(at);
    LONG v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  void Set(LONG v) const {
    // Keeps the low eight bits: 300 is stored as 44. The reader stores refused values too, so this
    // can happen, but the file is then already marked invalid.
    if (width == 1) *static_cast<BYTE*>(at) = static_cast<BYTE>(v);
    else std::memcpy(at, &v, sizeof v);
  }
};

// The overloads pick the width from the field's own type, and a field of a type without an
// overload does not compile, which stops a wrong width from slipping in.
Field F(BYTE& b) { return {&b, 1}; }
Field F(DWORD& d) { return {&d, 4}; }
Field F(LONG& l) { return {&l, 4}; }

// What WalkProfile does at each key is decided here: writing it, reading it or marking its bytes.
// Keeping one walk for all three means a key added there is written, read and committed without
// further lists, provided its fields are passed directly and not through locals.
class KeyCodec {
 public:
  virtual ~KeyCodec() = default;
  // A number key. The first field is the one written (plus `bias`); a value
  // read (minus `bias`) goes into every field.
  virtual void Number(const WCHAR* section, const WCHAR* key, std::initializer_list<Field> fields, LONG fallback,
                      const Accepted& accepted, LONG bias = 0) = 0;
  virtual void Text(const WCHAR* section, const WCHAR* key, std::span<WCHAR> field) = 0;
  // Written, never read.
  virtual void Constant(const WCHAR* section, const WCHAR* key, const WCHAR* value) = 0;
  // Whether the other keys of a row whose rc key holds `rc` are visited.
  virtual bool RowBody(LONG rc) const = 0;
};

// The text lives inside the object, so the pointer it converts to is good only until the end of
// the full expression, here the codec call. A codec must not store it; the same holds for the
// strings made by Key.
struct RowKey {
  WCHAR text[32];
  RowKey(const WCHAR* format, int row) { swprintf_s(text, 32, format, row); }
  operator const WCHAR*() const { return text; }
};

constexpr const WCHAR* kSideSuffix[2] = {u"A", u"B"};
constexpr const WCHAR* kFaceSuffix[2] = {u"F", u"B"};

std::u16string Key(const WCHAR* base, const WCHAR* suffix) { return std::u16string(base) + suffix; }

// Every key of a profile in its written order. The values a key does not
// store as they are (the card flags and the look-up table index) pass
// through locals, made from the record before the walk and put back after.
void WalkProfile(KeyCodec& c, DriverDevmode& r) {
  c.Constant(u"Device", u"printer", u"ZRT6200 Card Printer Driver");
  c.Constant(u"Device", u"type", u"256");

  const WCHAR* s = u"Unit";
  c.Number(s, u"turnover", {F(r.Unit_turnover)}, 0, kFlag);
  c.Number(s, u"remedy", {F(r.Unit_remedy)}, 0, kFlag);
  c.Number(s, u"ic_conless", {F(r.Unit_ic_conless)}, 0, kFlag);
  c.Number(s, u"ic_contact", {F(r.Unit_ic_contact)}, 0, Between(0, 2));
  c.Number(s, u"mg_iso", {F(r.Unit_mg_iso)}, 0, kFlag);
  c.Number(s, u"ms_jis", {F(r.Unit_ms_jis)}, 0, kFlag);
  c.Number(s, u"laminate", {F(r.Unit_laminate)}, 0, kFlag);
  c.Number(s, u"setting", {F(r.Unit_setting)}, 0, kFlag);

  LONG loadR = r.CardFlags & 0x02;
  // The whole upper half of the byte goes to the file, while only bit 0x10 decides acceptance and
  // is put back.
  LONG backFirst = r.CardFlags & 0xF0;
  s = u"Setup";
  // One key serves both fields; the writer takes the value from CardPaperId, the first of the
  // list.
  c.Number(s, u"card", {F(r.CardPaperId), F(r.PaperSize)}, 256, Between(256, 256));
  c.Number(s, u"orientation", {F(r.Orientation), F(r.JobOrientation)}, 1, Between(1, 2));
  c.Number(s, u"copies", {F(r.Copies), F(r.JobCopies)}, 1, Between(1, cpd::GetMaxCopies()));
  c.Number(s, u"load_r", {F(loadR)}, 0, {{}, 0, 0x02});

  s = u"Print";
  c.Number(s, u"side", {F(r.Print_side)}, 16, {{{0, 0}, {16, 16}, {32, 32}}, 3});
  c.Number(s, u"b_first", {F(backFirst)}, 0, {{}, 0, 0x10});
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"mode", kSideSuffix[i]).c_str(), {F(r.Side[i].Print_mode)}, 3, {{{1, 3}, {17, 19}}, 2});
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"k_mode", kSideSuffix[i]).c_str(), {F(r.Side[i].Print_k_mode)}, 17,
             {{{16, 17}, {32, 33}, {64, 64}}, 3});
  for (int i = 0; i < 2; ++i) c.Number(s, Key(u"rotate", kSideSuffix[i]).c_str(), {F(r.Side[i].Print_rotate)}, 0, kFlag);
  for (int i = 0; i < 2; ++i) c.Number(s, Key(u"ksec", kSideSuffix[i]).c_str(), {F(r.Side[i].Print_ksec)}, 0, kFlag);
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"ksec_value", kSideSuffix[i]).c_str(), {F(r.Side[i].Print_ksec_value)}, 20, Between(0, INT_MAX));
  // Must come after the side key, since bit 0x10 is kept only when Print_side is 32: b_first=16
  // with side=32 gives 0x10, with side=16 it gives 0. The assignment also drops every bit other
  // than 0x02 and 0x10.
  r.CardFlags = static_cast<BYTE>(((loadR & 0x02) ? 0x02 : 0) | ((backFirst & 0x10) && r.Print_side == 32 ? 0x10 : 0));

  s = u"Encode";
  c.Number(s, u"magnetic", {F(r.Encode_magnetic)}, 0, {{{0, 0}, {16, 17}}, 2});
  c.Number(s, u"IC", {F(r.Encode_IC)}, 0, {{{0, 0}, {16, 17}, {32, 33}, {48, 49}}, 4});
  c.Number(s, u"retry", {F(r.Encode_retry)}, 255, {{{0, 3}, {255, 255}}, 2});
  c.Number(s, u"inline", {F(r.Encode_inline)}, 1, Between(0, 3));
  c.Number(s, u"coercivity", {F(r.Encode_coercivity)}, 255, kKeepOrFlag);
  c.Number(s, u"security", {F(r.Encode_security)}, 0, kFlag);
  c.Number(s, u"sequence", {F(r.Encode_sequence)}, 1, {{{1, 1}, {4, 4}}, 2});
  c.Number(s, u"wait", {F(r.Encode_wait)}, 0, kFlag);

  c.Number(u"Laminate", u"mode", {F(r.Laminate_mode)}, 255, kKeepOrFlag);

  s = u"Area";
  c.Number(s, u"flag", {F(r.Area_flag)}, 0, kFlag);
  for (int n = 0; n < cpd::kAreaCount; ++n) {
    cpd::AreaEntry& a = r.Area[n];
    c.Number(s, RowKey(u"rc_%d", n), {F(a.rc)}, 0, kFlag);
    // The rc key just visited is already stored, so the reader decides on the file's value. For a
    // disabled row it leaves the remaining fields at zero.
    if (!c.RowBody(a.rc)) continue;
    c.Number(s, RowKey(u"left_%d", n), {F(a.left)}, 0, kAny);
    c.Number(s, RowKey(u"top_%d", n), {F(a.top)}, 0, kAny);
    c.Number(s, RowKey(u"right_%d", n), {F(a.right)}, 0, kAny);
    c.Number(s, RowKey(u"bottom_%d", n), {F(a.bottom)}, 0, kAny);
    // A missing plane or side is accepted and becomes -1.
    c.Number(s, RowKey(u"plane_%d", n), {F(a.plane)}, -1, kAny);
    c.Number(s, RowKey(u"side_%d", n), {F(a.side)}, -1, kAny);
  }
  const Accepted level = Between(1, 255);
  c.Number(s, u"a0_lv", {F(r.Area_a0_lv)}, 80, level);
  // Each level is checked alone here; the rule that they may not rise from lv1 to lv3 spans
  // several keys and is checked in ReadProfileKeys after the walk.
  c.Number(s, u"a1_lv1", {F(r.Area_a1_lv1)}, 225, level);
  c.Number(s, u"a1_lv2", {F(r.Area_a1_lv2)}, 160, level);
  c.Number(s, u"a1_lv3", {F(r.Area_a1_lv3)}, 160, level);

  s = u"Color";
  const Accepted offset = Between(0, 200);
  const Accepted gamma = Between(10, 100);
  c.Number(s, u"flag", {F(r.Color_flag)}, 0, kFlag);
  // The bias moves the signed setting into the file's 0 to 200: -30 in the record is written as
  // 70, and 70 is read back as -30. The accepted range applies to the file's number, before the
  // bias is taken off.
  c.Number(s, u"brightness", {F(r.Color_brightness)}, 0, offset, 100);
  c.Number(s, u"contrast", {F(r.Color_contrast)}, 0, offset, 100);
  c.Number(s, u"gamma_r", {F(r.Color_gamma_r)}, 10, gamma);
  c.Number(s, u"gamma_g", {F(r.Color_gamma_g)}, 10, gamma);
  c.Number(s, u"gamma_b", {F(r.Color_gamma_b)}, 10, gamma);
  c.Number(s, u"hue_r", {F(r.Color_hue_r)}, 0, offset, 100);
  c.Number(s, u"hue_g", {F(r.Color_hue_g)}, 0, offset, 100);
  c.Number(s, u"hue_b", {F(r.Color_hue_b)}, 0, offset, 100);

  // No table is -1 in the record and 100 in the file; the default (-1) is not
  // accepted, so a file without the key is refused.
  LONG lutIndex = r.LUT_index == -1 ? 100 : r.LUT_index;
  s = u"LUT";
  c.Number(s, u"flag", {F(r.LUT_flag)}, 0, kFlag);
  c.Number(s, u"index", {F(lutIndex)}, -1, {{{0, cpd::kLutCount - 1}, {100, 100}}, 2});
  for (int n = 0; n < cpd::kLutCount; ++n) {
    c.Text(s, RowKey(u"name_%d", n), r.LUT_name[n]);
    c.Text(s, RowKey(u"file_%d", n), r.LUT_file[n]);
  }
  // Only 100 turns back into -1. Another number outside the table is stored as it stands, but its
  // file has been refused by then.
  r.LUT_index = lutIndex == 100 ? -1 : lutIndex;

  // The writer stores the first entry only; a read sets all three alike.
  c.Number(u"Dither", u"adjust", {F(r.Dither_adjust[0]), F(r.Dither_adjust[1]), F(r.Dither_adjust[2])}, 20,
           Between(10, 30));

  s = u"UV";
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"mode", kSideSuffix[i]).c_str(), {F(r.Side[i].UV_mode)}, 16, {{{16, 19}, {64, 64}}, 2});
  // Neither black nor white can be the text colour.
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"text", kSideSuffix[i]).c_str(), {F(r.Side[i].UV_text)}, 0x010101, Between(1, 0xFFFFFE));
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"position", kFaceSuffix[i]).c_str(), {F(r.Side[i].UV_position)}, 1, Between(1, 2));
  for (int i = 0; i < 2; ++i)
    c.Number(s, Key(u"backcolor", kFaceSuffix[i]).c_str(), {F(r.Side[i].UV_backcolor)}, 0, Between(0, 0xFFFFFF));
  c.Number(s, u"print", {F(r.UV_print)}, 1, Between(1, 3));
  for (int n = 0; n < cpd::kUvImageCount; ++n) {
    cpd::UvImageEntry& u = r.UV_image[n];
    c.Number(s, RowKey(u"rc_%d", n), {F(u.rc)}, 0, kFlag);
    // Same rule as for the areas: the reader skips the name, file and position of a disabled
    // image, which therefore stay empty and zero.
    if (!c.RowBody(static_cast<LONG>(u.rc))) continue;
    c.Text(s, RowKey(u"name_%d", n), u.name);
    c.Text(s, RowKey(u"file_%d", n), u.file);
    c.Number(s, RowKey(u"left_%d", n), {F(u.left)}, 0, kAny);
    c.Number(s, RowKey(u"top_%d", n), {F(u.top)}, 0, kAny);
    c.Number(s, RowKey(u"side_%d", n), {F(u.side)}, -1, kAny);
  }

  s = u"Printer";
  const Accepted inkLevel = {{{0, 6}, {255, 255}}, 2};
  const Accepted speed = {{{0, 5}, {255, 255}}, 2};
  c.Number(s, u"flag", {F(r.Printer_flag)}, 0, kFlag);
  c.Number(s, u"ymc_level", {F(r.Printer_ymc_level)}, 255, inkLevel);
  c.Number(s, u"k_level", {F(r.Printer_k_level)}, 255, inkLevel);
  c.Number(s, u"sp1_level", {F(r.Printer_sp1_level)}, 255, inkLevel);
  c.Number(s, u"sp2_level", {F(r.Printer_sp2_level)}, 255, inkLevel);
  c.Number(s, u"k_fine", {F(r.Printer_k_fine)}, 255, kKeepOrFlag);
  c.Number(s, u"mg_print", {F(r.Printer_mg_print)}, 255, kKeepOrFlag);
  c.Number(s, u"rt_standby", {F(r.Printer_rt_standby)}, 255, kKeepOrFlag);
  c.Number(s, u"back_cool", {F(r.Printer_back_cool)}, 255, kKeepOrFlag);
  c.Number(s, u"rt_temp", {F(r.Printer_rt_temp)}, 255, {{{0, 4}, {255, 255}}, 2});
  c.Number(s, u"rt_speedA", {F(r.Printer_rt_speedA)}, 255, speed);
  c.Number(s, u"rt_speedB", {F(r.Printer_rt_speedB)}, 255, speed);
  c.Number(s, u"uv_speedA", {F(r.Printer_uv_speedA)}, 255, speed);
  c.Number(s, u"uv_speedB", {F(r.Printer_uv_speedB)}, 255, speed);
  c.Number(s, u"cd_temp", {F(r.Printer_cd_temp)}, 255, {{{0, 5}, {10, 10}, {255, 255}}, 3});
  c.Number(s, u"cd_speed", {F(r.Printer_cd_speed)}, 255, {{{0, 4}, {255, 255}}, 2});
}

class Writer : public KeyCodec {
 public:
  explicit Writer(const WCHAR* file) : file_(file) {}
  bool ok() const { return ok_; }

  void Number(const WCHAR* section, const WCHAR* key, std::initializer_list<Field> fields, LONG, const Accepted&,
              LONG bias) override {
    WCHAR text[260];
    // The sum is made in 64 bits so that a field near the LONG limits cannot overflow when the
    // bias is added. Fields are printed as signed, so a DWORD of 0xFFFFFFFF is written as -1.
    swprintf_s(text, 260, u"%d", static_cast<int>(static_cast<int64_t>(fields.begin()->Get()) + bias));
    Write(section, key, text);
  }
  void Text(const WCHAR* section, const WCHAR* key, std::span<WCHAR> field) override {
    // The copy supplies the terminator the API needs, since a field filled to its last character
    // may have none.
    Write(section, key, std::u16string(cpd::BoundedText(field.data(), field.size())).c_str());
  }
  void Constant(const WCHAR* section, const WCHAR* key, const WCHAR* value) override { Write(section, key, value); }
  // Disabled rows are written in full as well, so each profile has the same set of keys.
  bool RowBody(LONG) const override { return true; }

 private:
  void Write(const WCHAR* section, const WCHAR* key, const WCHAR* value) {
    // The first failure sticks and later keys are skipped, so no further write replaces the error
    // code that WriteProfileFile reports.
    if (ok_) ok_ = WritePrivateProfileStringW(section, key, value, file_) != FALSE;
  }
  const WCHAR* file_;
  bool ok_ = true;
};

class Reader : public KeyCodec {
 public:
  explicit Reader(const WCHAR* file) : file_(file) {}
  bool valid() const { return valid_; }
  // For rules across several keys, which no single Accepted can express.
  void Refuse() { valid_ = false; }

  void Number(const WCHAR* section, const WCHAR* key, std::initializer_list<Field> fields, LONG fallback,
              const Accepted& accepted, LONG bias) override {
    // The API returns an unsigned number; the cast restores negative values such as the -1
    // fallbacks.
    const LONG value = static_cast<LONG>(GetPrivateProfileIntW(section, key, fallback, file_));
    // A refusal does not end the walk and the value is still stored, so the record means something
    // only after valid() has been asked.
    if (!accepted.Holds(value)) valid_ = false;
    for (const Field& f : fields) f.Set(static_cast<LONG>(static_cast<int64_t>(value) - bias));
  }
  // Cut to the field; the field was zeroed, so the rest stays zero.
  void Text(const WCHAR* section, const WCHAR* key, std::span<WCHAR> field) override {
    // The size counts characters with the terminator, so a 32-character field receives at most 31
    // of text and always ends in a null.
    GetPrivateProfileStringW(section, key, u"", field.data(), static_cast<DWORD>(field.size()), file_);
  }
  void Constant(const WCHAR*, const WCHAR*, const WCHAR*) override {}
  bool RowBody(LONG rc) const override { return rc == 1; }

 private:
  const WCHAR* file_;
  bool valid_ = true;
};

// Marks the bytes of every field the walk stores into.
class FieldMarker : public KeyCodec {
 public:
  explicit FieldMarker(DriverDevmode& mask) : mask_(mask) {}
  void Number(const WCHAR*, const WCHAR*, std::initializer_list<Field> fields, LONG, const Accepted&, LONG) override {
    for (const Field& f : fields) Mark(f.at, static_cast<size_t>(f.width));
  }
  void Text(const WCHAR*, const WCHAR*, std::span<WCHAR> field) override { Mark(field.data(), field.size_bytes()); }
  void Constant(const WCHAR*, const WCHAR*, const WCHAR*) override {}
  // Every row's fields belong to a profile, so all are marked, even though the zeroed mask record
  // shows its rows as disabled.
  bool RowBody(LONG) const override { return true; }

 private:
  void Mark(void* at, size_t bytes) {
    BYTE* begin = reinterpret_cast<BYTE*>(&mask_);
    BYTE* p = static_cast<BYTE*>(at);
    // The card flags and the table index reach the codec as locals of the walk; without this test
    // their marks would be written outside the mask.
    if (p >= begin && p + bytes <= begin + sizeof mask_) std::memset(p, 0xFF, bytes);  // locals are not fields
  }
  DriverDevmode& mask_;
};

// Builds a record-sized mask, 0xFF in each byte a profile carries and 0 elsewhere. It is made
// once, on first use, by running the walk over the mask itself, and is only read afterwards.
const DriverDevmode& CommittedFields() {
  static const std::unique_ptr<DriverDevmode> mask = [] {
    auto m = std::make_unique<DriverDevmode>();
    std::memset(m.get(), 0, sizeof *m);
    FieldMarker marker(*m);
    WalkProfile(marker, *m);
    // Stored through the walk's locals.
    m->CardFlags = 0xFF;
    // Marked after the walk, which ends by assigning both of these fields from its locals and
    // could otherwise wipe the marks.
    std::memset(&m->LUT_index, 0xFF, sizeof m->LUT_index);
    return m;
  }();
  return *mask;
}

// The peel-off areas a side may hold; later enabled ones come back disabled.
void LimitPeelOffAreas(DriverDevmode& r, BYTE maxAreasPerSide) {
  constexpr LONG kPeelOffPlane = 1;
  int count[2] = {0, 0};
  for (cpd::AreaEntry& a : r.Area) {
    // Plane and side can be any number in a loaded file, so the side is checked before it becomes
    // an index.
    if (a.rc != 1 || a.plane != kPeelOffPlane || (a.side != 1 && a.side != 2)) continue;
    // Areas count in table order: with a limit of 2, a third enabled area on side 1 gets rc 0
    // while the first two stay. Its other fields are kept. A limit of 0 disables all of them.
    if (++count[a.side - 1] > maxAreasPerSide) a.rc = 0;
  }
}

// The folder part of a file name, Windows or host form.
std::u16string FolderOf(std::u16string_view file) {
  const size_t cut = file.find_last_of(u"\\/");
  // A bare name such as "a.prf" has no folder part and means the current folder.
  if (cut == std::u16string_view::npos) return u".";
  // The separator stays for a root: "/a.prf" gives "/" and "C:\a.prf" gives "C:\". Without it "C:"
  // would mean the drive's current folder. Deeper paths lose it, so "C:\x\a.prf" gives "C:\x".
  if (cut == 0 || (cut == 2 && file[1] == u':')) return std::u16string(file.substr(0, cut + 1));
  return std::u16string(file.substr(0, cut));
}

}  // namespace

ProfilePageValues PageValuesOf(const DriverDevmode& record) {
  // An orientation other than 1 counts as 2.
  return {record.Orientation == 1 ? 1u : 2u, static_cast<LONG>(record.Copies), (record.CardFlags & 0x02) != 0};
}

// Works on a heap copy, because the walk needs a record it can change and the page's unsaved
// values must go to the file without touching the caller's record. Only the first field of each
// shared key is set, as the writer reads no other.
BOOL WriteProfileKeys(const WCHAR* file, const DriverDevmode& record, const ProfilePageValues& page) {
  auto copy = std::make_unique<DriverDevmode>(record);
  copy->CardPaperId = static_cast<DWORD>(cpd::GetPaperGeometryId(0));
  copy->Orientation = page.orientation == 1 ? 1 : 2;
  copy->Copies = static_cast<DWORD>(page.copies);
  // Replaces bit 0x02 alone; the walk still needs the other flags.
  copy->CardFlags = static_cast<BYTE>((copy->CardFlags & ~0x02) | (page.turnAfterLoading ? 0x02 : 0));
  Writer writer(file);
  WalkProfile(writer, *copy);
  return writer.ok() ? TRUE : FALSE;
}

ProfileWriteResult WriteProfileFile(const WCHAR* file, const DriverDevmode& record, const ProfilePageValues& page) {
  // A name that CreateFile could not open for writing is refused before
  // anything is made.
  const DWORD attributes = GetFileAttributesW(file);
  // INVALID_FILE_ATTRIBUTES has all bits set, so a name that does not exist yet must be sorted out
  // first or it would look like a read-only directory.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return ProfileWriteResult::kCannotCreate;
  WCHAR temporary[MAX_PATH];
  // The temporary is made in the target's own folder, which keeps the later move within one
  // volume. With 0 as the number the call also creates the file, so from here on each failure has
  // to delete it.
  if (GetTempFileNameW(FolderOf(file).c_str(), u"prf", 0, temporary) == 0) return ProfileWriteResult::kCannotCreate;
  // The target is replaced only once every key has been written, so a failed write leaves an
  // existing profile as it was.
  if (!WriteProfileKeys(temporary, record, page) || !MoveFileExW(temporary, file, MOVEFILE_REPLACE_EXISTING)) {
    // Deleting the temporary can change the last error, so the cause is saved first and restored
    // for the caller.
    const DWORD error = GetLastError();
    DeleteFileW(temporary);
    SetLastError(error);
    return ProfileWriteResult::kCannotWrite;
  }
  return ProfileWriteResult::kWritten;
}

BOOL ReadProfileKeys(const WCHAR* file, BYTE maxAreasPerSide, DriverDevmode& loaded) {
  // The walk relies on this clearing: the fields of skipped rows are never stored and must read as
  // zero. Whatever the caller had in the record is lost, even when the file is refused.
  std::memset(&loaded, 0, sizeof loaded);
  Reader reader(file);
  WalkProfile(reader, loaded);
  // Equal levels pass, as the defaults 225, 160, 160 do; 160, 225, 160 is refused.
  if (loaded.Area_a1_lv1 < loaded.Area_a1_lv2 || loaded.Area_a1_lv2 < loaded.Area_a1_lv3) reader.Refuse();
  // Too many peel-off areas do not refuse the file; the surplus is switched off. It needs the
  // finished walk, since it looks at rc, plane and side together.
  LimitPeelOffAreas(loaded, maxAreasPerSide);
  return reader.valid() ? TRUE : FALSE;
}

// Copies byte by byte under the mask, so fields a profile does not carry keep their working
// values. It checks nothing itself: the caller should pass only a record that ReadProfileKeys
// accepted.
void CommitProfile(const DriverDevmode& loaded, DriverDevmode& working) {
  const BYTE* mask = reinterpret_cast<const BYTE*>(&CommittedFields());
  const BYTE* from = reinterpret_cast<const BYTE*>(&loaded);
  BYTE* to = reinterpret_cast<BYTE*>(&working);
  for (size_t i = 0; i < sizeof(DriverDevmode); ++i)
    if (mask[i]) to[i] = from[i];
  // No profile key sets these, so they are cleared rather than copied.
  working.AdminUser = 0;
  working.PrinterReservedA = working.PrinterReservedB = working.PrinterReservedC = 0;
}

}  // namespace cpdui
