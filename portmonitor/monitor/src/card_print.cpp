// The card run of a complete card set. The printer sequence itself is not
// here yet: for now a card run loads the card's sides back from their side
// files, notes what they hold in the job's card-set list, and counts as made.
#include "monitor.h"
#include "win/file.h"
#include "win/lasterror.h"

namespace pm {
namespace {

std::vector<uint32_t> CodesOf(const SideRecordSet& set) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < SideRecordSet::kSlots; ++i)
    if (!set.records[i].empty()) codes.push_back(SideRecordSet::kCodes[i]);
  return codes;
}

// Size and FNV-1a hash of a side file's bytes, read from its start; the file
// is left at its start again.
bool HashSideFile(HANDLE file, SideFileDigest& digest) {
  digest = {};
  digest.hash = 0xcbf29ce484222325ull;
  std::vector<BYTE> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return false;
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) digest.hash = (digest.hash ^ chunk[i]) * 0x100000001b3ull;
    digest.bytes += got;
  }
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
}

// Loads one side (1 file A, 3 file B) and notes its record codes.
BOOL LoadSide(JobContext& j, uint8_t selector, std::vector<uint32_t>& codes) {
  SideRecordSet set;
  j.side_selector = selector;
  BOOL ok = ReadSideRecords(j, set);
  if (ok) codes = CodesOf(set);
  return ok;
}

}  // namespace

BOOL PrintCard(PortRecord& port) {
  JobContext& j = port.job;
  if (!ReopenSpoolTempFiles(j)) return FALSE;
  CardSetRecord card;
  card.card_flags = j.card_flags;
  card.front_planes = j.front_planes;
  card.back_planes = j.back_planes;
  card.encodings = j.encodings;
  BOOL ok = HashSideFile(j.side_a.handle, card.side_a) && HashSideFile(j.side_b.handle, card.side_b);
  ok = ok && LoadSide(j, 1, card.front_codes);
  if (ok && (j.card_flags & kCardBothSides)) ok = LoadSide(j, 3, card.back_codes);
  DWORD error = GetLastError();
  j.side_selector = 0;
  CloseSpoolTempFiles(j);
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  j.card_sets.push_back(std::move(card));
  return TRUE;
}

}  // namespace pm
