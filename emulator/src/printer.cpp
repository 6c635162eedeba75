/*
 * Holds the state of one emulated printer and carries out its commands. Under the mutex, execute
 * looks at the scripted faults, then at the phases of a running mechanism, then calls the
 * command's handler, and ends with a tick and a log entry. Faults live in faults_, with their
 * start times at the same index in fault_start_. eject_card writes a card's images and JSON
 * record, then saves the settings and card count that the constructor reads back. fault_answer,
 * log_locked, take_faults_locked and eject_card take no lock, so their caller must hold it.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "zrt/emulator/printer.h"
#include "zrt/clock.h"
#include "zrt/root.h"

namespace zrt::emu {
namespace {

std::string hex(const uint8_t* p, size_t n) { return to_hex(std::span(p, n)); }

// Two digits make one byte, high half first: "1f" gives 1 << 4 | 15 = 31. An odd last digit is
// dropped, and the input must hold hex digits only.
std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    auto v = [](char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; };
    out.push_back(uint8_t(v(s[i]) << 4 | v(s[i + 1])));
  }
  return out;
}

using uchar = unsigned char;

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (uchar(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(uchar(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The image turned by half a turn (pixels of `channels` bytes in reverse order).
std::vector<uint8_t> turned_half(const std::vector<uint8_t>& pixels, size_t channels) {
  std::vector<uint8_t> out(pixels.size());
  // Whole pixels move and the bytes inside each keep their order, so colours stay right: of 4 RGB
  // pixels, bytes 0 to 2 go to 9 to 11.
  size_t n = pixels.size() / channels;
  for (size_t i = 0; i < n; ++i)
    std::copy_n(pixels.begin() + long(i * channels), channels, out.begin() + long((n - 1 - i) * channels));
  return out;
}

// Printer names become file names: keep them plain.
std::string file_stem(const std::string& name) {
  std::string s;
  // isalnum is undefined for negative values, hence the cast. "Lab 1" becomes "Lab_1".
  for (char c : name) s += (isalnum(uchar(c)) || c == '-' || c == '_') ? c : '_';
  return s.empty() ? "printer" : s;
}

}  // namespace

std::string to_hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The braces fill action, code, commands, skip, count and duration. An empty command list matches
// every command, so the next n commands of any kind get busy_code.
Fault Fault::busy(int32_t busy_code, int n) { return {Action::answer, busy_code, {}, 0, n, {}}; }
// With a duration set, hits ignores the count, so the zero here does not switch the fault off.
Fault Fault::busy_for(int32_t busy_code, std::chrono::milliseconds t) {
  return {Action::answer, busy_code, {}, 0, 0, t};
}
Fault Fault::not_ready_for(std::chrono::milliseconds t) {
  return {Action::answer, 1, {cmd_test_unit_ready}, 0, 0, t};
}
// nth counts from 1: with nth 3, skip is 2, so two matching commands pass and the third gets the
// sense code, once.
Fault Fault::sense_on(int32_t sense_code, uint16_t command, int nth) {
  return {Action::answer, sense_code, {command}, nth - 1, 1, {}};
}
// The listed commands share one count, so whichever of them comes first takes the jam.
Fault Fault::jam() {
  return {Action::answer, code::jam, {cmd_load_card, cmd_move_card, cmd_retransfer, cmd_retransfer_eject,
                                      cmd_retransfer_turn}, 0, 1, {}};
}
Fault Fault::ribbon_out() {
  return {Action::answer, code::ribbon_out, {cmd_print, cmd_security_print}, 0, 1, {}};
}
Fault Fault::film_out() {
  return {Action::answer, code::film_out, {cmd_print, cmd_security_print}, 0, 1, {}};
}
Fault Fault::no_card() { return {Action::answer, code::no_card, {cmd_load_card}, 0, 1, {}}; }
Fault Fault::power_saving() {
  return {Action::answer, code::power_saving, {cmd_load_card, cmd_move_card}, 0, 1, {}};
}
Fault Fault::unit_attention(int32_t which) { return {Action::answer, which, {}, 0, 1, {}}; }
// The command list must stay empty, because take_refusal asks before there is a command and passes
// 0.
Fault Fault::refuse_connection(int n) { return {Action::refuse_connection, 0, {}, 0, n, {}}; }
Fault Fault::drop_connection(uint16_t command, int nth) {
  return {Action::drop_connection, 0, {command}, nth - 1, 1, {}};
}
// The code stays 0 since fault_answer does not answer with it; it sets a flag and lets the read go
// on.
Fault Fault::corrupt_next_mag_read() { return {Action::corrupt_mag_read, 0, {cmd_read_mag}, 0, 1, {}}; }
Fault Fault::long_next_mag_read() { return {Action::long_mag_read, 0, {cmd_read_mag}, 0, 1, {}}; }

// Accepts a kind alone or with a position, as in "jam:3", which gives skip 2 so that the third
// matching command fails. An unknown kind, an empty position or one that is not a plain number
// gives nullopt.
std::optional<Fault> Fault::parse(std::string_view text) {
  static const std::pair<std::string_view, Fault (*)()> kinds[] = {
      {"jam", &Fault::jam},
      {"ribbon-out", &Fault::ribbon_out},
      {"film-out", &Fault::film_out},
      {"no-card", &Fault::no_card},
      {"power-saving", &Fault::power_saving},
      {"corrupt-mag-read", &Fault::corrupt_next_mag_read},
      {"long-mag-read", &Fault::long_next_mag_read},
  };
  std::string_view kind = text, nth;
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    kind = text.substr(0, colon);
    nth = text.substr(colon + 1);
    if (nth.empty()) return std::nullopt;
  }
  int n = 1;
  if (!nth.empty()) {
    n = 0;
    for (char c : nth) {
      // The limit is tested before the multiplication, so n never passes 999999 and cannot
      // overflow.
      if (c < '0' || c > '9' || n > 99999) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n < 1) return std::nullopt;
  }
  for (const auto& [name, make] : kinds) {
    if (name != kind) continue;
    Fault f = make();
    f.skip = n - 1;
    return f;
  }
  // The names in the table are tried first and win over the same name here.
  if (auto f = ic_fault::named(kind)) {
    f->skip = n - 1;
    return f;
  }
  return std::nullopt;
}

Printer::Printer(PrinterConfig config) : config_(std::move(config)) { load_state(); }

Printer::~Printer() = default;

static std::filesystem::path state_file(const PrinterConfig& c) {
  auto dir = c.state_dir ? *c.state_dir : zrt::root::subdir("emulator");
  // Loading comes through here too, so constructing a printer already creates the directory.
  std::filesystem::create_directories(dir);
  return dir / (file_stem(c.name) + ".state");
}

void Printer::load_state() {
  std::ifstream in(state_file(config_));
  std::string key, value;
  // The file is pairs of words, a key and a value. If it is missing the loop does not run and the
  // defaults stand.
  while (in >> key >> value) {
    auto bytes = unhex(value);
    // The card count is decimal while the other values are hex, so the unhexed bytes are ignored
    // for this key.
    if (key == "cards") card_number = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    else settings.load(key, bytes);
  }
}

void Printer::save_state() {
  auto file = state_file(config_);
  // The new state goes to a side file that then replaces the old one, so a write cut short leaves
  // the old state in place. The inner block closes the stream, and so flushes it, before the
  // rename.
  auto tmp = file;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    settings.save(out);
    out << "cards " << card_number << "\n";
  }
  // With an error code, a failed rename does not throw and the previous file stays.
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
}

void Printer::add_fault(Fault fault) {
  std::lock_guard lock(mutex);
  faults_.push_back(std::move(fault));
  // Both vectors must grow and shrink together. The steady clock keeps timed faults unaffected by
  // changes of the system time.
  fault_start_.push_back(std::chrono::steady_clock::now());
}

void Printer::clear_faults() {
  std::lock_guard lock(mutex);
  faults_.clear();
  fault_start_.clear();
}

namespace {

// Does the fault act on this command? Counts it down when it does.
bool hits(Fault& f, std::chrono::steady_clock::time_point start, uint16_t command) {
  if (!f.commands.empty() && std::find(f.commands.begin(), f.commands.end(), command) == f.commands.end())
    return false;
  // A timed fault hits every matching command until its time is up and uses neither skip nor
  // count.
  if (f.duration.count() > 0) return std::chrono::steady_clock::now() - start < f.duration;
  // Spent faults stay in the list with count 0 and no longer hit. With skip 2 and count 1, the
  // first two matches only lower skip, the third hits and the fourth ends here.
  if (f.count <= 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  --f.count;
  return true;
}

}  // namespace

std::optional<int32_t> Printer::fault_answer(uint16_t command) {
  std::optional<int32_t> answer;
  // The loop goes on after an answer is found, so all matching faults count down on the same
  // command, while the first one's code is returned.
  for (size_t i = 0; i < faults_.size(); ++i) {
    auto& f = faults_[i];
    // Connection faults are passed over before hits is called; otherwise a command would use up
    // counts that belong to take_refusal and should_drop.
    if (f.action != Fault::Action::answer && f.action != Fault::Action::corrupt_mag_read &&
        f.action != Fault::Action::long_mag_read)
      continue;
    if (!hits(f, fault_start_[i], command)) continue;
    if (f.action == Fault::Action::corrupt_mag_read) corrupt_next_read = true;
    else if (f.action == Fault::Action::long_mag_read) long_next_read = true;
    else if (!answer) answer = f.code;
  }
  return answer;
}

bool Printer::take_refusal() {
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < faults_.size(); ++i)
    if (faults_[i].action == Fault::Action::refuse_connection && hits(faults_[i], fault_start_[i], 0)) return true;
  return false;
}

bool Printer::should_drop(uint16_t command) {
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < faults_.size(); ++i)
    if (faults_[i].action == Fault::Action::drop_connection && hits(faults_[i], fault_start_[i], command)) {
      // This entry goes straight to log_ and not through log_locked, so it takes a sequence number
      // but no line in the log file.
      LogEntry e{++seq_, "dropped", {command}, 0, 0};
      log_.push_back(e);
      return true;
    }
  return false;
}

// Replaces whatever was running. Steps without ticks are left out, so the front phase always has
// time left when it is set up.
void Printer::start_activity(std::initializer_list<Phase> steps) {
  phases.clear();
  for (const auto& p : steps)
    if (p.ticks > 0) phases.push_back(p);
  // The tick that ends the starting command must not count. A phase of 2 ticks is thus in front
  // for the next two commands and gone for the third.
  fresh_ = true;
}

// Only the front phase speaks for the mechanism; 0 means it is idle.
int32_t Printer::activity_answer() const { return phases.empty() ? 0 : phases.front().answer; }

void Printer::tick() {
  if (fresh_) {
    fresh_ = false;
    return;
  }
  if (!phases.empty() && --phases.front().ticks <= 0) phases.pop_front();
}

Reply Printer::execute(Request request) {
  std::lock_guard lock(mutex);
  // Taken before the handler runs, because the handler gets the request by reference and may move
  // its data away.
  size_t data_size = request.data.size();
  Reply reply;
  std::optional<CommandSpec> spec = CommandTable::instance().find(request.command);
  std::string name = spec ? spec->name : "command" + std::to_string(request.command);
  // Only an activity started by this very command may hold back the tick below.
  fresh_ = false;
  // A fault comes before all other checks and replaces the handler, so the command has no effect
  // on the card or the settings.
  if (auto f = fault_answer(request.command)) {
    reply.status = *f;
  } else if (!spec) {
    reply.status = code::invalid_command;
  } else if (spec->card_motion && !phases.empty()) {
    reply.status = activity_answer();  // the mechanism is still busy
  } else {
    reply.status = spec->handler(*this, request, reply);
  }
  // Time is counted in commands: each one, even if refused or faulted, moves the mechanism on, so
  // a polling host sees it finish.
  tick();
  LogEntry entry{0, name, request.args, data_size, reply.status, request.number};
  // A settings page the host wrote stays readable in the log.
  if (request.command == cmd_mode_select) entry.bytes = request.data;
  log_locked(std::move(entry));
  return reply;
}

void Printer::log_locked(LogEntry e) {
  e.seq = ++seq_;
  e.clock_ms = zrt::clock::now_ms();
  if (config_.log_file) {
    // Opened and closed for each entry, so a line is in the file before the next command runs.
    std::ofstream out(*config_.log_file, std::ios::app);
    out << e.seq << ' ' << e.name;
    for (int32_t a : e.args) out << ' ' << a;
    out << " data=" << e.data_size << " -> " << e.status;
    if (!e.bytes.empty() || !e.answer.empty())
      out << " bytes=" << hex(e.bytes.data(), e.bytes.size()) << " answer=" << hex(e.answer.data(), e.answer.size());
    out << '\n';
  }
  log_.push_back(std::move(e));
}

std::vector<Fault> Printer::take_faults_locked(Fault::Action action, uint16_t command) {
  std::vector<Fault> hit;
  // The copies are made after hits has counted down, so their count is already lowered.
  for (size_t i = 0; i < faults_.size(); ++i)
    if (faults_[i].action == action && hits(faults_[i], fault_start_[i], command)) hit.push_back(faults_[i]);
  return hit;
}

void Printer::connection_closed(uint64_t connection) {
  std::lock_guard lock(mutex);
  // The connection leaves the queue first, so it cannot be handed the job again below. With owner
  // 7 and queue 7, 9, closing 7 makes 9 the owner.
  std::erase(job_queue, connection);
  if (job_owner == connection) {
    // 0 means that no connection owns the job. The settings of the job end before the next owner
    // starts.
    job_owner = 0;
    settings.end_job();
    if (!job_queue.empty()) {
      job_owner = job_queue.front();
      job_queue.pop_front();
    }
  }
}

std::vector<LogEntry> Printer::log() const {
  std::lock_guard lock(mutex);
  // Returns a copy, so the caller can walk it while commands go on.
  return log_;
}

std::vector<std::string> Printer::log_names(bool with_polls) const {
  std::vector<std::string> names;
  // log() takes the lock itself, so this must not be called with the mutex held.
  for (const auto& e : log())
    if (with_polls || (e.name != "TestUnitReady" && e.name != "GoAhead" && e.name != "KeepAlive"))
      names.push_back(e.name);
  return names;
}

void Printer::clear_log() {
  std::lock_guard lock(mutex);
  log_.clear();
}

void Printer::set_ribbon(uint8_t ribbon) {
  std::lock_guard lock(mutex);
  config_.ribbon = ribbon;
}

void Printer::set_units(const Units& units) {
  std::lock_guard lock(mutex);
  config_.units = units;
}

std::vector<std::filesystem::path> Printer::outputs() const {
  std::lock_guard lock(mutex);
  return outputs_;
}

void Printer::eject_card() {
  // Counted up before use, so the first card is 1 and its files carry "-card-000001".
  ++card_number;
  auto dir = config_.output_dir ? *config_.output_dir : zrt::root::subdir("output");
  std::filesystem::create_directories(dir);
  char stem[64];
  std::snprintf(stem, sizeof stem, "%s-card-%06u", file_stem(config_.name).c_str(), card_number);
  std::ostringstream json;
  json << "{\n  \"card\": " << card_number << ",\n  \"printer\": " << json_string(config_.name) << ",\n";
  json << "  \"job\": {\"user\": " << json_string(job_user) << ", \"document\": " << json_string(job_document)
       << "},\n";
  if (card.rejected) json << "  \"rejected\": true,\n";
  const char* side_names[2] = {"front", "back"};
  for (int s = 0; s < 2; ++s) {
    auto& rgb = card.rgb[s];
    // A side without an image becomes white, so each card has both a front and a back picture.
    if (rgb.empty()) rgb.assign(size_t(kPlaneSize) * 3, 255);
    auto png = dir / (std::string(stem) + "-" + side_names[s] + ".png");
    // The printer turns the card over about its long edge; a person turns it
    // about its short edge, so the back as seen is image memory turned by half a turn.
    if (write_png(png, s == 1 ? turned_half(rgb, 3) : rgb, kPlaneWidth, kPlaneHeight, 3)) outputs_.push_back(png);
    json << "  \"" << side_names[s] << "\": {\"image\": \"" << png.filename().string() << "\", \"panels\": [";
    for (size_t i = 0; i < card.panels[s].size(); ++i) json << (i ? ", " : "") << '"' << card.panels[s][i] << '"';
    json << "]";
    // The grey planes: the UV panel and the printing areas, when printed.
    const std::pair<const char*, const std::vector<uint8_t>*> greys[] = {{"uv", &card.uv[s]}, {"area", &card.area[s]}};
    for (auto [kind, plane] : greys) {
      // A plane that was never printed gets neither a file nor a key in the record.
      if (plane->empty()) continue;
      auto file = dir / (std::string(stem) + "-" + side_names[s] + "-" + kind + ".png");
      if (write_png(file, s == 1 ? turned_half(*plane, 1) : *plane, kPlaneWidth, kPlaneHeight, 1))
        outputs_.push_back(file);
      json << ", \"" << kind << "\": \"" << file.filename().string() << "\"";
    }
    json << "},\n";
  }
  json << "  \"magnetic\": [";
  bool first = true;
  for (auto& [kind, data] : card.tracks) {
    json << (first ? "" : ", ") << "{\"kind\": " << kind << ", \"hex\": \"" << hex(data.data(), data.size()) << "\"}";
    first = false;
  }
  json << "],\n  \"ic\": [";
  for (size_t i = 0; i < card.ic_events.size(); ++i) json << (i ? ", " : "") << '"' << card.ic_events[i] << '"';
  json << "]";
  if (card.chip) json << ",\n  \"chip\": " << card.chip->json();
  json << "\n}\n";
  // Written after the images it names. It refers to them by file name only, so the directory can
  // be moved as a whole.
  auto record = dir / (std::string(stem) + ".json");
  std::ofstream(record) << json.str();
  outputs_.push_back(record);
  card = Card{};
  card.place = CardPlace::exit;
  // Saved after every card, so numbering goes on from here after a restart and does not reuse file
  // names.
  save_state();
}

}  // namespace zrt::emu
