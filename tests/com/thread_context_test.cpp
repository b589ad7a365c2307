#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kel.h"
#include "row_name.h"
#include "stdout_capture.h"
#include "test_objects.h"

using namespace kel_test;

namespace {

// An error object that counts its references and never frees itself, so that
// the count can be read after the last Release.
class CountingErrorInfo : public IErrorInfo {
public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetHelpContext(DWORD*) override { return E_NOTIMPL; }
  ULONG refs = 1;
};

// Every test starts and ends on a thread without a context or error object.
class ThreadContext : public ::testing::Test {
protected:
  void SetUp() override { CoUninitialize(); }
  void TearDown() override { CoUninitialize(); }

  static IContextProperties* context() {
    void* out = nullptr;
    EXPECT_EQ(CoGetObjectContext(&IID_IContextProperties, &out), S_OK);
    return static_cast<IContextProperties*>(out);
  }
};

TEST_F(ThreadContext, InitialiseOnceUninitialiseOnce) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoGetObjectContext(&IID_IContextProperties, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));  // not written

  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  IContextProperties* props = context();
  void* get = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IGetContextProperties, &get), S_OK);
  EXPECT_EQ(get, props);  // one object, its primary table serves both
  EXPECT_EQ(CoGetObjectContext(&IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(props->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);

  // One CoUninitialize ends the context for good, whatever came before.
  CoUninitialize();
  EXPECT_EQ(CoGetObjectContext(&IID_IContextProperties, &out), E_FAIL);

  // The references taken above keep the object alive past CoUninitialize.
  wchar_t name[] = L"Kept";
  VARIANT value = make_i8(3);
  EXPECT_EQ(props->SetProperty(name, value), S_OK);
  static_cast<IGetContextProperties*>(get)->Release();
  EXPECT_EQ(props->Release(), 0u);
}

TEST_F(ThreadContext, ContextsBelongToTheirThread) {
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  HRESULT other_thread = S_OK;
  std::thread([&] {
    void* out = nullptr;
    other_thread = CoGetObjectContext(&IID_IContextProperties, &out);
  }).join();
  EXPECT_EQ(other_thread, E_FAIL);
}

TEST_F(ThreadContext, PropertiesHoldTheirOwnCopies) {
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  IContextProperties* props = context();
  ValueDispatch request;
  VARIANT obj;
  VariantInit(&obj);
  obj.vt = VT_DISPATCH;
  obj.pdispVal = &request;

  wchar_t name[] = L"Request";
  ASSERT_EQ(props->SetProperty(name, obj), S_OK);
  EXPECT_EQ(request.refs, 2u);
  ASSERT_EQ(props->SetProperty(name, obj), S_OK);  // the first copy is released
  EXPECT_EQ(request.refs, 2u);

  VARIANT got;
  VariantInit(&got);
  wchar_t lower[] = L"request";
  EXPECT_EQ(props->GetProperty(lower, &got), E_FAIL);  // names are exact
  ASSERT_EQ(props->GetProperty(name, &got), S_OK);
  EXPECT_EQ(got.vt, VT_DISPATCH);
  EXPECT_EQ(request.refs, 3u);
  VariantClear(&got);

  EXPECT_EQ(props->RemoveProperty(name), S_OK);
  EXPECT_EQ(request.refs, 1u);
  EXPECT_EQ(props->RemoveProperty(name), E_FAIL);
  EXPECT_EQ(props->GetProperty(name, &got), E_FAIL);

  // A stored string is handed out as an independent copy.
  wchar_t key[] = L"Text";
  VARIANT text = make_bstr(L"abc");
  ASSERT_EQ(props->SetProperty(key, text), S_OK);
  VariantClear(&text);  // the caller's value was not taken
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  ASSERT_EQ(props->GetProperty(key, &a), S_OK);
  ASSERT_EQ(props->GetProperty(key, &b), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::wstring(a.bstrVal), L"abc");
  VariantClear(&a);
  VariantClear(&b);

  // The last release frees what the bag still holds.
  ASSERT_EQ(props->SetProperty(name, obj), S_OK);
  EXPECT_EQ(request.refs, 2u);
  props->Release();
  CoUninitialize();
  EXPECT_EQ(request.refs, 1u);
}

// The script host lends the bag its objects and takes them back: values move
// in and out with their references, the names around them keep theirs.
TEST_F(ThreadContext, ExchangeMovesValuesInAndOut) {
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  IContextProperties* props = context();
  void* raw = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextExchange, &raw), S_OK);
  auto* exchange = static_cast<IContextExchange*>(raw);
  ValueDispatch first, second;
  auto object = [](ValueDispatch& o) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = &o;
    return v;
  };
  auto read = [&](const wchar_t* name) -> IDispatch* {
    VARIANT got;
    VariantInit(&got);
    if (props->GetProperty(const_cast<wchar_t*>(name), &got) != S_OK) return nullptr;
    IDispatch* d = got.vt == VT_DISPATCH ? got.pdispVal : nullptr;
    VariantClear(&got);
    return d;
  };
  wchar_t middle[] = L"Request";
  ASSERT_EQ(props->SetProperty(middle, make_i8(7)), S_OK);

  // A name without a value: the value moves in, nothing comes out.
  first.refs = 2;  // the caller's reference moves into the bag
  VARIANT value = object(first);
  BOOL held = TRUE;
  ASSERT_EQ(exchange->ExchangeProperty(L"Response", &value, &held), S_OK);
  EXPECT_EQ(held, FALSE);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(read(L"Response"), &first);

  // A name with a value: the old one comes out with its reference.
  second.refs = 2;
  value = object(second);
  ASSERT_EQ(exchange->ExchangeProperty(L"Response", &value, &held), S_OK);
  EXPECT_EQ(held, TRUE);
  EXPECT_EQ(value.vt, VT_DISPATCH);
  EXPECT_EQ(value.pdispVal, &first);
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(read(L"Response"), &second);
  VariantClear(&value);
  EXPECT_EQ(first.refs, 1u);

  // Taken out: the name has no value afterwards, a second take finds none.
  ASSERT_EQ(exchange->TakeProperty(L"Response", &value), S_OK);
  EXPECT_EQ(value.pdispVal, &second);
  EXPECT_EQ(second.refs, 2u);
  EXPECT_EQ(read(L"Response"), nullptr);
  VariantClear(&value);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(exchange->TakeProperty(L"Response", &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_EMPTY);

  // Names placed before and after one set the ordinary way leave it be.
  for (const wchar_t* name : {L"Application", L"Server"}) {
    value = make_i8(1);
    ASSERT_EQ(exchange->ExchangeProperty(name, &value, &held), S_OK);
    EXPECT_EQ(held, FALSE);
  }
  VARIANT got;
  VariantInit(&got);
  ASSERT_EQ(props->GetProperty(middle, &got), S_OK);
  EXPECT_EQ(got.llVal, 7);
  EXPECT_EQ(exchange->ExchangeProperty(nullptr, &value, &held), E_INVALIDARG);
  EXPECT_EQ(exchange->TakeProperty(L"Server", nullptr), E_INVALIDARG);
  exchange->Release();
  props->Release();
}

