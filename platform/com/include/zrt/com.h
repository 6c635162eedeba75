// The platform's side of COM: how a platform library offers an in-process
// class, and the reference counting its objects share.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "win/objbase.h"

#define ZRT_COM_CPP_API __attribute__((visibility("default")))

namespace zrt::com {

// Makes a new object of the class and asks it for `iid` (one reference).
using Factory = HRESULT (*)(REFIID iid, void** out);

// Offers a class to CoCreateInstance while the registration lives; a library
// keeps one at file scope for each class it implements.
class ZRT_COM_CPP_API ClassRegistration {
 public:
  ClassRegistration(REFCLSID clsid, Factory factory);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  CLSID clsid_;
};

// IUnknown for an object that implements `Interface` (and the interfaces it
// derives from, which `implements` names). The object deletes itself with
// its last reference.
template <class Interface>
class Unknown : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !implements(iid)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Unknown() = default;
  virtual ~Unknown() = default;
  virtual bool implements(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

// Hands a new object to a factory's caller: QueryInterface, then drops the
// creation reference.
template <class Object>
HRESULT hand_out(Object* object, REFIID iid, void** out) {
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// A held interface pointer, released when it goes.
template <class Interface>
class Ref {
 public:
  Ref() = default;
  explicit Ref(Interface* p) : p_(p) {}  // takes over one reference
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter; what was held is released first.
  Interface** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  Interface* p_ = nullptr;
};

// A BSTR owned until it goes.
class ZRT_COM_CPP_API Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text);
  ~Bstr();
  Bstr(Bstr&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
  Bstr& operator=(Bstr&& other) noexcept;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return s_; }
  BSTR* put();
  std::u16string_view view() const;

 private:
  BSTR s_ = nullptr;
};

}  // namespace zrt::com
