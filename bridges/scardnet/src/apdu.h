// The inside of the network smart-card interface: the parsed ATR, the transmit
// state and the APDU exchanges for T=0 and T=1 over command-4 requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netscard_wire.h"

// The ATR, byte by byte. Only the second T=1 set is used: TA is the card's IFSC,
// TB holds BWI (high nibble) and CWI (low nibble), TC the error detection code.
struct NetSCardAtrInfo {
  uint8_t ts, t0;
  uint8_t ta1, tb1, tc1, td1;
  uint8_t ta2, tb2, tc2, td2;
  uint8_t t1_first[4];   // TA TB TC TD
  uint8_t t1_second[4];  // TA TB TC TD
  uint8_t historical[15];
  uint8_t tck;
};

// At most 32 bytes are looked at; bytes past the end read as 0.
void NetSCardParseAtr(const uint8_t* atr, size_t length, NetSCardAtrInfo& info);
// The IFSC of the ATR's second T=1 set, 32 when it gives none.
uint8_t NetSCardAtrIfsc(const NetSCardAtrInfo& info);

inline constexpr size_t kNetSCardTransmitBuffer = 65546;
inline constexpr uint8_t kNetSCardDefaultIfsc = 32;
// The T=1 sequence byte: our send sequence number N(S), and the N(S) we expect
// from the card (sent back as N(R) in our R-blocks).
inline constexpr uint8_t kNetSCardOurSequence = 0x40;
inline constexpr uint8_t kNetSCardCardSequence = 0x10;

// The APDU cases (short 1 to 4, extended 2E, 3E, 4E).
enum NetSCardApduCase : int { kCase1 = 1, kCase2 = 2, kCase3 = 3, kCase4 = 4, kCase2E = 9, kCase3E = 10, kCase4E = 11 };

// One for the interface, used under the lock of the context.
struct NetSCardTransmitState {
  DWORD card = 0;
  DWORD protocol_mask = 0;
  DWORD pci_length = 0;
  size_t n = 0;  // bytes of buffer to send, after preparation
  int apdu_case = 0;
  size_t nc = 0, ne = 0;
  SCARD_IO_REQUEST reply_pci{};
  size_t r = 0;  // response bytes so far
  size_t s = 0;  // buffer bytes sent so far
  // CLA INS P1 P2 as prepared: every ENVELOPE and GET RESPONSE is built from them.
  uint8_t header[4] = {};
  uint8_t buffer[kNetSCardTransmitBuffer];
  uint8_t response[kNetSCardTransmitBuffer];
  // Carried from one call to the next; cleared by a connect.
  uint8_t sequence = 0;
  uint8_t ifsc = kNetSCardDefaultIfsc;  // the card's, for our I-blocks
};

// Classifies the command into its case and prepares it for the protocol in the
// state's buffer; 0x8010001D for a length that fits no case.
LONG NetSCardClassify(NetSCardTransmitState& t, const uint8_t* command, size_t length, bool t0);
// The exchanges: 0, or a result code.
LONG NetSCardExchangeT0(NetSCardTransmitState& t, SOCKET socket, const NetSCardSession& session);
LONG NetSCardExchangeT1(NetSCardTransmitState& t, SOCKET socket, const NetSCardSession& session);
