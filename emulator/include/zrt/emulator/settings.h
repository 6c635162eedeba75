// The printer's settings: one store with a view per mode page and one per
// setting id, on two levels: the stored values (kept across power cycles)
// and, while a job is printed, the values in effect for it.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "zrt/emulator/wire.h"

namespace zrt::emu {

enum class SettingLevel { stored, in_effect };

// Mode pages in their written form: byte 0 the page code, byte 1 the page
// length, then the values. A mode sense answers a 4-byte header and the page.
inline constexpr size_t kModeHeaderSize = 4;
inline constexpr uint8_t kStatusPage = 0x23;     // built from the printer's state, not stored
inline constexpr uint8_t kPrintRunPage = 0x2B;   // 43: the per-job settings
inline constexpr uint8_t kNetworkPage = 0x2D;    // 45: holds the encoder setting (setting id 1)

// The page's size in the mode sense reply (header included), 0 for no such page.
ZRT_EMU_VISIBLE size_t mode_sense_size(uint8_t page);
// The size of the page a mode select sends, 0 when the page cannot be written.
ZRT_EMU_VISIBLE size_t mode_select_size(uint8_t page);

class ZRT_EMU_VISIBLE SettingStore {
 public:
  SettingStore();

  // A stored page in its sense form without the header (code, length,
  // values); empty for a page the store does not hold.
  std::vector<uint8_t> page(uint8_t code, SettingLevel level) const;
  // Takes a written page (0xFF keeps a value). False when the page is not
  // one of the printer's or is not laid out as it should be.
  bool select(uint8_t code, std::span<const uint8_t> written, SettingLevel level);

  // A setting id's value; nothing for an id never set.
  std::optional<std::vector<uint8_t>> item(uint8_t id, SettingLevel level) const;
  void set_item(uint8_t id, std::span<const uint8_t> value, SettingLevel level);

  // The job has ended: the values in effect are the stored ones again.
  void end_job();

  // The stored values, one line per page or item.
  void save(std::ostream& out) const;
  // One line of a state file; false when the key is not a setting's.
  bool load(const std::string& key, const std::vector<uint8_t>& bytes);

 private:
  // Page bytes (offset in the sense form without header) written for the job only.
  using Overrides = std::map<size_t, uint8_t>;
  void put(uint8_t code, size_t offset, uint8_t value, SettingLevel level);

  std::map<uint8_t, std::vector<uint8_t>> pages_;
  std::map<uint8_t, Overrides> page_overrides_;
  std::map<uint8_t, std::vector<uint8_t>> items_;
  std::map<uint8_t, std::vector<uint8_t>> item_overrides_;
};

}  // namespace zrt::emu
