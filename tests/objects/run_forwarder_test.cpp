#include "objects/run_forwarder.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "objects/composite_dispatch.h"
#include "objects/response_fixture.h"
#include "objects/server_dispatch.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// A run-bound object whose class promises fixed member ids.
class FixedComposite final : public CompositeDispatch {
public:
  using CompositeDispatch::CompositeDispatch;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_IFixedMemberIds) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return CompositeDispatch::QueryInterface(riid, ppv);
  }
};

bool answers(IUnknown* object, const IID& iid) {
  IUnknown* face = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face))) || !face) return false;
  face->Release();
  return true;
}

// Forwarders of every run-bound object share one class, so none of them
// passes the promise of its object on; other interfaces still reach it.
TEST(RunForwarder, NeverPromisesFixedMemberIds) {
  auto token = std::make_shared<int>(0);
  auto* target = new FixedComposite(std::weak_ptr<int>(token));
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(target);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view, static_cast<IDispatch*>(target));
    EXPECT_TRUE(answers(target, IID_IFixedMemberIds));
    EXPECT_FALSE(answers(view, IID_IFixedMemberIds));
    EXPECT_TRUE(answers(view, IID_IDispatch));
  }
  target->Release();
}

// A run-bound object whose members answer, throw, or hand out another
// run-bound object.
class Members final : public CompositeDispatch {
public:
  enum : DISPID { kAnswer = 100, kThrowsMemory, kThrowsOther, kHandsOut };
  using CompositeDispatch::CompositeDispatch;
  IDispatch* handed = nullptr;

protected:
  HRESULT invoke_member(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    switch (id) {
      case kAnswer:
        result->vt = VT_I4;
        result->llVal = 42;
        return S_OK;
      case kThrowsMemory:
        throw std::bad_alloc();
      case kThrowsOther:
        throw std::runtime_error("member failed");
      case kHandsOut:
        handed->AddRef();
        result->vt = VT_DISPATCH;
        result->pdispVal = handed;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

// A call through a forwarder answers as the object itself would: its result,
// an exception as a failure, E_UNEXPECTED while the object is not bound to a
// run, and E_UNEXPECTED once the forwarder's run is over, whatever run the
// object is bound to by then.
TEST(RunForwarder, CallsAnswerAsTheObjectWouldWhileTheRunLasts) {
  struct Row {
    const char* name;
    DISPID id;
    HRESULT hr;
  };
  const Row rows[] = {
      {"answer", Members::kAnswer, S_OK},
      {"out of memory", Members::kThrowsMemory, E_OUTOFMEMORY},
      {"other exception", Members::kThrowsOther, E_FAIL},
      {"unknown member", 999, DISP_E_MEMBERNOTFOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto token = std::make_shared<int>(0);
    auto* target = new Members(std::weak_ptr<int>(token));
    {
      RunScope scope(token);
      IDispatch* view = scope.view_of(target);
      ASSERT_NE(view, static_cast<IDispatch*>(target));
      test::Outcome out = test::call(view, row.id, DISPATCH_METHOD);
      EXPECT_EQ(out.hr, row.hr);
      if (row.hr == S_OK) {
        EXPECT_EQ(out.value.llVal, 42);
      }

      target->unbind_run();
      EXPECT_EQ(test::call(view, row.id, DISPATCH_METHOD).hr, E_UNEXPECTED);
      auto next = std::make_shared<int>(1);
      target->bind_run(next);
      EXPECT_EQ(test::call(view, row.id, DISPATCH_METHOD).hr, row.hr);
      view->AddRef();
      token.reset();
      EXPECT_EQ(test::call(view, row.id, DISPATCH_METHOD).hr, E_UNEXPECTED);
      EXPECT_EQ(test::call(target, Members::kAnswer, DISPATCH_METHOD).hr, S_OK);
      view->Release();
    }
    target->Release();
  }
}

// A run-bound object handed out by a member comes wrapped for the run too.
TEST(RunForwarder, HandedOutRunBoundObjectsComeWrapped) {
  auto token = std::make_shared<int>(0);
  auto* target = new Members(std::weak_ptr<int>(token));
  auto* handed = new Members(std::weak_ptr<int>(token));
  target->handed = handed;
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(target);
    test::Outcome out = test::call(view, Members::kHandsOut, DISPATCH_METHOD);
    ASSERT_EQ(out.hr, S_OK);
    ASSERT_EQ(out.value.vt, VT_DISPATCH);
    EXPECT_NE(out.value.pdispVal, static_cast<IDispatch*>(handed));
    EXPECT_EQ(test::call(out.value.pdispVal, Members::kAnswer, DISPATCH_METHOD).value.llVal, 42);
    token.reset();
    EXPECT_EQ(test::call(out.value.pdispVal, Members::kAnswer, DISPATCH_METHOD).hr, E_UNEXPECTED);
  }
  handed->Release();
  target->Release();
}

// A forwarder of an ended run serves a later run only when nothing but its
// caller holds it, it stands for the same object and the run has no view of
// that object yet; taken, it answers for the new run and dies with it.
TEST(RunForwarder, AnEndedRunsForwarderServesALaterRunOnlyWhenFree) {
  struct Row {
    const char* name;
    bool held_elsewhere;
    bool other_target;
    bool view_first;
    bool adopted;
  } rows[] = {
      {"free", false, false, false, true},
      {"held elsewhere", true, false, false, false},
      {"another object", false, true, false, false},
      {"the run already has a view", false, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto first = std::make_shared<int>(0);
    auto* target = new Members(std::weak_ptr<int>(first));
    auto* other = new Members(std::weak_ptr<int>(first));
    IDispatch* old = nullptr;
    {
      RunScope scope(first);
      old = scope.view_of(target);
      old->AddRef();
    }
    first.reset();
    if (row.held_elsewhere) old->AddRef();

    auto second = std::make_shared<int>(1);
    target->bind_run(second);
    other->bind_run(second);
    {
      RunScope scope(second);
      IDispatch* earlier = row.view_first ? scope.view_of(target) : nullptr;
      EXPECT_EQ(scope.adopt(old, row.other_target ? other : target), row.adopted);
      EXPECT_EQ(test::call(old, Members::kAnswer, DISPATCH_METHOD).hr, row.adopted ? S_OK : E_UNEXPECTED);
      IDispatch* view = scope.view_of(target);
      EXPECT_EQ(view == old, row.adopted);
      if (earlier) {
        EXPECT_EQ(view, earlier);
      }
      EXPECT_EQ(test::call(view, Members::kAnswer, DISPATCH_METHOD).value.llVal, 42);
      second.reset();  // the run ends before its scope, as a page run's does
      EXPECT_EQ(test::call(old, Members::kAnswer, DISPATCH_METHOD).hr, E_UNEXPECTED);
    }
    EXPECT_EQ(test::call(old, Members::kAnswer, DISPATCH_METHOD).hr, E_UNEXPECTED);
    if (row.held_elsewhere) old->Release();
    old->Release();
    other->Release();
    target->Release();
  }
  RunScope scope(std::make_shared<int>(2));
  auto* plain = new Members(CompositeDispatch::free_of_run);
  EXPECT_FALSE(scope.adopt(plain, plain));
  EXPECT_FALSE(scope.adopt(nullptr, plain));
  plain->Release();
}

// The Response through a forwarder: writes reach the body, a call after an
// error notes the use, and an unbound Response refuses.
TEST(RunForwarder, ResponseCallsThroughAForwarder) {
  test::ResponseRun run;
  RunScope scope(run.token);
  IDispatch* view = scope.view_of(run.response);
  ASSERT_NE(view, static_cast<IDispatch*>(run.response));
  test::Args text{_variant_t(L"a<b")};
  EXPECT_EQ(test::call(view, ResponseDispatch::kWrite, DISPATCH_METHOD, text).hr, S_OK);
  EXPECT_EQ(run.state.body, "a<b");
  run.state.flags.raised = 1;
  EXPECT_EQ(test::call(view, ResponseDispatch::kWrite, DISPATCH_METHOD, text).hr, S_OK);
  EXPECT_EQ(run.state.flags.used_after_error, 1);
  EXPECT_EQ(test::call(view, ResponseDispatch::kWrite, DISPATCH_PROPERTYPUT, text).hr, DISP_E_MEMBERNOTFOUND);
  run.response->unbind_run();
  EXPECT_EQ(test::call(view, ResponseDispatch::kWrite, DISPATCH_METHOD, text).hr, E_UNEXPECTED);
  EXPECT_EQ(run.state.body, "a<ba<b");
}

// Pieces handed to Write unjoined are written as their join is: ASCII
// pieces of every length around the converter's steps of four and eight,
// and joins holding a piece that is not plain ASCII (a NUL, a character
// beyond ASCII, a surrogate pair split between pieces) or too long for the
// short way, which the join's conversion writes.
TEST(RunForwarder, ResponseWritePiecesWriteWhatTheirJoinWrites) {
  const std::wstring high(1, wchar_t(0xD83D)), low(1, wchar_t(0xDE00));
  struct Row {
    const char* name;
    std::vector<std::wstring> pieces;
    std::string utf8;  // what is written; empty: checked against the join only
  };
  std::vector<std::wstring> every_length;
  for (size_t n = 0; n < 13; ++n) every_length.push_back(std::wstring(n, wchar_t(L'a' + n)));
  const Row rows[] = {
      {"table row",
       {L"<tr><td>", L"7", L"</td><td>", L"Item 7", L"</td><td>", L"1,234.50", L"</td></tr>\n"},
       "<tr><td>7</td><td>Item 7</td><td>1,234.50</td></tr>\n"},
      {"every length to twelve", every_length, ""},
      {"non-ascii at the end of an eight", {L"<td>", L"abcdefg\u00E9", L"</td>"}, "<td>abcdefg\xC3\xA9</td>"},
      {"non-ascii first in a four",
       {L"x", L"\u00E9bcd", L"y"},
       "x\xC3\xA9"
       "bcdy"},
      {"non-ascii in a short piece",
       {L"ab", L"\u4E2D", L"cd"},
       "ab\xE4\xB8\xAD"
       "cd"},
      {"nul in a long piece",
       {L"<td>", std::wstring(L"abcdefghij\0kl", 13), L"</td>"},
       std::string("<td>abcdefghij\0kl</td>", 22)},
      {"nul in a short piece", {L"a", std::wstring(L"\0", 1), L"b"}, std::string("a\0b", 3)},
      {"pair split after ascii pieces",
       {L"<td>", L"abcd" + high, low + L"efgh", L"</td>"},
       "<td>abcd\xF0\x9F\x98\x80"
       "efgh</td>"},
      {"lone low surrogate in a four",
       {L"ab", L"c" + low + L"de"},
       "abc\xEF\xBF\xBD"
       "de"},
      {"beyond unicode in an eight", {L"abcdefg" + std::wstring(1, wchar_t(0x110000))}, "abcdefg\xEF\xBF\xBD"},
      {"longer than the buffer", {std::wstring(700, L'x'), std::wstring(700, L'y'), L"z\u00E9"}, ""},
  };
  for (const Row& row : rows) {
    test::ResponseRun run;
    RunScope scope(run.token);
    IDispatch* view = scope.view_of(run.response);
    ITextPieces* pieces = nullptr;
    ASSERT_EQ(view->QueryInterface(IID_ITextPieces, reinterpret_cast<void**>(&pieces)), S_OK) << row.name;
    std::vector<_bstr_t> made;
    std::vector<BSTR> texts;
    std::wstring joined;
    for (const std::wstring& piece : row.pieces) {
      made.emplace_back(piece.data(), static_cast<unsigned int>(piece.size()));
      joined += piece;
    }
    for (_bstr_t& text : made) texts.push_back(text.GetBSTR());
    run.state.body = "pre";
    EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts.data(), static_cast<UINT>(texts.size())), S_OK)
        << row.name;
    std::string whole = "pre";
    append_wide_as_utf8_lossy(whole, joined.data(), joined.size());
    EXPECT_EQ(run.state.body, whole) << row.name;
    if (!row.utf8.empty()) {
      EXPECT_EQ(run.state.body, "pre" + row.utf8) << row.name;
    }
    pieces->Release();
  }
}

// The response's forwarder takes Write's text in pieces: written as Write
// writes their join, under the same checks; anything else it declines with
// nothing done, for the caller to make the call itself.
TEST(RunForwarder, ResponseWriteTakesTextsUnjoined) {
  test::ResponseRun run;
  RunScope scope(run.token);
  IDispatch* view = scope.view_of(run.response);
  ITextPieces* pieces = nullptr;
  ASSERT_EQ(view->QueryInterface(IID_ITextPieces, reinterpret_cast<void**>(&pieces)), S_OK);
  _bstr_t a(L"a<"), b(L"b\u00E9");
  BSTR texts[] = {a.GetBSTR(), nullptr, b.GetBSTR()};
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts, 3), S_OK);
  EXPECT_EQ(run.state.body, "a<b\xC3\xA9");
  // Another member, or more texts than it takes at once: declined.
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kEnd, texts, 3), S_FALSE);
  EXPECT_EQ(run.stops, 0);
  BSTR many[33];
  for (BSTR& text : many) text = a.GetBSTR();
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, many, 33), S_FALSE);
  EXPECT_EQ(run.state.body, "a<b\xC3\xA9");
  // A use after an error is noted, as by Invoke.
  run.state.flags.raised = 1;
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts, 1), S_OK);
  EXPECT_EQ(run.state.flags.used_after_error, 1);
  // Output turned off: nothing written, as by Write.
  run.output_enabled = 0;
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts, 3), S_OK);
  run.output_enabled = 1;
  EXPECT_EQ(run.state.body,
            "a<b\xC3\xA9"
            "a<");
  // After the run: refused with nothing written.
  run.response->unbind_run();
  EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts, 3), E_UNEXPECTED);
  EXPECT_EQ(run.state.body,
            "a<b\xC3\xA9"
            "a<");
  pieces->Release();
}

