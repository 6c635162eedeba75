// Colour look-up tables: the binary form ("LUT24", a 16-million-entry table of
// yellow, magenta and cyan) and the text form (four curves of 256 values).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpdplanes/file_source.h"

namespace cpd::planes {

inline constexpr uint32_t kLutErrorOpen = 0xEFFFD000;     // the file cannot be opened
inline constexpr uint32_t kLutErrorContent = 0xEFFFCFFF;  // bad argument, content, size or too few bytes
inline constexpr uint32_t kLutErrorRead = 0xEFFFCFFE;     // a read failed
inline constexpr uint32_t kLutErrorMemory = 0xEFFFCFFD;   // no memory

inline constexpr uint64_t kLutHeaderSize = 16;
inline constexpr uint64_t kLutTableSize = 0x3000000;  // 16,777,216 entries of three bytes
inline constexpr uint64_t kLutTextMinSize = 768;
inline constexpr uint64_t kLutTextMaxSize = 16384;
inline constexpr size_t kLutFileCount = 16;

// The job's look-up table choice.
struct LutSelection {
  int32_t index = -1;                           // LUT.index, -1 none
  std::array<std::string, kLutFileCount> files;  // LUT.file_N (host paths)

  // The chosen file, or nullptr when the index is outside the table (no LUT).
  const std::string* file() const;
};

// Binary tables already read, reused while the file's path, size and modification
// time are unchanged. One table is kept (a job uses one).
class LutCache {
 public:
  std::shared_ptr<const std::vector<uint8_t>> Find(const std::string& path, uint64_t size, int64_t mtime) const;
  void Store(const std::string& path, uint64_t size, int64_t mtime, std::shared_ptr<const std::vector<uint8_t>> table);
  void Clear();

 private:
  std::string path_;
  uint64_t size_ = 0;
  int64_t mtime_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> table_;
};

// Four curves of a text LUT: yellow, magenta, cyan, black; curves the file does not
// fill stay 0.
using LutCurves = std::array<std::array<uint8_t, 256>, 4>;
LutCurves ParseTextLut(std::span<const uint8_t> text);

// Maps the planes through the selected LUT. 0, or one of the LUT codes with every
// plane unchanged. An index outside the table maps nothing and returns 0. `cache`
// may be null.
uint32_t LoadColorLut(const LutSelection& selection, FileSource& files, LutCache* cache, std::span<uint8_t> cyan,
                      std::span<uint8_t> magenta, std::span<uint8_t> yellow, std::span<uint8_t> black);

// LoadColorLut for a page whose colour planes are not written: the table is read
// and checked as there (the same codes), and only the black plane is mapped (by a
// text LUT's fourth curve; a binary LUT leaves black alone).
uint32_t LoadBlackLut(const LutSelection& selection, FileSource& files, LutCache* cache, std::span<uint8_t> black);

}  // namespace cpd::planes
