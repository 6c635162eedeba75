// The base command set of the emulated printer. Each command is one entry of
// the table; later components add theirs with CommandTable::add.
#include <algorithm>
#include <cstring>
#include <utility>

#include "zrt/emulator/printer.h"
#include "zrt/text.h"

namespace zrt::emu {

// Holds the table from command ids to handlers, and the handlers that act out the printer on its
// Printer state. A picture takes three steps: image data fills a plane of the image memory, a
// print copies planes onto the film, and a retransfer lays the film on the card at the station.
// Handlers change that state at once and return 0 or an error code; those that stand for
// mechanical work also start an activity, and the unit-ready command returns the activity's
// answer. Settings go to the stored level or to the running job's level, and stored changes are
// saved.
void register_scsi(CommandTable& table);  // scsi.cpp

namespace {

// A missing argument reads as 0, so handlers can index freely and a short request acts as if zeros
// had been sent.
int32_t arg(const Request& r, size_t i) { return i < r.args.size() ? r.args[i] : 0; }

// Kind 0 is not in the set; the track commands use it for an unused slot.
bool valid_track_kind(int kind) {
  return kind == 7 || (kind >= 22 && kind <= 24) || kind == 36 || kind == 52 || kind == 54 || kind == 55;
}

// A JIS encoder writes the JIS track (kind 7) alone, an ISO encoder the ISO tracks.
bool encoder_writes(uint8_t magnetic, int kind) { return (kind == 7) == (magnetic == 2); }

bool card_at_station(const Printer& p) { return p.card.place == CardPlace::station; }

void motion(Printer& p) { p.start_activity({{5, p.config().timing.card_motion, true}}); }

// Lays the film's panels onto the card side they were printed for.
void transfer_film(Printer& p) {
  // The side comes from the film, fixed when it was printed, and not from the way the card is
  // turned now.
  int s = p.film.side;
  auto& rgb = p.card.rgb[s];
  // An unprinted side starts white. Ink only darkens it, so a second transfer to the same side
  // adds to the first.
  if (rgb.empty()) rgb.assign(size_t(kPlaneSize) * 3, 255);
  const std::vector<uint8_t>* ymc[3] = {nullptr, nullptr, nullptr};
  for (auto& [plane, bytes] : p.film.panels) {
    // A plane may be shorter or longer than the card's; only the pixels both have are touched.
    size_t n = std::min<size_t>(bytes.size(), kPlaneSize);
    if (plane >= 1 && plane <= 3) ymc[3 - plane] = &bytes;
    if (plane == 0) {
      // Ink 0 leaves a pixel as it is and 255 makes it black; ink 51 on 200 gives 200 * 204 / 255
      // = 160.
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(rgb[i * 3 + c] * (255 - bytes[i]) / 255);
    } else if (plane == 4 || plane == 5) {
      auto& grey = plane == 4 ? p.card.uv[s] : p.card.area[s];
      if (grey.empty()) grey.assign(kPlaneSize, 0);
      // The stronger value stays, so a later transfer never weakens what is already on the card.
      for (size_t i = 0; i < n; ++i) grey[i] = std::max(grey[i], bytes[i]);
    }
  }
  // Colour panels: yellow, magenta and cyan absorb blue, green and red.
  for (int c = 0; c < 3; ++c) {
    if (!ymc[c]) continue;
    size_t n = std::min<size_t>(ymc[c]->size(), kPlaneSize);
    // Planes 3, 2 and 1 (Y, M, C) sit at indexes 0, 1 and 2, which gives channels 2, 1 and 0:
    // blue, green and red. The pointers lead into the film's own panels, so the film must not be
    // cleared before this loop is done.
    int channel = 2 - c;
    for (size_t i = 0; i < n; ++i)
      rgb[i * 3 + size_t(channel)] = uint8_t(rgb[i * 3 + size_t(channel)] * (255 - (*ymc[c])[i]) / 255);
  }
  for (auto& n : p.film.names) p.card.panels[s].push_back(n);
  // An empty film can take either side again; print_on_film checks the side only while panels are
  // on it.
  p.film = {};
}

// Prints panels (plane number, name) of the image memory onto the film.
int32_t print_on_film(Printer& p, int side, const std::vector<std::pair<int, const char*>>& panels) {
  if (side < 0 || side > 1 || panels.empty()) return code::invalid_field;
  // The film holds panels of one side at a time, since transfer_film lays all of them on a single
  // side.
  if (!p.film.panels.empty() && p.film.side != side) return code::invalid_field;
  p.film.side = side;
  for (auto [plane, name] : panels) {
    // The plane is copied, so new image data sent afterwards does not alter the film, and the same
    // image can be printed again.
    p.film.panels.emplace_back(plane, p.planes[size_t(side)][size_t(plane)]);
    p.film.names.push_back(name);
  }
  const Timing& t = p.config().timing;
  p.start_activity({{4, t.film_print, false}, {2, t.film_finish, false}});
  return 0;
}

// The value of then says what follows the transfer: 0 leaves the card, 1 ejects it, 2 turns it
// over. The film is laid down first because transfer_film writes into the card that eject_card
// then handles.
int32_t retransfer(Printer& p, int then) {
  if (!card_at_station(p)) return code::no_card;
  transfer_film(p);
  if (then == 1) p.eject_card();
  if (then == 2) p.card.turned = !p.card.turned;
  p.start_activity({{5, p.config().timing.retransfer, true}});
  return 0;
}

// Layout: id, length, data type, value. The length counts the data type byte as well, so a 9-byte
// value is written as id, 10, 9 and its bytes. The value may have at most 254 bytes, or the length
// would not fit its byte. SetItems reads the same layout.
void put_item(std::vector<uint8_t>& out, uint8_t id, std::span<const uint8_t> value) {
  out.push_back(id);
  out.push_back(uint8_t(value.size() + 1));
  out.push_back(uint8_t(value.size()));  // data type: the value's byte count
  out.insert(out.end(), value.begin(), value.end());
}

void put_byte_item(std::vector<uint8_t>& out, uint8_t id, uint8_t v) { put_item(out, id, std::span(&v, 1)); }

// Settings written on the connection that holds the printer's job are for that job only.
SettingLevel write_level(const Printer& p, const Request& q) {
  // Owner 0 means that no job is running, so it must not match a connection.
  return p.job_owner != 0 && p.job_owner == q.connection ? SettingLevel::in_effect : SettingLevel::stored;
}

// Flag 1 asks for the stored values, 0 for those in effect.
SettingLevel read_level(int32_t flag) { return flag == 1 ? SettingLevel::stored : SettingLevel::in_effect; }

// An id the printer does not know, or a setting never set, adds nothing. The reply can therefore
// hold fewer items than were asked for, and the ids in it tell which. The level matters for
// settings only.
void add_item(Printer& p, int kind, SettingLevel level, uint8_t id, std::vector<uint8_t>& out) {
  const Units& u = p.config().units;
  if (kind == 3) {  // status
    if (id == 13) put_byte_item(out, id, p.config().ribbon);
  } else if (kind == 2) {  // properties
    switch (id) {
      case 13: {
        // Always 9 bytes: a shorter product name is filled with zeros, a longer one cut.
        std::array<uint8_t, 9> v{};
        std::memcpy(v.data(), p.config().product.data(), std::min<size_t>(9, p.config().product.size()));
        put_item(out, id, v);
        break;
      }
      case 50: put_byte_item(out, id, u.magnetic); break;
      case 51: put_byte_item(out, id, u.laminator); break;
      case 54: put_byte_item(out, id, 0); break;
      case 55: put_byte_item(out, id, u.contact_ic); break;
      case 56: put_byte_item(out, id, u.contactless_ic); break;
      case 57: put_byte_item(out, id, u.turn_over); break;
      case 58: put_byte_item(out, id, u.remedy); break;
      case 59: put_byte_item(out, id, u.lock); break;
      default: break;
    }
  } else if (kind == 1) {  // settings
    if (auto value = p.settings.item(id, level)) put_item(out, id, *value);
  }
}

// The entries that end in true are the ones whose handlers start an activity; the others leave it
// alone.
void register_base(CommandTable& t) {
  t.add(cmd_inquiry, {"StandardInquiry", [](Printer& p, const Request&, Reply& r) {
          r.data.assign(256, 0);
          std::memcpy(r.data.data() + 8, "ZRT     ", 8);
          // Spaces first, so that a product name shorter than 16 characters ends in padding and
          // not in zeros.
          std::memset(r.data.data() + 16, ' ', 16);
          std::memcpy(r.data.data() + 16, p.config().product.data(), std::min<size_t>(16, p.config().product.size()));
          const Units& u = p.config().units;
          // The order is the reply's layout, bytes 40 to 47; byte 42 stays 0.
          uint8_t units[8] = {u.magnetic, u.contact_ic, 0, u.contactless_ic, u.turn_over, u.remedy, u.lock, u.laminator};
          std::memcpy(r.data.data() + 40, units, 8);
          return 0;
        }});
  t.add(cmd_test_unit_ready,
        {"TestUnitReady", [](Printer& p, const Request&, Reply&) { return p.activity_answer(); }});
  t.add(cmd_read_position, {"ReadPosition", [](Printer& p, const Request&, Reply& r) {
          // At the station the position goes in byte 7. Elsewhere byte 0 is 0x04, and byte 1 is 1
          // for a card at the exit, else 0.
          r.data.assign(8, 0);
          if (p.card.place == CardPlace::station) {
            r.data[7] = uint8_t(p.card.position);
          } else {
            r.data[0] = 0x04;
            r.data[1] = p.card.place == CardPlace::exit ? 1 : 0;
          }
          return 0;
        }});
  t.add(cmd_load_card, {"LoadCard", [](Printer& p, const Request& q, Reply&) {
          int pos = arg(q, 0);
          if (pos < 0 || pos > 3) return code::invalid_field;
          // Only a card at the station blocks a load; one at the exit is replaced.
          if (card_at_station(p)) return code::invalid_field;
          // The reset drops the old card's print, tracks and events, so the fields of the new card
          // must be set after it.
          p.card = {};
          p.card.chip = IcChip::make(p.config().ic.chip);
          p.card.place = CardPlace::station;
          p.card.position = pos;
          p.card.turned = arg(q, 1) != 0;
          motion(p);
          return 0;
        }, true});
  t.add(cmd_move_card, {"MoveCard", [](Printer& p, const Request& q, Reply&) {
          int pos = arg(q, 0);
          // Positions 0 to 3 keep the card at the station, 4 sends it out.
          if (pos < 0 || pos > 4) return code::invalid_field;
          if (!card_at_station(p)) return code::no_card;
          if (arg(q, 1)) p.card.turned = !p.card.turned;
          // Turned on its way out is how a spoiled card is put out of the way.
          if (pos == 4) {
            // Noted before the eject, so that the mark is on the card when it leaves.
            p.card.rejected = arg(q, 1) != 0;
            p.eject_card();
          }
          else p.card.position = pos;
          motion(p);
          return 0;
        }, true});
  t.add(cmd_rezero, {"RezeroUnit", [](Printer& p, const Request&, Reply&) {
          motion(p);
          return 0;
        }, true});
  t.add(cmd_image_out, {"ImageOut", [](Printer& p, Request& q, Reply&) {
          int plane = arg(q, 0), side = arg(q, 1);
          if (plane < 0 || plane > 5 || side < 0 || side > 1) return code::invalid_field;
          // Takes the request's data without a copy, which is why this handler has a non-const
          // request. The size is not checked here; transfer_film limits it later.
          p.planes[size_t(side)][size_t(plane)] = std::move(q.data);
          return 0;
        }});
  t.add(cmd_print, {"Print", [](Printer& p, const Request& q, Reply&) {
          // A bit mask: 1 for the three colours, 2 for black, 4 for UV, 8 for area. A mask of 3
          // gives Y, M, C, K in that order; a mask with none of these bits gives an empty list,
          // which print_on_film refuses.
          int panels = arg(q, 0);
          std::vector<std::pair<int, const char*>> list;
          if (panels & 1) list.insert(list.end(), {{3, "Y"}, {2, "M"}, {1, "C"}});
          if (panels & 2) list.push_back({0, "K"});
          if (panels & 4) list.push_back({4, "UV"});
          if (panels & 8) list.push_back({5, "area"});
          return print_on_film(p, arg(q, 1), list);
        }, true});
  t.add(cmd_security_print, {"SecurityPrint", [](Printer& p, const Request& q, Reply&) {
          // Prints the black plane as it stands; only the name recorded on the card tells it from
          // an ordinary black panel.
          return print_on_film(p, arg(q, 1), {{0, "K-derived"}});
        }, true});
  t.add(cmd_retransfer, {"Retransfer", [](Printer& p, const Request&, Reply&) { return retransfer(p, 0); }, true});
  t.add(cmd_retransfer_eject,
        {"RetransferAndEject", [](Printer& p, const Request&, Reply&) { return retransfer(p, 1); }, true});
  t.add(cmd_retransfer_turn,
        {"RetransferAndTurn", [](Printer& p, const Request&, Reply&) { return retransfer(p, 2); }, true});
  t.add(cmd_ic_control, {"ICControl", [](Printer& p, const Request& q, Reply&) {
          // State 0 is on and 1 is off. The unit is checked before the card, so a printer without
          // that encoder answers ic_missing even when it has no card.
          int encoder = arg(q, 0), state = arg(q, 1);
          if ((encoder != 0 && encoder != 1) || (state != 0 && state != 1)) return code::invalid_field;
          const Units& u = p.config().units;
          if (!(encoder == 0 ? u.contact_ic : u.contactless_ic)) return code::ic_missing;
          if (!card_at_station(p)) return code::no_card;
          p.card.ic_events.push_back(std::string(encoder == 0 ? "contact " : "contactless ") +
                                     (state == 0 ? "on" : "off"));
          return 0;
        }});
  t.add(cmd_mode_sense, {"ModeSense", [](Printer& p, const Request& q, Reply& r) {
          auto code = uint8_t(arg(q, 1));
          // Comparing with the uncut argument stops 291 from passing as page 35.
          if (arg(q, 1) != code || mode_sense_size(code) == 0) return code::invalid_field;
          std::vector<uint8_t> page;
          if (code == kStatusPage) {
            // The store does not hold this page, so it is built here. The table's size includes
            // the header, which is added below and so taken off first.
            page.assign(mode_sense_size(code) - kModeHeaderSize, 0);
            page[0] = code;
            // A page's length byte leaves out the code and the length byte itself.
            page[1] = uint8_t(page.size() - 2);
            page[2] = p.config().ribbon;
          } else {
            page = p.settings.page(code, read_level(arg(q, 0)));
          }
          // The mode parameter header: the data length after its first byte,
          // medium type, device-specific byte, no block descriptors.
          r.data = {uint8_t(page.size() + kModeHeaderSize - 1), 0, 0, 0};
          r.data.insert(r.data.end(), page.begin(), page.end());
          return 0;
        }});
  t.add(cmd_mode_select, {"ModeSelect", [](Printer& p, const Request& q, Reply&) {
          auto code = uint8_t(arg(q, 1));
          if (arg(q, 1) != code) return code::invalid_field;
          // Only the print-run page may be written for the job alone.
          SettingLevel level = code == kPrintRunPage && arg(q, 0) == 0 ? SettingLevel::in_effect : SettingLevel::stored;
          // The settings are changed before the save, and a page written for the job alone is not
          // saved.
          if (!p.settings.select(code, q.data, level)) return code::invalid_field;
          if (level == SettingLevel::stored) p.save_state();
          return 0;
        }});
  t.add(cmd_write_buffer, {"WriteBuffer", [](Printer& p, const Request& q, Reply&) {
          uint32_t offset = uint32_t(arg(q, 2)), length = uint32_t(arg(q, 3));
          // A negative offset or length turns into a huge unsigned number and is refused. The
          // subtraction cannot wrap because offset is checked first: offset 32 allows a length of
          // 64 but not 65.
          if (arg(q, 1) != 0x60 || q.data.size() != length || offset > 96 || length > 96 - offset)
            return code::invalid_field;
          std::copy(q.data.begin(), q.data.end(), p.job_info.begin() + offset);
          // user name: 16 UTF-16 characters, document: 32, each up to a NUL
          auto text = [&](size_t at, size_t chars) {
            std::u16string s;
            for (size_t i = 0; i < chars; ++i) {
              // Two bytes a character, low byte first.
              char16_t c = char16_t(p.job_info[at + 2 * i] | p.job_info[at + 2 * i + 1] << 8);
              if (c == 0) break;
              s.push_back(c);
            }
            return zrt::to_utf8(s);
          };
          // Both texts are read again from the whole block, so a write that covers only one part
          // keeps the other.
          p.job_user = text(0, 16);
          p.job_document = text(32, 32);
          // The job end clears the block: what was set for the job alone is over.
          if (std::all_of(p.job_info.begin(), p.job_info.end(), [](uint8_t b) { return b == 0; }))
            p.settings.end_job();
          return 0;
        }});
  t.add(cmd_write_mag, {"WriteMag", [](Printer& p, const Request& q, Reply&) {
          // The arguments are three pairs of track kind and length, and the data is the tracks one
          // after another: 22, 10, 23, 5, 0, 0 goes with 15 bytes. A track the encoder cannot
          // write is answered like a missing encoder.
          if (p.config().units.magnetic == 0) return code::mag_missing;
          for (size_t i = 0; i < 3; ++i)
            if (int kind = arg(q, 2 * i); valid_track_kind(kind) && !encoder_writes(p.config().units.magnetic, kind))
              return code::mag_missing;
          if (!card_at_station(p) || p.card.position != 3) return code::mag_write;
          // The first pass only checks, the second writes, so a bad third track leaves the first
          // two on the card as they were.
          size_t offset = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, 2 * i), len = arg(q, 2 * i + 1);
            if (kind == 0 && len == 0) continue;
            if (!valid_track_kind(kind) || len < 0 || len > 128 || offset + size_t(len) > q.data.size())
              return code::invalid_field;
            offset += size_t(len);
          }
          // The lengths must use up the data exactly; left-over bytes are refused as well.
          if (offset != q.data.size()) return code::invalid_field;
          offset = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, 2 * i), len = arg(q, 2 * i + 1);
            if (kind == 0 && len == 0) continue;
            // Replaces the whole track of this kind; a length of 0 stores an empty one.
            p.card.tracks[kind].assign(q.data.begin() + long(offset), q.data.begin() + long(offset) + len);
            offset += size_t(len);
          }
          return 0;
        }});
  t.add(cmd_read_mag, {"ReadMag", [](Printer& p, const Request& q, Reply& r) {
          // Both flags work for one read and are cleared before the checks, so a refused read uses
          // them up too.
          bool corrupt = std::exchange(p.corrupt_next_read, false);
          bool lengthen = std::exchange(p.long_next_read, false);
          if (p.config().units.magnetic == 0) return code::mag_missing;
          if (!card_at_station(p) || p.card.position != 3) return code::mag_read;
          int count = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, i);
            if (kind == 0) continue;
            if (!valid_track_kind(kind)) return code::invalid_field;
            auto it = p.card.tracks.find(kind);
            // A track never written is returned with length 0 and is not an error.
            std::vector<uint8_t> data = it == p.card.tracks.end() ? std::vector<uint8_t>{} : it->second;
            if (corrupt)
              for (auto& b : data) b ^= 0x21;
            // 200 is more than the 128 bytes a write allows and still fits the length byte. The
            // padding comes after the corruption, so it is not altered by it.
            if (lengthen) data.resize(200, '0');
            r.data.push_back(uint8_t(kind));
            r.data.push_back(uint8_t(data.size()));
            r.data.insert(r.data.end(), data.begin(), data.end());
            ++count;
          }
          // Counts the tracks returned, each as kind, length and bytes; unused slots are left out.
          r.values = {count};
          return 0;
        }});
  t.add(cmd_job_announce, {"JobAnnounce", [](Printer& p, const Request& q, Reply&) {
          // The data is the user name, a NUL and the document name. Without a NUL it is all user
          // name and the document is empty.
          std::string text(q.data.begin(), q.data.end());
          size_t nul = text.find('\0');
          p.job_user = text.substr(0, nul);
          p.job_document = nul == std::string::npos ? "" : text.substr(nul + 1);
          // The first connection to announce owns the job. Others queue once each, so repeating
          // the announcement does not add a second place.
          if (p.job_owner == 0) p.job_owner = q.connection;
          else if (p.job_owner != q.connection &&
                   std::find(p.job_queue.begin(), p.job_queue.end(), q.connection) == p.job_queue.end())
            p.job_queue.push_back(q.connection);
          return 0;
        }});
  t.add(cmd_go_ahead, {"GoAhead", [](Printer& p, const Request& q, Reply& r) {
          // 1 tells the owner to go ahead, 2 tells the others to wait. Asking changes neither the
          // owner nor the queue.
          r.values = {p.job_owner == q.connection ? 1 : 2};
          return 0;
        }});
  t.add(cmd_keep_alive, {"KeepAlive", [](Printer&, const Request&, Reply&) { return 0; }});
  t.add(cmd_get_items, {"GetItems", [](Printer& p, const Request& q, Reply& r) {
          int kind = arg(q, 0);
          if (kind < 1 || kind > 3) return code::invalid_field;
          SettingLevel level = read_level(arg(q, 1));
          // Each data byte is one id, and the items come back in the order asked.
          for (uint8_t id : q.data) add_item(p, kind, level, id, r.data);
          r.values = {kind};
          return 0;
        }});
  t.add(cmd_set_items, {"SetItems", [](Printer& p, const Request& q, Reply&) {
          const auto& d = q.data;
          for (size_t i = 0; i + 2 <= d.size();) {  // checked whole before anything is taken
            // The length counts the data type byte, so it is at least 1; with 0 the value size
            // computed below would wrap.
            if (d[i + 1] < 1 || i + 2 + d[i + 1] > d.size()) return code::invalid_field;
            i += 2 + d[i + 1];
          }
          SettingLevel level = write_level(p, q);
          // The value starts after id, length and data type: the bytes 1, 2, 1, 7 set item 1 to
          // the single byte 7.
          for (size_t i = 0; i + 2 <= d.size(); i += 2 + d[i + 1])
            p.settings.set_item(d[i], std::span(d).subspan(i + 3, d[i + 1] - 1u), level);
          if (level == SettingLevel::stored) p.save_state();
          return 0;
        }});
}

}  // namespace

// Runs inside the first call of instance(), so the register functions must use the table passed to
// them; calling instance() from there would re-enter its initialization.
CommandTable::CommandTable() {
  register_base(*this);
  register_scsi(*this);
}

// Built on first use; the language guarantees a single construction even when several threads
// arrive together.
CommandTable& CommandTable::instance() {
  static CommandTable table;
  return table;
}

// Adding an id that is already there replaces its command.
void CommandTable::add(uint16_t id, CommandSpec spec) {
  std::unique_lock lock(mutex_);
  specs_[id] = std::move(spec);
}

// Returns a copy, so the handler can run after the lock is released and a later add cannot change
// it midway.
std::optional<CommandSpec> CommandTable::find(uint16_t id) const {
  std::shared_lock lock(mutex_);
  auto it = specs_.find(id);
  if (it == specs_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint16_t> CommandTable::id_of(const std::string& name) const {
  std::shared_lock lock(mutex_);
  for (auto& [id, spec] : specs_)
    if (spec.name == name) return id;
  return std::nullopt;
}

}  // namespace zrt::emu