// The response's forwarder takes Write's and WriteBlock's one value at once:
// what it takes it writes as Invoke would, with the same bytes; what Invoke
// would refuse or turn into an object's call it declines with nothing done.
TEST(RunForwarder, ResponseWriteOfOneValueAsInvokeWrites) {
  VARIANT small;
  VariantInit(&small);
  small.vt = VT_I2;
  small.iVal = -12;
  VARIANT long_number;
  VariantInit(&long_number);
  long_number.vt = VT_I4;
  long_number.llVal = 5000000000LL;
  _variant_t nothing;
  nothing.vt = VT_NULL;
  struct Row {
    const char* name;
    DISPID member;
    _variant_t value;
    uint32_t code_page;
    uint8_t output_enabled;
    HRESULT hr;
  } rows[] = {
      {"text", ResponseDispatch::kWrite, _variant_t(L"a<\u00E9"), 65001, 1, S_OK},
      {"text in 1252", ResponseDispatch::kWrite, _variant_t(L"a<\u00E9"), 1252, 1, S_OK},
      {"whole number", ResponseDispatch::kWrite, _variant_t(-42LL), 65001, 1, S_OK},
      {"long beyond 32 bits", ResponseDispatch::kWrite, _variant_t(long_number), 65001, 1, S_OK},
      {"integer", ResponseDispatch::kWrite, _variant_t(small), 65001, 1, S_OK},
      {"integer in 1252", ResponseDispatch::kWrite, _variant_t(small), 1252, 1, S_OK},
      {"double", ResponseDispatch::kWrite, _variant_t(1.5), 65001, 1, S_OK},
      {"boolean", ResponseDispatch::kWrite, _variant_t(true), 65001, 1, S_OK},
      {"empty", ResponseDispatch::kWrite, _variant_t(), 65001, 1, S_OK},
      {"null", ResponseDispatch::kWrite, nothing, 65001, 1, S_OK},
      {"output off", ResponseDispatch::kWrite, _variant_t(L"x"), 65001, 0, S_OK},
      {"block", ResponseDispatch::kWriteBlock, _variant_t(1LL), 65001, 1, S_OK},
      {"block by integer", ResponseDispatch::kWriteBlock, _variant_t(short(0)), 65001, 1, S_FALSE},
      {"block beyond the page's", ResponseDispatch::kWriteBlock, _variant_t(2LL), 65001, 1, S_FALSE},
      {"negative block", ResponseDispatch::kWriteBlock, _variant_t(-1LL), 65001, 1, S_FALSE},
      {"block as text", ResponseDispatch::kWriteBlock, _variant_t(L"1"), 65001, 1, S_FALSE},
      {"block beyond with output off", ResponseDispatch::kWriteBlock, _variant_t(7LL), 65001, 0, S_OK},
      {"another member", ResponseDispatch::kEnd, _variant_t(L"x"), 65001, 1, S_FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ResponseRun invoked;
    invoked.state.code_page = row.code_page;
    invoked.output_enabled = row.output_enabled;
    invoked.state.body = "pre";
    invoked.method(row.member, row.value);

    test::ResponseRun direct;
    direct.state.code_page = row.code_page;
    direct.output_enabled = row.output_enabled;
    direct.state.body = "pre";
    direct.state.flags.raised = 1;
    RunScope scope(direct.token);
    IDispatch* view = scope.view_of(direct.response);
    ITextMember* member = nullptr;
    ASSERT_EQ(view->QueryInterface(IID_ITextMember, reinterpret_cast<void**>(&member)), S_OK);
    EXPECT_EQ(member->CallWithValue(row.member, &row.value), row.hr);
    if (row.hr == S_OK) {
      EXPECT_EQ(direct.state.body, invoked.state.body);
      EXPECT_EQ(direct.state.flags.used_after_error, 1);
    } else {
      EXPECT_EQ(direct.state.body, "pre");
      EXPECT_EQ(direct.state.flags.used_after_error, 0);
    }
    EXPECT_EQ(direct.stops, 0);
    member->Release();
  }
  // An object, and any value after the run: declined, nothing written.
  test::ResponseRun run;
  RunScope scope(run.token);
  IDispatch* view = scope.view_of(run.response);
  ITextMember* member = nullptr;
  ASSERT_EQ(view->QueryInterface(IID_ITextMember, reinterpret_cast<void**>(&member)), S_OK);
  _variant_t object(view);
  EXPECT_EQ(member->CallWithValue(ResponseDispatch::kWrite, &object), S_FALSE);
  run.response->unbind_run();
  _variant_t text(L"late");
  EXPECT_EQ(member->CallWithValue(ResponseDispatch::kWrite, &text), S_FALSE);
  EXPECT_EQ(run.state.body, "");
  member->Release();
}

// Pieces written unjoined give the bytes Write gives their join, whether
// every character is ASCII (the bytes at once) or not (a piece of any kind
// at any place, a surrogate pair split between pieces), short or long.
TEST(RunForwarder, JoinedWriteGivesWhatWriteOfTheJoinGives) {
  const std::wstring high(1, wchar_t(0xD83D)), low(1, wchar_t(0xDE00)), nul(1, L'\0');
  struct Row {
    const char* name;
    std::vector<std::wstring> pieces;
  };
  const Row rows[] = {
      {"ascii cells", {L"<tr><td>", L"1", L"</td><td>", L"Item &lt;1&gt;", L"</td></tr>", L"\n"}},
      {"empty pieces", {L"", L"ab", L"", L"cdefghijk", L""}},
      {"nul and delete", {L"a", nul, L"\x7F", L"b" + nul + L"cdefgh"}},
      {"accent in the last piece", {L"<td>", L"abcdefgh", L"caf\u00E9"}},
      {"accent first", {L"\u00E9", L"abc"}},
      {"pair split between pieces", {L"abcd", high, low + L"efgh"}},
      {"lone high at the end", {L"abc", high}},
      {"beyond the gathered join", {std::wstring(700, L'x'), std::wstring(400, L'y')}},
      {"long with an accent", {std::wstring(1100, L'x'), L"\u00E9"}},
  };
  for (const Row& row : rows) {
    test::ResponseRun joined_run, whole_run;
    RunScope scope(joined_run.token);
    IDispatch* view = scope.view_of(joined_run.response);
    ITextPieces* pieces = nullptr;
    ASSERT_EQ(view->QueryInterface(IID_ITextPieces, reinterpret_cast<void**>(&pieces)), S_OK);
    std::vector<_bstr_t> owned;
    std::vector<BSTR> texts;
    std::wstring joined;
    for (const std::wstring& piece : row.pieces) {
      owned.emplace_back(piece.data(), static_cast<unsigned int>(piece.size()));
      joined += piece;
    }
    for (_bstr_t& piece : owned) texts.push_back(piece.GetBSTR());
    EXPECT_EQ(pieces->CallJoined(ResponseDispatch::kWrite, texts.data(), static_cast<UINT>(texts.size())), S_OK)
        << row.name;
    pieces->Release();
    _bstr_t whole(joined.data(), static_cast<unsigned int>(joined.size()));
    EXPECT_EQ(whole_run.method(ResponseDispatch::kWrite, _variant_t(whole)).hr, S_OK) << row.name;
    EXPECT_EQ(joined_run.state.body, whole_run.state.body) << row.name;
    EXPECT_FALSE(joined_run.state.body.empty()) << row.name;
  }
}

// Other objects' forwarders take no pieces.
TEST(RunForwarder, OnlyTheResponseTakesTextsUnjoined) {
  auto token = std::make_shared<int>(0);
  auto* target = new CompositeDispatch(std::weak_ptr<int>(token));
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(target);
    ASSERT_NE(view, static_cast<IDispatch*>(target));
    EXPECT_FALSE(answers(view, IID_ITextPieces));
  }
  target->Release();
}

