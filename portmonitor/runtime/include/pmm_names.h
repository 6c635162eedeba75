// The names of one port-monitor manager build, shared by the runtime and the
// manager service. The build chooses its transport and width with the compile
// definitions PMM_TRANSPORT_USB (0 or 1) and PMM_WIDTH_64 (0 or 1); every name
// comes from the one name token below.
#pragma once

#if !defined(PMM_TRANSPORT_USB) || !defined(PMM_WIDTH_64)
#error "define PMM_TRANSPORT_USB and PMM_WIDTH_64 for the build"
#endif

#if PMM_TRANSPORT_USB
#define PMM_NAME_TOKEN u"ZK-5500UPMM"
#define PMM_DISPLAY_NAME u"ZK-5500 USB Port Monitor Manager"
#define PMM_SERVICE_FILE u"usbpmsvc"
#define PMM_LISTENER_MODULE u"usbpm_mg32.DLL"
#elif PMM_WIDTH_64
#define PMM_NAME_TOKEN u"ZRT6200NPMM"
#define PMM_DISPLAY_NAME u"ZK-5500 TCP/IP Port Monitor Manager"
#define PMM_SERVICE_FILE u"netpmsvc64"
#define PMM_LISTENER_MODULE u"netpm_mg64.DLL"
#else
#define PMM_NAME_TOKEN u"ZK-5500NPMM"
#define PMM_DISPLAY_NAME u"ZK-5500 TCP/IP Port Monitor Manager"
#define PMM_SERVICE_FILE u"netpmsvc"
#define PMM_LISTENER_MODULE u"netpm_mg64.DLL"
#endif

// Service name, also the name of the Run value.
#define PMM_SERVICE_NAME PMM_NAME_TOKEN
// The manager pipe (local path "\\.\pipe\" + this).
#define PMM_PIPE_NAME PMM_NAME_TOKEN u"OptUIPipe"
// The global stop event of the service.
#define PMM_STOP_EVENT_NAME u"Global\\" PMM_NAME_TOKEN u"StopEvent"
// The single-instance mutex of the per-user host.
#define PMM_DUP_MUTEX_NAME PMM_NAME_TOKEN u"DupMutex"
