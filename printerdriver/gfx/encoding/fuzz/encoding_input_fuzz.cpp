// Application input of the encoding paths: text runs and escape buffers.
// Byte 0 picks the path, bytes 1-3 the Encode settings, the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpdencoding/encoding_text.h"
#include "cpdencoding/escapes.h"

namespace {

using namespace cpd::encoding;

class Writer : public RecordWriter {
 public:
  BOOL WriteCommandRecord(DWORD, std::span<const BYTE> payload, DWORD) override {
    bytes += payload.size();
    return TRUE;
  }
  size_t bytes = 0;
};

// Everything but the printer's port: the card escape and the address query
// reach the registry and a printer, which a fuzz run has not.
class Host : public EscapeHost {
 public:
  cpd::DriverDevmode& devmode() override { return *dm; }
  DWORD pdev_copies() const override { return copies; }
  void set_pdev_copies(DWORD c) override { copies = c; }
  bool document_started() const override { return started; }
  void orientation_changed(DWORD) override {}
  std::u16string_view printer_name() const override { return {}; }
  EncodingRecordQueue& records() override { return queue; }
  RecordWriter& writer() override { return out; }

  std::unique_ptr<cpd::DriverDevmode> dm = std::make_unique<cpd::DriverDevmode>();
  DWORD copies = 1;
  bool started = false;
  EncodingRecordQueue queue;
  Writer out;
};

constexpr ULONG kEscapes[] = {kEscQuerySupport, kEscSetCopyCount, kEscContactlessIc, kEscContactIc, 9020, 9021,
                              9022, 9023, 9024, 9025, 9026, 9027, kEscMagneticFurther, kEscSetting,
                              kEscOtherEncoding, 19};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Host host;
  host.dm->Encode_magnetic = data[1];
  host.dm->Encode_IC = data[2];
  host.dm->Encode_inline = data[3];
  host.started = data[0] & 0x80;
  std::span<const BYTE> input(data + 4, size - 4);
  if (data[0] & 0x40) {
    std::u16string text(input.size() / 2, u'\0');
    std::memcpy(text.data(), input.data(), text.size() * 2);
    auto record = ConvertEncodingText(text, *host.dm);
    if (record && record->code == kRecordMagneticFirst && record->payload.size() > kShiftedTrackMaxBytes) __builtin_trap();
    return 0;
  }
  ULONG escape = kEscapes[data[0] % std::size(kEscapes)];
  // The port address query needs the registry.
  if (escape == kEscSetting && input.size() >= 3 && input[1] == 0x09 && input[2] == 0x01) return 0;
  std::vector<BYTE> output(data[1] % 32);
  HandleEscape(host, escape, input, output);
  return 0;
}
