// The twelve calls around the exchange, loaded by name, against the embedded
// printer's IC encoder on the virtual clock.
#include <cstring>
#include <string>

#include "netscard_fixture.h"

namespace {

using namespace netscard_testing;

// Checks the calls around the exchange through function pointers bound by name: opening, listing,
// waiting, connecting, status, attributes, control and freeing. Each test opens a context, and
// most connect a card, on the printer held by the fixture; it then compares results, output
// arguments and the printer's request log. Comparing the request count before and after shows
// which calls are refused or answered without asking the printer. The clock is virtual, so waits
// can be measured to the millisecond.
constexpr LONG kInvalidHandle = LONG(SCARD_E_INVALID_HANDLE);
constexpr LONG kInvalidParameter = LONG(SCARD_E_INVALID_PARAMETER);
constexpr LONG kSmallBuffer = LONG(SCARD_E_INSUFFICIENT_BUFFER);

// The low half of 0x15 announces five historical bytes and the high half a single interface byte,
// 0x11. With no byte naming a protocol the card offers T=0 only, which the connect tests rely on.
const Bytes kT0Atr{0x3B, 0x15, 0x11, 'O', 'V', 'R', 'T', '0'};

class ExportsTest : public NetSCardTest {
 protected:
  // The printer is shared with the code that serves its requests, so the card is replaced under
  // its mutex. put_chip_card() brings the chip back.
  void take_card_out() {
    std::lock_guard lock(printer_->mutex);
    printer_->card = {};
  }
};

// A handle that differs from the fixture's shows that the second name loads a module of its own
// and not another reference to the first.
TEST_F(ExportsTest, BothModulesExportTheThirteenNames) {
  HMODULE later = LoadLibraryW(u"scardnet2.dll");
  NetSCardApi api;
  EXPECT_TRUE(api.bind(later));
  ASSERT_NE(later, nullptr);
  EXPECT_NE(later, module_);
  FreeLibrary(later);
}

TEST_F(ExportsTest, OneContextAtATime) {
  DWORD length = 0;
  EXPECT_EQ(api_.ListReaders(1, nullptr, nullptr, &length), kInvalidHandle);  // nothing open yet
  EXPECT_EQ(api_.ListReaders(0, nullptr, nullptr, &length), kInvalidHandle);
  // Starts at 7 so that the 0 after the failed open shows that the output is cleared.
  SCARDCONTEXT none = 7;
  EXPECT_EQ(api_.Open("", 0, 0, &none), kInvalidParameter);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(api_.Open(kHost, 0, 0, nullptr), kInvalidParameter);
  EXPECT_EQ(api_.Open("127.0.0.9", 0, 0, &none), LONG(SCARD_E_NO_SERVICE));  // no printer there

  open();
  EXPECT_NE(context_, 0u);
  EXPECT_LE(context_, 0xFFFFFFFFu);
  SCARDCONTEXT second = 0;
  EXPECT_EQ(api_.Open(kHost, 0, 0, &second), LONG(SCARD_E_NO_MEMORY));
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(api_.ListReaders(context_, nullptr, nullptr, &length), 0);  // the first still works

  // The closed handle is kept to be tried twice: with no context open, and again after a new open,
  // when it must not match the new context.
  SCARDCONTEXT first = context_;
  ASSERT_EQ(api_.Close(first), 0);
  context_ = 0;
  EXPECT_EQ(api_.Close(first), kInvalidHandle);
  open();
  EXPECT_NE(context_, first);  // never handed out twice
  EXPECT_EQ(api_.ListReaders(first, nullptr, nullptr, &length), kInvalidHandle);
  EXPECT_EQ(api_.ListReaders(context_, nullptr, nullptr, &length), 0);
}

TEST_F(ExportsTest, ReaderListSizeExactBufferAndAllocation) {
  open();
  const DWORD size = DWORD(std::strlen(kReader) + 2);  // the name, its zero and the list's
  DWORD length = 0;
  ASSERT_EQ(api_.ListReaders(context_, nullptr, nullptr, &length), 0);
  EXPECT_EQ(length, size);
  std::string list(size, 'x');
  length = size - 1;
  // One byte short: the list stays untouched and the length is raised to the full size, which the
  // next call then uses as an exact fit.
  EXPECT_EQ(api_.ListReaders(context_, nullptr, list.data(), &length), kSmallBuffer);
  EXPECT_EQ(length, size);
  EXPECT_EQ(list, std::string(size, 'x'));
  ASSERT_EQ(api_.ListReaders(context_, nullptr, list.data(), &length), 0);
  EXPECT_EQ(list, std::string(kReader) + '\0' + '\0');
  // With SCARD_AUTOALLOCATE the buffer argument is the address of a pointer. The memory belongs to
  // the caller until it is given back through FreeMemory.
  char* allocated = nullptr;
  length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(api_.ListReaders(context_, nullptr, reinterpret_cast<LPSTR>(&allocated), &length), 0);
  EXPECT_EQ(length, size);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, kReader);
  EXPECT_EQ(api_.FreeMemory(context_, allocated), 0);
  EXPECT_EQ(api_.ListReaders(context_, nullptr, nullptr, nullptr), kInvalidParameter);
}

