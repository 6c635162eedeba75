/*
 * Answers the driver's private escapes. HandleEscape dispatches on the number, and a supported
 * number without a branch of its own becomes an encoding record. Encoding data goes through the
 * host's record queue to its spool writer, while the setting escape reads and writes the host's
 * DEVMODE and the card escape commands a USB printer directly. Those last two put a status and
 * big-endian fields in the output buffer, besides the number they return. State that outlives a
 * call belongs to the host; nothing is kept here.
 */
#include "cpdencoding/escapes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "cpdencoding/card_control.h"
#include "cpdencoding/port_address.h"
#include "encode_settings.h"

namespace cpd::encoding {
namespace {

// The caller must supply at least four bytes, since the indexing is unchecked. Each byte is
// widened before its shift, so a first byte of 0x80 or more does not reach an int's sign bit.
DWORD BigEndian32(std::span<const BYTE> b) {
  return (DWORD{b[0]} << 24) | (DWORD{b[1]} << 16) | (DWORD{b[2]} << 8) | DWORD{b[3]};
}
void PutBigEndian16(std::span<BYTE> b, WORD v) {
  b[0] = static_cast<BYTE>(v >> 8);
  b[1] = static_cast<BYTE>(v);
}
void PutBigEndian32(std::span<BYTE> b, DWORD v) {
  PutBigEndian16(b, static_cast<WORD>(v >> 16));
  PutBigEndian16(b.subspan(2), static_cast<WORD>(v));
}

// --- Encoding data ---

// The record an encoding escape writes under the DEVMODE, or nothing.
std::optional<DWORD> EncodingRecordOf(ULONG escape, const cpd::DriverDevmode& dm) {
  switch (escape) {
    case kEscContactlessIc:
      if (ContactlessIcOn(dm)) return kRecordContactlessIc;
      return std::nullopt;
    case kEscContactIc:
      if (ContactIcOn(dm)) return kRecordContactIc;
      return std::nullopt;
    case kEscMagneticFurther:
      if (MagneticOn(dm)) return kRecordMagneticFurther;
      return std::nullopt;
    // No DEVMODE switch guards this record, unlike the other encodings.
    case kEscOtherEncoding: return kRecordOtherEncoding;
    default:
      // Neighbouring escapes give neighbouring record codes: the third escape of the range yields
      // kRecordMagneticFirst + 2.
      if (escape >= kEscMagneticFirst && escape <= kEscMagneticLast && MagneticOn(dm))
        return kRecordMagneticFirst + (escape - kEscMagneticFirst);
      return std::nullopt;
  }
}

ULONG EncodingEscape(EscapeHost& host, ULONG escape, std::span<const BYTE> input) {
  // A record longer than a port monitor takes would fail the job only at the
  // printer, after the application was told the data went out.
  if (input.empty() || input.size() > spool_stream::kMaxPayloadBytes) return 0;
  auto code = EncodingRecordOf(escape, host.devmode());
  if (!code) return 0;
  return host.records().submit(host.writer(), *code, input) ? 1 : 0;
}

// --- Escape 9100: get or set a setting ---

void Reply(std::span<BYTE> out, BYTE status, WORD code, WORD length) {
  // The caller must have made sure that `out` holds these five bytes. The length counts only the
  // data behind them.
  out[0] = status;
  PutBigEndian16(out.subspan(1), code);
  PutBigEndian16(out.subspan(3), length);
}
void ReplyError(std::span<BYTE> out, WORD code, WORD length = 0) { Reply(out, 0xFF, code, length); }

bool OneOf(DWORD v, std::initializer_list<DWORD> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

std::optional<DWORD> GetSetting(const cpd::DriverDevmode& dm, WORD selector) {
  switch (selector) {
    case kSelCopies: return static_cast<DWORD>(dm.dmPublic.dmCopies);
    case kSelOrientation: return static_cast<DWORD>(dm.dmPublic.dmOrientation);
    case kSelCardFlags: return dm.CardFlags & 0x0Fu;
    // Side 0x21 is not stored as such: it is Print_side 0x20 together with bit 0x10 of CardFlags,
    // the pair SetSetting writes for it. The mask on kSelCardFlags keeps that bit out of the
    // flags' answer.
    case kSelPrintSide: return dm.Print_side == 0x20 && (dm.CardFlags & 0x10) ? 0x21u : dm.Print_side;
    case kSelPrintModeA: return dm.Side[0].Print_mode;
    case kSelPrintModeB: return dm.Side[1].Print_mode;
    case kSelKModeA: return dm.Side[0].Print_k_mode;
    case kSelKModeB: return dm.Side[1].Print_k_mode;
    case kSelRotateA: return dm.Side[0].Print_rotate;
    case kSelRotateB: return dm.Side[1].Print_rotate;
    case kSelMagnetic: return dm.Encode_magnetic;
    case kSelIc: return dm.Encode_IC;
    default: return std::nullopt;
  }
}

// Stores a value the selector accepts; false for an unknown selector, a value out
// of range or a setting that cannot change now.
bool SetSetting(EscapeHost& host, WORD selector, DWORD v) {
  cpd::DriverDevmode& dm = host.devmode();
  // Narrowed before the checks, but used only after a case has limited v to values that fit a
  // byte.
  auto byte = static_cast<BYTE>(v);
  switch (selector) {
    case kSelCopies:
      // The count lives in three DEVMODE fields and in the host's device record, so the four are
      // changed together. The upper limit also keeps the cast to SHORT lossless.
      if (v < 1 || v > 999) return false;
      dm.dmPublic.dmCopies = static_cast<SHORT>(v);
      dm.JobCopies = v;
      dm.Copies = v;
      host.set_pdev_copies(v);
      return true;
    case kSelOrientation:
      // The surface and its bands were made in the old orientation.
      if (!OneOf(v, {1, 2}) || host.document_started()) return false;
      dm.dmPublic.dmOrientation = static_cast<SHORT>(v);
      dm.JobOrientation = v;
      dm.Orientation = v;
      host.orientation_changed(v);
      return true;
    case kSelCardFlags:
      if (v > 3) return false;
      // Only the low nibble is replaced, because bit 0x10 belongs to the print side: with
      // CardFlags 0x12, a value of 1 gives 0x11.
      dm.CardFlags = static_cast<BYTE>((dm.CardFlags & 0xF0) | byte);
      return true;
    case kSelPrintSide:
      if (v == 0x21) {
        dm.Print_side = 0x20;
        dm.CardFlags = static_cast<BYTE>((dm.CardFlags & 0x0F) | 0x10);
        return true;
      }
      if (!OneOf(v, {0, 0x10, 0x20})) return false;
      dm.Print_side = byte;
      return true;
    case kSelPrintModeA:
    case kSelPrintModeB:
      if (!OneOf(v, {1, 2, 3, 0x11, 0x12, 0x13})) return false;
      // The distance from the A selector is the side's index, so the B selector must follow A
      // directly. The K mode and rotation pairs below depend on the same order.
      dm.Side[selector - kSelPrintModeA].Print_mode = byte;
      return true;
    case kSelKModeA:
    case kSelKModeB:
      if (!OneOf(v, {0x10, 0x11, 0x20, 0x21, 0x40})) return false;
      dm.Side[selector - kSelKModeA].Print_k_mode = byte;
      return true;
    case kSelRotateA:
    case kSelRotateB:
      if (v > 1) return false;
      dm.Side[selector - kSelRotateA].Print_rotate = v;
      return true;
    case kSelMagnetic:
      if (!OneOf(v, {0, 0x10, 0x11})) return false;
      dm.Encode_magnetic = byte;
      return true;
    case kSelIc:
      if (!OneOf(v, {0, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31})) return false;
      dm.Encode_IC = byte;
      return true;
    default: return false;
  }
}

void GetReply(EscapeHost& host, WORD selector, std::span<BYTE> out) {
  // Room for the longest answer, a kind byte and a 16-byte address. The data is collected here
  // first so that its length is known before `out` is written.
  std::array<BYTE, 17> data{};
  WORD length = 0;
  if (selector == kSelPortAddress) {
    length = static_cast<WORD>(GetPortAddressBytes(host.printer_name(), data));
    if (length == 0) return ReplyError(out, kSettingNoPortAddress);
  } else if (auto v = GetSetting(host.devmode(), selector)) {
    PutBigEndian32(data, *v);
    length = 4;
  } else {
    return ReplyError(out, kSettingBadRequest);
  }
  // The error carries the data length the caller has to make room for. A 17-byte address needs 22
  // bytes in all, so a 10-byte buffer gets status 0xFF and length 17, without data.
  if (out.size() < 5u + length) return ReplyError(out, kSettingOutputTooSmall, length);
  Reply(out, 0, selector, length);
  std::copy_n(data.begin(), length, out.begin() + 5);
}

// Returns 1 on each path; failure shows only in the reply's status. The selector is in bytes 1 and
// 2 and a new value in bytes 5 to 8, while bytes 3 and 4 are not read. A get therefore needs 3
// bytes and a set 9.
ULONG SettingEscape(EscapeHost& host, std::span<const BYTE> in, std::span<BYTE> out) {
  if (in.size() < 3) {
    if (out.size() >= 5) ReplyError(out, kSettingBadRequest);
    return 1;
  }
  // Tested before the request is carried out, so a set that has no room for its status changes
  // nothing.
  if (out.size() < 5) return 1;
  WORD selector = static_cast<WORD>((in[1] << 8) | in[2]);
  switch (in[0]) {
    case 'G': GetReply(host, selector, out); break;
    case 'S':
      if (in.size() < 9 || !SetSetting(host, selector, BigEndian32(in.subspan(5))))
        ReplyError(out, kSettingBadRequest);
      else
        Reply(out, 0, 0, 0);
      break;
    default: ReplyError(out, kSettingBadRequest); break;
  }
  return 1;
}

// --- Escape 9200: direct card control ---

ULONG CardControlEscape(EscapeHost& host, std::span<const BYTE> in, std::span<BYTE> out) {
  // Only the existence of the id matters here. Without one the escape returns 0 and leaves the
  // output untouched, as it does for the rejected arguments below.
  if (!GetUsbPortScsiId(host.printer_name())) return 0;
  if (in.size() < 3 || out.size() < 5) return 0;
  int op = in[0], arg = in[1], flag = in[2];
  INT32 result = 0;
  switch (op) {
    case kCardLoad:
    case kCardMove:
      if (arg > 3 || flag > 1) return 0;
      result = ControlCardDirect(host.printer_name(), op, arg, flag, 0, 1);
      break;
    case kCardMoveOut:
      if (arg != 4 || flag > 1) return 0;
      result = ControlCardDirect(host.printer_name(), op, 4, 0, flag, 1);
      break;
    case kIcBeforeEncoding:
    case kIcAfterEncoding:
      if (arg != 1 && arg != 2) return 0;
      // The IC operations take 1 or 2 and pass on 0 or 1; the flag is ignored.
      result = ControlCardDirect(host.printer_name(), op, arg - 1, 0, 0, 0);
      break;
    default: return 0;
  }
  // Status byte: 0 done, the code itself when positive, 1 for a library error;
  // then the magnitude.
  out[0] = result == 0 ? 0 : result > 0 ? static_cast<BYTE>(result) : 1;
  // Negating as unsigned is defined even for the smallest INT32. A result of -0x01062900 is sent
  // as 01 01 06 29 00, and a result of 2 as 02 00 00 00 02.
  DWORD magnitude = result < 0 ? 0u - static_cast<DWORD>(result) : static_cast<DWORD>(result);
  PutBigEndian32(out.subspan(1), magnitude);
  return 1;
}

}  // namespace

// Looks at the number alone: an encoding escape counts as supported even while the DEVMODE has
// that encoding off and sending its data returns 0.
bool IsSupportedEscape(ULONG escape) {
  switch (escape) {
    case kEscQuerySupport:
    case kEscSetCopyCount:
    case kEscContactlessIc:
    case kEscContactIc:
    case kEscMagneticFurther:
    case kEscSetting:
    case kEscCardControl:
    case kEscOtherEncoding: return true;
    default: return escape >= kEscMagneticFirst && escape <= kEscMagneticLast;
  }
}

ULONG HandleEscape(EscapeHost& host, ULONG escape, std::span<const BYTE> input, std::span<BYTE> output) {
  switch (escape) {
    case kEscQuerySupport: {
      // Without the number to test there is nothing to support.
      if (input.size() < 2) return 0;
      WORD asked = 0;
      // The number comes in native byte order, unlike the fields of the setting escape, so 9100
      // arrives as 8C 23. Copying avoids relying on the input's alignment.
      std::memcpy(&asked, input.data(), sizeof asked);
      return IsSupportedEscape(asked) ? 1 : 0;
    }
    case kEscSetCopyCount: {
      // Input and output are each optional. Setting comes before reading, so the output shows the
      // new count, and a call without input is a plain query. The DEVMODE's copy fields stay as
      // they are.
      if (input.size() >= 4) {
        DWORD count = 0;
        std::memcpy(&count, input.data(), sizeof count);
        host.set_pdev_copies(count);
      }
      if (output.size() >= 4) {
        DWORD count = host.pdev_copies();
        std::memcpy(output.data(), &count, sizeof count);
      }
      return 1;
    }
    case kEscSetting: return SettingEscape(host, input, output);
    case kEscCardControl: return CardControlEscape(host, input, output);
    default:
      if (!IsSupportedEscape(escape)) return 0;
      return EncodingEscape(host, escape, input);
  }
}

}  // namespace cpd::encoding
