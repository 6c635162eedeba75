// Arbitrary bytes as a printer manager client request, with an arbitrary reply
// room: the request is read only within its length and each text within its
// field, and a reply is written only within the room it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/client_messages.h"

namespace {

// A target that checks what it is handed.
class Target final : public pmrt::ClientMsgTarget {
 public:
  DWORD printer_id(std::u16string_view name) override {
    check(name, pmrt::kClientNameChars);
    return name.size() % 3;
  }
  void register_client(std::u16string_view a, std::u16string_view b, DWORD) override {
    check(a, pmrt::kClientShortChars);
    check(b, pmrt::kClientNameChars);
  }
  void unregister_client(std::u16string_view a, std::u16string_view b) override {
    check(a, pmrt::kClientNameChars);
    check(b, pmrt::kClientNameChars);
  }
  bool printer_name(DWORD id, LPWSTR buffer, DWORD chars) override {
    if (id % 2 || chars < 5) return false;
    std::memcpy(buffer, u"Card", 10);
    return true;
  }

 private:
  static void check(std::u16string_view text, size_t most) {
    if (text.size() > most || text.find(u'\0') != std::u16string_view::npos) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the reply room; the rest is the request.
  size_t room = (size_t{data[0]} << 8 | data[1]) % 1100;
  std::vector<BYTE> request(data + 2, data + size);
  std::vector<BYTE> reply(room);
  Target target;
  DWORD length = 0xDEADBEEF;
  BOOL ok = pmrt::serve_client_msg(target, request.empty() ? nullptr : request.data(), static_cast<DWORD>(request.size()),
                                   reply.empty() ? nullptr : reply.data(), static_cast<DWORD>(room), &length);
  if (ok ? length > room : length != 0) std::abort();
  return 0;
}
