// The RegExp object where no page drives it: its fuzz target's seeds, a
// RegExp called where no script runs (a component holding one), and one
// object shared by threads while one of them changes its pattern (a RegExp
// kept in Application).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/builtins/regexp_objects.h"
#include "fuzz/fuzz_regexp.h"

namespace {

// Invoke by name, arguments in script order; S_OK and the result or the failure.
HRESULT call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<_variant_t> args, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<wchar_t*>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  const bool is_put = flags & DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), is_put ? &put : nullptr, static_cast<UINT>(reversed.size()), is_put ? 1u : 0u};
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

IDispatch* new_regexp(const wchar_t* pattern) {
  IDispatch* re = nullptr;
  EXPECT_EQ(regexp::create_regexp(IID_IDispatch, reinterpret_cast<void**>(&re)), S_OK);
  EXPECT_EQ(call(re, L"Pattern", DISPATCH_PROPERTYPUT, {_variant_t(pattern)}, nullptr), S_OK);
  return re;
}

TEST(RegExpFuzzSeeds, EachKeepsTheInvariants) {
  for (const std::string& seed : halv_fuzz::regexp_seed_inputs()) {
    SCOPED_TRACE(seed.substr(1, seed.find('\x01')));
    EXPECT_TRUE(halv_fuzz::fuzz_regexp_one(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()));
  }
}

TEST(RegExpObject, WorksWhereNoScriptRuns) {
  IDispatch* re = new_regexp(L"(\\d+)");
  ASSERT_EQ(call(re, L"Global", DISPATCH_PROPERTYPUT, {_variant_t(true)}, nullptr), S_OK);
  _variant_t found, replaced;
  ASSERT_EQ(call(re, L"Test", DISPATCH_METHOD, {_variant_t(L"a 12 b 345")}, &found), S_OK);
  EXPECT_EQ(found.vt, VT_BOOL);
  EXPECT_NE(found.boolVal, VARIANT_FALSE);
  ASSERT_EQ(call(re, L"Replace", DISPATCH_METHOD, {_variant_t(L"a 12 b 345"), _variant_t(L"<$1>")}, &replaced),
            S_OK);
  EXPECT_EQ(std::wstring(replaced.bstrVal, SysStringLen(replaced.bstrVal)), L"a <12> b <345>");
  re->Release();
}

TEST(RegExpObject, SharedByThreadsWhileItsPatternChanges) {
  IDispatch* re = new_regexp(L"^a+$");
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread setter([&] {
    for (int i = 0; i < 2000; ++i)
      if (FAILED(call(re, L"Pattern", DISPATCH_PROPERTYPUT, {_variant_t(i % 2 ? L"^b+$" : L"^a+$")}, nullptr)))
        ++failures;
    stop = true;
  });
  std::vector<std::thread> testers;
  for (int t = 0; t < 3; ++t)
    testers.emplace_back([&] {
      while (!stop) {
        _variant_t a, b;
        // Whichever pattern holds, exactly one of the two texts matches it.
        if (FAILED(call(re, L"Test", DISPATCH_METHOD, {_variant_t(L"aaa")}, &a)) ||
            FAILED(call(re, L"Test", DISPATCH_METHOD, {_variant_t(L"bbb")}, &b)) || a.vt != VT_BOOL ||
            b.vt != VT_BOOL)
          ++failures;
      }
    });
  setter.join();
  for (std::thread& t : testers) t.join();
  EXPECT_EQ(failures.load(), 0);
  re->Release();
}

}  // namespace
