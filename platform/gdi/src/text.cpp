// Fonts and text: installed faces found with fontconfig, glyphs rendered by
// FreeType in one bit per pixel (no anti-aliasing), text runs as STROBJs,
// and EngTextOut.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "raster.h"
#include "registry.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "zrt/gdi/engine.h"
#include "zrt/json_lines.h"
#include "zrt/root.h"
#include "zrt/text.h"

namespace zrt::gdi {
namespace {

Registry& fonts() {
  static Registry r;
  return r;
}

Registry& runs() {
  static Registry r;
  return r;
}

// One FreeType library per process; faces are opened and closed under its lock.
struct Library {
  // FreeType needs the opening and closing of faces on one library to be serialised, and fonts may
  // be made on several threads.
  std::mutex mutex;
  FT_Library lib = nullptr;
  Library() { FT_Init_FreeType(&lib); }
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

Library& library() {
  static Library l;
  return l;
}

// The process's font configuration, made once and released at exit.
struct FontConfig {
  // This is null when loading fails, so users of font_config() test for it before matching.
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~FontConfig() {
    if (config) FcConfigDestroy(config);
  }
};

FcConfig* font_config() {
  static FontConfig c;
  return c.config;
}

// Only ASCII letters change. The bytes of multi-byte UTF-8 characters all lie above that range and
// pass untouched, so names in the alias table must already be in this form.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The name is compared after lower(), so an entry with an ASCII capital would never match.
struct FaceAlias {
  const char* name;
  const char* family;
  const char* fallback = nullptr;  // preferred for what the family cannot draw
};

// Windows face names the suite and its documents name, and the installed
// families that stand in for them.
constexpr FaceAlias kAliases[] = {
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "DejaVu Serif", "IPAMincho"},  // MS Mincho, full-width
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "DejaVu Serif", "IPAPMincho"},
    {"ms mincho", "DejaVu Serif", "IPAMincho"},
    {"ms pmincho", "DejaVu Serif", "IPAPMincho"},
    {"times new roman", "DejaVu Serif"},
    {"times", "DejaVu Serif"},
    {"ms serif", "DejaVu Serif"},
    {"century", "DejaVu Serif"},
    {"helvetica", "DejaVu Sans"},
    {"arial", "DejaVu Sans"},
    {"ms sans serif", "DejaVu Sans"},
    {"microsoft sans serif", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"segoe ui", "DejaVu Sans"},
    {"system", "DejaVu Sans"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "DejaVu Sans", "IPAPGothic"},  // MS PGothic
    {"ms pgothic", "DejaVu Sans", "IPAPGothic"},
    {"ms ui gothic", "DejaVu Sans", "IPAPGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "DejaVu Sans Mono", "IPAGothic"},  // MS Gothic
    {"ms gothic", "DejaVu Sans Mono", "IPAGothic"},
    {"courier", "DejaVu Sans Mono"},
    {"courier new", "DejaVu Sans Mono"},
    {"consolas", "DejaVu Sans Mono"},
    {"lucida console", "DejaVu Sans Mono"},
    {"terminal", "DejaVu Sans Mono"},
    {"fixedsys", "DejaVu Sans Mono"},
};

// Both markers are negative, so a face of 0 or more can be used directly as a place in the
// fallbacks.
constexpr int kOwnFace = -1;
constexpr int kNoFace = -2;  // no installed face has the character: the own face's missing glyph

// The storage is made of 64-bit words to align the GLYPHBITS built inside it. def.pgb points into
// that storage, so a copied Entry would still point at the bits of the original.
struct Entry {
  std::vector<uint64_t> storage;  // a GLYPHBITS
  GLYPHDEF def{};
  LONG advance = 0;
  HGLYPH index = 0;
  int face = kOwnFace;  // the font's own face, a fallback's place, or kNoFace
};

GLYPHBITS* make_bits(Entry& e, LONG cx, LONG cy) {
  // Rows are padded to whole bytes: a 10 by 3 glyph takes 2 bytes a row and 6 in all. The total is
  // never below the size of the structure, and is rounded up to whole words.
  size_t row = (size_t(cx) + 7) / 8;
  size_t bytes = std::max(sizeof(GLYPHBITS), offsetof(GLYPHBITS, aj) + row * size_t(cy));
  e.storage.assign((bytes + 7) / 8, 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(e.storage.data());
  gb->sizlBitmap = SIZEL{cx, cy};
  // assign() may have moved the storage, so the pointer is set again each time.
  e.def.pgb = gb;
  return gb;
}

// A glyph without bits (spaces of failed glyphs, second units of pairs).
GLYPHDEF* empty_glyph() {
  // One shared entry serves every font and run, so nobody may write through the pointer. The
  // second static fills it exactly once, even with several threads.
  static Entry e;
  static const bool made = (make_bits(e, 0, 0), true);
  (void)made;
  return &e.def;
}

// The family preferred for characters the face's stand-in cannot draw.
std::string fallback_family(std::u16string_view face) {
  std::string name = lower(to_utf8(face));
  for (const FaceAlias& a : kAliases)
    if (name == a.name && a.fallback) return a.fallback;
  return {};
}

void log_line(const std::string& text) {
  zrt::jsonl::append_line(zrt::root::subdir("log") / "debug.log",
                          "[" + std::to_string(::getpid()) + "] " + text);
}

// The FreeType size for a LOGFONT height in a face: a negative height is the
// em height, a positive one the cell height.
LONG em_size(FT_Face f, LONG height) {
  LONG em = height < 0 ? -height : height;
  // The cell runs from ascender to descender, and the descender is negative. With 900, -300 and
  // 1000 units per em, a height of 20 gives 20 * 1000 / 1200, an em of 16.
  if (height > 0 && f->ascender - f->descender > 0)
    em = std::max<LONG>(1, LONG(int64_t{height} * f->units_per_EM / (f->ascender - f->descender)));
  // A height of 0 asks for a default size. The cap below bounds the memory that one glyph can
  // take.
  if (em == 0) em = 16;
  return std::min<LONG>(em, 4096);
}

FT_Face open_face(const std::string& file, int index) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  FT_Face face = nullptr;
  // Callers see a null face both for a library that did not start and for a file that cannot be
  // opened. The index picks one face out of a collection file.
  if (!lib.lib || FT_New_Face(lib.lib, file.c_str(), index, &face) != 0) return nullptr;
  return face;
}

void close_face(FT_Face face) {
  if (!face) return;
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  FT_Done_Face(face);
}

std::string pattern_string(FcPattern* p, const char* what) {
  FcChar8* s = nullptr;
  // The string belongs to the pattern, so it is copied out before the caller destroys the pattern.
  return FcPatternGetString(p, what, 0, &s) == FcResultMatch ? reinterpret_cast<char*>(s) : std::string();
}

}  // namespace

// A known name decides first. Otherwise the low two bits give the pitch and the high four the
// family, with fixed pitch winning over roman; anything else gets the sans face.
std::string map_face_name(std::u16string_view face, BYTE pitchAndFamily) {
  std::string name = lower(to_utf8(face));
  for (const FaceAlias& a : kAliases)
    if (name == a.name) return a.family;
  if ((pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) return "DejaVu Sans Mono";
  if ((pitchAndFamily & 0xF0) == FF_ROMAN) return "DejaVu Serif";
  return "DejaVu Sans";
}

// The mutex guards the glyph cache, the fallbacks and the count of missing characters.
// fallback_for() and render() do not take it themselves and count on glyph() holding it.
struct Font::Impl {
  // The face is owned by the font and closed in its destructor.
  struct Fallback {
    std::string family, file;
    int index = 0;
    FT_Face face = nullptr;
  };
  std::mutex mutex;
  FT_Face face = nullptr;
  std::string family, file;
  std::string asked;      // the face name as the LOGFONT gave it
  std::string preferred;  // fallback family the face name asks for, if any
  LOGFONTW lf{};
  std::vector<Fallback> fallbacks;
  size_t missing = 0;

  int fallback_for(char32_t ch);
  void render(Entry& e, FT_Face f);
  LONG ascent = 0, descent = 0, average = 0, underline_offset = 0, underline_thickness = 1;
  std::unordered_map<char32_t, Entry> glyphs;  // nodes stay put, so GLYPHDEF pointers do too
};

Font::Font(const LOGFONTW& lf) : impl_(std::make_unique<Impl>()), head_{} {
  head_.self = this;
  fonts().add(&head_.fo);
  // A name of full length has no terminator, so the scan also stops at the end of the array.
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  std::u16string_view face(lf.lfFaceName, n);
  std::string asked = to_utf8(face);
  std::string mapped = map_face_name(face, lf.lfPitchAndFamily);
  impl_->lf = lf;
  impl_->asked = asked;
  impl_->preferred = fallback_family(face);

  // Installed families of the asked name come first, then the stand-in.
  FcPattern* pat = FcPatternCreate();
  if (!asked.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(asked.c_str()));
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(mapped.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, lf.lfWeight >= FW_SEMIBOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfig* config = font_config();
  // Both substitutions must run before the match; fontconfig expects a pattern completed by them.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = config ? FcFontMatch(config, pat, &result) : nullptr;
  FcPatternDestroy(pat);
  int index = 0;
  if (match) {
    impl_->file = pattern_string(match, FC_FILE);
    impl_->family = pattern_string(match, FC_FAMILY);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
  }
  // A font that fails here or below still exists and is registered, but has no face. valid() is
  // then false, the metrics stay at their defaults and glyph() gives empty glyphs.
  if (impl_->file.empty()) return;
  impl_->face = open_face(impl_->file, index);
  if (!impl_->face) return;
  FT_Face f = impl_->face;
  LONG em = em_size(f, lf.lfHeight);
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(em));
  // FreeType's metrics are in 1/64 pixel and are rounded up so that no row is cut off: 784 (12.25)
  // gives 13. The descender is negative, so its sign is turned first.
  impl_->ascent = LONG((f->size->metrics.ascender + 63) >> 6);
  impl_->descent = LONG((-f->size->metrics.descender + 63) >> 6);
  // Font units to pixels at this size.
  auto px = [&](int64_t units) { return LONG((units * em + f->units_per_EM / 2) / std::max<int64_t>(1, f->units_per_EM)); };
  // FreeType measures the underline upwards from the baseline, so it is negated to count
  // downwards. At an em of 16 with 1000 units per em, -100 gives 2 pixels; the minimum of 1 keeps
  // the line off the baseline in small sizes.
  impl_->underline_offset = std::max<LONG>(1, px(-f->underline_position));
  impl_->underline_thickness = std::max<LONG>(1, px(f->underline_thickness));

  // The average width is that of a lower-case x, as near as a face without
  // its own figure gets.
  if (FT_Load_Char(f, 'x', FT_LOAD_TARGET_MONO) == 0) impl_->average = LONG((f->glyph->advance.x + 32) >> 6);

  FONTOBJ& fo = head_.fo;
  fo.iUniq = 1;
  fo.flFontType = FO_TYPE_TRUETYPE;
  fo.cxMax = ULONG((f->size->metrics.max_advance + 63) >> 6);
  fo.sizLogResPpi = SIZE{300, 300};
  fo.ulStyleSize = ULONG(em);
}

Font::~Font() {
  // The record is withdrawn first, so that from() no longer finds a font being taken apart. Text
  // runs hold pointers to this font's glyphs, so the font must outlive them.
  fonts().remove(&head_.fo);
  close_face(impl_->face);
  for (auto& fb : impl_->fallbacks) close_face(fb.face);
}

// The first installed face, in fontconfig's order for this font's style (the
// preferred family first), that has a glyph for ch; its place in the
// fallbacks, or kNoFace.
int Font::Impl::fallback_for(char32_t ch) {
  // Faces already opened are tried first. This saves a new search of the installed fonts and keeps
  // the characters of one script in one face where it can.
  for (size_t i = 0; i < fallbacks.size(); ++i)
    if (fallbacks[i].face && FT_Get_Char_Index(fallbacks[i].face, ch) != 0) return static_cast<int>(i);
  FcConfig* config = font_config();
  if (!config) return kNoFace;
  FcPattern* pat = FcPatternCreate();
  if (!preferred.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(preferred.c_str()));
  if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcCharSet* wanted = FcCharSetCreate();
  // The wanted character goes into the pattern so that covering faces rank higher, but the result
  // may still hold faces without it. Coverage is therefore tested again below.
  FcCharSetAddChar(wanted, ch);
  FcPatternAddCharSet(pat, FC_CHARSET, wanted);
  FcPatternAddInteger(pat, FC_WEIGHT, lf.lfWeight >= FW_SEMIBOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcFontSet* set = FcFontSort(config, pat, FcFalse, nullptr, &result);
  FcPatternDestroy(pat);
  FcCharSetDestroy(wanted);
  int found = kNoFace;
  for (int i = 0; set && i < set->nfont && found == kNoFace; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* has = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, ch)) continue;
    // Bitmap-only faces are skipped, since they cannot be set to an arbitrary pixel size.
    if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    Fallback fb{pattern_string(p, FC_FAMILY), pattern_string(p, FC_FILE), 0, nullptr};
    FcPatternGetInteger(p, FC_INDEX, 0, &fb.index);
    // The font's own file has already failed to supply the character.
    if (fb.file.empty() || fb.file == file) continue;
    fb.face = open_face(fb.file, fb.index);
    if (!fb.face) continue;
    FT_Set_Pixel_Sizes(fb.face, 0, FT_UInt(em_size(fb.face, lf.lfHeight)));
    // fontconfig's coverage and the character map FreeType selected can differ. A face that fails
    // here is closed at once, because nothing else holds it.
    if (FT_Get_Char_Index(fb.face, ch) == 0) {
      close_face(fb.face);
      continue;
    }
    fallbacks.push_back(std::move(fb));
    // Cached entries keep this number. It stays right because fallbacks are only ever appended
    // while the font lives.
    found = static_cast<int>(fallbacks.size() - 1);
  }
  if (set) FcFontSetDestroy(set);
  return found;
}

// The index in the entry must belong to the face passed in, as glyph numbers mean nothing in
// another face. A glyph that cannot be loaded or is not one-bit gets an empty bitmap and keeps an
// advance of 0.
void Font::Impl::render(Entry& e, FT_Face f) {
  if (FT_Load_Glyph(f, FT_UInt(e.index), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0 &&
      f->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
    const FT_Bitmap& bm = f->glyph->bitmap;
    GLYPHBITS* gb = make_bits(e, LONG(bm.width), LONG(bm.rows));
    // FreeType counts bitmap_top upwards from the baseline while surfaces count downwards, so a
    // top of 12 becomes -12.
    gb->ptlOrigin = POINTL{f->glyph->bitmap_left, -f->glyph->bitmap_top};
    size_t row = (size_t(bm.width) + 7) / 8;
    // Source rows may be padded or run backwards by a negative pitch, whereas the glyph's rows are
    // packed, so they are copied one by one.
    for (unsigned r = 0; r < bm.rows; ++r)
      std::memcpy(gb->aj + r * row, bm.buffer + ptrdiff_t(r) * bm.pitch, row);
    // The advance is rounded to the nearest pixel: 480 (7.5) gives 8.
    e.advance = LONG((f->glyph->advance.x + 32) >> 6);
  } else {
    make_bits(e, 0, 0);
  }
}

bool Font::valid() const { return impl_->face != nullptr; }
LONG Font::ascent() const { return impl_->ascent; }
LONG Font::descent() const { return impl_->descent; }
LONG Font::average_width() const { return impl_->average; }
LONG Font::underline_offset() const { return impl_->underline_offset; }
LONG Font::underline_thickness() const { return impl_->underline_thickness; }
const std::string& Font::family() const { return impl_->family; }
const std::string& Font::file() const { return impl_->file; }

std::string Font::glyph_family(char32_t ch) {
  // This fills the cache, and has to be done before the lock is taken, because glyph() takes the
  // same mutex and it cannot be locked twice.
  glyph(ch);
  std::lock_guard lock(impl_->mutex);
  const Entry& e = impl_->glyphs[ch];
  if (e.face == kNoFace) return {};
  return e.face == kOwnFace ? impl_->family : impl_->fallbacks[size_t(e.face)].family;
}

size_t Font::missing_glyphs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->missing;
}

Font* Font::from(const FONTOBJ* pfo) {
  if (!pfo || !fonts().contains(pfo)) return nullptr;
  return reinterpret_cast<const Head*>(pfo)->self;
}

// Each character is looked up and rendered once, then served from the cache. The returned
// definition stays valid for as long as the font lives.
Font::Glyph Font::glyph(char32_t ch) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->face) return Glyph{0, empty_glyph(), 0};
  auto it = impl_->glyphs.find(ch);
  if (it == impl_->glyphs.end()) {
    Entry& e = impl_->glyphs[ch];
    FT_Face f = impl_->face;
    e.index = FT_Get_Char_Index(f, ch);
    // Controls have no glyph in any face; they stay as the font draws them.
    if (e.index == 0 && ch >= 0x20 && ch != 0x7F) {
      // With kNoFace the index stays 0 and f stays the own face, so render() draws that face's
      // missing glyph.
      e.face = impl_->fallback_for(ch);
      if (e.face >= 0) {
        f = impl_->fallbacks[size_t(e.face)].face;
        e.index = FT_Get_Char_Index(f, ch);
      } else {
        // Drawn as the face's missing glyph, and said so: never dropped unseen.
        ++impl_->missing;
        // The cached entry keeps a character from coming here twice, so the count is of distinct
        // characters and the log gets one line for each.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(ch));
        log_line("Text: no installed face has " + std::string(code) + " (face \"" + impl_->asked +
                 "\"); drawn as the missing glyph of " + impl_->family + ", " + std::to_string(impl_->missing) +
                 " such character(s) in this font");
      }
    }
    impl_->render(e, f);
    it = impl_->glyphs.find(ch);
  }
  return Glyph{it->second.index, &it->second.def, it->second.advance};
}

