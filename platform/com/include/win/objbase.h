// The COM the suite calls: apartments per thread, in-process classes by CLSID,
// task memory, BSTR and VARIANT, and IUnknown.
//
// Interfaces are C++ classes of pure virtual functions (the vtable is the
// interface); every interface derives from IUnknown.
#pragma once

#include <cstring>

#include "win/types.h"

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

#define ZRT_COM_API extern "C" __attribute__((visibility("default")))

// Results.
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFu)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define E_HANDLE static_cast<HRESULT>(0x80070006u)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)
#define FACILITY_WIN32 7
inline HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                          : static_cast<HRESULT>((error & 0x0000FFFFu) | (FACILITY_WIN32 << 16) |
                                                                 0x80000000u);
}

// Apartments.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

// Class contexts.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // an object goes by Release, never by delete
};
typedef IUnknown* LPUNKNOWN;

// Text: a BSTR points at UTF-16 characters behind a 32-bit byte count and is
// always terminated.
typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* LPOLESTR;

typedef short VARIANT_BOOL;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

typedef unsigned short VARTYPE;
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
};

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    INT intVal;
    UINT uintVal;
    ULONG ulVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    LONGLONG llVal;
  };
  BYTE padding[8];  // the record of 24 bytes keeps room for two pointers
} VARIANT, *LPVARIANT;
typedef VARIANT VARIANTARG;
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, bstrVal) == 8);

ZRT_COM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
ZRT_COM_API HRESULT CoInitialize(LPVOID pvReserved);
ZRT_COM_API void CoUninitialize();
// Only in-process classes that a platform library registered
// (zrt/com.h); any other CLSID gives REGDB_E_CLASSNOTREG.
ZRT_COM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                     LPVOID* ppv);

ZRT_COM_API LPVOID CoTaskMemAlloc(SIZE_T cb);
ZRT_COM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
ZRT_COM_API void CoTaskMemFree(LPVOID pv);

ZRT_COM_API BSTR SysAllocString(const OLECHAR* psz);
ZRT_COM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
ZRT_COM_API void SysFreeString(BSTR bstrString);
ZRT_COM_API UINT SysStringLen(BSTR pbstr);
ZRT_COM_API UINT SysStringByteLen(BSTR bstr);

ZRT_COM_API void VariantInit(VARIANTARG* pvarg);
// Frees what the variant holds (a BSTR, a reference) and leaves it VT_EMPTY.
ZRT_COM_API HRESULT VariantClear(VARIANTARG* pvarg);