TEST_F(ExportsTest, StatusChangeAtOnce) {
  open();
  // The changed bit is expected only where the outcome differs from what the caller already knew.
  // A reader with another name is no error: the call returns 0 and reports the state as unknown.
  struct Case {
    const char* what;
    const char* reader;
    DWORD current;
    bool card;
    DWORD event;
  } cases[] = {
      {"present known, card gone", kReader, SCARD_STATE_PRESENT, false, SCARD_STATE_EMPTY | SCARD_STATE_CHANGED},
      {"empty known, card there", kReader, SCARD_STATE_EMPTY, true, SCARD_STATE_PRESENT | SCARD_STATE_CHANGED},
      {"another reader", "Some Other Reader", SCARD_STATE_EMPTY, true, SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED},
      {"another reader, known unknown", "Some Other Reader", SCARD_STATE_UNKNOWN, true, SCARD_STATE_UNKNOWN},
      {"ignored", kReader, SCARD_STATE_IGNORE, true, SCARD_STATE_IGNORE},
      {"unknown before: one round", kReader, SCARD_STATE_UNKNOWN, true, SCARD_STATE_PRESENT | SCARD_STATE_CHANGED},
  };
  for (const auto& c : cases) {
    if (c.card) {
      zrt::emu::put_chip_card(*printer_, chip_);
    } else {
      take_card_out();
    }
    SCARD_READERSTATEA rs{};
    rs.szReader = c.reader;
    rs.dwCurrentState = c.current;
    // Junk in the output field, so a case passes only if the call writes it.
    rs.dwEventState = 0xFFFF;
    uint64_t before = zrt::clock::now_ms();
    // The endless time-out makes an unneeded wait visible: the virtual clock would have moved.
    EXPECT_EQ(api_.GetStatusChange(context_, INFINITE, &rs, 1), 0) << c.what;
    EXPECT_EQ(rs.dwEventState, c.event) << c.what;
    EXPECT_EQ(zrt::clock::now_ms(), before) << c.what;  // no round was waited
  }
  SCARD_READERSTATEA two[2]{};
  EXPECT_EQ(api_.GetStatusChange(context_, 0, two, 2), LONG(SCARD_E_INVALID_VALUE));
  EXPECT_EQ(api_.GetStatusChange(context_, 0, nullptr, 1), kInvalidParameter);
  // A name of 101 characters is refused outright, unlike the short foreign name above, which gets
  // a state.
  std::string long_name(101, 'r');
  two[0].szReader = long_name.c_str();
  EXPECT_EQ(api_.GetStatusChange(context_, 0, two, 1), LONG(SCARD_E_UNKNOWN_READER));
}

