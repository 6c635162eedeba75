// Bidi: CLSID_BidiSpl and CLSID_BidiRequest, and the monitor's slot they reach.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "internal.h"
#include "port_opens.h"
#include "win/bidispl.h"
#include "zrt/com.h"
#include "zrt/text.h"

namespace zrt::spool {
namespace {

// What a monitor may answer at most for one request.
constexpr DWORD kMaxResponses = 1024;
// Counted in UTF-16 units for each text, not in bytes; longer text is cut here.
constexpr size_t kMaxResponseText = 32 * 1024;
// In bytes, 1 MiB for each blob; a longer blob is dropped whole, not cut.
constexpr DWORD kMaxResponseBlob = 1 << 20;

// Copies up to the terminator, the limit or nothing for a null pointer, so a monitor's
// unterminated text cannot be read without end.
std::u16string bounded_text(const WCHAR* text) {
  std::u16string out;
  for (size_t i = 0; text && text[i] && i < kMaxResponseText; ++i) out.push_back(text[i]);
  return out;
}

// One entry of a request's answer, held as copies so that it outlives the monitor's response
// container.
struct BidiOutput {
  std::u16string schema;
  DWORD type = BIDI_NULL;
  std::vector<BYTE> data;
};

// The bytes include the terminator: "ab" gives (2 + 1) * 2 = 6 bytes, the last two zero.
std::vector<BYTE> text_bytes(std::u16string_view text) {
  std::vector<BYTE> bytes((text.size() + 1) * sizeof(WCHAR), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(WCHAR));
  return bytes;
}

// These types use the string pointer of the data union, so both reading and freeing a response
// depend on this test.
bool is_text_type(DWORD type) { return type == BIDI_STRING || type == BIDI_TEXT || type == BIDI_ENUM; }

// Flattens the union member chosen by the type into bytes. A blob with a null pointer or over the
// limit gives no bytes, yet its entry still appears among the outputs with its type.
std::vector<BYTE> response_bytes(const BIDI_DATA& d) {
  if (is_text_type(d.dwBidiType)) return text_bytes(bounded_text(d.u.sData));
  if (d.dwBidiType == BIDI_BLOB) {
    if (!d.u.biData.pData || d.u.biData.cbBuf > kMaxResponseBlob) return {};
    return std::vector<BYTE>(d.u.biData.pData, d.u.biData.pData + d.u.biData.cbBuf);
  }
  if (d.dwBidiType == BIDI_NULL) return {};
  std::vector<BYTE> bytes(sizeof(LONG));
  std::memcpy(bytes.data(), &d.u.iData, sizeof(LONG));  // INT, BOOL and FLOAT share the word
  return bytes;
}

// Holds one schema with its input, and after a send the result and outputs. BidiSpl reads the
// input through container() and stores the outcome through answer(); the COM getters then serve
// copies of it.
class BidiRequest final : public zrt::com::Unknown<IBidiRequest> {
 public:
  HRESULT SetSchema(LPCWSTR pszSchema) override {
    if (!pszSchema) return E_POINTER;
    schema_ = pszSchema;
    return S_OK;
  }
  HRESULT SetInputData(DWORD dwType, const BYTE* pData, UINT uSize) override {
    if (dwType > BIDI_BLOB) return E_INVALIDARG;
    // A null pointer with size 0 is accepted and clears the input.
    if (!pData && uSize) return E_POINTER;
    input_type_ = dwType;
    input_.assign(pData, pData + uSize);
    return S_OK;
  }
  HRESULT GetResult(HRESULT* phr) override {
    if (!phr) return E_POINTER;
    *phr = result_;
    return S_OK;
  }
  HRESULT GetOutputData(DWORD dwIndex, LPWSTR* ppszSchema, DWORD* pdwType, BYTE** ppData, ULONG* uSize) override {
    if (!ppszSchema || !pdwType || !ppData || !uSize) return E_POINTER;
    *ppszSchema = nullptr;
    *ppData = nullptr;
    *uSize = 0;
    // Valid indexes run from 0 to GetEnumCount's total minus 1.
    if (dwIndex >= outputs_.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    const BidiOutput& out = outputs_[dwIndex];
    auto schema = text_bytes(out.schema);
    // Both blocks pass to the caller, who releases them with CoTaskMemFree. The out parameters are
    // set only once both exist, so a failure hands out nothing half filled.
    auto* s = static_cast<LPWSTR>(CoTaskMemAlloc(schema.size()));
    auto* d = static_cast<BYTE*>(CoTaskMemAlloc(out.data.size()));
    if (!s || !d) {
      CoTaskMemFree(s);
      CoTaskMemFree(d);
      return E_OUTOFMEMORY;
    }
    std::memcpy(s, schema.data(), schema.size());
    if (!out.data.empty()) std::memcpy(d, out.data.data(), out.data.size());
    *ppszSchema = s;
    *pdwType = out.type;
    *ppData = d;
    *uSize = static_cast<ULONG>(out.data.size());
    return S_OK;
  }
  HRESULT GetEnumCount(DWORD* pdwTotal) override {
    if (!pdwTotal) return E_POINTER;
    *pdwTotal = static_cast<DWORD>(outputs_.size());
    return S_OK;
  }

  // The request as the monitor sees it; `text` keeps the strings it points to.
  BIDI_REQUEST_CONTAINER container(std::u16string& schema, std::u16string& text) const {
    BIDI_REQUEST_CONTAINER c{};
    c.Version = 1;
    c.Count = 1;
    schema = schema_;
    c.aData[0].pSchema = schema.data();
    c.aData[0].data.dwBidiType = input_type_;
    if (is_text_type(input_type_)) {
      // The copy into a string guarantees a terminator even when the input had none. An odd last
      // byte is dropped: 5 bytes give 2 units.
      text.assign(reinterpret_cast<const WCHAR*>(input_.data()), input_.size() / sizeof(WCHAR));
      c.aData[0].data.u.sData = text.data();
    } else if (input_type_ == BIDI_BLOB) {
      // Points straight into this request's input, so the request must stay alive and unchanged
      // while the container is in use.
      c.aData[0].data.u.biData = {static_cast<DWORD>(input_.size()), const_cast<BYTE*>(input_.data())};
    } else if (!input_.empty()) {
      // Takes at most one LONG: 6 bytes of input give the first 4, and 2 bytes leave the rest zero
      // from the container's initialization.
      std::memcpy(&c.aData[0].data.u.iData, input_.data(), std::min(input_.size(), sizeof(LONG)));
    }
    return c;
  }
  // Replaces the previous outcome completely, so a request can be sent again without old outputs
  // showing through.
  void answer(HRESULT result, std::vector<BidiOutput> outputs) {
    result_ = result;
    outputs_ = std::move(outputs);
  }

 private:
  bool implements(REFIID iid) const override { return IsEqualGUID(iid, IID_IBidiRequest); }
  std::u16string schema_;
  DWORD input_type_ = BIDI_NULL;
  std::vector<BYTE> input_;
  HRESULT result_ = E_UNEXPECTED;  // not sent
  std::vector<BidiOutput> outputs_;
};

// Copies the successful entries and skips the failed ones, keeping the first failure's code. With
// results 0, 5, 0 it returns two outputs and sets first_error to 5; output 1 is then the monitor's
// entry 2, so output indexes need not match the monitor's.
std::vector<BidiOutput> read_response(const BIDI_RESPONSE_CONTAINER& r, DWORD& first_error) {
  std::vector<BidiOutput> outputs;
  const BIDI_RESPONSE_DATA* entries = r.aData;  // Count entries follow the header
  for (DWORD i = 0; i < std::min(r.Count, kMaxResponses); ++i) {
    const BIDI_RESPONSE_DATA& d = entries[i];
    if (d.dwResult != ERROR_SUCCESS) {
      if (!first_error) first_error = d.dwResult;
      continue;
    }
    outputs.push_back({bounded_text(d.pSchema), d.data.dwBidiType, response_bytes(d.data)});
  }
  return outputs;
}

// Binds to a printer by name and sends requests to the monitor of that printer's port. A null
// printer_ means unbound, which both SendRecv and UnbindDevice check.
class BidiSpl final : public zrt::com::Unknown<IBidiSpl> {
 public:
  ~BidiSpl() override { UnbindDevice(); }

