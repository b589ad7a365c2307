// A host object's member given one text (Server.HTMLEncode(Name)): made
// through ITextMember where the object's class answers it on the very
// IDispatch asked, through Invoke where it does not, where the object
// declines, or where the values are others. A script reads the same either
// way: results, the texts and variables passed, errors and Err.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "engine_host/engine_host.h"
#include "engine_host/script_cases.h"
#include "row_name.h"

namespace text_member {
namespace {

using engine_host::Counted;
using engine_host::Engine;
using script_cases::Answers;
using script_cases::Case;
using script_cases::fast_paths_on;

constexpr DISPID kWrap = 7;
constexpr DISPID kSame = 8;

// `Wrap(x)` gives "[" & x & "]" for any value with a text, and fails
// (DISP_E_TYPEMISMATCH) for an object; `Same(x)` gives x. A class that
// answers ITextMember here makes Wrap of a text directly, declining texts
// that begin with "!"; one that answers it elsewhere hands out another
// object, which a caller cannot keep for the class. `Tag` gives each
// class a dispatch table of its own.
template <int Tag, Answers kAnswers>
class Codec final : public Counted<ITextMember> {
  class Side final : public script_cases::SideObject<ITextMember> {
  public:
    explicit Side(Codec* owner) : owner_(owner) {}
    HRESULT CallTextMember(DISPID member, BSTR text, VARIANT* result) override {
      return owner_->CallTextMember(member, text, result);
    }
    unsigned int WriteTextMember(DISPID member, BSTR text, wchar_t* out, unsigned int room) override {
      return owner_->WriteTextMember(member, text, out, room);
    }
    HRESULT CallJoined(DISPID member, const BSTR* texts, UINT count) override {
      return owner_->CallJoined(member, texts, count);
    }
    HRESULT CallWithValue(DISPID member, const VARIANT* value) override {
      return owner_->CallWithValue(member, value);
    }

  private:
    Codec* owner_;
  };

public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return script_cases::query_answering<kAnswers>(this, riid, ppv, IID_ITextMember,
                                                   [this] { return static_cast<ITextMember*>(new Side(this)); });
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
  // The same text written in place; texts beginning with "?" only through
  // CallTextMember.
  unsigned int WriteTextMember(DISPID member, BSTR text, wchar_t* out, unsigned int room) override {
    if (member != kWrap || !text || text[0] == L'!' || text[0] == L'?') return 0;
    const unsigned int length = SysStringLen(text);
    if (room < length + 2) return 0;
    ++direct;
    ++wrote;
    out[0] = L'[';
    std::wmemcpy(out + 1, text, length);
    out[length + 1] = L']';
    return length + 2;
  }

  // Same takes the texts of a statement's join unjoined (its result is
  // dropped there), noting their join; Wrap does not.
  HRESULT CallJoined(DISPID member, const BSTR* texts, UINT count) override {
    if (member != kSame) return S_FALSE;
    for (UINT k = 0; k < count; ++k) joined.append(texts[k] ? texts[k] : L"", SysStringLen(texts[k]));
    joined += L"|";
    return S_OK;
  }

  // Same takes one text at once too (its result dropped), noting it; Wrap
  // and other values go through Invoke.
  HRESULT CallWithValue(DISPID member, const VARIANT* value) override {
    if (member != kSame || value->vt != VT_BSTR) return S_FALSE;
    valued.append(value->bstrVal ? value->bstrVal : L"", SysStringLen(value->bstrVal));
    valued += L"|";
    return S_OK;
  }