// The run keeps its own copy of the text, so the caller's may go away. The glyph definitions stay
// with the font.
TextRun::TextRun(Font& font, std::u16string_view text, POINTL origin, std::span<const LONG> advances)
    : head_{}, text_(text) {
  head_.self = this;
  runs().add(&head_.so);
  // The pen runs in 64 bits and is kept within LONG range.
  int64_t pen_x = origin.x;
  auto pen = [&] { return POINTL{LONG(std::clamp<int64_t>(pen_x, INT32_MIN, INT32_MAX)), origin.y}; };
  // The array gets its full size here and does not grow afterwards, since the STROBJ hands out its
  // address.
  positions_.resize(text_.size());
  for (size_t i = 0; i < text_.size(); ++i) {
    char32_t c = text_[i];
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 && text_[i + 1] < 0xE000;
    // The units D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is 1F600. A lone surrogate is
    // looked up by its own value.
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
    Font::Glyph g = font.glyph(c);
    positions_[i] = GLYPHPOS{g.index, g.def, pen()};
    // Given advances are counted per UTF-16 unit, not per character. Where the list ends, the
    // glyph's own advance takes over.
    pen_x += i < advances.size() ? advances[i] : g.advance;
    if (pair) {
      // The second unit of a pair keeps its place with an empty glyph.
      ++i;
      positions_[i] = GLYPHPOS{0, empty_glyph(), pen()};
      // Without a given advance the second unit adds nothing, as the first has already moved the
      // pen by the whole glyph.
      if (i < advances.size()) pen_x += advances[i];
    }
  }
  end_ = pen();
  STROBJ& so = head_.so;
  so.cGlyphs = static_cast<ULONG>(text_.size());
  so.pgp = positions_.data();
  so.pwszOrg = text_.data();
  auto fit = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // Negative advances can leave the end to the left of the origin, so the edges are put in order.
  so.rclBkGround = raster::ordered(
      RECTL{origin.x, fit(int64_t{origin.y} - font.ascent()), end_.x, fit(int64_t{origin.y} + font.descent())});
}