TEST_F(ExportsTest, StatusChangeAsksEveryTwoSecondsUntilTheTimeOut) {
  open();
  take_card_out();
  printer_->clear_log();
  SCARD_READERSTATEA rs{};
  rs.szReader = kReader;
  rs.dwCurrentState = SCARD_STATE_EMPTY;
  uint64_t start = zrt::clock::now_ms();
  EXPECT_EQ(api_.GetStatusChange(context_, 5000, &rs, 1), LONG(SCARD_E_TIMEOUT));
  std::vector<uint64_t> asked;
  for (const auto& e : entries("IcPresence")) asked.push_back(e.clock_ms - start);
  // At 4000 the 5000 ms are not over, so one more full round is waited and the printer asked at
  // 6000 before the time-out is returned. The wait is therefore rounded up to the next look.
  EXPECT_EQ(asked, (std::vector<uint64_t>{0, 2000, 4000, 6000}));
  // The state is filled in on a time-out too, without the changed bit.
  EXPECT_EQ(rs.dwEventState, SCARD_STATE_EMPTY);
  // Time-out 0: one look, no wait.
  EXPECT_EQ(api_.GetStatusChange(context_, 0, &rs, 1), 0);
}

TEST_F(ExportsTest, ConnectStatusAndDisconnect) {
  open();
  // Starts at 5 so that the cleared handle can be seen after the refused connect.
  SCARDHANDLE card = 5;
  DWORD protocol = 0;
  size_t before = requests();
  EXPECT_EQ(api_.Connect(context_, kReader, SCARD_SHARE_SHARED, 0, &card, &protocol), 50);
  EXPECT_EQ(card, 0u);
  EXPECT_EQ(api_.Connect(context_, std::string(101, 'r').c_str(), 0, SCARD_PROTOCOL_Tx, &card, &protocol),
            LONG(SCARD_E_UNKNOWN_READER));
  EXPECT_EQ(requests(), before);  // nothing was sent

  ASSERT_EQ(api_.Connect(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_Tx, &card_, &protocol_), 0);
  EXPECT_EQ(protocol_, SCARD_PROTOCOL_T0);
  EXPECT_NE(card_, 0u);
  // The list is complete and in order, so a connect that sends one request more, or sends them in
  // another order, fails here.
  EXPECT_EQ(printer_->log_names(), (std::vector<std::string>{"IcGreeting", "IcInfo", "IcKeyExchange", "IcPowerUp",
                                                              "IcInfo", "IcInfo", "IcInfo"}));

  // A second connect while the card is connected: refused before anything goes out.
  before = requests();
  EXPECT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_Tx, &card, &protocol), LONG(SCARD_E_SHARING_VIOLATION));
  // The refused call clears its own output, while card_ stays valid for the status calls below.
  EXPECT_EQ(card, 0u);
  EXPECT_EQ(requests(), before);

  char name[100];
  DWORD name_length = sizeof name, state = 0, active = 0, atr_length = 40;
  BYTE atr[40];
  ASSERT_EQ(api_.Status(card_, name, &name_length, &state, &active, atr, &atr_length), 0);
  EXPECT_STREQ(name, kReader);
  // The length counts the closing zero.
  EXPECT_EQ(name_length, std::strlen(kReader) + 1);
  EXPECT_EQ(state, SCARD_SPECIFIC);
  EXPECT_EQ(active, SCARD_PROTOCOL_T0);
  EXPECT_EQ(Bytes(atr, atr + atr_length), kT0Atr);
  // Without an ATR buffer the ATR length is 0; a short name buffer reports the need.
  atr_length = 40;
  // The name, state, protocol and ATR buffers may each be null; the two lengths are still passed.
  ASSERT_EQ(api_.Status(card_, nullptr, &name_length, nullptr, nullptr, nullptr, &atr_length), 0);
  EXPECT_EQ(atr_length, 0u);
  name_length = 5;
  EXPECT_EQ(api_.Status(card_, name, &name_length, nullptr, nullptr, atr, &atr_length), kSmallBuffer);
  EXPECT_EQ(name_length, std::strlen(kReader) + 1);
  // The ATR cut to a small buffer keeps its full length; an allocated copy.
  atr_length = 3;
  // A short ATR buffer is no error, unlike a short name buffer: 3 goes in, 8 comes out and the
  // result is 0.
  ASSERT_EQ(api_.Status(card_, nullptr, &name_length, nullptr, nullptr, atr, &atr_length), 0);
  EXPECT_EQ(atr_length, kT0Atr.size());
  BYTE* copy = nullptr;
  // On return the length holds the real size in place of the allocation mark, so it can bound the
  // copy.
  atr_length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(api_.Status(card_, nullptr, &name_length, nullptr, nullptr, reinterpret_cast<LPBYTE>(&copy), &atr_length), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy, copy + atr_length), kT0Atr);
  EXPECT_EQ(api_.FreeMemory(context_, copy), 0);
  before = requests();
  EXPECT_EQ(api_.Status(card_ + 1, nullptr, &name_length, nullptr, nullptr, nullptr, &atr_length), kInvalidHandle);
  EXPECT_EQ(requests(), before);  // status asks the printer nothing

  // card_ keeps the old value on purpose: the next calls show that a disconnected handle is
  // refused.
  ASSERT_EQ(api_.Disconnect(card_, SCARD_LEAVE_CARD), 0);
  EXPECT_EQ(entries("IcPowerDown").size(), 1u);
  EXPECT_EQ(api_.Disconnect(card_, SCARD_LEAVE_CARD), kInvalidHandle);
  EXPECT_EQ(api_.Status(card_, nullptr, &name_length, nullptr, nullptr, nullptr, &atr_length), kInvalidHandle);
  // The card connects again, with a new handle.
  ASSERT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_T0, &card, &protocol), 0);
  EXPECT_NE(card, card_);
  // From here card_ holds the live handle again.
  card_ = card;
}

