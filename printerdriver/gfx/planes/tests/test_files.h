// Files for the plane tests: a file source whose reads fail, and little-endian
// writers for building BMP and LUT fixtures.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpdplanes/file_source.h"

namespace cpd::planes::testing {

// Opens every name; reports `size` and fails every read.
class FailingFiles : public FileSource {
 public:
  explicit FailingFiles(uint64_t size, std::vector<uint8_t> head = {}) : size_(size), head_(std::move(head)) {}
  std::unique_ptr<InputFile> Open(const std::string&) override {
    struct File : InputFile {
      uint64_t size;
      std::vector<uint8_t> head;
      std::optional<uint64_t> Size() override { return size; }
      std::optional<int64_t> ModificationTime() override { return 1; }
      // Serves the head bytes, fails any read beyond them.
      std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) override {
        if (offset + out.size() > head.size()) return std::nullopt;
        std::memcpy(out.data(), head.data() + offset, out.size());
        return out.size();
      }
    };
    auto f = std::make_unique<File>();
    f->size = size_;
    f->head = head_;
    return f;
  }

 private:
  uint64_t size_;
  std::vector<uint8_t> head_;
};

// Counts the bytes read through another source.
class CountingFiles : public FileSource {
 public:
  explicit CountingFiles(FileSource& inner) : inner_(inner) {}
  uint64_t bytes_read = 0;
  std::unique_ptr<InputFile> Open(const std::string& path) override {
    struct File : InputFile {
      std::unique_ptr<InputFile> inner;
      uint64_t* count;
      std::optional<uint64_t> Size() override { return inner->Size(); }
      std::optional<int64_t> ModificationTime() override { return inner->ModificationTime(); }
      std::optional<size_t> Read(uint64_t offset, std::span<uint8_t> out) override {
        auto n = inner->Read(offset, out);
        if (n) *count += *n;
        return n;
      }
    };
    auto in = inner_.Open(path);
    if (!in) return nullptr;
    auto f = std::make_unique<File>();
    f->inner = std::move(in);
    f->count = &bytes_read;
    return f;
  }

 private:
  FileSource& inner_;
};

inline void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(&v[at], &x, 2); }
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }

// A BMP of the given bit count; `rows` are the packed pixel bytes of each image row
// from the top, padded here to four bytes.
inline std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<uint32_t>& palette,
                                    const std::vector<std::vector<uint8_t>>& rows, uint32_t colors_used = 0) {
  const size_t row_bytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t data = 54 + 4 * palette.size();
  std::vector<uint8_t> f(data + row_bytes * height, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, static_cast<uint32_t>(data));
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(width));
  Put32(f, 22, static_cast<uint32_t>(height));
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<uint16_t>(bits));
  Put32(f, 46, colors_used);
  for (size_t k = 0; k < palette.size(); ++k) Put32(f, 54 + 4 * k, palette[k]);  // 0x00RRGGBB = B, G, R, 0
  for (int i = 0; i < height && i < static_cast<int>(rows.size()); ++i)
    std::copy(rows[i].begin(), rows[i].end(), f.begin() + static_cast<ptrdiff_t>(data + (height - 1 - i) * row_bytes));
  return f;
}

}  // namespace cpd::planes::testing
