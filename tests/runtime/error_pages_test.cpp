/*
 * Tests how failures reach the host through the context. Each failure yields an error token
 * ("|1|", a key, "|", then the message on one line cut to 180 bytes), the full error text and an
 * HTML body. build_error_page sends the fixed generic section when send_error_detail is off.
 * Otherwise it sends a commit-error page for buffering errors, a runtime-error page built from an
 * AspErrorData record, or a detail page with a fallback message. The helpers below rebuild each
 * page's markup by hand so every test compares whole strings. TestContext owns the buffers an
 * Ombrisa_Context writes into; the writer tests add status errors, the 404 page and internal
 * redirects.
 */
#include "runtime/error_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/ombrisa_api.h"
#include "runtime/runtime.h"

namespace ombrisa {
namespace {

// The fixed pieces of the pages, written out as the pages must carry them.
const std::string kGeneric =
    "<section data-ombrisa-error=\"generic\" style=\"margin:2rem auto; max-width:42rem; padding:1.25rem 1.35rem; "
    "border:1px solid #d9dbe7; border-radius:18px; background:linear-gradient(180deg,#fcfcff 0%,#f4f7fb 100%); "
    "color:#1d2733; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\"><div "
    "style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
    "background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
    "text-transform:uppercase;\">Ombrisa</div><h1 style=\"margin:.1rem 0 .6rem; font:700 26px/1.2 'Segoe "
    "UI',sans-serif; color:#0f172a;\">500 Internal Server Error</h1><p style=\"margin:.5rem 0 0;\">The request "
    "could not be completed because the server encountered an error.</p></section>";

// Expected markup of a detail page. The description paragraph is left out when empty. Title,
// description and detail go in as given, so callers pass them already encoded.
std::string detail_page(const std::string& title, const std::string& description, const std::string& detail) {
  std::string p =
      "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem "
      "1.35rem; border:1px solid #cbd5e1; border-radius:18px; background:linear-gradient(180deg,#fcfcff "
      "0%,#f4f7fb 100%); color:#1d2733; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px "
      "rgba(16,24,40,.08);\"><div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; "
      "border-radius:999px; background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; "
      "letter-spacing:.08em; text-transform:uppercase;\">Ombrisa</div><h1 style=\"margin:.1rem 0 .3rem; font:700 "
      "24px/1.2 'Segoe UI',sans-serif; color:#0f172a;\">" +
      title + "</h1>";
  if (!description.empty())
    p += "<p style=\"margin:.3rem 0 .9rem; color:#334155; font:13px/1.5 'Segoe UI',sans-serif;\">" + description +
         "</p>";
  p += "<pre style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
       "#cbd5e1; border-radius:14px; background:rgba(255,255,255,.78); color:#0f172a; font:12pt/1.5 Consolas, "
       "'SFMono-Regular', monospace;\">" +
       detail + "</pre></section>";
  return p;
}

// The runtime-error page has its own colours and title; the file paragraph is omitted when empty.
std::string runtime_error_page(const std::string& file_paragraph, const std::string& text) {
  std::string p =
      "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem "
      "1.35rem; border:1px solid #f0c9cf; border-radius:18px; background:linear-gradient(180deg,#fff9fb "
      "0%,#fff4f7 100%); color:#3f2130; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px "
      "rgba(16,24,40,.08);\"><div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; "
      "border-radius:999px; background:#831843; color:#fff1f2; font:700 11px/1.4 'Segoe UI',sans-serif; "
      "letter-spacing:.08em; text-transform:uppercase;\">Ombrisa</div><h1 style=\"margin:.1rem 0 .3rem; font:700 "
      "24px/1.2 'Segoe UI',sans-serif; color:#4c1024;\">Runtime Error</h1>";
  if (!file_paragraph.empty())
    p += "<p style=\"margin:.3rem 0 .9rem; color:#6b2742; font:13px/1.5 'Segoe UI',sans-serif;\">" + file_paragraph +
         "</p>";
  p += "<pre style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
       "#f3b8c6; border-radius:14px; background:rgba(255,255,255,.72); color:#4c1024; font:12pt/1.5 Consolas, "
       "'SFMono-Regular', monospace;\">" +
       text + "</pre></section>";
  return p;
}

// The commit-error page has no paragraph, only the title and the preformatted text.
std::string commit_error_page(const std::string& text) {
  return "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem "
         "1.35rem; border:1px solid #f2d39a; border-radius:18px; background:linear-gradient(180deg,#fffdf6 "
         "0%,#fff8e7 100%); color:#533410; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px "
         "rgba(16,24,40,.08);\"><div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; "
         "border-radius:999px; background:#7c2d12; color:#fff7ed; font:700 11px/1.4 'Segoe UI',sans-serif; "
         "letter-spacing:.08em; text-transform:uppercase;\">Ombrisa</div><h1 style=\"margin:.1rem 0 .3rem; "
         "font:700 24px/1.2 'Segoe UI',sans-serif; color:#7c2d12;\">Response Commit Error</h1><pre "
         "style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
         "#f7d08a; border-radius:14px; background:rgba(255,255,255,.74); color:#5b3a13; font:12pt/1.5 Consolas, "
         "'SFMono-Regular', monospace;\">" +
         text + "</pre></section>";
}

// A context with host-sized buffers.
struct TestContext {
  // A token capacity of 0 leaves error_token null, which the small-buffer test relies on.
  TestContext(uint32_t body_cap = 4096, uint32_t token_cap = 512) : body(body_cap), token(token_cap) {
    Ombrisa_ContextInit(&ctx);
    ctx.request_path = "/app/page.asp/extra";
    ctx.response_body = body.data();
    ctx.response_body_capacity = body_cap;
    ctx.response_content_type = type;
    ctx.response_content_type_capacity = sizeof type;
    ctx.response_headers = headers;
    ctx.response_headers_capacity = sizeof headers;
    ctx.error_token = token.empty() ? nullptr : token.data();
    ctx.error_token_capacity = token_cap;
    ctx.error_text = text;
    ctx.error_text_capacity = sizeof text;
  }
  // These read by the length fields the writers set, not up to a terminator.
  std::string body_text() const { return std::string(ctx.response_body, ctx.response_body_length); }
  std::string type_text() const { return std::string(ctx.response_content_type, ctx.response_content_type_length); }
  std::string token_text() const { return std::string(ctx.error_token, ctx.error_token_length); }
  std::string error_text() const { return std::string(ctx.error_text, ctx.error_text_length); }
  std::string header_text() const { return std::string(ctx.response_headers, ctx.response_headers_length); }

