/*
 * Tests the contents collection that contents_property hands out for an owner implementing
 * ContentsAccess. StoreOwner is a CompositeDispatch with an ordered key list and a map of texts.
 * Its DISPID 1 routes through contents_property, which returns the collection or, given arguments,
 * reads or writes an item directly. The collection calls back into item, keys, remove and
 * remove_all, and keys are resolved with resolve_contents_key. The tests therefore check both the
 * collection's argument rules and what reaches the store. They also cover the typed
 * IVariantDictionary face, snapshot enumerators, run binding and guid_to_string.
 */
#include "objects/contents.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "dispatch_test_support.h"
#include "objects/composite_dispatch.h"
#include "objects/dispatch_toolkit.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// An owner with a small ordered text store, as Session and Application are.
class StoreOwner : public CompositeDispatch, public ContentsAccess {
public:
  // The default is an empty weak_ptr, which binds the owner to its creating thread only.
  explicit StoreOwner(const std::weak_ptr<int>& token = {}) : CompositeDispatch(token) {}

  // item serves both reads and writes: a non-null value means a put. The key is resolved against
  // order, as a name or as a 1-based index into it. A put converts the value to UTF-8 and appends
  // a new name to order only the first time, so order keeps first-insertion order.
  HRESULT item(const VARIANT* key, const VARIANT* value, WORD flags, VARIANT* result) override {
    std::string name;
    HRESULT hr = resolve_contents_key(key, order, name);
    if (FAILED(hr)) return hr;
    // last_flags is recorded so tests can see whether the caller's put or putref flags came
    // through.
    last_flags = flags;
    if (value) {
      std::string text;
      hr = variant_to_utf8(value, text);
      if (FAILED(hr)) return hr;
      if (!values.count(name)) order.push_back(name);
      values[name] = text;
      return S_OK;
    }
    auto it = values.find(name);
    // Reading a missing name returns S_OK with the result untouched, which tests see as empty
    // text.
    return it == values.end() ? S_OK : set_bstr(result, it->second);
  }
  HRESULT keys(std::vector<std::string>& out) override {
    out = order;
    return S_OK;
  }
  HRESULT remove(const VARIANT* key) override {
    std::string name;
    HRESULT hr = resolve_contents_key(key, order, name);
    if (FAILED(hr)) return hr;
    values.erase(name);
    // The name also leaves order, so later indexes shift: removing index 1 from alpha, beta, 1
    // leaves beta at index 1.
    std::erase(order, name);
    return S_OK;
  }
  HRESULT remove_all() override {
    values.clear();
    order.clear();
    return S_OK;
  }

protected:
  HRESULT invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
    // Only DISPID 1 is a member here. The owner passes itself both as the dispatch the collection
    // holds and as the store.
    return id == 1 ? contents_property(this, this, flags, params, result) : DISP_E_MEMBERNOTFOUND;
  }

public:
  std::vector<std::string> order;
  std::map<std::string, std::string> values;
  WORD last_flags = 0;
};

// SetUp fills three keys in order (alpha, beta, "1"), each valued "v_" plus the key. It then reads
// DISPID 1 with no arguments to get the collection. It adds its own reference because the Outcome
// holding the collection ends with SetUp. The destructor releases the collection before the owner.
struct ContentsFixture : ::testing::Test {
  StoreOwner* owner = new StoreOwner();
  IDispatch* contents = nullptr;

  void SetUp() override {
    for (const char* k : {"alpha", "beta", "1"}) {
      owner->order.push_back(k);
      owner->values[k] = std::string("v_") + k;
    }
    test::Outcome got = call(owner, 1, kRead);
    ASSERT_EQ(got.hr, S_OK);
    contents = got.value.pdispVal;
    contents->AddRef();
  }
  ~ContentsFixture() override {
    if (contents) contents->Release();
    owner->Release();
  }
};