  HRESULT BindDevice(LPCWSTR pszDeviceName, DWORD dwAccess) override {
    if (!pszDeviceName) return E_POINTER;
    if (dwAccess != BIDI_ACCESS_ADMINISTRATOR && dwAccess != BIDI_ACCESS_USER) return E_INVALIDARG;
    // The old binding goes before the new open, so a failed bind leaves the object unbound rather
    // than on the earlier printer.
    UnbindDevice();
    std::u16string name = pszDeviceName;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr,
                               dwAccess == BIDI_ACCESS_ADMINISTRATOR ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_USE};
    if (!OpenPrinterW(name.data(), &printer_, &defaults)) {
      printer_ = nullptr;
      return HRESULT_FROM_WIN32(GetLastError());
    }
    access_ = dwAccess;
    return S_OK;
  }
  HRESULT UnbindDevice() override {
    if (!printer_) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    ClosePrinter(printer_);
    printer_ = nullptr;
    return S_OK;
  }
  HRESULT SendRecv(LPCWSTR pszAction, IBidiRequest* pRequest) override {
    if (!pszAction || !pRequest) return E_POINTER;
    // Sending needs container() and answer(), which are not part of IBidiRequest, so another
    // implementation of the interface is refused.
    auto* request = dynamic_cast<BidiRequest*>(pRequest);
    if (!request) return E_INVALIDARG;
    if (!printer_) {
      // The request records the error too, so GetResult agrees with the return value and earlier
      // outputs are gone.
      request->answer(E_HANDLE, {});
      return E_HANDLE;
    }
    std::vector<BidiOutput> outputs;
    const DWORD error = exchange(pszAction, *request, outputs);
    // An error counts only when there are no outputs: one good entry beside a failed one gives
    // S_OK, while failed entries alone give the first one's error.
    const HRESULT result = outputs.empty() && error ? HRESULT_FROM_WIN32(error) : S_OK;
    request->answer(result, std::move(outputs));
    return result;
  }

