// The typed ASP adapters called the way components call them: through raw
// vtable slots.
#include "objects/asp_adapters.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "dispatch_test_support.h"
#include "objects/response_dispatch.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// The wrapped intrinsic object: records every call and answers from a table.
class RecordingObject final : public IDispatch {
public:
  // Hands out this same object for IUnknown and IDispatch, and with answer_any set for any
  // identifier except IID_NULL. The out pointer is cleared before the check, so a refusal leaves
  // it null. Each success adds a reference that the caller must release.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && !(answer_any && riid != IID_NULL)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // The count is only tracked and never deletes anything, because the object lives on the stack.
  // Tests compare refs with its starting value of 1 to see that an adapter gave back every
  // reference it took.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only the name Contents is known, and it maps to 77. A recorded id of 77 therefore shows that
  // an adapter reached the member by looking up its name, not by a fixed id; any other name fails
  // with DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
    if (std::wstring(names[0]) != L"Contents") return DISP_E_UNKNOWNNAME;
    *id = 77;
    return S_OK;
  }
  // Records the call before answering, so a failing call is still counted and described. The text
  // holds the id, the flags, then each argument. When answers holds the id and a result slot is
  // given, that answer is copied out; otherwise the result is left untouched.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    ++calls;
    last = "id=";
    last += std::to_string(id);
    last += " flags=";
    last += std::to_string(flags);
    excep_given = excep != nullptr;
    // Without DISPPARAMS the count reads 99, so the tests' expectation of zero named arguments
    // also catches a call that passes no parameter block.
    named = params ? params->cNamedArgs : 99;
    // rgvarg holds the arguments last first, so counting down from cArgs prints them in call
    // order. AddHeader(N, v) arrives as rgvarg[1]=N and rgvarg[0]=v and is recorded as "s:N s:v".
    // The i-- > 0 test stops at zero without the unsigned index wrapping.
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) {
      last += ' ';
      last += describe(params->rgvarg[i]);
    }
    // fail_with wins even when an answer exists, so a test can see how an adapter passes a failure
    // on.
    if (fail_with) return fail_with;
    auto it = answers.find(id);
    if (result && it != answers.end()) return VariantCopy(result, &it->second);
    return S_OK;
  }
  // Renders one argument as a tag and a value. A BOOL of VARIANT_TRUE shows as "b:-1", a DATE is
  // cut to whole days so 45000.0 shows as "d:45000", and any object shows as "obj". Types without
  // a tag print as vt and their number, so a VT_I8 made from _variant_t(1LL) reads "vt20".
  static std::string describe(const VARIANT& v) {
    std::string out;
    switch (v.vt) {
      case VT_BSTR:
        out = "s:";
        out += wide_to_utf8(v.bstrVal ? v.bstrVal : L"");
        break;
      case VT_I4:
        out = "i4:";
        out += std::to_string(v.llVal);
        break;
      case VT_I2:
        out = "i2:";
        out += std::to_string(v.iVal);
        break;
      case VT_BOOL:
        out = "b:";
        out += std::to_string(v.boolVal);
        break;
      case VT_DATE:
        out = "d:";
        out += std::to_string(static_cast<int>(v.date));
        break;
      case VT_DISPATCH:
        out = "obj";
        break;
      default:
        out = "vt";
        out += std::to_string(v.vt);
        break;
    }
    return out;
  }

  // Canned results keyed by DISPID, copied into the caller's result on a matching call.
  std::map<DISPID, _variant_t> answers;
  // When this is not S_OK, every Invoke returns it after recording the call.
  HRESULT fail_with = S_OK;
  bool answer_any = false;
  std::string last;
  // Starts true, and named below starts at 99, so a test reads false and 0 only after a call has
  // really run without EXCEPINFO and without named arguments.
  bool excep_given = true;
  UINT named = 99;
  // Counts Invoke calls; rows that expect no forwarding check that it stays at 0.
  int calls = 0;
  // Starts at 1 for the test's own hold on the object.
  ULONG refs = 1;
};

