/*
 * Turns a text run that starts with a tilde into a record code and payload bytes, or reports that
 * the run is to be drawn. ConvertEncodingText checks the common prefix and picks the form: a
 * question mark selects one directly, otherwise Encode_inline decides. The form sets the code and
 * length limit, and LowBytes or ShiftedTrack narrows the UTF-16 data to bytes, dropping any excess
 * silently. ParseEncodingText passes the result on to the queue.
 */
#include "cpdencoding/encoding_text.h"

#include <algorithm>
#include <new>

#include "encode_settings.h"

namespace cpd::encoding {
namespace {

constexpr char16_t kDel = u'\x7F';

bool InlineMagnetic(const cpd::DriverDevmode& dm) { return dm.Encode_inline == 1 && MagneticOn(dm); }

// Largest size_t, so the min in LowBytes picks the data's own length.
constexpr size_t kAll = static_cast<size_t>(-1);

// Keeps only the low byte of each character, so U+0141 is sent as 0x41.
EncodingRecord LowBytes(DWORD code, std::u16string_view data, size_t limit) {
  data = data.substr(0, std::min(limit, data.size()));
  EncodingRecord r{code, std::vector<BYTE>(data.size())};
  std::transform(data.begin(), data.end(), r.payload.begin(), [](char16_t c) { return static_cast<BYTE>(c & 0xFF); });
  return r;
}

bool IsHalfwidthKatakana(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

// Katakana as (low byte - 0x40) | 0x80 inside SO (0x0E) ... SI (0x0F); no SI at
// the end. A shift code is only written together with the character after it.
EncodingRecord ShiftedTrack(std::u16string_view data) {
  constexpr BYTE kShiftOut = 0x0E, kShiftIn = 0x0F;
  // Bounds the characters only; shift codes add bytes, so the loop checks the size again.
  data = data.substr(0, std::min(kShiftedTrackMaxBytes, data.size()));
  EncodingRecord r{kRecordMagneticFirst, {}};
  r.payload.reserve(kShiftedTrackMaxBytes);
  bool katakana = false;
  for (char16_t c : data) {
    bool k = IsHalfwidthKatakana(c);
    bool shift = k != katakana;
    // At 68 bytes a shift and its character would make 70, so the track ends there, one byte
    // short. Stopping, not skipping, keeps later characters from moving forward.
    if (r.payload.size() + (shift ? 2 : 1) > kShiftedTrackMaxBytes) break;
    if (shift) r.payload.push_back(k ? kShiftOut : kShiftIn);
    // U+FF71 gives 0x71 - 0x40 = 0x31, then 0xB1 with the high bit set.
    r.payload.push_back(k ? static_cast<BYTE>(((c & 0xFF) - 0x40) | 0x80) : static_cast<BYTE>(c & 0xFF));
    katakana = k;
  }
  return r;
}

// "~?x" + data.
std::optional<EncodingRecord> QuestionForm(char16_t selector, std::u16string_view data, const cpd::DriverDevmode& dm) {
  struct Row {
    char16_t selector;
    DWORD code;
    size_t limit;
    bool (*allowed)(const cpd::DriverDevmode&);
  };
  static constexpr Row kRows[] = {
      {u'1', 65, 76, InlineMagnetic},   {u'2', 66, 37, InlineMagnetic},   {u'3', 67, 104, InlineMagnetic},
      {u'4', kRecordContactIc, kAll, ContactIcOn}, {u'5', kRecordContactlessIc, kAll, ContactlessIcOn},
      {u'6', 68, 69, InlineMagnetic},   {u'7', 69, 69, InlineMagnetic},   {u'8', 70, 79, InlineMagnetic},
      {u'9', 71, 79, InlineMagnetic},   {u'?', kRecordMagneticFurther, kAll, MagneticOn},
      {u'@', kRecordOtherEncoding, kAll, [](const cpd::DriverDevmode&) { return true; }},
  };
  // Needs only the magnetic setting; the other track selectors also require Encode_inline 1.
  if (selector == u'0') {
    if (!MagneticOn(dm)) return std::nullopt;
    return ShiftedTrack(data);
  }
  for (const Row& row : kRows)
    if (row.selector == selector) {
      if (!row.allowed(dm)) return std::nullopt;
      return LowBytes(row.code, data, row.limit);
    }
  return std::nullopt;
}

// "~" track digit, start sentinel, data, end sentinel (Encode.inline 2).
std::optional<EncodingRecord> SentinelForm(std::u16string_view text) {
  struct Row {
    char16_t track, start, end;
    DWORD code;
    size_t limit;
  };
  static constexpr Row kRows[] = {
      {u'1', u'%', u'?', 65, 79}, {u'1', kDel, kDel, 68, 69}, {u'2', u';', u'?', 66, 37},
      {u'3', u'%', u'?', 71, 79}, {u'3', u';', u'?', 67, 104}, {u'3', kDel, kDel, 69, 69},
  };
  // Four characters frame the data, so five means at least one data character and keeps the size -
  // 4 below from wrapping.
  if (text.size() < 5) return std::nullopt;
  for (const Row& row : kRows) {
    if (row.track != text[1] || row.start != text[2]) continue;
    // No two rows share both track and start sentinel, so a wrong end sentinel settles the matter
    // without trying further rows.
    if (text.back() != row.end) return std::nullopt;
    // For "~1%AB?" this takes 6 - 4 = 2 characters from index 3, "AB".
    std::u16string_view data = text.substr(3, text.size() - 4);
    DWORD code = row.code;
    // Track 1 data longer than 76 characters is sent as the longer data kind.
    if (row.track == u'1' && row.start == u'%' && data.size() > 76) code = 70;
    // The limit stays the row's own even when the code became 70: 80 characters are cut to 79.
    return LowBytes(code, data, row.limit);
  }
  return std::nullopt;
}

// "~1=", "~2=", "~3=" + data (Encode.inline 3).
std::optional<EncodingRecord> EqualsForm(std::u16string_view text) {
  if (text[2] != u'=') return std::nullopt;
  switch (text[1]) {
    case u'1': return LowBytes(65, text.substr(3), 76);
    case u'2': return LowBytes(66, text.substr(3), 37);
    case u'3': return LowBytes(67, text.substr(3), 104);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<EncodingRecord> ConvertEncodingText(std::u16string_view text, const cpd::DriverDevmode& devmode) {
  // The forms index text[1] and text[2] unchecked and rely on this minimum length.
  if (text.size() < 4 || text[0] != u'~') return std::nullopt;
  if (text[1] == u'?') return QuestionForm(text[2], text.substr(3), devmode);
  switch (devmode.Encode_inline) {
    case 2: return SentinelForm(text);
    case 3: return EqualsForm(text);
    default: return std::nullopt;
  }
}

BOOL ParseEncodingText(std::u16string_view text, const cpd::DriverDevmode& devmode, EncodingRecordQueue& records,
                       RecordWriter& writer) {
  try {
    auto record = ConvertEncodingText(text, devmode);
    if (!record) return FALSE;
    // The writer's result does not decide: the run was encoding text either way.
    records.submit(writer, record->code, record->payload);
  } catch (const std::bad_alloc&) {
    // Only a matched form allocates: the run is consumed, neither recorded nor drawn.
  }
  return TRUE;
}

}  // namespace cpd::encoding