// Names set in one order, then one removed: every other name still reads its
// own value, whatever the order of setting (the bag keeps its names sorted).
struct BagRow {
  const char* name;
  std::vector<std::wstring> names;  // set in this order, value = position
  size_t removed;                   // index into names
};

class PropertyBag : public ::testing::TestWithParam<BagRow> {
protected:
  void SetUp() override { CoUninitialize(); }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(PropertyBag, EachNameKeepsItsValue) {
  const BagRow& row = GetParam();
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  void* raw = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, &raw), S_OK);
  IContextProperties* props = static_cast<IContextProperties*>(raw);
  auto read = [&](const std::wstring& name, long long& got) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = props->GetProperty(const_cast<wchar_t*>(name.c_str()), &v);
    got = hr == S_OK && v.vt == VT_I8 ? v.llVal : -1;
    VariantClear(&v);
    return hr;
  };
  for (size_t i = 0; i < row.names.size(); ++i)
    ASSERT_EQ(props->SetProperty(const_cast<wchar_t*>(row.names[i].c_str()), make_i8((long long)i)), S_OK);
  for (size_t i = 0; i < row.names.size(); ++i) {
    long long got = -1;
    EXPECT_EQ(read(row.names[i], got), S_OK) << i;
    EXPECT_EQ(got, (long long)i) << i;
  }
  const std::wstring& gone = row.names[row.removed];
  EXPECT_EQ(props->RemoveProperty(const_cast<wchar_t*>(gone.c_str())), S_OK);
  for (size_t i = 0; i < row.names.size(); ++i) {
    long long got = -1;
    EXPECT_EQ(read(row.names[i], got), i == row.removed ? E_FAIL : S_OK) << i;
    if (i != row.removed) {
      EXPECT_EQ(got, (long long)i) << i;
    }
  }
  props->Release();
}

