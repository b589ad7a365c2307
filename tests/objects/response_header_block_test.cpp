// The header list, the cookie store and the header block written after a run.
#include <gtest/gtest.h>

#include "objects/response_cookies.h"
#include "objects/response_fixture.h"
#include "objects/response_headers.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// Each entry becomes "name=value;", so a test can check both the order and the contents of the
// whole list with one string compare.
std::string names(const ResponseHeaderList& list) {
  std::string out;
  for (const ResponseHeader& h : list) out += h.name + "=" + h.value + ";";
  return out;
}

// The cases show the name sanitiser trimming outer blanks and dropping colons, CR and LF while
// keeping inner blanks. The value sanitiser also trims and drops CR and LF, but keeps colons; for
// example, " X-A:b " becomes name "X-Ab" and value "X-A:b".
TEST(HeaderSanitising, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* as_name;
    const char* as_value;
  } cases[] = {
      {"leading_blank_and_colon", " X-A:b ", "X-Ab", "X-A:b"},
      {"crlf_inside", "a\r\nInjected: 1", "aInjected 1", "aInjected: 1"},
      {"only_blanks", " \t ", "", ""},
      {"inner_blank_kept", "a b", "a b", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_header_name(c.text), c.as_name);
    EXPECT_EQ(sanitize_header_value(c.text), c.as_value);
  }
}

// In these cases the name loses '=', ';', CR and LF, and the attribute loses ';', CR and LF but
// keeps '='. The value only loses CR and LF and is trimmed, because value encoding happens later,
// when the header block is written.
TEST(CookieSanitising, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* as_name;
    const char* as_value;
    const char* as_attribute;
  } cases[] = {
      {"equals_and_semicolon", " a=b;c ", "abc", "a=b;c", "a=bc"},
      {"crlf", "x\r\ny", "xy", "xy", "xy"},
      {"blanks_only", "   ", "", "", ""},
      {"attribute_injection", "/; Domain=evil", "/ Domainevil", "/; Domain=evil", "/ Domain=evil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_cookie_name(c.text), c.as_name);
    EXPECT_EQ(sanitize_cookie_value(c.text), c.as_value);
    EXPECT_EQ(sanitize_cookie_attribute(c.text), c.as_attribute);
  }
}

// Names are matched without regard to case throughout: set_header rewrites only the first match,
// and remove_headers drops every match.
TEST(HeaderList, OrderAfterSetAppendAndRemove) {
  ResponseHeaderList list;
  append_header(&list, "X-A", "1");
  append_header(&list, "x-b", "2");
  append_header(&list, "X-A", "3");
  set_header(&list, "x-a", "4");  // first entry, its spelling kept
  EXPECT_EQ(names(list), "X-A=4;x-b=2;X-A=3;");
  set_header(&list, "X-C", "5");  // none: appended
  EXPECT_EQ(names(list), "X-A=4;x-b=2;X-A=3;X-C=5;");
  // Both "X-A" entries go, whatever their spelling, and the remaining entries keep their relative
  // order.
  remove_headers(&list, "X-a");
  EXPECT_EQ(names(list), "x-b=2;X-C=5;");

  // header_list_value leaves its output untouched when no header matches, so the sentinel shows
  // the miss; "X-B" then finds "x-b" because lookup ignores case.
  std::string value = "unchanged";
  header_list_value(&list, "X-Missing", value);
  EXPECT_EQ(value, "unchanged");
  header_list_value(&list, "X-B", value);
  EXPECT_EQ(value, "2");

  // A null list is ignored everywhere.
  set_header(nullptr, "a", "b");
  append_header(nullptr, "a", "b");
  remove_headers(nullptr, "a");
  header_list_value(nullptr, "a", value);
  // Still "2" after the null-list lookup, so a null list writes nothing to the output.
  EXPECT_EQ(value, "2");
}

// The order vector records first-creation order and is what the header block walks; a second
// ensure under another case returns the same object rather than adding an entry.
TEST(CookieStore, CreationOrderAndCase) {
  ResponseCookieStore store;
  ResponseCookie* first = ensure_response_cookie(&store.cookies, &store.order, "c1");
  EXPECT_NE(first, nullptr);
  EXPECT_NE(ensure_response_cookie(&store.cookies, &store.order, "d"), nullptr);
  // Names in any case are one cookie, named as first written.
  ResponseCookie* again = ensure_response_cookie(&store.cookies, &store.order, "C1");
  ASSERT_EQ(again, first);
  EXPECT_EQ(again->name, "c1");
  EXPECT_EQ(store.order, (ResponseCookieOrder{"c1", "d"}));
  // An empty name, a null map or a null order vector yields null and adds nothing, which the size
  // check below confirms.
  EXPECT_EQ(ensure_response_cookie(&store.cookies, &store.order, ""), nullptr);
  EXPECT_EQ(ensure_response_cookie(nullptr, &store.order, "x"), nullptr);
  EXPECT_EQ(ensure_response_cookie(&store.cookies, nullptr, "x"), nullptr);
  EXPECT_EQ(store.order.size(), 2u);
}

