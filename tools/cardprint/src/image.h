// Images a layout places on a card: PNG, JPEG and BMP files decoded into
// 24-bit rows ready for StretchDIBits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cardprint {

// Bytes blue, green, red per pixel, rows top first, each row padded to a
// multiple of 4 bytes (a top-down 24-bit DIB).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
  size_t stride() const { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
};

// Larger images are refused before their pixels are allocated.
inline constexpr int kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImagePixels = 16u * 1024 * 1024;
inline constexpr uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;

// Each decoder returns nothing and a reason in `error` for data it cannot use.
std::optional<Image> DecodeBmp(std::span<const uint8_t> data, std::string& error);
std::optional<Image> DecodePng(std::span<const uint8_t> data, std::string& error);
std::optional<Image> DecodeJpeg(std::span<const uint8_t> data, std::string& error);

// Writes an image as a PNG file; false with a reason in `error`.
bool WritePng(const Image& image, const std::filesystem::path& file, std::string& error);

// Reads a file and decodes it by its content (the signature, not the name).
std::optional<Image> LoadImageFile(const std::filesystem::path& file, std::string& error);

}  // namespace cardprint
