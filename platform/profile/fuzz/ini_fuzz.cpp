// Arbitrary bytes as an ini file: every read and a change must hold up, and the
// file written back must parse to the same sections.
#include <cstdlib>

#include "zrt/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = zrt::ini::File::parse(std::span(data, size));
  auto sections = file.sections();
  for (const auto& s : sections) {
    if (auto keys = file.keys(s))
      for (const auto& k : *keys) {
        auto v = file.value(s, k);
        if (!v) std::abort();  // a listed key must be readable
        zrt::ini::parse_int(*v);
      }
    file.entries(s);
  }
  auto again = zrt::ini::File::parse(file.serialize());
  if (again.sections() != sections || again.encoding() != file.encoding()) std::abort();
  if (!sections.empty()) {
    file.set(sections.front(), u"fuzz", u"1");
    file.erase_key(sections.back(), u"fuzz");
    file.replace_section(sections.back(), {u"a=b"});
    file.erase_section(sections.front());
  }
  file.set(u"new", u"k", u"v");
  auto changed = zrt::ini::File::parse(file.serialize());
  if (changed.value(u"new", u"k") != std::u16string(u"v")) std::abort();
  return 0;
}
