// The operator prompt record that a port monitor sends through a messaging
// session to the option-UI listener, and the listener's reply. Shared with
// the listener modules; both are wire formats (little-endian, fixed offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

// Messaging server names the listeners register under.
inline constexpr char16_t kOperatorServerNameNet[] = u"OVR_TLN5500N";  // netpm
inline constexpr char16_t kOperatorServerNameUsb[] = u"OVR_TLN5500U";  // usbpm

// OperatorNotifyRecord::command
inline constexpr BYTE kNotifyShow = 1;
inline constexpr BYTE kNotifyPoll = 2;
inline constexpr BYTE kNotifyClose = 3;

// Address words of a network printer's record.
inline constexpr UINT32 kNotifyNoUsbAddress = 0xFFFFFFFFu;

inline constexpr size_t kNotifyTextChars = 256;  // 512 bytes: at most 255 characters and the NUL

struct OperatorNotifyRecord {
  BYTE command;          // kNotifyShow, kNotifyPoll, kNotifyClose
  BYTE padding[3];       // zero
  UINT32 host_adapter;   // USB: host adapter; TCP/IP: 0xFFFFFFFF
  UINT32 target_id;      // USB: target id; TCP/IP: 0xFFFFFFFF
  UINT32 address;        // TCP/IP: the printer address as one number; USB: 0
  INT32 dialog_type;     // the action of the error row
  WCHAR printer[kNotifyTextChars];  // "Printer\t: <name>"
  WCHAR status[kNotifyTextChars];   // "Status\t: 0x%8.8X", or empty
  WCHAR message[kNotifyTextChars];  // the error row's text
};
static_assert(sizeof(OperatorNotifyRecord) == 1556);
static_assert(offsetof(OperatorNotifyRecord, command) == 0);
static_assert(offsetof(OperatorNotifyRecord, padding) == 1);
static_assert(offsetof(OperatorNotifyRecord, host_adapter) == 4);
static_assert(offsetof(OperatorNotifyRecord, target_id) == 8);
static_assert(offsetof(OperatorNotifyRecord, address) == 12);
static_assert(offsetof(OperatorNotifyRecord, dialog_type) == 16);
static_assert(offsetof(OperatorNotifyRecord, printer) == 20);
static_assert(offsetof(OperatorNotifyRecord, status) == 532);
static_assert(offsetof(OperatorNotifyRecord, message) == 1044);

struct OperatorNotifyReply {
  UINT32 done;   // 1 when the operator has answered
  INT32 answer;  // 0 cancel (delete the job), 1 repeat, -1 go on, others per step
};
static_assert(sizeof(OperatorNotifyReply) == 8);
static_assert(offsetof(OperatorNotifyReply, done) == 0);
static_assert(offsetof(OperatorNotifyReply, answer) == 4);