// Reads the function pointer at position index of the object's vtable, as a C component would.
// Positions 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, so each typed interface's own
// methods start at 7.
template <class Fn>
Fn slot(void* iface, int index) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(iface))[index]);
}

// One row of the slot table: the adapter kind to build, a call into one of its slots, the inner
// call that slot should produce, and the HRESULT it should return.
struct SlotCase {
  const char* name;
  AspAdapterKind kind;
  std::function<HRESULT(void*)> call;  // calls one slot
  std::string expected;                // the wrapped object's call, or "" for none
  HRESULT hr;
};

// Makes a BSTR argument that outlives the call. The deque never moves its elements when one is
// added at the end, so pointers handed out earlier stay valid. The strings are freed only when the
// static is destroyed, so callers must not free them.
BSTR text(const wchar_t* s) {
  static std::deque<_bstr_t> keep;  // stable addresses for the whole run
  keep.emplace_back(s);
  return const_cast<BSTR>(static_cast<const wchar_t*>(keep.back()));
}

using F0 = HRESULT (*)(void*);
using FB = HRESULT (*)(void*, BSTR);
using FBB = HRESULT (*)(void*, BSTR, BSTR);
using FL = HRESULT (*)(void*, long);
using FV = HRESULT (*)(void*, VARIANT);
using FP = HRESULT (*)(void*, void*);
using FBP = HRESULT (*)(void*, BSTR, void*);
using FBV = HRESULT (*)(void*, BSTR, VARIANT);

// Out values go to storage the calls clean up.
template <class T>
HRESULT out_call(void* a, int n) {
  // Value-initialised, so a pointer that the slot leaves unwritten stays null and the release
  // below skips it.
  T value{};
  // Calls a getter slot whose only parameter is an out pointer to T.
  HRESULT hr = slot<HRESULT (*)(void*, T*)>(a, n)(a, &value);
  // Frees what came back according to its type: a string, a VARIANT, or an interface pointer
  // released through IUnknown; long and VARIANT_BOOL need nothing. BSTR is itself a pointer type,
  // which is why the last case excludes it.
  if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
  if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&value);
  if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR>) {
    if (value) reinterpret_cast<IUnknown*>(value)->Release();
  }
  return hr;
}

