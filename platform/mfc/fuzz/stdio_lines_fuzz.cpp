// Arbitrary bytes read back as lines by CStdioFile, in text and binary mode: reads
// into a small buffer never write past it, always end, and give the same text as
// reading whole lines; CString lines are those lines without their LF.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "afx/afx.h"

namespace {

const std::u16string& file_name() {
  static const std::u16string name =
      zrt::to_utf16("/tmp/zrt-stdio-lines-fuzz-" + std::to_string(getpid()) + ".txt");
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  // A zero byte ends a buffer's text where it stands; lines are compared as C strings.
  if (std::char_traits<char>::find(reinterpret_cast<const char*>(data + 1), size - 1, 0)) return 0;
  {
    std::ofstream out(zrt::to_utf8(file_name()), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  UINT mode = CFile::modeRead | ((data[0] & 0x80) ? CFile::typeBinary : CFile::typeText);
  UINT small = 2u + (data[0] & 0x0F);  // room for at least one unit
  const LPCTSTR name = file_name().c_str();

  std::u16string whole;  // lines of a buffer that always has room
  std::vector<std::u16string> lines;
  {
    CStdioFile in(name, mode);
    std::vector<WCHAR> big(size + 2);
    while (in.ReadString(big.data(), static_cast<UINT>(big.size()))) {
      lines.emplace_back(big.data());
      whole += lines.back();
    }
  }
  {
    CStdioFile in(name, mode);
    std::u16string pieces;
    std::vector<WCHAR> buf(small + 1, u'#');
    for (size_t calls = 0;; ++calls) {
      if (calls > 2 * size + 2) std::abort();  // a read that takes nothing never ends
      LPTSTR got = in.ReadString(buf.data(), small);
      if (buf[small] != u'#') std::abort();
      if (!got) break;
      size_t n = std::char_traits<char16_t>::length(buf.data());
      if (n >= small) std::abort();
      if (n == 0) std::abort();
      pieces.append(buf.data(), n);
    }
    if (pieces != whole) std::abort();
  }
  {
    CStdioFile in(name, mode);
    CString line;
    for (const auto& expected : lines) {
      if (!in.ReadString(line)) std::abort();
      std::u16string want = expected;
      if (!want.empty() && want.back() == u'\n') want.pop_back();
      if (line.view() != want) std::abort();
    }
    if (in.ReadString(line) || !line.IsEmpty()) std::abort();
  }
  return 0;
}
