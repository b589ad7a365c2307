/*
 * Tests how a page's output is assembled into the host's response buffers. Each fixture test wires
 * fixed arrays into an Ombrisa_Context, fills a PageOutput and calls assemble_response through one
 * helper, then reads the lengths and buffers back from the context. The checks cover the body
 * limit, error pages, status defaults and log texts, charset labels, the timing header, lending
 * the body instead of copying it, and the spare body storage that returned answers leave behind.
 * The runtime's request counters and the spare storage outlive a single call, so some tests read
 * counters after several calls or drain the storage first.
 */
#include "runtime/response_assembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include "runtime/error_pages.h"
#include "runtime/runtime.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

// Each response field of ctx points into one of the arrays below and is paired with that array's
// size as its capacity.
class ResponseAssembly : public RuntimeFixture {
protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // If the base fixture failed fatally, stop before touching ctx or the runtime.
    if (HasFatalFailure()) return;
    Ombrisa_ContextInit(&ctx);
    ctx.request_path = "/app/page.asp";
    ctx.response_body = body;
    ctx.response_body_capacity = sizeof body;
    ctx.response_content_type = type;
    ctx.response_content_type_capacity = sizeof type;
    ctx.response_headers = headers;
    ctx.response_headers_capacity = sizeof headers;
    ctx.error_token = token;
    ctx.error_token_capacity = sizeof token;
    ctx.error_text = text;
    ctx.error_text_capacity = sizeof text;
  }

  // The limit is response_limit of the body capacity and the runtime's buffering limit, so every
  // test shares the rule pinned by ResponseLimits.
  bool assemble(PageOutput& out, bool timing = false) {
    return assemble_response(*rt, &ctx, out, response_limit(ctx.response_body_capacity, rt->buffering_limit), timing,
                             times);
  }
  // Copies one text into both log buffers and records its length, so "page said" gives 9 for both.
  void set_log_texts(const char* t) {
    ctx.error_token_length = uint32_t(std::strlen(std::strcpy(token, t)));
    ctx.error_text_length = uint32_t(std::strlen(std::strcpy(text, t)));
  }
  // These views use the recorded lengths, not a NUL, so they show exactly what assembly claimed to
  // write.
  std::string body_text() const { return std::string(body, ctx.response_body_length); }
  std::string type_text() const { return std::string(type, ctx.response_content_type_length); }
  std::string header_text() const { return std::string(headers, ctx.response_headers_length); }

  Ombrisa_Context ctx;
  RuntimePhaseTimes times;
  char body[4096];
  char type[64];
  char headers[512];
  char token[512];
  char text[1024];
};

// A capacity of 10 allows 9 bytes and leaves one for the NUL. A large capacity is cut to the
// buffering limit, and a capacity of 0 stays 0.
TEST(ResponseLimits, Table) {
  EXPECT_EQ(response_limit(10, 4194304), 9u);
  EXPECT_EQ(response_limit(1 << 20, 100), 100u);
  EXPECT_EQ(response_limit(0, 100), 0u);
  // A timing name found inside a longer parameter still counts, a value of 0 does not, and a null
  // query never does.
  EXPECT_TRUE(runtime_timing_requested("a=1&ombrisa_engine_timing=1"));
  EXPECT_TRUE(runtime_timing_requested("xombrisa_phase_timing=1"));
  EXPECT_TRUE(runtime_timing_requested("ombrisa_runtime_timing=10"));
  EXPECT_FALSE(runtime_timing_requested("ombrisa_runtime_timing=0"));
  EXPECT_FALSE(runtime_timing_requested(nullptr));
}

