// Runs the plane pipeline on an image file as the driver runs it on a page: a
// YMCK card side with a separate K page, colour adjustment and the 180-degree
// turn; writes the yellow, magenta, cyan and black planes as PGM files.
//
//   plane_pipeline IMAGE OUTDIR     IMAGE is a binary PPM (P6) or a 24-bit BMP
//   plane_pipeline --generate FILE  writes the generated test picture as a PPM
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "cpdplanes/page_planes.h"

using namespace cpd::planes;

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

std::optional<Image> ReadPpm(const std::vector<uint8_t>& f) {
  std::string head(f.begin(), f.begin() + std::min<size_t>(f.size(), 64));
  std::istringstream in(head);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w <= 0 || h <= 0) return std::nullopt;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const size_t n = static_cast<size_t>(w) * h * 3;
  if (f.size() < start || f.size() - start < n) return std::nullopt;
  return Image{w, h, std::vector<uint8_t>(f.begin() + start, f.begin() + start + n)};
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::optional<Image> ReadBmp24(const std::vector<uint8_t>& f) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return std::nullopt;
  const uint32_t off = U32(&f[10]);
  const int w = static_cast<int32_t>(U32(&f[18])), h = static_cast<int32_t>(U32(&f[22]));
  if (f[28] != 24 || U32(&f[30]) != 0 || w <= 0 || h <= 0 || w > 65536 || h > 65536) return std::nullopt;
  const size_t row = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  if (off > f.size() || f.size() - off < row * h) return std::nullopt;
  Image img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &f[off + (h - 1 - y) * row + x * 3];
      uint8_t* q = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  return img;
}

bool WritePgm(const std::string& path, const std::vector<uint8_t>& plane, PlaneGeometry g) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << g.row_length << ' ' << g.rows << "\n255\n";
  out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const PlaneGeometry g{};
  if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
    const auto rgb = bench::MakeTestPhoto(g.row_length, g.rows);
    std::ofstream out(argv[2], std::ios::binary);
    out << "P6\n" << g.row_length << ' ' << g.rows << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return out ? 0 : 1;
  }
  if (argc != 3) {
    std::cerr << "usage: plane_pipeline IMAGE OUTDIR | plane_pipeline --generate FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  std::vector<uint8_t> file(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto img = ReadPpm(file);
  if (!img) img = ReadBmp24(file);
  if (!img) {
    std::cerr << "plane_pipeline: " << argv[1] << " is not a binary PPM or a 24-bit BMP\n";
    return 1;
  }
  // The separate K page reads layer 0 only; the text layers would stay white.
  const bench::Page page = bench::MakePage(img->rgb, img->width, img->height, g, 1);
  const PageSettings settings = bench::PipelineSettings();
  PagePlanes planes;
  const std::string dir = argv[2];
  // Page 1 carries yellow, magenta and cyan, page 2 the separate K page.
  auto first = BuildPagePlanes(page.surface, settings, g, 1, false, HostFiles(), nullptr, planes);
  if (!first || first->error_code) return 1;
  bool ok = WritePgm(dir + "/yellow.pgm", planes.c, g) && WritePgm(dir + "/magenta.pgm", planes.b, g) &&
            WritePgm(dir + "/cyan.pgm", planes.a, g);
  auto second = BuildPagePlanes(page.surface, settings, g, 2, false, HostFiles(), nullptr, planes);
  if (!second || second->error_code) return 1;
  ok = ok && WritePgm(dir + "/black.pgm", planes.k, g);
  return ok ? 0 : 1;
}
