// Status and content-type texts, URL encoders and redirect targets.
#include <gtest/gtest.h>

#include "objects/redirects.h"
#include "objects/status_text.h"
#include "objects/url_encoding.h"

namespace ombrisa {
namespace {

// parse_status_code returns the code, or 0 when it refuses the text. The rows accept a bare
// three-digit code from 200 to 599, or one followed by a blank and a reason of up to 128
// characters (129 'x' gives 0). Blanks around the code, signs, glued text, line breaks, NUL and
// bytes above ASCII all give 0.
TEST(ParseStatusCode, Table) {
  struct Case {
    const char* name;
    std::string text;
    int code;
  } cases[] = {
      {"with_reason", "404 Not Found", 404},
      {"code_alone", "201", 201},
      {"blanks_around", "  201  ", 0},
      {"plus_sign", "+302", 0},
      {"minus_sign", "-404", 0},
      {"below_range", "199", 0},
      {"above_range", "600", 0},
      {"four_digits", "1000", 0},
      {"letter_first", "x404", 0},
      {"empty", "", 0},
      {"blanks_only", " \t ", 0},
      {"glued_text", "200OK", 0},
      {"lowest", "200", 200},
      {"highest", "599 Last", 599},
      {"huge", "99999999999999999999999", 0},
      {"reason_of_128", "200 " + std::string(128, 'x'), 200},
      {"reason_of_129", "200 " + std::string(129, 'x'), 0},
      {"line_break", "200 OK\r\nX: 1", 0},
      {"nul", std::string("200 O\0K", 8), 0},
      {"high_byte", "200 Caf\xC3\xA9", 0},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the row's name into any failure message, since every row runs inside one
    // test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_status_code(c.text), c.code);
  }
}

// A known code gets its reason phrase, and any other code becomes the bare number, as 299, 306,
// 418 and 999 show. 100 is named too, though it lies outside the range parse_status_code accepts.
TEST(StatusLineText, Table) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {302, "302 Found"},
      {299, "299"},
      {418, "418"},
      {306, "306"},
      {200, "200 OK"},
      {413, "413 Payload Too Large"},
      {422, "422 Unprocessable Entity"},
      {226, "226 IM Used"},
      {511, "511 Network Authentication Required"},
      {100, "100 Continue"},
      {999, "999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(status_line_text(c.code), c.text);
  }
}

// Any charset parameter is dropped whatever its case, the other parameters are kept in order, and
// blanks and empty parameters are trimmed away. A non-empty charset is trimmed and appended last,
// and an empty type becomes text/html.
TEST(ContentTypeWithCharset, Table) {
  struct Case {
    const char* name;
    const char* type;
    const char* charset;
    const char* result;
  } cases[] = {
      {"replaces_and_keeps_params", "text/plain; Charset=latin1; format=flowed", "utf-8",
       "text/plain; format=flowed; charset=utf-8"},
      {"empty_charset_no_params", "application/xml", "", "application/xml"},
      {"empty_type", "", "utf-8", "text/html; charset=utf-8"},
      {"params_only", ";x=1", "", "text/html; x=1"},
      {"drops_empty_params_and_trims", "  text/html ;; a=1 ; ", " big5 ", "text/html; a=1; charset=big5"},
      {"charset_removed_without_new", "text/html; charset=utf-8", "", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content_type_with_charset(c.type, c.charset), c.result);
  }
}

// The value comes from the first segment whose key is charset in any case and is followed directly
// by '='. A blank before '=' gives no match, quotes are kept but trailing blanks are trimmed, and
// even the media-type segment is searched.
TEST(CharsetOfContentType, Table) {
  struct Case {
    const char* name;
    const char* type;
    const char* charset;
  } cases[] = {
      {"upper_case_key", "text/html; CHARSET=UTF-8", "UTF-8"},
      {"blank_before_equals", "text/html; charset = utf-8", ""},
      {"none", "text/html", ""},
      {"empty", "", ""},
      {"quoted_kept", "text/html; charset=\"utf-8\" ", "\"utf-8\""},
      {"first_wins", "a/b; charset=x; charset=y", "x"},
      {"media_segment_counts", "charset=z", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(charset_of_content_type(c.type), c.charset);
  }
}

// Both encoders write each byte of UTF-8 as % and upper-case hex. url_encode_text turns a space
// into '+' and keeps only letters and digits. url_path_encode_text turns a space into %20 and also
// keeps '/', '*', '-', '.' and '_'. Both encode '~'.
TEST(UrlEncoders, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* url;
    const char* path;
  } cases[] = {
      {"space_and_ampersand", "a b&c", "a+b%26c", "a%20b%26c"},
      {"slash", "a b/c", "a+b%2Fc", "a%20b/c"},
      // URLEncode keeps letters and digits only, as classic; URLPathEncode its marks too.
      {"kept_marks", "AZaz09*-._", "AZaz09%2A%2D%2E%5F", "AZaz09*-._"},
      {"file_name", "file.asp a-b_c*", "file%2Easp+a%2Db%5Fc%2A", "file.asp%20a-b_c*"},
      {"utf8_bytes", "\xC3\xA9", "%C3%A9", "%C3%A9"},
      {"control_and_plus", "\x01+~", "%01%2B%7E", "%01%2B%7E"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(url_encode_text(c.text), c.url);
    EXPECT_EQ(url_path_encode_text(c.text), c.path);
  }
}

TEST(RedirectTargets, Table) {
  struct Case {
    const char* name;
    const char* target;
    bool local;
    bool external;
  } cases[] = {
      {"relative_path", "default.asp", true, true},
      {"rooted_with_query", "/a/b?c=1", true, true},
      {"root_alone", "/", true, true},
      {"bare_query", "?page=2", true, true},
      {"bare_fragment", "#top", true, true},
      {"colon_after_slash", "a/b:c", true, true},
      {"digit_before_colon", "1x:y", true, true},
      {"blank_before_colon", "x y:z", true, true},
      {"leading_colon", ":x", true, true},
      {"two_slashes", "//elsewhere/x", false, false},
      {"drive_letter", "c:/x", false, false},
      {"mailto", "mailto:x", false, false},
      {"https_address", "https://example.com/x", false, true},
      {"http_upper_case", "HTTP://Example.com", false, true},
      {"https_query_after_host", "https://h?x", false, true},
      {"backslash", "/a\\b", false, false},
      {"backslash_in_http", "http://h\\x", false, false},
      {"bare_http_prefix", "http://", false, false},
      {"blank_authority", "http://   /x", false, false},
      {"ftp_scheme", "ftp://x", false, false},
      {"tab", "/a\tb", false, false},
      {"del", "/a\x7F", false, false},
      {"tab_in_http", "http://h/\t", false, false},
      {"high_bytes_before_colon", "a\xC3\xA9:x", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redirect_target_allowed(c.target, RedirectMode::local), c.local);
    EXPECT_EQ(redirect_target_allowed(c.target, RedirectMode::external), c.external);
  }
  // An empty target is not local. starts_with_ci ignores case and fails when the text is shorter
  // than the prefix.
  EXPECT_FALSE(is_local_redirect_target(""));
  EXPECT_TRUE(starts_with_ci("HtTpS://x", "https://"));
  EXPECT_FALSE(starts_with_ci("http:", "http://"));
}

}  // namespace
}  // namespace ombrisa
