// The Server object: MapPath, the encoders, Execute/Transfer through the
// executor's callback, CreateObject, GetLastError, ScriptTimeout and Metrics.
#include "objects/server_dispatch.h"

#include <gtest/gtest.h>
#include <string>

#include "kel/feature_interfaces.h"
#include "objects/metric_snapshot.h"
#include "tests/objects/dispatch_test_support.h"
#include "tests/objects/response_test_doubles.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// Builds one ServerDispatch over a binding that points at the fixture's error record, flags and
// code page, so a test can change code_page between calls and read back what the object wrote.
class Server : public testing::Test {
protected:
  Server() { server = new ServerDispatch(binding()); }
  ~Server() override { server->Release(); }

  // The page sits at /srv/www/app/page.asp under the root /srv/www; the MapPath results below
  // follow from these paths.
  ServerObjectBinding binding() {
    ServerObjectBinding b;
    b.page_path = "/srv/www/app/page.asp";
    b.page_directory = "/srv/www/app";
    b.request_path = "/app/page.asp";
    b.document_root = "/srv/www";
    b.error_record = &record;
    b.error_flags = &flags;
    b.code_page = &code_page;
    // Records the path and mode asked for, hands back child_error and returns child_result; the
    // Execute test sets child_result to -1 to make the child fail.
    b.execute_transfer = [this](const std::string& path, bool transfer, std::string& error) {
      executed = path + (transfer ? " transfer" : " execute");
      error = child_error;
      return child_result;
    };
    return b;
  }
  // Calls a member as a method with exactly one argument.
  test::Outcome method(DISPID id, const _variant_t& argument) {
    Args args;
    args.var(argument);
    return call(server, id, DISPATCH_METHOD, args);
  }

  ServerDispatch* server;
  AspErrorData record;
  ResponseErrorFlags flags;
  std::string executed, child_error;
  int child_result = 0;
  // 65001 is UTF-8, so URL encoding starts in UTF-8 unless a test changes this value.
  uint32_t code_page = 65001;
};

TEST_F(Server, MapPath) {
  struct Row {
    const char* name;
    const char* path;
    const char* mapped;
  };
  // An empty path, "." or ".\" maps to the page's directory; a leading separator maps from the
  // document root, so "/img/a.gif" gives /srv/www/img/a.gif; backslashes become slashes, and
  // several leading separators count as one.
  const Row rows[] = {
      {"empty", "", "/srv/www/app"},
      {"dot", ".", "/srv/www/app"},
      {"dot backslash", ".\\", "/srv/www/app"},
      {"slash is the root", "/", "/srv/www"},
      {"absolute", "/img/a.gif", "/srv/www/img/a.gif"},
      {"several leading separators", "\\/img\\a.gif", "/srv/www/img/a.gif"},
      {"relative with backslash", "sub\\x.asp", "/srv/www/app/sub/x.asp"},
      {"dots inside a name", "a..b/x", "/srv/www/app/a..b/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = method(ServerDispatch::kMapPath, _variant_t(row.path));
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text(), row.mapped);
  }
  // Without parent paths enabled, any ".." component is refused.
  auto refused = method(ServerDispatch::kMapPath, _variant_t("../x"));
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.source, "Ombrisa.Server");
  const char* text =
      "006~Ombrisa 0175~Disallowed Path Characters~The '..' characters are not allowed in the Path parameter for "
      "the MapPath method.";
  EXPECT_EQ(refused.description, text);
  // 2147500037 is 0x80004005, E_FAIL read as an unsigned number.
  EXPECT_EQ(record.number, 2147500037);
  EXPECT_EQ(record.source, "Ombrisa.Server");
  EXPECT_EQ(record.asp_description, text);
  // MapPath needs its path argument.
  EXPECT_EQ(call(server, ServerDispatch::kMapPath, DISPATCH_METHOD).hr, DISP_E_BADPARAMCOUNT);

  ServerObjectBinding parents = binding();
  parents.parent_paths_enabled = true;
  // rebind swaps the binding on the same object, keeping the fixture's pointer valid.
  server->rebind(std::move(parents));
  // The path is joined, not normalized: "../x" from /srv/www/app gives /srv/www/app/../x.
  EXPECT_EQ(method(ServerDispatch::kMapPath, _variant_t("../x")).text(), "/srv/www/app/../x");
  // Parent paths climb, but not out of the document root.
  for (const char* out_of_root : {"../../x", "../../../../etc/passwd", "/../x", "a/../../../www2/x"}) {
    SCOPED_TRACE(out_of_root);
    // Each of these resolves above /srv/www: "../../x" reaches /srv/x, and "a/../../../www2/x"
    // reaches /srv/www2/x, which shares the root's text prefix but lies outside its directory.
    auto out = method(ServerDispatch::kMapPath, _variant_t(out_of_root));
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.description, text);
  }
  // This climbs out of the root and back in, resolving to /srv/www/x, so it is allowed.
  EXPECT_EQ(method(ServerDispatch::kMapPath, _variant_t("../../www/x")).text(), "/srv/www/app/../../www/x");
}

