/*
 * Checks, table by table, how query and form text, cookie headers and content types are decoded
 * and looked up. Each table runs its named rows under SCOPED_TRACE, so a failing expectation
 * reports the row it came from. There are two ways to read urlencoded text. parse_urlencoded fills
 * a QueryCollectionData. split_urlencoded fills a reused vector of pairs, which collect_pairs and
 * find_pair_values then read. The pair tests compare the two ways row by row, so a change to the
 * rules for case, decoding or empty pieces must be made in both.
 */
#include "objects/request_parsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrisa {
namespace {

using Values = std::vector<std::string>;

// A broken escape stays as literal text: a lone '%', one hex digit, or non-hex digits after '%'.
// '+' becomes a space, and hex digits may be in either case. "%00" yields a real NUL byte, so its
// expected string is built with an explicit length of 3.
TEST(UrlDecode, Table) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  } rows[] = {
      {"plus and escape", "a+b%20c", "a b c"},  {"percent at end", "100%", "100%"},
      {"one digit at end", "%4", "%4"},         {"not hex", "%zz1", "%zz1"},
      {"both cases", "%41%4a%4A", "AJJ"},       {"nul byte", "x%00y", std::string("x\0y", 3)},
      {"escape at the very end", "a%41", "aA"}, {"short escape before end", "a%4", "a%4"},
      {"high byte", "%C3%A9", "\xC3\xA9"},      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(url_decode(row.in), row.out);
  }
}

// The expected key, spelled as the record keeps it, with all of its values in arrival order.
struct ParsedItem {
  std::string key;
  Values values;
};

// An empty piece between two '&' makes an empty key with an empty value, and so does a leading
// '&'. A trailing '&' adds nothing. Only the first '=' splits a piece. Keys are decoded before
// they are grouped, so "a%20b" and "a+b" both land under "a b".
TEST(ParseUrlencoded, Table) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<ParsedItem> items;
  } rows[] = {
      {"repeated key", "a=1&b=2&a=3", {{"a", {"1", "3"}}, {"b", {"2"}}}},
      {"key without value", "x", {{"x", {""}}}},
      {"empty key", "=5", {{"", {"5"}}}},
      {"empty piece", "a=1&&b=2", {{"a", {"1"}}, {"", {""}}, {"b", {"2"}}}},
      {"trailing ampersand", "a=1&", {{"a", {"1"}}}},
      {"leading ampersand", "&a=1", {{"", {""}}, {"a", {"1"}}}},
      {"second equals in value", "a=b=c", {{"a", {"b=c"}}}},
      {"keys in any case are one, first spelling kept", "Ab=1&aB=2&x=3", {{"Ab", {"1", "2"}}, {"x", {"3"}}}},
      {"decoded keys and values", "a%20b=c+d&a+b=e", {{"a b", {"c d", "e"}}}},
      {"empty text", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QueryCollectionData data;
    parse_urlencoded(row.text, &data);
    // The record holds one key per distinct name. Both asserts come before the loop, so the loop
    // only indexes rows that exist.
    ASSERT_EQ(data.keys.size(), row.items.size());
    ASSERT_EQ(data.values.size(), row.items.size());
    for (size_t i = 0; i < row.items.size(); ++i) {
      EXPECT_EQ(data.keys[i], row.items[i].key);
      // values is indexed by the key as first spelled, so "Ab=1&aB=2" is read back under "Ab".
      EXPECT_EQ(data.values[row.items[i].key], row.items[i].values);
    }
  }
  // A null text leaves the record empty, and a null record is tolerated; neither call may crash.
  QueryCollectionData data;
  parse_urlencoded(nullptr, &data);
  parse_urlencoded("a=1", nullptr);
  EXPECT_TRUE(data.keys.empty());
}

TEST(ParseUrlencoded, TextEndsAtTheFirstNul) {
  // c_str() ends at the embedded NUL, so only "a=1" is parsed even though the string holds seven
  // bytes.
  std::string body("a=1\0b=2", 7);
  QueryCollectionData data;
  parse_urlencoded(body.c_str(), &data);
  EXPECT_EQ(data.keys, Values{"a"});
}

