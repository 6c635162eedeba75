// UV / overlay images: BMP files laid into the UV plane as UV amounts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "cpdplanes/file_source.h"
#include "cpdplanes/plane_ops.h"

namespace cpd::planes {

inline constexpr uint32_t kImageErrorOpen = 0xEFFFCFFC;    // the file cannot be opened
inline constexpr uint32_t kImageErrorFormat = 0xEFFFCFFB;  // not a usable BMP, or pixel data too short
inline constexpr uint32_t kImageErrorRead = 0xEFFFCFFA;    // a read failed
inline constexpr uint32_t kImageErrorMemory = 0xEFFFCFF9;  // no memory

struct BmpFileHeader {
  uint32_t file_size = 0;    // bytes 2..5
  uint32_t data_offset = 0;  // bytes 10..13
};

struct BmpInfoHeader {
  uint32_t size = 0;  // header size
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
};

// 0, kImageErrorFormat or kImageErrorRead.
uint32_t ReadBmpHeaders(InputFile& file, BmpFileHeader& file_header, BmpInfoHeader& info_header);

// One UV image entry of the job.
struct UvImageEntry {
  uint32_t rc = 0;    // UV.rc_N: non-zero in use
  std::string file;   // UV.file_N (host path)
  uint32_t left = 0;  // UV.left_N, page pixels
  uint32_t top = 0;   // UV.top_N
  uint32_t side = 0;  // UV.side_N: 1 front, 2 back
};

// Where the page lies in the plane: landscape pages as they are, portrait pages a
// quarter turn (page width = plane rows).
struct UvPlacement {
  PlaneGeometry geometry;
  bool portrait = false;
  uint32_t no_print_color = 0;  // UV.backcolorF / UV.backcolorB of the side (0x00BBGGRR)
};

// Lays one BMP file into the plane at (left, top). 0 or an image error code.
uint32_t LayBmpImage(InputFile& file, uint32_t left, uint32_t top, const UvPlacement& placement,
                     std::span<uint8_t> plane);

struct UvImageResult {
  uint32_t code = 0;     // last failing image's code, 0 when none
  int error_index = -1;  // UvErrorIndex: entry of the last failing image
};

// Writes the side's images into the UV plane (zero at entry); failures are collected
// and the remaining entries are still laid in.
UvImageResult MakeUvImagePlane(std::span<const UvImageEntry> entries, FileSource& files,
                               const UvPlacement& placement, int side, std::span<uint8_t> plane);

}  // namespace cpd::planes
