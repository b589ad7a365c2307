/*
 * Calls the request dictionary and string list adapters through their raw function tables, the way
 * a C component would, and checks what each slot returns. QueryInterface sits at slot 0 and
 * Release at slot 2, and the collection methods follow IDispatch's seven. The fixture wraps a
 * query collection parsed from "a=1&a=2&b=3" whose items are value lists. Later tests use
 * collections whose items are text, whose Count overflows 32 bits, or whose items already answer
 * IStringList. Each adapter keeps its own reference to what it wraps, so the tests release their
 * own pointers right after building it.
 */
#include "objects/collection_adapters.h"

#include <gtest/gtest.h>

#include "dispatch_test_support.h"
#include "objects/dispatch_toolkit.h"
#include "objects/request_collections.h"
#include "objects/request_parsers.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// The interfaces as a C component sees them: a table of functions taking the
// object first, VARIANTs by value.
using QueryFn = HRESULT (*)(void*, const IID*, void**);
using RefFn = ULONG (*)(void*);
using ItemFn = HRESULT (*)(void*, VARIANT, VARIANT*);
using CountFn = HRESULT (*)(void*, int32_t*);
using EnumFn = HRESULT (*)(void*, IUnknown**);

// Reads entry index of the object's vtable.
void* slot(void* object, int index) { return (*reinterpret_cast<void***>(object))[index]; }

template <class Fn>
Fn fn(void* object, int index) {
  return reinterpret_cast<Fn>(slot(object, index));
}

// Parses URL-encoded text into the data a request collection is built from. Repeated keys gather
// their values, so "a=1&a=2&b=3" yields two keys.
QueryCollectionData parsed(const char* text) {
  QueryCollectionData data;
  parse_urlencoded(text, &data);
  return data;
}

// A collection whose Count is larger than 32 bits can hold.
class HugeCountCollection : public CompositeDispatch {
public:
  HugeCountCollection() : CompositeDispatch(free_of_run) {}

protected:
  // Answers only id 2, and only when a result slot is given; the adapter reads Count through it.
  // The value is 2^32 + 5, so a 32-bit count keeps 5.
  HRESULT invoke_member(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 2 || !result) return DISP_E_MEMBERNOTFOUND;
    set_i4(result, 0x100000005LL);
    return S_OK;
  }
};

struct AdapterFixture : ::testing::Test {
  RequestCollectionDispatch* collection = new RequestCollectionDispatch(parsed("a=1&a=2&b=3"),
                                                                        RequestCollectionDispatch::kValueLists);
  // The adapter takes its own reference to collection, so the destructor releases both: the
  // adapter through its Release slot, then the collection.
  void* dict = make_request_dictionary_adapter(collection);
  ~AdapterFixture() override {
    fn<RefFn>(dict, 2)(dict);
    collection->Release();
  }
};

