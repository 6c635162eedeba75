// The emulated ZRT6200: one printer's state, its command table, the command
// log and the fault script.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "zrt/emulator/ic_encoder.h"
#include "zrt/emulator/settings.h"
#include "zrt/emulator/wire.h"

namespace zrt::emu {

// Printer answers in the USB library's form: 0 done, positive busy,
// negative sense -(0x01000000 + key*65536 + ASC*256 + ASCQ).
constexpr int32_t sense(uint32_t key, uint32_t asc, uint32_t ascq) {
  return -int32_t(0x01000000u + key * 65536u + asc * 256u + ascq);
}
namespace code {
inline constexpr int32_t no_card = sense(0x02, 0xD0, 0);
inline constexpr int32_t power_saving = sense(0x02, 0xFD, 0);  // 0xFEFD0300
inline constexpr int32_t load_failure = sense(0x03, 0x90, 0);
inline constexpr int32_t jam = sense(0x03, 0x91, 0);
inline constexpr int32_t mag_write = sense(0x03, 0xAD, 0);
inline constexpr int32_t mag_read = sense(0x03, 0xAE, 0);
inline constexpr int32_t invalid_field = sense(0x05, 0x24, 0);
inline constexpr int32_t invalid_command = sense(0x05, 0x20, 0);
inline constexpr int32_t ic_missing = sense(0x05, 0x2C, 0);   // no IC encoder
inline constexpr int32_t mag_missing = sense(0x05, 0x2D, 0);  // no magnetic encoder
inline constexpr int32_t film_out = sense(0x42, 0xA2, 0);
inline constexpr int32_t ribbon_out = sense(0x42, 0xB2, 0);
inline constexpr int32_t attention_reset = sense(0x06, 0x29, 0);   // 0xFEF9D700
inline constexpr int32_t attention_changed = sense(0x06, 0x28, 0); // 0xFEF9D800
}  // namespace code

// Command numbers on the wire. New commands are added to the table with
// CommandTable::add; keep these numbers stable.
enum Command : uint16_t {
  cmd_inquiry = 1,
  cmd_test_unit_ready = 2,
  cmd_read_position = 3,
  cmd_load_card = 4,
  cmd_move_card = 5,
  cmd_rezero = 6,
  cmd_image_out = 7,
  cmd_print = 8,
  cmd_security_print = 9,
  cmd_retransfer = 10,
  cmd_retransfer_eject = 11,
  cmd_retransfer_turn = 12,
  cmd_ic_control = 13,
  cmd_mode_sense = 14,
  cmd_mode_select = 15,
  cmd_write_buffer = 16,
  cmd_write_mag = 17,
  cmd_read_mag = 18,
  cmd_job_announce = 40,
  cmd_go_ahead = 41,
  cmd_keep_alive = 42,
  cmd_get_items = 43,  // values: reply type (1 setting, 2 property, 3 status)
  cmd_set_items = 44,
  cmd_printer_list = 45,
  cmd_scsi = 50,  // a SCSI command over the USB socket (zrt/emulator/scsi.h)
};

struct Request {
  uint16_t command = 0;
  std::vector<int32_t> args;
  std::vector<uint8_t> data;
  uint64_t connection = 0;  // which client connection sent it
  uint32_t number = 0;      // the network library's request number (0 when none)
};

struct Reply {
  int32_t status = 0;
  std::vector<int32_t> values;
  std::vector<uint8_t> data;
};

struct LogEntry {
  uint64_t seq = 0;
  std::string name;
  std::vector<int32_t> args;
  size_t data_size = 0;
  int32_t status = 0;
  uint32_t number = 0;  // the request number the client sent with it
  std::vector<uint8_t> bytes, answer;  // an IC encoder frame's payload and its answer (plain); a mode select's page
  uint64_t clock_ms = 0;               // the process clock (zrt/clock.h) when it was logged
};

// One entry of the fault script. A fault matches commands of its kinds (all
// commands when empty); it lets `skip` matching commands pass, then acts on
// the next `count` matching ones, or, with a duration, on every matching
// command until the duration has passed (counted from when it is added).
struct Fault {
  enum class Action { answer, refuse_connection, drop_connection, corrupt_mag_read, long_mag_read, ic_encoder };
  Action action = Action::answer;
  int32_t code = 0;  // the answer (busy 1..5 or a sense code)
  std::vector<uint16_t> commands;
  int skip = 0;
  int count = 1;
  std::chrono::milliseconds duration{0};
  IcFault ic{};  // which IC encoder fault (Action::ic_encoder)

