// The built-ins as the interpreter reaches them: through the library object's
// GetIDsOfNames and Invoke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/builtins/vbscript_library.h"
#include "tests/engine_builtins/builtin_harness.h"

using namespace builtin_test;

namespace {

class LibraryDispatch : public testing::Test {
protected:
  DISPID id_of(const wchar_t* name) {
    DISPID id = -1;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_TRUE(SUCCEEDED(lib_.GetIDsOfNames(IID_NULL, names, 1, 0, &id))) << name;
    return id;
  }
  HRESULT invoke(const wchar_t* name, std::vector<_variant_t> args, _variant_t* result) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                         0};
    return lib_.Invoke(id_of(name), IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  }
  VBScript lib_;
};

TEST_F(LibraryDispatch, EveryFunctionIsBound) {
  // No function id is left to the "not written yet" answer; the nine
  // name-only functions are bound to the function that reports them.
  for (DISPID id = kFirstBuiltinFunction; id < kBuiltinIds; ++id) {
    EXPECT_NE(builtin_function(id), nullptr) << id;
  }
}

TEST_F(LibraryDispatch, CallsReachTheFunctionsWithTheLibrarysState) {
  _variant_t r;
  ASSERT_EQ(invoke(L"len", {text(L"abcd")}, &r), S_OK);
  EXPECT_TRUE(same(r, i8(4)));
  r.Clear();
  ASSERT_EQ(invoke(L"RND", {i8(0)}, &r), S_OK);
  EXPECT_TRUE(same(r, r8(0.7868209548678019)));
  r.Clear();
  ASSERT_EQ(invoke(L"Rnd", {}, &r), S_OK);
  EXPECT_TRUE(same(r, r8(0.2504803406880286)));
  r.Clear();
  EXPECT_EQ(invoke(L"Eval", {text(L"1")}, &r), E_NOTIMPL);  // no script attached
  ASSERT_EQ(invoke(L"Split", {text(L"a b")}, &r), S_OK);
  EXPECT_TRUE(same(r, array({text(L"a"), text(L"b")})));
  r.Clear();
  // A call without a result place still runs safely.
  std::vector<VARIANT> args = {text(L"x").Detach()};
  DISPPARAMS params = {args.data(), nullptr, 1, 0};
  EXPECT_EQ(lib_.Invoke(id_of(L"UCase"), IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  VariantClear(&args[0]);
}

}  // namespace