// Ten bytes against a 9-byte limit must fail with status 500, drop the page's headers and log
// error 0251.
TEST_F(ResponseAssembly, BodyAboveTheLimitIs0251WithoutCounting) {
  ctx.response_body_capacity = 10;  // room for 9 bytes and the NUL
  ctx.response_headers_length = uint32_t(std::strlen(std::strcpy(headers, "Set-Cookie: a=b\n")));
  PageOutput out;
  out.body = "0123456789";
  EXPECT_FALSE(assemble(out));
  EXPECT_EQ(ctx.status, 500);
  EXPECT_EQ(ctx.response_headers_length, 0u);
  EXPECT_EQ(
      std::string(text, ctx.error_text_length),
      "Ombrisa 0251 : 80004005 Response Buffer Limit Exceeded The Ombrisa response buffer limit was exceeded.");
  // The refused answer moves neither counter, while StatusAndLogTexts shows each accepted assembly
  // adding one success.
  EXPECT_EQ(rt->success_requests.load(), 0u);
  EXPECT_EQ(rt->failed_requests.load(), 0u);

  out.body = "012345678";
  // The failed call left status 500, so it is reset before the 9-byte body, which fits exactly.
  ctx.status = 200;
  EXPECT_TRUE(assemble(out));
  EXPECT_EQ(body_text(), "012345678");
}

TEST_F(ResponseAssembly, ScriptErrorBecomesTheErrorPage) {
  ctx.send_error_detail = 1;
  AspErrorData details;
  details.source = "Corvale";
  details.description = "Type mismatch";
  details.line = 12;
  // The rows step down the message sources: a kept message with error data, then the host's text,
  // then the built-in default when both are empty.
  struct {
    const AspErrorData* error;
    std::string kept, error_text, message;
  } cases[] = {
      {&details, "kept", "host text", "kept"},
      {nullptr, "", "host text", "host text"},
      {nullptr, "", "", "Ombrisa runtime error."},
  };
  for (const auto& c : cases) {
    // The previous pass wrote the content type and status, so both are reset for each row.
    ctx.status = 500;
    ctx.response_content_type_length = 0;
    PageOutput out;
    out.body = "partial output";
    out.script_error = true;
    out.kept_message = c.kept;
    out.error_text = c.error_text;
    out.error_data = c.error;
    ASSERT_TRUE(assemble(out));
    // The page is compared with build_error_page given the same inputs, and "partial output" must
    // not survive.
    EXPECT_EQ(body_text(), build_error_page(&ctx, "/app/page.asp", c.error, c.message));
    EXPECT_EQ(type_text(), "text/html; charset=utf-8");
    EXPECT_EQ(std::string(text, ctx.error_text_length), clean_error_message(c.message));
  }
  // After the loop the body holds the last row's page, which used the default message.
  EXPECT_NE(body_text().find("Ombrisa runtime error."), std::string::npos);

  // A record without any detail is not shown as one.
  AspErrorData empty;
  // A response error is also turned into an error page. An error record with no detail is passed
  // on as null.
  PageOutput out;
  out.response_error = true;
  out.error_data = &empty;
  out.kept_message = "boom";
  ASSERT_TRUE(assemble(out));
  EXPECT_EQ(body_text(), build_error_page(&ctx, "/app/page.asp", nullptr, "boom"));
}

TEST_F(ResponseAssembly, StatusAndLogTexts) {
  struct {
    int32_t status;
    int32_t want_status;
    bool keeps_log_texts;
  } cases[] = {{0, 200, false}, {302, 302, false}, {399, 399, false}, {404, 404, true}, {500, 500, true}};
  for (const auto& c : cases) {
    ctx.status = c.status;
    ctx.response_content_type_length = 0;
    set_log_texts("page said");
    PageOutput out;
    ASSERT_TRUE(assemble(out));
    EXPECT_EQ(ctx.status, c.want_status);
    EXPECT_EQ(body_text(), "");
    EXPECT_EQ(type_text(), "text/html");
    EXPECT_EQ(ctx.error_text_length, c.keeps_log_texts ? 9u : 0u) << c.status;
    EXPECT_EQ(ctx.error_token_length, c.keeps_log_texts ? 9u : 0u) << c.status;
  }
  EXPECT_EQ(rt->success_requests.load(), 5u);
}

// The page's writes made the body's bytes in its code page: the answer
// sends them as they are and names the code page.
TEST_F(ResponseAssembly, BodyIsSentAsWrittenAndNamesItsCodePage) {
  std::strcpy(type, "text/plain");
  // 10 is the length of "text/plain", since the type buffer is read by length.
  ctx.response_content_type_length = 10;
  PageOutput out;
  // The bytes are not transcoded. Code page 1252 only adds the windows-1252 label to the type.
  out.body = "\x80 1";
  out.response_code_page = 1252;
  ASSERT_TRUE(assemble(out));
  EXPECT_EQ(body_text(), "\x80 1");
  EXPECT_EQ(type_text(), "text/plain; charset=windows-1252");

  // A body that is not valid UTF-8 under code page 65001 is still sent unchanged.
  out.body = "bad \xC3";
  out.response_code_page = 65001;
  ASSERT_TRUE(assemble(out));
  EXPECT_EQ(body_text(), "bad \xC3");
}