// Every forwarder answers ITextMember on itself, whatever it stands for,
// bound or not: a caller keeps the answer for the class.
TEST(RunForwarder, EveryForwarderAnswersTextMemberOnItself) {
  auto token = std::make_shared<int>(0);
  auto* target = new CompositeDispatch(std::weak_ptr<int>(token));
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(target);
    ASSERT_NE(view, static_cast<IDispatch*>(target));
    for (bool bound : {true, false}) {
      SCOPED_TRACE(bound ? "bound" : "unbound");
      if (!bound) target->unbind_run();
      void* member = nullptr;
      ASSERT_EQ(view->QueryInterface(IID_ITextMember, &member), S_OK);
      EXPECT_EQ(member, static_cast<void*>(view));
      static_cast<ITextMember*>(member)->Release();
    }
    EXPECT_FALSE(answers(target, IID_ITextMember));
  }
  target->Release();
}

// A server's forwarder makes HTMLEncode of a text through ITextMember as
// Invoke makes it, noting a use after an error as Invoke notes it, for
// every text: NULs, surrogate pairs and lone surrogates included.
TEST(RunForwarder, ServerTextMemberEncodesAsInvokeDoes) {
  const std::wstring grin{wchar_t(0x1F600)};
  std::wstring marked;
  for (int i = 0; i < 1000; ++i) marked += L"a<&\"";
  struct Row {
    const char* name;
    std::wstring text;
  };
  const Row rows[] = {
      {"specials", L"a<b>&\"c\"'"},
      {"plain", L"Item 42"},
      {"empty", L""},
      {"latin and cjk", L"\u00e9\u4e2d<"},
      {"supplementary", grin + L"&"},
      {"nul", std::wstring{L'<', L'\0', L'>'}},
      {"long with specials", marked},
      {"long plain", std::wstring(5000, L'x')},
      {"lone surrogate", std::wstring{L'<', wchar_t(0xD800), L'>'}},
      {"long with a lone surrogate", marked + std::wstring(1, wchar_t(0xDC00)) + marked},
  };
  auto token = std::make_shared<int>(0);
  ResponseErrorFlags flags;
  ServerObjectBinding binding;
  binding.error_flags = &flags;
  auto* server = new ServerDispatch(binding, std::weak_ptr<int>(token));
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(server);
    ASSERT_NE(view, static_cast<IDispatch*>(server));
    auto* member = static_cast<ITextMember*>(view);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      test::Args args;
      args.counted_text(row.text);
      test::Outcome invoked = test::call(view, ServerDispatch::kHtmlEncode, test::kRead, args);
      ASSERT_EQ(invoked.hr, S_OK);
      BSTR text = SysAllocStringLen(row.text.data(), static_cast<unsigned>(row.text.size()));
      for (uint8_t raised : {uint8_t{0}, uint8_t{1}}) {
        flags = ResponseErrorFlags{};
        flags.raised = raised;
        _variant_t result;
        EXPECT_EQ(member->CallTextMember(ServerDispatch::kHtmlEncode, text, &result), S_OK);
        ASSERT_EQ(result.vt, VT_BSTR);
        EXPECT_EQ(std::wstring(result.bstrVal, SysStringLen(result.bstrVal)), invoked.wide());
        EXPECT_EQ(flags.used_after_error, raised);
        // Written where the caller says: the same characters where a short
        // text's encoding fits, else declined with nothing noted (the caller
        // then makes the call).
        for (unsigned int room : {2048u, 120u}) {
          SCOPED_TRACE(room);
          flags = ResponseErrorFlags{};
          flags.raised = raised;
          std::wstring out(room, L'#');
          const unsigned int written = member->WriteTextMember(ServerDispatch::kHtmlEncode, text, out.data(), room);
          if (row.text.size() <= 64 && !row.text.empty() && invoked.wide().size() <= room) {
            EXPECT_EQ(out.substr(0, written), invoked.wide());
            EXPECT_EQ(flags.used_after_error, raised);
          } else {
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(flags.used_after_error, 0);
          }
        }
      }
      SysFreeString(text);
    }
  }
  server->Release();
}

