// The reader of the spool stream for printer ports: it splits the stream into
// card sides at the end-of-side records, keeps each side unchanged in a side
// file of its own, and runs the cards as soon as a card set is complete.
#include <algorithm>
#include <cstring>

#include "monitor.h"
#include "win/file.h"
#include "win/lasterror.h"
#include "win/sync.h"

namespace pm {
namespace {

using namespace spool_stream;

constexpr DWORD kHeaderBytes = sizeof(SpoolCommandRecord);
constexpr DWORD kJobHeadBytes = kHeaderBytes + sizeof(JobHeaderRecord);

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD ErrorOr(DWORD fallback) {
  DWORD e = GetLastError();
  return e ? e : fallback;
}

// byte_count is the position in the current record, header included, and lasts from call to call.
// It says where the next header byte goes when a header arrives in pieces.
BYTE* HeaderBytes(JobContext& j) { return reinterpret_cast<BYTE*>(&j.current); }

// The job ends for good: nothing more is parsed and the side files go.
void EndJob(JobContext& j) {
  // The clean-up changes the last error, for example to ERROR_INVALID_HANDLE when no file is open,
  // so the error is saved and put back.
  DWORD error = GetLastError();
  j.parse_state = kJobEnded;
  // Closing comes first: the files are opened without sharing, and Windows does not delete a file
  // held open that way.
  CloseSpoolTempFiles(j);
  DeleteSpoolTempFiles(j);
  SetLastError(error);
}

// Nothing counts as taken after a failure, even if this call had already consumed and written some
// of the bytes.
BOOL FailJob(JobContext& j, DWORD* taken, DWORD error) {
  EndJob(j);
  *taken = 0;
  return Fail(error);
}

// Copies the first 40 bytes of the stream: record 1's header and the job head.
DWORD CollectJobHeader(JobContext& j, std::span<const BYTE> data) {
  DWORD used = 0;
  // byte_count runs on from the header into the job head, so the loop can stop at any byte and go
  // on with the next call.
  while (j.byte_count < kJobHeadBytes && used < data.size()) {
    BYTE b = data[used++];
    if (j.byte_count < kHeaderBytes)
      HeaderBytes(j)[j.byte_count] = b;
    else
      reinterpret_cast<BYTE*>(&j.job_head)[j.byte_count - kHeaderBytes] = b;
    ++j.byte_count;
  }
  return used;
}

// Collects the plane and encoding flags of the record whose header just passed.
void NoteRecord(JobContext& j) {
  uint32_t code = j.current.code;
  // Runs once for each record, when its header is complete and before its payload has arrived. The
  // planes are kept for each side, the encodings for the whole card.
  uint32_t& planes = j.parse_state == kSecondSide ? j.back_planes : j.front_planes;
  if (code >= kPlaneYellow && code <= kPlaneCyan) planes |= 1;
  if (code == kPlaneBlack) planes |= 2;
  if (code == kPlaneUv) planes |= 4;
  if (code == kPlaneArea) planes |= 8;
  if (code == kContactIcData) j.encodings |= 1;
  if (code == kContactlessIcData) j.encodings |= 2;
  if (code == kMagneticFirst) j.encodings |= 4;
  if (code > kMagneticFirst && code <= kMagneticLast) j.encodings |= 8;
  // 0xC is 4 and 8 together: the module's record stands for both kinds of magnetic record above.
  if (code == kMagneticModuleData) j.encodings |= 0xC;
}

// more: the data is used up, perhaps in the middle of a record. end: the header of an end record
// has just passed. bad: the stream cannot be followed any further.
enum class Scan { more, end, bad };

// Follows the record boundaries through the data (headers may be split across
// calls); stops after the header of an end record.
Scan ScanSpoolRecords(JobContext& j, std::span<const BYTE> data, DWORD& used) {
  used = 0;
  while (used < data.size()) {
    DWORD available = static_cast<DWORD>(data.size() - used);
    if (j.byte_count < kHeaderBytes) {
      DWORD n = std::min(kHeaderBytes - j.byte_count, available);
      std::memcpy(HeaderBytes(j) + j.byte_count, data.data() + used, n);
      j.byte_count += n;
      used += n;
      if (j.byte_count < kHeaderBytes) return Scan::more;
      // A length beyond the largest plane is a corrupt stream; it is never skipped or allocated.
      if (j.current.length > kMaxPayloadBytes) return Scan::bad;
      NoteRecord(j);
      // byte_count is left at the header's size and the caller resets it. The byte after an end
      // record is thus taken as the start of a new header.
      if (j.current.code == kSideEnd || j.current.code == kJobEnd) return Scan::end;
    } else {
      // The payload is only counted here; the caller writes the bytes to the side file. With a
      // length of 1000 and 300 bytes at hand, byte_count stops 300 past the header and the next
      // call takes the other 700.
      DWORD n = std::min(kHeaderBytes + j.current.length - j.byte_count, available);
      j.byte_count += n;
      used += n;
    }
    // Tested after a header as well as after payload, so a record of length 0 is complete at once.
    if (j.byte_count == kHeaderBytes + j.current.length) j.byte_count = 0;
  }
  return Scan::more;
}

BOOL WriteSideFile(JobContext& j, const BYTE* data, DWORD size) {
  HANDLE file = nullptr;
  // kNeedSideFiles counts as side A for the job head, which is written in that state to the files
  // BeginPrinterPortJob made.
  if (j.parse_state == kNeedSideFiles || j.parse_state == kFirstSide) file = j.side_a.handle;
  if (j.parse_state == kSecondSide) file = j.side_b.handle;
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr)) return FALSE;
  return written == size ? TRUE : Fail(ERROR_WRITE_FAULT);
}