// A NUL inside a path fails the call instead of cutting the path there.
TEST_F(Server, NulInPathsFailsTheCall) {
  for (DISPID id : {ServerDispatch::kMapPath, ServerDispatch::kExecute, ServerDispatch::kTransfer}) {
    SCOPED_TRACE(id);
    Args cut;
    // A counted string of 9 characters with a NUL after "x.asp"; code stopping at the NUL would
    // see only x.asp.
    cut.counted_text(std::wstring(L"x.asp\0.txt", 9));
    EXPECT_EQ(call(server, id, DISPATCH_METHOD, cut).hr, E_INVALIDARG);
  }
  // Execute and Transfer failed before ever reaching the callback.
  EXPECT_EQ(executed, "");
}

// URLEncode encodes the bytes of the response's code page as it is when called.
TEST_F(Server, UrlEncodeInTheResponseCodePage) {
  struct Row {
    const char* name;
    uint32_t code_page;
    const wchar_t* in;
    const char* out;
  };
  // Code page 1252 gives the euro sign the byte 0x80, an unset code page 0 encodes as UTF-8, "."
  // is percent-encoded too, and a character the code page lacks becomes "?" and so %3F.
  const Row rows[] = {
      {"utf8", 65001, L"\u00e9 \u20ac", "%C3%A9+%E2%82%AC"},         {"unset reads as utf8", 0, L"\u00e9", "%C3%A9"},
      {"windows 1252", 1252, L"\u00e9 \u20ac", "%E9+%80"},           {"latin 1", 28591, L"a.\u00e9", "a%2E%E9"},
      {"character the code page lacks", 1252, L"a\u4e2db", "a%3Fb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Changed before each call; the object reads the code page through the binding's pointer at
    // call time.
    code_page = row.code_page;
    auto out = method(ServerDispatch::kUrlEncode, _variant_t(row.in));
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text(), row.out);
  }
  code_page = 1252;
  _variant_t with_nul;
  with_nul.vt = VT_BSTR;
  // A counted BSTR with a NUL inside: URL encoding keeps the text after the NUL and writes the NUL
  // as %00.
  with_nul.bstrVal = SysAllocStringLen(L"a\0\u00e9", 3);
  EXPECT_EQ(method(ServerDispatch::kUrlEncode, with_nul).text(), "a%00%E9");
}