TextRun::~TextRun() { runs().remove(&head_.so); }

TextRun* TextRun::from(const STROBJ* pstro) {
  if (!pstro || !runs().contains(pstro)) return nullptr;
  return reinterpret_cast<const Head*>(pstro)->self;
}

// The whole run is given out as one batch, with FALSE to say that nothing follows. A further call
// without a restart gets a count of 0.
BOOL TextRun::enum_next(ULONG* pc, GLYPHPOS** ppgpos) {
  *pc = enumerated_ ? 0 : static_cast<ULONG>(positions_.size());
  *ppgpos = positions_.data();
  enumerated_ = true;
  return FALSE;
}

}  // namespace zrt::gdi

using namespace zrt::gdi;
using namespace zrt::gdi::raster;

ZRT_API void STROBJ_vEnumStart(STROBJ* pstro) {
  if (TextRun* r = TextRun::from(pstro)) r->enum_start();
}

ZRT_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  if (!pstro || !pc || !ppgpos) return fail(ERROR_INVALID_PARAMETER);
  // A STROBJ the engine did not make is served from its own glyph array in a single batch; without
  // an array the count is 0.
  if (TextRun* r = TextRun::from(pstro)) return r->enum_next(pc, ppgpos);
  *pc = pstro->pgp ? pstro->cGlyphs : 0;
  *ppgpos = pstro->pgp;
  return FALSE;
}

