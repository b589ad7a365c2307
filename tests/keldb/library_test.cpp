// The library's entry points, counters, name lookup and slot order.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keldb_fixture.h"
#include "row_name.h"

// Declared here with C linkage so the tests call the library's two exported entry points directly.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();

namespace {

// One row of the factory table: with no class id the call passes CLSID_NULL and hands the class
// name in through the out pointer instead.
struct FactoryCase {
  const char* name;
  const CLSID* clsid;  // null: by name
  const wchar_t* class_name;
  const IID* iid;
  HRESULT expected;
};

// "UnknownClsid" passes an interface id where a class id belongs, so no class matches it; "Fields"
// names a class the factory cannot create.
const FactoryCase kFactoryCases[] = {
    {"ConnectionByClsid", &CLSID_KELDBConnection, nullptr, &IID_IClassFactory, S_OK},
    {"RecordsetByClsid", &CLSID_KELDBRecordset, nullptr, &IID_IUnknown, S_OK},
    {"UnknownClsid", &IID_IKELDBField, nullptr, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ByNameAnyCase", nullptr, L"recordset", &IID_IClassFactory, S_OK},
    {"ByNameConnection", nullptr, L"CONNECTION", &IID_IClassFactory, S_OK},
    {"ByNameNotACreatableClass", nullptr, L"Fields", &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ByNameNull", nullptr, nullptr, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"FactoryAskedForIDispatch", &CLSID_KELDBConnection, nullptr, &IID_IDispatch, E_NOINTERFACE},
};

class Factory : public testing::TestWithParam<FactoryCase> {};

TEST_P(Factory, AnswersByClassIdAndName) {
  const FactoryCase& c = GetParam();
  // The out pointer is seeded with the class name because the by-name path reads it from there; on
  // any failure the call must leave it null, even when it started null.
  void* out = const_cast<wchar_t*>(c.class_name);
  HRESULT hr = DllGetClassObject(c.clsid ? c.clsid : &CLSID_NULL, c.iid, &out);
  EXPECT_EQ(hr, c.expected);
  if (FAILED(hr)) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  auto* factory = static_cast<IClassFactory*>(out);
  IUnknown* object = nullptr;
  // Whichever interface the factory was asked for, the object it makes must answer IDispatch.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  ASSERT_NE(object, nullptr);
  object->Release();
  factory->Release();
}

INSTANTIATE_TEST_SUITE_P(Keldb, Factory, testing::ValuesIn(kFactoryCases), row_name);

TEST(KeldbFactory, RefusesAggregationAndUnknownInterfacesWithoutLeavingObjects) {
  // A null out pointer is refused with E_INVALIDARG before any lookup.
  EXPECT_EQ(DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, nullptr), E_INVALIDARG);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Holding a factory alone does not count: the library still reports it can unload.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  // Seeded with a non-null value so the check below proves the failed creation wrote null back.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  // A non-null outer unknown asks for aggregation, which is refused with CLASS_E_NOAGGREGATION.
  EXPECT_EQ(
      factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, reinterpret_cast<void**>(&object)),
      CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKELDBField, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  // One live object keeps the library busy (S_FALSE) until it is released.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  object->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  // LockServer counts locks: TRUE, FALSE, FALSE, TRUE goes 1, 0, 0, 1. If the extra FALSE drove
  // the count to -1, the next TRUE would bring it back to 0 and the check after it would wrongly
  // see S_OK.
  factory->LockServer(TRUE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  factory->LockServer(FALSE);  // never below zero
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  factory->Release();
}

TEST(KeldbObjects, BothInterfacesShareIdentityAndCount) {
  IKELDBConnection* conn = nullptr;
  ASSERT_EQ(keldb_test::create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn)), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(conn->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  // The IDispatch pointer differs from the custom one, so it is a second table on the same object;
  // COM identity then requires both to give the same IUnknown.
  EXPECT_NE(static_cast<void*>(disp), static_cast<void*>(conn));  // the second interface
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(conn->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  // The IUnknown is the custom-interface pointer itself.
  EXPECT_EQ(static_cast<void*>(a), static_cast<void*>(conn));
  EXPECT_EQ(disp->QueryInterface(IID_IKELDBRecordset, reinterpret_cast<void**>(&a)), E_NOINTERFACE);
  b->Release();
  disp->Release();
  // This second Release repays the reference taken into a, which the failed query above overwrote.
  // Since a and disp are the same object, both references share one count.
  disp->Release();
  // Only conn's own reference remains, and that is enough to keep the library busy.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  conn->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(KeldbObjects, NameLookupStopsAtTheFirstUnknownName) {
  IDispatch* rs = nullptr;
  ASSERT_EQ(keldb_test::create(CLSID_KELDBRecordset, IID_IDispatch, reinterpret_cast<void**>(&rs)), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"State"), const_cast<LPOLESTR>(L"Bogus"), const_cast<LPOLESTR>(L"EOF")};
  // The ids start at 77 so the test can see which ones were written. State gets 2, Bogus gets
  // DISPID_UNKNOWN, and EOF keeps 77 because lookup stops at the first unknown name.
  DISPID ids[3] = {77, 77, 77};
  EXPECT_EQ(rs->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], 77);
  // Any riid other than IID_NULL is rejected with E_INVALIDARG.
  EXPECT_EQ(rs->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), E_INVALIDARG);
  LPOLESTR foreach_lower[] = {const_cast<LPOLESTR>(L"FOREACH")};
  // Names are matched without regard to case.
  EXPECT_EQ(rs->GetIDsOfNames(IID_NULL, foreach_lower, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 11);
  // A factory-made recordset is closed until its Open, as ADO's is.
  _variant_t v;
  EXPECT_EQ(keldb_test::call(rs, L"State", keldb_test::kGet, {}, &v), S_OK);
  EXPECT_EQ(v.llVal, 0);
  // Reading EOF on a closed recordset raises an exception rather than returning a value.
  EXPECT_EQ(keldb_test::call(rs, L"EOF", keldb_test::kGet, {}, &v), DISP_E_EXCEPTION);
  rs->Release();
}

// Plix calls the custom interfaces by position: a reordering must fail here.
TEST(KeldbObjects, CustomInterfaceSlotsStandInTheirOrder) {
  IKELDBConnection* conn = nullptr;
  ASSERT_EQ(keldb_test::create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn)), S_OK);
  // A COM object's first word points at its function table. Slots 0 to 2 are IUnknown, and each
  // slot is called with the object as its first argument.
  void** vtable = *reinterpret_cast<void***>(conn);
  using GetState = HRESULT (*)(IKELDBConnection*, int64_t*);
  using PutText = HRESULT (*)(IKELDBConnection*, BSTR);
  using GetText = HRESULT (*)(IKELDBConnection*, BSTR*);
  _bstr_t text(L"Driver=X");
  // Slot 4 sets the text and slot 3 reads it back. The BSTR that comes back belongs to the caller,
  // who frees it.
  EXPECT_EQ(reinterpret_cast<PutText>(vtable[4])(conn, text.GetBSTR()), S_OK);
  BSTR back = nullptr;
  EXPECT_EQ(reinterpret_cast<GetText>(vtable[3])(conn, &back), S_OK);
  EXPECT_STREQ(back, L"Driver=X");
  SysFreeString(back);
  // Seeded with 9 so the check proves slot 5 wrote 0 for a connection that is not open.
  int64_t state = 9;
  EXPECT_EQ(reinterpret_cast<GetState>(vtable[5])(conn, &state), S_OK);
  EXPECT_EQ(state, 0);
  // Slots 3..8 are the members, 9 and 10 the destructor pair, 11.. IDispatch.
  using TypeInfoCount = HRESULT (*)(IKELDBConnection*, UINT*);
  // Seeded with 7; slot 11 must be GetTypeInfoCount and report no type information.
  UINT count = 7;
  EXPECT_EQ(reinterpret_cast<TypeInfoCount>(vtable[11])(conn, &count), S_OK);
  EXPECT_EQ(count, 0u);
  conn->Release();
}

}  // namespace