// The chip offers T=0 only, so asking for T=1 alone is a mismatch. Neither failure may leave the
// card marked as connected, or the last connect would end in a sharing violation.
TEST_F(ExportsTest, ConnectFailuresLeaveTheContextUsable) {
  open();
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  EXPECT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_T1, &card, &protocol), LONG(SCARD_E_PROTO_MISMATCH));
  take_card_out();
  EXPECT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_Tx, &card, &protocol), LONG(SCARD_E_NO_SMARTCARD));
  zrt::emu::put_chip_card(*printer_, chip_);
  EXPECT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_Tx, &card, &protocol), 0);
  card_ = card;
}

TEST_F(ExportsTest, Attributes) {
  connect();
  // Numbers are stored with the low byte first: FC 0D is 3580 and 00 C2 01 00 is 115200. The
  // supported protocols are 3, T=0 and T=1 together, while the current one is 1 because this chip
  // speaks T=0. Rows with an error have no value to compare.
  struct Case {
    DWORD id;
    LONG result;
    Bytes value;
  } cases[] = {
      {SCARD_ATTR_CHANNEL_ID, 0, {0x00, 0x00, 0x20, 0x00}},
      {SCARD_ATTR_VENDOR_NAME, 0, {'O', 'V', 'R', 0}},
      {SCARD_ATTR_ATR_STRING, 0, kT0Atr},
      {SCARD_ATTR_PROTOCOL_TYPES, 0, {3, 0, 0, 0}},
      {SCARD_ATTR_DEFAULT_CLK, 0, {0xFC, 0x0D, 0, 0}},
      {SCARD_ATTR_MAX_DATA_RATE, 0, {0x00, 0xC2, 0x01, 0x00}},
      {SCARD_ATTR_MAX_IFSD, 0, {254, 0, 0, 0}},
      {SCARD_ATTR_POWER_MGMT_SUPPORT, 0, {1}},
      {SCARD_ATTR_CHARACTERISTICS, 0, {0, 0, 0, 0}},
      {SCARD_ATTR_CURRENT_PROTOCOL_TYPE, 0, {1, 0, 0, 0}},
      {SCARD_ATTR_CURRENT_BWT, 0, {0}},  // no second T=1 set in this ATR
      {SCARD_ATTR_CURRENT_IFSC, 0, {0}},
      {SCARD_ATTR_ICC_PRESENCE, 0, {2}},
      {SCARD_ATTR_ICC_INTERFACE_STATUS, 0, {0}},
      {SCARD_ATTR_ICC_TYPE_PER_ATR, 0, {0}},
      {SCARD_ATTR_VENDOR_IFD_TYPE, 50, {}},
      {SCARD_ATTR_CURRENT_CLK, 50, {}},
      {SCARD_ATTR_CURRENT_IFSD, 50, {}},
      {SCARD_ATTR_DEVICE_SYSTEM_NAME_A, 50, {}},
      {0x00090302, LONG(SCARD_E_INVALID_ATR), {}},
  };
  for (const auto& c : cases) {
    // 264 is the largest length accepted; 265 is refused further down even for a value of four
    // bytes.
    BYTE buffer[264];
    DWORD length = sizeof buffer;
    EXPECT_EQ(api_.GetAttrib(card_, c.id, buffer, &length), c.result) << std::hex << c.id;
    if (c.result == 0) {
      EXPECT_EQ(Bytes(buffer, buffer + length), c.value) << std::hex << c.id;
    }
  }
  BYTE buffer[300];
  DWORD length = 265;
  EXPECT_EQ(api_.GetAttrib(card_, SCARD_ATTR_CHANNEL_ID, buffer, &length), kSmallBuffer);
  length = 3;
  EXPECT_EQ(api_.GetAttrib(card_, SCARD_ATTR_CHANNEL_ID, buffer, &length), kSmallBuffer);
  // A value from the printer that does not fit: what fits, and the length as it was.
  std::memset(buffer, 0, sizeof buffer);
  length = 4;
  // Four of the eight ATR bytes are copied. The length stays at 4 and does not report the need, so
  // a caller cannot size its buffer from this failure.
  EXPECT_EQ(api_.GetAttrib(card_, SCARD_ATTR_ATR_STRING, buffer, &length), kSmallBuffer);
  EXPECT_EQ(length, 4u);
  // The fifth byte is still the zero set beforehand, so nothing was written past the given length.
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{0x3B, 0x15, 0x11, 'O', 0}));
  BYTE* allocated = nullptr;
  length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(api_.GetAttrib(card_, SCARD_ATTR_VENDOR_NAME, reinterpret_cast<LPBYTE>(&allocated), &length), 0);
  // Three letters and the closing zero, which is what allows the string comparison.
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(allocated), "OVR");
  EXPECT_EQ(api_.FreeMemory(context_, allocated), 0);
  EXPECT_EQ(api_.GetAttrib(card_, SCARD_ATTR_CHANNEL_ID, nullptr, &length), kInvalidParameter);
  // A valid length again, so that only the handle is wrong.
  length = 4;
  EXPECT_EQ(api_.GetAttrib(card_ + 1, SCARD_ATTR_CHANNEL_ID, buffer, &length), kInvalidHandle);
}