  static Fault busy(int32_t busy_code, int commands_count);
  static Fault busy_for(int32_t busy_code, std::chrono::milliseconds t);
  static Fault not_ready_for(std::chrono::milliseconds t);  // test unit ready answers 1
  static Fault sense_on(int32_t sense_code, uint16_t command, int nth = 1);
  static Fault jam();           // next card motion
  static Fault ribbon_out();    // next film print
  static Fault film_out();      // next film print
  static Fault no_card();       // next load
  static Fault power_saving();  // next load or move
  static Fault unit_attention(int32_t which = code::attention_reset);  // next command
  static Fault refuse_connection(int connections = 1);
  static Fault drop_connection(uint16_t command, int nth = 1);
  static Fault corrupt_next_mag_read();
  static Fault long_next_mag_read();  // each track read back is 200 bytes, its own bytes first

  // The daemon's form, "KIND" or "KIND:N" (the Nth matching command is
  // faulted): jam, ribbon-out, film-out, no-card, power-saving,
  // corrupt-mag-read, long-mag-read. Nothing for a kind it does not know or a bad N.
  static std::optional<Fault> parse(std::string_view text);
};

struct Units {
  uint8_t magnetic = 1;  // 0 none, 1 ISO, 2 JIS
  bool contact_ic = true;
  bool contactless_ic = true;
  bool turn_over = true;
  bool remedy = false;
  bool lock = false;
  bool laminator = false;
};

// How many commands each mechanical activity stays busy for (each command the
// printer receives, test unit ready included, advances it by one).
struct Timing {
  int card_motion = 2;  // answers 5
  int film_print = 2;   // answers 4 (card side free), then
  int film_finish = 1;  // answers 2 (film readied for retransfer)
  int retransfer = 2;   // answers 5
};

struct PrinterConfig {
  std::string name = "printer";       // names its settings file and outputs
  std::string product = "ZRT6200";    // inquiry bytes 16..31, code page 1252
  uint8_t ribbon = 0;                 // mode page 35 byte 6, status item 13
  Units units;
  Timing timing;
  std::array<uint8_t, 16> address{127, 0, 0, 1};  // network address (IPv4 first)
  // IPv6 addresses the printer answers to (a global and a link-local one, say),
  // each announced and served on ::1.
  std::vector<std::array<uint8_t, 16>> ipv6_addresses;
  std::optional<std::filesystem::path> state_dir;  // default <root>/emulator
  std::optional<std::filesystem::path> output_dir; // default <root>/output
  std::optional<std::filesystem::path> log_file;   // the command log also goes here, one line each
  IcEncoderConfig ic;                              // the IC encoder and the chips of the cards
};

class Printer;
// A handler may take the request's data (a plane is not copied again).
using Handler = std::function<int32_t(Printer&, Request&, Reply&)>;

struct CommandSpec {
  std::string name;
  Handler handler;
  bool card_motion = false;  // refused (busy) while the mechanism moves
};

// The printer's command set. Components add commands here (also while
// printers are serving); a command added under a used id replaces it.
class ZRT_EMU_VISIBLE CommandTable {
 public:
  static CommandTable& instance();
  void add(uint16_t id, CommandSpec spec);
  std::optional<CommandSpec> find(uint16_t id) const;
  std::optional<uint16_t> id_of(const std::string& name) const;

 private:
  CommandTable();
  mutable std::shared_mutex mutex_;
  std::map<uint16_t, CommandSpec> specs_;
};

enum class CardPlace { none, station, exit };

class ZRT_EMU_VISIBLE Printer {
 public:
  explicit Printer(PrinterConfig config);
  ~Printer();

