// Device-change notifications: WM_DEVICECHANGE for device interfaces, and the
// registration of a window for them.
//
// The device layer watches the emulated USB devices (<root>/usb/<HA>-<T>.sock,
// see zrt/devices.h). When one appears or goes, every window registered for its
// interface class gets WM_DEVICECHANGE posted with DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE in wParam and a DEV_BROADCAST_DEVICEINTERFACE_W in
// lParam; the record stays valid as long as the process lives.
#pragma once

#include <cstddef>

#include "win/types.h"
#include "win/user.h"

#define DBT_DEVICEARRIVAL 0x8000u
#define DBT_DEVICEQUERYREMOVE 0x8001u
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002u
#define DBT_DEVICEREMOVEPENDING 0x8003u
#define DBT_DEVICEREMOVECOMPLETE 0x8004u

#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005u
#define DBT_DEVTYP_HANDLE 0x00000006u

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001u
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004u

typedef PVOID HDEVNOTIFY;

typedef struct _DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
} DEV_BROADCAST_HDR, *PDEV_BROADCAST_HDR;

typedef struct _DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;  // the whole record, the name's terminating zero included
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];
} DEV_BROADCAST_DEVICEINTERFACE_W, *PDEV_BROADCAST_DEVICEINTERFACE_W;
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) == 12 &&
              offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28);

// A window (DEVICE_NOTIFY_WINDOW_HANDLE) only; the filter is a
// DEV_BROADCAST_DEVICEINTERFACE_W naming the class, or any class with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES. Null with ERROR_INVALID_WINDOW_HANDLE,
// ERROR_INVALID_DATA (a malformed filter) or ERROR_NOT_SUPPORTED (another kind
// of recipient or filter).
ZRT_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
ZRT_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);
