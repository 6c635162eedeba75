// Millimetre texts typed into the dialogs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpd/option_tables.h"

// Reads the bytes as UTF-16 text and aborts when ParseDecimalNumber gives a value that is not
// finite, or ToHundredths gives -1 for one above -0.01.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  const double value = cpd::ParseDecimalNumber(text.c_str());
  if (!std::isfinite(value)) std::abort();
  if (value != -1.0 && cpd::ToHundredths(value) == -1 && value * 100.0 > -1.0) std::abort();
  return 0;
}
