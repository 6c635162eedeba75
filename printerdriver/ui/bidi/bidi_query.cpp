// BidiEnumSchema and BidiGetValue: the printer's bidi channel through the spooler.
#include <algorithm>
#include <cstring>
#include <span>

#include "bidi_values.h"
#include "bidi_xml.h"
#include "cpd/text_copy.h"
#include "win/bidispl.h"

namespace cpdui {
namespace {

using zrt::com::Ref;

// One output of a sent request, its CoTaskMem blocks freed when it goes.
class BidiOutput {
 public:
  BidiOutput() = default;
  ~BidiOutput() {
    CoTaskMemFree(schema_);
    CoTaskMemFree(data_);
  }
  BidiOutput(const BidiOutput&) = delete;
  BidiOutput& operator=(const BidiOutput&) = delete;

  // The call overwrites both pointers without freeing what they held, so each object takes one
  // Read; BidiEnumSchema makes a new one for every index.
  bool Read(IBidiRequest& request, DWORD index) {
    return SUCCEEDED(request.GetOutputData(index, &schema_, &type_, &data_, &size_));
  }
  DWORD Type() const { return type_; }
  // The data as text: its characters up to the first zero.
  std::u16string_view Text() const {
    // size_ counts bytes, so an odd last byte is dropped: 7 bytes give at most 3 characters.
    return cpd::BoundedText(reinterpret_cast<const WCHAR*>(data_), size_ / sizeof(WCHAR));
  }
  std::span<const BYTE> Bytes() const { return {data_, data_ ? size_ : 0}; }

 private:
  LPWSTR schema_ = nullptr;
  DWORD type_ = BIDI_NULL;
  BYTE* data_ = nullptr;
  ULONG size_ = 0;
};

// The printer's bidi object, bound for administration, and one request sent
// through it; released (the object unbound first) when it goes.
class BidiExchange {
 public:
  // A failed step just returns and leaves sent_ false; Count then gives 0 and Read false, which is
  // how callers learn of it.
  BidiExchange(const WCHAR* printerName, const WCHAR* schema, const WCHAR* action) {
    if (!printerName ||
        FAILED(CoCreateInstance(CLSID_BidiSpl, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiSpl, spl_.put_void())))
      return;
    if (FAILED(spl_->BindDevice(printerName, BIDI_ACCESS_ADMINISTRATOR))) {
      spl_.reset();
      return;
    }
    bound_ = true;
    if (FAILED(CoCreateInstance(CLSID_BidiRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IBidiRequest,
                                request_.put_void())) ||
        FAILED(request_->SetSchema(schema)))
      return;
    HRESULT result = E_FAIL;
    // Three things must succeed: the exchange itself, fetching the request's result, and that
    // result, which starts as E_FAIL.
    sent_ = SUCCEEDED(spl_->SendRecv(action, request_.get())) && SUCCEEDED(request_->GetResult(&result)) &&
            SUCCEEDED(result);
  }
  ~BidiExchange() {
    // Members are released only after this body has run, so the request is dropped by hand to go
    // before the unbinding.
    request_.reset();
    if (bound_) spl_->UnbindDevice();
  }
  BidiExchange(const BidiExchange&) = delete;
  BidiExchange& operator=(const BidiExchange&) = delete;

  DWORD Count() const {
    DWORD count = 0;
    if (!sent_ || FAILED(request_->GetEnumCount(&count))) return 0;
    return count;
  }
  bool Read(DWORD index, BidiOutput& output) const { return sent_ && output.Read(*request_.get(), index); }

 private:
  Ref<IBidiSpl> spl_;
  Ref<IBidiRequest> request_;
  bool bound_ = false;
  bool sent_ = false;
};

}  // namespace

int BidiEnumSchema(const WCHAR* printerName, BidiValue* slots, int slotCount) {
  // Declared before the exchange, so it is destroyed after it and COM outlives the interfaces.
  ComApartment com;
  if (!com.Usable()) return 0;
  const BidiExchange exchange(printerName, u"", BIDI_ACTION_ENUM_SCHEMA);
  const DWORD total = exchange.Count();
  if (!slots) return static_cast<int>(std::min<DWORD>(total, INT32_MAX));
  int read = 0;
  for (DWORD i = 0; i < total && read < slotCount; ++i) {
    BidiOutput output;
    // Stopping at the first failure keeps the filled slots contiguous, from 0 to read - 1. A zero
    // or negative slotCount reads none.
    if (!exchange.Read(i, output)) break;
    cpd::CopyBoundedText(output.Text(), kBidiSchemaChars - 1, slots[read].SchemaPath);
    ++read;
  }
  return read;
}

BOOL BidiGetValue(const WCHAR* printerName, BidiValue& value) {
  ComApartment com;
  if (!com.Usable()) return FALSE;
  const BidiExchange exchange(printerName, value.SchemaPath, BIDI_ACTION_GET);
  BidiOutput output;
  if (exchange.Count() == 0 || !exchange.Read(0, output)) return FALSE;
  // Stored before the data is checked, so a FALSE from here on still leaves the reported type in
  // the record; the earlier returns leave the record untouched.
  value.Type = output.Type();
  const auto bytes = output.Bytes();
  switch (value.Type) {
    case BIDI_INT:
    case BIDI_FLOAT:
    case BIDI_BOOL:
      if (bytes.size() < sizeof value.Number) return FALSE;
      // The four bytes are copied unconverted: a float 1.0 is stored as 0x3F800000.
      std::memcpy(&value.Number, bytes.data(), sizeof value.Number);
      return TRUE;
    case BIDI_STRING:
    case BIDI_TEXT: cpd::CopyBoundedText(output.Text(), kBidiTextChars - 1, value.Value.Text); return TRUE;
    case BIDI_ENUM:
    case BIDI_BLOB:
      // Longer data is cut to the array: 600 bytes are stored as 520. The result is FALSE although
      // Raw and RawSize are filled, so a caller wanting them looks at Type.
      value.RawSize = static_cast<DWORD>(std::min(bytes.size(), kBidiRawBytes));
      if (value.RawSize) std::memcpy(value.Value.Raw, bytes.data(), value.RawSize);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace cpdui