const BagRow kBagRows[] = {
    {"PageNamesInRunOrder", {L"Request", L"Response", L"Session", L"Application", L"Server"}, 2},
    {"PrefixesLongestFirst", {L"RequestX", L"Request", L"Req", L"R"}, 1},
    {"PrefixesShortestFirst", {L"", L"R", L"Req", L"Request", L"RequestX"}, 0},
    {"CaseMakesDifferentNames", {L"b", L"B", L"a", L"A"}, 3},
    {"RemoveTheLast", {L"a", L"b", L"c"}, 2},
};
INSTANTIATE_TEST_SUITE_P(Orders, PropertyBag, ::testing::ValuesIn(kBagRows), row_name);

// A value whose last release writes to the same context (a component's
// cleanup may do so): the bag must be consistent when the old value goes.
class WritesOnRelease : public ValueDispatch {
public:
  ULONG Release() override {
    ULONG n = --refs;
    if (n == 1 && props) {
      for (const wchar_t* name : {L"a0", L"a1", L"a2", L"a3", L"a4", L"a5", L"a6", L"a7", L"a8"})
        props->SetProperty(const_cast<wchar_t*>(name), make_i8(1));
    }
    return n;
  }
  IContextProperties* props = nullptr;
};

TEST_F(ThreadContext, ReleasedValueMayWriteToTheContext) {
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  IContextProperties* props = context();
  WritesOnRelease first, second;
  first.props = props;
  second.props = props;
  VARIANT obj;
  VariantInit(&obj);
  obj.vt = VT_DISPATCH;
  obj.pdispVal = &first;
  wchar_t name[] = L"b";
  ASSERT_EQ(props->SetProperty(name, obj), S_OK);
  obj.pdispVal = &second;
  ASSERT_EQ(props->SetProperty(name, obj), S_OK);  // replacing releases `first`
  EXPECT_EQ(first.refs, 1u);
  first.props = nullptr;
  VARIANT got;
  VariantInit(&got);
  ASSERT_EQ(props->GetProperty(name, &got), S_OK);
  EXPECT_EQ(got.pdispVal, &second);
  VariantClear(&got);
  second.props = props;
  EXPECT_EQ(props->RemoveProperty(name), S_OK);  // removing releases `second`
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(props->GetProperty(name, &got), E_FAIL);
  wchar_t written[] = L"a8";
  EXPECT_EQ(props->GetProperty(written, &got), S_OK);
  VariantClear(&got);
  second.props = nullptr;
  props->Release();
}

// One request's context, then the next request's on the same thread: the
// second answers only for what it was given itself, whatever the first held
// at its end, and the first lets go of its values when it ends.
struct NextContextRow {
  const char* name;
  bool remove_request;     // the first run takes "Request" back before it ends
  bool held_by_component;  // a component keeps the first context past its end
};

class NextContext : public ::testing::TestWithParam<NextContextRow> {
protected:
  void SetUp() override { CoUninitialize(); }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(NextContext, AnswersOnlyForItsOwnRun) {
  const NextContextRow& row = GetParam();
  ValueDispatch first_request, second_request, extra;
  auto object = [](ValueDispatch& d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = &d;
    return v;
  };
  auto get = [](IContextProperties* props, const wchar_t* name, IDispatch*& got) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = props->GetProperty(const_cast<wchar_t*>(name), &v);
    got = hr == S_OK && v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
    VariantClear(&v);
    return hr;
  };
  wchar_t request[] = L"Request", component_name[] = L"Component.Extra";

  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  void* raw = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, &raw), S_OK);
  IContextProperties* first = static_cast<IContextProperties*>(raw);
  ASSERT_EQ(first->SetProperty(request, object(first_request)), S_OK);
  ASSERT_EQ(first->SetProperty(component_name, object(extra)), S_OK);  // never taken back
  if (row.remove_request) {
    ASSERT_EQ(first->RemoveProperty(request), S_OK);
  }
  if (!row.held_by_component) first->Release();
  CoUninitialize();
  const bool first_ended = !row.held_by_component;
  EXPECT_EQ(first_request.refs, (first_ended || row.remove_request) ? 1u : 2u);
  EXPECT_EQ(extra.refs, first_ended ? 1u : 2u);

  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, &raw), S_OK);
  IContextProperties* second = static_cast<IContextProperties*>(raw);
  IDispatch* got = nullptr;
  EXPECT_EQ(get(second, request, got), E_FAIL);
  EXPECT_EQ(get(second, component_name, got), E_FAIL);
  EXPECT_EQ(second->RemoveProperty(request), E_FAIL);
  ASSERT_EQ(second->SetProperty(request, object(second_request)), S_OK);
  ASSERT_EQ(get(second, request, got), S_OK);
  EXPECT_EQ(got, &second_request);
  EXPECT_EQ(get(second, component_name, got), E_FAIL);

  if (row.held_by_component) {
    // The kept context still answers for its own run alone.
    EXPECT_EQ(get(first, request, got), row.remove_request ? E_FAIL : S_OK);
    if (!row.remove_request) {
      EXPECT_EQ(got, &first_request);
    }
    ASSERT_EQ(get(first, component_name, got), S_OK);
    EXPECT_EQ(got, &extra);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(first_request.refs, 1u);
    EXPECT_EQ(extra.refs, 1u);
    ASSERT_EQ(get(second, request, got), S_OK);
    EXPECT_EQ(got, &second_request);
  }
  second->Release();
  CoUninitialize();
  EXPECT_EQ(second_request.refs, 1u);
}

