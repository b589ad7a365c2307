/*
 * Tests each request parser of httpserv on its own input. The head parser splits a request buffer
 * in place into method, target, authority, version and header pointers, and later calls on the
 * same parsed request read the declared length, the body framing and the Host and version checks.
 * The query parser cuts a writable target at "?" and splits its items in place, while token
 * matching and path normalization work on plain strings. Most tests are parameterised tables named
 * by row_name; every head parse goes through parse_head, which resets the request first, so the
 * static Parsed reused across rows keeps nothing from an earlier row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "httpserv/httpserv.h"
#include "row_name.h"

namespace {

using namespace std::string_literals;  // heads with NUL bytes in them
using H = CHttpHeadRefusal;
using L = CHttpContentLength;
using Q = CHttpQueryResult;
using P = CHttpPathRefusal;

// Keeps the parse result, the refusal written by the parser and the request whose pointers refer
// into its own buffer.
struct Parsed {
  int result;
  CHttpHeadRefusal error;
  CHttpRequest request;
};

// Parses `head` the way a connection thread does: copied into the buffer.
void parse_head(const std::string& head, Parsed& out) {
  // Resetting first clears the header count and pointers of an earlier parse, which the refusal
  // checks below expect to be empty.
  CHttpRequest_reset(&out.request);
  // The head must fit the request's buffer; the parser gets the same length, so no terminating
  // zero is copied.
  std::memcpy(out.request.buffer, head.data(), head.size());
  // An out-of-range sentinel shows up as a mismatch if the parser returns without writing its
  // refusal.
  out.error = static_cast<CHttpHeadRefusal>(-1);
  // A positive result is the length of the head including its blank line; a negative one means
  // refusal.
  out.result = CHttpRequest_parse(&out.request, static_cast<int>(head.size()), &out.error);
}

struct HeadCase {
  const char* name;
  std::string head;
  CHttpHeadRefusal error;
};

class RequestHead : public ::testing::TestWithParam<HeadCase> {};

// A refused head must leave no partial method, target, version or headers behind for the caller to
// use.
TEST_P(RequestHead, AcceptsOrNamesTheBrokenPart) {
  const HeadCase& c = GetParam();
  static Parsed parsed;
  parse_head(c.head, parsed);
  EXPECT_EQ(parsed.error, c.error);
  if (c.error == H::None) {
    EXPECT_GT(parsed.result, 0);
  } else {
    EXPECT_LT(parsed.result, 0);
    EXPECT_EQ(parsed.request.header_count, 0);
    EXPECT_EQ(parsed.request.method, nullptr);
    EXPECT_EQ(parsed.request.target, nullptr);
    EXPECT_EQ(parsed.request.version, nullptr);
  }
}

// Builds a GET head with `count` headers named X-0, X-1 and so on; 32 are accepted, 33 are refused
// as TooLarge.
std::string headers(int count) {
  std::string s = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < count; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
  return s + "\r\n";
}

// Beyond plain heads, the rows pin down bare CR or LF anywhere, NUL bytes, blanks or control bytes
// in header names, a single skipped leading CRLF, an upper-case method alphabet with "-" and "_",
// and absolute-form targets without a host or with user or fragment parts. Duplicate
// Content-Length headers pass only when their trimmed values are equal; "+3" passes the head and
// is judged later by the length call.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestHead,
    ::testing::Values(
        HeadCase{"plain", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        HeadCase{"no_headers", "GET / HTTP/1.1\r\n\r\n", H::None},
        HeadCase{"version_with_blanks", "GET / HTTP 1 1\r\n\r\n", H::None},
        HeadCase{"thirty_two_headers", headers(32), H::None},
        HeadCase{"thirty_three_headers", headers(33), H::TooLarge},
        HeadCase{"leading_blank", " GET / HTTP/1.1\r\n\r\n", H::RequestLine},
        HeadCase{"two_blanks_before_target", "GET  / HTTP/1.1\r\n\r\n", H::RequestLine},
        HeadCase{"no_version", "GET /\r\n\r\n", H::RequestLine},
        HeadCase{"empty_version", "GET / \r\n\r\n", H::RequestLine},
        HeadCase{"lf_only_request_line", "GET / HTTP/1.1\n\r\n\r\n", H::RequestLine},
        HeadCase{"method_only", "GET\r\n\r\n", H::RequestLine},
        HeadCase{"folded_header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", H::HeaderLines},
        HeadCase{"tab_folded_header", "GET / HTTP/1.1\r\n\tc\r\n\r\n", H::HeaderLines},
        HeadCase{"empty_header_name", "GET / HTTP/1.1\r\n: b\r\n\r\n", H::HeaderLines},
        // A line without ":" must not swallow the following line into its name.
        HeadCase{"header_without_colon", "GET / HTTP/1.1\r\nNoColon\r\nHost: x\r\n\r\n", H::HeaderLines},
        HeadCase{"value_at_end_of_data", "GET / HTTP/1.1\r\nA:   ", H::HeaderLines},
        HeadCase{"head_without_blank_line", "GET / HTTP/1.1\r\nA: b\r\n", H::HeaderLines},
        // Forms that a proxy may frame differently from us: each is refused.
        HeadCase{"bare_cr_after_request_line", "GET / HTTP/1.1\rX\rYGET /x HTTP/1.1\r\n\r\n", H::RequestLine},
        HeadCase{"bare_cr_in_value", "GET / HTTP/1.1\r\nA: b\rGET /x HTTP/1.1\r\n\r\n", H::HeaderLines},
        HeadCase{"bare_cr_before_blank_line", "GET / HTTP/1.1\r\nA: b\r\n\rX\r\n\r\n", H::HeaderLines},
        HeadCase{"bare_lf_in_value", "GET / HTTP/1.1\r\nA: b\nHost: evil\r\n\r\n", H::HeaderLines},
        HeadCase{"bare_lf_line_ends", "GET / HTTP/1.1\nHost: a\n\n", H::RequestLine},
        HeadCase{"lf_only_header_lines", "GET / HTTP/1.1\r\nHost: a\n\n\r\n\r\n", H::HeaderLines},
        HeadCase{"nul_in_target", "GET /small.txt\0.asp HTTP/1.1\r\n\r\n"s, H::RequestLine},
        HeadCase{"nul_in_method", "G\0T / HTTP/1.1\r\n\r\n"s, H::RequestLine},
        HeadCase{"nul_in_version", "GET / HTTP/1\0.1\r\n\r\n"s, H::RequestLine},
        HeadCase{"nul_in_value", "GET / HTTP/1.1\r\nA: b\0c\r\n\r\n"s, H::HeaderLines},
        HeadCase{"blank_in_header_name", "GET / HTTP/1.1\r\nContent Length: 5\r\n\r\n", H::HeaderLines},
        HeadCase{"blank_before_colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", H::HeaderLines},
        HeadCase{"tab_in_header_name", "GET / HTTP/1.1\r\nHost\t: a\r\n\r\n", H::HeaderLines},
        HeadCase{"control_byte_in_header_name", "GET / HTTP/1.1\r\nHo\x01st: a\r\n\r\n", H::HeaderLines},
        HeadCase{"del_in_header_name", "GET / HTTP/1.1\r\nHo\x7Fst: a\r\n\r\n", H::HeaderLines},
        HeadCase{"two_different_content_lengths",
                 "GET / HTTP/1.1\r\nContent-Length: 0\r\ncontent-length: 44\r\n\r\n", H::HeaderLines},
        HeadCase{"two_equal_content_lengths", "GET / HTTP/1.1\r\nContent-Length: 5\r\nCONTENT-LENGTH: 5\r\n\r\n",
                 H::None},
        // Blanks around a value are no part of it, so these two agree...
        HeadCase{"equal_content_lengths_one_with_blanks",
                 "GET / HTTP/1.1\r\nContent-Length:\t5 \r\nContent-Length: 5\r\n\r\n", H::None},
        // ...and these still differ.
        HeadCase{"different_content_lengths_with_blanks",
                 "GET / HTTP/1.1\r\nContent-Length: 5 \r\nContent-Length: 6\t\r\n\r\n", H::HeaderLines},
        // A length that is no number is parsed, and refused by its own answer.
        HeadCase{"signed_content_length", "GET / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", H::None},
        HeadCase{"tab_inside_value", "GET / HTTP/1.1\r\nA: b\tc\r\n\r\n", H::None},
        HeadCase{"high_bytes_in_value", "GET / HTTP/1.1\r\nA: caf\xC3\xA9\r\n\r\n", H::None},
        // Methods are case-sensitive: only upper-case letters, "-" and "_".
        HeadCase{"lower_case_method", "get / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"mixed_case_method", "Get / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"method_with_digit", "GET1 / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"method_with_dash", "VERSION-CONTROL / HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        // One empty line left before the request line is skipped, no more.
        HeadCase{"one_empty_line_first", "\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        HeadCase{"two_empty_lines_first", "\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"bare_lf_first", "\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"bare_cr_first", "\rGET / HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"absolute_form", "GET http://a/x HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        HeadCase{"absolute_form_without_host", "GET http:///x HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HeadCase{"absolute_form_with_user", "GET http://a@b/x HTTP/1.1\r\nHost: b\r\n\r\n", H::RequestLine},
        HeadCase{"absolute_form_with_fragment_host", "GET http://a#b HTTP/1.1\r\nHost: a\r\n\r\n", H::RequestLine}),
    row_name);

// One target case: the head, the target that later steps see, the authority split from an
// absolute-form target and the method.
struct TargetCase {
  const char* name;
  std::string head;
  const char* target;     // as the query and path steps see it
  const char* authority;  // null: a path was sent
  const char* method;
};

class RequestTarget : public ::testing::TestWithParam<TargetCase> {};

// An absolute-form target is served as its path; the leading empty line is
// no part of the method.
TEST_P(RequestTarget, ServesAbsoluteFormAsItsPath) {
  const TargetCase& c = GetParam();
  static Parsed parsed;
  parse_head(c.head, parsed);
  ASSERT_EQ(parsed.error, H::None);
  // These heads have no body, so the parser must consume the whole string.
  EXPECT_EQ(parsed.result, static_cast<int>(c.head.size()));
  EXPECT_STREQ(parsed.request.method, c.method);
  EXPECT_STREQ(parsed.request.target, c.target);
  // An origin-form target leaves the authority null; the absolute form moves host and port there
  // and keeps the path as the target.
  if (c.authority)
    EXPECT_STREQ(parsed.request.authority, c.authority);
  else
    EXPECT_EQ(parsed.request.authority, nullptr);
  EXPECT_STREQ(parsed.request.version, "HTTP/1.1");
  // The header after the rewritten target must still be found, so the rewrite does not disturb
  // parsing of the header lines.
  EXPECT_STREQ(CHttpRequest_header(&parsed.request, "X"), "y");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTarget,
    ::testing::Values(
        TargetCase{"path", "GET /a?b HTTP/1.1\r\nX: y\r\n\r\n", "/a?b", nullptr, "GET"},
        TargetCase{"absolute", "GET http://example.org/a/b.asp?x=1 HTTP/1.1\r\nX: y\r\n\r\n", "/a/b.asp?x=1",
                   "example.org", "GET"},
        TargetCase{"absolute_with_port", "GET http://h:8080/ HTTP/1.1\r\nX: y\r\n\r\n", "/", "h:8080", "GET"},
        TargetCase{"scheme_in_any_case", "HEAD HTTPS://h/p HTTP/1.1\r\nX: y\r\n\r\n", "/p", "h", "HEAD"},
        TargetCase{"empty_path", "GET http://h HTTP/1.1\r\nX: y\r\n\r\n", "/", "h", "GET"},
        TargetCase{"empty_path_with_query", "GET http://h?q=1 HTTP/1.1\r\nX: y\r\n\r\n", "/?q=1", "h", "GET"},
        TargetCase{"one_letter_host_bare_query", "GET http://h?q HTTP/1.1\r\nX: y\r\n\r\n", "/?q", "h", "GET"},
        TargetCase{"ipv6_literal", "GET http://[::1]:81/z HTTP/1.1\r\nX: y\r\n\r\n", "/z", "[::1]:81", "GET"},
        // Another scheme is left to the path step, which refuses it.
        TargetCase{"other_scheme", "GET ftp://h/x HTTP/1.1\r\nX: y\r\n\r\n", "ftp://h/x", nullptr, "GET"},
        TargetCase{"after_empty_line", "\r\nPOST http://h/f HTTP/1.1\r\nX: y\r\n\r\n", "/f", "h", "POST"}),
    row_name);

// Long pieces are scanned sixteen bytes a step, then four, then one: whatever
// ends a piece must end it at each place within a step, and each piece keeps
// its exact length.
TEST(RequestHead, PiecesEndAtTheirFirstEndingByteWhereverItFalls) {
  // Piece lengths 1 to 40 place the piece's end at every offset of a sixteen-byte step at least
  // twice and reach the four- and one-byte tails.
  static Parsed parsed;
  for (size_t at = 0; at < 40; ++at) {
    // High bytes end nothing: a name or target may hold UTF-8.
    std::string text(at + 1, 'a');
    // For at = 4 the piece has 5 bytes and byte 2 becomes 0xC3, so about a third of the lengths
    // carry a high byte somewhere inside.
    if (at % 3 == 1) text[at / 2] = '\xC3';
    SCOPED_TRACE("piece of " + std::to_string(text.size()) + " bytes");
    // The same piece serves as target tail, header name and header value, so each scanner is
    // checked at every length.
    parse_head("GET /" + text + " HTTP/1.1\r\n" + text + ": " + text + "\r\n\r\n", parsed);
    ASSERT_EQ(parsed.error, H::None);
    EXPECT_EQ(std::string(parsed.request.target), "/" + text);
    EXPECT_EQ(std::string(parsed.request.version), "HTTP/1.1");
    EXPECT_EQ(std::string(CHttpRequest_header_name(&parsed.request, 0)), text);
    EXPECT_EQ(std::string(CHttpRequest_header(&parsed.request, text.c_str())), text);

    // Each broken head puts a forbidden byte right after the piece, so that byte falls at every
    // position within a scanning step as the piece grows.
    const struct {
      const char* name;
      std::string head;
      CHttpHeadRefusal error;
    } broken[] = {
        {"nul in target", "GET /" + text + "\0x HTTP/1.1\r\n\r\n"s, H::RequestLine},
        {"cr in target", "GET /" + text + "\rx HTTP/1.1\r\n\r\n", H::RequestLine},
        {"blank in name", "GET / HTTP/1.1\r\n" + text + " x: v\r\n\r\n", H::HeaderLines},
        {"del in name", "GET / HTTP/1.1\r\n" + text + "\x7Fx: v\r\n\r\n", H::HeaderLines},
        {"lf in value", "GET / HTTP/1.1\r\nA: " + text + "\nx\r\n\r\n", H::HeaderLines},
    };
    for (const auto& row : broken) {
      SCOPED_TRACE(row.name);
      parse_head(row.head, parsed);
      EXPECT_EQ(parsed.error, row.error);
    }
  }
}

struct LengthCase {
  const char* name;
  std::string value;
  CHttpContentLength result;
  unsigned long long length;
};

class DeclaredLength : public ::testing::TestWithParam<LengthCase> {};

// The length starts at 7 to show the call writes it in every case, 0 when refused.
TEST_P(DeclaredLength, IsPlainDecimalOrRefused) {
  const LengthCase& c = GetParam();
  static Parsed parsed;
  // Each value goes into a POST head that parses cleanly, so only the length call judges it.
  parse_head("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + c.value + "\r\n\r\n", parsed);
  ASSERT_EQ(parsed.error, H::None);
  unsigned long long length = 7;
  EXPECT_EQ(CHttpRequest_content_length(&parsed.request, &length), c.result);
  EXPECT_EQ(length, c.length);
}

// Only plain decimal digits count, trimmed of blanks and tabs: 2^64 - 1 is accepted and one more
// overflows to Invalid; signs, hex, letters, inner blanks and an empty or blank value are all
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclaredLength,
    ::testing::Values(LengthCase{"zero", "0", L::Declared, 0}, LengthCase{"twelve", "12", L::Declared, 12},
                      // Blanks and tabs around a value are not part of it.
                      LengthCase{"trailing_blank", "5 ", L::Declared, 5},
                      LengthCase{"trailing_tab", "5\t", L::Declared, 5},
                      LengthCase{"blanks_on_both_sides", "\t 7 \t", L::Declared, 7},
                      LengthCase{"only_blanks", "  ", L::Invalid, 0},
                      LengthCase{"largest", "18446744073709551615", L::Declared, 18446744073709551615ULL},
                      LengthCase{"past_64_bits", "18446744073709551616", L::Invalid, 0},
                      LengthCase{"letters_after", "5x", L::Invalid, 0},
                      LengthCase{"letters_inside", "12abc", L::Invalid, 0},
                      LengthCase{"negative", "-1", L::Invalid, 0}, LengthCase{"signed", "+3", L::Invalid, 0},
                      LengthCase{"blank", "", L::Invalid, 0}, LengthCase{"hex", "0x10", L::Invalid, 0},
                      LengthCase{"inner_blank", "1 2", L::Invalid, 0}),
    row_name);

// Without a Content-Length header the result is Absent, not Invalid, and the length is written as
// 0.
TEST(DeclaredLength, AbsentIsZero) {
  static Parsed parsed;
  parse_head("GET / HTTP/1.1\r\nHost: a\r\n\r\n", parsed);
  unsigned long long length = 7;
  EXPECT_EQ(CHttpRequest_content_length(&parsed.request, &length), L::Absent);
  EXPECT_EQ(length, 0u);
}

// The extra headers go after Host; state is the framing verdict and declared the length written
// alongside it.
struct BodyCase {
  const char* name;
  std::string headers;  // behind the request line
  CHttpBody state;
  unsigned long long declared;
};

class BodyFraming : public ::testing::TestWithParam<BodyCase> {};

// What a head says of its body, against a limit of 100 bytes: the refusals
// in the order the handlers answer them, whatever else the head says.
TEST_P(BodyFraming, NamesTheFirstRefusalOrTheLength) {
  const BodyCase& c = GetParam();
  static Parsed parsed;
  // The closing "\r\n" ends the head, since each row's headers end with their own line break or
  // are empty.
  parse_head("POST / HTTP/1.1\r\nHost: a\r\n" + c.headers + "\r\n", parsed);
  ASSERT_EQ(parsed.error, H::None);
  unsigned long long declared = 7;
  // The limit is 100 bytes, so "100" is still Unread and "101" already TooLarge.
  EXPECT_EQ(CHttpRequest_body(&parsed.request, 100, &declared), c.state);
  EXPECT_EQ(declared, c.declared);
}

// The rows fix the order of verdicts: a nonempty Transfer-Encoding wins over a bad length, a bad
// or too large length wins over an unknown Expect, and only "100-continue" is accepted, trimmed
// and without regard to case. TooLarge still reports the declared length, and "00" gives None with
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyFraming,
    ::testing::Values(
        BodyCase{"no_length", "", CHttpBody::None, 0},
        BodyCase{"zero", "Content-Length: 00\r\n", CHttpBody::None, 0},
        BodyCase{"within_the_limit", "Content-Length: 100\r\n", CHttpBody::Unread, 100},
        BodyCase{"one_past_the_limit", "Content-Length: 101\r\n", CHttpBody::TooLarge, 101},
        BodyCase{"coded_before_a_bad_length", "Content-Length: x\r\nTransfer-Encoding: chunked\r\n",
                 CHttpBody::Coded, 0},
        BodyCase{"empty_coding_is_none", "Transfer-Encoding: \r\nContent-Length: 3\r\n", CHttpBody::Unread, 3},
        BodyCase{"bad_length_before_an_expectation", "Content-Length: -1\r\nExpect: 200-ok\r\n",
                 CHttpBody::BadLength, 0},
        BodyCase{"too_large_before_an_expectation", "Content-Length: 500\r\nExpect: 200-ok\r\n", CHttpBody::TooLarge,
                 500},
        BodyCase{"other_expectation", "Content-Length: 5\r\nExpect: 200-ok\r\n", CHttpBody::BadExpectation, 5},
        BodyCase{"other_expectation_without_a_body", "Expect: x\r\n", CHttpBody::BadExpectation, 0},
        BodyCase{"continue_expected", "Content-Length: 5\r\nExpect:  100-Continue \r\n", CHttpBody::Unread, 5},
        BodyCase{"equal_lengths", "Content-Length: 4\r\ncontent-length: 4\r\n", CHttpBody::Unread, 4}),
    row_name);

struct HostVersionCase {
  const char* name;
  std::string head;
  CHttpHeadRefusal result;
};

class HostAndVersion : public ::testing::TestWithParam<HostVersionCase> {};

// Each head parses cleanly; the Host and version rules are judged only by this separate check.
TEST_P(HostAndVersion, NamesOneHostAndAKnownVersion) {
  const HostVersionCase& c = GetParam();
  static Parsed parsed;
  parse_head(c.head, parsed);
  ASSERT_EQ(parsed.error, H::None);
  EXPECT_EQ(CHttpRequest_check_host_version(&parsed.request), c.result);
}

// HTTP/1.1 needs exactly one Host, HTTP/1.0 may have none but not two, and other versions give
// Version or, without the "HTTP/" form, RequestLine. An absolute-form authority must equal Host
// without regard to case, with port 80 implied for http and 443 for https. A Host is a bracketed
// IPv6 or future literal or name characters with percent escapes, plus an optional port up to
// 65535; blanks, user parts, paths, zones and high bytes give BadHost.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostAndVersion,
    ::testing::Values(
        HostVersionCase{"http11_with_host", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        HostVersionCase{"host_in_any_case", "GET / HTTP/1.1\r\nhOST: a\r\n\r\n", H::None},
        HostVersionCase{"http11_without_host", "GET / HTTP/1.1\r\nX: a\r\n\r\n", H::Host},
        HostVersionCase{"two_hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", H::Host},
        HostVersionCase{"http10_without_host", "GET / HTTP/1.0\r\n\r\n", H::None},
        HostVersionCase{"http10_with_two_hosts", "GET / HTTP/1.0\r\nHost: a\r\nhost: b\r\n\r\n", H::Host},
        HostVersionCase{"http20", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", H::Version},
        HostVersionCase{"http112", "GET / HTTP/1.12\r\nHost: a\r\n\r\n", H::Version},
        HostVersionCase{"http11x", "GET / HTTP/1.1x\r\nHost: a\r\n\r\n", H::Version},
        HostVersionCase{"lower_case_version", "GET / http/1.1\r\nHost: a\r\n\r\n", H::RequestLine},
        HostVersionCase{"no_http_version", "GET / HTTP 1 1\r\nHost: a\r\n\r\n", H::RequestLine},
        // An absolute-form target's authority must be the host the Host header names.
        HostVersionCase{"absolute_same_host", "GET http://a.b/ HTTP/1.1\r\nHost: a.b\r\n\r\n", H::None},
        HostVersionCase{"absolute_host_in_other_case", "GET http://A.b:81/ HTTP/1.1\r\nHost: a.B:81\r\n\r\n",
                        H::None},
        HostVersionCase{"absolute_default_port_given", "GET http://a:80/ HTTP/1.1\r\nHost: a\r\n\r\n", H::None},
        HostVersionCase{"absolute_https_default_port", "GET https://a/ HTTP/1.1\r\nHost: a:443\r\n\r\n", H::None},
        HostVersionCase{"absolute_other_host", "GET http://evil/ HTTP/1.1\r\nHost: good\r\n\r\n", H::HostDiffers},
        HostVersionCase{"absolute_other_port", "GET http://a:81/ HTTP/1.1\r\nHost: a\r\n\r\n", H::HostDiffers},
        HostVersionCase{"absolute_http_port_443", "GET http://a/ HTTP/1.1\r\nHost: a:443\r\n\r\n", H::HostDiffers},
        HostVersionCase{"absolute_http11_without_host", "GET http://a/ HTTP/1.1\r\n\r\n", H::Host},
        HostVersionCase{"absolute_http10_without_host", "GET http://a/ HTTP/1.0\r\n\r\n", H::None},
        // A host and an optional port of digits up to 65535, nothing else.
        HostVersionCase{"host_with_port", "GET / HTTP/1.1\r\nHost: example.com:8080\r\n\r\n", H::None},
        HostVersionCase{"highest_port", "GET / HTTP/1.1\r\nHost: a:65535\r\n\r\n", H::None},
        HostVersionCase{"empty_port", "GET / HTTP/1.1\r\nHost: a:\r\n\r\n", H::None},
        HostVersionCase{"empty_host", "GET / HTTP/1.1\r\nHost: \r\n\r\n", H::None},
        HostVersionCase{"ipv4_host", "GET / HTTP/1.1\r\nHost: 127.0.0.1:5005\r\n\r\n", H::None},
        HostVersionCase{"ipv6_literal", "GET / HTTP/1.1\r\nHost: [::1]\r\n\r\n", H::None},
        HostVersionCase{"ipv6_literal_with_port", "GET / HTTP/1.1\r\nHost: [2001:db8::7]:8080\r\n\r\n", H::None},
        HostVersionCase{"ipv6_mapped_ipv4", "GET / HTTP/1.1\r\nHost: [::ffff:10.0.0.1]\r\n\r\n", H::None},
        HostVersionCase{"ip_future_literal", "GET / HTTP/1.1\r\nHost: [v1.a:b]\r\n\r\n", H::None},
        HostVersionCase{"name_characters", "GET / HTTP/1.1\r\nHost: a-b_c~d!$&'()*+,;=.x%41\r\n\r\n", H::None},
        HostVersionCase{"blank_inside", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", H::BadHost},
        HostVersionCase{"port_not_digits", "GET / HTTP/1.1\r\nHost: a:x\r\n\r\n", H::BadHost},
        HostVersionCase{"port_past_65535", "GET / HTTP/1.1\r\nHost: a:99999\r\n\r\n", H::BadHost},
        HostVersionCase{"port_far_past_65535", "GET / HTTP/1.1\r\nHost: a:4294967377\r\n\r\n", H::BadHost},
        HostVersionCase{"user_information", "GET / HTTP/1.1\r\nHost: u@a\r\n\r\n", H::BadHost},
        HostVersionCase{"two_colons", "GET / HTTP/1.1\r\nHost: a:1:2\r\n\r\n", H::BadHost},
        HostVersionCase{"path_in_host", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", H::BadHost},
        HostVersionCase{"backslash_in_host", "GET / HTTP/1.1\r\nHost: a\\b\r\n\r\n", H::BadHost},
        HostVersionCase{"bare_ipv6", "GET / HTTP/1.1\r\nHost: ::1\r\n\r\n", H::BadHost},
        HostVersionCase{"unclosed_literal", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", H::BadHost},
        HostVersionCase{"not_ipv6_in_brackets", "GET / HTTP/1.1\r\nHost: [example]\r\n\r\n", H::BadHost},
        HostVersionCase{"zone_in_literal", "GET / HTTP/1.1\r\nHost: [fe80::1%eth0]\r\n\r\n", H::BadHost},
        HostVersionCase{"text_after_literal", "GET / HTTP/1.1\r\nHost: [::1]x\r\n\r\n", H::BadHost},
        HostVersionCase{"cut_percent_escape", "GET / HTTP/1.1\r\nHost: a%4\r\n\r\n", H::BadHost},
        HostVersionCase{"high_bytes", "GET / HTTP/1.1\r\nHost: caf\xC3\xA9\r\n\r\n", H::BadHost},
        HostVersionCase{"http10_bad_host", "GET / HTTP/1.0\r\nHost: a b\r\n\r\n", H::BadHost},
        HostVersionCase{"absolute_bad_port", "GET http://a:x/ HTTP/1.0\r\n\r\n", H::BadHost},
        HostVersionCase{"absolute_bad_port_same_as_host", "GET http://a:x/ HTTP/1.1\r\nHost: a:x\r\n\r\n",
                        H::BadHost}),
    row_name);

// Values lose blanks and tabs on both sides, and every pointer refers into the request's own
// buffer.
TEST(RequestHeadFields, SplitsInPlaceWithoutTheBlanksAroundValues) {
  static Parsed p;
  const std::string head =
      "GET /a?b HTTP/1.1\r\nHost:   example \r\nX-Tab:\tv\t \r\nEmpty: \t\r\nhost: second\r\n\r\nBODY";
  parse_head(head, p);
  ASSERT_EQ(p.error, H::None);
  // The four body bytes after the blank line are not part of the result, so the caller can find
  // the body start there.
  EXPECT_EQ(p.result, static_cast<int>(head.size()) - 4);  // the body bytes stay behind the head
  EXPECT_STREQ(p.request.method, "GET");
  EXPECT_STREQ(p.request.target, "/a?b");
  EXPECT_STREQ(p.request.version, "HTTP/1.1");
  // The second host header is kept as its own entry, not merged with the first.
  ASSERT_EQ(p.request.header_count, 4);
  // Lookup ignores case and returns the first of two matching headers.
  EXPECT_STREQ(CHttpRequest_header(&p.request, "HOST"), "example");  // the first of two
  EXPECT_STREQ(CHttpRequest_header(&p.request, "x-tab"), "v");
  // A header with only blanks as its value gives an empty string, not null.
  EXPECT_STREQ(CHttpRequest_header(&p.request, "Empty"), "");
  // Names must match whole: "Hos" finds nothing even though "Host" starts with it.
  EXPECT_EQ(CHttpRequest_header(&p.request, "Hos"), nullptr);
  EXPECT_EQ(CHttpRequest_header(&p.request, nullptr), nullptr);
  EXPECT_EQ(CHttpRequest_header(nullptr, "Host"), nullptr);
  // Index 3 is the fourth header, as written; indexes past the count or below zero give null.
  EXPECT_STREQ(CHttpRequest_header_name(&p.request, 3), "host");
  EXPECT_EQ(CHttpRequest_header_name(&p.request, 4), nullptr);
  EXPECT_EQ(CHttpRequest_header_name(&p.request, -1), nullptr);
}

// A length one past CHTTP_BUFSIZE or a null request is refused as RequestLine before anything is
// read.
TEST(RequestHeadFields, RejectsLengthsOutsideTheBuffer) {
  static Parsed p;
  CHttpRequest_reset(&p.request);
  EXPECT_LT(CHttpRequest_parse(&p.request, CHTTP_BUFSIZE + 1, &p.error), 0);
  EXPECT_EQ(p.error, H::RequestLine);
  EXPECT_LT(CHttpRequest_parse(nullptr, 10, &p.error), 0);
  EXPECT_EQ(p.error, H::RequestLine);
}

// Without the caller's blank-line search the parser sees heads cut anywhere; it
// must neither accept a cut head nor report a head longer than its input.
TEST(RequestHeadFields, NeverReachesPastItsInput) {
  static Parsed p;
  const std::string heads[] = {
      "GET /abc HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nA:\r\nB: x y \r\n\r\nBODY",
  };
  for (const std::string& head : heads) {
    // full is the head's length up to and including its blank line, for example 31 for the first
    // head.
    const int full = static_cast<int>(head.find("\r\n\r\n")) + 4;
    // Every prefix from empty to the whole string, with any body bytes, is parsed.
    for (int length = 0; length <= static_cast<int>(head.size()); ++length) {
      parse_head(head.substr(0, static_cast<size_t>(length)), p);
      EXPECT_LE(p.result, length) << head << " cut at " << length;
      // A prefix that stops before the blank line must be refused; one that reaches it must report
      // exactly the head's length, however many body bytes follow.
      if (length < full)
        EXPECT_LT(p.result, 0) << head << " cut at " << length;
      else
        EXPECT_EQ(p.result, full) << head << " cut at " << length;
    }
  }
}

// has_equals tells "y", whose value is the CHttpQuery_no_value pointer, from "z=", whose value is
// an empty string.
struct QueryItem {
  std::string name;
  std::string value;
  bool has_equals;
};

struct QueryCase {
  const char* name;
  std::string target;
  int result;
  CHttpQueryResult error;
  std::vector<QueryItem> items;
};

class QueryParse : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryParse, SplitsItemsInPlace) {
  const QueryCase& c = GetParam();
  // The parser writes zeros into the target, so it gets a writable copy with a terminating zero.
  std::vector<char> target(c.target.begin(), c.target.end());
  target.push_back(0);
  CHttpQuery query;
  CHttpQuery_reset(&query);
  CHttpQueryResult error = static_cast<CHttpQueryResult>(-1);
  EXPECT_EQ(CHttpQuery_parse(&query, target.data(), &error), c.result);
  EXPECT_EQ(error, c.error);
  // A refused query must leave no items behind.
  if (c.result < 0) {
    EXPECT_EQ(query.count, 0);
    return;
  }
  ASSERT_EQ(query.count, static_cast<int>(c.items.size()));
  EXPECT_EQ(std::strchr(target.data(), '?'), nullptr);  // the target is cut to its path
  for (size_t i = 0; i < c.items.size(); ++i) {
    EXPECT_EQ(query.names[i], c.items[i].name) << i;
    EXPECT_EQ(query.values[i], c.items[i].value) << i;
    // The no-value marker is told apart by pointer, not by content, since both kinds of value read
    // as "".
    EXPECT_EQ(query.values[i] != CHttpQuery_no_value, c.items[i].has_equals) << i;
  }
}

// For n = 2 this gives "/p?k0=v&k1=v".
std::string many_items(int n) {
  std::string s = "/p?";
  for (int i = 0; i < n; ++i) s += (i ? "&k" : "k") + std::to_string(i) + "=v";
  return s;
}

// A target without "?" gives 0 with NoQuery, and "/p?" gives 0 with Parsed. An empty item between
// or before "&" counts, but one after a trailing "&" does not. A value keeps any further "=" and
// its percent escapes undecoded; 16 items fit and a 17th makes the parse fail with -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryParse,
    ::testing::Values(QueryCase{"no_query", "/p", 0, Q::NoQuery, {}},
                      QueryCase{"empty_query", "/p?", 0, Q::Parsed, {}},
                      QueryCase{"mixed",
                                "/p?x=1&y&&z=",
                                4,
                                Q::Parsed,
                                {{"x", "1", true}, {"y", "", false}, {"", "", false}, {"z", "", true}}},
                      QueryCase{
                          "leading_ampersand", "/p?&a=%20", 2, Q::Parsed, {{"", "", false}, {"a", "%20", true}}},
                      QueryCase{"trailing_ampersand", "/p?a=1&", 1, Q::Parsed, {{"a", "1", true}}},
                      QueryCase{"value_with_equals", "/p?a=b=c", 1, Q::Parsed, {{"a", "b=c", true}}},
                      QueryCase{"sixteen",
                                many_items(16),
                                16,
                                Q::Parsed,
                                {{"k0", "v", true},
                                 {"k1", "v", true},
                                 {"k2", "v", true},
                                 {"k3", "v", true},
                                 {"k4", "v", true},
                                 {"k5", "v", true},
                                 {"k6", "v", true},
                                 {"k7", "v", true},
                                 {"k8", "v", true},
                                 {"k9", "v", true},
                                 {"k10", "v", true},
                                 {"k11", "v", true},
                                 {"k12", "v", true},
                                 {"k13", "v", true},
                                 {"k14", "v", true},
                                 {"k15", "v", true}}},
                      QueryCase{"seventeen", many_items(17), -1, Q::TooManyItems, {}}),
    row_name);

// Three items parse; lookup ignores case and takes the first "name", so "NAME" gives "1"; "flag"
// without "=" gives the no-value marker, while an absent name gives null.
TEST(QueryLookup, FindsFirstItemIgnoringCase) {
  char target[] = "/p?Name=1&name=2&flag";
  CHttpQuery query;
  CHttpQuery_reset(&query);
  ASSERT_EQ(CHttpQuery_parse_simple(&query, target), 3);
  EXPECT_STREQ(CHttpQuery_value(&query, "NAME"), "1");
  EXPECT_EQ(CHttpQuery_value(&query, "flag"), CHttpQuery_no_value);
  EXPECT_EQ(CHttpQuery_value(&query, "missing"), nullptr);
  EXPECT_STREQ(CHttpQuery_name(&query, 1), "name");
  EXPECT_EQ(CHttpQuery_name(&query, 3), nullptr);
  EXPECT_EQ(CHttpQuery_parse_simple(&query, nullptr), -1);
}

// Elements are split at commas with blanks and tabs around them ignored and compared whole without
// regard to case, so "closed", "keep-alive2" and "clo se" do not match; a null value or token
// finds nothing.
TEST(TokenList, MatchesWholeElementsIgnoringCase) {
  struct Case {
    const char* value;
    const char* token;
    bool found;
  } cases[] = {
      {"keep-alive, Close", "close", true},
      {"closed", "close", false},
      {" \t,close\t ,", "close", true},
      {"Keep-Alive", "keep-alive", true},
      {"keep-alive2", "keep-alive", false},
      {"", "close", false},
      {nullptr, "close", false},
      {"close", nullptr, false},
      {"a, clo se", "close", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CHttpServ_has_token(c.value, c.token), c.found) << (c.value ? c.value : "(null)");
}

// Each case gives a path without its leading "/", and the relative result or the refusal expected
// for it.
struct PathCase {
  const char* path;  // the target behind its first "/"
  const char* normalized;
  CHttpPathRefusal error;
};

class PathNormalizer : public ::testing::TestWithParam<PathCase> {};

// On success the result is the out buffer itself; on refusal it is null.
TEST_P(PathNormalizer, GivesSafeRelativePath) {
  const PathCase& c = GetParam();
  char out[1024];
  // A sentinel value shows whether the normalizer writes its refusal on every path.
  CHttpPathRefusal error = static_cast<CHttpPathRefusal>(-1);
  char* result = CHttpServ_normalize_path(out, sizeof out, c.path, &error);
  EXPECT_EQ(error, c.error);
  if (c.error == P::None) {
    ASSERT_EQ(result, out);
    EXPECT_STREQ(out, c.normalized);
  } else {
    EXPECT_EQ(result, nullptr);
  }
}

// "." segments go, "//" collapses, and ".." removes the previous segment; a trailing "/" stays
// when the last segment was "." or "..", so "a/b/.." gives "a/" but "a/.." gives "". Escapes are
// decoded before the checks, so "%2e%2E" is ".." and climbs above the root (Invalid). An encoded
// "/", NUL, DEL, tab or broken escape is Invalid. A segment starting with "." is Hidden, except
// ".well-known" as the first segment in exactly that case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathNormalizer,
    ::testing::Values(PathCase{"", "", P::None}, PathCase{"a/./b/", "a/b/", P::None},
                      PathCase{"a//b", "a/b", P::None}, PathCase{"/a", nullptr, P::Invalid},
                      PathCase{"a/..", "", P::None}, PathCase{"a/b/..", "a/", P::None},
                      PathCase{"a/b/../c", "a/c", P::None}, PathCase{"a/.", "a/", P::None},
                      PathCase{"..", nullptr, P::Invalid}, PathCase{"a/../..", nullptr, P::Invalid},
                      PathCase{"%2e%2E", nullptr, P::Invalid}, PathCase{".git/config", nullptr, P::Hidden},
                      PathCase{"a/.env", nullptr, P::Hidden}, PathCase{"%2Eenv", nullptr, P::Hidden},
                      PathCase{".well-known/x", ".well-known/x", P::None},
                      PathCase{"a/.well-known/x", nullptr, P::Hidden}, PathCase{".Well-Known/x", nullptr, P::Hidden},
                      PathCase{"a%2Fb", nullptr, P::Invalid}, PathCase{"a%00", nullptr, P::Invalid},
                      PathCase{"a%zz", nullptr, P::Invalid}, PathCase{"a%4", nullptr, P::Invalid},
                      PathCase{"a\tb", nullptr, P::Invalid}, PathCase{"a%7f", nullptr, P::Invalid},
                      PathCase{"a%20b/", "a b/", P::None}, PathCase{"caf%C3%A9.html", "caf\xC3\xA9.html", P::None}));

// The capacity includes the terminating zero, so an 8-byte buffer holds at most 7 characters; a
// zero capacity, a null buffer or a null path are refused.
TEST(PathNormalizerCapacity, RefusesWhatDoesNotFit) {
  char out[8];
  CHttpPathRefusal error = P::None;
  EXPECT_NE(CHttpServ_normalize_path(out, 8, "abc/def", &error), nullptr);  // 7 characters and the zero
  EXPECT_STREQ(out, "abc/def");
  EXPECT_EQ(CHttpServ_normalize_path(out, 8, "abc/defg", &error), nullptr);
  EXPECT_EQ(error, P::Invalid);
  EXPECT_EQ(CHttpServ_normalize_path(out, 8, "abcdefgh", &error), nullptr);  // one segment of C bytes
  EXPECT_EQ(error, P::Invalid);
  EXPECT_EQ(CHttpServ_normalize_path(out, 8, "abc/def/", &error), nullptr);  // no room for the trailing "/"
  EXPECT_EQ(error, P::Invalid);
  EXPECT_EQ(CHttpServ_normalize_path(out, 0, "a", &error), nullptr);
  EXPECT_EQ(CHttpServ_normalize_path(nullptr, 8, "a", &error), nullptr);
  EXPECT_EQ(CHttpServ_normalize_path(out, 8, nullptr, &error), nullptr);
}

}  // namespace
