// Bidirectional communication with a printer through the spooler: the COM
// objects an application or a driver uses (CLSID_BidiSpl, CLSID_BidiRequest),
// and the containers the spooler and a port monitor exchange through the
// monitor's pfnSendRecvBidiDataFromPort.
#pragma once

#include "win/objbase.h"
#include "win/winspool.h"

// Value types.
#define BIDI_NULL 0
#define BIDI_INT 1
#define BIDI_FLOAT 2
#define BIDI_BOOL 3
#define BIDI_STRING 4
#define BIDI_TEXT 5
#define BIDI_ENUM 6
#define BIDI_BLOB 7

#define BIDI_ACCESS_ADMINISTRATOR 0x1u
#define BIDI_ACCESS_USER 0x2u

#define BIDI_ACTION_ENUM_SCHEMA u"EnumSchema"
#define BIDI_ACTION_GET u"Get"
#define BIDI_ACTION_SET u"Set"
#define BIDI_ACTION_GET_ALL u"GetAll"

inline constexpr CLSID CLSID_BidiSpl = {0x3e1f6a40, 0x7b2c, 0x4d55, {0x8e, 0x19, 0xa4, 0x60, 0x2b, 0x9c, 0x51, 0x01}};
inline constexpr CLSID CLSID_BidiRequest = {0x3e1f6a40, 0x7b2c, 0x4d55, {0x8e, 0x19, 0xa4, 0x60, 0x2b, 0x9c, 0x51, 0x02}};
inline constexpr IID IID_IBidiSpl = {0x3e1f6a40, 0x7b2c, 0x4d55, {0x8e, 0x19, 0xa4, 0x60, 0x2b, 0x9c, 0x51, 0x03}};
inline constexpr IID IID_IBidiRequest = {0x3e1f6a40, 0x7b2c, 0x4d55, {0x8e, 0x19, 0xa4, 0x60, 0x2b, 0x9c, 0x51, 0x04}};

// One request: a schema, optional input, and after SendRecv its result and
// outputs. Output texts and data are CoTaskMem blocks the caller frees.
struct IBidiRequest : IUnknown {
  virtual HRESULT SetSchema(LPCWSTR pszSchema) = 0;
  virtual HRESULT SetInputData(DWORD dwType, const BYTE* pData, UINT uSize) = 0;
  // The request's own result; a failure until it has been sent.
  virtual HRESULT GetResult(HRESULT* phr) = 0;
  // Strings (BIDI_STRING, BIDI_TEXT, BIDI_ENUM) come with their terminator;
  // numbers as 4 bytes. HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS) past the last.
  virtual HRESULT GetOutputData(DWORD dwIndex, LPWSTR* ppszSchema, DWORD* pdwType, BYTE** ppData, ULONG* uSize) = 0;
  virtual HRESULT GetEnumCount(DWORD* pdwTotal) = 0;
};

// A printer's bidi channel: bound to a printer, it sends one request at a
// time to the port monitor of the printer's port.
struct IBidiSpl : IUnknown {
  virtual HRESULT BindDevice(LPCWSTR pszDeviceName, DWORD dwAccess) = 0;
  virtual HRESULT UnbindDevice() = 0;
  // The request of CLSID_BidiRequest; its result is returned as well.
  virtual HRESULT SendRecv(LPCWSTR pszAction, IBidiRequest* pRequest) = 0;
};

// --- between the spooler and a port monitor ---

typedef struct _BINARY_CONTAINER {
  DWORD cbBuf;
  LPBYTE pData;
} BINARY_CONTAINER, *PBINARY_CONTAINER;

typedef struct _BIDI_DATA {
  DWORD dwBidiType;
  union {
    BOOL bData;
    LONG iData;
    LPWSTR sData;
    FLOAT fData;
    BINARY_CONTAINER biData;
  } u;
} BIDI_DATA, *PBIDI_DATA, *LPBIDI_DATA;

typedef struct _BIDI_REQUEST_DATA {
  DWORD dwReqNumber;
  LPWSTR pSchema;
  BIDI_DATA data;
} BIDI_REQUEST_DATA, *PBIDI_REQUEST_DATA;

typedef struct _BIDI_REQUEST_CONTAINER {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  BIDI_REQUEST_DATA aData[1];
} BIDI_REQUEST_CONTAINER, *PBIDI_REQUEST_CONTAINER;

typedef struct _BIDI_RESPONSE_DATA {
  DWORD dwResult;
  DWORD dwReqNumber;
  LPWSTR pSchema;
  BIDI_DATA data;
} BIDI_RESPONSE_DATA, *PBIDI_RESPONSE_DATA;

typedef struct _BIDI_RESPONSE_CONTAINER {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  BIDI_RESPONSE_DATA aData[1];
} BIDI_RESPONSE_CONTAINER, *PBIDI_RESPONSE_CONTAINER;

// A monitor builds its response with these, so that the spooler can free it:
// a zero-filled container of `Count` entries, and the texts and blobs it
// points to. Freeing the container frees them too.
ZRT_API PBIDI_RESPONSE_CONTAINER RouterAllocBidiResponseContainer(DWORD Count);
ZRT_API LPVOID RouterAllocBidiMem(size_t NumBytes);
ZRT_API void RouterFreeBidiMem(LPVOID pMemPointer);
ZRT_API DWORD RouterFreeBidiResponseContainer(PBIDI_RESPONSE_CONTAINER pData);
