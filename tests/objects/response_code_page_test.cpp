// Every way the Response writes text sends the bytes of Response.CodePage as
// it stands at that write; the header block sends header and cookie texts
// in the code page of the end of the page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "objects/response_cookies.h"
#include "objects/response_headers.h"
#include "tests/objects/response_fixture.h"
#include "tests/row_name.h"

namespace ombrisa {
namespace {

using R = ResponseDispatch;
using test::Args;
using test::ResponseRun;

// The texts of a join handed over in pieces, as the engine's written joins do.
void write_joined(ResponseRun& run, std::initializer_list<const wchar_t*> pieces) {
  // The _bstr_t objects own the texts and must outlive the call, because raw holds only their BSTR
  // pointers.
  std::vector<_bstr_t> texts(pieces.begin(), pieces.end());
  std::vector<BSTR> raw;
  for (_bstr_t& text : texts) raw.push_back(text.GetBSTR());
  // Each piece is encoded into the code page in effect, one after another, exactly as the engine
  // hands them over.
  ASSERT_EQ(run.response->write_joined_checked(R::kWrite, raw.data(), UINT(raw.size())), S_OK);
}

// code_page is set before write runs; body is the exact bytes expected in the run's body.
struct WriteRow {
  const char* name;
  uint32_t code_page;
  std::function<void(ResponseRun&)> write;
  std::string body;
};

const WriteRow kWrites[] = {
    {"TextIn1252", 1252, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(L"Caf\u00e9")); }, "Caf\xE9"},
    {"TextNotIn1252", 1252, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(L"\u65e5\u672c")); }, "??"},
    {"TextInGbk", 936, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(L"\u4e2d\u6587")); }, "\xD6\xD0\xCE\xC4"},
    {"TextInShiftJis", 932, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(L"\u65e5\u672c")); },
     "\x93\xFA\x96\x7B"},
    {"NumberIn1252", 1252, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(1.5)); }, "1.5"},
    {"TextByReference", 1252,
     [](ResponseRun& r) {
       // The reference points at a local variant that lives until the write returns. The write
       // must follow the reference to reach the text.
       _variant_t text(L"\u00e9");
       VARIANT reference;
       VariantInit(&reference);
       reference.vt = VT_BYREF | VT_VARIANT;
       reference.pvarVal = &text;
       r.method(R::kWrite, _variant_t(reference));
     },
     "\xE9"},
    {"PageTextIn1252", 1252, [](ResponseRun& r) { r.method(R::kWriteBlock, _variant_t(2LL)); }, "<p>\xE9</p>"},
    {"AsciiPiecesIn932", 932,
     [](ResponseRun& r) {
       write_joined(r, {L"<td>", L"x", L"</td>"});
     },
     "<td>x</td>"},
    {"PiecesInGbk", 936,
     [](ResponseRun& r) {
       write_joined(r, {L"<b>", L"\u4e2d", L"\u6587</b>"});
     },
     "<b>\xD6\xD0\xCE\xC4</b>"},
    {"PairSplitAcrossPiecesIn1252", 1252,
     [](ResponseRun& r) {
       write_joined(r, {L"a\xD83D", L"\xDE00z"});
     },
     "a?z"},
    {"Utf8AsBefore", 65001, [](ResponseRun& r) { r.method(R::kWrite, _variant_t(L"\u00e9")); }, "\xC3\xA9"},
    {"ChangedMidPage", 65001,
     [](ResponseRun& r) {
       // The bytes already written stay as UTF-8. Only writes after the CodePage change use 1252.
       r.method(R::kWrite, _variant_t(L"\u00e9"));
       Args page{_variant_t(1252LL)};
       r.put(R::kCodePage, page);
       r.method(R::kWrite, _variant_t(L"\u00e9"));
       write_joined(r, {L"\u00e9", L"!"});
     },
     "\xC3\xA9\xE9\xE9!"},
};

class ResponseCodePage : public testing::TestWithParam<WriteRow> {};

TEST_P(ResponseCodePage, WritesSendTheCodePagesBytes) {
  const WriteRow& row = GetParam();
  ResponseRun run;
  // The fixture already holds two blocks, so this pushed block is index 2, the one PageTextIn1252
  // writes. It is stored as UTF-8 and must be re-encoded to the page's code page.
  run.state.blocks.push_back("<p>\xC3\xA9</p>");
  run.state.code_page = row.code_page;
  row.write(run);
  EXPECT_EQ(run.state.body, row.body);
}

INSTANTIATE_TEST_SUITE_P(Paths, ResponseCodePage, testing::ValuesIn(kWrites), row_name);

// The redirect body names the target in the code page: é appears as the 1252 byte, and no UTF-8
// form of it is left.
TEST(ResponseCodePageRedirect, TheBodyNamesTheTargetInTheCodePage) {
  ResponseRun run;
  run.state.code_page = 1252;
  ASSERT_EQ(run.method(R::kRedirect, _variant_t(L"/caf\u00e9.asp")).hr, S_OK);
  EXPECT_NE(run.state.body.find("/caf\xE9.asp"), std::string::npos) << run.state.body;
  EXPECT_EQ(run.state.body.find("\xC3\xA9"), std::string::npos) << run.state.body;
}

// The header value is stored as UTF-8 and re-encoded when the block is built. The cookie value is
// encoded into the code page first and then percent-escaped, with a space as '+' and an unmappable
// character as '?' (%3F). In 932, é becomes %3F while 日 becomes %93%FA. With no code page
// argument, everything stays UTF-8.
TEST(ResponseCodePageHeaders, HeaderAndCookieTextsInTheCodePage) {
  ResponseHeaderList headers;
  set_header(&headers, "X-Name", "Caf\xC3\xA9");
  ResponseCookieStore cookies;
  ensure_response_cookie(&cookies.cookies, &cookies.order, "who")->value = "\xC3\xA9 \xE6\x97\xA5";
  EXPECT_EQ(append_set_cookie_headers(&headers, &cookies, nullptr, 1252),
            "X-Name: Caf\xE9\nSet-Cookie: who=%E9+%3F; Path=/\n");
  EXPECT_EQ(append_set_cookie_headers(&headers, &cookies, nullptr, 932),
            "X-Name: Caf?\nSet-Cookie: who=%3F+%93%FA; Path=/\n");
  EXPECT_EQ(append_set_cookie_headers(&headers, &cookies, nullptr),
            "X-Name: Caf\xC3\xA9\nSet-Cookie: who=%C3%A9+%E6%97%A5; Path=/\n");
}

}  // namespace
}  // namespace ombrisa
