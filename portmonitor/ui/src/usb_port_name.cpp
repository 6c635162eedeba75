// The name a new USB port gets from the printer list item it was made for.
#include "port_ui.h"

namespace port_ui {

constexpr size_t kItemNameChars = 16;

std::u16string DerivePortName(std::u16string_view text) {
  std::u16string name;
  for (size_t i = 0; i < text.size() && i < kItemNameChars && text[i] != u' '; ++i) {
    char16_t c = text[i];
    bool letter_or_digit = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (letter_or_digit) name += c;
  }
  if (text.size() > 3) {
    if (char16_t third_last = text[text.size() - 3]; third_last != u' ') name += third_last;
    name += text.substr(text.size() - 2);
  }
  return name;
}

}  // namespace port_ui
