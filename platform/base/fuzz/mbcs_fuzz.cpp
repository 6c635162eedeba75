// Arbitrary bytes through the code page conversions and back: no read or write
// past the buffers, the counting pass agrees with the storing pass, and the
// UTF-8 output of a conversion is always well-formed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "win/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const UINT pages[] = {CP_UTF8, 1252};
  UINT cp = pages[data[0] & 1];
  DWORD flags = (data[0] & 2) ? MB_ERR_INVALID_CHARS : 0;
  const char* src = reinterpret_cast<const char*>(data + 1);
  int len = static_cast<int>(size - 1);
  if (len == 0) return 0;

  int needed = MultiByteToWideChar(cp, flags, src, len, nullptr, 0);
  if (needed <= 0) return 0;
  std::vector<WCHAR> wide(static_cast<size_t>(needed));
  if (MultiByteToWideChar(cp, flags, src, len, wide.data(), needed) != needed) std::abort();
  // A buffer one short must fail rather than store a partial character.
  if (needed > 1 && MultiByteToWideChar(cp, flags, src, len, wide.data(), needed - 1) != 0) std::abort();

  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), needed, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) std::abort();
  std::vector<char> utf8(static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), needed, utf8.data(), bytes, nullptr, nullptr) != bytes)
    std::abort();
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, nullptr, 0) <= 0) std::abort();
  return 0;
}