TEST(HeaderBlock, HeadersThenCookiesInOrder) {
  // UTC0 makes local time equal GMT, so the Expires text below reads the same in both.
  test::ScopedTimeZone utc("UTC0");
  ResponseHeaderList list;
  append_header(&list, "A", "1");
  append_header(&list, "B", "two words");
  ResponseCookieStore store;
  ResponseCookie* c1 = ensure_response_cookie(&store.cookies, &store.order, "c1");
  ASSERT_NE(c1, nullptr);
  // The value needs encoding; the attributes are written as stored, but for a
  // date in Expires, which goes out as an HTTP date.
  *c1 = ResponseCookie{"c1", "a b&c=d;\xC3\xA9", "/", "2024/12/25 13:05:09", "example.com", true, true};
  ensure_response_cookie(&store.cookies, &store.order, "c2");  // never given a value
  // Headers come first, in list order, then one Set-Cookie per cookie in creation order. In the
  // value, a space becomes '+', and '&', '=', ';' and each byte above 0x7F become %XX. Attributes
  // follow in the order Path, Expires, Domain, Secure, HttpOnly. c2 still gets a line, with an
  // empty value and the default path.
  EXPECT_EQ(
      append_set_cookie_headers(&list, &store),
      "A: 1\n"
      "B: two words\n"
      "Set-Cookie: c1=a+b%26c%3Dd%3B%C3%A9; Path=/; Expires=Wed, 25 Dec 2024 13:05:09 GMT; Domain=example.com; "
      "Secure; HttpOnly\n"
      "Set-Cookie: c2=; Path=/\n");
}

// zone is a TZ text for ScopedTimeZone, expires is the stored text, and written is the expected
// Expires attribute.
struct ExpiryCase {
  const char* name;
  const char* zone;
  const char* expires;
  const char* written;
};

class CookieExpiry : public testing::TestWithParam<ExpiryCase> {};

TEST_P(CookieExpiry, DatesGoOutAsHttpDatesInGmt) {
  const ExpiryCase& c = GetParam();
  test::ScopedTimeZone zone(c.zone);
  ResponseCookieStore store;
  ResponseCookie* cookie = ensure_response_cookie(&store.cookies, &store.order, "k");
  ASSERT_NE(cookie, nullptr);
  cookie->value = "v";
  cookie->expires = c.expires;
  EXPECT_EQ(append_set_cookie_headers(nullptr, &store),
            std::string("Set-Cookie: k=v; Path=/; Expires=") + c.written + "\n");
}

// CET is an hour ahead of GMT in winter and two in summer.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Worked cases: 10:17:55 in winter CET minus one hour gives 09:17:55 GMT. 00:30 on 1 July in CEST
// minus two hours falls back to 22:30 on 30 June. A bare date is read as local midnight, so it
// becomes 23:00 the day before. Both '/' and '-' separators parse, and text that does not parse is
// written unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, CookieExpiry,
    testing::Values(
        ExpiryCase{"date_and_time_utc", "UTC0", "2027/01/12 10:17:55", "Tue, 12 Jan 2027 10:17:55 GMT"},
        ExpiryCase{"winter_local_time", kCentralEurope, "2027/01/12 10:17:55", "Tue, 12 Jan 2027 09:17:55 GMT"},
        ExpiryCase{"summer_local_time", kCentralEurope, "2026-07-01 00:30:00", "Tue, 30 Jun 2026 22:30:00 GMT"},
        ExpiryCase{"date_only_is_midnight", kCentralEurope, "2027/01/12", "Mon, 11 Jan 2027 23:00:00 GMT"},
        ExpiryCase{"not_a_date_as_written", kCentralEurope, "Sat, 01 Jan 2028 00:00:00 GMT",
                   "Sat, 01 Jan 2028 00:00:00 GMT"},
        ExpiryCase{"words_as_written", "UTC0", "next week", "next week"}),
    row_name);

