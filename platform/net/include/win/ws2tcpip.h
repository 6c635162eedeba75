// Name lookup and the IPv6 address records of Windows Sockets 2 (zrtnet.so).
#pragma once

#include "win/winsock2.h"

typedef struct in6_addr {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
} IN6_ADDR;

typedef struct sockaddr_in6 {
  SHORT sin6_family;
  USHORT sin6_port;
  ULONG sin6_flowinfo;
  struct in6_addr sin6_addr;
  ULONG sin6_scope_id;
} SOCKADDR_IN6;
static_assert(sizeof(sockaddr_in6) == 28);

#define AI_PASSIVE 0x1
#define AI_CANONNAME 0x2
#define AI_NUMERICHOST 0x4
#define AI_NUMERICSERV 0x8

// The Windows layout: the canonical name comes before the address.
typedef struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;
static_assert(offsetof(ADDRINFOA, ai_addrlen) == 16 && offsetof(ADDRINFOA, ai_canonname) == 24 &&
              offsetof(ADDRINFOA, ai_addr) == 32 && offsetof(ADDRINFOA, ai_next) == 40);

// host: a name or a numeric address (ANSI); service: a port number or a service
// name. On a loopback host the port is the one announced in
// <root>/net/<address>.<service>.port when that file exists. Returns 0 or a
// socket error code (also the thread's last socket error).
ZRT_NET_BOUND int WSAAPI getaddrinfo(const char* host, const char* service, const ADDRINFOA* hints,
                                     PADDRINFOA* result) __asm__("zrtnet_getaddrinfo");
ZRT_NET_BOUND void WSAAPI freeaddrinfo(PADDRINFOA info) __asm__("zrtnet_freeaddrinfo");