// Each row gives the inner call its slot should make, written as Invoke records it. Flags are the
// DISPATCH_ values: 1 method, 2 property get, 4 put, 8 putref, so ServerGetLastError's 3 is method
// plus get. The inner object holds no answers here, so getters that must return an object get an
// empty result, and the row pins the failure the adapter reports. Add takes its value first yet is
// recorded name first, like AddHeader. Rows with "" must be answered by the adapter without any
// inner call.
const SlotCase kSlots[] = {
    // IRequest
    {"RequestItem", AspAdapterKind::Request,
     [](void* a) {
       IDispatch* o = nullptr;
       // Item is forwarded as a method call, flags 1, with the key as its only argument.
       return slot<FBP>(a, 7)(a, text(L"n"), &o);
     },
     "id=0 flags=1 s:n", E_FAIL},
    {"RequestQueryString", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 8); }, "id=1 flags=2",
     E_FAIL},
    {"RequestForm", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 9); }, "id=2 flags=2", E_FAIL},
    {"RequestBody", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 10); }, "id=2 flags=2", E_FAIL},
    {"RequestServerVariables", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 11); },
     "id=3 flags=2", E_FAIL},
    {"RequestClientCertificate", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 12); },
     "id=6 flags=2", E_FAIL},
    {"RequestCookies", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 13); }, "id=6 flags=2",
     E_FAIL},
    {"RequestTotalBytes", AspAdapterKind::Request, [](void* a) { return out_call<long>(a, 14); }, "id=4 flags=2",
     S_OK},
    {"RequestFormData", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 16); }, "id=7 flags=2",
     E_NOINTERFACE},
    {"RequestJSON", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 17); }, "id=8 flags=2",
     E_NOINTERFACE},
    {"RequestRouteParam", AspAdapterKind::Request, [](void* a) { return out_call<void*>(a, 18); }, "id=9 flags=2",
     E_FAIL},
    // IResponse
    {"ResponseGetBuffer", AspAdapterKind::Response, [](void* a) { return out_call<VARIANT_BOOL>(a, 7); },
     "id=6 flags=2", S_OK},
    {"ResponsePutBuffer", AspAdapterKind::Response,
     [](void* a) { return slot<HRESULT (*)(void*, VARIANT_BOOL)>(a, 8)(a, -1); }, "id=6 flags=4 b:-1", S_OK},
    {"ResponseGetContentType", AspAdapterKind::Response, [](void* a) { return out_call<BSTR>(a, 9); },
     "id=4 flags=2", S_OK},
    {"ResponsePutContentType", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 10)(a, text(L"t/x")); },
     "id=4 flags=4 s:t/x", S_OK},
    {"ResponseGetExpires", AspAdapterKind::Response, [](void* a) { return out_call<VARIANT>(a, 11); },
     "id=20 flags=2", S_OK},
    {"ResponsePutExpires", AspAdapterKind::Response, [](void* a) { return slot<FL>(a, 12)(a, 5); },
     "id=20 flags=4 i4:5", S_OK},
    {"ResponseGetExpiresAbsolute", AspAdapterKind::Response, [](void* a) { return out_call<VARIANT>(a, 13); },
     "id=18 flags=2", S_OK},
    {"ResponsePutExpiresAbsolute", AspAdapterKind::Response,
     [](void* a) { return slot<HRESULT (*)(void*, DATE)>(a, 14)(a, 45000.0); }, "id=18 flags=4 d:45000", S_OK},
    {"ResponseCookies", AspAdapterKind::Response, [](void* a) { return out_call<void*>(a, 15); }, "id=11 flags=2",
     E_FAIL},
    {"ResponseGetStatus", AspAdapterKind::Response, [](void* a) { return out_call<BSTR>(a, 16); }, "id=2 flags=2",
     S_OK},
    {"ResponsePutStatus", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 17)(a, text(L"404 X")); },
     "id=2 flags=4 s:404 X", S_OK},
    {"ResponseAddValueThenName", AspAdapterKind::Response,
     [](void* a) { return slot<FBB>(a, 18)(a, text(L"v"), text(L"N")); }, "id=10 flags=1 s:N s:v", S_OK},
    {"ResponseAddHeader", AspAdapterKind::Response,
     [](void* a) { return slot<FBB>(a, 19)(a, text(L"N"), text(L"v")); }, "id=10 flags=1 s:N s:v", S_OK},
    {"ResponseAppendToLog", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 20)(a, text(L"x")); }, "",
     S_OK},
    {"ResponseBinaryWrite", AspAdapterKind::Response, [](void* a) { return slot<FV>(a, 21)(a, _variant_t(1LL)); },
     "id=22 flags=1 vt20", S_OK},
    {"ResponseClear", AspAdapterKind::Response, [](void* a) { return slot<F0>(a, 22)(a); }, "id=8 flags=1", S_OK},
    {"ResponseEnd", AspAdapterKind::Response, [](void* a) { return slot<F0>(a, 23)(a); }, "id=3 flags=1", S_OK},
    {"ResponseFlush", AspAdapterKind::Response, [](void* a) { return slot<F0>(a, 24)(a); }, "id=7 flags=1", S_OK},
    {"ResponseRedirect", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 25)(a, text(L"/x")); },
     "id=12 flags=1 s:/x", S_OK},
    {"ResponseWrite", AspAdapterKind::Response, [](void* a) { return slot<FV>(a, 26)(a, _variant_t(L"hi")); },
     "id=1 flags=1 s:hi", S_OK},
    {"ResponseWriteBlock", AspAdapterKind::Response,
     [](void* a) { return slot<HRESULT (*)(void*, short)>(a, 27)(a, 3); }, "id=14 flags=1 i2:3", S_OK},
    {"ResponseIsClientConnected", AspAdapterKind::Response, [](void* a) { return out_call<VARIANT_BOOL>(a, 28); },
     "id=21 flags=2", S_OK},
    {"ResponseGetCharSet", AspAdapterKind::Response, [](void* a) { return out_call<BSTR>(a, 29); }, "id=13 flags=2",
     S_OK},
    {"ResponsePutCharSet", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 30)(a, text(L"utf-8")); },
     "id=13 flags=4 s:utf-8", S_OK},
    {"ResponsePics", AspAdapterKind::Response, [](void* a) { return slot<FB>(a, 31)(a, text(L"x")); }, "", S_OK},
    {"ResponseGetCacheControl", AspAdapterKind::Response, [](void* a) { return out_call<BSTR>(a, 32); },
     "id=17 flags=2", S_OK},
    {"ResponsePutCacheControl", AspAdapterKind::Response,
     [](void* a) { return slot<FB>(a, 33)(a, text(L"public")); }, "id=17 flags=4 s:public", S_OK},
    {"ResponseGetCodePage", AspAdapterKind::Response, [](void* a) { return out_call<long>(a, 34); }, "id=15 flags=2",
     S_OK},
    {"ResponsePutCodePage", AspAdapterKind::Response, [](void* a) { return slot<FL>(a, 35)(a, 5000000000L); },
     "id=15 flags=4 i4:5000000000", S_OK},
    {"ResponseGetLCID", AspAdapterKind::Response, [](void* a) { return out_call<long>(a, 36); }, "id=23 flags=2",
     S_OK},
    {"ResponsePutLCID", AspAdapterKind::Response, [](void* a) { return slot<FL>(a, 37)(a, 7); },
     "id=23 flags=4 i4:7", S_OK},
    {"ResponseWriteJSON", AspAdapterKind::Response, [](void* a) { return slot<FV>(a, 38)(a, _variant_t(2LL)); },
     "id=16 flags=1 vt20", S_OK},
    {"ResponseCommitted", AspAdapterKind::Response, [](void* a) { return out_call<VARIANT_BOOL>(a, 39); },
     "id=5 flags=2", S_OK},
    {"ResponseHeaders", AspAdapterKind::Response, [](void* a) { return out_call<void*>(a, 40); }, "id=9 flags=2",
     E_NOINTERFACE},
    {"ResponseRedirectExternal", AspAdapterKind::Response,
     [](void* a) { return slot<FB>(a, 41)(a, text(L"http://e/")); }, "id=19 flags=1 s:http://e/", S_OK},
    // ISessionObject
    {"SessionID", AspAdapterKind::Session, [](void* a) { return out_call<BSTR>(a, 7); }, "id=2 flags=2", S_OK},
    {"SessionGetValue", AspAdapterKind::Session,
     [](void* a) {
       // The inner object has no answer for id 0 and copies nothing back, so there is nothing to
       // clear afterwards.
       VARIANT v;
       // Value is read as a method call with the key, while the put rows below use flags 4 and 8
       // for the plain and ref forms.
       return slot<HRESULT (*)(void*, BSTR, VARIANT*)>(a, 8)(a, text(L"k"), &v);
     },
     "id=0 flags=1 s:k", S_OK},
    {"SessionPutValue", AspAdapterKind::Session,
     [](void* a) { return slot<FBV>(a, 9)(a, text(L"k"), _variant_t(L"v")); }, "id=0 flags=4 s:k s:v", S_OK},
    {"SessionPutRefValue", AspAdapterKind::Session,
     [](void* a) { return slot<FBV>(a, 10)(a, text(L"k"), _variant_t(L"v")); }, "id=0 flags=8 s:k s:v", S_OK},
    {"SessionGetTimeout", AspAdapterKind::Session, [](void* a) { return out_call<long>(a, 11); }, "id=3 flags=2",
     S_OK},
    {"SessionPutTimeout", AspAdapterKind::Session, [](void* a) { return slot<FL>(a, 12)(a, 30); },
     "id=3 flags=4 i4:30", S_OK},
    {"SessionAbandon", AspAdapterKind::Session, [](void* a) { return slot<F0>(a, 13)(a); }, "id=1 flags=1", S_OK},
    {"SessionGetCodePage", AspAdapterKind::Session, [](void* a) { return out_call<long>(a, 14); }, "id=4 flags=2",
     S_OK},
    {"SessionPutCodePage", AspAdapterKind::Session, [](void* a) { return slot<FL>(a, 15)(a, 65001); },
     "id=4 flags=4 i4:65001", S_OK},
    {"SessionGetLCID", AspAdapterKind::Session, [](void* a) { return out_call<long>(a, 16); }, "id=7 flags=2", S_OK},
    {"SessionPutLCID", AspAdapterKind::Session, [](void* a) { return slot<FL>(a, 17)(a, 1); }, "id=7 flags=4 i4:1",
     S_OK},
    {"SessionStaticObjects", AspAdapterKind::Session, [](void* a) { return out_call<void*>(a, 18); }, "", E_NOTIMPL},
    {"SessionContents", AspAdapterKind::Session, [](void* a) { return out_call<void*>(a, 19); }, "id=77 flags=2",
     E_NOINTERFACE},
    {"SessionRenew", AspAdapterKind::Session, [](void* a) { return slot<F0>(a, 20)(a); }, "id=5 flags=1", S_OK},
    // IApplicationObject
    {"ApplicationGetValue", AspAdapterKind::Application,
     [](void* a) {
       // As in the session row, id 0 is read as a method call with the key.
       VARIANT v;
       return slot<HRESULT (*)(void*, BSTR, VARIANT*)>(a, 7)(a, text(L"k"), &v);
     },
     "id=0 flags=1 s:k", S_OK},
    {"ApplicationPutValue", AspAdapterKind::Application,
     [](void* a) { return slot<FBV>(a, 8)(a, text(L"k"), _variant_t(7LL)); }, "id=0 flags=4 s:k vt20", S_OK},
    {"ApplicationPutRefValue", AspAdapterKind::Application,
     [](void* a) { return slot<FBV>(a, 9)(a, text(L"k"), _variant_t(L"v")); }, "id=0 flags=8 s:k s:v", S_OK},
    {"ApplicationLock", AspAdapterKind::Application, [](void* a) { return slot<F0>(a, 10)(a); }, "id=1 flags=1",
     S_OK},
    {"ApplicationUnLock", AspAdapterKind::Application, [](void* a) { return slot<F0>(a, 11)(a); }, "id=2 flags=1",
     S_OK},
    {"ApplicationStaticObjects", AspAdapterKind::Application, [](void* a) { return out_call<void*>(a, 12); }, "",
     E_NOTIMPL},
    {"ApplicationContents", AspAdapterKind::Application, [](void* a) { return out_call<void*>(a, 13); },
     "id=77 flags=2", E_NOINTERFACE},
    {"ApplicationUse", AspAdapterKind::Application,
     [](void* a) {
       // A stack object handed to Use arrives as a VT_DISPATCH argument, recorded as "obj". The
       // next row shows that a null object is refused with E_POINTER and that no inner call is
       // made.
       RecordingObject f;
       return slot<FP>(a, 14)(a, &f);
     },
     "id=3 flags=1 obj", S_OK},
    {"ApplicationUseNull", AspAdapterKind::Application, [](void* a) { return slot<FP>(a, 14)(a, nullptr); }, "",
     E_POINTER},
    // IServer
    {"ServerGetScriptTimeout", AspAdapterKind::Server, [](void* a) { return out_call<long>(a, 7); }, "id=11 flags=2",
     S_OK},
    {"ServerPutScriptTimeout", AspAdapterKind::Server, [](void* a) { return slot<FL>(a, 8)(a, 90); },
     "id=11 flags=4 i4:90", S_OK},
    {"ServerCreateObject", AspAdapterKind::Server,
     [](void* a) {
       IDispatch* o = nullptr;
       return slot<FBP>(a, 9)(a, text(L"X.Y"), &o);
     },
     "id=10 flags=1 s:X.Y", E_NOINTERFACE},
    {"ServerHTMLEncode", AspAdapterKind::Server,
     [](void* a) {
       // The result is freed whatever the outcome; SysFreeString accepts null, which covers the
       // failing case here.
       BSTR r = nullptr;
       HRESULT hr = slot<FBP>(a, 10)(a, text(L"<"), &r);
       SysFreeString(r);
       return hr;
     },
     "id=3 flags=1 s:<", E_FAIL},
    {"ServerMapPath", AspAdapterKind::Server,
     [](void* a) {
       BSTR r = nullptr;
       return slot<FBP>(a, 11)(a, text(L"/p"), &r);
     },
     "id=1 flags=1 s:/p", E_FAIL},
    {"ServerURLEncode", AspAdapterKind::Server,
     [](void* a) {
       BSTR r = nullptr;
       return slot<FBP>(a, 12)(a, text(L"a b"), &r);
     },
     "id=4 flags=1 s:a b", E_FAIL},
    {"ServerURLPathEncode", AspAdapterKind::Server,
     [](void* a) {
       BSTR r = nullptr;
       return slot<FBP>(a, 13)(a, text(L"a b"), &r);
     },
     "id=13 flags=1 s:a b", E_FAIL},
    {"ServerExecute", AspAdapterKind::Server, [](void* a) { return slot<FB>(a, 14)(a, text(L"/c.asp")); },
     "id=5 flags=1 s:/c.asp", S_OK},
    {"ServerTransfer", AspAdapterKind::Server, [](void* a) { return slot<FB>(a, 15)(a, text(L"/c.asp")); },
     "id=6 flags=1 s:/c.asp", S_OK},
    {"ServerGetLastError", AspAdapterKind::Server, [](void* a) { return out_call<void*>(a, 16); }, "id=2 flags=3",
     E_NOINTERFACE},
    {"ServerMetrics", AspAdapterKind::Server, [](void* a) { return out_call<void*>(a, 17); }, "id=12 flags=2",
     E_NOINTERFACE},
};