const NextContextRow kNextContextRows[] = {
    {"EndsWithItsValuesSet", false, false},
    {"EndsWithRequestTakenBack", true, false},
    {"KeptByAComponentWithItsValues", false, true},
    {"KeptByAComponentRequestTakenBack", true, true},
};
INSTANTIATE_TEST_SUITE_P(Runs, NextContext, ::testing::ValuesIn(kNextContextRows), row_name);

// A value whose last release enters the apartment again, while the context
// that held it is ending: the context it gets is empty and works.
class EntersOnRelease : public ValueDispatch {
public:
  ULONG Release() override {
    ULONG n = --refs;
    if (n == 1 && enter) {
      enter = false;
      entered = CoInitializeEx(nullptr, 0);
      void* raw = nullptr;
      if (CoGetObjectContext(&IID_IContextProperties, &raw) == S_OK) {
        auto* props = static_cast<IContextProperties*>(raw);
        wchar_t name[] = L"Request";
        VARIANT v;
        VariantInit(&v);
        seen = props->GetProperty(name, &v);
        VariantClear(&v);
        set = props->SetProperty(name, make_i8(5));
        props->Release();
      }
    }
    return n;
  }
  bool enter = true;
  HRESULT entered = E_FAIL, seen = S_OK, set = E_FAIL;
};

TEST_F(ThreadContext, ValueEndingWithItsContextMayEnterAgain) {
  EntersOnRelease value;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = &value;
  wchar_t name[] = L"Request";
  for (int round = 0; round < 2; ++round) {  // a fresh context, then a kept one
    SCOPED_TRACE(round);
    value.enter = true;
    ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
    IContextProperties* props = context();
    ASSERT_EQ(props->SetProperty(name, v), S_OK);
    props->Release();
    CoUninitialize();
    EXPECT_EQ(value.entered, S_OK);
    EXPECT_EQ(value.seen, E_FAIL);
    EXPECT_EQ(value.set, S_OK);
    EXPECT_EQ(value.refs, 1u);
    // The context entered from the release is the thread's now.
    props = context();
    VARIANT got;
    VariantInit(&got);
    ASSERT_EQ(props->GetProperty(name, &got), S_OK);
    EXPECT_EQ(got.vt, VT_I8);
    props->Release();
    CoUninitialize();
  }
}

TEST_F(ThreadContext, CountAndEnumNamesAreReportedGaps) {
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  IContextProperties* props = context();
  long count = -7;
  IEnumNames* names = reinterpret_cast<IEnumNames*>(0x1);
  HRESULT count_hr = S_OK, enum_hr = S_OK;
  std::string printed = stdout_of([&] {
    count_hr = props->Count(&count);
    enum_hr = props->EnumNames(&names);
  });
  EXPECT_EQ(count_hr, E_NOTIMPL);
  EXPECT_EQ(enum_hr, E_NOTIMPL);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(names, reinterpret_cast<IEnumNames*>(0x1));
  EXPECT_EQ(printed,
            "###Count: Implement here 'kel.cpp' line 506. ()\n"
            "###EnumNames: Implement here 'kel.cpp' line 517. ()\n");
  props->Release();
}

