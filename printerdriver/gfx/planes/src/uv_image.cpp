/*
 * Draws uncompressed bottom-up BMP images into one 8-bit page plane. MakeUvImagePlane walks the
 * entry list for one page side, and LayBmpImage reads the headers and picks the true-colour or
 * palette reader. Both readers load the pixel data, clip and rotate through Mapper, and store a
 * brightness from 0 to 255 per pixel, with 0 for the no-print colour. The plane is not cleared
 * here, so its earlier content shows outside the images, and a later image overwrites an earlier
 * one where they overlap, even with zeros.
 */
#include "cpdplanes/uv_image.h"

#include <algorithm>
#include <new>
#include <vector>

namespace cpd::planes {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift, because shifting a set high bit into the sign of an
// int would not give a clean unsigned value.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Red sits in the lowest byte, so 0x000000FF is pure red; the top byte is ignored.
Rgb FromColorRef(uint32_t c) {
  return Rgb{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

// The weights add up to 100, so white gives exactly 255 and the cast cannot overflow; pure red
// gives 7650 / 100 = 76.
uint8_t Luma(Rgb c) { return static_cast<uint8_t>((30u * c.r + 59u * c.g + 11u * c.b) / 100u); }

// The match is exact: a colour one step away from no_print still prints with its own brightness.
// Black yields 0 either way.
uint8_t UvAmount(Rgb c, Rgb no_print) { return c == no_print ? 0 : Luma(c); }

// The visible part of an image on the page and the plane index of each of its pixels.
class Mapper {
 public:
  Mapper(const UvPlacement& p, uint32_t left, uint32_t top, int64_t width, int64_t height)
      : row_length_(p.geometry.row_length), portrait_(p.portrait), left_(left), top_(top) {
    const int64_t page_w = portrait_ ? p.geometry.rows : p.geometry.row_length;
    const int64_t page_h = portrait_ ? p.geometry.row_length : p.geometry.rows;
    page_w_ = page_w;
    // left_ and top_ are held as signed 64-bit values, so an image placed beyond the page edge
    // gives a negative room that clamps to 0 instead of wrapping to a huge count.
    cols_ = std::clamp<int64_t>(page_w - left_, 0, width);
    rows_ = std::clamp<int64_t>(page_h - top_, 0, height);
  }
  int64_t rows() const { return rows_; }
  int64_t cols() const { return cols_; }
  size_t Index(int64_t i, int64_t j) const {
    // Portrait pages lie rotated in the plane: a page column becomes a plane row, counted from the
    // last one back. With 100 rows of 200 dots, the page's top left pixel lands at 99 * 200 =
    // 19800.
    if (portrait_) return static_cast<size_t>((page_w_ - 1 - (left_ + j)) * row_length_ + top_ + i);
    return static_cast<size_t>((top_ + i) * row_length_ + left_ + j);
  }

 private:
  int64_t row_length_;
  bool portrait_;
  int64_t left_, top_;
  int64_t page_w_ = 0, rows_ = 0, cols_ = 0;
};

// Success does not mean that all wanted bytes arrived. data ends up as long as what was really
// read, so callers must check each pixel's position against data.size().
uint32_t ReadPixelData(InputFile& file, const BmpFileHeader& fh, uint64_t real_size, uint64_t wanted,
                       std::vector<uint8_t>& data) {
  // The real file size bounds the read, never the header's claim.
  if (fh.data_offset > real_size) return kImageErrorFormat;
  const uint64_t n = std::min(real_size - fh.data_offset, wanted);
  try {
    data.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return kImageErrorMemory;
  }
  auto got = file.Read(fh.data_offset, data);
  if (!got) return kImageErrorRead;
  data.resize(*got);
  return 0;
}

// Bytes of the pixel data the image needs, saturating.
uint64_t ImageBytes(uint64_t row_bytes, int32_t height) {
  // The cast relies on LayBmpImage having refused negative heights; the zero test keeps the
  // division below valid.
  const uint64_t h = static_cast<uint64_t>(height);
  if (h != 0 && row_bytes > UINT64_MAX / h) return UINT64_MAX;
  return row_bytes * h;
}

// Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which round up to 3
// units or 12 bytes.
uint64_t RowBytes(const BmpInfoHeader& ih) {
  return (static_cast<uint64_t>(ih.width) * ih.bit_count + 31) / 32 * 4;
}

uint32_t ReadTrueColorBmp(InputFile& file, const BmpFileHeader& fh, const BmpInfoHeader& ih, uint64_t real_size,
                      uint32_t left, uint32_t top, const UvPlacement& p, std::span<uint8_t> plane) {
  const uint64_t row_bytes = RowBytes(ih);
  std::vector<uint8_t> data;
  if (uint32_t rc = ReadPixelData(file, fh, real_size, ImageBytes(row_bytes, ih.height), data)) return rc;
  const Mapper m(p, left, top, ih.width, ih.height);
  const Rgb no_print = FromColorRef(p.no_print_color);
  const unsigned bpp = ih.bit_count / 8u;
  for (int64_t i = 0; i < m.rows(); ++i) {
    // Rows are stored bottom first, so picture row 0 is the last one in the data. rows() never
    // exceeds the height, which keeps this from going negative.
    const uint64_t row_start = static_cast<uint64_t>(ih.height - 1 - i) * row_bytes;
    for (int64_t j = 0; j < m.cols(); ++j) {
      const uint64_t at = row_start + static_cast<uint64_t>(j) * bpp;
      if (at + bpp > data.size()) return kImageErrorFormat;
      const uint8_t* px = data.data() + at;
      Rgb c{};
      if (bpp == 2) {
        // Five bits per channel, with the top bit ignored. Scaling by 255 / 31 maps 31 to 255 and
        // 16 to 131.
        const unsigned v = U16(px);
        c = Rgb{static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31), static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31),
                static_cast<uint8_t>((v & 31) * 255 / 31)};
      } else {
        // Bytes are stored blue, green, red; the fourth byte of a 32-bit pixel is skipped.
        c = Rgb{px[2], px[1], px[0]};
      }
      const size_t idx = m.Index(i, j);
      // A plane shorter than its geometry just loses the dots that fall past its end.
      if (idx < plane.size()) plane[idx] = UvAmount(c, no_print);
    }
  }
  return 0;
}

uint32_t ReadPaletteBmp(InputFile& file, const BmpFileHeader& fh, const BmpInfoHeader& ih, uint64_t real_size,
                    uint32_t left, uint32_t top, const UvPlacement& p, std::span<uint8_t> plane) {
  // The palette follows a 40-byte header at offset 54; other headers are refused.
  if (ih.size != 40 || fh.data_offset < 54) return kImageErrorFormat;
  const Rgb no_print = FromColorRef(p.no_print_color);
  std::array<Rgb, 256> palette{};  // entries the file does not hold count as black
  {
    uint8_t raw[256 * 4];
    // The palette can only fill the gap before the pixel data, at most 256 entries of 4 bytes. A
    // data offset of 62 leaves 8 bytes, so two entries.
    const size_t want = std::min<uint64_t>(fh.data_offset - 54u, sizeof raw);
    auto got = file.Read(54, std::span<uint8_t>(raw, want));
    if (!got) return kImageErrorRead;
    for (size_t k = 0; k + 4 <= *got; k += 4) palette[k / 4] = Rgb{raw[k + 2], raw[k + 1], raw[k]};
  }
  std::array<uint8_t, 256> amount{};
  if (ih.bit_count == 1) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // In a two-colour image the entry matching no_print turns black and the other white, so the
    // printing colour gets the full 255 whatever its shade. With white as no_print, black pixels
    // print at 255. If neither matches, both keep their own brightness; if both match, entry 0 is
    // the one left out.
    if (palette[0] == no_print) {
      palette[0] = black, palette[1] = white;
    } else if (palette[1] == no_print) {
      palette[0] = white, palette[1] = black;
    }
    amount[0] = Luma(palette[0]);
    amount[1] = Luma(palette[1]);
  } else {
    for (size_t k = 0; k < amount.size(); ++k) amount[k] = UvAmount(palette[k], no_print);
  }

