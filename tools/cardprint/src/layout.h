// A card layout: what cardprint draws on each side of a card and the driver
// settings it prints with. Read from a JSON file (format in README.md).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "image.h"

namespace cardprint {

// The card page in landscape, dots at 300 dpi (a portrait page is the same
// card stood on its short edge: kCardHeight wide, kCardWidth high).
inline constexpr int kCardWidth = 1036;
inline constexpr int kCardHeight = 664;

// The page of a side an element is drawn on: the side's main page, or its
// separate resin-black or UV page when the side has one.
enum class Pass { Main, K, Uv };

struct ImageElement {
  std::filesystem::path file;  // absolute, or relative to the layout's folder when read
  int x = 0, y = 0;
  int width = 0, height = 0;  // 0: the image's own size
  Image image;                // filled by LoadLayoutImages
};

struct TextElement {
  std::u16string text;  // text beginning with "~" is encoding text, passed unchanged
  int x = 0, y = 0;
  std::u16string font = u"DejaVu Sans";
  int size = 32;  // character height in dots
  bool bold = false, italic = false;
  uint32_t color = 0;  // COLORREF (0x00BBGGRR)
};

struct RectElement {
  int x = 0, y = 0, width = 0, height = 0;
  std::optional<uint32_t> fill;     // COLORREF
  std::optional<uint32_t> outline;  // COLORREF
  int line_width = 1;
};

struct Element {
  Pass pass = Pass::Main;
  std::variant<ImageElement, TextElement, RectElement> what;
};

struct SideLayout {
  uint8_t panel_mode = 3;  // PanelMode: 1 YMC, 2 K, 3 YMCK, 17 YMC+UV, 18 K+UV, 19 YMCK+UV
  bool separate_k = false;   // an extra resin-black page (modes 3 and 19)
  bool separate_uv = false;  // an extra UV page (modes 17 to 19)
  uint8_t black_mode = 0;    // resin black use (16, 17, 32, 33); 0 keeps the printer's
  std::vector<Element> elements;

  // The pages of the side in print order.
  std::vector<Pass> passes() const;
};

struct EncodingLayout {
  bool magnetic = false;
  bool turn_after_magnetic = false;
  uint8_t ic = 0;  // 0, 16 contact, 32 contactless, 48 both
  bool turn_after_ic = false;
  uint8_t inline_syntax = 1;  // syntax of the track forms of encoding text: 1, 2 or 3
  std::array<std::string, 3> tracks;  // magnetic tracks 1 to 3; empty: none

  // The encoding texts that carry the tracks, in the form inline_syntax selects.
  std::vector<std::u16string> track_texts() const;
};

struct Layout {
  std::string document = "card";
  int copies = 1;
  bool portrait = false;
  SideLayout front;
  std::optional<SideLayout> back;
  EncodingLayout encoding;

  int page_width() const { return portrait ? kCardHeight : kCardWidth; }
  int page_height() const { return portrait ? kCardWidth : kCardHeight; }
};

// Parses a layout; relative image paths are taken from base_dir. On failure
// returns nothing and says where and why in `error`.
std::optional<Layout> ParseLayout(std::string_view json, const std::filesystem::path& base_dir, std::string& error);

// Reads and parses a layout file (at most 1 MiB).
std::optional<Layout> ReadLayoutFile(const std::filesystem::path& file, std::string& error);

// Loads every image of the layout; false with the failing file in `error`.
bool LoadLayoutImages(Layout& layout, std::string& error);

}  // namespace cardprint
