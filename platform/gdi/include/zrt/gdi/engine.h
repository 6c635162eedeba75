// The engine's own objects behind the driver interface: clip regions, colour
// translations, paths, realised fonts and text runs. The application side
// (a device context) builds these and passes their Windows records (CLIPOBJ,
// XLATEOBJ, PATHOBJ, FONTOBJ, STROBJ) to the engine or to a driver's hooks.
// Each object keeps its record inside itself (so it is neither copied nor
// moved), and the engine knows its live objects, so a record made elsewhere
// is never mistaken for one of them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/winddi.h"

#define ZRT_GDI __attribute__((visibility("default")))

namespace zrt::gdi {

// --- Rectangles and regions -------------------------------------------------

// Regions are lists of disjoint rectangles in bands from top to bottom, left to
// right within a band, with equal neighbouring bands merged. The inputs may
// overlap; empty rectangles are dropped.
enum class RegionOp { unite, intersect, subtract, exclusive };
ZRT_GDI std::vector<RECTL> combine_rects(std::span<const RECTL> a, std::span<const RECTL> b, RegionOp op);
// The union of rectangles, as a region.
ZRT_GDI std::vector<RECTL> normalize_rects(std::span<const RECTL> rects);
ZRT_GDI std::vector<RECTL> intersect_rects(std::span<const RECTL> a, std::span<const RECTL> b);

// A clip object: trivial (nothing clipped), one rectangle, or a complex region.
class ZRT_GDI Clip {
 public:
  Clip();
  explicit Clip(const RECTL& rect);
  explicit Clip(std::span<const RECTL> rects);
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  CLIPOBJ* get() { return &head_.co; }
  // The region's rectangles (one for DC_RECT, none for DC_TRIVIAL).
  std::span<const RECTL> rects() const { return rects_; }

  // The engine's clip behind a record, or null for a record the engine did not make.
  static Clip* from(const CLIPOBJ* pco);

  ULONG enum_start(ULONG direction, ULONG limit);
  BOOL enum_next(ULONG cj, ULONG* out);

 private:
  void set(std::vector<RECTL> rects);
  struct Head {
    CLIPOBJ co;
    Clip* self;
  } head_;
  std::vector<RECTL> rects_;
  std::vector<RECTL> order_;
  size_t next_ = 0;
};

// --- Colour translation -----------------------------------------------------

// Device colour of a COLORREF (0x00BBGGRR) in a palette's format: unchanged
// for PAL_RGB, red and blue swapped for PAL_BGR. An unknown palette counts as PAL_RGB.
ZRT_GDI ULONG device_color(HPALETTE hpal, COLORREF color);

// A translation from source pixels to the colours of a destination palette.
class ZRT_GDI Xlate {
 public:
  // Between two engine palettes (PAL_INDEXED, PAL_BITFIELDS, PAL_RGB or PAL_BGR sources).
  Xlate(HPALETTE src, HPALETTE dst);
  // From a bitmap's colour table (an indexed source) to a destination palette.
  Xlate(std::span<const RGBQUAD> table, HPALETTE dst);
  // From a direct-colour source of the given kind (PAL_RGB, PAL_BGR, or
  // PAL_BITFIELDS with its masks) to a destination palette.
  Xlate(ULONG srcMode, HPALETTE dst, FLONG red = 0, FLONG green = 0, FLONG blue = 0);
  ~Xlate();
  Xlate(const Xlate&) = delete;
  Xlate& operator=(const Xlate&) = delete;

  XLATEOBJ* get() { return &head_.xo; }
  ULONG translate(ULONG color) const;
  // Between RGB and BGR: the engine swaps bytes without a call per pixel.
  bool swaps_red_and_blue() const { return (src_mode_ == PAL_RGB) == dst_bgr_ && (src_mode_ == PAL_RGB || src_mode_ == PAL_BGR); }
  static const Xlate* from(const XLATEOBJ* pxlo);