TEST_F(Server, Encoders) {
  struct Row {
    const char* name;
    DISPID id;
    const wchar_t* in;
    const char* out;
  };
  // URLEncode keeps only letters and digits, turns a space into "+" and percent-encodes all else,
  // "*-._/" included; URLPathEncode uses %20 for a space and keeps "/"; HTMLEncode encodes < > &
  // and " but keeps the apostrophe, and é is expected as its UTF-8 bytes.
  const Row rows[] = {
      {"url encode", ServerDispatch::kUrlEncode, L"a b&c", "a+b%26c"},
      {"url encode e acute", ServerDispatch::kUrlEncode, L"\u00e9", "%C3%A9"},
      {"url encode keeps letters and digits", ServerDispatch::kUrlEncode, L"Az09*-._/", "Az09%2A%2D%2E%5F%2F"},
      {"url path encode", ServerDispatch::kUrlPathEncode, L"a b/c", "a%20b/c"},
      {"html encode", ServerDispatch::kHtmlEncode, L"<\"&>'\u00e9", "&lt;&quot;&amp;&gt;'\xc3\xa9"},
      {"html encode ascii only", ServerDispatch::kHtmlEncode, L"Item <1> & \"x\" 'y'",
       "Item &lt;1&gt; &amp; &quot;x&quot; 'y'"},
      {"html encode nothing to encode", ServerDispatch::kHtmlEncode, L"plain", "plain"},
      {"html encode empty", ServerDispatch::kHtmlEncode, L"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = method(row.id, _variant_t(row.in));
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.text(), row.out);
  }
  // A number is encoded from its text.
  EXPECT_EQ(method(ServerDispatch::kUrlEncode, _variant_t(12LL)).text(), "12");
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, _variant_t(12LL)).text(), "12");
  // A text with a NUL ends there, as every text written through UTF-8 does.
  _variant_t with_nul;
  with_nul.vt = VT_BSTR;
  with_nul.bstrVal = SysAllocStringLen(L"a<\0b>", 5);
  // The wide result holds all 11 characters, the NUL and what follows it included.
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, with_nul).wide(), std::wstring(L"a&lt;\0b&gt;", 11));
  _variant_t referenced(L"<&>");
  VARIANT reference;
  VariantInit(&reference);
  // A VT_BYREF | VT_VARIANT argument is followed to the string it points at.
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &referenced;
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, _variant_t(reference)).text(), "&lt;&amp;&gt;");
}

// URLEncode encodes the bytes the response's code page gives each character,
// as it stands when the call is made; HTMLEncode works on characters alone.
TEST_F(Server, UrlEncodeInTheResponsesCodePage) {
  struct Row {
    uint32_t code_page;
    DISPID id;
    const wchar_t* in;
    const char* out;
  };
  // Under 936 and 932 one character gives two bytes, each percent-encoded; HTMLEncode ignores the
  // code page, so é stays UTF-8 in the expected text.
  const Row rows[] = {
      {1252, ServerDispatch::kUrlEncode, L"caf\u00e9 \u20ac", "caf%E9+%80"},
      {1252, ServerDispatch::kUrlEncode, L"\u65e5", "%3F"},  // not in the code page: "?"
      {1252, ServerDispatch::kUrlPathEncode, L"/a \u00e9", "/a%20%E9"},
      {936, ServerDispatch::kUrlEncode, L"\u4e2d", "%D6%D0"},
      {932, ServerDispatch::kUrlEncode, L"\u65e5", "%93%FA"},
      {65001, ServerDispatch::kUrlEncode, L"\u00e9", "%C3%A9"},
      {1252, ServerDispatch::kHtmlEncode, L"\u00e9<", "\xc3\xa9&lt;"},
  };
  for (const Row& row : rows) {
    code_page = row.code_page;
    // The trace names the code page and the input so a failing row can be told apart.
    SCOPED_TRACE(std::to_string(row.code_page) + " " + wide_to_utf8(row.in));
    EXPECT_EQ(method(row.id, _variant_t(row.in)).text(), row.out);
  }
}