// A cookie without a path would stay with the folder of the page that set
// it; one with a path keeps it.
TEST(HeaderBlock, CookiePathDefaultsToRoot) {
  // An empty path is written as "Path=/"; Domain follows Path only when non-empty, and a false
  // Secure or HttpOnly adds nothing.
  struct Case {
    const char* name;
    const char* path;
    const char* domain;
    const char* line;
  } cases[] = {
      {"no_path", "", "", "Set-Cookie: k=v; Path=/\n"},
      {"own_path", "/sub", "", "Set-Cookie: k=v; Path=/sub\n"},
      {"domain_only", "", "example.org", "Set-Cookie: k=v; Path=/; Domain=example.org\n"},
      {"path_and_domain", "/app", "example.org", "Set-Cookie: k=v; Path=/app; Domain=example.org\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseCookieStore store;
    ResponseCookie* cookie = ensure_response_cookie(&store.cookies, &store.order, "k");
    ASSERT_NE(cookie, nullptr);
    *cookie = ResponseCookie{"k", "v", c.path, "", c.domain, false, false, {}};
    EXPECT_EQ(append_set_cookie_headers(nullptr, &store), c.line);
  }
}

// CacheControl and ExpiresAbsolute go out only when set, Expires as an HTTP
// date of the local time, and a header of the same name the page added
// stands in their place.
TEST(HeaderBlock, CachingPropertiesLines) {
  // The cookie store is null here, so the block holds only the caching lines and the added
  // headers.
  struct Case {
    const char* name;
    const char* zone;
    const char* cache_control;  // null: not set
    double expires;             // 0: not set
    const char* added_name;     // null: no header added
    const char* added_value;
    const char* block;
  } cases[] = {
      {"unset", "UTC0", nullptr, 0, nullptr, nullptr, ""},
      {"default_value_set", "UTC0", "private", 0, nullptr, nullptr, "Cache-Control: private\n"},
      {"expires_midnight", "UTC0", nullptr, 36526.0, nullptr, nullptr, "Expires: Sat, 01 Jan 2000 00:00:00 GMT\n"},
      {"expires_with_time_local", kCentralEurope, nullptr, 36526.75, nullptr, nullptr,
       "Expires: Sat, 01 Jan 2000 17:00:00 GMT\n"},
      {"both_before_added", "UTC0", "no-cache", 36526.0, "X-A", "1",
       "Cache-Control: no-cache\nExpires: Sat, 01 Jan 2000 00:00:00 GMT\nX-A: 1\n"},
      {"added_cache_control_wins", "UTC0", "no-cache", 0, "CACHE-CONTROL", "no-store", "CACHE-CONTROL: no-store\n"},
      {"added_expires_wins", "UTC0", "no-cache", 36526.0, "expires", "0", "Cache-Control: no-cache\nexpires: 0\n"},
      {"date_out_of_range_dropped", "UTC0", nullptr, 2958466.0 * 4, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedTimeZone zone(c.zone);
    ResponseCachePolicy cache;
    // The set flag, not the text, decides whether Cache-Control is written, so even "private" goes
    // out once it is set.
    if (c.cache_control) {
      cache.cache_control = c.cache_control;
      cache.cache_control_set = true;
    }
    // From the cases, 36526.0 comes out as midnight on 1 Jan 2000. Adding .75 adds 18 hours, and
    // CET takes off one hour, giving 17:00 GMT.
    if (c.expires != 0) {
      cache.expires_absolute = c.expires;
      cache.expires_set = true;
    }
    ResponseHeaderList added;
    if (c.added_name) append_header(&added, c.added_name, c.added_value);
    // Cache-Control and then Expires are written before the added headers. An added header of the
    // same name, in any case, suppresses the matching property line.
    EXPECT_EQ(append_set_cookie_headers(&added, nullptr, &cache), c.block);
  }
}

// A header with an empty name is skipped, while an empty value still gives "A: ". An order entry
// with no map entry is skipped, and two null inputs give an empty block.
TEST(HeaderBlock, SkipsNamelessHeadersAndUnknownCookies) {
  ResponseHeaderList list{{"", "x"}, {"A", ""}};
  ResponseCookieStore store;
  store.order.push_back("ghost");  // listed but not in the map
  EXPECT_EQ(append_set_cookie_headers(&list, &store), "A: \n");
  EXPECT_EQ(append_set_cookie_headers(nullptr, nullptr), "");
}

}  // namespace
}  // namespace ombrisa
