// The USB device library (usbdev64.so): ASPI-style request blocks, in their
// published x64 layout, for the USB printers of the state root. Each printer
// is one host adapter, numbered in the order of its USB address (HA, then T).
// See outside/usbdev64/README.md.
#pragma once

#include <cstddef>

#include "win/types.h"

// Request block commands.
inline constexpr BYTE kAspiHostAdapterInquiry = 0x00;
inline constexpr BYTE kAspiExecuteScsi = 0x02;

// Request block status (the results of SendUsbCommand).
inline constexpr BYTE kAspiPending = 0x00;
inline constexpr BYTE kAspiDone = 0x01;
inline constexpr BYTE kAspiError = 0x04;
inline constexpr BYTE kAspiInvalidCommand = 0x80;
inline constexpr BYTE kAspiInvalidHostAdapter = 0x82;  // no printer has this adapter number
inline constexpr BYTE kAspiInvalidRequest = 0xE0;
inline constexpr BYTE kAspiNotReady = 0xE4;  // asynchronous commands before SetUsbCompletionTarget
inline constexpr BYTE kAspiBusy = 0xE5;
inline constexpr BYTE kAspiNoAdapters = 0xE8;

// Request block flags.
inline constexpr BYTE kAspiPosting = 0x01;        // call the post procedure when done
inline constexpr BYTE kAspiResidual = 0x04;       // store the residual count in the buffer length
inline constexpr BYTE kAspiDataIn = 0x08;
inline constexpr BYTE kAspiDataOut = 0x10;
inline constexpr BYTE kAspiEventNotify = 0x40;    // signal the event when done

// Host adapter status.
inline constexpr BYTE kAspiAdapterOk = 0x00;
inline constexpr BYTE kAspiSelectionTimeout = 0x11;  // no device at that target (or it went away)
inline constexpr BYTE kAspiBusFree = 0x13;           // the device dropped the command
inline constexpr BYTE kAspiPhaseError = 0x14;        // the device's answer was malformed

// Target status.
inline constexpr BYTE kScsiGood = 0x00;
inline constexpr BYTE kScsiCheckCondition = 0x02;
inline constexpr BYTE kScsiBusy = 0x08;

// The thread message that carries a completion record (wParam) to the completion thread.
inline constexpr UINT kUsbCompletionMessage = 0x46F;

struct AspiRequestHeader {
  BYTE command;
  BYTE status;
  BYTE host_adapter;
  BYTE flags;
  DWORD reserved;
};
static_assert(sizeof(AspiRequestHeader) == 8);

struct AspiHostAdapterInquiry {
  BYTE command;
  BYTE status;
  BYTE host_adapter;
  BYTE flags;
  DWORD reserved;
  BYTE adapter_count;
  BYTE scsi_id;
  char manager[16];
  char identifier[16];
  BYTE unique[16];  // 0-1 buffer alignment, 2 bit 1 residual supported, 3 targets, 4-7 maximum transfer
  WORD reserved2;
};
static_assert(sizeof(AspiHostAdapterInquiry) == 60);
static_assert(offsetof(AspiHostAdapterInquiry, adapter_count) == 8 && offsetof(AspiHostAdapterInquiry, unique) == 42);

// The sense area holds sense_length bytes from offset 80; a caller's block may
// be longer than the 16 bytes declared here.
struct AspiExecuteScsi {
  BYTE command;
  BYTE status;
  BYTE host_adapter;
  BYTE flags;
  DWORD reserved;
  BYTE target;
  BYTE lun;
  WORD reserved1;
  DWORD buffer_length;
  BYTE* buffer;
  BYTE sense_length;
  BYTE cdb_length;
  BYTE ha_status;
  BYTE target_status;
  void* post;  // the post procedure (void(*)(AspiExecuteScsi*)) or, with kAspiEventNotify, the event
  BYTE reserved2[24];
  BYTE cdb[16];
  BYTE sense_area[16];
};
static_assert(sizeof(AspiExecuteScsi) == 96);
static_assert(offsetof(AspiExecuteScsi, target) == 8 && offsetof(AspiExecuteScsi, buffer_length) == 12 &&
              offsetof(AspiExecuteScsi, buffer) == 16 && offsetof(AspiExecuteScsi, sense_length) == 24 &&
              offsetof(AspiExecuteScsi, ha_status) == 26 && offsetof(AspiExecuteScsi, post) == 32 &&
              offsetof(AspiExecuteScsi, cdb) == 64 && offsetof(AspiExecuteScsi, sense_area) == 80);

typedef void (*AspiPostProcedure)(AspiExecuteScsi* request);

// One per thread that sends asynchronous commands, in the completion thread's
// TLS slot; allocated from the process heap, its event auto-reset. Bytes 0-15
// are the library's own.
struct UsbCompletionRecord {
  BYTE own[16];
  BYTE sense_length;
  BYTE reserved[17];
  BYTE status;
  BYTE ha_status;
  BYTE target_status;
  BYTE sense[255];
  DWORD residual;
  BYTE reserved2[24];
  HANDLE event;  // signalled when the command has ended
  AspiExecuteScsi* request;
};
static_assert(sizeof(UsbCompletionRecord) == 336);
static_assert(offsetof(UsbCompletionRecord, sense_length) == 16 && offsetof(UsbCompletionRecord, status) == 34 &&
              offsetof(UsbCompletionRecord, ha_status) == 35 && offsetof(UsbCompletionRecord, target_status) == 36 &&
              offsetof(UsbCompletionRecord, sense) == 37 && offsetof(UsbCompletionRecord, residual) == 292 &&
              offsetof(UsbCompletionRecord, event) == 320 && offsetof(UsbCompletionRecord, request) == 328);

// The number of USB printers present, in the low byte.
ZRT_API DWORD GetUsbSupportInfo();
// Carries out a request block (host adapter inquiry or SCSI command); returns its status.
ZRT_API DWORD SendUsbCommand(void* request);
// Where asynchronous commands complete: the thread that takes kUsbCompletionMessage
// and the TLS slot that holds each sending thread's completion record.
ZRT_API void SetUsbCompletionTarget(DWORD thread_id, DWORD tls_slot);
