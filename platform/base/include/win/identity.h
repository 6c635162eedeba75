// The user's and the computer's names, and the administrator question.
#pragma once

#include "win/types.h"

#define UNLEN 256
#define MAX_COMPUTERNAME_LENGTH 15

typedef enum _COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
  ComputerNameMax
} COMPUTER_NAME_FORMAT;

// *size is in characters (bytes for the A form) including the terminator, on
// success and, with ERROR_INSUFFICIENT_BUFFER, the size needed.
ZRT_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
ZRT_API BOOL GetUserNameA(LPSTR buffer, LPDWORD size);

// On success *size is the length without the terminator; a buffer too small
// fails with ERROR_BUFFER_OVERFLOW (ERROR_MORE_DATA for the Ex form) and *size
// the size needed including the terminator.
ZRT_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
ZRT_API BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
ZRT_API BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, LPDWORD size);

ZRT_API BOOL IsUserAnAdmin();