 private:
  bool implements(REFIID iid) const override { return IsEqualGUID(iid, IID_IBidiSpl); }

  // The monitor's answer to one request: a Windows error code.
  DWORD exchange(LPCWSTR action, const BidiRequest& request, std::vector<BidiOutput>& outputs) {
    // The port is looked up at each send and not kept from the bind, so the printer's record at
    // that moment decides which monitor answers.
    auto handle = printer_handle(printer_);
    auto printer = handle ? load_printer(handle->name) : std::nullopt;
    if (!printer) return ERROR_INVALID_PRINTER_NAME;
    auto monitor = monitor_for_port(printer->port);
    if (!monitor) return ERROR_UNKNOWN_PORT;
    // The offset is tested before the function pointer is read, so the order of the two conditions
    // matters.
    if (!monitor->has(offsetof(MONITOR2, pfnSendRecvBidiDataFromPort)) || !monitor->table->pfnSendRecvBidiDataFromPort)
      return ERROR_NOT_SUPPORTED;
    const SharedPort port(monitor, printer->port);
    // A failed open that left no error code still has to return a nonzero one, or SendRecv would
    // take it for success.
    if (!port.handle()) return GetLastError() ? GetLastError() : ERROR_UNKNOWN_PORT;
    // Declared here because the container points into their buffers, which must last through the
    // monitor's call.
    std::u16string schema, text;
    BIDI_REQUEST_CONTAINER container = request.container(schema, text);
    void* response = nullptr;
    DWORD rc = monitor->table->pfnSendRecvBidiDataFromPort(port.handle(), access_, action, &container, &response);
    auto* answer = static_cast<PBIDI_RESPONSE_CONTAINER>(response);
    // rc is passed as first_error: it is zero on entry and ends as the first failed entry's code,
    // if there is one.
    if (rc == ERROR_SUCCESS && answer) outputs = read_response(*answer, rc);
    // Freed even when the call failed. The outputs are already copies, and the monitor must have
    // allocated the container and its contents with the Router functions below.
    if (answer) RouterFreeBidiResponseContainer(answer);
    return rc;
  }

  HANDLE printer_ = nullptr;
  DWORD access_ = 0;
};

HRESULT create_bidi_spl(REFIID iid, void** out) { return zrt::com::hand_out(new BidiSpl, iid, out); }
HRESULT create_bidi_request(REFIID iid, void** out) { return zrt::com::hand_out(new BidiRequest, iid, out); }

// These objects are constructed during static initialization, which ties each CLSID to its create
// function before clients ask for it.
const zrt::com::ClassRegistration bidi_spl_class(CLSID_BidiSpl, create_bidi_spl);
const zrt::com::ClassRegistration bidi_request_class(CLSID_BidiRequest, create_bidi_request);

}  // namespace
}  // namespace zrt::spool

ZRT_API PBIDI_RESPONSE_CONTAINER RouterAllocBidiResponseContainer(DWORD Count) {
  if (Count == 0 || Count > zrt::spool::kMaxResponses) return nullptr;
  // The structure already contains one entry, so the size is counted from the offset of aData:
  // Count 3 gives the header plus exactly three entries.
  const size_t bytes = offsetof(BIDI_RESPONSE_CONTAINER, aData) + size_t{Count} * sizeof(BIDI_RESPONSE_DATA);
  // Zeroed memory leaves the pointers null, so a container filled only in part can still be freed.
  auto* c = static_cast<PBIDI_RESPONSE_CONTAINER>(std::calloc(1, bytes));
  if (!c) return nullptr;
  c->Version = 1;
  c->Count = Count;
  return c;
}

// A request for 0 bytes still allocates one, so null means only that memory ran out.
ZRT_API LPVOID RouterAllocBidiMem(size_t NumBytes) { return std::calloc(1, NumBytes ? NumBytes : 1); }

ZRT_API void RouterFreeBidiMem(LPVOID pMemPointer) { std::free(pMemPointer); }

// Frees the strings and blobs of each entry, then the container, so the caller must not free them
// separately. Count must still match the allocated entries.
ZRT_API DWORD RouterFreeBidiResponseContainer(PBIDI_RESPONSE_CONTAINER pData) {
  if (!pData) return ERROR_INVALID_PARAMETER;
  BIDI_RESPONSE_DATA* entries = pData->aData;
  for (DWORD i = 0; i < pData->Count; ++i) {
    BIDI_RESPONSE_DATA& d = entries[i];
    RouterFreeBidiMem(d.pSchema);
    // The type tells whether the union holds a pointer; a number stored there must not reach free.
    if (zrt::spool::is_text_type(d.data.dwBidiType)) RouterFreeBidiMem(d.data.u.sData);
    if (d.data.dwBidiType == BIDI_BLOB) RouterFreeBidiMem(d.data.u.biData.pData);
  }
  std::free(pData);
  return ERROR_SUCCESS;
}
