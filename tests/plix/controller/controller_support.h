// What the page controller's tests share: the controller made in the
// context of a page of stand-ins, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/plix/classes.h"
#include "engine_host/engine_host.h"
#include "kel/keldb.h"
#include "plix/controller/asp_fakes.h"

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace plix_test {

using namespace plix;
using Log = std::vector<std::wstring>;

inline constexpr const char* kDictionaryFile = "{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}.dylib";
inline constexpr const char* kCommandFile = "{B250EB07-2332-4C6D-B50D-357641DEAA0D}.dylib";

// The dictionary library and the stand-in Command, in the test's registry.
inline void register_libraries() {
  ASSERT_TRUE(engine_host::register_component_files(
      HALV_OUT, {kDictionaryFile, "{61A133A0-72B9-4769-ACF4-78FA65F255C8}.dylib"}));
  ASSERT_TRUE(engine_host::register_component_files(FAKE_KELDB_DIR, {kCommandFile}));
}

// One page controller made the way a page makes it: in the context of the
// page whose objects are published.
struct Controller {
  IPlix* p = nullptr;
  Controller() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(&CLSID_Plix, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPlix, reinterpret_cast<void**>(&p)), S_OK);
    factory->Release();
  }
  ~Controller() {
    if (p) p->Release();
  }
  // A script object that lives as long as the controller that holds it.
  RecordingScript& script(const std::wstring& tag, Log* log) {
    scripts_.push_back(std::make_unique<RecordingScript>(tag, log));
    return *scripts_.back();
  }
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  GIPlixImpl* impl() const { return static_cast<PlixObject*>(p); }
  void add(RecordingScript& script) { EXPECT_EQ(p->AddScript(&script), S_OK); }
  HRESULT render(const std::wstring& text) { return p->ProcessTemplate(_bstr_t(text.c_str()).GetBSTR()); }
  std::wstring text(HRESULT (IPlix::*get)(BSTR*)) {
    BSTR value = nullptr;
    EXPECT_EQ((p->*get)(&value), S_OK);
    std::wstring out = value ? value : L"";
    SysFreeString(value);
    return out;
  }
  bool flag(HRESULT (IPlix::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 0;
    EXPECT_EQ((p->*get)(&value), S_OK);
    return value == VARIANT_TRUE;
  }

private:
  std::vector<std::unique_ptr<RecordingScript>> scripts_;
};

// The controller a handler is called with: its first argument.
inline IPlix* controller_of(DISPPARAMS* params) { return static_cast<IPlix*>(params->rgvarg[1].pdispVal); }

inline std::wstring last_error() { return last_reported_error().description; }

// Stores an item in a dictionary the controller hands out (View, Bag).
inline void store(IDispatch* dictionary, const std::wstring& key, const _variant_t& value) {
  IDictionaryObject* d = nullptr;
  ASSERT_EQ(dictionary->QueryInterface(IID_IDictionaryObject, reinterpret_cast<void**>(&d)), S_OK);
  _variant_t k(key.c_str()), v(value);
  EXPECT_EQ(d->StoreItem(&k, &v), S_OK);
  d->Release();
}

inline void store_in(IPlix* p, HRESULT (IPlix::*get)(IDispatch**), const std::wstring& key,
                     const _variant_t& value) {
  IDispatch* dictionary = nullptr;
  ASSERT_EQ((p->*get)(&dictionary), S_OK);
  store(dictionary, key, value);
  dictionary->Release();
}

class PlixController : public testing::Test {
protected:
  static void SetUpTestSuite() { register_libraries(); }
  void SetUp() override { last_reported_error() = {}; }
};

inline RecordingScript::Member answer(_variant_t value) {
  RecordingScript::Member m;
  m.value = value;
  return m;
}

inline RecordingScript::Member failing(HRESULT hr) {
  RecordingScript::Member m;
  m.failure = hr;
  return m;
}

}  // namespace plix_test
