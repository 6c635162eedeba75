/*
 * Writes 8-bit pixels to a PNG file through libpng, as RGB for three channels and as grey for any
 * other count. A buffer shorter than width * height * channels is refused before the file is
 * opened.
 */
#include <png.h>

#include <cstdio>
#include <memory>

#include "zrt/emulator/printer.h"

namespace zrt::emu {

bool write_png(const std::filesystem::path& file, const std::vector<uint8_t>& pixels, uint32_t width,
               uint32_t height, int channels) {
  if (pixels.size() < size_t(width) * height * size_t(channels)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error inside libpng jumps back to this setjmp, so a failure in the calls below also frees
  // the structs here and returns false.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, width, height, 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, pixels.data() + size_t(y) * width * size_t(channels));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace zrt::emu
