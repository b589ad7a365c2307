// The utility members: digests against published vectors and OpenSSL,
// the codings both ways in every byte mode, and the text helpers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "components/plix/digests.h"
#include "components/plix/utility.h"
#include "row_name.h"

namespace {

using namespace plix;

// Two lower-case digits per byte, high nibble first, so 0xAB gives "ab".
std::string hex(const uint8_t* p, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += k[p[i] >> 4], s += k[p[i] & 15];
  return s;
}

// A one-shot OpenSSL digest; size comes back as 16 for MD5 and 20 for SHA-1.
std::string openssl_digest(const EVP_MD* md, const std::vector<uint8_t>& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return hex(out, size);
}

struct Vector {
  const char* name;
  const char* message;
  const char* md5;
  const char* sha1;
};

// Known-answer rows; each digest is given in lower-case hex to match hex().
const Vector kVectors[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"A", "a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"Alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f", "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
    {"EightyDigits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
};

// Both SHA-1 block functions where this CPU can run both.
std::vector<std::pair<const char*, Sha1Path>> sha1_paths() {
  // The portable path always runs; the hardware path runs only when the CPU reports it.
  std::vector<std::pair<const char*, Sha1Path>> paths = {{"portable", Sha1Path::Portable}};
  if (sha1_hardware_available()) paths.push_back({"sha instructions", Sha1Path::Hardware});
  return paths;
}

class PublishedVector : public testing::TestWithParam<Vector> {};

TEST_P(PublishedVector, Matches) {
  const Vector& v = GetParam();
  auto* p = reinterpret_cast<const uint8_t*>(v.message);
  // strlen leaves out the terminator, so the Empty row hashes zero bytes.
  size_t n = strlen(v.message);
  EXPECT_EQ(hex(md5_digest(p, n).data(), 16), v.md5);
  for (auto [path_name, path] : sha1_paths()) {
    SCOPED_TRACE(path_name);
    EXPECT_EQ(hex(sha1_digest(p, n, path).data(), 20), v.sha1);
  }
}

INSTANTIATE_TEST_SUITE_P(Plix, PublishedVector, testing::ValuesIn(kVectors), row_name);

// Every size from 0 to 300 crosses the 64-byte block edges several times, including 55 and 56
// bytes, where the padding and length no longer fit one block. The 1 MiB input covers long runs of
// whole blocks.
TEST(PlixDigests, AgreeWithOpenSslAcrossPaddingEdgesAndLargeInput) {
  std::mt19937 random(7);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
  sizes.push_back(1 << 20);
  for (size_t n : sizes) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    SCOPED_TRACE(n);
    EXPECT_EQ(hex(md5_digest(data.data(), n).data(), 16), openssl_digest(EVP_md5(), data));
    for (auto [path_name, path] : sha1_paths()) {
      SCOPED_TRACE(path_name);
      EXPECT_EQ(hex(sha1_digest(data.data(), n, path).data(), 20), openssl_digest(EVP_sha1(), data));
    }
  }
}

// Takes ownership of the BSTR and frees it; null reads as empty text.
std::wstring text(BSTR b) {
  std::wstring s = b ? std::wstring(b, SysStringLen(b)) : L"";
  SysFreeString(b);
  return s;
}

// A zero-based byte SAFEARRAY of bytes.size() elements; the copy is skipped for empty input.
_variant_t byte_array(const std::string& bytes) {
  _variant_t v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, bytes.size());
  if (!bytes.empty()) memcpy(v.parray->pvData, bytes.data(), bytes.size());
  return v;
}