TEST_F(AdapterFixture, DictionaryCountKeyAndItemsThroughTheTable) {
  int32_t count = -1;
  EXPECT_EQ(fn<CountFn>(dict, 9)(dict, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(fn<CountFn>(dict, 9)(dict, nullptr), E_POINTER);

  VARIANT key;
  VariantInit(&key);
  // Key is 1-based, so index 2 names the second key, b.
  EXPECT_EQ(fn<ItemFn>(dict, 10)(dict, _variant_t(2LL), &key), S_OK);
  EXPECT_EQ(std::wstring(key.bstrVal), L"b");
  VariantClear(&key);

  // For Each through the interface as through the script side: the keys.
  IUnknown* e = nullptr;
  ASSERT_EQ(fn<EnumFn>(dict, 8)(dict, &e), S_OK);
  EXPECT_EQ(test::walked(e), (std::vector<std::string>{"a", "b"}));
  e->Release();
  EXPECT_EQ(fn<EnumFn>(dict, 8)(dict, nullptr), E_POINTER);

  // An item is a value list, handed out as an IStringList.
  VARIANT item;
  VariantInit(&item);
  // Item for a key returns the value list as an IDispatch that also answers IStringList. The
  // list's own slots put Item at 7, Count at 8 and the enumerator at 9.
  ASSERT_EQ(fn<ItemFn>(dict, 7)(dict, _variant_t(L"a"), &item), S_OK);
  ASSERT_EQ(item.vt, VT_DISPATCH);
  void* list = nullptr;
  ASSERT_EQ(fn<QueryFn>(item.pdispVal, 0)(item.pdispVal, &IID_IStringList, &list), S_OK);
  EXPECT_EQ(fn<CountFn>(list, 8)(list, &count), S_OK);
  EXPECT_EQ(count, 2);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(fn<ItemFn>(list, 7)(list, _variant_t(2LL), &value), S_OK);
  EXPECT_EQ(std::wstring(value.bstrVal), L"2");
  VariantClear(&value);
  ASSERT_EQ(fn<EnumFn>(list, 9)(list, &e), S_OK);  // a value list walks its values
  EXPECT_EQ(test::walked(e), (std::vector<std::string>{"1", "2"}));
  e->Release();
  void* other = nullptr;
  EXPECT_EQ(fn<QueryFn>(list, 0)(list, &IID_IRequestDictionary_Published, &other), E_NOINTERFACE);
  fn<RefFn>(list, 2)(list);
  // Scripts still reach the value list through the adapter's IDispatch side.
  EXPECT_EQ(call(item.pdispVal, 2).value.llVal, 2);
  VariantClear(&item);
}

TEST_F(AdapterFixture, BothIdentifiersAndTheScriptSide) {
  void* out = nullptr;
  for (const GUID* iid : {&IID_IRequestDictionary, &IID_IRequestDictionary_Published, &IID_IDispatch}) {
    ASSERT_EQ(fn<QueryFn>(dict, 0)(dict, iid, &out), S_OK);
    EXPECT_EQ(out, dict);
    // Each successful query adds a reference, which is dropped at once.
    fn<RefFn>(dict, 2)(dict);
  }
  EXPECT_EQ(fn<QueryFn>(dict, 0)(dict, &IID_IStringList, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The adapter pointer also serves as IDispatch. Key has DISPID 3, and member 0 called with a
  // name returns that key's values, whose default text is "3".
  IDispatch* script_side = static_cast<IDispatch*>(static_cast<IRequestDictionary*>(dict));
  EXPECT_EQ(test::id_of(script_side, L"Key"), 3);
  Args name{_variant_t(L"b")};
  test::Outcome b = call(script_side, 0, kRead, name);
  ASSERT_EQ(b.value.vt, VT_DISPATCH);
  EXPECT_EQ(test::default_text(b.value.pdispVal), "3");
}

TEST(RequestDictionaryAdapter, NonObjectItemsPassUnchangedAndCountsAreCut) {
  // In joined-text mode an item is a string and passes back as VT_BSTR. A missing key gives
  // VT_EMPTY with S_OK.
  auto* texts = new RequestCollectionDispatch(parsed("a=1"), RequestCollectionDispatch::kJoinedText);
  void* dict = make_request_dictionary_adapter(texts);
  texts->Release();
  VARIANT item;
  VariantInit(&item);
  EXPECT_EQ(fn<ItemFn>(dict, 7)(dict, _variant_t(L"a"), &item), S_OK);
  EXPECT_EQ(item.vt, VT_BSTR);
  VariantClear(&item);
  EXPECT_EQ(fn<ItemFn>(dict, 7)(dict, _variant_t(L"zz"), &item), S_OK);
  EXPECT_EQ(item.vt, VT_EMPTY);
  fn<RefFn>(dict, 2)(dict);

  auto* huge = new HugeCountCollection();
  void* big = make_request_dictionary_adapter(huge);
  huge->Release();
  int32_t count = 0;
  EXPECT_EQ(fn<CountFn>(big, 9)(big, &count), S_OK);
  EXPECT_EQ(count, 5);
  VARIANT key;
  VariantInit(&key);
  // Key is looked up by name, and this collection has no such member.
  EXPECT_EQ(fn<ItemFn>(big, 10)(big, _variant_t(1LL), &key), DISP_E_UNKNOWNNAME);  // no Key member
  fn<RefFn>(big, 2)(big);

  EXPECT_EQ(make_request_dictionary_adapter(nullptr), nullptr);
}

TEST(StringListAdapter, ObjectsAnsweringIStringListAreNotWrappedTwice) {
  auto* values = new RequestValueDispatch({"x"});
  AspStringListAdapter* list = new AspStringListAdapter(values);
  values->Release();
  // A collection whose items already answer IStringList hands them on unchanged.
  class ListCollection : public CompositeDispatch {
  public:
    explicit ListCollection(IDispatch* item) : CompositeDispatch(free_of_run), item_(item) {}

  protected:
    HRESULT invoke_member(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
      // AddRef comes first because the result holds its own reference, which VariantClear below
      // releases.
      item_->AddRef();
      set_dispatch(result, item_);
      return S_OK;
    }

  private:
    IDispatch* item_;
  };
  auto* collection = new ListCollection(list);
  void* dict = make_request_dictionary_adapter(collection);
  collection->Release();
  VARIANT item;
  VariantInit(&item);
  ASSERT_EQ(fn<ItemFn>(dict, 7)(dict, _variant_t(L"any"), &item), S_OK);
  // The very same object comes back, not a new wrapper around it.
  EXPECT_EQ(item.pdispVal, static_cast<IDispatch*>(list));
  VariantClear(&item);
  fn<RefFn>(dict, 2)(dict);
  list->Release();
}

}  // namespace
}  // namespace ombrisa