// Runs the single test below once for each row of kSlots.
class AdapterSlots : public testing::TestWithParam<SlotCase> {};

// Builds a fresh adapter over a fresh recording object for each row, calls that row's slot, and
// checks the one inner call it made, or that none was made. Releasing the adapter must bring the
// inner count back to 1. That holds only if every reference taken by the adapter or its out values
// was given back.
TEST_P(AdapterSlots, EachSlotMakesItsOneCall) {
  const SlotCase& c = GetParam();
  RecordingObject inner;
  IDispatch* adapter = new_asp_adapter(c.kind, &inner);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(c.call(adapter), c.hr);
  if (c.expected.empty()) {
    EXPECT_EQ(inner.calls, 0) << inner.last;
  } else {
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(inner.last, c.expected);
    EXPECT_FALSE(inner.excep_given) << "no EXCEPINFO is passed on";
    EXPECT_EQ(inner.named, 0u) << "no named arguments, puts included";
  }
  adapter->Release();
  EXPECT_EQ(inner.refs, 1u);
}

INSTANTIATE_TEST_SUITE_P(Tables, AdapterSlots, testing::ValuesIn(kSlots), row_name);

// For each kind, the adapter must answer both its own interface identifier and the published one
// with the same pointer, the adapter itself, and must refuse an unrelated interface.
TEST(AspAdapters, OwnAndPublishedIdentifiersGiveTheSameObject) {
  struct Ids {
    AspAdapterKind kind;
    GUID own, published;
  };
  RecordingObject inner;
  for (const Ids& ids : {Ids{AspAdapterKind::Request, IID_IRequest, IID_IRequest_Published},
                         Ids{AspAdapterKind::Response, IID_IResponse, IID_IResponse_Published},
                         Ids{AspAdapterKind::Session, IID_ISessionObject, IID_ISessionObject_Published},
                         Ids{AspAdapterKind::Application, IID_IApplicationObject, IID_IApplicationObject_Published},
                         Ids{AspAdapterKind::Server, IID_IServer, IID_IServer_Published}}) {
    SCOPED_TRACE(static_cast<int>(ids.kind));
    IDispatch* adapter = new_asp_adapter(ids.kind, &inner);
    void* own = nullptr;
    void* published = nullptr;
    // Preset to a non-null value so the test can see a refused query clear the out pointer.
    void* other = reinterpret_cast<void*>(1);
    ASSERT_EQ(adapter->QueryInterface(ids.own, &own), S_OK);
    ASSERT_EQ(adapter->QueryInterface(ids.published, &published), S_OK);
    EXPECT_EQ(own, published);
    EXPECT_EQ(own, static_cast<void*>(adapter));
    EXPECT_EQ(adapter->QueryInterface(IID_IRequestDictionary, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Three releases: one for creation and one for each of the two successful queries.
    adapter->Release();
    adapter->Release();
    adapter->Release();
  }
  // With no inner object, no adapter is made.
  EXPECT_EQ(new_asp_adapter(AspAdapterKind::Request, nullptr), nullptr);
}

TEST(AspAdapters, ResultsAreUnpackedByKind) {
  RecordingObject collection;  // outlives `inner`, whose answers refer to it
  RecordingObject inner;
  inner.answers[4] = _variant_t(L"123");  // TotalBytes as text converts to a number
  // The Form member, id 2, answers with an object so the getter has something to wrap.
  inner.answers[2] = _variant_t(static_cast<IDispatch*>(&collection));
  IDispatch* request = new_asp_adapter(AspAdapterKind::Request, &inner);
  long total = 0;
  // Slot 14 is TotalBytes; the text answer "123" comes back as the number 123.
  EXPECT_EQ(slot<HRESULT (*)(void*, long*)>(request, 14)(request, &total), S_OK);
  EXPECT_EQ(total, 123);
  void* form = nullptr;
  ASSERT_EQ(slot<HRESULT (*)(void*, void**)>(request, 9)(request, &form), S_OK);
  void* dictionary = nullptr;
  EXPECT_EQ(static_cast<IUnknown*>(form)->QueryInterface(IID_IRequestDictionary, &dictionary), S_OK)
      << "a collection comes wrapped as IRequestDictionary";
  static_cast<IUnknown*>(dictionary)->Release();
  static_cast<IUnknown*>(form)->Release();
  // Preset to a non-null value to see that a failing Item call clears its out pointer.
  IDispatch* item = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR, IDispatch**)>(request, 7)(request, text(L"x"), &item), E_FAIL)
      << "a text result is not an object";
  EXPECT_EQ(item, nullptr);

  // BinaryRead hands the count by reference; an object that writes nothing back leaves it.
  inner.answers[5] = _variant_t(L"bytes");
  // The count goes in as VT_I4 5. The recording object never writes through its arguments, so the
  // count must come out unchanged, while data takes the answer stored for id 5.
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.llVal = 5;
  VARIANT data;
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT*, VARIANT*)>(request, 15)(request, &count, &data), S_OK);
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.llVal, 5);
  EXPECT_EQ(data.vt, VT_BSTR);
  VariantClear(&data);
  // A null count is refused with E_POINTER.
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT*, VARIANT*)>(request, 15)(request, nullptr, &data), E_POINTER);
  request->Release();

  // IServer's encoders copy the text; a failing call comes back bare.
  inner.answers[3] = _variant_t(L"&lt;");
  // The server adapter is built over the same recording object, so answers[3] is what HTMLEncode,
  // slot 10, returns.
  IDispatch* server = new_asp_adapter(AspAdapterKind::Server, &inner);
  BSTR encoded = nullptr;
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR, BSTR*)>(server, 10)(server, text(L"<"), &encoded), S_OK);
  EXPECT_STREQ(encoded, L"&lt;");
  SysFreeString(encoded);
  // From here on, every Invoke fails with DISP_E_EXCEPTION. The adapter returns that code
  // unchanged and leaves the out string null.
  inner.fail_with = DISP_E_EXCEPTION;
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR, BSTR*)>(server, 10)(server, text(L"<"), &encoded), DISP_E_EXCEPTION);
  EXPECT_EQ(encoded, nullptr);
  server->Release();

  // Built while fail_with is still set; it is reset before any call, so the LCID read below
  // succeeds.
  IDispatch* response = new_asp_adapter(AspAdapterKind::Response, &inner);
  inner.fail_with = S_OK;
  // LCID is the object's own member's answer, as a script's Response.LCID reads.
  long lcid = 0;
  inner.answers[ResponseDispatch::kLcid] = _variant_t(1031L);
  // Slot 36 is the LCID getter; it returns the answer stored under ResponseDispatch::kLcid.
  EXPECT_EQ(slot<HRESULT (*)(void*, long*)>(response, 36)(response, &lcid), S_OK);
  EXPECT_EQ(lcid, 1031);
  response->Release();
  // All three adapters have been released, so only the test's own reference remains.
  EXPECT_EQ(inner.refs, 1u);
}

