// The spool stream writer: records collect in the spool buffer, planes go to
// the spooler whole, and the first failing write stops the document's output.
#include <cstring>

#include "cpd/device_tables.h"
#include "gfx_pdev.h"
#include "spool_stream.h"
#include "win/errors.h"
#include "win/lasterror.h"
#include "win/winspool.h"

namespace cpdgfx {
namespace {

constexpr BYTE kSideFront = 16;
WritePrinterFunction writePrinter = &WritePrinter;
constexpr BYTE kSideBoth = 32;

// Hands bytes to the spooler until all are taken. A failed call, or one that
// takes nothing or claims more than it was given, ends the document's output.
void WriteThrough(GfxPdev& pdev, const BYTE* data, DWORD length) {
  while (length > 0 && !(pdev.SpoolState & kWriteFailed)) {
    DWORD written = 0;
    const BOOL ok = writePrinter(pdev.hPrinter, const_cast<BYTE*>(data), length, &written);
    if (!ok || written == 0 || written > length) {
      const DWORD error = ok ? 0 : GetLastError();
      pdev.SpoolState |= kWriteFailed;
      pdev.WriteError = error ? error : ERROR_WRITE_FAULT;
      return;
    }
    data += written;
    length -= written;
  }
}

bool Failed(const GfxPdev& pdev) { return (pdev.SpoolState & kWriteFailed) != 0; }

DWORD SidePasses(const cpd::SideSettings& side) {
  const BYTE m = side.Print_mode;
  const DWORD k = (m == 3 || m == 19) && side.Print_k_mode == 64 ? 1 : 0;
  const DWORD u = (m == 17 || m == 18 || m == 19) && side.UV_mode == 64 ? 1 : 0;
  return 1 + k + u;
}

bool PrintsSides(const cpd::DriverDevmode& dm) { return dm.Print_side == kSideFront || dm.Print_side == kSideBoth; }

}  // namespace

void SetWritePrinter(WritePrinterFunction function) { writePrinter = function ? function : &WritePrinter; }

BOOL FlushSpool(GfxPdev& pdev) {
  if (pdev.SpoolHeld == 0) return TRUE;
  const DWORD held = pdev.SpoolHeld;
  pdev.SpoolHeld = 0;
  WriteThrough(pdev, pdev.SpoolBuffer, held);
  return Failed(pdev) ? FALSE : TRUE;
}

BOOL WriteSpool(GfxPdev& pdev, const void* data, DWORD length) {
  if (length == 0) return TRUE;
  const auto* bytes = static_cast<const BYTE*>(data);
  if (pdev.SpoolBuffer && length <= pdev.SpoolCapacity) {
    if (pdev.SpoolHeld + length >= pdev.SpoolCapacity) FlushSpool(pdev);
    if (!Failed(pdev)) {
      std::memcpy(pdev.SpoolBuffer + pdev.SpoolHeld, bytes, length);
      pdev.SpoolHeld += length;
    }
  } else {
    FlushSpool(pdev);
    WriteThrough(pdev, bytes, length);
  }
  return Failed(pdev) ? FALSE : TRUE;
}

BOOL WriteCommandRecord(GfxPdev& pdev, const void* payload, DWORD length, DWORD code, DWORD value) {
  // A missing payload is written as none, so the header never claims bytes
  // that do not follow it.
  if (!payload) length = 0;
  const spool_stream::SpoolCommandRecord header{code, length, 0, 0, value};
  if (!WriteSpool(pdev, &header, sizeof header)) return FALSE;
  if (length > 0 && !WriteSpool(pdev, payload, length)) return FALSE;
  return TRUE;
}

DWORD PassesPerCard(const cpd::DriverDevmode& dm) {
  DWORD passes = SidePasses(dm.Side[0]);
  if (dm.Print_side == kSideBoth) passes += SidePasses(dm.Side[1]);
  return passes;
}

bool IsLastPassOfSide(const cpd::DriverDevmode& dm, DWORD passCounter) {
  const DWORD card = PassesPerCard(dm);
  DWORD place = passCounter % card;
  if (place == 0) place = card;
  return place == SidePasses(dm.Side[0]) || (dm.Print_side == kSideBoth && place == card);
}

// The port monitors refuse a job head asking for more cards than this.
static_assert(spool_stream::kMaxJobCopies == static_cast<uint32_t>(cpd::kMaxCopies));

void WriteJobHeader(GfxPdev& pdev) {
  if (pdev.NoOutput || pdev.PassCounter != 1) return;
  const cpd::DriverDevmode& dm = Dm(pdev);
  spool_stream::JobHeaderRecord header{};
  header.copies = dm.Copies;
  header.side_mode = static_cast<uint8_t>(dm.Print_side + ((dm.CardFlags & 0x01) ? 1 : 0));
  header.reserved = dm.JobReservedByte;
  header.magnetic_option = dm.Encode_magnetic;
  header.ic_option = dm.Encode_IC;
  header.flags = ((dm.CardFlags & 0x02) ? spool_stream::kJobFlagTurnAfterLoad : 0) |
                 ((dm.CardFlags & 0x10) ? spool_stream::kJobFlagBackFirst : 0);
  WriteCommandRecord(pdev, &header, sizeof header, spool_stream::kJobHeader, 0);
  // Encoding data sent before the first page may only follow record 1.
  SpoolRecordWriter writer(pdev);
  pdev.Records.release_held(writer);
}

BOOL SpoolRecordWriter::WriteCommandRecord(DWORD code, std::span<const BYTE> payload, DWORD value) {
  if (payload.size() > 0xFFFFFFFFu) return FALSE;
  return cpdgfx::WriteCommandRecord(pdev_, payload.data(), static_cast<DWORD>(payload.size()), code, value);
}

void WriteSideEnd(GfxPdev& pdev) {
  if (pdev.NoOutput) return;
  const cpd::DriverDevmode& dm = Dm(pdev);
  // Without printed sides every page stands for one card of encoding only.
  if (PrintsSides(dm) && !IsLastPassOfSide(dm, pdev.PassCounter)) return;
  WriteCommandRecord(pdev, nullptr, 0, spool_stream::kSideEnd, 0);
}

void WriteJobEnd(GfxPdev& pdev) {
  cpd::DriverDevmode& dm = Dm(pdev);
  dm.GfxRunFlag = 0;
  if (pdev.NoOutput) return;
  if (PrintsSides(dm) && pdev.PassCounter > 0 && !IsLastPassOfSide(dm, pdev.PassCounter))
    WriteCommandRecord(pdev, nullptr, 0, spool_stream::kSideEnd, 0);
  WriteCommandRecord(pdev, nullptr, 0, spool_stream::kJobEnd, 0);
}

}  // namespace cpdgfx