 private:
  void finish(ULONG srcMode, HPALETTE dst);
  struct Head {
    XLATEOBJ xo;
    const Xlate* self;
  } head_;
  ULONG src_mode_ = PAL_RGB;
  bool dst_bgr_ = false;
  FLONG masks_[3] = {0, 0, 0};
  std::vector<ULONG> table_;  // indexed sources: device colours
};

// --- Paths ------------------------------------------------------------------

// A path in 28.4 fixed-point device coordinates.
class ZRT_GDI Path {
 public:
  Path();
  ~Path();
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  void move_to(POINTFIX p);
  void line_to(POINTFIX p);
  void bezier_to(POINTFIX c1, POINTFIX c2, POINTFIX p);
  void close_figure();
  // A closed figure along a rectangle's edges (integer coordinates; the
  // right and bottom edges are exclusive when filled).
  void add_rectangle(const RECTL& r);
  // A closed polygon through integer points.
  void add_polygon(std::span<const POINTL> points);

  PATHOBJ* get() { return &head_.po; }
  static Path* from(const PATHOBJ* ppo);

  struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false;
  };
  // The figures with their curves flattened to lines.
  std::vector<Figure> flatten() const;

  void enum_start();
  BOOL enum_next(PATHDATA* ppd);

 private:
  struct Segment {
    bool bezier;
    POINTFIX c1, c2, end;
  };
  struct Subpath {
    POINTFIX start;
    std::vector<Segment> segments;
    bool closed = false;
  };
  struct Record {
    FLONG flags;
    std::vector<POINTFIX> points;
  };
  void update_head();
  struct Head {
    PATHOBJ po;
    Path* self;
  } head_;
  std::vector<Subpath> subpaths_;
  bool open_ = false;
  std::vector<Record> records_;
  size_t next_record_ = 0;
};

// --- Fonts and text ---------------------------------------------------------

// The installed family that a face name (as a LOGFONT or DEVINFO gives it)
// maps to, with the pitch and family byte as the fallback hint.
ZRT_GDI std::string map_face_name(std::u16string_view face, BYTE pitchAndFamily);

// A font realised from a LOGFONTW: an installed face found through
// fontconfig, rendered by FreeType without anti-aliasing.
class ZRT_GDI Font {
 public:
  explicit Font(const LOGFONTW& lf);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool valid() const;
  FONTOBJ* get() { return &head_.fo; }
  static Font* from(const FONTOBJ* pfo);

  // Pixels above and below the baseline, and the family and file chosen.
  LONG ascent() const;
  LONG descent() const;
  // What text metrics and underlines need, in pixels: the average character
  // width, the underline's distance below the baseline and its thickness.
  LONG average_width() const;
  LONG underline_offset() const;
  LONG underline_thickness() const;
  const std::string& family() const;
  const std::string& file() const;
  // The family whose glyph draws ch: the font's own, the installed face that
  // has the character when the own one lacks it, or empty when no installed
  // face has it (the own face's missing glyph is drawn, and the root's debug
  // log says so).
  std::string glyph_family(char32_t ch);
  // Characters met so far that no installed face has.
  size_t missing_glyphs() const;

  struct Glyph {
    HGLYPH index;
    GLYPHDEF* def;  // stays valid for the life of the font
    LONG advance;   // pixels
  };
  Glyph glyph(char32_t ch);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  struct Head {
    FONTOBJ fo;
    Font* self;
  } head_;
};

// A string laid out in a font: the STROBJ for a text call. The origin is the
// start of the baseline; advances, when given, replace the font's (one per
// UTF-16 unit). The run points into its font's glyphs: it must not outlive it.
class ZRT_GDI TextRun {
 public:
  TextRun(Font& font, std::u16string_view text, POINTL origin, std::span<const LONG> advances = {});
  ~TextRun();
  TextRun(const TextRun&) = delete;
  TextRun& operator=(const TextRun&) = delete;

  STROBJ* get() { return &head_.so; }
  static TextRun* from(const STROBJ* pstro);
  // Pen position after the last glyph.
  POINTL end() const { return end_; }

  void enum_start() { enumerated_ = false; }
  BOOL enum_next(ULONG* pc, GLYPHPOS** ppgpos);

 private:
  struct Head {
    STROBJ so;
    TextRun* self;
  } head_;
  std::u16string text_;
  std::vector<GLYPHPOS> positions_;
  POINTL end_{};
  bool enumerated_ = false;
};

}  // namespace zrt::gdi
