// JSON request bodies with the outcome the reader must give. The unit tests
// check them; the JSON fuzz target is seeded from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halv_test {

using namespace std::string_view_literals;

// One golden row. The fuzz replay uses name as its scoped trace for the seed at the same index.
struct JsonGolden {
  const char* name;
  // Matched as a media type: rows with "Application/JSON" or a charset parameter still parse,
  // while text/plain gives an empty object whatever the body holds.
  std::string_view content_type;
  std::string_view body;
  // Compared exactly with the reader's error, and every failure message begins with
  // "application/json ". The reader's success flag must equal this field being empty.
  std::string_view error;  // empty on success
  // On success: the tree as {"name":value,...}; strings quoted with bytes
  // below 0x20 and above 0x7E as \xNN; numbers as their text.
  std::string_view tree;
};

// Builds depth levels of nested objects around the number 1; a depth of 2 gives {"a":{"a":1}}.
inline std::string nested_json_objects(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "{\"a\":";
  body += "1";
  for (int i = 0; i < depth; ++i) body += "}";
  return body;
}

inline const std::vector<JsonGolden>& json_golden_bodies() {
  // Wrapping 511 nested objects in one more object gives 512 levels, which the Depth512 row must
  // parse. The next line's extra level gives 513, which must fail as too deep. Both strings are
  // static so the string_views in the table stay valid.
  static const std::string depth_512 = "{\"k\":" + nested_json_objects(511) + "}";
  static const std::string depth_513 = "{\"k\":" + nested_json_objects(512) + "}";
  static const std::vector<JsonGolden> table = {
      {"FlatScalars", "application/json",
       " {\"s\":\"x\",\"i\":12,\"f\":1.5,\"e\":1e3,\"t\":true,\"F\":false,\"n\":null} ", "",
       R"({"s":"x","i":12,"f":1.5,"e":1e3,"t":true,"F":false,"n":null})"},
      {"NumbersKeepTheirText", "application/json; charset=utf-8",
       "{\"a\":-5,\"b\":0.5e-3,\"c\":12E+2,\"d\":-0,\"e\":9223372036854775808}", "",
       R"({"a":-5,"b":0.5e-3,"c":12E+2,"d":-0,"e":9223372036854775808})"},
      {"NestedAndDuplicates", "Application/JSON", "{\"o\":{\"x\":{}},\"d\":1,\"d\":2,\"D\":3}", "",
       R"({"o":{"x":{}},"d":1,"d":2,"D":3})"},
      {"Escapes", "application/json", R"({"e":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\u0000"})", "",
       R"({"e":"\x22\x5C/\x08\x0C\x0A\x0D\x09A\xC3\xA9\xE2\x82\xAC\x00"})"},
      {"SurrogatePair", "application/json", R"({"smile":"\uD83D\uDE00"})", "", R"({"smile":"\xF0\x9F\x98\x80"})"},
      {"RawUtf8PassesThrough", "application/json", "{\"k\":\"\xC3\xA9\xFF\"}", "", R"({"k":"\xC3\xA9\xFF"})"},
      {"EmptyBodyIsEmptyObject", "application/json", "", "", "{}"},
      {"BlankBodyIsEmptyObject", "application/json", " \r\n\t ", "", "{}"},
      {"OtherMediaTypeIsEmptyObject", "text/plain", "[1,2", "", "{}"},
      {"Depth512", "application/json", depth_512, "", ""},

      {"UnexpectedEndOfInput", "application/json", "{\"a\":", "application/json unexpected end of input", ""},
      {"UnexpectedToken", "application/json", "{\"a\":+1}", "application/json unexpected token", ""},
      {"MisspeltTrue", "application/json", "{\"a\":tru}", "application/json unexpected token", ""},
      {"TruncatedTrue", "application/json", "{\"a\":tr", "application/json unexpected token", ""},
      {"TruncatedFalse", "application/json", "{\"a\":fals", "application/json unexpected token", ""},
      {"TruncatedNull", "application/json", "{\"a\":n", "application/json unexpected token", ""},
      {"InvalidNumberLoneMinus", "application/json", "{\"a\":-}", "application/json invalid number", ""},
      {"InvalidNumberPointWithoutDigits", "application/json", "{\"a\":1.}", "application/json invalid number", ""},
      {"InvalidNumberExponentWithoutDigits", "application/json", "{\"a\":1e+}", "application/json invalid number",
       ""},
      {"LeadingZeroLeavesDigit", "application/json", "{\"a\":01}", "application/json expected ','", ""},
      {"ArrayAtRoot", "application/json", "[1]", "application/json arrays are not supported", ""},
      {"ArrayDeepInside", "application/json", "{\"a\":{\"b\":[]}}", "application/json arrays are not supported", ""},
      {"NameNotAString", "application/json", "{a:1}", "application/json expected string", ""},
      {"TrailingComma", "application/json", "{\"a\":1,}", "application/json expected string", ""},
      {"MissingColon", "application/json", "{\"a\" 1}", "application/json expected ':'", ""},
      {"EndAfterName", "application/json", "{\"a\"", "application/json expected ':'", ""},
      {"MissingComma", "application/json", "{\"a\":1 \"b\":2}", "application/json expected ','", ""},
      {"UnterminatedObject", "application/json", "{\"a\":1", "application/json unterminated object", ""},
      {"UnterminatedEmptyObject", "application/json", "{ ", "application/json unterminated object", ""},
      {"UnterminatedString", "application/json", "{\"a\":\"abc", "application/json unterminated string", ""},
      {"QuoteAsLastByte", "application/json", "{\"", "application/json unterminated string", ""},
      {"ControlCharacterInString", "application/json", "{\"a\":\"x\ty\"}",
       "application/json contains control character in string", ""},
      {"UnknownEscape", "application/json", R"({"a":"\x"})", "application/json invalid escape sequence", ""},
      {"BackslashAtEnd", "application/json", "{\"a\":\"\\", "application/json invalid escape sequence", ""},
      {"TruncatedUnicodeEscape", "application/json", "{\"a\":\"\\u12", "application/json truncated unicode escape",
       ""},
      {"InvalidUnicodeEscape", "application/json", R"({"a":"\u12G4"})", "application/json invalid unicode escape",
       ""},
      {"LoneLowSurrogate", "application/json", R"({"a":"\uDE00"})", "application/json invalid surrogate pair", ""},
      {"HighSurrogateWithoutFollower", "application/json", R"({"a":"\uD83Dx"})",
       "application/json invalid surrogate pair", ""},
      {"HighSurrogateTwice", "application/json", R"({"a":"\uD83D\uD83D"})",
       "application/json invalid surrogate pair", ""},
      {"BadDigitInLowSurrogate", "application/json", R"({"a":"\uD83D\uDEZ0"})",
       "application/json invalid unicode escape", ""},
      {"TrailingCharacters", "application/json", "{} x", "application/json trailing characters are not supported",
       ""},
      {"RootNumber", "application/json", "5", "application/json root object is required", ""},
      {"RootString", "application/json", "\"s\"", "application/json root object is required", ""},
      {"Depth513", "application/json", depth_513, "application/json nesting is too deep", ""},
  };
  // The function-local statics are built once on the first call, and every caller gets the same
  // table.
  return table;
}

}  // namespace halv_test