// HTMLEncode gives every character what the page writer shows for it: a
// supplementary character comes back as its surrogate pair, a lone surrogate
// or a value beyond Unicode as U+FFFD, and a NUL stays, with the rest of the
// text after it.
TEST_F(Server, HtmlEncodeCharacters) {
  struct Row {
    const char* name;
    std::wstring in;
    std::wstring out;
  };
  // wchar_t holds values past 0xFFFF here, so 0x1F600 is a single element that comes back as the
  // pair D83D DE00; with two high surrogates then a low, only the first, unpaired one becomes
  // U+FFFD.
  const Row rows[] = {
      {"specials", L"a<b>&\"c\"'", L"a&lt;b&gt;&amp;&quot;c&quot;'"},
      {"empty", L"", L""},
      {"plain", L"Item 42", L"Item 42"},
      {"latin and cjk", L"\u00e9\u4e2d<", L"\u00e9\u4e2d&lt;"},
      {"last of the plane", L"\uffff&", L"\uffff&amp;"},
      {"supplementary as one character", std::wstring(1, wchar_t(0x1F600)) + L"&",
       std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} + L"&amp;"},
      {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'<'},
       std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} + L"&lt;"},
      {"lone high surrogate", std::wstring{L'<', wchar_t(0xD800), L'>'}, L"&lt;\uFFFD&gt;"},
      {"lone high surrogate last", std::wstring{L'a', wchar_t(0xD83D)}, L"a\uFFFD"},
      {"lone low surrogate first", std::wstring{wchar_t(0xDE00), L'a'}, L"\uFFFDa"},
      {"two high surrogates then a low", std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)},
       std::wstring{L'\uFFFD', wchar_t(0xD83D), wchar_t(0xDE00)}},
      {"beyond unicode", std::wstring{L'a', wchar_t(0x110000)}, L"a\uFFFD"},
      {"nul", std::wstring{L'<', L'\0', L'>'}, std::wstring(L"&lt;\0&gt;", 9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built with an explicit length so embedded NULs and surrogates reach the object as they are.
    BSTR in = SysAllocStringLen(row.in.data(), static_cast<unsigned>(row.in.size()));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = in;
    auto out = method(ServerDispatch::kHtmlEncode, _variant_t(v));
    // Safe to clear here because _variant_t(v) made its own copy for the call.
    VariantClear(&v);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.value.vt, VT_BSTR);
    // Even an empty result must be a real BSTR, not a null pointer.
    EXPECT_TRUE(out.value.bstrVal != nullptr);
    EXPECT_EQ(out.wide(), row.out);
  }
  // Other values encode their text; a value passed as it is, not through a
  // variable, encodes alike.
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, _variant_t(12LL)).wide(), L"12");
  // add passes the value directly, where method() goes through var.
  Args args;
  args.add(_variant_t(L"<i>"));
  EXPECT_EQ(call(server, ServerDispatch::kHtmlEncode, DISPATCH_METHOD, args).wide(), L"&lt;i&gt;");
}

// Characters the encoding keeps are taken several at a time: a character it
// changes, one beyond ASCII or a NUL ends such a run wherever it stands, in
// a text encoded in one pass (64 characters at most) and in a longer one,
// measured first; a surrogate pair standing across a run's end stays whole.
TEST_F(Server, HtmlEncodeCharacterAtEachPlaceOfARun) {
  struct Row {
    const char* name;
    std::wstring c;    // the character, or a surrogate pair
    std::wstring out;  // what it gives
  };
  // U+1F600 written as its surrogate pair.
  const std::wstring grin{wchar_t(0xD83D), wchar_t(0xDE00)};
  // U+007F, the last ASCII value, is kept as it is; -2 read as a wchar_t lies outside Unicode and
  // becomes U+FFFD.
  const Row rows[] = {
      {"less than", L"<", L"&lt;"},
      {"greater than", L">", L"&gt;"},
      {"ampersand", L"&", L"&amp;"},
      {"quote", L"\"", L"&quot;"},
      {"apostrophe is kept", L"'", L"'"},
      {"delete, the last ascii", std::wstring(1, wchar_t(0x7F)), std::wstring(1, wchar_t(0x7F))},
      {"e acute", L"\u00e9", L"\u00e9"},
      {"supplementary", std::wstring(1, wchar_t(0x1F600)), grin},
      {"surrogate pair", grin, grin},
      {"lone surrogate", std::wstring(1, wchar_t(0xD800)), L"\uFFFD"},
      {"negative as a signed value", std::wstring(1, static_cast<wchar_t>(-2)), L"\uFFFD"},
      {"nul", std::wstring(1, L'\0'), std::wstring(1, L'\0')},
  };
  for (const Row& row : rows) {
    // Lengths around 8 and around 64 put the character at the start, middle and end of a run and
    // on both sides of the 64-character one-pass limit.
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 63u, 64u, 65u}) {
      for (size_t at = 0; at < length; ++at) {
        std::wstring text, expected;
        for (size_t i = 0; i < length; ++i) {
          // Filler letters cycle a to z and never need encoding, so only the character at position
          // at changes the output.
          const wchar_t kept = wchar_t(L'a' + i % 26);
          // A surrogate-pair row makes the text one element longer than length, so at the last
          // places the pair straddles a run's end.
          text += i == at ? row.c : std::wstring(1, kept);
          expected += i == at ? row.out : std::wstring(1, kept);
        }
        _variant_t in;
        in.vt = VT_BSTR;
        in.bstrVal = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
        auto out = method(ServerDispatch::kHtmlEncode, in);
        EXPECT_EQ(out.hr, S_OK) << row.name << " at " << at << " of " << length;
        EXPECT_EQ(out.wide(), expected) << row.name << " at " << at << " of " << length;
      }
    }
  }
}