  int invoked = 0;
  int direct = 0;
  int wrote = 0;        // of `direct`, the texts written where the caller said
  std::wstring joined;  // what CallJoined took, each call's join ended by "|"
  std::wstring valued;  // what CallWithValue took, each text ended by "|"
};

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
     L"13:[t]!:13:[u]0"},
    {"ResultUsedByOperators", L"t = \"ab\"\nout.Write Len(c.Wrap(t)) + 1 & UCase(c.Wrap(t))\n", L"5[AB]"},
    // A class method of one computed result that calls the text member: a
    // step failing after the call, a declined text and another member.
    {"ClassMethodFailingAfterTheCall",
     L"Class Item\n Public Name, Price\n Function Html()\n  Html = c.Wrap(Name) & FormatNumber(Price, 1)\n"
     L" End Function\nEnd Class\nSet it = New Item\nit.Name = \"a\" : it.Price = 2\ns = it.Html()\n"
     L"On Error Resume Next\nit.Price = \"x\"\ns = it.Html()\nout.Write s & \":\" & Err.Number & \":\"\nErr.Clear\n"
     L"it.Price = 3\nout.Write it.Html() & Err.Number\n",
     L"[a]2.0:13:[a]3.00"},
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
    // "s = s & o.M()" whose M is a chain of texts, variables, the text
    // member's result and FormatNumber, appended in one step; then the
    // pieces that send it back to the steps: a declined text, a variable
    // that is no text, a number FormatNumber does not take, and a chain that
    // reads the very text it is appended to.
    {"ClassMethodChainOfPieces",
     L"Class Item\n Public Name, Price\n Function Html()\n"
     L"  Html = \"<li>\" & c.Wrap(Name) & \": \" & FormatNumber(Price, 2) & \"</li>\" & vbLf\n End Function\n"
     L" Function Tag()\n  Tag = Name & \"|\" & g & c.Wrap(\"k\") & FormatNumber(Price)\n End Function\nEnd Class\n"
     L"Dim g, items(2)\ng = \"G\"\nFor i = 0 To 2\n Set items(i) = New Item\n items(i).Name = \"n\" & i\n"
     L" items(i).Price = i * 1.5\nNext\ns = \"\"\nFor i = 0 To 2\n s = s & items(i).Html()\n"
     L" s = s & items(i).Tag()\nNext\nout.Write s\n",
     L"<li>[n0]: 0.00</li>\nn0|G[k]0.00<li>[n1]: 1.50</li>\nn1|G[k]1.50<li>[n2]: 3.00</li>\nn2|G[k]3.00"},
    {"ClassMethodChainPiecesDeclined",
     L"Class Item\n Public Name, Price\n Function Html()\n  Html = \"<\" & c.Wrap(Name) & \"=\" & Name & \";\" & "
     L"FormatNumber(Price, 1)\n End Function\n Function Echo()\n  Echo = \"(\" & s & \")\"\n End Function\n"
     L"End Class\nDim s\nSet it = New Item\nit.Name = \"!a\" : it.Price = 1\ns = \"\"\ns = s & it.Html()\n"
     L"it.Name = \"?q\"\ns = s & it.Html()\n"
     L"it.Name = 7\ns = s & it.Html()\nit.Name = \"b\" : it.Price = Empty\ns = s & it.Html()\n"
     L"it.Price = \"x\"\nOn Error Resume Next\ns = s & it.Html()\n"
     L"out.Write s & \":\" & Err.Number & \":\"\nErr.Clear\ns = \"ab\"\ns = s & it.Echo()\ns = s & it.Echo()\n"
     L"out.Write s\n",
     L"<[!a]=!a;1.0<[?q]=?q;1.0<[7]=7;1.0<[b]=b;0.0:13:ab(ab)(ab(ab))"},
};

class TextMember : public testing::TestWithParam<Case> {};

TEST_P(TextMember, ReadsTheSameWhicheverWayTheCallIsMade) {
  const Case& c = GetParam();
  script_cases::for_each_kind<Codec>([&]<class Item>(bool answers_here) {
    script_cases::expect_same_reading(c, L"c", new Item, new Codec<9, Answers::Never>, answers_here,
                                      [](const Item& codec) { return codec.direct; });
  });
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

// A statement's chain of "&" handed to a member of a class met as a text
// member goes to it in pieces when the member takes them (Same), a join of
// two texts as its one value, through Invoke when the member declines
// (Wrap) or with fast paths off; a class that answers the text member only
// elsewhere takes neither here.
TEST(TextMemberCalls, StatementChainsHandedInPieces) {
  const wchar_t* script =
      L"t = \"b\"\nFor i = 1 To 2\n c.Same \"<\" & Trim(t) & i & \">\"\nNext\n"
      L"c.Same \"x\" & t\nc.Wrap \"y\" & Trim(t) & \"z\"\nout.Write c.Wrap(t)\n";
  {
    Engine engine;
    auto* codec = new Codec<1, Answers::Here>;
    ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
    ASSERT_EQ(engine.run(script), S_OK);
    EXPECT_EQ(engine.output(), L"[b]");
    EXPECT_EQ(codec->joined, fast_paths_on() ? L"<b1>|<b2>|" : L"");
    EXPECT_EQ(codec->valued, fast_paths_on() ? L"xb|" : L"");
    EXPECT_EQ(codec->invoked, fast_paths_on() ? 1 : 5);
    codec->Release();
  }
  {
    Engine engine;
    auto* codec = new Codec<2, Answers::Elsewhere>;
    ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
    ASSERT_EQ(engine.run(script), S_OK);
    EXPECT_EQ(engine.output(), L"[b]");
    EXPECT_EQ(codec->joined, L"");
    EXPECT_EQ(codec->valued, L"");
    EXPECT_EQ(codec->invoked, 5);
    codec->Release();
  }
}

// A statement calling a member of a class met as a text member with one
// variable or literal, in brackets (as a page's blocks and <%= x %> are
// written) or not, hands the value over at once when the member takes it
// (Same and a text); another value, another member, the Call form and fast
// paths off go through Invoke.
TEST(TextMemberCalls, StatementOfOneValueHandedAtOnce) {
  Engine engine;
  auto* codec = new Codec<1, Answers::Here>;
  ASSERT_EQ(engine.add_item(L"c", static_cast<IDispatch*>(codec)), S_OK);
  ASSERT_EQ(engine.run(L"Dim t, i\nt = \"b\"\nc.Same(t)\nc.Same(\"lit\")\nc.Same(5)\nc.Wrap(t)\nCall c.Same(t)\n"
                       L"c.Same t\nFor i = 1 To 2\n c.Same(\"x\")\nNext\nout.Write c.Same(t)\n"),
            S_OK);
  EXPECT_EQ(engine.output(), L"b");
  EXPECT_EQ(codec->valued, fast_paths_on() ? L"b|lit|b|x|x|" : L"");
  EXPECT_EQ(codec->invoked, fast_paths_on() ? 4 : 9);
  codec->Release();
}

}  // namespace
}  // namespace text_member
