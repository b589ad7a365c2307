// What a page's cookies and added headers cost its run: past the budget the
// store refuses (std::bad_alloc, which the members turn into error 7) and
// keeps what it had; texts replaced or removed give their bytes back.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "kel.h"
#include "objects/response_cookies.h"
#include "objects/response_headers.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// One kind of store growth. grow adds the i-th item of that kind, and held counts how many items
// of that kind the store kept, for comparison with the number of successful grows.
struct Growth {
  const char* name;
  void (*grow)(ResponseHeaderList& headers, ResponseCookieStore& store, int i);
  size_t (*held)(const ResponseHeaderList& headers, const ResponseCookieStore& store);
};

// Four kinds: new cookie names, 200-byte values on new cookies, keys added to a single cookie, and
// appended headers.
const Growth kGrowths[] = {
    {"cookie_names",
     [](ResponseHeaderList&, ResponseCookieStore& store, int i) {
       ensure_response_cookie(&store.cookies, &store.order, "cookie" + std::to_string(i));
     },
     [](const ResponseHeaderList&, const ResponseCookieStore& store) { return store.order.size(); }},
    {"cookie_values",
     [](ResponseHeaderList&, ResponseCookieStore& store, int i) {
       ResponseCookie* c = ensure_response_cookie(&store.cookies, &store.order, "c" + std::to_string(i));
       set_cookie_value(*c, std::string(200, 'v'));
     },
     [](const ResponseHeaderList&, const ResponseCookieStore& store) {
       size_t valued = 0;
       for (const auto& [name, cookie] : store.cookies) valued += cookie.value.empty() ? 0 : 1;
       return valued;
     }},
    {"cookie_keys",
     [](ResponseHeaderList&, ResponseCookieStore& store, int i) {
       // Every call names the same cookie "c", so only its keyed entries grow, and held counts
       // them.
       ResponseCookie* c = ensure_response_cookie(&store.cookies, &store.order, "c");
       set_cookie_key(*c, "key" + std::to_string(i), "value");
     },
     [](const ResponseHeaderList&, const ResponseCookieStore& store) {
       return store.cookies.empty() ? size_t(0) : store.cookies.begin()->second.keyed.size();
     }},
    {"added_headers",
     [](ResponseHeaderList& headers, ResponseCookieStore&, int i) {
       append_header(&headers, "X-Header-" + std::to_string(i), "a value");
     },
     [](const ResponseHeaderList& headers, const ResponseCookieStore&) { return headers.size(); }},
};

class ResponseStoreBudget : public testing::TestWithParam<Growth> {};

TEST_P(ResponseStoreBudget, PastTheBudgetTheStoreRefusesAndKeepsWhatItHad) {
  // The scope gives this run a budget of 1 << 20 = 1048576 bytes.
  kel::RunMemoryScope account(1 << 20);
  ResponseHeaderList headers;
  ResponseCookieStore store;
  int done = 0;
  bool refused = false;
  // done is still incremented on the refused pass before the loop condition fails. done - 1 is
  // therefore the number of grows that succeeded.
  for (; done < 1000000 && !refused; ++done) {
    try {
      GetParam().grow(headers, store, done);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(RunMemoryTakeRefusal(), 1) << "the script reads error 7";
  const size_t made = static_cast<size_t>(done - 1);
  // Between 100 and 1 << 14 = 16384 items must fit in the 1 MiB budget.
  EXPECT_GT(made, 100u);
  EXPECT_LT(made, size_t(1) << 14);
  EXPECT_EQ(GetParam().held(headers, store), made) << "the refused one is not kept";
  // After the refusal, live bytes are still within the budget.
  EXPECT_LE(RunMemoryLive(), uint64_t(1) << 20);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResponseStoreBudget, testing::ValuesIn(kGrowths), row_name);

TEST(ResponseStoreBudget, ReplacedAndRemovedTextsGiveTheirBytesBack) {
  kel::RunMemoryScope account(0);
  ResponseHeaderList headers;
  ResponseCookieStore store;
  ResponseCookie* c = ensure_response_cookie(&store.cookies, &store.order, "c");
  // The record is taken after the cookie exists, so later figures count only the texts set on it.
  const uint64_t record = RunMemoryLive();
  // A value set over and over costs what it holds, not every copy.
  for (int i = 0; i < 1000; ++i) set_cookie_value(*c, std::string(10000, 'x'));
  EXPECT_EQ(RunMemoryLive(), record + 10000);
  set_cookie_key(*c, "k", std::string(5000, 'y'));  // the single value gives way
  // A key costs kResponseEntryBytes plus its name (1 byte for "k") plus its 5000-byte value. The
  // 10000-byte plain value is no longer counted.
  EXPECT_EQ(RunMemoryLive(), record + kResponseEntryBytes + 1 + 5000);
  set_cookie_value(*c, "");  // and the keys give way
  EXPECT_EQ(RunMemoryLive(), record);
  set_header(&headers, "X-A", std::string(3000, 'a'));
  // Names match without regard to case, so "x-a" replaces the X-A entry. The total is entry bytes
  // + 3 for the name + 5 for "short", so the 3000-byte value is freed.
  set_header(&headers, "x-a", "short");
  EXPECT_EQ(RunMemoryLive(), record + kResponseEntryBytes + 3 + 5);
  // Removing by name returns the count to the record taken before any header existed.
  remove_headers(&headers, "X-A");
  EXPECT_EQ(RunMemoryLive(), record);
}

}  // namespace
}  // namespace ombrisa