// The script-visible Response answers IResponse with an adapter over itself,
// and Add(value, name) adds what AddHeader(name, value) adds.
TEST(AspAdapters, ResponseAnswersItsOwnInterface) {
  // Called before the query below, which expects ResponseDispatch to answer IID_IResponse.
  install_response_typed_adapter();
  ResponseRunState state;
  auto* response = new ResponseDispatch(state.bind(nullptr, nullptr), {}, &state.flags);
  void* typed = nullptr;
  // typed is the adapter; it holds a reference that is released at the end.
  ASSERT_EQ(response->QueryInterface(IID_IResponse, &typed), S_OK);
  void* published = nullptr;
  // Only IResponse is offered, and another typed interface is refused.
  EXPECT_EQ(response->QueryInterface(IID_IRequest, &published), E_NOINTERFACE);
  // Slot 19 is AddHeader(name, value) and slot 18 is Add(value, name). Both land in state.headers
  // in call order, with name and value in their right places.
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR, BSTR)>(typed, 19)(typed, text(L"X-One"), text(L"1")), S_OK);
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR, BSTR)>(typed, 18)(typed, text(L"2"), text(L"X-Two")), S_OK);
  ASSERT_EQ(state.headers.size(), 2u);
  EXPECT_EQ(state.headers[0].name, "X-One");
  EXPECT_EQ(state.headers[0].value, "1");
  EXPECT_EQ(state.headers[1].name, "X-Two");
  EXPECT_EQ(state.headers[1].value, "2");
  // Slot 26, Write, appends its text to the run state's body.
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT)>(typed, 26)(typed, _variant_t(L"body")), S_OK);
  EXPECT_EQ(state.body, "body");
  // The typed adapter is released before the Response object it wraps.
  static_cast<IUnknown*>(typed)->Release();
  response->Release();
}

}  // namespace
}  // namespace ombrisa