  Ombrisa_Context ctx;
  std::vector<char> body;
  std::vector<char> token;
  char type[128];
  char headers[512];
  char text[4096];
};

TEST(ErrorPages, GenericSectionIsTheFixedText) {
  // Guards the hand-written literal: an edit to kGeneric shows up here as a size change before the
  // comparison.
  EXPECT_EQ(kGeneric.size(), 781u);
  EXPECT_EQ(std::string(kGenericErrorSection), kGeneric);
}

TEST(ErrorPages, TokenAndTextTable) {
  // The key "Ombrisa 0228" starts at byte 200, past the 180-byte token cut, so the token keeps the
  // default key and 180 x's while the text stays whole.
  const std::string long_with_late_key = std::string(200, 'x') + "Ombrisa 0228" + std::string(88, 'y');
  struct {
    std::string message, token, text;
  } cases[] = {
      {"one\r\ntwo", "|1|OMBRISA|one  two", "one  two"},
      {"", "|1|OMBRISA|Ombrisa runtime error", "Ombrisa runtime error"},
      {" \t\r\n ", "|1|OMBRISA|Ombrisa runtime error", "Ombrisa runtime error"},
      {long_with_late_key, "|1|OMBRISA|" + std::string(180, 'x'), long_with_late_key},
      {"CLSIDFromProgID failed for language=X; Ombrisa 0230",
       "|1|Ombrisa_0129|CLSIDFromProgID failed for language=X; Ombrisa 0230",
       "CLSIDFromProgID failed for language=X; Ombrisa 0230"},
      {"006~ASP 0228~x Ombrisa 0228", "|1|Ombrisa_0228|006~ASP 0228~x Ombrisa 0228", "006~ASP 0228~x Ombrisa 0228"},
      {"ombrisa 0230 lower case", "|1|OMBRISA|ombrisa 0230 lower case", "ombrisa 0230 lower case"},
      {"  Ombrisa 0230 ", "|1|Ombrisa_0230|Ombrisa 0230", "Ombrisa 0230"},
  };
  // CR and LF each become a space, and an empty or blank message becomes "Ombrisa runtime error".
  // Surrounding blanks are trimmed. "Ombrisa" with that exact case and a number yields key
  // "Ombrisa_" plus the number, while lower case keeps "OMBRISA". The CLSIDFromProgID row gets a
  // key other than the number in its text.
  for (const auto& c : cases) {
    TestContext t;
    write_error_token(&t.ctx, c.message);
    write_error_text(&t.ctx, c.message);
    EXPECT_EQ(t.token_text(), c.token);
    EXPECT_EQ(t.error_text(), c.text);
  }
}

TEST(ErrorPages, TokenCutKeepsWholeCharactersAndSmallBuffers) {
  // 179 ASCII bytes then a two-byte character: the cut at 180 must not split it.
  std::string message = std::string(179, 'a') + "\xC3\xA9" + "tail";
  // 181 bytes would split the two-byte character, so the cut backs off to the 179 ASCII bytes.
  EXPECT_EQ(format_error_token(message), "|1|OMBRISA|" + std::string(179, 'a'));

  // With room for one byte only the terminator fits, so the token is empty; with no buffer at all
  // the length is still reset from 77 to 0.
  TestContext one(64, 1);
  write_error_token(&one.ctx, "boom");
  EXPECT_EQ(one.ctx.error_token_length, 0u);
  EXPECT_EQ(one.token[0], '\0');
  TestContext none(64, 0);
  none.ctx.error_token_length = 77;
  write_error_token(&none.ctx, "boom");
  EXPECT_EQ(none.ctx.error_token_length, 0u);
}

TEST(ErrorPages, DetailPageEncodesAndDefaults) {
  // The first argument is the title, the second the preformatted detail and the third the
  // description. <, >, & and double quotes are encoded; single quotes are not.
  EXPECT_EQ(build_detail_page("A <b> & \"c\" 'd'", "x>y", ""),
            detail_page("A &lt;b&gt; &amp; &quot;c&quot; 'd'", "", "x&gt;y"));
  // An empty title becomes "Runtime Error" and an empty detail the fallback "Ombrisa runtime
  // error."
  EXPECT_EQ(build_detail_page("", "", "/p.asp"), detail_page("Runtime Error", "/p.asp", "Ombrisa runtime error."));
}

TEST(ErrorPages, ErrorPageChoice) {
  TestContext t;
  AspErrorData none;
  // With detail off the generic section is sent whatever the error record holds; with it on, a
  // null or empty record gives a detail page with the passed message.
  EXPECT_EQ(build_error_page(&t.ctx, "/p.asp", &none, "boom"), kGeneric);  // detail off
  t.ctx.send_error_detail = 1;
  EXPECT_EQ(build_error_page(&t.ctx, "/p.asp", nullptr, "boom"), detail_page("Runtime Error", "/p.asp", "boom"));
  EXPECT_EQ(build_error_page(&t.ctx, "/p.asp", &none, "boom"), detail_page("Runtime Error", "/p.asp", "boom"));

  AspErrorData commit;
  commit.number = 5;
  commit.kind = 3;
  commit.line = 7;
  EXPECT_EQ(build_error_page(&t.ctx, "/p.asp", &commit, "boom"),
            commit_error_page("Response object error 'Ombrisa 0159 : 80004005'\n\nBuffering is Off\n\n/p.asp, "
                              "line 7\n\nTurn buffering on, or use Response.Buffer=True."));
  AspErrorData by_words;
  // The same page is chosen from source and description words, compared without case; with no path
  // and no line the location block is left out.
  by_words.source = "RESPONSE OBJECT";
  by_words.description = "buffering is off";
  EXPECT_EQ(build_error_page(&t.ctx, "", &by_words, "boom"),
            commit_error_page("Response object error 'Ombrisa 0159 : 80004005'\n\nBuffering is Off\n\nTurn "
                              "buffering on, or use Response.Buffer=True."));
}

TEST(ErrorPages, RuntimeErrorPageTable) {
  // A number prints as eight hex digits of its 32-bit value: 255 gives 000000ff and -2146828275
  // gives 800a000d, and a zero number leaves the hex part out. A file and line give a paragraph
  // "file line N" and a block "file, line N " with a trailing space. With no file, the script path
  // stands in for both, and a zero line adds no line part. An empty description falls back to the
  // record's other text, then to the passed message.
  struct {
    const char* what;
    AspErrorData e;
    std::string paragraph, text;
  } cases[] = {
      {"full record",
       {"", 255, "Corvale", "", "inc/a.inc", 12, 3, "Type <mismatch>", "", 0},
       "inc/a.inc line 12",
       "Corvale error '000000ff'\n\nType &lt;mismatch&gt;\n\ninc/a.inc, line 12 "},
      {"negative number, script path as file",
       {"", -2146828275, "", "", "", 0, -1, "", "asp text", 0},
       "/p.asp",
       "ActiveScript runtime error error '800a000d'\n\nasp text\n\n/p.asp"},
      {"no number, fallback message", {"", 0, "Src", "", "", 0, 4, "", "", 0}, "/p.asp", "Src\n\nboom\n\n/p.asp"},
      {"Japanese description",
       {"", 1, "Corvale", "", "f.asp", 2, 0, "\xE5\x9E\x8B", "", 0},
       "f.asp line 2",
       "Corvale \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC '00000001'\n\n\xE5\x9E\x8B\n\nf.asp, \xE8\xA1\x8C 2 "},
  };
  TestContext t;
  t.ctx.send_error_detail = 1;
  for (const auto& c : cases)
    EXPECT_EQ(build_error_page(&t.ctx, "/p.asp", &c.e, "boom"), runtime_error_page(c.paragraph, c.text)) << c.what;

  // No file at all but a line: the block is there with an empty name, and no paragraph.
  AspErrorData e;
  e.description = "d";
  e.line = 9;
  EXPECT_EQ(build_error_page(&t.ctx, "", &e, "boom"),
            runtime_error_page("", "ActiveScript runtime error\n\nd\n\n, line 9 "));
}

TEST(ErrorWriters, WriteErrorResponse) {
  // A null context is tolerated and writes nothing.
  Ombrisa_WriteErrorResponse(nullptr, "ignored");

  TestContext t;
  // A preset header length shows the public writer clears the headers, while write_error_response
  // with true below keeps them.
  t.ctx.response_headers_length = 5;
  Ombrisa_WriteErrorResponse(&t.ctx, "module is not initialized");
  EXPECT_EQ(t.ctx.status, 500);
  EXPECT_EQ(t.body_text(), kGeneric);
  EXPECT_EQ(t.type_text(), "text/html; charset=utf-8");
  EXPECT_EQ(t.ctx.response_headers_length, 0u);
  EXPECT_EQ(t.token_text(), "|1|OMBRISA|module is not initialized");
  EXPECT_EQ(t.error_text(), "module is not initialized");

  TestContext d;
  d.ctx.send_error_detail = 1;
  d.ctx.response_headers_length = 5;
  // A null message with detail on gives the fallback text, and the description is the request path
  // without its trailing "/extra".
  write_error_response(&d.ctx, nullptr, true);
  EXPECT_EQ(d.body_text(), detail_page("Runtime Error", "/app/page.asp", "Ombrisa runtime error."));
  EXPECT_EQ(d.ctx.response_headers_length, 5u);

  TestContext small(10);
  // A 10-byte body holds only the first 9 bytes of the generic page.
  write_error_response(&small.ctx, "x", false);
  EXPECT_EQ(small.body_text(), kGeneric.substr(0, 9));
}

TEST(ErrorWriters, StatusErrorsBelowAndAbove500) {
  TestContext t;
  // Preset lengths show that a status below 500 empties the body and content type instead of
  // writing a page, while the error text is still set.
  t.ctx.response_body_length = 3;
  t.ctx.response_content_type_length = 3;
  write_status_error_response(&t.ctx, "rid=1 stage=x gone", 404);
  EXPECT_EQ(t.ctx.status, 404);
  EXPECT_EQ(t.ctx.response_body_length, 0u);
  EXPECT_EQ(t.body[0], '\0');
  EXPECT_EQ(t.ctx.response_content_type_length, 0u);
  EXPECT_EQ(t.error_text(), "rid=1 stage=x gone");

  TestContext busy;
  // From 500 up the generic page and token are written; with detail on, a detail page carries the
  // message and the request path without "/extra".
  write_status_error_response(&busy.ctx, "rid=7 stage=backpressure server busy (request queue full)", 503);
  EXPECT_EQ(busy.ctx.status, 503);
  EXPECT_EQ(busy.body_text(), kGeneric);
  EXPECT_EQ(busy.token_text(), "|1|OMBRISA|rid=7 stage=backpressure server busy (request queue full)");
  busy.ctx.send_error_detail = 1;
  write_status_error_response(&busy.ctx, "busy", 503);
  EXPECT_EQ(busy.body_text(), detail_page("Runtime Error", "/app/page.asp", "busy"));
}

TEST(ErrorWriters, NotFoundCountsAFailure) {
  // write_not_found_response needs a real runtime, since it counts the failure in failed_requests.
  Ombrisa_ModuleInit();
  Ombrisa_Runtime* rt = Ombrisa_RuntimeCreate();
  ASSERT_NE(rt, nullptr);
  TestContext t;
  write_not_found_response(*rt, &t.ctx);
  EXPECT_EQ(t.ctx.status, 404);
  EXPECT_EQ(t.body_text(), "<!doctype html><html><body><h1>404 Not Found</h1></body></html>");
  // 63 bytes, the length of the fixed 404 document above.
  EXPECT_EQ(t.ctx.response_body_length, 63u);
  EXPECT_EQ(t.type_text(), "text/html; charset=utf-8");
  EXPECT_EQ(t.token_text(), "|1|OMBRISA|Not Found");
  EXPECT_EQ(t.error_text(), "Not Found");
  EXPECT_EQ(rt->failed_requests.load(), 1u);
  Ombrisa_RuntimeDestroy(rt);
}

TEST(ErrorWriters, InternalRedirect) {
  TestContext t;
  // An earlier header is present so the test sees the redirect replace the headers with the
  // Location line alone.
  t.ctx.response_headers_length = static_cast<uint32_t>(std::strlen(std::strcpy(t.headers, "Set-Cookie: a=b\n")));
  write_internal_redirect(&t.ctx, "/next?a=1&b=\"2\"\xC3\xA9");
  EXPECT_EQ(t.ctx.status, 302);
  // The Location header carries the target unchanged, while the body's link encodes & and double
  // quotes.
  EXPECT_EQ(t.header_text(), "Location: /next?a=1&b=\"2\"\xC3\xA9\n");
  const std::string enc = "/next?a=1&amp;b=&quot;2&quot;\xC3\xA9";
  EXPECT_EQ(t.body_text(),
            "<section style=\"margin:2rem auto; max-width:42rem; padding:1.25rem 1.35rem; border:1px solid #d9dbe7; "
            "border-radius:18px; background:linear-gradient(180deg,#fcfcff 0%,#f4f7fb 100%); color:#1d2733; "
            "font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\"><div "
            "style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
            "background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
            "text-transform:uppercase;\">Ombrisa</div><h1 style=\"margin:.1rem 0 .6rem; font:700 26px/1.2 'Segoe "
            "UI',sans-serif; color:#0f172a;\">302 Found</h1><p style=\"margin:.5rem 0 0;\">The response is "
            "redirecting to a new location.</p><p style=\"margin:.5rem 0 0;\">Continue to <a href=\"" +
                enc + "\" style=\"color:#0f172a; font-weight:600;\">" + enc + "</a>.</p></section>");
  EXPECT_EQ(t.type_text(), "text/html; charset=utf-8");
  EXPECT_EQ(t.ctx.error_token_length, 0u);  // redirects leave the log texts alone

  TestContext bad;
  bad.ctx.response_headers_length = 4;
  // A tab is a control character, so the redirect becomes a 500 with the headers cleared and no
  // error text. A detail page is written even though send_error_detail was not set.
  write_internal_redirect(&bad.ctx, "/a\tb");
  EXPECT_EQ(bad.ctx.status, 500);
  EXPECT_EQ(bad.ctx.response_headers_length, 0u);
  EXPECT_EQ(bad.body_text(),
            detail_page("Invalid Redirect Target", "",
                        "Ombrisa rejected an internal redirect target containing control characters."));
  EXPECT_EQ(bad.ctx.error_text_length, 0u);
}

}  // namespace
}  // namespace ombrisa