  const uint64_t row_bytes = RowBytes(ih);
  std::vector<uint8_t> data;
  if (uint32_t rc = ReadPixelData(file, fh, real_size, ImageBytes(row_bytes, ih.height), data)) return rc;
  const Mapper m(p, left, top, ih.width, ih.height);
  const unsigned bits = ih.bit_count;
  const unsigned per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int64_t i = 0; i < m.rows(); ++i) {
    const uint64_t row_start = static_cast<uint64_t>(ih.height - 1 - i) * row_bytes;
    for (int64_t j = 0; j < m.cols(); ++j) {
      const uint64_t at = row_start + static_cast<uint64_t>(j) / per_byte;
      if (at >= data.size()) return kImageErrorFormat;
      // The leftmost pixel sits in the highest bits.
      const unsigned shift = 8 - bits * (static_cast<unsigned>(j % per_byte) + 1);
      // With 4 bits, pixel 2 is read from byte 1 with shift 4 and pixel 3 from the same byte with
      // shift 0.
      const unsigned index = (data[at] >> shift) & mask;
      const size_t idx = m.Index(i, j);
      if (idx < plane.size()) plane[idx] = amount[index];
    }
  }
  return 0;
}

}  // namespace

// fh and ih are filled only once both blocks were read in full. A failed read and a file that is
// too short return different codes.
uint32_t ReadBmpHeaders(InputFile& file, BmpFileHeader& fh, BmpInfoHeader& ih) {
  uint8_t f[14];
  auto got = file.Read(0, f);
  if (!got) return kImageErrorRead;
  if (*got < sizeof f || f[0] != 'B' || f[1] != 'M') return kImageErrorFormat;
  uint8_t h[40];
  got = file.Read(sizeof f, h);
  if (!got) return kImageErrorRead;
  if (*got < sizeof h) return kImageErrorFormat;
  fh.file_size = U32(f + 2);
  fh.data_offset = U32(f + 10);
  ih.size = U32(h);
  ih.width = static_cast<int32_t>(U32(h + 4));
  ih.height = static_cast<int32_t>(U32(h + 8));
  ih.bit_count = U16(h + 14);
  ih.compression = U32(h + 16);
  ih.colors_used = U32(h + 32);
  return 0;
}

