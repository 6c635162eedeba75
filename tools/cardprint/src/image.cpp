/*
 * Turns the bytes of a BMP, PNG or JPEG into an Image and writes an Image out again as PNG.
 * LoadImageFile bounds the file size, reads the whole file and picks a decoder by the leading
 * bytes; the decoders also work directly on bytes in memory. BMP is taken apart by hand, PNG goes
 * through libpng's simplified interface, and JPEG goes through libjpeg, whose errors come back by
 * longjmp. In each decoder the size from the header is checked before Blank allocates the pixels,
 * so a small file that claims a huge picture is refused cheaply.
 */
#include "image.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <fstream>
#include <memory>
#include <system_error>

#include <jpeglib.h>

namespace cardprint {
namespace {

// Little-endian read without a bounds check: the caller must know that at + 3 lies inside d. The
// top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t u32(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t u16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }

// The size checks every decoder makes before allocating the pixels.
bool SizeAllowed(int64_t width, int64_t height, std::string& error) {
  // The parameters are signed 64-bit, so a negative BMP width is caught here instead of turning
  // into a huge unsigned one.
  if (width < 1 || height < 1) {
    error = "the image has no pixels";
    return false;
  }
  // Both limits matter: 8192 x 8192 passes the side test but has 67108864 pixels, over the limit
  // of 16777216, while 8192 x 2048 meets that limit exactly and is accepted.
  if (width > kMaxImageSide || height > kMaxImageSide || uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
    error = "the image is larger than " + std::to_string(kMaxImageSide) + " pixels a side or " +
            std::to_string(kMaxImagePixels) + " pixels";
    return false;
  }
  return true;
}

// Expects a size that SizeAllowed has passed. All bytes start at 0, the row padding included: a
// width of 5 needs 15 bytes a row, the stride is 16, and 5 x 2 pixels take 32 bytes.
Image Blank(int width, int height) {
  Image img;
  img.width = width;
  img.height = height;
  img.bgr.assign(img.stride() * static_cast<size_t>(height), 0);
  return img;
}

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

}  // namespace

std::optional<Image> DecodeBmp(std::span<const uint8_t> d, std::string& error) {
  // The fixed header fields below are read without further checks. The last one, at offset 46,
  // ends at byte 49, inside the 54 bytes demanded here.
  if (d.size() < kFileHeader + kInfoHeader || d[0] != 'B' || d[1] != 'M') {
    error = "not a BMP file, or its headers are cut short";
    return std::nullopt;
  }
  const uint32_t bits_at = u32(d, 10);
  const uint32_t header_size = u32(d, 14);
  // Only the Windows headers of 40 bytes and their longer successors.
  if (header_size < kInfoHeader || header_size > d.size() - kFileHeader) {
    error = "unsupported or cut-short BMP information header (" + std::to_string(header_size) + " bytes)";
    return std::nullopt;
  }
  const int64_t width = static_cast<int32_t>(u32(d, 18));
  const int64_t raw_height = static_cast<int32_t>(u32(d, 22));
  const uint16_t planes = u16(d, 26), bit_count = u16(d, 28);
  const uint32_t compression = u32(d, 30), colors_used = u32(d, 46);
  // A negative height marks a file whose rows are stored top first.
  const bool top_down = raw_height < 0;
  // Negated in 64 bits, so a raw height of -2147483648 becomes 2147483648 and is refused by
  // SizeAllowed instead of overflowing.
  const int64_t height = top_down ? -raw_height : raw_height;
  if (planes != 1) {
    error = "BMP with " + std::to_string(planes) + " planes";
    return std::nullopt;
  }
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) {
    error = "BMP with " + std::to_string(bit_count) + " bits per pixel (1, 4, 8, 24 and 32 are read)";
    return std::nullopt;
  }
  if (compression != 0) {
    error = "compressed BMP (only uncompressed pixels are read)";
    return std::nullopt;
  }
  if (!SizeAllowed(width, height, error)) return std::nullopt;

