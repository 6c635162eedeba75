/*
 * Checks apartment counting, class lookup, reference counts and the task memory, BSTR and VARIANT
 * functions. A small counted object is offered through a registration and made through
 * CoCreateInstance, and a global count of live objects shows whether each path lets go of what it
 * made. Since an apartment belongs to a thread, the cases that need one run on fresh threads,
 * which are joined before the test goes on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win/msxml.h"
#include "zrt/com.h"

namespace {

constexpr CLSID kCounterClass = {0x1f00c0de, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kUnknownIid = {0x1f00c0de, 0x0001, 0x0002, {8, 7, 6, 5, 4, 3, 2, 1}};

// A plain int is enough, because a thread that changes it is joined before another one reads it.
int live_objects = 0;

struct Counter : zrt::com::Unknown<IUnknown> {
  Counter() { ++live_objects; }
  ~Counter() override { --live_objects; }
  // Refuses every interface, which leaves IUnknown, the one that QueryInterface accepts without
  // asking here.
  bool implements(REFIID) const override { return false; }
};

HRESULT create_counter(REFIID iid, void** out) { return zrt::com::hand_out(new Counter, iid, out); }

// Runs `body` on a thread of its own, so each case starts without an apartment.
template <class Body>
void on_new_thread(Body body) {
  // Waits for the body to end. An ASSERT that fails inside the body leaves only the body, not the
  // test that started it.
  std::thread(body).join();
}

TEST(Apartments, InitialisePerThreadWithItsModel) {
  on_new_thread([] {
    // The count goes to 1, then 2, and the refused third call leaves it at 2. The two
    // CoUninitialize calls further down bring it to 1 and then 0.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Another thread has an apartment of its own.
    on_new_thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); CoUninitialize(); });
    CoUninitialize();
    // One initialisation is still open: objects can still be made.
    zrt::com::Ref<IUnknown> doc;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, doc.put_void()), S_OK);
    CoUninitialize();
    // A failed initialisation opened nothing.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, doc.put_void()),
              CO_E_NOTINITIALIZED);
    // With the count back at zero, the thread may take the model that was refused before.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
  });
}

TEST(Classes, OnlyRegisteredInProcessClassesAreMade) {
  on_new_thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Starts as a non-null value, so the null check below proves that the failed call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    {
      // The class can be made only inside this block; the lookup after it fails again.
      zrt::com::ClassRegistration registration(kCounterClass, create_counter);
      zrt::com::Ref<IUnknown> a;
      ASSERT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, a.put_void()), S_OK);
      EXPECT_EQ(live_objects, 1);
      EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
      // Refused before the class is looked up, so no second object is made.
      EXPECT_EQ(CoCreateInstance(kCounterClass, a.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
                CLASS_E_NOAGGREGATION);
      // An interface the object lacks: nothing handed out, nothing left behind.
      EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, kUnknownIid, &out), E_NOINTERFACE);
      // hand_out made a second Counter, QueryInterface refused it, and dropping the creation
      // reference deleted it, so the live count is back at 1.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(live_objects, 1);
      EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

      // References: the object goes with the last one.
      IUnknown* second = nullptr;
      // `a` holds one reference and this adds a second. AddRef makes 3, the two releases leave 2
      // and then 1, and resetting `a` deletes the object.
      ASSERT_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
      EXPECT_EQ(second->AddRef(), 3u);
      EXPECT_EQ(second->Release(), 2u);
      EXPECT_EQ(second->Release(), 1u);
      a.reset();
      EXPECT_EQ(live_objects, 0);
    }
    EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

TEST(Memory, TaskMemoryAndStrings) {
  // Even a request for zero bytes gives a block that has to be freed.
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);

  // Six characters of two bytes each; the closing zero at index 6 is outside both lengths.
  BSTR s = SysAllocString(u"Tray\u00e91");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 6u);
  EXPECT_EQ(SysStringByteLen(s), 12u);
  EXPECT_EQ(s[6], u'\0');
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  // A length counts embedded zeros; a null source gives zeros.
  BSTR z = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  EXPECT_EQ(z[2], u'b');
  SysFreeString(z);
  // The contents are defined even without a source, so the caller can fill the string in
  // afterwards.
  BSTR blank = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(blank[0], 0);
  EXPECT_EQ(SysStringLen(blank), 2u);
  SysFreeString(blank);
}

TEST(Memory, VariantClearFreesWhatItHolds) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"value");
  EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer reports a leak otherwise
  EXPECT_EQ(v.vt, VT_EMPTY);

  on_new_thread([] {
    zrt::com::ClassRegistration registration(kCounterClass, create_counter);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    VARIANT u;
    VariantInit(&u);
    u.vt = VT_UNKNOWN;
    // The variant takes over the one reference that creation hands out, so VariantClear alone must
    // bring the live count to zero.
    ASSERT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&u.punkVal)),
              S_OK);
    EXPECT_EQ(live_objects, 1);
    VariantClear(&u);
    EXPECT_EQ(live_objects, 0);
    CoUninitialize();
  });
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
