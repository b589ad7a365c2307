// The default value an object stands for: each link of a chain asked once,
// references balanced, and an object kept alive through its own call even
// when that call drops the caller's last reference to it.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/default_value.h"
#include "kel.h"
#include "tests/row_name.h"

namespace {

// An object whose default value is `value`. When `holder` is set, its call
// empties that Variant first, as a script's Default Property Get does that
// sets the variable holding its own object to Nothing.
class ValueObject final : public IDispatch {
public:
  explicit ValueObject(int* alive) : alive_(alive) {
    ++*alive_;
    VariantInit(&value);
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (--refs_ == 0) {
      VariantClear(&value);
      --*alive_;
      delete this;
      return 0;
    }
    return refs_;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    ++calls;
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (holder) VariantClear(holder);
    // Read after the holder is dropped: a freed object fails here under the
    // sanitizer build.
    if (failure != S_OK) return failure;
    return VariantCopy(result, &value);
  }

  VARIANT value;
  VARIANT* holder = nullptr;
  HRESULT failure = S_OK;
  int calls = 0;

private:
  int* alive_;
  ULONG refs_ = 1;
};

VARIANT dispatch_of(IDispatch* d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = d;
  return v;
}

std::wstring text_of(const VARIANT& v) { return v.vt == VT_BSTR ? std::wstring(v.bstrVal) : L"<not a text>"; }

TEST(DefaultValueOf, TextOfAnObjectLeavesItsReferencesAsTheyWere) {
  int alive = 0;
  auto* object = new ValueObject(&alive);
  object->value.vt = VT_BSTR;
  object->value.bstrVal = SysAllocString(L"1");
  VARIANT held = dispatch_of(object);
  _variant_t out;
  EXPECT_EQ(default_value_of(held, &out, invoke_default_value, nullptr), S_OK);
  EXPECT_EQ(text_of(out), L"1");
  EXPECT_EQ(object->calls, 1);
  VariantClear(&held);
  EXPECT_EQ(alive, 0) << "a reference taken for the call was kept";
}

TEST(DefaultValueOf, ObjectThatDropsItsLastHolderDuringItsCall) {
  int alive = 0;
  auto* object = new ValueObject(&alive);
  object->value.vt = VT_I4;
  object->value.lVal = 7;
  VARIANT held = dispatch_of(object);
  object->holder = &held;
  _variant_t out;
  EXPECT_EQ(default_value_of(held, &out, invoke_default_value, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 7);
  EXPECT_EQ(alive, 0);
}

TEST(DefaultValueOf, ChainOfObjectsEndsAtTheFirstValue) {
  int alive = 0;
  auto* outer = new ValueObject(&alive);
  auto* inner = new ValueObject(&alive);
  inner->value.vt = VT_BSTR;
  inner->value.bstrVal = SysAllocString(L"inner");
  outer->value = dispatch_of(inner);  // outer owns the only reference to inner
  VARIANT held = dispatch_of(outer);
  _variant_t out;
  EXPECT_EQ(default_value_of(held, &out, invoke_default_value, nullptr), S_OK);
  EXPECT_EQ(text_of(out), L"inner");
  VariantClear(&held);
  EXPECT_EQ(alive, 0);
}

TEST(DefaultValueOf, ReferenceResultIsReplacedByWhatItRefersTo) {
  int alive = 0;
  auto* object = new ValueObject(&alive);
  static double target = 2.5;
  object->value.vt = VT_R8 | VT_BYREF;
  object->value.pdblVal = &target;
  VARIANT held = dispatch_of(object);
  _variant_t out;
  EXPECT_EQ(default_value_of(held, &out, invoke_default_value, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 2.5);
  VariantClear(&held);
  EXPECT_EQ(alive, 0);
}

struct FailureRow {
  const char* name;
  bool in_chain;  // the failing object is the default value of another
};

class DefaultValueFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(DefaultValueFailure, GetterFailureIsReturnedAndNothingLeaks) {
  int alive = 0;
  auto* failing = new ValueObject(&alive);
  failing->failure = DISP_E_MEMBERNOTFOUND;
  IDispatch* first = failing;
  if (GetParam().in_chain) {
    auto* outer = new ValueObject(&alive);
    outer->value = dispatch_of(failing);
    first = outer;
  }
  VARIANT held = dispatch_of(first);
  _variant_t out;
  EXPECT_EQ(default_value_of(held, &out, invoke_default_value, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(failing->calls, 1);
  VariantClear(&held);
  EXPECT_EQ(alive, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, DefaultValueFailure,
                         testing::Values(FailureRow{"first_link", false}, FailureRow{"second_link", true}),
                         row_name);

TEST(DefaultValueOf, NoObjectIsLeftUntouched) {
  VARIANT nothing = dispatch_of(nullptr);
  _variant_t out(7L);
  EXPECT_EQ(default_value_of(nothing, &out, invoke_default_value, nullptr), S_FALSE);
  EXPECT_EQ(out.vt, VT_I4);
}

}  // namespace
