// Windows Sockets 2 as the suite's code calls it (zrtnet.so).
//
// The functions whose names the C library also has (socket, connect, send, recv,
// select, getaddrinfo, freeaddrinfo) are exported under names of their own
// (zrtnet_socket, ...); the declarations below bind the Windows names to them, so
// no other library of a process binds to ours by mistake, and ours never to the
// C library's. A SOCKET is a handle of this library, never a host descriptor.
#pragma once

// The C library's fd_set and timeval come first (the C++ headers pull them in
// anyway); Windows' own fd_set replaces the name from here on, and timeval is the
// C library's (only its two fields are used).
#include <sys/select.h>

#include "win/types.h"
#include "win/wsaerror.h"

#define ZRT_NET_API extern "C" __attribute__((visibility("default")))
#define ZRT_NET_BOUND __attribute__((visibility("default")))
#define WSAAPI

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_INET6 AF_INET6
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_WAITALL 0x8

#define FIONREAD static_cast<LONG>(0x4004667Fu)
#define FIONBIO static_cast<LONG>(0x8004667Eu)

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE 64
struct zrtnet_fd_set {
  UINT fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
#define fd_set zrtnet_fd_set
typedef fd_set FD_SET;
typedef fd_set* PFD_SET;
typedef fd_set* LPFD_SET;

ZRT_NET_API int WSAAPI __WSAFDIsSet(SOCKET s, fd_set* set);
#define FD_ISSET(s, set) __WSAFDIsSet(static_cast<SOCKET>(s), (set))
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_SET(s, set)                                                             \
  do {                                                                             \
    UINT zrt_i_;                                                                   \
    for (zrt_i_ = 0; zrt_i_ < (set)->fd_count; ++zrt_i_)                           \
      if ((set)->fd_array[zrt_i_] == static_cast<SOCKET>(s)) break;                \
    if (zrt_i_ == (set)->fd_count && (set)->fd_count < FD_SETSIZE)                 \
      (set)->fd_array[(set)->fd_count++] = static_cast<SOCKET>(s);                 \
  } while (0)
#define FD_CLR(s, set)                                                             \
  do {                                                                             \
    for (UINT zrt_i_ = 0; zrt_i_ < (set)->fd_count; ++zrt_i_) {                    \
      if ((set)->fd_array[zrt_i_] == static_cast<SOCKET>(s)) {                     \
        (set)->fd_array[zrt_i_] = (set)->fd_array[--(set)->fd_count];              \
        break;                                                                     \
      }                                                                            \
    }                                                                              \
  } while (0)

typedef struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    ULONG S_addr;
  } S_un;
} IN_ADDR, *PIN_ADDR;
#define s_addr S_un.S_addr

typedef struct sockaddr {
  USHORT sa_family;
  CHAR sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

typedef struct sockaddr_in {
  SHORT sin_family;
  USHORT sin_port;
  struct in_addr sin_addr;
  CHAR sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN;

typedef struct sockaddr_storage {
  USHORT ss_family;
  CHAR ss_pad[126];
} SOCKADDR_STORAGE;

static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && sizeof(sockaddr_storage) == 128);

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  CHAR* lpVendorInfo;
  CHAR szDescription[WSADESCRIPTION_LEN + 1];
  CHAR szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// Starts this process's use of the library; version 2.2 (a request for 1.x gets 1.x).
// Counted: every successful WSAStartup needs its WSACleanup.
ZRT_NET_API int WSAAPI WSAStartup(WORD version_requested, LPWSADATA data);
ZRT_NET_API int WSAAPI WSACleanup();
// The calling thread's last socket error.
ZRT_NET_API int WSAAPI WSAGetLastError();
ZRT_NET_API void WSAAPI WSASetLastError(int error);

ZRT_NET_BOUND SOCKET WSAAPI socket(int af, int type, int protocol) __asm__("zrtnet_socket");
// Bounded: a peer that does not answer ends it with WSAETIMEDOUT.
ZRT_NET_BOUND int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen) __asm__("zrtnet_connect");
ZRT_NET_BOUND int WSAAPI send(SOCKET s, const char* buf, int len, int flags) __asm__("zrtnet_send");
ZRT_NET_BOUND int WSAAPI recv(SOCKET s, char* buf, int len, int flags) __asm__("zrtnet_recv");
// nfds is ignored; a null timeout waits without a limit. Waits run on the process
// clock (see the README).
ZRT_NET_BOUND int WSAAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                                const struct timeval* timeout) __asm__("zrtnet_select");
ZRT_NET_API int WSAAPI ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);
ZRT_NET_API int WSAAPI closesocket(SOCKET s);

inline USHORT htons(USHORT v) { return static_cast<USHORT>((v << 8) | (v >> 8)); }
inline USHORT ntohs(USHORT v) { return htons(v); }
inline ULONG htonl(ULONG v) { return __builtin_bswap32(v); }
inline ULONG ntohl(ULONG v) { return __builtin_bswap32(v); }
