// A host object's member given one text (Server.HTMLEncode(Name)): made
// through ITextMember where the object's class answers it on the very
// IDispatch asked, through Invoke where it does not, where the object
// declines, or where the values are others. A script reads the same either
// way: results, the texts and variables passed, errors and Err.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace text_member {
namespace {

using engine_host::Counted;
using engine_host::Engine;

constexpr DISPID kWrap = 7;
constexpr DISPID kSame = 8;

enum class Answers { Never, Here, Elsewhere };

// `Wrap(x)` gives "[" & x & "]" for any value with a text, and fails
// (DISP_E_TYPEMISMATCH) for an object; `Same(x)` gives x. A class that
// answers ITextMember here makes Wrap of a text directly, declining texts
// that begin with "!"; one that answers it elsewhere hands out another
// object, which a caller cannot keep for the class. `Tag` gives each
// class a dispatch table of its own.
template <int Tag, Answers kAnswers>
class Codec final : public Counted<ITextMember> {
  class Side final : public Counted<ITextMember> {
  public:
    explicit Side(Codec* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      return E_NOTIMPL;
    }
    HRESULT CallTextMember(DISPID member, BSTR text, VARIANT* result) override {
      return owner_->CallTextMember(member, text, result);
    }
    HRESULT WriteTextMember(DISPID member, BSTR text, wchar_t* into, UINT capacity, UINT* written) override {
      return owner_->WriteTextMember(member, text, into, capacity, written);
    }