// Failure becomes null, so that a handle can be tested like a pointer everywhere. The share mode
// of 0 keeps others out while the file is open.
HANDLE CreateSideFile(const std::u16string& name, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

std::u16string SideFileName(const std::u16string& base, int number, char16_t side) {
  std::u16string name = base;
  name += static_cast<char16_t>(u'0' + number / 100);
  name += static_cast<char16_t>(u'0' + number / 10 % 10);
  name += static_cast<char16_t>(u'0' + number % 10);
  name += side;
  name += u".TMP";
  return name;
}

bool ReadExact(HANDLE file, BYTE* to, DWORD size) {
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(file, to, size, &got, nullptr)) return false;
    // ReadFile reports the end of the file as a success with 0 bytes and no error, so one is set
    // here.
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    to += got;
    size -= got;
  }
  return true;
}

}  // namespace

// The stream may be cut anywhere between calls, since all progress is kept in port.job. TRUE may
// come with fewer bytes taken than given, when the job ended before the data did.
BOOL ParseSpoolStream(PortRecord& port, const BYTE* data, DWORD size, DWORD* taken) {
  *taken = 0;
  JobContext& j = port.job;
  DWORD pos = 0;
  auto rest = [&] { return std::span<const BYTE>(data + pos, size - pos); };
  auto fail = [&](DWORD error) { return FailJob(j, taken, error); };
  auto done = [&] {
    *taken = pos;
    if (j.parse_state == kJobEnded) EndJob(j);
    return TRUE;
  };

  if (j.parse_state == kNoJob || j.parse_state == kJobEnded) return fail(ERROR_INVALID_DATA);
  if (j.parse_state == kJobPrepared) {
    // The job starts with record 1; checked on what has come so far.
    static constexpr BYTE kFirstCode[4] = {kJobHeader, 0, 0, 0};
    // A first call with 2 bytes has just these compared. The check is not repeated, because the
    // whole code is tested once the header is complete.
    if (std::memcmp(data, kFirstCode, std::min<DWORD>(size, 4)) != 0) return fail(ERROR_INVALID_DATA);
    j.parse_state = kCollectingJobHead;
  }
  if (j.parse_state == kCollectingJobHead) {
    pos += CollectJobHeader(j, rest());
    if (j.byte_count < kJobHeadBytes) return done();
    j.byte_count = 0;
    // Record boundaries follow from this header, so all of it must be right.
    if (j.current.code != kJobHeader || j.current.length != sizeof(JobHeaderRecord)) return fail(ERROR_INVALID_DATA);
    // A card count no driver writes would run the card loop for ever or not at all.
    if (j.job_head.copies == 0 || j.job_head.copies > kMaxJobCopies) return fail(ERROR_INVALID_DATA);
    j.card_flags = j.job_head.side_mode & 0xFE;
    j.parse_state = kJobHeadComplete;
  }
  if (j.parse_state == kJobHeadComplete) {
    // The head is written in this state because WriteSideFile has no file for kJobHeadComplete.
    // Side A of the first card set then starts with the job record, as in the stream.
    j.parse_state = kNeedSideFiles;
    BYTE head[kJobHeadBytes];
    std::memcpy(head, &j.current, kHeaderBytes);
    std::memcpy(head + kHeaderBytes, &j.job_head, sizeof j.job_head);
    if (!WriteSideFile(j, head, sizeof head)) return fail(ErrorOr(ERROR_WRITE_FAULT));
    j.parse_state = kFirstSide;
  }
  // A card set can be completed by the last byte of a call; the second condition runs its cards
  // now instead of waiting for more data.
  while (pos < size || j.parse_state == kCardSetComplete) {
    switch (j.parse_state) {
      case kNeedSideFiles:
        // Reached from the second card set on: the first one uses the files made when the job
        // began.
        if (!CreateSpoolTempFiles(j)) return fail(ErrorOr(ERROR_CANNOT_MAKE));
        j.parse_state = kFirstSide;
        break;
      case kFirstSide:
      case kSecondSide: {
        DWORD used = 0;
        Scan scan = ScanSpoolRecords(j, rest(), used);
        if (scan == Scan::bad) return fail(ERROR_INVALID_DATA);
        // The end record's header is written too, because ReadSideRecords stops at it.
        if (!WriteSideFile(j, data + pos, used)) return fail(ErrorOr(ERROR_WRITE_FAULT));
        pos += used;
        if (scan == Scan::more) return done();
        j.byte_count = 0;
        j.end_code = j.current.code;
        if (j.end_code == kSideEnd) {
          // After a first side the job's flags decide whether another one belongs to the card; the
          // end of a second side completes the set in any case.
          bool second_follows = j.parse_state == kFirstSide && (j.card_flags & kCardBothSides);
          j.parse_state = second_follows ? kSecondSide : kCardSetComplete;
        } else if (j.parse_state == kFirstSide) {
          j.parse_state = kJobEnded;  // the unfinished side is not printed
          return done();
        } else {
          // The job ended while the second side was being collected: the card is still run, marked
          // by this flag in place of the job's flags. No later card set needs those, as the end
          // code ends the job.
          j.card_flags = kCardSecondSideEmpty;
          j.parse_state = kCardSetComplete;
        }
        break;
      }
      case kCardSetComplete: {
        // The write handles must go first: the files are not shared, so ReopenSpoolTempFiles could
        // not open them for reading.
        if (!CloseSpoolTempFiles(j)) return fail(ErrorOr(ERROR_INVALID_HANDLE));
        // A card to be repeated does not advance the count, so the same card is tried again after
        // another look at JobToEnd.
        for (uint32_t made = 0; made < j.job_head.copies;) {
          // A job deleted, restarted or stopped ends before its next card or
          // repeat; a card that failed and was to be repeated is put out.
          if (JobToEnd(port)) {
            if (j.card_step == kCardStepRetry) {
              PutOutSpoiledCard(port);
              j.card_step = kCardStepCancelled;
            }
            return fail(ERROR_PRINT_CANCELLED);
          }
          // cards_made counts through all card sets of the job. With 3 to skip and 5 copies, the
          // first three rounds only count and cards 4 and 5 are printed.
          if (j.cards_made < j.cards_to_skip) {
            // Made before the service went down: never made twice.
            ++j.cards_made;
            ++made;
            continue;
          }
          // Cleared for each try, so that a retry step found after PrintCard comes from this try.
          j.card_step = 0;
          if (PrintCard(port)) {
            ++made;
            ++j.cards_made;
            ReportCardsMade(port);
          } else if (j.card_step != kCardStepRetry) {
            return fail(ErrorOr(ERROR_GEN_FAILURE));
          }
        }
        if (j.end_code == kJobEnd) {
          j.parse_state = kJobEnded;
          return done();
        }
        // If exactly one header is left and it ends the job, it is consumed at once and no new
        // files are made. A job end that comes in a later call is read as an empty first side and
        // ends the job there.
        if (size - pos == kHeaderBytes) {
          SpoolCommandRecord last;
          std::memcpy(&last, data + pos, sizeof last);
          if (last.code == kJobEnd) {
            pos += kHeaderBytes;
            j.parse_state = kJobEnded;
            return done();
          }
        }
        j.front_planes = j.back_planes = j.encodings = 0;
        j.parse_state = kNeedSideFiles;
        // New files are made when the next byte of the stream is handled, so none are created if
        // nothing follows.
        DeleteSpoolTempFiles(j);
        break;
      }
      default: return fail(ERROR_INVALID_DATA);
    }
  }
  return done();
}

