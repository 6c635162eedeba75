// Resource records of ours that have no fixed Windows layout here.
//
// RT_VERSION: a VersionResource; the version calls (win/winver.h) read it.
//
//   const zrt::ui::VersionString kStrings[] = {{u"FileVersion", u"1.2.0.0"}, ...};
//   const zrt::ui::VersionResource kVersion{{VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 0x00010002, ...},
//                                           0x0409, 1200, kStrings, std::size(kStrings)};
//   const zrt::modules::ResourceEntry kRes[] = {{RT_VERSION, 1, &kVersion, sizeof kVersion}};
#pragma once

#include <cstddef>

#include "win/winver.h"

namespace zrt::ui {

struct VersionString {
  const char16_t* name;
  const char16_t* value;
};

struct VersionResource {
  VS_FIXEDFILEINFO fixed;
  WORD language;  // 0x0409
  WORD codepage;  // 1200 (Unicode)
  const VersionString* strings;
  size_t count;
};

}  // namespace zrt::ui
