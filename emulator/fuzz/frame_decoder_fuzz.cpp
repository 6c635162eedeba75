// Feeds arbitrary bytes, in arbitrary pieces, to the frame decoder.
#include <cstddef>
#include <cstdint>

#include "zrt/emulator/wire.h"

// Cuts the input into pieces sized by their own first byte and traps unless every decoded frame,
// encoded again, is accepted and decoded by a new decoder. A rejected feed ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zrt::emu::FrameDecoder decoder;
  size_t pos = 0;
  while (pos < size) {
    // A first byte of 130 gives 1 + 130 % 64 = 3 bytes.
    size_t piece = 1 + data[pos] % 64;
    piece = piece < size - pos ? piece : size - pos;
    if (!decoder.feed({data + pos, piece})) break;
    while (auto frame = decoder.next()) {
      auto again = zrt::emu::encode(*frame);
      zrt::emu::FrameDecoder check;
      if (!check.feed(again) || !check.next()) __builtin_trap();
    }
    pos += piece;
  }
  return 0;
}
