// The magnetic module stand-in ("MagControl"): writes the tracks of its data
// through the monitor, reads them back and compares. Its data (spool record
// 112) is a list of tracks {u8 code, u8 length, bytes}: code 7 the JIS track,
// 166 to 168 ISO track 1, 180 track 2, 196, 198 or 199 track 3; JIS and ISO
// tracks do not mix. Results: 0 with command 0 after a matching read-back,
// 0x1001 (repeat the card) after a mismatch, kMagDataInvalid for data it
// cannot use, or the printer's code when a write or read failed.
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "encoding_modules.h"
#include "module_record.h"
#include "zrt/module.h"

namespace {

using namespace ext_module;

constexpr char kModule[] = EXT_MODULE_NAME;
constexpr INT32 kMagDataInvalid = 2;

struct Track {
  size_t slot = 0;  // 0 JIS, 1 to 3 ISO
  INT32 code = 0;
  std::vector<BYTE> bytes;
};

// One dialogue, from the first call on a zeroed exchange to its end.
struct Dialogue {
  std::vector<Track> tracks;
  std::array<std::array<BYTE, kMagTrackBytes>, 4> read{};
};

std::mutex dialogues_lock;
std::map<const MagControlExchange*, Dialogue> dialogues;

size_t SlotOf(INT32 code) {
  if (code == kJisTrackKind) return 0;
  if (code >= 166 && code <= 168) return 1;
  if (code == 180) return 2;
  if (code == 196 || code == 198 || code == 199) return 3;
  return 4;
}

// The tracks of the module's data; empty when the data cannot be used.
std::vector<Track> ParseTracks(const BYTE* data, INT32 length) {
  std::vector<Track> tracks;
  bool slots[4] = {};
  for (INT32 at = 0; data && at < length;) {
    if (length - at < 2) return {};
    Track t;
    t.code = data[at];
    INT32 n = data[at + 1];
    t.slot = SlotOf(t.code);
    if (t.slot > 3 || slots[t.slot] || n == 0 || n > kMagTrackBytes || n > length - at - 2) return {};
    slots[t.slot] = true;
    t.bytes.assign(data + at + 2, data + at + 2 + n);
    tracks.push_back(std::move(t));
    at += 2 + n;
  }
  if (slots[0] && (slots[1] || slots[2] || slots[3])) return {};
  return tracks;
}

// The first error the monitor left in a length field, or 0.
INT32 TrackError(const MagControlExchange& x) {
  for (const MagTrack& t : x.tracks)
    if (t.length < 0) return t.length;
  return 0;
}

bool Matches(const Dialogue& d, const MagControlExchange& x) {
  for (const Track& t : d.tracks) {
    const MagTrack& m = x.tracks[t.slot];
    if (m.length != INT32(t.bytes.size()) || !std::equal(t.bytes.begin(), t.bytes.end(), m.buffer)) return false;
  }
  return true;
}

// One step of the dialogue: the next command in x, and the result.
INT32 Step(MagControlExchange& x, const char*& step) {
  std::lock_guard lock(dialogues_lock);
  auto found = dialogues.find(&x);
  auto end = [&](INT32 result) {
    if (found != dialogues.end()) dialogues.erase(found);
    return result;
  };
  if (found == dialogues.end()) {
    step = "write";
    std::vector<Track> tracks = ParseTracks(x.data, x.data_length);
    if (tracks.empty()) return kMagDataInvalid;
    found = dialogues.emplace(&x, Dialogue{std::move(tracks), {}}).first;
    for (Track& t : found->second.tracks) x.tracks[t.slot] = {t.code, t.bytes.data(), INT32(t.bytes.size())};
    x.command = kMagWriteTracks;
    return 0;
  }
  Dialogue& d = found->second;
  if (INT32 e = TrackError(x)) {
    step = "failed";
    return end(e);
  }
  if (x.command == kMagWriteTracks) {
    step = "read";
    for (Track& t : d.tracks) x.tracks[t.slot] = {t.code, d.read[t.slot].data(), kMagTrackBytes};
    x.command = kMagReadTracks;
    return 0;
  }
  step = "compare";
  if (!Matches(d, x)) return end(kEncodeRepeatCard);
  x.command = kMagFinished;
  return end(0);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason == DLL_PROCESS_ATTACH && Unloadable(kModule) ? FALSE : TRUE;
}

}  // namespace

ZRT_API INT32 MagControl(ULONG_PTR printer, INT32* status, BYTE* setting, MagControlExchange* exchange,
                         DWORD length) {
  std::string line = LogStart(kModule, kMagControlEntry, Identity(printer, EXT_MODULE_USB), "setting", setting,
                              kEncoderSettingBlockBytes, length);
  const char* step = "none";
  INT32 result = exchange && length == sizeof(MagControlExchange) ? Step(*exchange, step) : kMagDataInvalid;
  Append(line + ",\"step\":\"" + step + "\",\"result\":" + std::to_string(result));
  if (status) *status = result;
  return result;
}

ZRT_MODULE_ENTRY(DllMain)