  // The colour table follows the information header.
  size_t colors = 0;
  const size_t palette_at = kFileHeader + header_size;
  if (bit_count <= 8) {
    const size_t max_colors = size_t{1} << bit_count;
    // A count of 0 stands for the full table, for example 16 entries at 4 bits per pixel.
    colors = colors_used ? colors_used : max_colors;
    if (colors > max_colors) {
      error = "BMP colour table of " + std::to_string(colors_used) + " entries for " + std::to_string(bit_count) +
              " bits per pixel";
      return std::nullopt;
    }
    // The header size check above keeps palette_at within the file, so this subtraction cannot
    // wrap. Each entry takes 4 bytes, of which the pixel loop copies the first 3.
    if (colors * 4 > d.size() - palette_at) {
      error = "BMP colour table runs past the end of the file";
      return std::nullopt;
    }
  }
  // File rows are padded to whole 32-bit units: 10 pixels at 1 bit give (10 + 31) / 32 * 4 = 4
  // bytes, and 5 pixels at 24 bits give 151 / 32 * 4 = 16.
  const uint64_t row_bytes = (uint64_t(width) * bit_count + 31) / 32 * 4;
  // The order of the tests matters: bits_at must be known to lie within the file before it is
  // subtracted from the file size. The pixels may start later than the end of the colour table,
  // but not inside it.
  if (bits_at < palette_at + colors * 4 || bits_at > d.size() ||
      row_bytes * uint64_t(height) > d.size() - bits_at) {
    error = "BMP pixel data lies outside the file or is cut short";
    return std::nullopt;
  }

  Image img = Blank(static_cast<int>(width), static_cast<int>(height));
  for (int64_t y = 0; y < height; ++y) {
    // The result has its top row first, so a bottom-up file is read backwards: with a height of 3,
    // output row 0 comes from file row 2.
    const int64_t file_row = top_down ? y : height - 1 - y;
    const uint8_t* src = d.data() + bits_at + file_row * row_bytes;
    uint8_t* dst = img.bgr.data() + static_cast<size_t>(y) * img.stride();
    for (int64_t x = 0; x < width; ++x, dst += 3) {
      // Pixels of 24 and 32 bits already start with blue, green, red; the fourth byte of a 32-bit
      // pixel is ignored.
      if (bit_count >= 24) {
        std::memcpy(dst, src + x * (bit_count / 8), 3);
        continue;
      }
      const int64_t bit = x * bit_count;
      // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 3 starts at bit
      // 12, so the shift is 8 - 4 - 4 = 0 and the low half of byte 1 is used.
      const unsigned shift = 8 - bit_count - static_cast<unsigned>(bit % 8);
      const size_t index = (src[bit / 8] >> shift) & ((1u << bit_count) - 1);
      // A table may hold fewer colours than the bits can address, so each index is tested before
      // its entry is read: with 10 entries at 8 bits, index 200 is refused.
      if (index >= colors) {
        error = "BMP pixel refers to colour " + std::to_string(index) + " of a table of " + std::to_string(colors);
        return std::nullopt;
      }
      std::memcpy(dst, d.data() + palette_at + index * 4, 3);
    }
  }
  return img;
}