// A value of any kind encodes the text it converts to.
TEST_F(Server, HtmlEncodeValues) {
  // An object whose default, empty-named value is "<b>"; it is read as text before encoding.
  auto* with_default = new test::FakeObject;
  with_default->add_value(L"", _variant_t(L"<b>"));
  // Passing false skips AddRef, so the _variant_t owns the object's only reference.
  _variant_t object(static_cast<IDispatch*>(with_default), false);
  auto* nul_default = new test::FakeObject;
  _variant_t nul_text;
  nul_text.vt = VT_BSTR;
  nul_text.bstrVal = SysAllocStringLen(L"<\0>", 3);
  nul_default->add_value(L"", nul_text);
  _variant_t nul_object(static_cast<IDispatch*>(nul_default), false);
  _variant_t number(-12.5);
  VARIANT to_number;
  VariantInit(&to_number);
  to_number.vt = VT_BYREF | VT_VARIANT;
  to_number.pvarVal = &number;
  VARIANT null_text;
  VariantInit(&null_text);
  null_text.vt = VT_BSTR;
  // A VT_BSTR holding a null pointer is read as empty text.
  null_text.bstrVal = nullptr;
  VARIANT null_value;
  VariantInit(&null_value);
  null_value.vt = VT_NULL;
  struct Row {
    const char* name;
    _variant_t value;
    HRESULT hr;
    std::wstring out;
  };
  // Empty, null and a null string all give an empty BSTR, a boolean gives "True", and a reference
  // is followed to its number.
  const Row rows[] = {
      {"empty", _variant_t(), S_OK, L""},
      {"null", null_value, S_OK, L""},
      {"null string", null_text, S_OK, L""},
      {"whole number", _variant_t(12LL), S_OK, L"12"},
      {"boolean", _variant_t(true), S_OK, L"True"},
      {"number by reference", to_number, S_OK, L"-12.5"},
      {"object with a default value", object, S_OK, L"&lt;b&gt;"},
      // A value's text is read whole, NULs included.
      {"object whose value holds a nul", nul_object, S_OK, std::wstring(L"&lt;\0&gt;", 9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args;
    args.var(row.value);
    auto out = call(server, ServerDispatch::kHtmlEncode, DISPATCH_METHOD, args);
    EXPECT_EQ(out.hr, row.hr);
    EXPECT_EQ(out.value.vt, VT_BSTR);
    EXPECT_EQ(out.wide(), row.out);
  }
  // A supplementary character in a text with a NUL: the counted conversion
  // keeps what follows the NUL.
  const std::wstring grin_nul{wchar_t(0x1F600), L'\0', L'<'};
  _variant_t counted;
  counted.vt = VT_BSTR;
  // Three elements: the supplementary character, a NUL, then "<".
  counted.bstrVal = SysAllocStringLen(grin_nul.data(), 3);
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, counted).wide(),
            (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'\0'} + L"&lt;"));
  // Long texts, with and without characters to encode.
  std::wstring plain(5000, L'x'), marked;
  // 1000 repeats of four characters, three of which grow when encoded, so the output is far longer
  // than the input.
  for (int i = 0; i < 1000; ++i) marked += L"a<&\"";
  std::wstring marked_out;
  for (int i = 0; i < 1000; ++i) marked_out += L"a&lt;&amp;&quot;";
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, _variant_t(plain.c_str())).wide(), plain);
  EXPECT_EQ(method(ServerDispatch::kHtmlEncode, _variant_t(marked.c_str())).wide(), marked_out);
}