TEST_F(ResponseAssembly, TextSaysItsCharset) {
  struct {
    const char* name;
    const char* type;  // as the page left it ("" for none)
    uint32_t code_page;
    const char* sent;
  } cases[] = {
      {"default type", "", 65001, "text/html; charset=utf-8"},
      {"page's text type", "text/plain", 65001, "text/plain; charset=utf-8"},
      {"upper case", "TEXT/CSV", 65001, "TEXT/CSV; charset=utf-8"},
      {"page's own charset", "text/html; Charset=iso-8859-1", 65001, "text/html; Charset=iso-8859-1"},
      {"other type", "application/json", 65001, "application/json"},
      {"Windows-1252", "text/html", 1252, "text/html; charset=windows-1252"},
      {"Shift_JIS", "text/html", 932, "text/html; charset=Shift_JIS"},
      {"page's own charset kept", "text/html;charset=utf-8", 936, "text/html;charset=utf-8"},
      {"a code page without a label", "text/html", 437, "text/html"},
      {"no engine", "", 0, "text/html"},
  };
  for (const auto& c : cases) {
    // The buffer copy and its recorded length are set together, so "" gives length 0 and the
    // default type applies.
    ctx.response_content_type_length = uint32_t(std::strlen(std::strcpy(type, c.type)));
    PageOutput out;
    out.body = "caf\xC3\xA9";
    out.response_code_page = c.code_page;
    ASSERT_TRUE(assemble(out)) << c.name;
    EXPECT_EQ(type_text(), c.sent) << c.name;
  }
}

TEST_F(ResponseAssembly, TimingHeaderComesLast) {
  ctx.response_headers_length = uint32_t(std::strlen(std::strcpy(headers, "Set-Cookie: a=b\n")));
  times.queue_us = 5;
  times.sync_globals_us = 6;
  times.load_us = 7;
  times.session_us = 8;
  times.exec_us = 9;
  PageOutput out;
  out.body = "ok";
  // The timing line must follow the page's own headers. copy_us and total_us are measured during
  // assembly, so the pattern accepts any digits for them.
  ASSERT_TRUE(assemble(out, true));
  EXPECT_TRUE(std::regex_match(header_text(),
                               std::regex("Set-Cookie: a=b\nX-Ombrisa-RuntimeTiming: queue_us=5; sync_globals_us=6; "
                                          "load_us=7; session_us=8; exec_us=9; copy_us=[0-9]+; total_us=[0-9]+\n")))
      << header_text();
}

