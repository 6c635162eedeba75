// The note of each card run's side files and records in the job's card-set
// list, which the parser's checks compare with the stream.
#include "card_print.h"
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
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return false;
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

void NoteSide(JobContext& j, uint8_t selector, HANDLE file, std::vector<uint32_t>& codes) {
  SideRecordSet set;
  j.side_selector = selector;
  if (ReadSideRecords(j, set)) codes = CodesOf(set);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
}

}  // namespace

void NoteCardSet(JobContext& j) {
  DWORD error = GetLastError();
  CardSetRecord card;
  card.card_flags = j.card_flags;
  card.front_planes = j.front_planes;
  card.back_planes = j.back_planes;
  card.encodings = j.encodings;
  HashSideFile(j.side_a.handle, card.side_a);
  HashSideFile(j.side_b.handle, card.side_b);
  NoteSide(j, 1, j.side_a.handle, card.front_codes);
  if (j.card_flags & kCardBothSides) NoteSide(j, 3, j.side_b.handle, card.back_codes);
  j.side_selector = 0;
  j.card_sets.push_back(std::move(card));
  SetLastError(error);
}

}  // namespace pm