TEST_F(ThreadContext, ErrorSlotHandsOverItsReference) {
  CountingErrorInfo first, second;
  IErrorInfo* out = reinterpret_cast<IErrorInfo*>(0x1);
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(SetErrorInfo(0, &first), S_OK);
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(SetErrorInfo(0, &second), S_FALSE);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  // Setting the current object again must not free it on the way.
  EXPECT_EQ(SetErrorInfo(0, &second), S_FALSE);
  EXPECT_EQ(second.refs, 2u);

  ASSERT_EQ(GetErrorInfo(0, &out), S_OK);
  EXPECT_EQ(out, &second);
  EXPECT_EQ(second.refs, 2u);  // the thread's reference moved to the caller
  out->Release();
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(SetErrorInfo(0, &first), S_OK);
  CoUninitialize();  // empties the slot as well
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &out), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorDescription, AcceptsEverythingAndCannotBeReadBack) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  wchar_t text[] = L"Something failed";
  EXPECT_EQ(create->SetGUID(IID_IDispatch), S_OK);
  EXPECT_EQ(create->SetSource(text), S_OK);
  EXPECT_EQ(create->SetDescription(text), S_OK);
  EXPECT_EQ(create->SetHelpFile(nullptr), S_OK);
  EXPECT_EQ(create->SetHelpContext(5), S_OK);

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(create->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(create->QueryInterface(IID_ICreateErrorInfo, &out), S_OK);
  EXPECT_EQ(out, create);
  EXPECT_EQ(create->Release(), 1u);
  EXPECT_EQ(create->Release(), 0u);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(TypeLibStub, OneTypeInfoThatImplementsNothing) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib(L"ignored.tlb", &lib), S_OK);
  EXPECT_EQ(lib->GetTypeInfoCount(), 1u);
  int kind = -1;
  EXPECT_EQ(lib->GetTypeInfoType(0, &kind), E_NOTIMPL);
  EXPECT_EQ(kind, -1);

  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
  EXPECT_EQ(lib->GetTypeInfo(1, &info), E_FAIL);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(lib->GetTypeInfo(0, nullptr), E_POINTER);
  ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
  ITypeInfo* by_guid = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, &by_guid), S_OK);
  EXPECT_EQ(by_guid, info);

  void* out = nullptr;
  EXPECT_EQ(info->QueryInterface(IID_ITypeLib, &out), E_NOINTERFACE);
  ASSERT_EQ(lib->QueryInterface(IID_ITypeLib, &out), S_OK);
  EXPECT_EQ(out, lib);
  lib->Release();
  EXPECT_EQ(lib->QueryInterface(IID_ITypeInfo, &out), E_NOINTERFACE);

  TYPEATTR* attr = reinterpret_cast<TYPEATTR*>(0x1);
  EXPECT_EQ(info->GetTypeAttr(&attr), E_NOTIMPL);
  EXPECT_EQ(attr, reinterpret_cast<TYPEATTR*>(0x1));
  MEMBERID id = 7;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"x")};
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), E_NOTIMPL);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(info->Invoke(nullptr, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  info->ReleaseTypeAttr(nullptr);

  // The library's last release lets go of its type information; the
  // references handed out keep it alive until they are released.
  EXPECT_EQ(lib->Release(), 0u);
  EXPECT_EQ(info->Release(), 1u);
  EXPECT_EQ(by_guid->Release(), 0u);
  EXPECT_EQ(LoadTypeLib(nullptr, nullptr), E_INVALIDARG);
}

TEST(Excepinfo, CopyOwnsItsStringsAndSelfCopyChangesNothing) {
  EXCEPINFO src;
  std::memset(&src, 0xCD, sizeof src);
  ExcepinfoInit(&src);
  const unsigned char zero[sizeof(EXCEPINFO)] = {};
  EXPECT_EQ(std::memcmp(&src, zero, sizeof src), 0);
  src.wCode = 1001;
  src.scode = DISP_E_EXCEPTION;
  src.dwHelpContext = 9;
  src.bstrSource = SysAllocString(L"Ombrisa.Request");
  src.bstrDescription = SysAllocString(L"bad input");

  EXCEPINFO dest;
  ExcepinfoInit(&dest);
  dest.bstrHelpFile = SysAllocString(L"old help");  // freed by the copy
  ASSERT_EQ(ExcepinfoCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.wCode, 1001);
  EXPECT_EQ(dest.scode, DISP_E_EXCEPTION);
  EXPECT_EQ(dest.dwHelpContext, 9u);
  EXPECT_EQ(dest.bstrHelpFile, nullptr);
  EXPECT_NE(dest.bstrSource, src.bstrSource);

  EXPECT_EQ(ExcepinfoCopy(&src, &src), S_OK);
  EXPECT_EQ(std::wstring(src.bstrSource), L"Ombrisa.Request");

  EXPECT_EQ(ExcepinfoClear(&src), S_OK);
  EXPECT_EQ(std::memcmp(&src, zero, sizeof src), 0);
  EXPECT_EQ(std::wstring(dest.bstrSource), L"Ombrisa.Request");
  EXPECT_EQ(std::wstring(dest.bstrDescription), L"bad input");
  ExcepinfoClear(&dest);
}

}  // namespace