// A host that takes the body lent gets the very bytes a copy would have
// given it, error pages included; response_body is left "" and an answer
// over the limit lends nothing. Giving the body back clears the loan.
TEST_F(ResponseAssembly, LentBodyIsTheBodyACopyWouldHold) {
  AspErrorData details;
  details.description = "Type mismatch";
  struct Row {
    const char* name;
    int32_t status;
    bool script_error;
    std::string body;
    uint32_t capacity;
  };
  const Row rows[] = {
      {"plain body", 200, false, "<p>caf\xC3\xA9</p>", sizeof body},
      {"empty body", 200, false, "", sizeof body},
      {"body filling the buffer", 200, false, std::string(9, 'x'), 10},
      {"script error page", 500, true, "partial output", sizeof body},
      {"body over the limit", 200, false, std::string(10, 'x'), 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PageOutput copied, lent;
    for (PageOutput* out : {&copied, &lent}) {
      out->body = r.body;
      out->script_error = r.script_error;
      out->kept_message = "boom";
      out->error_data = r.script_error ? &details : nullptr;
    }
    ctx.response_body_capacity = r.capacity;
    ctx.status = r.status;
    ctx.response_content_type_length = 0;
    // The first pass copies into body and must lend nothing. The second pass repeats it with
    // lending allowed.
    ctx.accepts_lent_body = 0;
    const bool copied_result = assemble(copied);
    const std::string copied_body = body_text();
    const std::string copied_type = type_text();
    const int32_t copied_status = ctx.status;
    EXPECT_EQ(ctx.response_body_lent, nullptr);

    ctx.status = r.status;
    ctx.response_content_type_length = 0;
    ctx.accepts_lent_body = 1;
    // Writing "stale" first means the later check that body is "" proves assembly cleared it.
    std::strcpy(body, "stale");
    EXPECT_EQ(assemble(lent), copied_result);
    EXPECT_EQ(ctx.status, copied_status);
    EXPECT_EQ(type_text(), copied_type);
    if (copied_result) {
      ASSERT_NE(ctx.response_body_lent, nullptr);
      EXPECT_EQ(std::string(ctx.response_body_lent, ctx.response_body_length), copied_body);
      EXPECT_STREQ(body, "");
    } else {
      EXPECT_EQ(ctx.response_body_lent, nullptr);
      EXPECT_EQ(body_text(), copied_body);
    }
    // Giving the body back must clear both the lent pointer and its owner, even when nothing was
    // lent.
    Ombrisa_ContextReturnBody(&ctx);
    EXPECT_EQ(ctx.response_body_lent, nullptr);
    EXPECT_EQ(ctx.response_body_owner, nullptr);
  }
}

// Takes every kept storage, the large ones kept for all threads and this
// thread's own.
void drain_spare_bodies() {
  // The loop stops at the first storage taken whose capacity is 64 KiB or less, which the tests
  // use as the sign that no large storage is left.
  while (take_spare_body().capacity() > 64 * 1024) {
  }
}

// An answer given back leaves its storage for the next page, never its text:
// a small one on its thread, one over 64 KiB for any thread. The next answer
// lent holds its own text only.
TEST_F(ResponseAssembly, SentAnswerLeavesItsStorageNotItsText) {
  struct Row {
    const char* name;
    size_t length;
    bool kept;
  };
  const Row rows[] = {
      {"answer of a small page", 300, true},
      {"answer over 64 KiB", 70000, true},
  };
  ctx.accepts_lent_body = 1;
  // A 1 MiB capacity keeps the buffer from being what limits the 70000-byte row.
  ctx.response_body_capacity = 1u << 20;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    drain_spare_bodies();
    PageOutput sent;
    sent.body = std::string(r.length, 'x');
    ASSERT_TRUE(assemble(sent));
    Ombrisa_ContextReturnBody(&ctx);
    // The storage taken back must be empty but still large enough for the body that used it.
    std::string storage = take_spare_body();
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(storage.capacity() >= r.length, r.kept);

    storage += "next page";
    PageOutput next;
    // The reused storage becomes the next body, and the lent answer must show only "next page".
    next.body = std::move(storage);
    ASSERT_TRUE(assemble(next));
    ASSERT_NE(ctx.response_body_lent, nullptr);
    EXPECT_EQ(std::string(ctx.response_body_lent, ctx.response_body_length), "next page");
    Ombrisa_ContextReturnBody(&ctx);
    EXPECT_EQ(ctx.response_body_owner, nullptr);
  }
}

// A large body a connection thread finished sending comes back to the next
// page on any thread; at most 16 are kept, and a small one finished there is
// freed (a connection thread runs no page to give it to).
TEST_F(ResponseAssembly, LargeBodiesFinishedElsewhereServeTheNextPages) {
  drain_spare_bodies();
  std::thread connection_thread([] {
    // Twenty large bodies are released from another thread. Only 16 may be kept, and the small one
    // released after them is freed.
    for (int i = 0; i < 20; ++i) Ombrisa_ReleaseBody(new std::string(100000 + i, 'x'));
    Ombrisa_ReleaseBody(new std::string(10, 's'));
  });
  connection_thread.join();
  int large = 0;
  // Twenty takes must yield exactly 16 large, empty storages.
  for (int i = 0; i < 20; ++i) {
    const std::string storage = take_spare_body();
    EXPECT_TRUE(storage.empty());
    if (storage.capacity() >= 100000) ++large;
  }
  EXPECT_EQ(large, 16);
}

}  // namespace
}  // namespace ombrisa