TEST_F(Server, ExecuteAndTransferMessages) {
  // The path is trimmed before reaching the callback; a child_result of 0 means success and raises
  // nothing.
  EXPECT_EQ(method(ServerDispatch::kExecute, _variant_t("  child.asp ")).hr, S_OK);
  EXPECT_EQ(executed, "child.asp execute");
  EXPECT_EQ(flags.raised, 0);
  // A path of blanks alone is a type mismatch.
  EXPECT_EQ(method(ServerDispatch::kExecute, _variant_t("   ")).hr, DISP_E_TYPEMISMATCH);

  struct Row {
    const char* name;
    DISPID id;
    const char* error;
    const char* description;
  };
  // An empty child message is replaced with "page load failed"; a message already in the 006~ form
  // passes through unchanged, whatever the case of its tag.
  const Row rows[] = {
      {"execute without message", ServerDispatch::kExecute, "",
       "006~ASP 0228~Server.Execute error~page load failed"},
      {"transfer with message", ServerDispatch::kTransfer, "not found",
       "006~ASP 0230~Server.Transfer error~not found"},
      {"message already formed", ServerDispatch::kExecute, "006~asp 0126~Include file not found",
       "006~asp 0126~Include file not found"},
      {"own message already formed", ServerDispatch::kTransfer, "006~OMBRISA 0001~x", "006~OMBRISA 0001~x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // -1 makes the callback report a failed child page.
    child_result = -1;
    child_error = row.error;
    flags = ResponseErrorFlags{};
    // Set to 1 first to show that the raised error puts it back to 0.
    flags.commit_state = 1;
    record = AspErrorData{};
    auto out = method(row.id, _variant_t("child.asp"));
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.source, "Ombrisa.Server");
    EXPECT_EQ(out.description, row.description);
    EXPECT_EQ(flags.raised, 1);
    EXPECT_EQ(flags.commit_state, 0);
    EXPECT_EQ(record.kind, kAspErrorServerExecute);
  }
  // A member called after a raised error is noted.
  method(ServerDispatch::kUrlEncode, _variant_t("x"));
  // The call follows a raised error, so the object marks the flags.
  EXPECT_EQ(flags.used_after_error, 1);

  ServerObjectBinding unbound = binding();
  unbound.execute_transfer = nullptr;
  server->rebind(std::move(unbound));
  // Without a callback, Execute answers DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(method(ServerDispatch::kExecute, _variant_t("child.asp")).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Server, ScriptTimeoutMetricsAndLastError) {
  // With no getter bound, ScriptTimeout reads 90 as a VT_I4.
  auto timeout = call(server, ServerDispatch::kScriptTimeout, kRead);
  EXPECT_EQ(timeout.value.vt, VT_I4);
  EXPECT_EQ(timeout.value.llVal, 90);
  unsigned set_to = 0;
  ServerObjectBinding bound = binding();
  bound.script_timeout_get = [] { return 45u; };
  bound.script_timeout_set = [&](unsigned s) { set_to = s; };
  server->rebind(std::move(bound));
  EXPECT_EQ(call(server, ServerDispatch::kScriptTimeout, kRead).value.llVal, 45);
  Args zero{_variant_t(0LL)}, big{_variant_t(100000LL)};
  // A timeout of 0 is refused and never reaches the setter; 100000 is accepted and passed on.
  EXPECT_EQ(call(server, ServerDispatch::kScriptTimeout, DISPATCH_PROPERTYPUT, zero).hr, E_FAIL);
  EXPECT_EQ(set_to, 0u);
  EXPECT_EQ(call(server, ServerDispatch::kScriptTimeout, DISPATCH_PROPERTYPUT, big).hr, S_OK);
  EXPECT_EQ(set_to, 100000u);

  // Metrics is a property only; it gives a dispatch object whose member 2 reads 0 here.
  auto metrics = call(server, ServerDispatch::kMetrics, DISPATCH_PROPERTYGET);
  ASSERT_EQ(metrics.value.vt, VT_DISPATCH);
  EXPECT_EQ(call(metrics.value.pdispVal, 2, kRead).value.llVal, 0);
  EXPECT_EQ(call(server, ServerDispatch::kMetrics, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);

  record.description = "boom";
  // GetLastError gives an error object built from the bound record, whose default value is the
  // record's description.
  auto last = call(server, ServerDispatch::kGetLastError, kRead);
  ASSERT_EQ(last.value.vt, VT_DISPATCH);
  EXPECT_EQ(test::default_text(last.value.pdispVal), "boom");
  ServerObjectBinding without = binding();
  // With no record bound, default_error_text fills the description and Column (member 7) reads -1.
  without.error_record = nullptr;
  without.default_error_text = "default text";
  server->rebind(std::move(without));
  auto fallback = call(server, ServerDispatch::kGetLastError, kRead);
  ASSERT_EQ(fallback.value.vt, VT_DISPATCH);
  EXPECT_EQ(test::default_text(fallback.value.pdispVal), "default text");
  EXPECT_EQ(call(fallback.value.pdispVal, 7, kRead).value.llVal, -1);  // Column
}

TEST(MetricSnapshot, SortedNamesAndEmptyAnswers) {
  // Entries are sorted by name with "A" before "a" and read by 1-based index through member 3;
  // index 0 or one past the end gives an empty string, not an error.
  test::Owned<MetricSnapshotDispatch> table(new MetricSnapshotDispatch({{"b", "2"}, {"A", "0"}, {"a", "1"}}));
  struct Row {
    const char* name;
    int64_t index;
    const char* key;
  };
  const Row rows[] = {{"first", 1, "A"}, {"second", 2, "a"}, {"third", 3, "b"}, {"zero", 0, ""}, {"past", 4, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args{_variant_t(row.index)};
    auto out = call(table.get(), 3, kRead, args);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.value.vt, VT_BSTR);
    EXPECT_EQ(out.text(), row.key);
  }
  Args name{_variant_t(L"a")}, missing{_variant_t(L"zz")};
  // Member 0 looks a value up by name; an unknown name gives VT_EMPTY rather than a failure.
  EXPECT_EQ(call(table.get(), 0, kRead, name).text(), "1");
  EXPECT_EQ(call(table.get(), 0, kRead, missing).value.vt, VT_EMPTY);
  int32_t count = 0;
  EXPECT_EQ(table->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  VARIANT key;
  VariantInit(&key);
  // get_Key takes the same 1-based index as member 3.
  EXPECT_EQ(table->get_Key(_variant_t(1LL), &key), S_OK);
  EXPECT_EQ(std::wstring(key.bstrVal), L"A");
  VariantClear(&key);
  // Member 0 needs the name argument.
  EXPECT_EQ(call(table.get(), 0, kRead).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Server, CreateObject) {
  // Blanks around the name are trimmed, and a leading dot names a built-in object rather than a
  // registered class.
  auto router = method(ServerDispatch::kCreateObject, _variant_t(" .router "));
  ASSERT_EQ(router.hr, S_OK);
  ASSERT_EQ(router.value.vt, VT_DISPATCH);
  IOmbrisaRouterDefinition* definition = nullptr;
  ASSERT_EQ(
      router.value.pdispVal->QueryInterface(IID_IOmbrisaRouterDefinition, reinterpret_cast<void**>(&definition)),
      S_OK);
  definition->Release();
  auto auth = method(ServerDispatch::kCreateObject, _variant_t(".AuthBySession"));
  ASSERT_EQ(auth.value.vt, VT_DISPATCH);
  IOmbrisaAuthBySessionDefinition* rules = nullptr;
  ASSERT_EQ(
      auth.value.pdispVal->QueryInterface(IID_IOmbrisaAuthBySessionDefinition, reinterpret_cast<void**>(&rules)),
      S_OK);
  rules->Release();

  struct Row {
    const char* name;
    const char* progid;
    HRESULT hr;
  };
  // "../Test.Widget" starts with a dot, so it is looked up as a built-in and not found; a slash or
  // a control character makes an invalid class string.
  const Row rows[] = {
      {"other built-in", ".Other", REGDB_E_CLASSNOTREG},
      {"blanks", "   ", DISP_E_TYPEMISMATCH},
      {"path in the name", "a/../Test.Widget", CO_E_CLASSSTRING},
      {"leading dot names a built-in", "../Test.Widget", REGDB_E_CLASSNOTREG},
      {"control character in the name", "Test\x01Widget", CO_E_CLASSSTRING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto out = method(ServerDispatch::kCreateObject, _variant_t(row.progid));
    EXPECT_EQ(out.hr, row.hr);
    // A failed call leaves the result VT_EMPTY.
    EXPECT_EQ(out.value.vt, VT_EMPTY);
  }
}

}  // namespace
}  // namespace ombrisa
