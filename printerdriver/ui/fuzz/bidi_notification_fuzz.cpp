// Bidi notifications as a printer would send them: any text at all.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bidi_values.h"
#include "zrt/text.h"

namespace {

// The search stops at the array's own size, so a field that lacks its terminator is reported
// rather than read past.
bool Terminated(const WCHAR* text, size_t chars) { return std::u16string_view(text, chars).find(u'\0') != std::u16string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = zrt::to_utf16(std::string_view(reinterpret_cast<const char*>(data), size));
  cpdui::BidiValue* values = nullptr;
  const int count = cpdui::ParseBidiNotification(text.c_str(), cpdui::kBidiNotificationCapacity, &values);
  // A null array is acceptable only when the count is 0.
  if (count < 0 || count > cpdui::kBidiNotificationCapacity || (count > 0 && !values)) std::abort();
  for (int i = 0; i < count; ++i) {
    const cpdui::BidiValue& v = values[i];
    if (!Terminated(v.SchemaPath, cpdui::kBidiSchemaChars) || !Terminated(v.Oid, cpdui::kBidiOidChars)) std::abort();
    // LookupCount is checked before the loop below uses it as an index limit.
    if (v.LookupCount > cpdui::kBidiMaxLookups || v.RawSize > cpdui::kBidiRawBytes || v.Type > 7) std::abort();
    for (DWORD l = 0; l < v.LookupCount; ++l)
      if (!Terminated(v.Lookups[l], cpdui::kBidiLookupChars)) std::abort();
  }
  // Reached for a count of 0 too, so the release must cope with whatever the parser left in
  // values, null included.
  cpdui::FreeBidiValues(values);
  return 0;
}
