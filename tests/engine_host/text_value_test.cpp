// CStr of an object whose default value is a text (CStr(Request.QueryString
// ("q"))): read through ITextValue where the object's class answers it on the
// very IDispatch asked, through Invoke where it does not, where the object
// declines, or where the value is another. A script reads the same either
// way: texts, Empty, errors and Err.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "engine_host/engine_host.h"
#include "engine_host/script_cases.h"
#include "row_name.h"

namespace text_value {
namespace {

using engine_host::Counted;
using engine_host::Engine;
using engine_host::MinimalDispatch;
using script_cases::Answers;
using script_cases::Case;
using script_cases::fast_paths_on;

struct Counts {
  int invoked = 0;  // default values read through Invoke
  int direct = 0;   // read through ITextValue
};

// A value made from a key: "-" has no value (Empty), "#" fails its read
// with a described error, "7" is the number 7, any other key is the text
// "<key>". A class that answers ITextValue here reads texts directly,
// declining those of keys that begin with "!"; one that answers it
// elsewhere hands out another object, which a caller cannot keep for the
// class. `Tag` gives each class a dispatch table of its own.
template <int Tag, Answers kAnswers>
class Value final : public Counted<ITextValue> {
  class Side final : public script_cases::SideObject<ITextValue> {
  public:
    explicit Side(Value* owner) : owner_(owner) { owner_->AddRef(); }
    ~Side() override { owner_->Release(); }
    HRESULT ReadTextValue(VARIANT* result) override { return owner_->ReadTextValue(result); }

  private:
    Value* owner_;
  };

public:
  Value(std::wstring key, Counts* counts) : key_(std::move(key)), counts_(counts) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return script_cases::query_answering<kAnswers>(this, riid, ppv, IID_ITextValue,
                                                   [this] { return static_cast<ITextValue*>(new Side(this)); });
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
    ++counts_->invoked;
    if (key_ == L"#") {
      if (excep) {
        std::memset(excep, 0, sizeof *excep);
        excep->bstrSource = SysAllocString(L"Values");
        excep->bstrDescription = SysAllocString(L"no value here");
        excep->scode = E_FAIL;
      }
      return DISP_E_EXCEPTION;
    }
    if (!result) return S_OK;
    VariantInit(result);
    if (key_ == L"-") return S_OK;
    if (key_ == L"7") {
      result->vt = VT_I4;
      result->lVal = 7;
      return S_OK;
    }
    const std::wstring made = L"<" + key_ + L">";
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(made.data(), static_cast<UINT>(made.size()));
    return S_OK;
  }
  HRESULT ReadTextValue(VARIANT* result) override {
    if (key_.empty() || key_ == L"-" || key_ == L"#" || key_ == L"7" || key_[0] == L'!') return S_FALSE;
    ++counts_->direct;
    const std::wstring made = L"<" + key_ + L">";
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(made.data(), static_cast<UINT>(made.size()));
    return S_OK;
  }

private:
  std::wstring key_;
  Counts* counts_;
};

constexpr DISPID kGet = 1;

// A named item whose Get(key) makes a value of the class under test.
template <class Made>
class Values final : public MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || wcscasecmp(names[0], L"Get") != 0) return DISP_E_UNKNOWNNAME;
    *ids = kGet;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kGet) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    _variant_t key;
    if (FAILED(VariantChangeType(&key, &params->rgvarg[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = static_cast<IDispatch*>(new Made(key.bstrVal ? key.bstrVal : L"", &counts));
    return S_OK;
  }

  Counts counts;
};

// The item `v` makes values of the class under test; `p` values that
// always answer through Invoke.
const Case kCases[] = {
    {"QueryPageLoop", L"For i = 1 To 3 : out.Write CStr(v.Get(\"q\" & i)) & \";\" : Next\n", L"<q1>;<q2>;<q3>;"},
    {"TextIsAString", L"s = CStr(v.Get(\"a\"))\nout.Write TypeName(s) & Len(s) & s\n", L"String3<a>"},
    {"EmptyValueIsEmptyText", L"s = CStr(v.Get(\"-\"))\nout.Write TypeName(s) & \"[\" & s & \"]\" & Len(s)\n",
     L"String[]0"},
    {"NumberValueIsItsText", L"s = CStr(v.Get(\"7\"))\nout.Write TypeName(s) & s\n", L"String7"},
    {"DeclinedTextGoesThroughInvoke", L"out.Write CStr(v.Get(\"!x\")) & CStr(v.Get(\"y\"))\n", L"<!x><y>"},
    {"ObjectHeldByAVariable", L"Set o = v.Get(\"k\")\nout.Write CStr(o) & \"|\" & CStr(o)\n", L"<k>|<k>"},
    {"AlternatingWithAnotherClass",
     L"For i = 1 To 2\n out.Write CStr(v.Get(\"a\")) & CStr(p.Get(\"b\")) & \",\"\nNext\n", L"<a><b>,<a><b>,"},
    {"FailedReadSetsErr",
     L"On Error Resume Next\ns = \"was\"\ns = CStr(v.Get(\"#\"))\n"
     L"out.Write Err.Number & \":\" & Err.Source & \":\" & Err.Description & \":\" & s & \":\"\n"
     L"t = CStr(v.Get(\"c\"))\nout.Write t & Err.Number & \":\"\nErr.Clear\nout.Write CStr(v.Get(\"d\")) & Err.Number\n",
     L"-2147467259:Values:no value here:was:<c>-2147467259:<d>0"},
    {"ResultUsedByOperators", L"out.Write Len(CStr(v.Get(\"ab\"))) + 1 & UCase(CStr(v.Get(\"ab\")))\n", L"5<AB>"},
};

class TextValue : public testing::TestWithParam<Case> {};

TEST_P(TextValue, ReadsTheSameWhicheverWayTheValueIsRead) {
  const Case& c = GetParam();
  script_cases::for_each_kind<Value>([&]<class Made>(bool answers_here) {
    script_cases::expect_same_reading(c, L"v", new Values<Made>, new Values<Value<9, Answers::Never>>, answers_here,
                                      [](const Values<Made>& v) { return v.counts.direct; });
  });
}

INSTANTIATE_TEST_SUITE_P(Engine, TextValue, testing::ValuesIn(kCases), row_name);

// The query page's read is made directly on every round (through Invoke
// with fast paths off); Empty, a number and a declined text through Invoke.
TEST(TextValueReads, DirectWhereTheObjectReadsItsText) {
  Engine engine;
  auto* values = new Values<Value<1, Answers::Here>>;
  ASSERT_EQ(engine.add_item(L"v", static_cast<IDispatch*>(values)), S_OK);
  ASSERT_EQ(engine.run(L"For i = 1 To 4 : out.Write CStr(v.Get(\"q\" & i)) & \";\" : Next\n"
                       L"s = CStr(v.Get(\"-\")) & CStr(v.Get(\"7\")) & CStr(v.Get(\"!b\"))\nout.Write s\n"),
            S_OK);
  EXPECT_EQ(engine.output(), L"<q1>;<q2>;<q3>;<q4>;7<!b>");
  EXPECT_EQ(values->counts.direct, fast_paths_on() ? 4 : 0);
  EXPECT_EQ(values->counts.invoked, fast_paths_on() ? 3 : 7);
  values->Release();
}

}  // namespace
}  // namespace text_value
