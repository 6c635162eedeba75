// IC and magnetic encoding of a card: the card goes to the encoder's station,
// an outside module writes the chip, the job's own tracks are written by the
// monitor, and the magnetic module may drive a write and read-back dialogue
// through the monitor's magnetic requests.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "command_repeat.h"
#include "encoding_modules.h"
#include "extension_modules.h"
#include "monitor.h"
#include "win/module.h"

namespace pm {
namespace {

using spool_stream::SpoolCommandRecord;

#if ZRT_PM_USB
constexpr const char16_t* kContactlessModule = kContactlessModuleUsb;
constexpr const char16_t* kContactModule = kContactModuleUsb;
constexpr const char16_t* kMagneticModule = kMagneticModuleUsb;
#else
constexpr const char16_t* kContactlessModule = kContactlessModuleNet;
constexpr const char16_t* kContactModule = kContactModuleNet;
constexpr const char16_t* kMagneticModule = kMagneticModuleNet;
#endif

// The first two are bits of ic_option, while kTurnAfter is tested in both ic_option and
// magnetic_option.
constexpr BYTE kIcContactless = 0x20, kIcContact = 0x10, kTurnAfter = 0x01;
constexpr INT32 kEncoderContact = 0, kEncoderContactless = 1;
constexpr INT32 kContactsOn = 0, kContactsOff = 1;
// This value of encoding_sequence puts the stripe before the chips; any other value encodes the
// chips first.
constexpr uint8_t kMagneticFirstSequence = 4;

struct ModuleFree {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// Null covers both a module that did not load and one without the entry, so callers make a single
// test. The pointer may be called only while the module handle lives.
template <class Entry>
Entry EntryOf(const ModuleHandle& module, const char* name) {
  return module ? reinterpret_cast<Entry>(GetProcAddress(module.get(), name)) : nullptr;
}

// A view into the record, so the record must outlive it. A missing record, one shorter than the
// header and one holding nothing but the header all give an empty span.
std::span<const BYTE> Payload(const std::vector<BYTE>* record) {
  if (!record || record->size() < sizeof(SpoolCommandRecord)) return {};
  return std::span<const BYTE>(*record).subspan(sizeof(SpoolCommandRecord));
}

// The encoder setting block the modules get, read just before the call.
std::array<BYTE, kEncoderSettingBlockBytes> EncoderSetting(JobContext& job) {
  // The block starts zeroed and a failed read delivers zeros, so the encoding goes on with a zero
  // block instead of stopping here.
  std::array<BYTE, kEncoderSettingBlockBytes> block{};
  ReadPrinterInfoItem(job, std::span<BYTE, kPrinterInfoItemBytes>(block.data(), kPrinterInfoItemBytes));
  return block;
}

// What differs between the two chip kinds: module and encoder, card position, the spool record
// with the data, and the step errors for a missing or failing module.
struct IcEncoder {
  const char16_t* module;
  INT32 encoder, position;
  uint32_t record;
  INT32 missing, failed;
};
constexpr IcEncoder kContactless{kContactlessModule, kEncoderContactless, kPositionContactlessIc, 33,
                                 kStatusContactlessModuleMissing, kStatusContactlessModuleFailed};
constexpr IcEncoder kContact{kContactModule, kEncoderContact, kPositionContactIc, 32, kStatusContactModuleMissing,
                             kStatusContactModuleFailed};

// Lets the IC module write the chip with the contacts switched on around it.
// Returns the step error (0: written).
INT32 RunIcModule(JobContext& job, const IcEncoder& ic, std::span<const BYTE> data) {
  // The entry is looked up before the contacts are switched on, so a missing module leaves the
  // encoder untouched.
  ModuleHandle module(LoadLibraryW(ic.module));
  auto entry = EntryOf<EncodeEntry>(module, kEncodeEntry);
  if (!entry) return ic.missing;
  INT32 s = RepeatWhileBusy([&] { return LinkICControl(job.link, ic.encoder, kContactsOn); });
  if (s != 0) return s;
  auto setting = EncoderSetting(job);
  INT32 module_status = 0;
  INT32 r = entry(LinkModuleIdentity(job.link), &module_status, setting.data(), data.data(), DWORD(data.size()));
  // The repeat and delete verdicts pass through unchanged because StopsTheCard treats them apart
  // from errors. Any other nonzero result becomes the chip's own failure code: 0x1001 stays, 5
  // turns into ic.failed.
  INT32 error = r == 0 ? 0 : (r == kEncodeRepeatCard || r == kEncodeDeleteJob) ? r : ic.failed;
  // The contacts are switched off after a failed module call too. The module's error then outranks
  // a failure of the switching off.
  s = RepeatWhileBusy([&] { return LinkICControl(job.link, ic.encoder, kContactsOff); });
  return error ? error : s;
}

// A failed encoding: true when the card stops here (ejected), false when the
// operator lets the encoding count as done.
bool StopsTheCard(PortRecord& port, INT32 error, INT32* answer) {
  // A module that asks for the card again goes past both branches below, so the answer stays
  // repeat and HandleCommandError is not called.
  INT32 a = kAnswerRepeat;
  if (error == kEncodeDeleteJob) {
    a = kAnswerCancel;
    ApplyOperatorAnswer(port, kAnswerCancel);
  } else if (error != kEncodeRepeatCard && error != 0) {
    a = HandleCommandError(port, kColumnEncode, error);
    if (a == kAnswerGoOn) {
      *answer = a;
      return false;
    }
  }
  *answer = a;
  // The ejection reports into a local status, so the encoding error that stopped the card is not
  // overwritten.
  INT32 s = 0;
  EjectCard(port, TRUE, &s);
  return true;
}

// The IC encodings of the card; false: the card failed.
bool EncodeChips(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer) {
  JobContext& job = port.job;
  BYTE option = job.job_head.ic_option;
  for (const IcEncoder* ic : {&kContactless, &kContact}) {
    BYTE bit = ic == &kContactless ? kIcContactless : kIcContact;
    const std::vector<BYTE>* record = set.Find(ic->record);
    // Both the option bit and the record are needed; a chip with only one of them is passed over
    // without an error.
    if (!(option & bit) || !record) continue;
    if (!PositionCard(port, ic->position, 0, step_error, answer)) return false;
    INT32 e = RunIcModule(job, *ic, Payload(record));
    // When the operator lets the encoding count as done, the loop goes on to the next chip and the
    // error is not stored.
    if (e != 0 && StopsTheCard(port, e, answer)) {
      *step_error = e;
      return false;
    }
  }
  // The turn is toggled once even when both chips were encoded, and it depends on the option bits,
  // not on the records found. With option 0x31 turn_pending goes from 0 to 1; a stripe that also
  // asks for a turn brings it back to 0.
  if ((option & (kIcContactless | kIcContact)) && (option & kTurnAfter)) job.turn_pending ^= 1;
  return true;
}

bool HasTrackRecords(const SideRecordSet& set) {
  for (uint32_t code = spool_stream::kMagneticFirst; code <= spool_stream::kMagneticLast; ++code)
    if (set.Find(code)) return true;
  return false;
}

// The magnetic encodings of the card; false: the card failed.
bool EncodeStripe(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer) {
  JobContext& job = port.job;
  BYTE option = job.job_head.magnetic_option;
  if (option == 0) return true;
  using Step = INT32 (*)(JobContext&, const SideRecordSet&, INT32*);
  // The job's own tracks come first and the module second. One card may need both, and each
  // positions the card again before it runs.
  for (auto [present, step] : {std::pair<bool, Step>{HasTrackRecords(set), WriteMagneticTracks},
                               std::pair<bool, Step>{set.Find(spool_stream::kMagneticModuleData) != nullptr,
                                                     EncodeMagnetic}}) {
    if (!present) continue;
    if (!PositionCard(port, kPositionMagnetic, 0, step_error, answer)) return false;
    INT32 e = 0;
    // A step returns 0 on failure and leaves the reason in e. StopsTheCard then decides whether
    // the next step still runs.
    if (!step(job, set, &e) && StopsTheCard(port, e, answer)) {
      *step_error = e;
      return false;
    }
  }
  if (option & kTurnAfter) job.turn_pending ^= 1;
  return true;
}

// ---- the magnetic module's requests ----

bool IsoCodeValid(size_t track, INT32 code) {
  switch (track) {
    case 1: return code >= 166 && code <= 168;
    case 2: return code == 180;
    case 3: return code == 196 || code == 198 || code == 199;
    default: return false;
  }
}

// Marks the invalid fields; an invalid request is not carried out.
bool ValidateRequest(MagControlExchange& x) {
  // Checking goes on after the first bad field, so the module gets all of them marked in one
  // answer.
  bool ok = true;
  MagTrack& jis = x.tracks[0];
  bool iso_asked = x.tracks[1].length != 0 || x.tracks[2].length != 0 || x.tracks[3].length != 0;
  // The JIS track cannot be combined with ISO tracks. In a mixed request the JIS field is marked,
  // while ISO fields that are valid by themselves keep their lengths.
  if (jis.length != 0 && (jis.code != kJisTrackKind || jis.length < 0 || !jis.buffer || iso_asked)) {
    jis.length = kStatusMagneticRequestFailed;
    ok = false;
  }
  for (size_t i = 1; i < 4; ++i) {
    MagTrack& t = x.tracks[i];
    // Length 0 means the track is not asked for, so its code and buffer are not checked.
    if (t.length != 0 && (t.length < 0 || !t.buffer || !IsoCodeValid(i, t.code))) {
      t.length = kStatusMagneticRequestFailed;
      ok = false;
    }
  }
  return ok;
}

void StoreError(MagControlExchange& x, bool jis, INT32 status) {
  if (jis) {
    x.tracks[0].length = status;
    return;
  }
  // One command serves all ISO tracks, so its status goes to each track asked for. The others keep
  // length 0 and do not look failed.
  for (size_t i = 1; i < 4; ++i)
    if (x.tracks[i].length != 0) x.tracks[i].length = status;
}

void WriteRequested(JobContext& job, MagControlExchange& x) {
  MagTrack* t = x.tracks;
  bool jis = t[0].length != 0;
  INT32 s = 0;
  if (jis) {
    s = RepeatWhileBusy([&] { return LinkWriteMagData(job.link, t[0].buffer, t[0].length, kJisTrackKind); });
  } else if (t[1].length || t[2].length || t[3].length) {
    // A track not asked for goes to the link with code 0, whatever the module left in its code
    // field.
    auto code = [&](int i) { return t[i].length ? t[i].code : 0; };
    s = RepeatWhileBusy([&] {
      return LinkWriteISO3TrackMagData(job.link, code(1), t[1].buffer, t[1].length, code(2), t[2].buffer,
                                       t[2].length, code(3), t[3].buffer, t[3].length);
    });
  }
  // After a successful write the lengths stay as the module set them.
  if (s != 0) StoreError(x, jis, s);
}

constexpr INT32 kReadCapacity = kMagTrackBytes + 1;
using ReadTrack = std::array<BYTE, size_t(kReadCapacity)>;

// One track read into the monitor's buffer handed to the module's buffer.
void Deliver(MagTrack& t, const ReadTrack& read, INT32 length) {
  if (length == 0) {
    t.length = 0;
  } else if (length < 0 || length > kMagTrackBytes) {
    t.length = kStatusMagneticReadTooLong;
  } else {
    // The capacity has to be taken before length is overwritten with the result. With 60 bytes
    // read, a buffer of 100 gets them followed by zeros and length 60; a buffer of 40 gets the
    // first 40 and length 40.
    INT32 capacity = t.length;
    INT32 n = std::min(length, capacity);
    if (length < capacity) std::memset(t.buffer, 0, size_t(capacity));
    std::memcpy(t.buffer, read.data(), size_t(n));
    t.length = n;
  }
}

void ReadRequested(JobContext& job, MagControlExchange& x) {
  // A byte more than a track may hold, so that a longer track read shows as
  // too long instead of cut to fit. Every try starts with the full capacity
  // (a read that was answered busy has set its lengths to 0).
  std::array<ReadTrack, 4> read{};
  std::array<INT32, 4> length{};
  MagTrack* t = x.tracks;
  bool jis = t[0].length != 0;
  INT32 s = 0;
  if (jis) {
    s = RepeatWhileBusy([&] {
      length[0] = kReadCapacity;
      return LinkReadMagData(job.link, read[0].data(), &length[0], kJisTrackKind);
    });
  } else if (t[1].length || t[2].length || t[3].length) {
    auto code = [&](int i) { return t[i].length ? t[i].code : 0; };
    s = RepeatWhileBusy([&] {
      for (int i = 1; i < 4; ++i) length[i] = t[i].length ? kReadCapacity : 0;
      return LinkReadISO3TrackMagData(job.link, code(1), read[1].data(), &length[1], code(2), read[2].data(),
                                      &length[2], code(3), read[3].data(), &length[3]);
    });
  } else {
    return;
  }
  // On an error the module's buffers are left untouched and only the lengths carry the status.
  if (s != 0) return StoreError(x, jis, s);
  for (size_t i = 0; i < 4; ++i)
    if (t[i].length != 0) Deliver(t[i], read[i], length[i]);
}

}  // namespace

INT32 WriteMagneticTracks(JobContext& job, const SideRecordSet& set, INT32* step_error) {
  // The test is on the record, not its payload, so a record 64 with no data is still written, with
  // length 0.
  if (auto jis = Payload(set.Find(64)); set.Find(64)) {
    INT32 s = RepeatWhileBusy([&] { return LinkWriteMagData(job.link, jis.data(), INT32(jis.size()), kJisTrackKind); });
    if (s != 0) {
      *step_error = s;
      return 0;
    }
  }
  struct Track {
    // Code 0 marks a track without a record.
    INT32 code = 0;
    std::span<const BYTE> data;
  };
  // The last present record of each track wins.
  auto pick = [&](std::initializer_list<std::pair<uint32_t, INT32>> records) {
    Track t;
    // With records 65 and 70 both present, track 1 gets code 168 and the data of record 70.
    for (auto [record, code] : records)
      if (set.Find(record)) t = {code, Payload(set.Find(record))};
    return t;
  };
  Track t1 = pick({{65, 166}, {68, 167}, {70, 168}}), t2 = pick({{66, 180}}), t3 = pick({{67, 196}, {69, 199}, {71, 198}});
  // A set without ISO records is a success, whether or not record 64 was written above.
  if (!t1.code && !t2.code && !t3.code) return 1;
  INT32 s = RepeatWhileBusy([&] {
    return LinkWriteISO3TrackMagData(job.link, t1.code, t1.data.data(), INT32(t1.data.size()), t2.code,
                                     t2.data.data(), INT32(t2.data.size()), t3.code, t3.data.data(),
                                     INT32(t3.data.size()));
  });
  if (s != 0) {
    *step_error = s;
    return 0;
  }
  return 1;
}

INT32 EncodeMagnetic(JobContext& job, const SideRecordSet& set, INT32* step_error) {
  // The handle lives until the function returns, so the module stays loaded through the whole
  // dialogue.
  ModuleHandle module(LoadLibraryW(kMagneticModule));
  auto entry = EntryOf<MagControlEntry>(module, kMagControlEntry);
  if (!entry) {
    *step_error = kStatusMagneticModuleMissing;
    return 0;
  }
  auto setting = EncoderSetting(job);
  auto data = Payload(set.Find(spool_stream::kMagneticModuleData));
  // The exchange lives outside the loop: each call shows the module the lengths and buffers that
  // its previous request left.
  MagControlExchange x{};
  x.data = data.data();
  x.data_length = INT32(data.size());
  for (;;) {
    INT32 module_status = 0;
    INT32 r = entry(LinkModuleIdentity(job.link), &module_status, setting.data(), &x, sizeof x);
    if (r != 0) {
      *step_error = r == kEncodeRepeatCard || r == kEncodeDeleteJob ? r : kStatusMagneticRequestFailed;
      return 0;
    }
    // The command starts as 0, which is kMagFinished, so a module that returns 0 without setting a
    // command ends the dialogue as done.
    if (x.command == kMagFinished) return 1;
    if (x.command != kMagReadTracks && x.command != kMagWriteTracks) {
      // A request the dialogue does not have cannot be answered.
      *step_error = kStatusMagneticRequestFailed;
      return 0;
    }
    // An invalid request goes back to the module with its bad lengths marked, and nothing is sent
    // to the printer.
    if (!ValidateRequest(x)) continue;
    if (x.command == kMagWriteTracks)
      WriteRequested(job, x);
    else
      ReadRequested(job, x);
  }
}

INT32 EncodeIc(PortRecord& port, const SideRecordSet& set, INT32* step_error, INT32* answer) {
  *step_error = 0;
  *answer = 0;
  // The second group runs only if the first did not stop the card.
  bool ok = port.job.encoding_sequence == kMagneticFirstSequence
                ? EncodeStripe(port, set, step_error, answer) && EncodeChips(port, set, step_error, answer)
                : EncodeChips(port, set, step_error, answer) && EncodeStripe(port, set, step_error, answer);
  return ok ? 1 : 0;
}

// Encodes nothing: it finds the first encoding in the job's sequence that is both set in the
// options and selected by the mask, and moves the card to its position.
BOOL SelectEncodeStep(PortRecord& port, UINT32 mask, INT32* step_error, INT32* answer) {
  JobContext& job = port.job;
  BYTE ic = job.job_head.ic_option, mag = job.job_head.magnetic_option;
  INT32 position = -1;
  // Each group passed over turns the card as its encoding would have.
  auto chips = [&] {
    // With ic_option 0x31, mask 2 selects contactless and mask 1 contact, both without a turn
    // here. With neither bit in the mask the group is passed over and the turn is toggled.
    if ((ic & kIcContactless) && (mask & 2)) position = kPositionContactlessIc;
    else if ((ic & kIcContact) && (mask & 1)) position = kPositionContactIc;
    else if ((ic & (kIcContactless | kIcContact)) && (ic & kTurnAfter)) job.turn_pending ^= 1;
  };
  auto stripe = [&] {
    if (mag && (mask & 0xC)) position = kPositionMagnetic;
    else if (mag & kTurnAfter) job.turn_pending ^= 1;
  };
  if (job.encoding_sequence == kMagneticFirstSequence) {
    stripe();
    // Once a group is due, the later one must not be examined, since that could replace the
    // position or toggle the turn too early.
    if (position < 0) chips();
  } else {
    chips();
    if (position < 0) stripe();
  }
  // No encoding is due, so the card goes on to printing.
  if (position < 0) position = kPositionPrint;
  return PositionCard(port, position, 1, step_error, answer);
}

}  // namespace pm