// Known attributes are answered with 50, an unknown one with its own error, and bad lengths,
// pointers or handles are told apart from both.
TEST_F(ExportsTest, SetAttributeChangesNothing) {
  connect();
  size_t before = requests();
  BYTE value[4] = {1, 2, 3, 4};
  for (DWORD id : {SCARD_ATTR_VENDOR_NAME, SCARD_ATTR_CHANNEL_ID, SCARD_ATTR_CURRENT_IFSC,
                   SCARD_ATTR_SUPPRESS_T1_IFS_REQUEST, SCARD_ATTR_DEVICE_UNIT})
    EXPECT_EQ(api_.SetAttrib(card_, id, value, sizeof value), 50) << std::hex << id;
  EXPECT_EQ(api_.SetAttrib(card_, 0x12345678, value, sizeof value), LONG(SCARD_E_INVALID_ATR));
  EXPECT_EQ(api_.SetAttrib(card_, SCARD_ATTR_CHANNEL_ID, value, 0), kInvalidParameter);
  EXPECT_EQ(api_.SetAttrib(card_, SCARD_ATTR_CHANNEL_ID, nullptr, 4), kInvalidParameter);
  BYTE big[265] = {};
  EXPECT_EQ(api_.SetAttrib(card_, SCARD_ATTR_CHANNEL_ID, big, sizeof big), kSmallBuffer);
  EXPECT_EQ(api_.SetAttrib(card_ + 1, SCARD_ATTR_CHANNEL_ID, value, 4), kInvalidHandle);
  // Compared before the read below, so the count covers the set calls alone.
  EXPECT_EQ(requests(), before);
  BYTE out[4];
  DWORD length = 4;
  ASSERT_EQ(api_.GetAttrib(card_, SCARD_ATTR_CHANNEL_ID, out, &length), 0);
  // The same value as in the Attributes test, not the 1, 2, 3, 4 passed in.
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x00, 0x00, 0x20, 0x00}));
}

