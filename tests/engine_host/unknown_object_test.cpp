// Values that arrive as VT_UNKNOWN (a Session object value, a component's
// IUnknown result) are usable as objects when they answer IDispatch, and are
// "No object" when they do not.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Counted;
using engine_host::Engine;
using engine_host::MinimalDispatch;

constexpr DISPID kTwice = 1;
constexpr DISPID kObj = 1;
constexpr DISPID kPlain = 2;

// Walks the numbers 1 to 3.
class Numbers final : public Counted<IEnumVARIANT> {
 public:
  // Answers only IUnknown and IEnumVARIANT; any other interface, IDispatch included, gets
  // E_NOINTERFACE with *ppv left null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) return E_NOINTERFACE;
    *ppv = static_cast<IEnumVARIANT*>(this);
    AddRef();
    return S_OK;
  }
  // Fills up to count slots with successive numbers while m_next is at most 3: asking for 2 from
  // the start yields 1 and 2 with S_OK, then asking for 2 again yields 3 alone, fetched 1 and
  // S_FALSE, which ends a For Each.
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && m_next <= 3; ++n, ++m_next) {
      VariantInit(&out[n]);
      out[n].vt = VT_I4;
      out[n].llVal = m_next;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Skipping past 3 is allowed; the following Next then fetches nothing and returns S_FALSE.
  HRESULT Skip(ULONG count) override {
    m_next += static_cast<int>(count);
    return S_OK;
  }
  HRESULT Reset() override {
    m_next = 1;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // The number the next call of Next hands out; Reset puts it back to 1.
  int m_next = 1;
};

// Value (default, with an optional suffix argument), Twice(n), and the numbers
// 1 to 3 for For Each.
class Box final : public MinimalDispatch {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"value") == 0) ids[0] = DISPID_VALUE;
    else if (wcscasecmp(names[0], L"twice") == 0) ids[0] = kTwice;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  // Each DISPID_NEWENUM call makes a fresh Numbers, so every For Each starts again at 1; it goes
  // out as VT_UNKNOWN, so the caller has to ask it for IEnumVARIANT.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    UINT argc = params ? params->cArgs : 0;
    if (result) VariantInit(result);
    if (id == DISPID_NEWENUM) {
      if (!result) return E_POINTER;
      result->vt = VT_UNKNOWN;
      result->punkVal = new Numbers;
      return S_OK;
    }
    if (id == DISPID_VALUE) {
      std::wstring text = L"boxed";
      // One argument is turned to text and appended, so x("k") gives "boxed:k"; no argument, or
      // more than one, gives plain "boxed".
      if (argc == 1) {
        _variant_t suffix;
        HRESULT hr = VariantChangeType(&suffix, &params->rgvarg[0], 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        text += L":" + std::wstring(suffix.bstrVal ? suffix.bstrVal : L"");
      }
      if (!result) return S_OK;
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(text.c_str());
      return S_OK;
    }
    if (id == kTwice) {
      if (argc != 1) return DISP_E_BADPARAMCOUNT;
      _variant_t n;
      // Twice(4) converts 4 to a 64-bit integer and answers 8; an argument that cannot be
      // converted fails with VariantChangeType's own error.
      HRESULT hr = VariantChangeType(&n, &params->rgvarg[0], 0, VT_I8);
      if (FAILED(hr)) return hr;
      if (!result) return S_OK;
      result->vt = VT_I8;
      result->llVal = n.llVal * 2;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Answers IUnknown only.
class Opaque final : public Counted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

// The named item "src": Obj gives a Box and Plain an Opaque, both as VT_UNKNOWN.
class Source final : public MinimalDispatch {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"obj") == 0) ids[0] = kObj;
    else if (wcscasecmp(names[0], L"plain") == 0) ids[0] = kPlain;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  // Each read makes a new object, and both kinds go out as VT_UNKNOWN rather than VT_DISPATCH, so
  // a script can use the value only if it answers IDispatch when asked, which is what the cases
  // test.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kObj && id != kPlain) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    result->vt = VT_UNKNOWN;
    result->punkVal = id == kObj ? static_cast<IUnknown*>(new Box) : static_cast<IUnknown*>(new Opaque);
    return S_OK;
  }
};

struct UnknownCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;       // expected output
  const wchar_t* description;  // expected error description; null when the run succeeds
};

// Each failing row expects the output written before the failing line, "a", and exactly one
// reported error with the given description; Set of a value without IDispatch leaves Empty and
// reports none.
const UnknownCase kCases[] = {
    {"MemberRead", L"out.Write src.Obj.Value", L"boxed", nullptr},
    {"MemberCallWithArgument", L"out.Write src.Obj.Twice(4)", L"8", nullptr},
    {"MemberOfVariable", L"x = src.Obj\nout.Write x.Value", L"boxed", nullptr},
    {"CallWithArgumentsOnVariable", L"x = src.Obj\nout.Write x(\"k\")", L"boxed:k", nullptr},
    {"DefaultValueInBuiltin", L"x = src.Obj\nout.Write UCase(x)", L"BOXED", nullptr},
    {"ForEach", L"x = src.Obj\nFor Each n In x\nout.Write n\nNext", L"123", nullptr},
    {"SetStoresDispatch", L"Set o = src.Obj\nout.Write IsObject(o) & \"|\" & o.Value", L"True|boxed", nullptr},
    {"SetWithoutDispatchIsEmpty", L"Set o = src.Plain\nIf IsEmpty(o) Then out.Write \"empty\"", L"empty", nullptr},
    {"MemberWithoutDispatch", L"x = src.Plain\nout.Write \"a\"\nout.Write x.Value", L"a", L"No object"},
    {"ForEachWithoutDispatch", L"x = src.Plain\nout.Write \"a\"\nFor Each n In x\nout.Write n\nNext", L"a", L"Object error"},
};

class UnknownObject : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownObject, IsAskedForIDispatch) {
  const UnknownCase& c = GetParam();
  Engine engine;
  auto* source = new Source;
  ASSERT_EQ(engine.add_item(L"src", source), S_OK);
  // The test gives up its own reference right after registering the item.
  source->Release();
  // The run's result is not checked, because failing rows are judged by the output and by the
  // errors the site recorded.
  engine.run(c.script);
  EXPECT_EQ(engine.output(), c.output);
  if (c.description) {
    ASSERT_EQ(engine.site->errors.size(), 1u);
    EXPECT_EQ(engine.site->errors[0].description, c.description);
  } else {
    EXPECT_TRUE(engine.site->errors.empty());
  }
}

// Each instance is named after its row through row_name.
INSTANTIATE_TEST_SUITE_P(Cases, UnknownObject, testing::ValuesIn(kCases),
                         row_name);

}  // namespace
