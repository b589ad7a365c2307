// The library's entry points, pools, in-context creation and the rules of
// its type information, through the factories and IDispatch.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "components/plix/classes.h"
#include "components/plix/digests.h"
#include "plix/page_doubles.h"
#include "row_name.h"

// The library's exports, called directly so that each test sees exactly what DllGetClassObject
// hands back.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();

namespace {

using namespace plix;
using page_doubles::publish;

// One row of the factory table. With no class id, CLSID_NULL is passed and the class name travels
// in the ppv argument.
struct FactoryCase {
  const char* name;
  const CLSID* clsid;  // null: by name
  const wchar_t* class_name;
  const IID* iid;
  HRESULT expected;
  const IID* makes;  // the interface the factory's object answers
};

const FactoryCase kFactories[] = {
    {"UtilityByClsid", &CLSID_Utility, nullptr, &IID_IClassFactory, S_OK, &IID_IUtility},
    {"TextTemplatorByClsid", &CLSID_TextTemplator, nullptr, &IID_IUnknown, S_OK, &IID_ITextTemplator},
    {"UtilityByName", nullptr, L"Utility", &IID_IClassFactory, S_OK, &IID_IUtility},
    {"NamesKeepTheirCase", nullptr, L"utility", &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr},
    {"PlixLowerCase", nullptr, L"plix", &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr},
    {"PlixedTemplatorNotCreatable", nullptr, L"PlixedTemplator", &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE,
     nullptr},
    {"FormFileNotCreatable", nullptr, L"FormFile", &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr},
    {"EmptyNameIsPlix", nullptr, L"", &IID_IClassFactory, S_OK, nullptr},
    {"NullNameIsPlix", nullptr, nullptr, &IID_IClassFactory, S_OK, nullptr},
    {"UnknownClsid", &IID_IUtility, nullptr, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr},
    {"FactoryAskedForIDispatch", &CLSID_Utility, nullptr, &IID_IDispatch, E_NOINTERFACE, nullptr},
};

class Factory : public testing::TestWithParam<FactoryCase> {};

// When a row has no class id, the name is seeded into `out`, the pointer DllGetClassObject is
// given. The rows expect names to be matched with their case; an empty or null name succeeds.
TEST_P(Factory, AnswersByClassIdAndName) {
  const FactoryCase& c = GetParam();
  void* out = const_cast<wchar_t*>(c.class_name);
  HRESULT hr = DllGetClassObject(c.clsid ? c.clsid : &CLSID_NULL, c.iid, &out);
  EXPECT_EQ(hr, c.expected);
  // Failing rows stop here, with nothing to release.
  if (FAILED(hr)) return;
  auto* factory = static_cast<IClassFactory*>(out);
  // Rows with a `makes` interface also check that the factory builds an object answering it, then
  // release that object at once.
  if (c.makes) {
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.makes, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
  }
  factory->Release();
  // After the object and the factory are both released, the library must be unloadable again: the
  // factory held no count of its own.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// row_name names each instantiation after the row's name field.
INSTANTIATE_TEST_SUITE_P(Plix, Factory, testing::ValuesIn(kFactories), row_name);

// The HRESULTs are not checked here; callers test the returned pointer instead.
IUtility* new_utility() {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_Utility, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IUtility* utility = nullptr;
  factory->CreateInstance(nullptr, IID_IUtility, reinterpret_cast<void**>(&utility));
  factory->Release();
  return utility;
}

TEST(PlixPool, ReleasedBlockComesBackAndCountsReturnToZero) {
  IUtility* first = new_utility();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // Keeps the address so the next creation can be compared against the block that was just given
  // back.
  void* address = first;
  first->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  IUtility* again = new_utility();
  EXPECT_EQ(static_cast<void*>(again), address);  // the block given back last is reused first
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_Utility, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IUnknown* refused = reinterpret_cast<IUnknown*>(1);
  // Passing a non-null outer object asks for aggregation, which is refused.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                    reinterpret_cast<void**>(&refused)),
            CLASS_E_NOAGGREGATION);
  // A Utility factory does not make objects answering IPlix.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPlix, reinterpret_cast<void**>(&refused)), E_NOINTERFACE);
  factory->LockServer(TRUE);  // keeps nothing alive
  factory->Release();
  again->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Four threads each create and release 2000 objects, 8000 in all. The module count must come back
// to exactly 0, so pooled blocks and counts must stay right while threads interleave.
TEST(PlixPool, ThreadsCreatingAndReleasingLeaveNothingAlive) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        IUtility* u = new_utility();
        if (u) u->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(module_reference_count(), 0);
}

// Twenty objects are made on a thread that then ends. All 20 still count toward the module after
// join, and the count drops to 0 only when the main thread releases them.
TEST(PlixPool, ObjectMadeOnAnEndedThreadKeepsTheLibraryUntilReleasedElsewhere) {
  std::vector<IUtility*> made;
  std::thread maker([&] {
    for (int i = 0; i < 20; ++i) made.push_back(new_utility());  // more than a thread keeps to itself
  });
  maker.join();
  EXPECT_EQ(module_reference_count(), 20);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  for (IUtility* u : made) u->Release();
  EXPECT_EQ(module_reference_count(), 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Resolves one name, then passes the arguments reversed, because DISPPARAMS lists them last
// argument first. For example {"abc", 0} becomes rgvarg[0] = 0 and rgvarg[1] = "abc".
HRESULT invoke(IDispatch* object, const wchar_t* name, WORD flags, std::vector<_variant_t> args, VARIANT* result) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  // Shallow VARIANT copies that own nothing. `args` still owns the values and keeps them alive
  // until Invoke returns.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

TEST(PlixTypeInfo, NamesAndCallRules) {
  IUtility* utility = new_utility();
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"makekey"), const_cast<LPOLESTR>(L"MD5")};
  // ids[1] is seeded with 77, so the check below can show that the second name was left untouched.
  DISPID ids[2] = {0, 77};
  EXPECT_EQ(utility->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  // The lowercase "makekey" still resolves, so names are matched without regard to case.
  EXPECT_EQ(ids[0], 41);
  EXPECT_EQ(ids[1], 77);  // only the first name is resolved
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Bogus")};
  EXPECT_EQ(utility->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  UINT count = 0;
  EXPECT_EQ(utility->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* a = nullptr;
  ITypeInfo* b = nullptr;
  // Any index, here 0 and 5, gives back the same type information.
  utility->GetTypeInfo(0, 0, &a);
  utility->GetTypeInfo(5, 0, &b);
  EXPECT_EQ(a, b);

  _variant_t result;
  // A plain property get carrying arguments is refused. The same call with the method flag added
  // succeeds.
  EXPECT_EQ(invoke(utility, L"MD5", DISPATCH_PROPERTYGET, {_variant_t(L"x"), _variant_t(0LL)}, &result),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(utility, L"MD5", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {_variant_t(L"abc"), _variant_t(0LL)},
                   &result),
            S_OK);
  EXPECT_EQ(std::wstring(result.bstrVal), L"900150983cd24fb0d6963f7d28e17f72");
  // With only one argument the count is wrong, so MD5's second argument is required.
  EXPECT_EQ(invoke(utility, L"MD5", DISPATCH_METHOD, {_variant_t(L"abc")}, &result), DISP_E_BADPARAMCOUNT);
  // A text that cannot be converted for Sleep gives a type mismatch, not a missing member.
  EXPECT_EQ(invoke(utility, L"Sleep", DISPATCH_METHOD, {_variant_t(L"soon")}, &result), DISP_E_TYPEMISMATCH);
  // A variable passed by reference, through a chain, is read as its value.
  _variant_t value(L"abc");
  // Two levels of by-reference variants: chain points to first, and first points to value.
  VARIANT first;
  first.vt = VT_BYREF | VT_VARIANT;
  first.pvarVal = &value;
  _variant_t chain;
  chain.vt = VT_BYREF | VT_VARIANT;
  chain.pvarVal = &first;
  VariantClear(&result);  // Invoke writes its result without clearing what was there
  EXPECT_EQ(invoke(utility, L"Trim", DISPATCH_METHOD, {chain}, &result), S_OK);
  EXPECT_EQ(std::wstring(result.bstrVal), L"abc");
  // Emptied so that the _variant_t destructor does not clear through the pointers into the stack
  // variants.
  chain.vt = VT_EMPTY;
  utility->Release();
}

// A decoded byte string handed to MD5 is digested exactly: the result is
// moved into the Invoke result, not copied as text.
TEST(PlixTypeInfo, DecodedByteStringsSurviveInvoke) {
  IUtility* utility = new_utility();
  _variant_t bytes;
  ASSERT_EQ(invoke(utility, L"Base64Decode", DISPATCH_METHOD, {_variant_t(L"/wD+AQ=="), _variant_t(-1LL)}, &bytes),
            S_OK);
  ASSERT_EQ(bytes.vt, VT_BSTR);
  EXPECT_EQ(SysStringByteLen(bytes.bstrVal), 4u);
  // Passed as a script passes a variable: by reference, never copied as text.
  _variant_t variable;
  variable.vt = VT_BYREF | VT_VARIANT;
  variable.pvarVal = &bytes;
  _variant_t digest;
  ASSERT_EQ(invoke(utility, L"MD5", DISPATCH_METHOD, {variable, _variant_t(-1LL)}, &digest), S_OK);
  // Emptied for the same reason: otherwise the destructor would clear `bytes` through the
  // reference.
  variable.vt = VT_EMPTY;
  uint8_t raw[4] = {0xff, 0x00, 0xfe, 0x01};
  // The expected digest is computed here from the four raw bytes and written as lowercase hex, two
  // characters per byte.
  std::array<uint8_t, 16> expected = md5_digest(raw, 4);
  static const char k[] = "0123456789abcdef";
  std::wstring hex;
  for (uint8_t c : expected) hex += k[c >> 4], hex += k[c & 15];
  EXPECT_EQ(std::wstring(digest.bstrVal), hex);
  _variant_t as_array;
  ASSERT_EQ(
      invoke(utility, L"Base64Decode", DISPATCH_METHOD, {_variant_t(L"/wD+AQ=="), _variant_t(-2LL)}, &as_array),
      S_OK);
  _variant_t digest2;
  // The Base64Decode result kept in `as_array` is passed directly, with option 0, and must give
  // the same digest.
  ASSERT_EQ(invoke(utility, L"MD5", DISPATCH_METHOD, {as_array, _variant_t(0LL)}, &digest2), S_OK);
  EXPECT_EQ(std::wstring(digest2.bstrVal), hex);
  utility->Release();
}

// A published intrinsic object: answers the own interface it is asked for.
class FakeIntrinsic final : public IDispatch {
public:
  // Lives on the stack, so Release only counts down and never deletes. Besides IUnknown and
  // IDispatch it answers only the IID it was built with.
  explicit FakeIntrinsic(const IID& iid) : iid_(iid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != iid_) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  ULONG refs = 1;

private:
  IID iid_;
};

// Return codes from DllGetClassObject are not checked; only CreateInstance's result is returned.
HRESULT create_plix(IPlix** out) {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_Plix, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  HRESULT hr = factory->CreateInstance(nullptr, IID_IPlix, reinterpret_cast<void**>(out));
  factory->Release();
  return hr;
}

// Runs on a new thread so that its COM initialisation and object context stay apart from the other
// tests.
TEST(PlixInContext, ReadsThePagesObjectsFromTheThreadContext) {
  std::thread([] {
    // Seeded non-null so the test can see that a failed creation writes null.
    IPlix* plix = reinterpret_cast<IPlix*>(1);
    EXPECT_EQ(create_plix(&plix), E_FAIL);  // no object context on this thread
    EXPECT_EQ(plix, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, 0)));
    IContextProperties* context = nullptr;
    ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, reinterpret_cast<void**>(&context)), S_OK);
    // Each fake answers the IID the library asks for when it reads that published name.
    FakeIntrinsic server(IID_IServer_Own), application(IID_IApplicationObject_Own), request(IID_IRequest_Own),
        response(IID_IResponse_Own);
    publish(context, L"Server", &server);
    publish(context, L"Application", &application);
    publish(context, L"Request", &request);
    EXPECT_EQ(create_plix(&plix), E_FAIL);  // Response is missing
    publish(context, L"Response", &response);
    ASSERT_EQ(create_plix(&plix), S_OK);  // no Session: a page without session state
    IUnknown* output = nullptr;
    ASSERT_EQ(plix->get_Output(&output), S_OK);
    // The output is the very Response object that was published, compared by address.
    EXPECT_EQ(output, static_cast<IUnknown*>(&response));  // the page's Response is the output
    output->Release();
    // The page controller's utility members work already.
    BSTR trimmed = nullptr;
    _bstr_t text(L" x ");
    EXPECT_EQ(plix->Trim(text.GetBSTR(), &trimmed), S_OK);
    SysFreeString(trimmed);
    EXPECT_EQ(plix->NewMail(nullptr, 0), E_NOTIMPL);
    plix->Release();
    // A published value that is no object fails the creation.
    VARIANT none;
    VariantInit(&none);
    none.vt = VT_DISPATCH;
    context->SetProperty(const_cast<wchar_t*>(L"Server"), none);
    EXPECT_EQ(create_plix(&plix), E_FAIL);
    // Removing each property lets the context drop its references; the counts back at 1 show that
    // nothing else kept one.
    context->RemoveProperty(const_cast<wchar_t*>(L"Server"));
    context->RemoveProperty(const_cast<wchar_t*>(L"Application"));
    context->RemoveProperty(const_cast<wchar_t*>(L"Request"));
    context->RemoveProperty(const_cast<wchar_t*>(L"Response"));
    context->Release();
    EXPECT_EQ(server.refs, 1u);
    EXPECT_EQ(response.refs, 1u);
    CoUninitialize();
  }).join();
}

}  // namespace