ZRT_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  return pbo ? pbo->pvRbrush : nullptr;  // brushes are not realised by drivers here
}

namespace {

void draw_glyph(const Target& t, const ClipList& clips, const GLYPHBITS* gb, POINTL at, ULONG color, BYTE rop) {
  LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
  if (cx <= 0 || cy <= 0) return;
  // The glyph's corner is the pen position plus the bitmap's origin, in 64 bits because positions
  // may sit at the limits of LONG.
  int64_t gx = int64_t{at.x} + gb->ptlOrigin.x, gy = int64_t{at.y} + gb->ptlOrigin.y;
  if (gx + cx <= clips.bounds.left || gx >= clips.bounds.right || gy + cy <= clips.bounds.top ||
      gy >= clips.bounds.bottom)
    return;  // wholly outside (also keeps what follows in range)
  LONG x0 = LONG(gx), y0 = LONG(gy);
  size_t row = (size_t(cx) + 7) / 8;
  for (LONG r = 0; r < cy; ++r) {
    LONG y = y0 + r;
    if (y < clips.bounds.top || y >= clips.bounds.bottom || !row_visible(clips, y)) continue;
    const BYTE* bits = gb->aj + r * row;
    // As in the glyph rows made by render(), the leftmost pixel is the highest bit of its byte.
    auto bit = [&](LONG i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; };
    // Set bits are gathered into runs so that apply_row works on spans, not single pixels. The row
    // 01101 gives the runs 1 to 3 and 4 to 5, ends left out.
    for (LONG i = 0; i < cx;) {
      if (!bit(i)) {
        ++i;
        continue;
      }
      LONG j = i;
      while (j < cx && bit(j)) ++j;
      LONG a = x0 + i, b = x0 + j;
      for_spans(clips, y, [&](LONG c0, LONG c1) {
        LONG s = std::max(a, c0), e = std::min(b, c1);
        if (s < e) apply_row(t.row(y) + 3 * s, e - s, nullptr, color, rop);
      });
      i = j;
    }
  }
}

}  // namespace