// The wanted name is decoded once and then compared with the decoded keys, ignoring case. Wanted
// "a b" matches "a+b" and "a%20b" but not "ab". Wanted "a%20b" matches the key "a b". An empty
// name matches nothing, even the empty key of "=1".
TEST(FindPairValues, ValuesOfADecodedName) {
  struct Row {
    const char* name;
    const char* text;
    std::string wanted;
    Values out;
  } rows[] = {
      {"all values in order", "a=1&b=2&a=3", "a", {"1", "3"}},
      {"any case", "a=1&b=2&A=3", "A", {"1", "3"}},
      {"other letters differ", "a=1&b=2", "c", {}},
      {"name with plus matches encoded key", "a+b=1&a%20b=2&ab=3", "a b", {"1", "2"}},
      {"encoded name is decoded once", "a b=1", "a%20b", {"1"}},
      {"piece without equals", "flag&x=1", "flag", {""}},
      {"empty name finds nothing", "=1", "", {}},
  };
  // One vector serves every row. split_urlencoded returns how many of its entries the current text
  // uses, and find_pair_values reads only that many.
  std::vector<UrlencodedPair> pairs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Values out;
    find_pair_values(pairs, split_urlencoded(row.text, pairs), row.wanted, out);
    EXPECT_EQ(out, row.out);
  }
  // A null text splits into zero pairs. A lookup that finds nothing leaves out with what it
  // already held.
  Values out{"kept"};
  find_pair_values(pairs, split_urlencoded(nullptr, pairs), "a", out);
  EXPECT_EQ(out, Values{"kept"});
}

TEST(CollectionLookups, NamesIndexesAndJoins) {
  QueryCollectionData data;
  // The keys in order are "a", "b" and "c d", holding {"1","3"}, {"2"} and {"4"}.
  parse_urlencoded("a=1&b=2&a=3&c%20d=4", &data);

  Values out{"old"};
  // An empty or unknown name leaves out untouched. A found name replaces its contents, and the
  // name is decoded first, so "c+d" finds "c d".
  find_collection_values(data, "", out);
  EXPECT_EQ(out, Values{"old"});
  find_collection_values(data, "z", out);
  EXPECT_EQ(out, Values{"old"});
  find_collection_values(data, "A", out);
  EXPECT_EQ(out, (Values{"1", "3"}));
  find_collection_values(data, "c+d", out);
  EXPECT_EQ(out, Values{"4"});

  // collection_value_at counts from 1 and joins a key's values with ", ". Index 1 is "a", giving
  // "1, 3". Index 3 is "c d", giving "4". Index 0, a negative index and index 4 (past the three
  // keys) all give "".
  EXPECT_EQ(collection_value_at(data, 1), "1, 3");
  EXPECT_EQ(collection_value_at(data, 3), "4");
  EXPECT_EQ(collection_value_at(data, 0), "");
  EXPECT_EQ(collection_value_at(data, -1), "");
  EXPECT_EQ(collection_value_at(data, 4), "");
  EXPECT_EQ(join_values({}), "");
  EXPECT_EQ(join_values({"x"}), "x");
}

// Split pairs answer as the record parsed from the same text: the record the
// pairs build, and each lookup by name (including none found, which leaves
// the list as it was). One list of pairs serves every row, a long text
// before shorter ones, as a kept Request reuses it.
TEST(UrlencodedPairs, AnswerAsTheParsedRecord) {
  struct Row {
    const char* name;
    std::string text;
    Values lookups;
  } rows[] = {
      {"repeated keys", "a=1&b=2&a=3&b=&a=5&c=6", {"a", "b", "c", "A", "d"}},
      {"shorter text after a longer one", "b=9", {"a", "b"}},
      {"encoded keys and names", "a%20b=1&a+b=2&a%2Bb=3&%41=4", {"a b", "a+b", "a%20b", "a%2Bb", "A", "%41"}},
      {"pieces without key or value", "&=x&flag&&y=", {"", "flag", "y", "x"}},
      {"bytes and escapes kept as they decode", "k%00=nul&%=pct&%zz=z&k%C3%A9=e", {"k%00", "%", "%zz", "k\xC3\xA9"}},
      {"text ends at its first nul", std::string("a=1\0a=2", 7), {"a"}},
      {"separators only and at the ends", "&&a&=&", {"", "a"}},
      {"coded before and after the first equals", "a%41=b=%42&+=+&c=d+e%", {"aA", "a%41", " ", "+", "c"}},
      {"empty text", "", {"a", ""}},
      {"one key many times",
       "k=1&k=2&k=3&k=4&k=5&k=6&k=7&k=8&k=9&k=10&k=11&k=12&k=13&k=14&k=15&k=16&k=17",
       {"k", "K"}},
  };
  // The first row is the longest, so later rows leave stale entries past count. The ASSERT_LE and
  // the count passed to each reader check that those entries are ignored.
  std::vector<UrlencodedPair> pairs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QueryCollectionData parsed;
    parse_urlencoded(row.text.c_str(), &parsed);
    const size_t count = split_urlencoded(row.text.c_str(), pairs);
    ASSERT_LE(count, pairs.size());
    QueryCollectionData collected;
    collect_pairs(pairs, count, &collected);
    EXPECT_EQ(collected.keys, parsed.keys);
    EXPECT_EQ(collected.values, parsed.values);
    for (const std::string& name : row.lookups) {
      SCOPED_TRACE("name '" + name + "'");
      // Both outputs start non-empty. A lookup that replaces on one side but leaves the list alone
      // on the other therefore shows up as a mismatch.
      Values from_pairs{"old", "older"};
      Values from_record = from_pairs;
      find_pair_values(pairs, count, name, from_pairs);
      find_collection_values(parsed, name, from_record);
      EXPECT_EQ(from_pairs, from_record);
    }
  }
  // A null text reports zero pairs, whatever the vector still holds from earlier rows.
  EXPECT_EQ(split_urlencoded(nullptr, pairs), 0u);
}