// Whole-number keys of any integral type, or a double with no fraction, index order from 1. A
// fraction or an index outside 1 to 3 is DISP_E_BADINDEX. Text keys are always names, so L"1"
// finds the key named "1" (v_1) rather than index 1 (v_alpha). An unknown name is no error and
// yields no text.
TEST_F(ContentsFixture, KeysAreNamesOrOneBasedIndexes) {
  struct Row {
    const char* name;
    _variant_t key;
    HRESULT hr;
    const char* value;
  } rows[] = {
      {"index 1", _variant_t(1LL), S_OK, "v_alpha"},
      {"index 2 as double", _variant_t(2.0), S_OK, "v_beta"},
      {"index 3 as byte", _variant_t(static_cast<unsigned char>(3)), S_OK, "v_1"},
      {"index 0", _variant_t(0LL), DISP_E_BADINDEX, ""},
      {"index 1.5", _variant_t(1.5), DISP_E_BADINDEX, ""},
      {"index above count", _variant_t(4LL), DISP_E_BADINDEX, ""},
      {"text 1 is the key named 1", _variant_t(L"1"), S_OK, "v_1"},
      {"name", _variant_t(L"beta"), S_OK, "v_beta"},
      {"unknown name", _variant_t(L"gamma"), S_OK, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args;
    args.var(row.key);
    test::Outcome got = call(contents, kContentsItem, kRead, args);
    EXPECT_EQ(got.hr, row.hr);
    EXPECT_EQ(got.text(), row.value);
  }
}

// Key returns the stored name, found in any case. Count returns VT_I4 and takes no arguments.
// Remove is a method only, so a plain property get fails, and removing index 1 drops alpha.
TEST_F(ContentsFixture, KeyCountRemoveAndTheirArgumentRules) {
  Args two{_variant_t(2LL)};
  EXPECT_EQ(call(contents, kContentsKey, kRead, two).text(), "beta");
  Args exact{_variant_t(L"alpha")};
  EXPECT_EQ(call(contents, kContentsKey, kRead, exact).text(), "alpha");
  Args other_case{_variant_t(L"ALPHA")};  // found in any case, read as stored
  EXPECT_EQ(call(contents, kContentsKey, kRead, other_case).text(), "alpha");
  Args absent{_variant_t(L"gamma")};
  EXPECT_EQ(call(contents, kContentsKey, kRead, absent).hr, DISP_E_BADINDEX);

  test::Outcome count = call(contents, kContentsCount, kRead);
  EXPECT_EQ(count.value.vt, VT_I4);
  EXPECT_EQ(count.value.llVal, 3);
  Args one{_variant_t(1LL)};
  EXPECT_EQ(call(contents, kContentsCount, kRead, one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(contents, kContentsRemove, DISPATCH_PROPERTYGET, one).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(contents, kContentsRemove, kRead, one).hr, S_OK);
  EXPECT_EQ(owner->order, (std::vector<std::string>{"beta", "1"}));
  EXPECT_EQ(call(contents, kContentsRemoveAll, kRead, one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(contents, 77, kRead).hr, DISP_E_MEMBERNOTFOUND);

  // A DISPPARAMS that claims one argument but has a null array is rejected with E_INVALIDARG.
  DISPPARAMS broken = {nullptr, nullptr, 1, 0};
  EXPECT_EQ(call(contents, kContentsItem, kRead, &broken).hr, E_INVALIDARG);
}

// The put value is passed by reference, and the store receives the number 7 converted to the text
// "7".
TEST_F(ContentsFixture, PutsReachTheStoreWithTheCallersFlags) {
  Args put;
  put.add(_variant_t(L"gamma")).var(_variant_t(7LL));
  EXPECT_EQ(call(contents, kContentsItem, DISPATCH_PROPERTYPUT, put).hr, S_OK);
  EXPECT_EQ(owner->values["gamma"], "7");
  EXPECT_EQ(owner->last_flags, DISPATCH_PROPERTYPUT);

  // Through the owner, DISPID 1 with two arguments writes an item directly, and a putref is
  // accepted too. One argument is too few for a put but enough for a read; three are too many for
  // either.
  Args through_owner{_variant_t(L"delta"), _variant_t(L"x")};
  EXPECT_EQ(call(owner, 1, DISPATCH_PROPERTYPUTREF, through_owner).hr, S_OK);
  EXPECT_EQ(owner->values["delta"], "x");
  Args one{_variant_t(L"delta")};
  EXPECT_EQ(call(owner, 1, DISPATCH_PROPERTYPUT, one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(owner, 1, kRead, one).text(), "x");
  Args three{_variant_t(1LL), _variant_t(2LL), _variant_t(3LL)};
  EXPECT_EQ(call(owner, 1, kRead, three).hr, DISP_E_BADPARAMCOUNT);
}

// The typed IVariantDictionary interface reaches the same store: count 3, index 2 reads v_beta,
// and put_Item and RemoveAll change the owner's maps. The collection itself offers no
// IEnumVARIANT; enumeration goes through DISPID_NEWENUM.
TEST_F(ContentsFixture, TypedMembersAnswerLikeTheDispatchOnes) {
  IVariantDictionary* dict = nullptr;
  ASSERT_EQ(contents->QueryInterface(IID_IVariantDictionary_Published, reinterpret_cast<void**>(&dict)), S_OK);
  int32_t count = -1;
  EXPECT_EQ(dict->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dict->get_Count(nullptr), E_POINTER);
  _variant_t value;
  EXPECT_EQ(dict->get_Item(_variant_t(2LL), &value), S_OK);
  EXPECT_EQ(std::wstring(value.bstrVal), L"v_beta");
  EXPECT_EQ(dict->put_Item(_variant_t(L"k"), _variant_t(L"v")), S_OK);
  EXPECT_EQ(owner->values["k"], "v");
  EXPECT_EQ(dict->RemoveAll(), S_OK);
  EXPECT_TRUE(owner->order.empty());
  dict->Release();
  void* other = nullptr;
  EXPECT_EQ(contents->QueryInterface(IID_IEnumVARIANT, &other), E_NOINTERFACE);
}

// DISPID_NEWENUM returns an IUnknown whose enumerator keeps its own key list, so a later RemoveAll
// does not touch it. Next(1) gives alpha, and the clone starts at the same position. Skip(1)
// passes beta, so Next(2) finds only "1" and returns S_FALSE with fetched 1. The clone's Skip(5)
// overruns its two remaining keys, and Reset restarts it.
TEST_F(ContentsFixture, EnumeratorsWorkOnTheirSnapshot) {
  test::Outcome got = call(contents, DISPID_NEWENUM, kRead);
  ASSERT_EQ(got.value.vt, VT_UNKNOWN);
  IEnumVARIANT* e = nullptr;
  ASSERT_EQ(got.value.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  EXPECT_EQ(call(contents, kContentsRemoveAll, kRead).hr, S_OK);  // the snapshot keeps the old keys

  VARIANT items[2];
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(1, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(std::wstring(items[0].bstrVal), L"alpha");
  VariantClear(&items[0]);

  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(e->Clone(&clone), S_OK);
  // With more than one item asked for, a null array or a null fetched count is E_POINTER. With one
  // item asked for, the clone shows that a null count is allowed.
  EXPECT_EQ(e->Next(2, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(2, items, &fetched), S_FALSE);  // one key before the end
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(std::wstring(items[0].bstrVal), L"1");
  VariantClear(&items[0]);
  EXPECT_EQ(clone->Skip(5), S_FALSE);  // two left
  EXPECT_EQ(clone->Next(1, items, nullptr), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Next(1, items, nullptr), S_OK);
  VariantClear(&items[0]);
  clone->Release();
  e->Release();
}

// The collection follows its owner's run binding: it fails on another thread, then fails here once
// the token is reset. owner->Release drops the test's reference while the collection still holds
// one. Clearing the Outcome then releases the collection, and through it the owner.
TEST(Contents, FailsOnceTheOwnersRunHasEnded) {
  auto token = std::make_shared<int>(0);
  StoreOwner* owner = new StoreOwner(token);
  test::Outcome got = call(owner, 1, kRead);
  ASSERT_EQ(got.hr, S_OK);
  IDispatch* contents = got.value.pdispVal;
  EXPECT_EQ(call(contents, kContentsCount, kRead).hr, S_OK);
  HRESULT elsewhere = S_OK;
  std::thread([&] { elsewhere = call(contents, kContentsCount, kRead).hr; }).join();
  EXPECT_EQ(elsewhere, E_UNEXPECTED);
  token.reset();
  EXPECT_EQ(call(contents, kContentsCount, kRead).hr, E_UNEXPECTED);
  owner->Release();  // the collection keeps its owner alive
  got.value.Clear();
}

// guid_to_string writes the braced form with lower-case hex digits.
TEST(GuidText, BracedLowerCase) {
  std::string text;
  guid_to_string(IID_IDispatch, text);
  EXPECT_EQ(text, "{00020400-0000-0000-c000-000000000046}");
}

}  // namespace
}  // namespace ombrisa
