// This computer's name in lower case (the tests' "same computer, other letters").
#pragma once

#include <string>

#include "win/identity.h"

inline std::u16string local_name_in_lower_case() {
  WCHAR me[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(me, &size)) return {};
  std::u16string lower(me, size);
  for (auto& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lower;
}