// Cookie names ignore case, and the first one sent wins: "ID=1" is kept and "id=2" is dropped.
// Names and values are trimmed, and a piece without '=' gets an empty value. Unlike urlencoded
// keys, a piece with an empty name is dropped. The name is decoded, while the value stays raw.
TEST(ParseCookieHeader, Table) {
  struct Row {
    const char* name;
    const char* header;
    Values names;
    Values values;
  } rows[] = {
      {"first wins in any case, spelled as first sent, trimmed",
       "ID=1; id=2;  Theme = dark ;flag",
       {"ID", "Theme", "flag"},
       {"1", "dark", ""}},
      {"second equals belongs to the value", "a=1=2", {"a"}, {"1=2"}},
      {"only separators", " ;; ; ", {}, {}},
      {"empty name", "=x", {}, {}},
      {"decoded name, value as received", "A%20B=c+d%21", {"A B"}, {"c+d%21"}},
      {"sub-keys kept whole", "s=a=1&b=2", {"s"}, {"a=1&b=2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CookieCollectionData data = parse_cookie_header(row.header);
    EXPECT_EQ(data.names, row.names);
    ASSERT_EQ(data.values.size(), row.values.size());
    for (size_t i = 0; i < row.names.size(); ++i) EXPECT_EQ(data.values[row.names[i]], row.values[i]);
  }
  // The values map finds a cookie in any case, so "LANG" reads the "Lang" cookie.
  EXPECT_EQ(parse_cookie_header("Lang=en").values["LANG"], "en");
  EXPECT_TRUE(parse_cookie_header(nullptr).names.empty());
}

// A cookie's value as received, read whole and by its sub-keys.
TEST(CookieValues, WholeAndSubKeys) {
  // A value with no '=' is decoded whole. A value with sub-keys is returned whole exactly as
  // received, and its sub-keys are decoded separately. Unlike parse_urlencoded, a repeated sub-key
  // keeps only its first value.
  struct Row {
    const char* name;
    const char* raw;
    const char* whole;
    std::vector<ParsedItem> keys;  // each with its one value
  } rows[] = {
      {"plain value decoded", "c+d%21", "c d!", {}},
      {"keys: whole as received", "name=Ann&lang=en", "name=Ann&lang=en", {{"name", {"Ann"}}, {"lang", {"en"}}}},
      {"keys and values decoded", "n%20m=A%20B&x=1%262", "n%20m=A%20B&x=1%262", {{"n m", {"A B"}}, {"x", {"1&2"}}}},
      {"first of equal keys wins, in any case", "k=1&K=2", "k=1&K=2", {{"k", {"1"}}}},
      {"a piece without equals is a key", "a=1&flag", "a=1&flag", {{"a", {"1"}}, {"flag", {""}}}},
      {"empty", "", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cookie_whole_value(row.raw), row.whole);
    EXPECT_EQ(cookie_has_keys(row.raw), !row.keys.empty());
    QueryCollectionData keys = cookie_sub_keys(row.raw);
    ASSERT_EQ(keys.keys.size(), row.keys.size());
    for (size_t i = 0; i < row.keys.size(); ++i) {
      EXPECT_EQ(keys.keys[i], row.keys[i].key);
      // Each expected sub-key has one value, so only the front of the stored list is compared.
      EXPECT_EQ(keys.values[row.keys[i].key].front(), row.keys[i].values.front());
    }
  }
}

// The result is the part before the first ';', trimmed and lowercased; blank input gives "".
TEST(MediaTypeOf, Table) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"   ", ""},
      {"text/html", "text/html"},
      {"multipart/form-data; boundary=x", "multipart/form-data"},
      {" Application/X-WWW-Form-Urlencoded ; charset=UTF-8", "application/x-www-form-urlencoded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(media_type_of(row.in), row.out);
  }
}

}  // namespace
}  // namespace ombrisa