BOOL BeginPrinterPortJob(PortRecord& port) {
  // The files of an earlier job must go before the context is replaced, or their names and handles
  // would be lost.
  EndPrinterPortJob(port);
  port.job = JobContext{};
  port.job.cards_to_skip = port.cards_printed_before;
  if (!CreateSpoolTempFiles(port.job)) return FALSE;
  port.job.parse_state = kJobPrepared;
  return TRUE;
}

// Can be called without a job: null handles and empty names are passed over. The last error may be
// changed.
void EndPrinterPortJob(PortRecord& port) {
  CloseSpoolTempFiles(port.job);
  DeleteSpoolTempFiles(port.job);
  port.job.parse_state = kNoJob;
}

BOOL CreateSpoolTempFiles(JobContext& j) {
  WCHAR temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // For a buffer that is too small GetTempPathW returns the size it needs, so a result above
  // MAX_PATH means there is no path.
  if (n == 0 || n > MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW);
  std::u16string base = std::u16string(temp, n) + kSideFilePrefix;
  DWORD error = ERROR_FILE_EXISTS;
  // A number is used only if both its files can be created new: if the A file of 001 exists, 002
  // is tried. Any other error also moves on, and the last one is returned when all numbers fail.
  for (int number = 1; number <= 999; ++number) {
    std::u16string a = SideFileName(base, number, u'A');
    HANDLE ha = CreateSideFile(a, GENERIC_WRITE, CREATE_NEW);
    if (!ha) {
      error = ErrorOr(error);
      continue;
    }
    std::u16string b = SideFileName(base, number, u'B');
    HANDLE hb = CreateSideFile(b, GENERIC_WRITE, CREATE_NEW);
    if (!hb) {
      error = ErrorOr(error);
      // The A file was made here and is nobody else's: it goes, so numbers are not used up.
      CloseHandle(ha);
      DeleteFileW(a.c_str());
      continue;
    }
    j.side_a = {a, ha};
    j.side_b = {b, hb};
    return TRUE;
  }
  return Fail(error);
}