TEST(PlixUtility, ByteInputModes) {
  // Text "héllo"; its UTF-8 form, C3 A9 for the accented letter, is the byte array on the next
  // line.
  _variant_t word(L"h\x00e9llo");
  _variant_t utf8 = byte_array("h\xc3\xa9llo");
  BSTR a = nullptr, b = nullptr;
  ASSERT_EQ(utility::md5(&word, 0, &a), S_OK);
  ASSERT_EQ(utility::md5(&utf8, 0, &b), S_OK);
  EXPECT_EQ(text(a), text(b));  // text with a non-negative mode is its UTF-8
  _variant_t number(5LL);
  // Neither digests nor codings take a number.
  EXPECT_EQ(utility::md5(&number, 0, &a), E_INVALIDARG);
  EXPECT_EQ(utility::base64_encode(&number, 0, &a), E_INVALIDARG);
  _variant_t empty_text(L"");
  // Empty text hashes zero bytes, giving the Empty row's SHA-1.
  ASSERT_EQ(utility::sha1(&empty_text, 0, &a), S_OK);
  EXPECT_EQ(text(a), L"da39a3ee5e6b4b0d3255bfef95601890afd80709");
  _variant_t null_text;
  null_text.vt = VT_BSTR;
  null_text.bstrVal = nullptr;
  EXPECT_EQ(utility::base64_encode(&null_text, -1, &a), E_FAIL);  // no storage at all
  // The UTF-8 bytes of the accented letter are percent-escaped in upper-case hex.
  ASSERT_EQ(utility::url_encode(&word, 0, &a), S_OK);
  EXPECT_EQ(text(a), L"h%C3%A9llo");
}

// Decoded to text, a character above U+FFFF is the surrogate pair a page's
// own text holds, wherever it stands.
TEST(PlixUtility, Base64DecodedTextHoldsSurrogatePairs) {
  // U+1F600 as a surrogate pair; the rows put it first, in the middle and last, and the final row
  // uses a two-byte character.
  const std::wstring grin{wchar_t(0xD83D), wchar_t(0xDE00)};
  struct Case {
    const wchar_t* encoded;  // of the UTF-8 below
    std::wstring text;
  } cases[] = {{L"8J+YgGFi", grin + L"ab"},
               {L"YfCfmIBi", L"a" + grin + L"b"},
               {L"YWLwn5iA", L"ab" + grin},
               {L"w6k=", L"\u00e9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.encoded)));
    _bstr_t encoded(c.encoded);
    _variant_t decoded;
    ASSERT_EQ(utility::base64_decode(encoded.GetBSTR(), 0, &decoded), S_OK);
    ASSERT_EQ(decoded.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(decoded.bstrVal, SysStringLen(decoded.bstrVal)), c.text);
  }
}

TEST(PlixUtility, Base64RoundTripsInEveryOutputMode) {
  struct Case {
    const char* bytes;
    const wchar_t* encoded;
  } cases[] = {{"", L""}, {"a", L"YQ=="}, {"ab", L"YWI="}, {"abc", L"YWJj"}, {"\xff\x00\xfe", L"/wD+"}};
  for (const auto& c : cases) {
    // The third row holds a null byte, so strlen would stop after 1; its length is forced to 3.
    std::string bytes(c.bytes, c.bytes[0] == '\xff' ? 3 : strlen(c.bytes));
    SCOPED_TRACE(c.bytes);
    _variant_t input = byte_array(bytes);
    BSTR out = nullptr;
    ASSERT_EQ(utility::base64_encode(&input, 0, &out), S_OK);
    EXPECT_EQ(text(out), c.encoded);
    // Decoding empty text fails (see the Base64Empty row), so there is nothing to round-trip.
    if (bytes.empty()) continue;
    _bstr_t encoded(c.encoded);
    _variant_t as_array;
    // Mode -2 gives a byte SAFEARRAY, and cElements is its length.
    ASSERT_EQ(utility::base64_decode(encoded.GetBSTR(), -2, &as_array), S_OK);
    ASSERT_EQ(as_array.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(std::string(static_cast<char*>(as_array.parray->pvData), as_array.parray->rgsabound[0].cElements),
              bytes);
    _variant_t as_bytes;
    // Mode -1 gives a BSTR whose storage holds the raw bytes, so its byte length equals the input
    // size.
    ASSERT_EQ(utility::base64_decode(encoded.GetBSTR(), -1, &as_bytes), S_OK);
    EXPECT_EQ(SysStringByteLen(as_bytes.bstrVal), bytes.size());
    EXPECT_EQ(memcmp(as_bytes.bstrVal, bytes.data(), bytes.size()), 0);
  }
}

TEST(PlixUtility, Base64DecodeAgreesWithOpenSslEncoding) {
  std::mt19937 random(11);
  std::vector<size_t> sizes;
  // Sizes start at 1 because empty input does not decode.
  for (size_t n = 1; n <= 70; ++n) sizes.push_back(n);
  sizes.push_back(1 << 20);
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    // EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminator; for n =
    // 70 that is 96 + 1, within 23 * 4 + 8 = 100.
    std::vector<unsigned char> encoded(n / 3 * 4 + 8);
    int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(n));
    // Each ASCII character is widened to a wchar_t.
    _bstr_t text(std::wstring(encoded.begin(), encoded.begin() + length).c_str());
    _variant_t out;
    ASSERT_EQ(utility::base64_decode(text.GetBSTR(), -2, &out), S_OK);
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(out.parray->rgsabound[0].cElements, n);
    EXPECT_EQ(memcmp(out.parray->pvData, bytes.data(), n), 0);
  }
}

