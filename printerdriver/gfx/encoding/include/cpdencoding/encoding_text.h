// Tilde encoding text: a text run that begins with "~" in one of the known forms
// is not drawn but becomes an encoding record (magnetic, IC or other data).
#pragma once

#include <optional>
#include <string_view>

#include "cpd/devmode_layout.h"
#include "cpdencoding/encoding_records.h"

namespace cpd::encoding {

// The longest payload of the "~?0" form: halfwidth katakana take shift codes,
// so the bytes can outnumber the characters.
inline constexpr size_t kShiftedTrackMaxBytes = 69;

// The record a text run stands for under the DEVMODE's Encode settings, or
// nothing when the run is to be drawn (no form matches or the form is off).
std::optional<EncodingRecord> ConvertEncodingText(std::u16string_view text, const cpd::DriverDevmode& devmode);

// DrvTextOut's test: TRUE when the run was consumed as encoding text and its
// record handed to the queue, FALSE when the run is to be drawn.
BOOL ParseEncodingText(std::u16string_view text, const cpd::DriverDevmode& devmode, EncodingRecordQueue& records,
                       RecordWriter& writer);

}  // namespace cpd::encoding