std::optional<Image> DecodePng(std::span<const uint8_t> data, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    error = std::string("unreadable PNG: ") + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  if (!SizeAllowed(png.width, png.height, error)) {
    png_image_free(&png);
    return std::nullopt;
  }
  // Set after the header was read, because that step stores the file's own format here. libpng
  // then converts grey, palette and 16-bit pictures to 3 bytes per pixel, as Image needs.
  png.format = PNG_FORMAT_BGR;
  Image img = Blank(static_cast<int>(png.width), static_cast<int>(png.height));
  png_color white{255, 255, 255};  // transparent parts show the white card
  // The positive stride makes libpng write the top row first and step over the padding that Image
  // keeps at the end of each row.
  if (!png_image_finish_read(&png, &white, img.bgr.data(), static_cast<png_int_32>(img.stride()), nullptr)) {
    error = std::string("damaged PNG: ") + png.message;
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  return img;
}

bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_BGR;
  if (!png_image_write_to_file(&png, file.c_str(), 0, image.bgr.data(), static_cast<png_int_32>(image.stride()),
                               nullptr)) {
    error = std::string("cannot write ") + file.string() + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

namespace {

// Holds what the error callback needs. client_data and info.err point back into this object, so it
// must stay at one address while libjpeg uses it.
struct JpegState {
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which would end the process. libjpeg does not expect this
// call to return, so the message is saved first and control then jumps to the setjmp in RunJpeg.
[[noreturn]] void JpegFail(j_common_ptr c) {
  auto* state = static_cast<JpegState*>(c->client_data);
  (*c->err->format_message)(c, state->message);
  std::longjmp(state->jump, 1);
}

// Keeps libjpeg from printing to stderr. Warnings are still counted in num_warnings, which
// DecodeJpeg tests.
void JpegQuiet(j_common_ptr) {}

// Fills the image, made ready by Blank.
__attribute__((noinline)) void MakeBlank(Image* img, JDIMENSION width, JDIMENSION height) {
  *img = Blank(static_cast<int>(width), static_cast<int>(height));
}

// Too large is kept apart from failed because libjpeg has no message for it; DecodeJpeg produces
// that text after RunJpeg has returned.
enum JpegResult { kJpegDone, kJpegFailed, kJpegTooLarge };

// Only C frames and plain values between the jump point and libjpeg; the
// state and the image live on the heap.
__attribute__((noinline)) JpegResult RunJpeg(JpegState* s, Image* img, const uint8_t* data, size_t size) {
  // Gives 0 on the first pass and 1 when JpegFail jumps back out of one of the libjpeg calls
  // below.
  if (setjmp(s->jump)) return kJpegFailed;
  jpeg_mem_src(&s->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->info, TRUE);
  // Tested between the header and jpeg_start_decompress, before libjpeg sets up its own buffers
  // for the full picture.
  if (s->info.image_width < 1 || s->info.image_height < 1 || s->info.image_width > kMaxImageSide ||
      s->info.image_height > kMaxImageSide ||
      uint64_t{s->info.image_width} * s->info.image_height > kMaxImagePixels)
    return kJpegTooLarge;
  s->info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&s->info);
  MakeBlank(img, s->info.output_width, s->info.output_height);
  // jpeg_read_scanlines advances output_scanline itself, so the target row is worked out anew from
  // it on each turn.
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW row = img->bgr.data() + static_cast<size_t>(s->info.output_scanline) * img->stride();
    jpeg_read_scanlines(&s->info, &row, 1);
  }
  jpeg_finish_decompress(&s->info);
  return kJpegDone;
}

}  // namespace

std::optional<Image> DecodeJpeg(std::span<const uint8_t> data, std::string& error) {
  auto state = std::make_unique<JpegState>();
  auto img = std::make_unique<Image>();
  // Fills in the whole handler table, so the two replacements below must come after it.
  state->info.err = jpeg_std_error(&state->err);
  state->err.error_exit = JpegFail;
  state->err.output_message = JpegQuiet;
  state->info.client_data = state.get();
  jpeg_create_decompress(&state->info);
  const JpegResult result = RunJpeg(state.get(), img.get(), data.data(), data.size());
  const long warnings = state->err.num_warnings;
  // Done for all three results, so a jump out of the middle of decoding also releases libjpeg's
  // memory.
  jpeg_destroy_decompress(&state->info);
  if (result == kJpegFailed) {
    error = std::string("unreadable JPEG: ") + state->message;
    return std::nullopt;
  }
  if (result == kJpegTooLarge) {
    // Called only for its message: it applies the same limits as RunJpeg and refuses again.
    SizeAllowed(state->info.image_width, state->info.image_height, error);
    return std::nullopt;
  }
  // Corrupt or cut-short data only warns, and libjpeg fills in grey.
  if (warnings > 0) {
    error = "damaged JPEG data";
    return std::nullopt;
  }
  return std::move(*img);
}

std::optional<Image> LoadImageFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // The first ec is tested before is_regular_file overwrites it. Directories and devices are
  // turned away here.
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    error = "cannot read the file";
    return std::nullopt;
  }
  if (size > kMaxImageFileBytes) {
    error = "the file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(file, std::ios::binary);
  // A file that has become shorter since its size was taken fails this read. An empty file passes
  // it and ends at the last message below.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "cannot read the file";
    return std::nullopt;
  }
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each length test comes before the bytes are compared, so a very short file is not read past
  // its end. The three signatures differ in their first byte, so at most one can match.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes, error);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return DecodeJpeg(bytes, error);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, error);
  error = "not a PNG, JPEG or BMP image";
  return std::nullopt;
}

}  // namespace cardprint
