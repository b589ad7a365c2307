#include "httpserv/status_texts.h"

#include <gtest/gtest.h>

#include "row_name.h"

namespace {

// One row per code, read three ways: the phrase Response.Status gives back,
// the status line of a page's or the host's answer (codes outside the host's
// set say "OK"), and the status line the server refuses a request with.
struct StatusCase {
  const char* name;
  int code;
  const char* phrase;
  const char* line;
  const char* refusal;
};

class StatusTexts : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTexts, EachViewOfTheCode) {
  const StatusCase& c = GetParam();
  const char* phrase = CHttpStatus_phrase(c.code);
  if (c.phrase)
    EXPECT_STREQ(phrase, c.phrase);
  else
    EXPECT_EQ(phrase, nullptr);
  EXPECT_STREQ(CHttpStatus_line_text(c.code), c.line);
  EXPECT_STREQ(CHttpStatus_refusal_text(c.code), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTexts,
    ::testing::Values(
        StatusCase{"ok", 200, "OK", "OK", "OK"},
        StatusCase{"partial_content", 206, "Partial Content", "Partial Content", "Partial Content"},
        StatusCase{"uri_too_long_says_it_the_old_way_on_the_wire", 414, "URI Too Long", "Request-URI Too Long",
                   "Request-URI Too Long"},
        StatusCase{"head_too_large", 431, "Request Header Fields Too Large", "Request Header Fields Too Large",
                   "Request Header Fields Too Large"},
        StatusCase{"service_unavailable", 503, "Service Unavailable", "Service Unavailable", "Service Unavailable"},
        StatusCase{"version_refused_with_its_phrase", 505, "HTTP Version Not Supported", "OK",
                   "HTTP Version Not Supported"},
        StatusCase{"gone_outside_the_host_set", 410, "Gone", "OK", "Gone"},
        StatusCase{"first_row", 100, "Continue", "OK", "Continue"},
        StatusCase{"last_row", 511, "Network Authentication Required", "OK", "Network Authentication Required"},
        StatusCase{"teapot_has_no_phrase", 418, nullptr, "OK", "OK"},
        StatusCase{"below_the_table", 99, nullptr, "OK", "OK"},
        StatusCase{"above_the_table", 999, nullptr, "OK", "OK"}),
    row_name);

}  // namespace