  // Runs one command through the fault script and the table, and logs it.
  Reply execute(Request request);

  // What the transport asks of the fault script.
  bool take_refusal();                         // refuse this connection?
  bool should_drop(uint16_t command);          // drop the connection on this command?

  // Test API.
  void add_fault(Fault fault);
  void clear_faults();
  std::vector<LogEntry> log() const;
  std::vector<std::string> log_names(bool with_polls = false) const;
  void clear_log();
  void set_ribbon(uint8_t ribbon);
  void set_units(const Units& units);
  const PrinterConfig& config() const { return config_; }
  std::vector<std::filesystem::path> outputs() const;  // written files in order

  // Model state; used by the command handlers.
  struct Card {
    CardPlace place = CardPlace::none;
    int position = 0;
    bool turned = false;
    std::array<std::vector<uint8_t>, 2> rgb;  // composed side images (empty: blank)
    std::array<std::vector<uint8_t>, 2> uv;
    std::array<std::vector<uint8_t>, 2> area;  // the area plane (energies) laid per side
    std::array<std::vector<std::string>, 2> panels;
    std::map<int, std::vector<uint8_t>> tracks;  // by kind
    std::vector<std::string> ic_events;
    std::shared_ptr<IcChip> chip;  // none: a card without a chip
    bool rejected = false;  // put out turned, as a spoiled card
  };
  struct Phase {
    int32_t answer;
    int ticks;
    bool motion;
  };
  mutable std::mutex mutex;  // held by execute(); handlers run under it
  Card card;
  std::array<std::array<std::vector<uint8_t>, 6>, 2> planes;  // image memory, side x plane
  struct Film {
    int side = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> panels;  // plane number, bytes
    std::vector<std::string> names;
  } film;
  std::deque<Phase> phases;
  SettingStore settings;  // mode pages and setting items, stored and in effect
  std::array<uint8_t, 96> job_info{};  // buffer 0x60
  std::string job_user, job_document;  // the job the cards belong to (buffer 0x60 or the announcement)
  uint64_t job_owner = 0;
  std::deque<uint64_t> job_queue;
  bool corrupt_next_read = false;
  bool long_next_read = false;
  uint32_t card_number = 0;
  std::vector<uint8_t> scsi_sense;  // of the last SCSI check condition, until REQUEST SENSE takes it

  void start_activity(std::initializer_list<Phase> steps);
  int32_t activity_answer() const;
  void eject_card();  // writes the card's images and record
  void save_state();
  void connection_closed(uint64_t connection);
  // With mutex held: logs an entry of a transport of its own (the IC encoder);
  // the faults of that action that act on this command, each counted down.
  void log_locked(LogEntry entry);
  std::vector<Fault> take_faults_locked(Fault::Action action, uint16_t command);

 private:
  void load_state();
  std::optional<int32_t> fault_answer(uint16_t command);
  void tick();

  PrinterConfig config_;
  std::vector<Fault> faults_;
  std::vector<std::chrono::steady_clock::time_point> fault_start_;
  std::vector<LogEntry> log_;
  std::vector<std::filesystem::path> outputs_;
  uint64_t seq_ = 0;
  bool fresh_ = false;  // the activity began with this command
};

// Bytes as lowercase hexadecimal digits, as the state file and the card records keep them.
ZRT_EMU_VISIBLE std::string to_hex(std::span<const uint8_t> bytes);

// Writes an RGB image (3 bytes per pixel) or a grey one (1 byte) as PNG.
ZRT_EMU_VISIBLE bool write_png(const std::filesystem::path& file, const std::vector<uint8_t>& pixels,
                               uint32_t width, uint32_t height, int channels);

inline constexpr uint32_t kPlaneWidth = 1036;
inline constexpr uint32_t kPlaneHeight = 664;
inline constexpr uint32_t kPlaneSize = kPlaneWidth * kPlaneHeight;  // 687,904

}  // namespace zrt::emu
