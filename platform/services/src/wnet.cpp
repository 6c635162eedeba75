// Network connections: there is no network redirector on this platform.
#include "win/errors.h"
#include "win/wnet.h"

ZRT_API DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR, LPCWSTR, DWORD) {
  if (!resource || !resource->lpRemoteName || !resource->lpRemoteName[0]) return ERROR_INVALID_PARAMETER;
  return ERROR_NO_NETWORK;
}
