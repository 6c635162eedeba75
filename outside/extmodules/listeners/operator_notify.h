// The operator prompt a port monitor sends to the option-UI listener, and the
// listener's answer. Both are wire records, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

enum : BYTE {
  OPERATOR_NOTIFY_SHOW = 1,
  OPERATOR_NOTIFY_POLL = 2,
  OPERATOR_NOTIFY_CLOSE = 3,
};

#define OPERATOR_NOTIFY_TEXT_CHARS 256u

struct OperatorNotifyRecord {
  BYTE command;
  BYTE padding[3];
  DWORD host_adapter;  // TCP/IP: 0xFFFFFFFF
  DWORD target_id;     // TCP/IP: 0xFFFFFFFF
  DWORD address;       // TCP/IP: the printer's address as one number; USB: 0
  LONG dialog_type;
  WCHAR printer[OPERATOR_NOTIFY_TEXT_CHARS];
  WCHAR status[OPERATOR_NOTIFY_TEXT_CHARS];
  WCHAR message[OPERATOR_NOTIFY_TEXT_CHARS];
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
  DWORD done;   // 1 when the operator has answered
  LONG answer;  // the operator's answer
};
static_assert(sizeof(OperatorNotifyReply) == 8);
static_assert(offsetof(OperatorNotifyReply, done) == 0);
static_assert(offsetof(OperatorNotifyReply, answer) == 4);
