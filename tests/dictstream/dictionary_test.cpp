// The dictionary component: keys as text with case, copies of what is
// stored, missing keys, and the late-bound members scripts see.
#include <gtest/gtest.h>

#include <vector>

#include "dictstream/components.h"

namespace {

// Each test gets a fresh dictionary; after releasing it, DllCanUnloadNow must answer S_OK, so any
// reference a test leaves behind fails it.
class Dictionary : public testing::Test {
protected:
  void SetUp() override {
    d = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    d->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
  // Key and value go through local copies because the members take non-const pointers; a failed
  // read records a failure but still returns.
  _variant_t read(const _variant_t& key) {
    _variant_t k(key), v;
    EXPECT_EQ(d->ReadItem(&k, &v), S_OK);
    return v;
  }
  void store(const _variant_t& key, const _variant_t& value) {
    _variant_t k(key), v(value);
    ASSERT_EQ(d->StoreItem(&k, &v), S_OK);
  }
  IDictionaryObject* d = nullptr;
};

std::wstring text(const VARIANT& v) {
  // Non-text values come back as "<vt n>", so a wrong type shows in the failure message instead of
  // being read as a string.
  return v.vt == VT_BSTR ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"<vt " + std::to_wstring(v.vt) + L">";
}

TEST_F(Dictionary, TextKeysComparedWithCaseNumbersApart) {
  store(L"Key", L"upper");
  store(L"key", L"lower");
  store(1, L"number");
  EXPECT_EQ(text(read(L"Key")), L"upper");
  EXPECT_EQ(text(read(L"key")), L"lower");
  EXPECT_EQ(read(L"1").vt, VT_EMPTY);  // 1 and "1" are two keys
  // Reading with the double 1.0 finds the entry stored under integer 1, so number keys compare by
  // value across types.
  EXPECT_EQ(text(read(1.0)), L"number");
  VARIANT_BOOL present = 0;
  // Case matters: "KEY" matches neither "Key" nor "key".
  _variant_t k(L"KEY");
  EXPECT_EQ(d->HasItem(&k, &present), S_OK);
  EXPECT_EQ(present, VARIANT_FALSE);
  // A key given by reference is its value.
  _variant_t target(L"key"), byref;
  byref.vt = VT_BYREF | VT_VARIANT;
  byref.pvarVal = &target;
  EXPECT_EQ(d->HasItem(&byref, &present), S_OK);
  EXPECT_EQ(present, VARIANT_TRUE);
}

TEST_F(Dictionary, MissingKeysReadEmptyWithoutBeingAdded) {
  _variant_t k(L"nothing"), v;
  // A missing key reads as VT_EMPTY without being added, so the count stays 0 and removing it
  // fails.
  EXPECT_EQ(d->ReadItem(&k, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  LONG count = -1;
  d->GetCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d->RemoveItem(&k), static_cast<HRESULT>(0x800A802Bu));  // 32811 "Element not found"
  // Null key or out pointers are refused with E_POINTER.
  EXPECT_EQ(d->ReadItem(&k, nullptr), E_POINTER);
  EXPECT_EQ(d->ReadItem(nullptr, &v), E_POINTER);
  VARIANT_BOOL* no_out = nullptr;
  EXPECT_EQ(d->HasItem(&k, no_out), E_POINTER);
  store(L"a", 1);
  _variant_t a(L"a");
  EXPECT_EQ(d->RemoveItem(&a), S_OK);
  VARIANT_BOOL present = VARIANT_TRUE;
  d->HasItem(&a, &present);
  EXPECT_EQ(present, VARIANT_FALSE);
}

TEST_F(Dictionary, StoredValuesAreCopies) {
  _variant_t key(L"arr");
  SAFEARRAYBOUND bound = {2, 0};
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
  VARIANT* e = static_cast<VARIANT*>(array.parray->pvData);
  e[0].vt = VT_BSTR;
  e[0].bstrVal = SysAllocString(L"before");
  // Stored through a reference, as a script variable arrives.
  VARIANT byref;
  VariantInit(&byref);
  byref.vt = VT_BYREF | VT_VARIANT;
  byref.pvarVal = &array;
  // Store must copy the array itself, not the reference: the element is then replaced and the
  // caller's array cleared, yet the read below still gives "before".
  ASSERT_EQ(d->StoreItem(&key, &byref), S_OK);
  SysFreeString(e[0].bstrVal);
  e[0].bstrVal = SysAllocString(L"after");
  VariantClear(&array);  // the caller clears its own value

  _variant_t back = read(L"arr");
  ASSERT_EQ(back.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(text(static_cast<VARIANT*>(back.parray->pvData)[0]), L"before");
  // A value read is a copy too: changing it leaves the item as it was.
  SysFreeString(static_cast<VARIANT*>(back.parray->pvData)[0].bstrVal);
  static_cast<VARIANT*>(back.parray->pvData)[0].bstrVal = SysAllocString(L"changed");
  EXPECT_EQ(text(static_cast<VARIANT*>(read(L"arr").parray->pvData)[0]), L"before");
}

TEST_F(Dictionary, ScriptMembers) {
  VARIANT r;
  VariantInit(&r);
  // Member names match without case, so "item" reaches Item; a put's value is its last argument,
  // here "1" under key "a".
  EXPECT_EQ(invoke(d, L"item", DISPATCH_PROPERTYPUT, {_variant_t(L"a"), _variant_t(L"1")}, nullptr), S_OK);
  EXPECT_EQ(invoke(d, L"Add", DISPATCH_METHOD, {_variant_t(L"b"), _variant_t(2)}, nullptr), S_OK);
  EXPECT_EQ(invoke(d, L"Add", DISPATCH_METHOD, {_variant_t(L"b"), _variant_t(3)}, nullptr),
            static_cast<HRESULT>(0x800A01C9u));  // 457
  EXPECT_EQ(invoke(d, L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {_variant_t(L"a")}, &r), S_OK);
  EXPECT_EQ(text(r), L"1");
  VariantClear(&r);
  EXPECT_EQ(invoke(d, L"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  // Two entries: "a" from the put and "b" from the first Add; the refused second Add changed
  // nothing.
  EXPECT_EQ(r.llVal, 2);
  EXPECT_EQ(invoke(d, L"Exists", DISPATCH_METHOD, {_variant_t(L"b")}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);
  EXPECT_EQ(invoke(d, L"Keys", DISPATCH_METHOD, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(r.parray->rgsabound[0].cElements, 2u);
  EXPECT_EQ(text(static_cast<VARIANT*>(r.parray->pvData)[1]), L"b");  // in the order stored
  VariantClear(&r);
  // Item without its key is refused by argument count, and removing an absent key through Invoke
  // gives the same 32811 as RemoveItem.
  EXPECT_EQ(invoke(d, L"Item", DISPATCH_PROPERTYGET, {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(d, L"Remove", DISPATCH_METHOD, {_variant_t(L"zz")}, nullptr), static_cast<HRESULT>(0x800A802Bu));
  EXPECT_EQ(invoke(d, L"RemoveAll", DISPATCH_METHOD, {}, nullptr), S_OK);
  EXPECT_EQ(invoke(d, L"Count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.llVal, 0);
}

TEST_F(Dictionary, OtherNamesAreUnknown) {
  // Names the dictionary lacks, the empty name among them, fail at GetIDsOfNames, so invoke
  // returns DISP_E_UNKNOWNNAME before any Invoke.
  for (const wchar_t* name : {L"HashVal", L"Items2", L"", L"Value"}) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    EXPECT_EQ(invoke(d, name, DISPATCH_PROPERTYGET, {}, nullptr), DISP_E_UNKNOWNNAME);
  }
}

TEST(DictionaryLibrary, AnswersOnlyItsTwoClasses) {
  void* out = nullptr;
  // An interface identifier used as a class identifier and CLSID_NULL are both refused, and a
  // dictionary does not hand out the stream interface.
  CLSID other = IID_IDictionaryObject;
  EXPECT_EQ(DllGetClassObject(&other, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(DllGetClassObject(&CLSID_NULL, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  IDictionaryObject* d = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
  ASSERT_NE(d, nullptr);
  void* stream = nullptr;
  EXPECT_EQ(d->QueryInterface(IID_IStreamObject, &stream), E_NOINTERFACE);
  d->Release();
}

}  // namespace
