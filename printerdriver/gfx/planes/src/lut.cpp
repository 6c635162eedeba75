/*
 * Maps planes in place through a table file chosen by index. The file's first byte tells text,
 * four curves of 256 values, from binary, one three-byte entry for each yellow, magenta and cyan
 * triple. Text is parsed on each use, while the binary table can stay in a cache of one entry.
 * Planes change only once the table is read and checked, so an error code leaves them as they
 * were.
 */
#include "cpdplanes/lut.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cpd::planes {
namespace {

bool IsTextStart(uint8_t c) { return (c >= '0' && c <= '9') || c == ' ' || c == ',' || c == '\n'; }

void ApplyCurve(std::span<uint8_t> plane, const std::array<uint8_t, 256>& curve) {
  for (uint8_t& v : plane) v = curve[v];
}

// Reads the whole range; kLutErrorRead for a failed read, kLutErrorContent for fewer bytes.
uint32_t ReadExactly(InputFile& file, uint64_t offset, std::span<uint8_t> out) {
  auto got = file.Read(offset, out);
  if (!got) return kLutErrorRead;
  return *got == out.size() ? 0 : kLutErrorContent;
}

uint32_t Allocate(std::vector<uint8_t>& buf, size_t n) {
  try {
    buf.resize(n);
  } catch (const std::bad_alloc&) {
    return kLutErrorMemory;
  }
  return 0;
}

}  // namespace

const std::string* LutSelection::file() const {
  // An index outside the list gives null, which MapThroughLut takes as no table wanted and reports
  // as success.
  if (index < 0 || static_cast<size_t>(index) >= files.size()) return nullptr;
  return &files[static_cast<size_t>(index)];
}

std::shared_ptr<const std::vector<uint8_t>> LutCache::Find(const std::string& path, uint64_t size,
                                                           int64_t mtime) const {
  if (table_ && path == path_ && size == size_ && mtime == mtime_) return table_;
  return nullptr;
}

void LutCache::Store(const std::string& path, uint64_t size, int64_t mtime,
                     std::shared_ptr<const std::vector<uint8_t>> table) {
  path_ = path;
  size_ = size;
  mtime_ = mtime;
  table_ = std::move(table);
}

// Dropping the table is enough, as Find tests it before the stale path, size and time.
void LutCache::Clear() { table_.reset(); }

LutCurves ParseTextLut(std::span<const uint8_t> text) {
  LutCurves curves{};
  size_t stored = 0;
  uint8_t value = 0;
  for (uint8_t c : text) {
    if (stored >= 1024) break;
    if (c >= '0' && c <= '9') {
      // Kept modulo 256: the digits 300 store 44.
      value = static_cast<uint8_t>(value * 10 + (c - '0'));
    } else if (c == ',' || c == '\n') {
      // A value is stored only at its comma or newline; other bytes are skipped. Value number 600,
      // counted from 0, lands in curve 2 at entry 88.
      curves[stored / 256][stored % 256] = value;
      ++stored;
      value = 0;
    }
  }
  return curves;
}

namespace {

// Reads and checks the selected table and maps the planes given through it; empty
// colour planes are left out (the table is still read whole and checked).
uint32_t MapThroughLut(const LutSelection& selection, FileSource& files, LutCache* cache, std::span<uint8_t> cyan,
                       std::span<uint8_t> magenta, std::span<uint8_t> yellow, std::span<uint8_t> black) {
  const std::string* path = selection.file();
  if (!path) return 0;
  auto file = files.Open(*path);
  if (!file) return kLutErrorOpen;
  auto size = file->Size();
  if (!size) return kLutErrorRead;
  if (*size >= (uint64_t{1} << 32)) return kLutErrorContent;

  uint8_t header[kLutHeaderSize];
  if (uint32_t rc = ReadExactly(*file, 0, header)) return rc;

  if (IsTextStart(header[0])) {
    if (*size < kLutTextMinSize || *size > kLutTextMaxSize) return kLutErrorContent;
    std::vector<uint8_t> text;
    if (uint32_t rc = Allocate(text, static_cast<size_t>(*size))) return rc;
    auto got = file->Read(0, text);
    if (!got) return kLutErrorRead;
    // The file may give fewer bytes than its size said; curve entries without a value stay 0.
    text.resize(*got);
    const LutCurves curves = ParseTextLut(text);
    ApplyCurve(yellow, curves[0]);
    ApplyCurve(magenta, curves[1]);
    ApplyCurve(cyan, curves[2]);
    ApplyCurve(black, curves[3]);
    return 0;
  }

  // The longer form is accepted too, but its last 0x100 bytes are not read.
  if ((*size != kLutHeaderSize + kLutTableSize && *size != kLutHeaderSize + kLutTableSize + 0x100) ||
      std::memcmp(header, "LUT24\0", 6) != 0)
    return kLutErrorContent;

  const auto mtime = file->ModificationTime();
  std::shared_ptr<const std::vector<uint8_t>> table;
  // Without a modification time a changed file could not be told from the cached one, so the cache
  // is neither asked nor filled.
  if (cache && mtime) table = cache->Find(*path, *size, *mtime);
  if (!table) {
    auto fresh = std::make_shared<std::vector<uint8_t>>();
    if (uint32_t rc = Allocate(*fresh, kLutTableSize)) return rc;
    if (uint32_t rc = ReadExactly(*file, kLutHeaderSize, *fresh)) return rc;
    // Reached only after a full read, so the cache never holds a partial table.
    table = std::move(fresh);
    if (cache) {
      if (mtime)
        cache->Store(*path, *size, *mtime, table);
      else
        cache->Clear();
    }
  }

  const uint8_t* t = table->data();
  // Zero when called for black alone: the binary table has no black curve and leaves that plane
  // unchanged.
  const size_t n = std::min({cyan.size(), magenta.size(), yellow.size()});
  for (size_t i = 0; i < n; ++i) {
    // Yellow is the high byte of the index. Yellow 1, magenta 2, cyan 3 give 65536 + 512 + 3 =
    // 66051, so the entry starts at byte 198153.
    const uint8_t* e = t + 3 * ((size_t{yellow[i]} << 16) | (size_t{magenta[i]} << 8) | cyan[i]);
    yellow[i] = e[0];
    magenta[i] = e[1];
    cyan[i] = e[2];
  }
  return 0;
}

}  // namespace

uint32_t LoadColorLut(const LutSelection& selection, FileSource& files, LutCache* cache, std::span<uint8_t> cyan,
                      std::span<uint8_t> magenta, std::span<uint8_t> yellow, std::span<uint8_t> black) {
  if (cyan.empty() || magenta.empty() || yellow.empty() || black.empty()) return kLutErrorContent;
  return MapThroughLut(selection, files, cache, cyan, magenta, yellow, black);
}

uint32_t LoadBlackLut(const LutSelection& selection, FileSource& files, LutCache* cache, std::span<uint8_t> black) {
  if (black.empty()) return kLutErrorContent;
  return MapThroughLut(selection, files, cache, {}, {}, {}, black);
}

}  // namespace cpd::planes
