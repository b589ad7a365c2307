/*
 * Checks the response-text helpers: `append_header_lines` adding one "Name: value" line to a
 * header buffer owned by a context, plus `html_encode` and `ascii_iequals`. `HeaderBlock` points a
 * fresh context at a 64-byte array preloaded with text, so each case starts from known contents.
 */
#include "runtime/response_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ombrisa {
namespace {

struct HeaderBlock {
  // `capacity` defaults to the whole array. `initial` must fit in it. The length comes from
  // `strlen`, so the helper appends after the preloaded text.
  explicit HeaderBlock(const char* initial, uint32_t capacity = sizeof(buf)) {
    Ombrisa_ContextInit(&ctx);
    std::strcpy(buf, initial);
    ctx.response_headers = buf;
    ctx.response_headers_capacity = capacity;
    ctx.response_headers_length = uint32_t(std::strlen(initial));
  }
  // Reads only `response_headers_length` bytes, so the NUL the helper writes after the text is not
  // part of the result.
  std::string text() const { return std::string(buf, ctx.response_headers_length); }
  Ombrisa_Context ctx;
  char buf[64];
};

TEST(AppendHeaderLines, Table) {
  struct {
    const char* initial;
    const char* name;
    const char* value;
    const char* result;
  } cases[] = {
      {"", "X-A", "1", "X-A: 1\n"},
      {"A: b", "X-A", "1", "A: b\nX-A: 1\n"},  // a block without its line end gets one
      {"A: b\r\n", "X-A", "1", "A: b\r\nX-A: 1\n"},
      {"", " X:\r\n-A\t", "v", "X-A: v\n"},             // name stripped of blanks, CR, LF, ":"
      {"A: b\n", " :: ", "v", "A: b\n"},                // nothing left of the name
      {"A: b\n", "X", "bad\r\nInjected: 1", "A: b\n"},  // control bytes refuse the value
      {"A: b\n", "X", "del\x7F", "A: b\n"},
      {"A: b\n", "X", "tab\there", "A: b\n"},
      {"", "X", "caf\xC3\xA9", "X: caf\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    HeaderBlock h(c.initial);
    append_header_lines(&h.ctx, c.name, c.value);
    EXPECT_EQ(h.text(), c.result) << c.name << "=" << c.value;
  }
}

TEST(AppendHeaderLines, CutsToCapacityAndSkipsMissingBuffer) {
  HeaderBlock h("", 8);
  // A capacity of 8 leaves room for 7 bytes and a NUL. "Location: /x\n" is cut to "Locatio", the
  // call returns the new length 7, and a NUL sits at index 7.
  EXPECT_EQ(append_header_lines(&h.ctx, "Location", "/x"), 7u);
  EXPECT_EQ(h.text(), "Locatio");
  EXPECT_EQ(h.buf[7], '\0');

  // A freshly initialised context has no header buffer, so nothing is written and 0 comes back.
  Ombrisa_Context none;
  Ombrisa_ContextInit(&none);
  EXPECT_EQ(append_header_lines(&none, "X", "1"), 0u);
}

TEST(HtmlEncode, KeepsTheApostrophe) {
  EXPECT_EQ(html_encode("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
  EXPECT_TRUE(ascii_iequals("Buffering is Off", "BUFFERING IS OFF"));
  EXPECT_FALSE(ascii_iequals("Buffering is Off", "Buffering is Off "));
}

}  // namespace
}  // namespace ombrisa
