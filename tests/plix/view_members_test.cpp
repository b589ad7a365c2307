// View with a key, assigning to View with a key, and SetView reach the page
// controller's View dictionary through the dictionary interface.
#include <gtest/gtest.h>

#include <map>

#include "components/plix/classes.h"
#include "plix/fake_sinks.h"

namespace {

using namespace plix;
using namespace plix_test;

// Pulls Impl out of GDualImplForPool<Impl, Iface>, so ControllerImpl is the class behind
// PlixObject and can be built here without the pool.
template <class T>
struct impl_of;
template <class Impl, class Iface>
struct impl_of<GDualImplForPool<Impl, Iface>> {
  using type = Impl;
};
using ControllerImpl = impl_of<PlixObject>::type;

// A View dictionary that keeps texts under text keys.
class FakeView final : public Counted<IDispatch, IDictionaryObject> {
public:
  // IDictionaryObject is offered only while answers_dictionary is set, so a test can make a View
  // that is not a dictionary.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IDictionaryObject && answers_dictionary)
      *ppv = static_cast<IDictionaryObject*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // A missing key leaves value untouched and still succeeds; the key is read as text.
  HRESULT ReadItem(VARIANT* key, VARIANT* value) override {
    auto it = items.find(key->bstrVal);
    if (it == items.end()) return S_OK;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(it->second.c_str());
    return S_OK;
  }
  HRESULT StoreItem(VARIANT* key, VARIANT* value) override {
    // Only text keys and values are stored.
    if (key->vt != VT_BSTR || value->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    items[key->bstrVal] = value->bstrVal;
    return S_OK;
  }
  // Everything except QueryInterface, ReadItem and StoreItem answers E_NOTIMPL.
  HRESULT GetCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetKeys(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetItems(VARIANT*) override { return E_NOTIMPL; }
  HRESULT AddItem(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT RemoveAll() override { return E_NOTIMPL; }
  HRESULT HasItem(VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ShareAcrossRuns() override { return E_NOTIMPL; }
  HRESULT Unused12() override { return E_NOTIMPL; }
  HRESULT RemoveItem(VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  std::map<std::wstring, std::wstring> items;
  bool answers_dictionary = true;
};

// Only get_View does real work. AddRef and Release return constants and never delete, so a stack
// controller can be handed out as IPlix.
class ViewController final : public ControllerImpl {
public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // The view goes out with a reference added even when view_failure is returned, and a null view
  // goes out as null.
  HRESULT get_View(IDispatch** out) override {
    *out = view;
    if (view) view->AddRef();
    return view_failure;
  }
  FakeView* view = nullptr;
  HRESULT view_failure = S_OK;
};

// Dispatch arguments run in reverse, so {key, value} becomes rgvarg {value, key}. A property put
// names rgvarg[0], the value, with DISPID_PROPERTYPUT.
HRESULT invoke(IPlix* p, DISPID id, WORD flags, std::vector<_variant_t> args, VARIANT* result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  return plix_type_info().Invoke(p, id, flags, &params, result, nullptr, nullptr);
}

// The dispatch ids that plix_type_info maps to View and SetView.
constexpr DISPID kView = 11, kSetView = 12;
// Both flags, as a caller passes for a get that may also be a call.
constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// View("a") = "1" and SetView("b", "2") both store through StoreItem, and View("b") reads back
// through ReadItem.
TEST(PlixView, KeysReadAndStoreThroughTheDictionary) {
  ViewController controller;
  controller.view = new FakeView();
  IPlix* p = &controller;
  EXPECT_EQ(invoke(p, kView, DISPATCH_PROPERTYPUT, {_variant_t(L"a"), _variant_t(L"1")}, nullptr), S_OK);
  EXPECT_EQ(invoke(p, kSetView, DISPATCH_METHOD, {_variant_t(L"b"), _variant_t(L"2")}, nullptr), S_OK);
  EXPECT_EQ(controller.view->items, (std::map<std::wstring, std::wstring>{{L"a", L"1"}, {L"b", L"2"}}));
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(invoke(p, kView, kCall, {_variant_t(L"b")}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(r.bstrVal), L"2");
  VariantClear(&r);
  // Without a key View is the dictionary itself.
  EXPECT_EQ(invoke(p, kView, kCall, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_DISPATCH);
  EXPECT_EQ(r.pdispVal, static_cast<IDispatch*>(controller.view));
  VariantClear(&r);
  // SetView needs a key and a value, and a put on View needs a key as well as the value, so one
  // argument is refused.
  EXPECT_EQ(invoke(p, kSetView, DISPATCH_METHOD, {_variant_t(L"c")}, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(p, kView, DISPATCH_PROPERTYPUT, {_variant_t(L"c")}, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(controller.view->refs, 1);  // every dictionary reference was let go
  controller.view->Release();
  // Cleared so the controller no longer holds the released view.
  controller.view = nullptr;
}

// A failing get_View is passed on unchanged. A successful one with a null view gives E_UNEXPECTED.
// A view that is not a dictionary gives E_NOINTERFACE.
TEST(PlixView, FailuresOfTheViewArePassedOn) {
  ViewController controller;
  IPlix* p = &controller;
  controller.view_failure = E_FAIL;
  EXPECT_EQ(invoke(p, kSetView, DISPATCH_METHOD, {_variant_t(L"a"), _variant_t(L"1")}, nullptr), E_FAIL);
  controller.view_failure = S_OK;
  EXPECT_EQ(invoke(p, kSetView, DISPATCH_METHOD, {_variant_t(L"a"), _variant_t(L"1")}, nullptr), E_UNEXPECTED);
  controller.view = new FakeView();
  controller.view->answers_dictionary = false;
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(invoke(p, kView, kCall, {_variant_t(L"a")}, &r), E_NOINTERFACE);
  controller.view->Release();
  controller.view = nullptr;
}

}  // namespace
