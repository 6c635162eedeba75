/*
 * Keeps settings as mode pages and as loose items by id, on two levels: stored values, and
 * overrides that last until end_job(). Reads of what is in effect lay the overrides over the
 * stored bytes. Some ids are windows onto page bytes, so a value set by id shows up in its page
 * and the other way round. Only the stored level goes through save() and load().
 */
#include "zrt/emulator/settings.h"

#include "zrt/emulator/printer.h"

#include <algorithm>
#include <array>
#include <string>

namespace zrt::emu {
namespace {

struct PageForm {
  uint8_t code;
  size_t sense;   // reply size, header included
  size_t select;  // written size, 0: not writable
  uint8_t fill;   // the value of a byte never written
};
// For the writable pages other than 0x28, sense is select plus 4, as with 14 and 10 for 0x2A. That
// is why select() can use a written offset as the page offset there.
constexpr PageForm kPages[] = {
    {0x23, 44, 0, 0},    {0x28, 64, 32, 0}, {0x2A, 14, 10, 0}, {0x2B, 26, 22, 0xFF},
    {0x2C, 28, 24, 0},   {0x2D, 84, 80, 0}, {0x2E, 20, 16, 0}, {0x2F, 20, 16, 0},
};

const PageForm* form(uint8_t code) {
  for (const auto& f : kPages)
    if (f.code == code) return &f;
  return nullptr;
}

// Page 0x28 is written in a layout of its own: written offset -> sense offset
// (header included). Any other page is written as it is read.
constexpr std::pair<uint8_t, uint8_t> kPage28Layout[] = {
    {4, 37},  {5, 38},  {6, 39},  {7, 40},  {8, 41},  {11, 20}, {12, 27}, {13, 45},
    {14, 46}, {15, 47}, {16, 48}, {17, 24}, {18, 12}, {19, 26}, {21, 49}, {22, 50},
    {23, 54}, {24, 55}, {26, 57}, {27, 58}, {28, 60}, {29, 61}, {30, 62},
};

// Setting ids held in the print-run page, in page order (page bytes 2..21).
constexpr std::array<uint8_t, 20> kPrintRunIds = {76, 77, 78, 79, 80, 87, 85, 86, 72, 70,
                                                  74, 75, 200, 42, 41, 40, 71, 93, 94, 95};
constexpr uint8_t kEncoderSettingId = 1;
constexpr size_t kEncoderSettingOffset = 17, kEncoderSettingSize = 10;  // in page 0x2D

// Where a setting id lives in a page: page, first offset, byte count.
struct PagePlace {
  // The offset counts from the page's own first byte, without the mode header.
  uint8_t code;
  size_t offset, size;
};
// Gives nothing for an id that is kept as a loose item. Id 78 is third in kPrintRunIds, so it
// lives in one byte at offset 2 + 2 = 4.
std::optional<PagePlace> page_place(uint8_t id) {
  if (id == kEncoderSettingId) return PagePlace{kNetworkPage, kEncoderSettingOffset, kEncoderSettingSize};
  if (auto pos = std::find(kPrintRunIds.begin(), kPrintRunIds.end(), id); pos != kPrintRunIds.end())
    return PagePlace{kPrintRunPage, 2 + size_t(pos - kPrintRunIds.begin()), 1};
  return std::nullopt;
}

// The dash gives an empty value a visible field in the saved line.
std::string hex(std::span<const uint8_t> bytes) { return bytes.empty() ? "-" : to_hex(bytes); }

}  // namespace

size_t mode_sense_size(uint8_t page) {
  const PageForm* f = form(page);
  return f ? f->sense : 0;
}

// 0 stands both for an unknown page and for one that can only be read, such as 0x23.
size_t mode_select_size(uint8_t page) {
  const PageForm* f = form(page);
  return f ? f->select : 0;
}

SettingStore::SettingStore() {
  for (const auto& f : kPages) {
    // Read-only pages are not held here, so page() returns an empty vector for them.
    if (f.select == 0) continue;
    auto& p = pages_[f.code];
    p.assign(f.sense - kModeHeaderSize, f.fill);
    p[0] = f.code;
    // The length byte counts the bytes that come after it, hence the 2 taken off.
    p[1] = uint8_t(p.size() - 2);
  }
  // The print-run page is as long as it is written.
  pages_[kPrintRunPage][1] = 22;
}

std::vector<uint8_t> SettingStore::page(uint8_t code, SettingLevel level) const {
  auto it = pages_.find(code);
  if (it == pages_.end()) return {};
  std::vector<uint8_t> out = it->second;
  if (level == SettingLevel::in_effect)
    if (auto o = page_overrides_.find(code); o != page_overrides_.end())
      for (auto [offset, value] : o->second) out[offset] = value;
  return out;
}

// Offsets are not checked here; callers take them from the page tables or from a written page
// whose size matched.
void SettingStore::put(uint8_t code, size_t offset, uint8_t value, SettingLevel level) {
  auto& overrides = page_overrides_[code];
  if (level == SettingLevel::in_effect) {
    overrides[offset] = value;
    return;
  }
  pages_[code][offset] = value;
  overrides.erase(offset);  // the stored value is in effect too
}

// The checks come before the first put(), so a page that is turned away changes nothing.
bool SettingStore::select(uint8_t code, std::span<const uint8_t> written, SettingLevel level) {
  const PageForm* f = form(code);
  if (!f || f->select == 0 || written.size() != f->select || written[0] != code) return false;
  // This page's length byte has to give its whole size, unlike the other pages, whose length byte
  // is not looked at.
  if (code == kPrintRunPage && written[1] != f->select) return false;
  auto take = [&](size_t from, size_t to) {
    // 0xFF means leave this byte as it is. A real 0xFF can therefore be set by id through
    // set_item(), but not here.
    if (written[from] != 0xFF) put(code, to, written[from], level);
  };
  if (code == 0x28) {
    // The layout's targets count the mode header, while put() counts from the page's start.
    for (auto [from, to] : kPage28Layout) take(from, size_t(to) - kModeHeaderSize);
  } else {
    // Bytes 0 and 1 hold the page's code and length and keep the values the constructor gave them.
    for (size_t i = 2; i < written.size(); ++i) take(i, i);
  }
  return true;
}

// An id held in a page has a value from the start; a loose id gives nothing until it is set.
std::optional<std::vector<uint8_t>> SettingStore::item(uint8_t id, SettingLevel level) const {
  if (auto place = page_place(id)) {
    auto p = page(place->code, level);
    return std::vector<uint8_t>(p.begin() + long(place->offset), p.begin() + long(place->offset + place->size));
  }
  if (level == SettingLevel::in_effect)
    if (auto o = item_overrides_.find(id); o != item_overrides_.end()) return o->second;
  if (auto it = items_.find(id); it != items_.end()) return it->second;
  return std::nullopt;
}

void SettingStore::set_item(uint8_t id, std::span<const uint8_t> value, SettingLevel level) {
  if (auto place = page_place(id)) {
    // An empty value leaves a page-held id alone, whereas a loose id below stores the empty value.
    if (value.empty()) return;
    // Short values are filled up with zeros and extra bytes are dropped: 3 bytes for the 10-byte
    // encoder setting leave 7 zeros behind them.
    for (size_t i = 0; i < place->size; ++i)
      put(place->code, place->offset + i, i < value.size() ? value[i] : 0, level);
    return;
  }
  std::vector<uint8_t> v(value.begin(), value.end());
  if (level == SettingLevel::in_effect) {
    item_overrides_[id] = std::move(v);
    return;
  }
  items_[id] = std::move(v);
  // As in put(), a stored value takes effect at once, so an older override must not hide it.
  item_overrides_.erase(id);
}

void SettingStore::end_job() {
  page_overrides_.clear();
  item_overrides_.clear();
}

// Codes are written in decimal, which load() reads back with atoi: page 0x2D becomes page45.
void SettingStore::save(std::ostream& out) const {
  for (auto& [code, bytes] : pages_) out << "page" << int(code) << " " << hex(bytes) << "\n";
  for (auto& [id, v] : items_) out << "item" << int(id) << " " << hex(v) << "\n";
}

// True means the key was recognised, even if its value did not fit and was passed over. False
// leaves the key to the caller.
bool SettingStore::load(const std::string& key, const std::vector<uint8_t>& bytes) {
  if (key == "encoder") {  // files written before the pages were kept whole
    if (bytes.size() == kEncoderSettingSize) set_item(kEncoderSettingId, bytes, SettingLevel::stored);
    return true;
  }
  if (key.rfind("page", 0) == 0) {
    auto it = pages_.find(uint8_t(std::atoi(key.c_str() + 4)));
    // Size and code must match what is held. item() and put() index pages without a bounds check,
    // so a shorter page must not get in.
    if (it != pages_.end() && bytes.size() == it->second.size() && bytes[0] == it->first)
      it->second = bytes;
    return true;
  }
  if (key.rfind("item", 0) == 0) {
    items_[uint8_t(std::atoi(key.c_str() + 4))] = bytes;
    return true;
  }
  return false;
}

}  // namespace zrt::emu