// Call it after CloseSpoolTempFiles, since the stored handles are replaced without being closed.
// Either both files are open at the end or the context is unchanged.
BOOL ReopenSpoolTempFiles(JobContext& j) {
  if (j.side_a.name.empty()) return Fail(ERROR_INVALID_HANDLE);
  HANDLE a = CreateSideFile(j.side_a.name, GENERIC_READ, OPEN_EXISTING);
  if (!a) return FALSE;
  HANDLE b = j.side_b.name.empty() ? nullptr : CreateSideFile(j.side_b.name, GENERIC_READ, OPEN_EXISTING);
  if (!b) {
    DWORD error = ErrorOr(ERROR_INVALID_HANDLE);
    CloseHandle(a);
    return Fail(error);
  }
  j.side_a.handle = a;
  j.side_b.handle = b;
  return TRUE;
}

// Closes whatever is open, but returns TRUE only if both were: the parser takes FALSE as a broken
// card set, while the clean-up ignores it.
BOOL CloseSpoolTempFiles(JobContext& j) {
  bool both = j.side_a.handle && j.side_b.handle;
  for (SideFile* f : {&j.side_a, &j.side_b}) {
    if (f->handle) CloseHandle(f->handle);
    f->handle = nullptr;
  }
  return both ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL DeleteSpoolTempFiles(JobContext& j) {
  bool both = !j.side_a.name.empty() && !j.side_b.name.empty();
  for (SideFile* f : {&j.side_a, &j.side_b}) {
    if (!f->name.empty()) DeleteFileW(f->name.c_str());
    // With the name gone, a second call cannot delete a file that another job has since made under
    // the same number.
    f->name.clear();
  }
  return both ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

int SideRecordSet::SlotOf(uint32_t code) {
  for (size_t i = 0; i < kSlots; ++i)
    if (kCodes[i] == code) return static_cast<int>(i);
  return -1;
}

// An empty slot means that the side had no such record. The pointer holds until the set is filled
// again or freed.
const std::vector<BYTE>* SideRecordSet::Find(uint32_t code) const {
  int slot = SlotOf(code);
  return slot >= 0 && !records[slot].empty() ? &records[slot] : nullptr;
}

void FreeSideRecords(SideRecordSet& set) { set = SideRecordSet{}; }

BOOL ReadSideRecords(JobContext& j, SideRecordSet& set) {
  FreeSideRecords(set);
  // Selector 1 reads side A and 3 reads side B; another value, or a side that is not open, fails.
  HANDLE file = j.side_selector == 1 ? j.side_a.handle : j.side_selector == 3 ? j.side_b.handle : nullptr;
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  for (;;) {
    SpoolCommandRecord header;
    if (!ReadExact(file, reinterpret_cast<BYTE*>(&header), sizeof header)) return FALSE;
    // Only this record ends the side. If the file ends before it, the read fails and the set keeps
    // what it has so far.
    if (header.code == kSideEnd) return TRUE;
    if (header.length == 0) continue;
    if (header.length > kMaxPayloadBytes) return Fail(ERROR_INVALID_DATA);
    std::vector<BYTE> record(kHeaderBytes + header.length);
    std::memcpy(record.data(), &header, sizeof header);
    if (!ReadExact(file, record.data() + kHeaderBytes, header.length)) return FALSE;
    int slot = SideRecordSet::SlotOf(header.code);
    if (slot < 0) continue;  // kept by no step of the card run
    // The header stays in front, so the payload starts at kHeaderBytes. A second record with the
    // same code replaces the first.
    set.records[slot] = std::move(record);
    if (header.code == kPlaneUv) {
      // The low byte is the overlap rule and the next four bits become the upper half of the
      // position: a value of 0x0312 gives 0x12 and 0x30.
      set.overlap_rule = static_cast<uint8_t>(header.value & 0xFF);
      set.uv_position = static_cast<uint8_t>(((header.value >> 8) & 0xF) << 4);
    }
  }
}

// Reduces the wanted planes to those the side has. One of the three colour planes is enough for
// bit 1. The position of the UV plane comes along in bits 0x10 to 0x80: mask 6 with black and a UV
// plane at 0x30 gives 0x36.
uint32_t SelectPresentPlanes(const SideRecordSet& set, uint32_t mask) {
  uint32_t out = 0;
  if ((mask & 1) && (set.Find(kPlaneYellow) || set.Find(kPlaneMagenta) || set.Find(kPlaneCyan))) out |= 1;
  if ((mask & 2) && set.Find(kPlaneBlack)) out |= 2;
  if ((mask & 8) && set.Find(kPlaneArea)) out |= 8;
  if ((mask & 4) && set.Find(kPlaneUv)) out |= 4 | set.uv_position;
  if ((mask & 0x200) && set.Find(kPlaneDerived)) out |= 0x200;
  return out;
}


}  // namespace pm
