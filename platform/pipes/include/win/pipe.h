// Named pipes between the processes of one state root, and the overlapped-I/O
// calls that go with them.
//
// "\\.\pipe\NAME" (server and client) and "\\COMPUTER\pipe\NAME" (client, with
// this computer's name) name one pipe; other computers are not reachable
// (ERROR_BAD_NETPATH). Names match without regard to case. A pipe end is a
// stream: ReadFile/WriteFile/FlushFileBuffers/CloseHandle work on it, and CreateFileW
// opens the client end. Every WriteFile is one message; in message read mode a read
// into a smaller buffer returns what fits with ERROR_MORE_DATA and the rest next.
// Handles made with FILE_FLAG_OVERLAPPED run ReadFile and ConnectNamedPipe in the
// background when they cannot complete at once (ERROR_IO_PENDING); the OVERLAPPED's
// event (a plain event) is reset at the start and set at completion. Writes
// always complete before WriteFile returns.
#pragma once

#include "win/file.h"
#include "win/types.h"

#ifndef ERROR_CANNOT_IMPERSONATE
#define ERROR_CANNOT_IMPERSONATE 1368L
#endif

// Open modes of CreateNamedPipeW (with FILE_FLAG_OVERLAPPED and FILE_FLAG_FIRST_PIPE_INSTANCE).
#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u

// Pipe modes.
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_UNLIMITED_INSTANCES 255u

// WaitNamedPipeW time-outs.
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu

// The access a pipe's clients get. On this platform lpSecurityDescriptor of the
// SECURITY_ATTRIBUTES given to CreateNamedPipeW may point to this record; without
// one only the creating user and the local system account (root) may connect.
// Anonymous (null-session) access does not exist here.
#define ZRT_PIPE_ACCESS_TAG 0x50495041u  // "APIP"
typedef enum _ZRT_PIPE_CLIENTS {
  ZrtPipeOwnerOnly = 0,    // the creating user and the local system account
  ZrtPipeLocalUsers = 1,   // every local user (system, administrators, interactive users)
  ZrtPipeNamedUser = 2,    // the user named in `user` and the local system account
} ZRT_PIPE_CLIENTS;
typedef struct _ZRT_PIPE_ACCESS {
  DWORD tag;  // ZRT_PIPE_ACCESS_TAG
  DWORD clients;  // ZRT_PIPE_CLIENTS
  WCHAR user[257];
} ZRT_PIPE_ACCESS, *PZRT_PIPE_ACCESS;

ZRT_API HANDLE CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                DWORD out_buffer_size, DWORD in_buffer_size, DWORD default_timeout,
                                LPSECURITY_ATTRIBUTES security);
// Waits for a client on a server end: TRUE when one connected; FALSE with
// ERROR_PIPE_CONNECTED when a client came before the call, ERROR_IO_PENDING
// (overlapped) while waiting, ERROR_NO_DATA when the client has already gone.
ZRT_API BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
// Ends a server end's connection; the end then needs ConnectNamedPipe again.
ZRT_API BOOL DisconnectNamedPipe(HANDLE pipe);
// Waits until an instance of the pipe can take a client (ERROR_SEM_TIMEOUT,
// ERROR_FILE_NOT_FOUND when there is no such pipe).
ZRT_API BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeout);
// Only the read mode can be changed (mode may be null); the other two are ignored.
ZRT_API BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD max_collection_count,
                                     LPDWORD collect_data_timeout);
// Looks at what has come on a pipe end without reading it: up to size bytes of
// the next message into buffer (may be null), the bytes that have come in all
// and those of the next message beyond the copy (message read mode; else 0).
// A message still on its way counts with the bytes that have come so far.
// FALSE with ERROR_BROKEN_PIPE once the peer has gone and all it sent is read.
ZRT_API BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD total_available,
                           LPDWORD left_this_message);
ZRT_API BOOL GetNamedPipeClientProcessId(HANDLE pipe, PULONG client_process_id);
ZRT_API BOOL GetNamedPipeServerProcessId(HANDLE pipe, PULONG server_process_id);
// The calling thread acts for the connected client's user until RevertToSelf
// (GetUserNameW then answers the client's name).
ZRT_API BOOL ImpersonateNamedPipeClient(HANDLE pipe);
ZRT_API BOOL RevertToSelf();

// The result of an overlapped call on any handle: FALSE with ERROR_IO_INCOMPLETE
// while it is pending and wait is FALSE; with wait TRUE it waits for its event.
ZRT_API BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
// Ends the pending calls on the handle with ERROR_OPERATION_ABORTED.
ZRT_API BOOL CancelIo(HANDLE file);
ZRT_API BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
