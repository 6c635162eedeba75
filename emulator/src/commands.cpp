// The base command set of the emulated printer. Each command is one entry of
// the table; later components add theirs with CommandTable::add.
#include <algorithm>
#include <cstring>
#include <utility>

#include "zrt/emulator/printer.h"
#include "zrt/text.h"

namespace zrt::emu {

void register_scsi(CommandTable& table);  // scsi.cpp

namespace {

int32_t arg(const Request& r, size_t i) { return i < r.args.size() ? r.args[i] : 0; }

// Setting ids held in mode page 43, in page order (bytes 2..21).
constexpr std::array<uint8_t, 20> kPage43Ids = {76, 77, 78, 79, 80, 87, 85, 86, 72, 70,
                                                74, 75, 200, 42, 41, 40, 71, 93, 94, 95};

bool valid_track_kind(int kind) {
  return kind == 7 || (kind >= 22 && kind <= 24) || kind == 36 || kind == 52 || kind == 54 || kind == 55;
}

bool card_at_station(const Printer& p) { return p.card.place == CardPlace::station; }

void motion(Printer& p) { p.start_activity({{5, p.config().timing.card_motion, true}}); }

// Lays the film's panels onto the card side they were printed for.
void transfer_film(Printer& p) {
  int s = p.film.side;
  auto& rgb = p.card.rgb[s];
  if (rgb.empty()) rgb.assign(size_t(kPlaneSize) * 3, 255);
  const std::vector<uint8_t>* ymc[3] = {nullptr, nullptr, nullptr};
  for (auto& [plane, bytes] : p.film.panels) {
    size_t n = std::min<size_t>(bytes.size(), kPlaneSize);
    if (plane >= 1 && plane <= 3) ymc[3 - plane] = &bytes;
    if (plane == 0) {
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(rgb[i * 3 + c] * (255 - bytes[i]) / 255);
    } else if (plane == 4) {
      auto& uv = p.card.uv[s];
      if (uv.empty()) uv.assign(kPlaneSize, 0);
      for (size_t i = 0; i < n; ++i) uv[i] = std::max(uv[i], bytes[i]);
    }
  }
  // Colour panels: yellow, magenta and cyan absorb blue, green and red.
  for (int c = 0; c < 3; ++c) {
    if (!ymc[c]) continue;
    size_t n = std::min<size_t>(ymc[c]->size(), kPlaneSize);
    int channel = 2 - c;
    for (size_t i = 0; i < n; ++i)
      rgb[i * 3 + size_t(channel)] = uint8_t(rgb[i * 3 + size_t(channel)] * (255 - (*ymc[c])[i]) / 255);
  }
  for (auto& n : p.film.names) p.card.panels[s].push_back(n);
  p.film = {};
}

// Prints panels (plane number, name) of the image memory onto the film.
int32_t print_on_film(Printer& p, int side, const std::vector<std::pair<int, const char*>>& panels) {
  if (side < 0 || side > 1 || panels.empty()) return code::invalid_field;
  if (!p.film.panels.empty() && p.film.side != side) return code::invalid_field;
  p.film.side = side;
  for (auto [plane, name] : panels) {
    p.film.panels.emplace_back(plane, p.planes[size_t(side)][size_t(plane)]);
    p.film.names.push_back(name);
  }
  const Timing& t = p.config().timing;
  p.start_activity({{4, t.film_print, false}, {2, t.film_finish, false}});
  return 0;
}

int32_t retransfer(Printer& p, int then) {
  if (!card_at_station(p)) return code::no_card;
  transfer_film(p);
  if (then == 1) p.eject_card();
  if (then == 2) p.card.turned = !p.card.turned;
  p.start_activity({{5, p.config().timing.retransfer, true}});
  return 0;
}

void put_item(std::vector<uint8_t>& out, uint8_t id, std::span<const uint8_t> value) {
  out.push_back(id);
  out.push_back(uint8_t(value.size() + 1));
  out.push_back(uint8_t(value.size()));  // data type: the value's byte count
  out.insert(out.end(), value.begin(), value.end());
}

void put_byte_item(std::vector<uint8_t>& out, uint8_t id, uint8_t v) { put_item(out, id, std::span(&v, 1)); }

void add_item(Printer& p, int kind, uint8_t id, std::vector<uint8_t>& out) {
  const Units& u = p.config().units;
  if (kind == 3) {  // status
    if (id == 13) put_byte_item(out, id, p.config().ribbon);
  } else if (kind == 2) {  // properties
    switch (id) {
      case 13: {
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
    if (id == 1) {
      put_item(out, id, p.encoder_setting);
    } else if (auto it = p.setting_values.find(id); it != p.setting_values.end()) {
      put_item(out, id, it->second);
    } else if (auto pos = std::find(kPage43Ids.begin(), kPage43Ids.end(), id); pos != kPage43Ids.end()) {
      put_byte_item(out, id, p.page43[2 + size_t(pos - kPage43Ids.begin())]);
    }
  }
}

void register_base(CommandTable& t) {
  t.add(cmd_inquiry, {"StandardInquiry", [](Printer& p, const Request&, Reply& r) {
          r.data.assign(256, 0);
          std::memcpy(r.data.data() + 8, "ZRT     ", 8);
          std::memset(r.data.data() + 16, ' ', 16);
          std::memcpy(r.data.data() + 16, p.config().product.data(), std::min<size_t>(16, p.config().product.size()));
          const Units& u = p.config().units;
          uint8_t units[8] = {u.magnetic, u.contact_ic, 0, u.contactless_ic, u.turn_over, u.remedy, u.lock, u.laminator};
          std::memcpy(r.data.data() + 40, units, 8);
          return 0;
        }});
  t.add(cmd_test_unit_ready,
        {"TestUnitReady", [](Printer& p, const Request&, Reply&) { return p.activity_answer(); }});
  t.add(cmd_read_position, {"ReadPosition", [](Printer& p, const Request&, Reply& r) {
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
          if (card_at_station(p)) return code::card_present;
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
          if (pos < 0 || pos > 4) return code::invalid_field;
          if (!card_at_station(p)) return code::no_card;
          if (arg(q, 1)) p.card.turned = !p.card.turned;
          if (pos == 4) p.eject_card();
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
          p.planes[size_t(side)][size_t(plane)] = std::move(q.data);
          return 0;
        }});
  t.add(cmd_print, {"Print", [](Printer& p, const Request& q, Reply&) {
          int panels = arg(q, 0);
          std::vector<std::pair<int, const char*>> list;
          if (panels & 1) list.insert(list.end(), {{3, "Y"}, {2, "M"}, {1, "C"}});
          if (panels & 2) list.push_back({0, "K"});
          if (panels & 4) list.push_back({4, "UV"});
          if (panels & 8) list.push_back({5, "area"});
          return print_on_film(p, arg(q, 1), list);
        }, true});
  t.add(cmd_security_print, {"SecurityPrint", [](Printer& p, const Request& q, Reply&) {
          return print_on_film(p, arg(q, 1), {{0, "K-derived"}});
        }, true});
  t.add(cmd_retransfer, {"Retransfer", [](Printer& p, const Request&, Reply&) { return retransfer(p, 0); }, true});
  t.add(cmd_retransfer_eject,
        {"RetransferAndEject", [](Printer& p, const Request&, Reply&) { return retransfer(p, 1); }, true});
  t.add(cmd_retransfer_turn,
        {"RetransferAndTurn", [](Printer& p, const Request&, Reply&) { return retransfer(p, 2); }, true});
  t.add(cmd_ic_control, {"ICControl", [](Printer& p, const Request& q, Reply&) {
          int encoder = arg(q, 0), state = arg(q, 1);
          if ((encoder != 0 && encoder != 1) || (state != 0 && state != 1)) return code::invalid_field;
          const Units& u = p.config().units;
          if (!(encoder == 0 ? u.contact_ic : u.contactless_ic)) return code::unit_missing;
          if (!card_at_station(p)) return code::no_card;
          p.card.ic_events.push_back(std::string(encoder == 0 ? "contact " : "contactless ") +
                                     (state == 0 ? "on" : "off"));
          return 0;
        }});
  t.add(cmd_mode_sense, {"ModeSense", [](Printer& p, const Request& q, Reply& r) {
          switch (arg(q, 1)) {
            case 35:
              r.data.assign(8, 0);
              r.data[0] = 35;
              r.data[1] = 8;
              r.data[6] = p.config().ribbon;
              return 0;
            case 43:
              r.data.assign(p.page43.begin(), p.page43.end());
              return 0;
            case 45:
              r.data.assign(104, 0);
              r.data[0] = 45;
              r.data[1] = 104;
              std::copy(p.encoder_setting.begin(), p.encoder_setting.end(), r.data.begin() + 21);
              return 0;
            default:
              return code::invalid_field;
          }
        }});
  t.add(cmd_mode_select, {"ModeSelect", [](Printer& p, const Request& q, Reply&) {
          const auto& d = q.data;
          if (arg(q, 1) == 43 && d.size() == 22 && d[0] == 43 && d[1] == 22) {
            for (size_t i = 2; i < 22; ++i)
              if (d[i] != 0xFF) p.page43[i] = d[i];
          } else if (arg(q, 1) == 45 && d.size() == 104 && d[0] == 45) {
            std::copy(d.begin() + 21, d.begin() + 31, p.encoder_setting.begin());
          } else {
            return code::invalid_field;
          }
          p.save_state();
          return 0;
        }});
  t.add(cmd_write_buffer, {"WriteBuffer", [](Printer& p, const Request& q, Reply&) {
          uint32_t offset = uint32_t(arg(q, 2)), length = uint32_t(arg(q, 3));
          if (arg(q, 1) != 0x60 || q.data.size() != length || offset > 96 || length > 96 - offset)
            return code::invalid_field;
          std::copy(q.data.begin(), q.data.end(), p.job_info.begin() + offset);
          // user name: 16 UTF-16 characters, document: 32, each up to a NUL
          auto text = [&](size_t at, size_t chars) {
            std::u16string s;
            for (size_t i = 0; i < chars; ++i) {
              char16_t c = char16_t(p.job_info[at + 2 * i] | p.job_info[at + 2 * i + 1] << 8);
              if (c == 0) break;
              s.push_back(c);
            }
            return zrt::to_utf8(s);
          };
          p.job_user = text(0, 16);
          p.job_document = text(32, 32);
          return 0;
        }});
  t.add(cmd_write_mag, {"WriteMag", [](Printer& p, const Request& q, Reply&) {
          if (p.config().units.magnetic == 0) return code::unit_missing;
          if (!card_at_station(p) || p.card.position != 3) return code::mag_write;
          size_t offset = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, 2 * i), len = arg(q, 2 * i + 1);
            if (kind == 0 && len == 0) continue;
            if (!valid_track_kind(kind) || len < 0 || len > 128 || offset + size_t(len) > q.data.size())
              return code::invalid_field;
            offset += size_t(len);
          }
          if (offset != q.data.size()) return code::invalid_field;
          offset = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, 2 * i), len = arg(q, 2 * i + 1);
            if (kind == 0 && len == 0) continue;
            p.card.tracks[kind].assign(q.data.begin() + long(offset), q.data.begin() + long(offset) + len);
            offset += size_t(len);
          }
          return 0;
        }});
  t.add(cmd_read_mag, {"ReadMag", [](Printer& p, const Request& q, Reply& r) {
          bool corrupt = std::exchange(p.corrupt_next_read, false);
          bool lengthen = std::exchange(p.long_next_read, false);
          if (p.config().units.magnetic == 0) return code::unit_missing;
          if (!card_at_station(p) || p.card.position != 3) return code::mag_read;
          int count = 0;
          for (size_t i = 0; i < 3; ++i) {
            int kind = arg(q, i);
            if (kind == 0) continue;
            if (!valid_track_kind(kind)) return code::invalid_field;
            auto it = p.card.tracks.find(kind);
            std::vector<uint8_t> data = it == p.card.tracks.end() ? std::vector<uint8_t>{} : it->second;
            if (corrupt)
              for (auto& b : data) b ^= 0x21;
            if (lengthen) data.resize(200, '0');
            r.data.push_back(uint8_t(kind));
            r.data.push_back(uint8_t(data.size()));
            r.data.insert(r.data.end(), data.begin(), data.end());
            ++count;
          }
          r.values = {count};
          return 0;
        }});
  t.add(cmd_job_announce, {"JobAnnounce", [](Printer& p, const Request& q, Reply&) {
          std::string text(q.data.begin(), q.data.end());
          size_t nul = text.find('\0');
          p.job_user = text.substr(0, nul);
          p.job_document = nul == std::string::npos ? "" : text.substr(nul + 1);
          if (p.job_owner == 0) p.job_owner = q.connection;
          else if (p.job_owner != q.connection &&
                   std::find(p.job_queue.begin(), p.job_queue.end(), q.connection) == p.job_queue.end())
            p.job_queue.push_back(q.connection);
          return 0;
        }});
  t.add(cmd_go_ahead, {"GoAhead", [](Printer& p, const Request& q, Reply& r) {
          r.values = {p.job_owner == q.connection ? 1 : 2};
          return 0;
        }});
  t.add(cmd_keep_alive, {"KeepAlive", [](Printer&, const Request&, Reply&) { return 0; }});
  t.add(cmd_get_items, {"GetItems", [](Printer& p, const Request& q, Reply& r) {
          int kind = arg(q, 0);
          if (kind < 1 || kind > 3) return code::invalid_field;
          for (uint8_t id : q.data) add_item(p, kind, id, r.data);
          r.values = {kind};
          return 0;
        }});
  t.add(cmd_set_items, {"SetItems", [](Printer& p, const Request& q, Reply&) {
          const auto& d = q.data;
          for (size_t i = 0; i + 2 <= d.size();) {
            uint8_t id = d[i], len = d[i + 1];
            if (len < 1 || i + 2 + len > d.size()) return code::invalid_field;
            std::vector<uint8_t> value(d.begin() + long(i) + 3, d.begin() + long(i) + 2 + len);
            if (auto pos = std::find(kPage43Ids.begin(), kPage43Ids.end(), id); pos != kPage43Ids.end() && !value.empty())
              p.page43[2 + size_t(pos - kPage43Ids.begin())] = value[0];
            else
              p.setting_values[id] = value;
            i += 2 + len;
          }
          p.save_state();
          return 0;
        }});
}

}  // namespace

CommandTable::CommandTable() {
  register_base(*this);
  register_scsi(*this);
}

CommandTable& CommandTable::instance() {
  static CommandTable table;
  return table;
}

void CommandTable::add(uint16_t id, CommandSpec spec) {
  std::unique_lock lock(mutex_);
  specs_[id] = std::move(spec);
}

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