// Whatever Invoke would do more than encode a text is declined with nothing
// done: another member, another kind of object, a null text, an object no
// longer bound to a run and a run that is over (where Invoke refuses).
TEST(RunForwarder, TextMemberDeclinesAllElse) {
  auto token = std::make_shared<int>(0);
  ResponseErrorFlags flags;
  ServerObjectBinding binding;
  binding.error_flags = &flags;
  auto* server = new ServerDispatch(binding, std::weak_ptr<int>(token));
  auto* other = new Members(std::weak_ptr<int>(token));
  _bstr_t text(L"<b>");
  auto declines = [&](IDispatch* view, DISPID id, BSTR given) {
    _variant_t result;
    HRESULT hr = static_cast<ITextMember*>(view)->CallTextMember(id, given, &result);
    wchar_t out[1024];
    const unsigned int written = static_cast<ITextMember*>(view)->WriteTextMember(id, given, out, 1024);
    return hr == S_FALSE && result.vt == VT_EMPTY && written == 0;
  };
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(server);
    IDispatch* members = scope.view_of(other);
    EXPECT_FALSE(declines(view, ServerDispatch::kHtmlEncode, text.GetBSTR()));
    EXPECT_TRUE(declines(view, ServerDispatch::kUrlEncode, text.GetBSTR()));
    EXPECT_TRUE(declines(view, ServerDispatch::kMapPath, text.GetBSTR()));
    EXPECT_TRUE(declines(view, ServerDispatch::kHtmlEncode, nullptr));
    EXPECT_TRUE(declines(members, Members::kAnswer, text.GetBSTR()));
    EXPECT_TRUE(declines(members, ServerDispatch::kHtmlEncode, text.GetBSTR()));
    // Written where the caller says, the same: and not where it would not fit.
    wchar_t into[9];
    auto write = [&](IDispatch* on, DISPID id, BSTR given, unsigned int room) {
      return static_cast<ITextMember*>(on)->WriteTextMember(id, given, into, room);
    };
    const unsigned int written = write(view, ServerDispatch::kHtmlEncode, text.GetBSTR(), 9);
    EXPECT_EQ(std::wstring(into, written), L"&lt;b&gt;");
    EXPECT_EQ(write(view, ServerDispatch::kHtmlEncode, text.GetBSTR(), 8), 0u);
    EXPECT_EQ(write(view, ServerDispatch::kUrlEncode, text.GetBSTR(), 9), 0u);
    EXPECT_EQ(write(view, ServerDispatch::kHtmlEncode, nullptr, 9), 0u);
    EXPECT_EQ(write(members, ServerDispatch::kHtmlEncode, text.GetBSTR(), 9), 0u);
    server->unbind_run();
    EXPECT_EQ(write(view, ServerDispatch::kHtmlEncode, text.GetBSTR(), 9), 0u);
    EXPECT_TRUE(declines(view, ServerDispatch::kHtmlEncode, text.GetBSTR()));
    test::Args args;
    args.add(_variant_t(L"<b>"));
    EXPECT_EQ(test::call(view, ServerDispatch::kHtmlEncode, test::kRead, args).hr, E_UNEXPECTED);
    server->bind_run(token);
    EXPECT_FALSE(declines(view, ServerDispatch::kHtmlEncode, text.GetBSTR()));
    view->AddRef();
    token.reset();
    EXPECT_TRUE(declines(view, ServerDispatch::kHtmlEncode, text.GetBSTR()));
    EXPECT_EQ(test::call(view, ServerDispatch::kHtmlEncode, test::kRead, args).hr, E_UNEXPECTED);
    view->Release();
  }
  other->Release();
  server->Release();
}

}  // namespace
}  // namespace ombrisa