  private:
    Codec* owner_;
  };

public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || (kAnswers == Answers::Here && riid == IID_ITextMember)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    if (kAnswers == Answers::Elsewhere && riid == IID_ITextMember) {
      *ppv = static_cast<ITextMember*>(new Side(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"Wrap") == 0) return *ids = kWrap, S_OK;
    if (wcscasecmp(names[0], L"Same") == 0) return *ids = kSame, S_OK;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    ++invoked;
    if (id != kWrap && id != kSame) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    const VARIANT* given = &params->rgvarg[0];
    while (given->vt == (VT_BYREF | VT_VARIANT)) given = given->pvarVal;
    _variant_t text;
    if (FAILED(VariantChangeType(&text, given, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    if (!result) return S_OK;
    std::wstring made = id == kWrap ? L"[" + std::wstring(text.bstrVal ? text.bstrVal : L"") + L"]"
                                    : std::wstring(text.bstrVal ? text.bstrVal : L"");
    _variant_t answer(made.c_str());
    *result = answer.Detach();
    return S_OK;
  }
  HRESULT CallTextMember(DISPID member, BSTR text, VARIANT* result) override {
    if (member != kWrap || !text || text[0] == L'!') return S_FALSE;
    ++direct;
    const std::wstring made = L"[" + std::wstring(text, SysStringLen(text)) + L"]";
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(made.data(), static_cast<UINT>(made.size()));
    return S_OK;
  }
  // The same text written where the caller says, when it fits.
  HRESULT WriteTextMember(DISPID member, BSTR text, wchar_t* into, UINT capacity, UINT* written) override {
    if (member != kWrap || !text || text[0] == L'!') return S_FALSE;
    const std::wstring made = L"[" + std::wstring(text, SysStringLen(text)) + L"]";
    if (made.size() > capacity) return S_FALSE;
    ++direct;
    ++wrote;
    std::wmemcpy(into, made.data(), made.size());
    *written = static_cast<UINT>(made.size());
    return S_OK;
  }

  int invoked = 0;
  int direct = 0;
  int wrote = 0;  // of `direct`, the texts written where the caller said
};

struct Case {
  const char* name;
  const wchar_t* script;
  std::wstring output;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The item `c` is the codec under test; `p` always answers through Invoke.
const Case kCases[] = {
    {"ClassMethodOfMemberVariables",
     L"Class Item\n Public Name\n Function Html()\n  Html = \"<\" & c.Wrap(Name) & \">\"\n End Function\nEnd Class\n"
     L"Dim items(2)\nFor i = 0 To 2\n Set items(i) = New Item\n items(i).Name = \"n\" & i\nNext\n"
     L"For i = 0 To 2\n s = s & items(i).Html()\nNext\nout.Write s\n",
     L"<[n0]><[n1]><[n2]>"},
    {"LiteralAndVariableTexts", L"a = \"x\"\nout.Write c.Wrap(\"lit\") & c.Wrap(a) & c.Wrap(\"\") & \"|\" & a\n",
     L"[lit][x][]|x"},
    {"DeclinedTextGoesThroughInvoke", L"t = \"!no\"\nout.Write c.Wrap(t) & c.Wrap(\"!\") & c.Wrap(\"ok\")\n",
     L"[!no][!][ok]"},
    {"OtherValuesGoThroughInvoke", L"n = 12\nout.Write c.Wrap(n) & c.Wrap(1.5) & c.Wrap(Empty) & c.Wrap(n & \"\")\n",
     L"[12][1.5][][12]"},
    {"OtherMemberGoesThroughInvoke", L"t = \"a\"\nout.Write c.Same(t) & c.Wrap(t) & c.Same(\"b\")\n", L"a[a]b"},
    {"AlternatingWithAnotherClass", L"t = \"a\"\nFor i = 1 To 3\n out.Write c.Wrap(t) & p.Wrap(t) & \",\"\nNext\n",
     L"[a][a],[a][a],[a][a],"},
    {"ErrKeptAfterAFailedCall",
     L"On Error Resume Next\nSet o = p\nx = c.Wrap(o)\nout.Write Err.Number & \":\"\ny = c.Wrap(\"t\") & \"!\"\n"
     L"out.Write y & \":\" & Err.Number & \":\"\nErr.Clear\nout.Write c.Wrap(\"u\") & Err.Number\n",
     L"51:[t]!:51:[u]0"},
    {"ResultUsedByOperators", L"t = \"ab\"\nout.Write Len(c.Wrap(t)) + 1 & UCase(c.Wrap(t))\n", L"5[AB]"},
    // A class method of one computed result that calls the text member: a
    // step failing after the call, a declined text and another member.
    {"ClassMethodFailingAfterTheCall",
     L"Class Item\n Public Name, Price\n Function Html()\n  Html = c.Wrap(Name) & FormatNumber(Price, 1)\n"
     L" End Function\nEnd Class\nSet it = New Item\nit.Name = \"a\" : it.Price = 2\ns = it.Html()\n"
     L"On Error Resume Next\nit.Price = \"x\"\ns = it.Html()\nout.Write s & \":\" & Err.Number & \":\"\nErr.Clear\n"
     L"it.Price = 3\nout.Write it.Html() & Err.Number\n",
     L"[a]2.0:51:[a]3.00"},
    // Chains of "&" whose pieces the text member's results join: written
    // where the chain keeps them, one a statement, the rest made; a text
    // too long to be written, a declined one, a failure after the call.
    {"ChainPiecesOfCellsAndVariables",
     L"t = \"ab\" : n = 7\nout.Write \"<td>\" & c.Wrap(t) & \"</td><td>\" & c.Wrap(t & n) & \"|\" & n & \"</td>\"\n"
     L"s = \"<\" & c.Wrap(\"x\") & \">\" & c.Wrap(\"!y\") & \".\"\nout.Write s\n",
     L"<td>[ab]</td><td>[ab7]|7</td><[x]>[!y]."},
    {"ChainPieceTooLongToWrite",
     L"t = String(300, \"z\")\nout.Write \"<\" & c.Wrap(t) & \">\" & Len(c.Wrap(t)) & \":\" & c.Wrap(\"k\") & \";\"\n",
     L"<[" + std::wstring(300, L'z') + L"]>302:[k];"},
    {"ChainFailingAfterTheWrittenPiece",
     L"On Error Resume Next\nt = \"a\"\nx = \"<\" & c.Wrap(t) & \">\" & (1 / 0) & \".\"\n"
     L"out.Write TypeName(x) & \":\" & Err.Number & \":\"\nErr.Clear\nout.Write \"<\" & c.Wrap(t) & \">\" & Err.Number\n",
     L"Empty:11:<[a]>0"},
    {"ClassMethodOfDeclinedTextAndOtherMember",
     L"Class Item\n Public Name\n Function Html()\n  Html = c.Wrap(Name) & \"/\"\n End Function\n"
     L" Function Plain()\n  Plain = c.Same(Name) & \"/\"\n End Function\nEnd Class\nSet it = New Item\n"
     L"it.Name = \"!x\"\ns = it.Html() & it.Plain()\nit.Name = \"y\"\nout.Write s & it.Html() & it.Plain()\n",
     L"[!x]/!x/[y]/y/"},
};

bool fast_paths_on() {
  const char* setting = std::getenv("CORVALE_FAST_PATHS");
  return !setting || std::strcmp(setting, "off") != 0;
}

template <class Item>
void expect_case(const Case& c, bool direct) {
  Engine engine;
  auto* codec = new Item;
  auto* plain = new Codec<9, Answers::Never>;
  ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
  ASSERT_EQ(engine.add_item(L"p", static_cast<IDispatch*>(plain)), S_OK);
  EXPECT_EQ(engine.run(c.script), S_OK);
  EXPECT_EQ(engine.output(), c.output);
  EXPECT_TRUE(engine.site->errors.empty());
  // Made directly only where the class answers on the object itself.
  if (!direct || !fast_paths_on()) {
    EXPECT_EQ(codec->direct, 0);
  }
  codec->Release();
  plain->Release();
}

class TextMember : public testing::TestWithParam<Case> {};

TEST_P(TextMember, ReadsTheSameWhicheverWayTheCallIsMade) {
  const Case& c = GetParam();
  {
    SCOPED_TRACE("answers on the object");
    expect_case<Codec<1, Answers::Here>>(c, true);
  }
  {
    SCOPED_TRACE("answers on another object");
    expect_case<Codec<2, Answers::Elsewhere>>(c, false);
  }
  {
    SCOPED_TRACE("never answers");
    expect_case<Codec<3, Answers::Never>>(c, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, TextMember, testing::ValuesIn(kCases), row_name);

// The class method's call of the objects page is made directly on every
// round (through Invoke with fast paths off); a declined text, another
// value or another member through Invoke.
TEST(TextMemberCalls, DirectWhereTheObjectTakesTheText) {
  Engine engine;
  auto* codec = new Codec<1, Answers::Here>;
  ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
  ASSERT_EQ(engine.run(L"Class Item\n Public Name\n Function Html()\n  Html = c.Wrap(Name) & \";\"\n End Function\n"
                       L"End Class\nSet it = New Item\nit.Name = \"a\"\nFor i = 1 To 4\n s = s & it.Html()\nNext\n"
                       L"s = s & c.Wrap(\"!b\") & c.Wrap(3) & c.Same(\"d\")\nout.Write s\n"),
            S_OK);
  EXPECT_EQ(engine.output(), L"[a];[a];[a];[a];[!b][3]d");
  EXPECT_EQ(codec->direct, fast_paths_on() ? 4 : 0);
  EXPECT_EQ(codec->invoked, fast_paths_on() ? 3 : 7);
  codec->Release();
}

// In a chain of "&" the first text member's text is written where the
// chain keeps its pieces, the second made; never with fast paths off.
TEST(TextMemberCalls, WrittenIntoTheChainOncePerStatement) {
  Engine engine;
  auto* codec = new Codec<1, Answers::Here>;
  ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
  ASSERT_EQ(
      engine.run(
          L"t = \"a\"\nFor i = 1 To 3\n out.Write \"<\" & c.Wrap(t) & \"|\" & c.Wrap(i & \"\") & \">\"\nNext\n"),
      S_OK);
  EXPECT_EQ(engine.output(), L"<[a]|[1]><[a]|[2]><[a]|[3]>");
  EXPECT_EQ(codec->wrote, fast_paths_on() ? 3 : 0);
  EXPECT_EQ(codec->direct, fast_paths_on() ? 6 : 0);
  codec->Release();
}

}  // namespace
}  // namespace text_member