uint32_t LayBmpImage(InputFile& file, uint32_t left, uint32_t top, const UvPlacement& placement,
                     std::span<uint8_t> plane) {
  BmpFileHeader fh;
  BmpInfoHeader ih;
  if (uint32_t rc = ReadBmpHeaders(file, fh, ih)) return rc;
  const bool true_color = ih.colors_used == 0 && (ih.bit_count == 16 || ih.bit_count == 24 || ih.bit_count == 32);
  const bool palette = !true_color && (ih.bit_count == 1 || ih.bit_count == 4 || ih.bit_count == 8);
  // Other depths, and 16, 24 or 32 bits with a nonzero colour count, return success and leave the
  // plane untouched. This comes before the header checks, so such files are not reported as format
  // errors.
  if (!true_color && !palette) return 0;
  // Top-down rows, compressed pixels and short headers would be misread.
  if (ih.size < 40 || ih.width < 0 || ih.height < 0 || ih.compression != 0) return kImageErrorFormat;
  auto real_size = file.Size();
  if (!real_size) return kImageErrorRead;
  if (true_color) return ReadTrueColorBmp(file, fh, ih, *real_size, left, top, placement, plane);
  return ReadPaletteBmp(file, fh, ih, *real_size, left, top, placement, plane);
}

UvImageResult MakeUvImagePlane(std::span<const UvImageEntry> entries, FileSource& files,
                               const UvPlacement& placement, int side, std::span<uint8_t> plane) {
  UvImageResult result;
  // An entry whose rc is 0 ends the list, even if the span goes on.
  for (size_t n = 0; n < entries.size() && entries[n].rc != 0; ++n) {
    const UvImageEntry& e = entries[n];
    if (e.side != static_cast<uint32_t>(side)) continue;
    uint32_t rc = kImageErrorOpen;
    if (auto file = files.Open(e.file)) rc = LayBmpImage(*file, e.left, e.top, placement, plane);
    // A failure does not stop the remaining images; the result keeps the code and index of the
    // last one that failed.
    if (rc != 0) result = UvImageResult{rc, static_cast<int>(n)};
  }
  return result;
}

}  // namespace cpd::planes