// Objects counted on one thread and freed on another: the library is unloadable
// exactly when the last of them is gone, whichever threads made and freed them.
TEST(KeldbFactory, CountsObjectsMadeAndFreedOnDifferentThreads) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(&CLSID_KELDBRecordset, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  constexpr int kThreads = 6, kEach = 50;
  std::vector<std::vector<IUnknown*>> made(kThreads);
  std::vector<std::thread> makers;
  // Six threads share the one factory, and each fills only its own vector, so no lock is needed.
  for (int t = 0; t < kThreads; ++t)
    makers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        IUnknown* object = nullptr;
        if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object))))
          made[t].push_back(object);
      }
    });
  for (std::thread& t : makers) t.join();
  // Every one of the 6 × 50 = 300 creations must have succeeded.
  for (const auto& objects : made) ASSERT_EQ(objects.size(), static_cast<size_t>(kEach));
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  // Each thread frees another thread's objects, all but the very last one.
  IUnknown* last = made[0].back();
  // The object taken out here is freed last, on this thread, so exactly one object outlives the
  // freeing threads.
  made[0].pop_back();
  std::vector<std::thread> freers;
  for (int t = 0; t < kThreads; ++t)
    freers.emplace_back([&, t] {
      // Thread t frees made[(t + 1) % 6]; for example, thread 5 frees made[0]. Each vector is
      // freed once, always by a thread that did not make it.
      for (IUnknown* object : made[(t + 1) % kThreads]) object->Release();
    });
  for (std::thread& t : freers) t.join();
  // 299 objects are gone and one is still alive, so the library stays busy.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  last->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->Release();
}