ZRT_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                        RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  Target t;
  if (!target(pso, t)) return FALSE;
  if (!pstro) return fail(ERROR_INVALID_PARAMETER);
  BYTE rop;
  ULONG fore = 0, back = 0;
  // The mix and both brushes are checked before the background is painted, so a refused call
  // leaves the surface as it was.
  if (!mix_rop(mix, rop)) return fail(ERROR_INVALID_PARAMETER);
  if (!solid_color(pboFore, fore)) return FALSE;
  if (prclOpaque && !solid_color(pboOpaque, back)) return FALSE;
  // The background is copied with 0xF0 whatever the mix, and must come before the glyphs or it
  // would cover them.
  if (prclOpaque) fill_clips(t, clip_list(pco, ordered(*prclOpaque), t), back, 0xF0);

  // Glyphs are clipped to the surface and the clip only, so they may reach beyond the opaque
  // rectangle.
  ClipList clips = clip_list(pco, RECTL{0, 0, t.cx, t.cy}, t);
  if (!clips.empty()) {
    // The restart lets the same run be drawn again after an earlier call has used it up.
    STROBJ_vEnumStart(pstro);
    BOOL more;
    do {
      ULONG count = 0;
      GLYPHPOS* gp = nullptr;
      // The batch that comes with FALSE still holds glyphs, so it is drawn before the result ends
      // the loop.
      more = STROBJ_bEnum(pstro, &count, &gp);
      for (ULONG i = 0; gp && i < count; ++i)
        if (gp[i].pgdf && gp[i].pgdf->pgb) draw_glyph(t, clips, gp[i].pgdf->pgb, gp[i].ptl, fore, rop);
    } while (more);
  }
  // Underlines and strike-outs: rectangles up to one of all zeros.
  for (RECTL* r = prclExtra; r && (r->left || r->top || r->right || r->bottom); ++r)
    fill_clips(t, clip_list(pco, ordered(*r), t), fore, rop);
  return TRUE;
}