TEST_F(ExportsTest, ControlData) {
  connect();
  Bytes in{1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes out(496);
  // Starts at 77 so that the 0 checked after the refused calls shows that the count is cleared.
  DWORD returned = 77;
  size_t before = requests();
  // The output buffer must hold 496 bytes whatever the input length: 495 is too small even for
  // nine bytes in.
  EXPECT_EQ(api_.Control(card_, 0x42, in.data(), DWORD(in.size()), out.data(), 495, &returned), kSmallBuffer);
  Bytes too_much(497);
  // The input may be no longer than 496 bytes. An empty input is a wrong parameter and not a size
  // error.
  EXPECT_EQ(api_.Control(card_, 0x42, too_much.data(), 497, out.data(), 496, &returned), kSmallBuffer);
  EXPECT_EQ(api_.Control(card_, 0x42, in.data(), 0, out.data(), 496, &returned), kInvalidParameter);
  EXPECT_EQ(api_.Control(card_, 0x42, in.data(), 9, out.data(), 496, nullptr), kInvalidParameter);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(api_.Control(card_ + 1, 0x42, in.data(), 9, out.data(), 496, &returned), kInvalidHandle);
  EXPECT_EQ(returned, 0u);
  ASSERT_EQ(api_.Control(card_, 0x42, in.data(), DWORD(in.size()), out.data(), 496, &returned), 0);
  // The printer's encoder sends the data back, so the output must equal the nine bytes sent.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + returned), in);
  auto controls = entries("IcControl");
  ASSERT_EQ(controls.size(), 1u);
  // The request carries only the low byte of the card handle.
  EXPECT_EQ(controls[0].args, (std::vector<int32_t>{2, int32_t(card_ & 0xFF)}));
}

// The second argument selects the direction: 0 reads the byte, 1 sets it, and 2 is refused. The
// protocol pointer may be null, the condition pointer may not.
TEST_F(ExportsTest, ControlConditionReadsAndSetsTheSequenceByte) {
  connect();
  DWORD protocol = 0;
  BYTE condition = 0xEE;
  ASSERT_EQ(api_.ControlCondition(card_, 0, &protocol, &condition), 0);
  EXPECT_EQ(protocol, SCARD_PROTOCOL_T0);
  EXPECT_EQ(condition, 0);
  condition = 0x40;
  ASSERT_EQ(api_.ControlCondition(card_, 1, nullptr, &condition), 0);
  // Cleared in between, so the 0x40 that follows can come only from the connection.
  condition = 0;
  ASSERT_EQ(api_.ControlCondition(card_, 0, nullptr, &condition), 0);
  EXPECT_EQ(condition, 0x40);
  EXPECT_EQ(api_.ControlCondition(card_, 2, &protocol, &condition), kInvalidParameter);
  EXPECT_EQ(api_.ControlCondition(card_, 0, nullptr, nullptr), kInvalidParameter);
  EXPECT_EQ(api_.ControlCondition(card_ + 1, 0, &protocol, &condition), kInvalidHandle);
  // A new connection starts the sequence again.
  ASSERT_EQ(api_.Disconnect(card_, 0), 0);
  ASSERT_EQ(api_.Connect(context_, kReader, 0, SCARD_PROTOCOL_Tx, &card_, &protocol_), 0);
  ASSERT_EQ(api_.ControlCondition(card_, 0, nullptr, &condition), 0);
  // The byte was 0x40 on the old connection, so 0 shows that it does not carry over.
  EXPECT_EQ(condition, 0);
}

TEST_F(ExportsTest, FreeMemoryNeedsTheContext) {
  // The handle is checked even when there is nothing to free; with an open context a null pointer
  // is accepted.
  EXPECT_EQ(api_.FreeMemory(3, nullptr), kInvalidHandle);
  open();
  EXPECT_EQ(api_.FreeMemory(context_, nullptr), 0);
}

}  // namespace