struct DecodeCase {
  const char* name;
  const wchar_t* input;
  bool base64;
  HRESULT hr;
  // Null when the result is not checked.
  const wchar_t* text;  // mode 0 result
};

// "YQ==YWI=" decodes "a" and then "ab", so padding in the middle does not end decoding. "YWJ"
// fails because 3 characters leave a group unfinished. Blanks are skipped anywhere, so " YW\nJj\t"
// reads as "YWJj". The URL rows show that escapes are UTF-8 in either hex case and that '+' is
// refused rather than read as a space.
const DecodeCase kDecodes[] = {
    {"Base64BlanksIgnored", L" YW\nJj\t", true, S_OK, L"abc"},
    {"Base64WrongLength", L"YWJ", true, E_FAIL, nullptr},
    {"Base64Empty", L"", true, E_FAIL, nullptr},
    {"Base64BadCharacter", L"YW*j", true, E_FAIL, nullptr},
    {"Base64PaddingMidwayGoesOn", L"YQ==YWI=", true, S_OK, L"aab"},
    {"Base64BlankAfterWholeGroups", L"YWJjYW Jj", true, S_OK, L"abcabc"},
    {"Base64PaddingAfterWholeGroups", L"YWJjYQ==", true, S_OK, L"abca"},
    {"Base64NonAsciiRefused", L"YWJjYW\x00e9j", true, E_FAIL, nullptr},
    {"Base64BadGroupAfterWholeGroups", L"YWJj*WJj", true, E_FAIL, nullptr},
    {"UrlEscape", L"a%20b%2B", false, S_OK, L"a b+"},
    {"UrlLowerHex", L"%c3%a9", false, S_OK, L"\x00e9"},
    {"UrlPlusRefused", L"a+b", false, E_FAIL, nullptr},
    {"UrlSpaceRefused", L"a b", false, E_FAIL, nullptr},
    {"UrlShortEscape", L"ab%2", false, E_FAIL, nullptr},
    {"UrlNotHex", L"%zz", false, E_FAIL, nullptr},
    {"UrlEmpty", L"", false, S_OK, L""},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTextOrFails) {
  const DecodeCase& c = GetParam();
  _bstr_t input(c.input);
  _variant_t out;
  HRESULT hr = c.base64 ? utility::base64_decode(input.GetBSTR(), 0, &out)
                        : utility::url_decode(input.GetBSTR(), 0, &out);
  EXPECT_EQ(hr, c.hr);
  if (c.text) {
    // A null BSTR reads as empty, so the UrlEmpty row passes either way.
    EXPECT_EQ(std::wstring(out.bstrVal ? out.bstrVal : L""), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Plix, Decode, testing::ValuesIn(kDecodes), row_name);

struct TextCase {
  const char* name;
  // Each member takes a text and returns a new BSTR, which text() frees.
  HRESULT (*member)(BSTR, BSTR*);
  const wchar_t* input;
  const wchar_t* expected;
};

// "&#66;" is decimal and "&#x44;" hex. An upper-case X drops everything from the reference on, a
// reference without ';' stays as written, and blanks and a sign before the digits are allowed.
// Trim also removes U+3000, and html_encode leaves the apostrophe alone.
const TextCase kTexts[] = {
    {"SubmitDecodeDecimal", utility::submit_decode, L"x&#66;y", L"xBy"},
    {"SubmitDecodeHex", utility::submit_decode, L"&#x44;!", L"D!"},
    {"SubmitDecodeUpperXEndsText", utility::submit_decode, L"ab&#X44;cd", L"ab"},
    {"SubmitDecodeWithoutSemicolon", utility::submit_decode, L"a&#66b", L"a&#66b"},
    {"SubmitDecodeBlanksAndSign", utility::submit_decode, L"&# +65;", L"A"},
    {"TrimEnds", utility::trim, L"\t\x3000 a b \r\n", L"a b"},
    {"TrimAllBlank", utility::trim, L" \t ", L""},
    {"HtmlEncode", utility::html_encode, L"<a href=\"x\">&'", L"&lt;a href=&quot;x&quot;&gt;&amp;'"},
    {"HanToZenUnchanged", utility::same_text, L"\xff21bc", L"\xff21bc"},
};

class Text : public testing::TestWithParam<TextCase> {};

TEST_P(Text, Transforms) {
  _bstr_t input(GetParam().input);
  BSTR out = nullptr;
  ASSERT_EQ(GetParam().member(input.GetBSTR(), &out), S_OK);
  EXPECT_EQ(text(out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Plix, Text, testing::ValuesIn(kTexts), row_name);

// Each value is copied into the array with VariantCopy, so the array owns its own copies.
_variant_t variant_array(std::vector<_variant_t> values) {
  _variant_t v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, 0, values.size());
  for (size_t i = 0; i < values.size(); ++i) VariantCopy(&static_cast<VARIANT*>(v.parray->pvData)[i], &values[i]);
  return v;
}

// A match means any needle equals any element when both are compared as text. The number 1 matches
// the text "1", but "apple" does not match "Apple".
TEST(PlixUtility, FindStringComparesAsText) {
  _variant_t hay = variant_array({_variant_t(L"Apple"), _variant_t(1LL)});
  _variant_t needles = variant_array({_variant_t(L"x"), _variant_t(L"1")});
  VARIANT_BOOL found = 0;
  ASSERT_EQ(utility::find_string(&hay, &needles, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);  // the number 1 and the text "1"
  _variant_t lower(L"apple");
  ASSERT_EQ(utility::find_string(&hay, &lower, &found), S_OK);
  EXPECT_EQ(found, VARIANT_FALSE);  // case counts
}

TEST(PlixUtility, MakeKeyAndGuidShapes) {
  _bstr_t set(L"abc");
  BSTR key = nullptr;
  // 40 characters, each taken from the set.
  ASSERT_EQ(utility::make_key(40, set.GetBSTR(), &key), S_OK);
  std::wstring k = text(key);
  EXPECT_EQ(k.size(), 40u);
  EXPECT_EQ(k.find_first_not_of(L"abc"), std::wstring::npos);
  _bstr_t one(L"z");
  // A one-character set can only repeat that character.
  ASSERT_EQ(utility::make_key(3, one.GetBSTR(), &key), S_OK);
  EXPECT_EQ(text(key), L"zzz");
  // A negative length and an empty set are both refused.
  EXPECT_EQ(utility::make_key(-1, set.GetBSTR(), &key), E_INVALIDARG);
  _bstr_t none(L"");
  EXPECT_EQ(utility::make_key(3, none.GetBSTR(), &key), E_INVALIDARG);
  BSTR guid = nullptr;
  // VARIANT_TRUE gives 32 lower-case hex digits with no braces or hyphens.
  ASSERT_EQ(utility::make_guid(VARIANT_TRUE, &guid), S_OK);
  std::wstring compact = text(guid);
  EXPECT_EQ(compact.size(), 32u);
  EXPECT_EQ(compact.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
  // VARIANT_FALSE gives the braced form: 32 digits, four hyphens and two braces make 38.
  ASSERT_EQ(utility::make_guid(VARIANT_FALSE, &guid), S_OK);
  std::wstring full = text(guid);
  EXPECT_EQ(full.size(), 38u);
  EXPECT_EQ(full[0], L'{');
}

}  // namespace
