// The network smart-card interface: one reader, the IC encoder of a printer on
// the network, behind thirteen calls shaped like the PC/SC ones.
//
// Every call returns a 32-bit result: 0, a smart-card result code (0x801000xx)
// or 50 (not supported). Texts are 8-bit. Context and card handles are
// pointer-sized as PC/SC's; their values are never 0 and fit 32 bits. A length
// of SCARD_AUTOALLOCATE asks the call to allocate the buffer, which the caller
// frees with NetSCardFreeMemory.
#pragma once

#include "win/scard.h"

#define NETSCARD_API extern "C" __attribute__((visibility("default")))

// Opens the one context of the process on the printer at host (a name or an
// address); the reserved values are ignored.
NETSCARD_API LONG NetSCardOpen(LPCSTR host, DWORD reserved1, DWORD reserved2, LPSCARDCONTEXT context);
NETSCARD_API LONG NetSCardClose(SCARDCONTEXT context);
NETSCARD_API LONG NetSCardListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
NETSCARD_API LONG NetSCardGetStatusChange(SCARDCONTEXT context, DWORD timeout_ms, LPSCARD_READERSTATEA states,
                                          DWORD count);
NETSCARD_API LONG NetSCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD share_mode, DWORD preferred_protocols,
                                  LPSCARDHANDLE card, LPDWORD active_protocol);
NETSCARD_API LONG NetSCardDisconnect(SCARDHANDLE card, DWORD disposition);
NETSCARD_API LONG NetSCardStatus(SCARDHANDLE card, LPSTR reader_name, LPDWORD reader_length, LPDWORD state,
                                 LPDWORD protocol, LPBYTE atr, LPDWORD atr_length);
NETSCARD_API LONG NetSCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST send_pci, const BYTE* send_buffer,
                                   DWORD send_length, LPSCARD_IO_REQUEST receive_pci, LPBYTE receive_buffer,
                                   LPDWORD receive_length);
NETSCARD_API LONG NetSCardControl(SCARDHANDLE card, DWORD control_code, LPCVOID in_buffer, DWORD in_length,
                                  LPVOID out_buffer, DWORD out_capacity, LPDWORD bytes_returned);
// mode 0 reads the active protocol and the T=1 sequence byte, mode 1 sets the byte.
NETSCARD_API LONG NetSCardControlCondition(SCARDHANDLE card, DWORD mode, LPDWORD protocol, LPBYTE condition);
NETSCARD_API LONG NetSCardGetAttrib(SCARDHANDLE card, DWORD attribute, LPBYTE buffer, LPDWORD length);
NETSCARD_API LONG NetSCardSetAttrib(SCARDHANDLE card, DWORD attribute, const BYTE* buffer, DWORD length);
NETSCARD_API LONG NetSCardFreeMemory(SCARDCONTEXT context, LPCVOID memory);

// The calls' types, for callers that bind them by name.
typedef LONG (*PFN_NetSCardOpen)(LPCSTR, DWORD, DWORD, LPSCARDCONTEXT);
typedef LONG (*PFN_NetSCardClose)(SCARDCONTEXT);
typedef LONG (*PFN_NetSCardListReaders)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD);
typedef LONG (*PFN_NetSCardGetStatusChange)(SCARDCONTEXT, DWORD, LPSCARD_READERSTATEA, DWORD);
typedef LONG (*PFN_NetSCardConnect)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD);
typedef LONG (*PFN_NetSCardDisconnect)(SCARDHANDLE, DWORD);
typedef LONG (*PFN_NetSCardStatus)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
typedef LONG (*PFN_NetSCardTransmit)(SCARDHANDLE, LPCSCARD_IO_REQUEST, const BYTE*, DWORD, LPSCARD_IO_REQUEST, LPBYTE,
                                     LPDWORD);
typedef LONG (*PFN_NetSCardControl)(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD);
typedef LONG (*PFN_NetSCardControlCondition)(SCARDHANDLE, DWORD, LPDWORD, LPBYTE);
typedef LONG (*PFN_NetSCardGetAttrib)(SCARDHANDLE, DWORD, LPBYTE, LPDWORD);
typedef LONG (*PFN_NetSCardSetAttrib)(SCARDHANDLE, DWORD, const BYTE*, DWORD);
typedef LONG (*PFN_NetSCardFreeMemory)(SCARDCONTEXT, LPCVOID);
