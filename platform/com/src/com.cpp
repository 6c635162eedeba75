// Apartments, the class table, task memory, BSTR and VARIANT.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "zrt/com.h"
#include "zrt/text.h"

namespace {

// This thread's apartment: how many successful initialisations are open.
struct Apartment {
  // Rises with each S_OK or S_FALSE from CoInitializeEx and falls in CoUninitialize. At zero
  // CoCreateInstance refuses, and the next initialisation may choose the other model.
  unsigned count = 0;
  DWORD model = 0;  // COINIT_MULTITHREADED or COINIT_APARTMENTTHREADED
};
thread_local Apartment apartment;

struct ClassEntry {
  CLSID clsid;
  zrt::com::Factory factory;
};

// `lock` guards `entries`, since registrations and CoCreateInstance may run on different threads.
struct ClassTable {
  std::mutex lock;
  std::vector<ClassEntry> entries;
};

// Never destroyed: other libraries' registrations may end after this one's
// static objects have gone.
ClassTable& classes() {
  // Built on first use, so a registration at file scope works in whatever order the static objects
  // are set up.
  static ClassTable* table = new ClassTable;
  return *table;
}

constexpr size_t kBstrHeader = sizeof(UINT);

}  // namespace

namespace zrt::com {

ClassRegistration::ClassRegistration(REFCLSID clsid, Factory factory) : clsid_(clsid) {
  auto& t = classes();
  std::lock_guard g(t.lock);
  t.entries.push_back({clsid, factory});
}

ClassRegistration::~ClassRegistration() {
  auto& t = classes();
  std::lock_guard g(t.lock);
  for (auto it = t.entries.begin(); it != t.entries.end(); ++it)
    if (IsEqualGUID(it->clsid, clsid_)) {
      t.entries.erase(it);
      break;
    }
}

Bstr::Bstr(std::u16string_view text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
Bstr::~Bstr() { SysFreeString(s_); }
Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(s_);
    s_ = other.s_;
    other.s_ = nullptr;
  }
  return *this;
}
// The callee stores a new BSTR through this address, so the old one is freed first or its pointer
// would be lost.
BSTR* Bstr::put() {
  SysFreeString(s_);
  s_ = nullptr;
  return &s_;
}
// The length comes from the stored header, so zeros inside the text stay in the view.
std::u16string_view Bstr::view() const { return s_ ? std::u16string_view(s_, SysStringLen(s_)) : std::u16string_view(); }

}  // namespace zrt::com

ZRT_COM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (apartment.count > 0) {
    // A refusal leaves the count alone, so it must not be paired with CoUninitialize.
    if (apartment.model != model) return RPC_E_CHANGED_MODE;
    ++apartment.count;
    return S_FALSE;
  }
  apartment.count = 1;
  apartment.model = model;
  return S_OK;
}

ZRT_COM_API HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

ZRT_COM_API void CoUninitialize() {
  if (apartment.count > 0) --apartment.count;
}

ZRT_COM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                     LPVOID* ppv) {
  // Once this passes, *ppv is nulled before the other checks, so each refusal below leaves the
  // caller a null pointer.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  zrt::com::Factory factory = nullptr;
  if (dwClsContext & CLSCTX_INPROC_SERVER) {
    // The factory pointer is copied out and the lock ends with this block, so a factory may itself
    // create objects without deadlock.
    auto& t = classes();
    std::lock_guard g(t.lock);
    for (const auto& e : t.entries)
      if (IsEqualGUID(e.clsid, rclsid)) factory = e.factory;
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(riid, ppv);
}

// A zero size becomes one byte, so a null result means failure and not an empty request.
ZRT_COM_API LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
ZRT_COM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
ZRT_COM_API void CoTaskMemFree(LPVOID pv) { std::free(pv); }

// The block holds a byte count, the text and a closing zero, and the result points at the text.
// Six characters take 4 + 12 + 2 = 18 bytes, with 12 stored and the pointer 4 bytes in.
ZRT_COM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  const size_t bytes = size_t{ui} * sizeof(OLECHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<BYTE*>(std::malloc(kBstrHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const UINT stored = static_cast<UINT>(bytes);
  std::memcpy(block, &stored, sizeof stored);
  auto* text = reinterpret_cast<OLECHAR*>(block + kBstrHeader);
  if (strIn)
    std::memcpy(text, strIn, bytes);
  else
    std::memset(text, 0, bytes);
  text[ui] = 0;
  return text;
}

ZRT_COM_API BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(zrt::u16len(psz)));
}

// Steps back over the header to the start of the block, so the pointer must be one that
// SysAllocStringLen returned.
ZRT_COM_API void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<BYTE*>(bstrString) - kBstrHeader);
}

ZRT_COM_API UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  UINT bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<BYTE*>(bstr) - kBstrHeader, sizeof bytes);
  return bytes;
}

ZRT_COM_API UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// Overwrites without freeing. A variant that still holds a string or an object needs VariantClear
// instead.
ZRT_COM_API void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  std::memset(pvarg, 0, sizeof *pvarg);
  pvarg->vt = VT_EMPTY;
}

ZRT_COM_API HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default: break;
  }
  // Emptied after the release, so clearing the same variant again releases nothing twice.
  VariantInit(pvarg);
  return S_OK;
}
