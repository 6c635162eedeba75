#include "cpdplanes/security_plane.h"

#include <algorithm>
#include <vector>

namespace cpd::planes {
namespace {

constexpr int kStrip = 60;

// A strip seen as `lines` lines (columns in mode 1, rows in mode 2) of 60 dots each.
struct Strip {
  size_t base;       // index of dot 0 of line 0
  size_t line_step;  // from one line to the next
  size_t dot_step;   // from one dot of a line to the next
  int lines;

  size_t At(int line, int dot) const { return base + line * line_step + dot * dot_step; }
};

// Runs of inked lines; the strip's last line never belongs to a run.
template <typename F>
void ForEachRun(const Strip& s, std::span<const uint8_t> plane, std::vector<uint8_t>& inked, F&& f) {
  for (int l = 0; l < s.lines; ++l) {
    uint8_t any = 0;
    for (int d = 0; d < kStrip; ++d) any |= plane[s.At(l, d)];
    inked[l] = any != 0;
  }
  int l = 0;
  while (l < s.lines - 1) {
    if (!inked[l]) {
      ++l;
      continue;
    }
    int first = l;
    while (l < s.lines - 1 && inked[l]) ++l;
    f(first, l - 1);
  }
}

void CopyLine(const Strip& s, std::span<const uint8_t> from, int from_line, std::span<uint8_t> to, int to_line) {
  for (int d = 0; d < kStrip; ++d) to[s.At(to_line, d)] = from[s.At(from_line, d)];
}

void OrInto(std::span<uint8_t> dst, std::span<const uint8_t> src) {
  for (size_t i = 0; i < dst.size(); ++i) dst[i] |= src[i];
}

}  // namespace

bool DeriveSecurityPlane(std::span<uint8_t> out, std::span<uint8_t> source, PlaneGeometry g, int mode) {
  if (g.rows <= 0 || g.row_length <= 0 || out.size() < g.size() || source.size() < g.size()) return false;
  if (mode != 1 && mode != 2) return false;
  out = out.first(g.size());
  source = source.first(g.size());
  const size_t L = static_cast<size_t>(g.row_length);
  std::vector<Strip> strips;
  if (mode == 1) {
    for (int k = 0; k < g.rows / kStrip; ++k) strips.push_back(Strip{k * kStrip * L, 1, L, g.row_length});
  } else {
    for (int k = 0; k < g.row_length / kStrip; ++k) strips.push_back(Strip{size_t(k) * kStrip, L, 1, g.rows});
  }
  std::vector<uint8_t> inked(static_cast<size_t>(std::max(g.rows, g.row_length)));

  std::fill(out.begin(), out.end(), 0);
  for (const Strip& s : strips)
    ForEachRun(s, source, inked, [&](int first, int last) {
      if (last > first)
        for (int l = first; l <= last; ++l) CopyLine(s, source, l, out, first + last - l);
    });
  OrInto(source, out);
  std::fill(out.begin(), out.end(), 0);

  for (const Strip& s : strips)
    ForEachRun(s, source, inked, [&](int first, int last) {
      const int n = last - first + 1;
      if (n <= 3) return;
      const int q = n / 4;
      for (int l = first; l < first + 2 * q; ++l) CopyLine(s, source, l, out, l + 2 * q);
      for (int l = first + 2 * q; l < first + 4 * q; ++l) CopyLine(s, source, l, out, l - 2 * q);
    });
  OrInto(source, out);
  std::copy(source.begin(), source.end(), out.begin());
  return true;
}

void ApplySecurityPattern(FileSource& files, const std::string& path, std::span<uint8_t> derived,
                          std::span<uint8_t> temp) {
  auto file = files.Open(path);
  if (!file) return;
  const size_t n = std::min(derived.size(), temp.size());
  std::fill(temp.begin(), temp.end(), 0);
  auto got = file->Read(0, temp.first(n));
  // A failed read leaves the scratch plane empty: the pattern is then left out.
  if (!got) std::fill(temp.begin(), temp.end(), 0);
  OrInto(derived.first(n), temp.first(n));
}

}  // namespace cpd::planes
