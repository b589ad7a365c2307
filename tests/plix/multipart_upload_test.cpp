// Multipart uploads: the parser over a request double, the uploaded form and
// its value lists, and the uploaded files with a stream double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/plix/multipart_upload.h"
#include "plix/page_doubles.h"
#include "row_name.h"

namespace {

using namespace plix;
using namespace page_doubles;

// Streams handed out to the parser in order; the test owns them.
std::vector<FakeStream*>* g_streams = nullptr;
// When set to a failure, make_fake_stream returns it before creating anything.
HRESULT g_stream_failure = S_OK;

// The stream maker handed to the parser. Every stream is recorded in g_streams so that the fixture
// can inspect and delete it.
HRESULT make_fake_stream(IStreamObject** out) {
  if (FAILED(g_stream_failure)) return g_stream_failure;
  auto* stream = new FakeStream;
  g_streams->push_back(stream);
  *out = stream;
  return S_OK;
}


// The length is taken from the BSTR, so embedded NULs survive; anything that is not text reads as
// an empty string.
std::wstring text_of(const VARIANT& v) {
  return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"";
}

// One value as a test reads it: a text as it is, a file as
// "file:" FileName2 "|" ContentType "|" content.
std::wstring describe(const VARIANT& value) {
  if (value.vt == VT_BSTR) return text_of(value);
  if (value.vt != VT_DISPATCH || !value.pdispVal) return L"?";
  IFormFile* file = nullptr;
  if (FAILED(value.pdispVal->QueryInterface(IID_IFormFile, reinterpret_cast<void**>(&file)))) return L"?";
  BSTR name = nullptr, type = nullptr;
  file->get_FileName2(&name);
  file->get_ContentType(&type);
  IDispatch* stream = nullptr;
  file->get_Stream(&stream);
  std::wstring out = L"file:" + std::wstring(name) + L"|" + std::wstring(type) + L"|";
  if (stream) {
    // The cast holds only because every stream the parser has was made by make_fake_stream.
    auto* fake = static_cast<FakeStream*>(stream);
    out += std::wstring(fake->bytes.begin(), fake->bytes.end());
    // After the parse a file's stream must sit at position 0 with type 1; anything else is marked
    // in the text.
    if (fake->position != 0 || fake->type != 1) out += L"(stream left wrong)";
    stream->Release();
  }
  SysFreeString(name);
  SysFreeString(type);
  file->Release();
  return out;
}

// The values of one name joined by "/", or "(none)".
std::wstring values_of(IRequestDictionary* form, const wchar_t* name) {
  _variant_t key(name), item;
  if (FAILED(form->get_Item(key, &item))) return L"(failed)";
  // A name with no values is read as an empty variant, not as an error.
  if (item.vt == VT_EMPTY) return L"(none)";
  auto* list = static_cast<IStringList*>(item.pdispVal);
  int32_t count = 0;
  list->get_Count(&count);
  std::wstring out;
  // Value lists are indexed from 1 to Count.
  for (int32_t i = 1; i <= count; ++i) {
    _variant_t index(static_cast<long>(i)), value;
    list->get_Item(index, &value);
    if (i > 1) out += L"/";
    out += describe(value);
  }
  return out;
}

struct UploadCase {
  const char* name;
  std::wstring content_type;  // empty: the request has none
  std::string body;
  HRESULT hr;
  int form_count;  // -1: no form made
  std::vector<std::pair<const wchar_t*, const wchar_t*>> values;
};

// Lets gtest print a failing row by its name.
std::ostream& operator<<(std::ostream& os, const UploadCase& c) { return os << c.name; }

// Declares the boundary XyZ, so parts are delimited by "--XyZ" and the body ends at "--XyZ--".
const wchar_t kType[] = L"multipart/form-data; boundary=XyZ";

// One part: delimiter line, a single Content-Disposition header, a blank line, then the content
// and the CRLF that comes before the next delimiter.
std::string field(const std::string& disposition, const std::string& content) {
  return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n\r\n" + content + "\r\n";
}

const std::string kB254(254, 'b');

// Some traced rows. In "xy1--XyZ--" the two bytes before the delimiter are dropped as if they were
// CRLF, leaving "x". A one-byte "1" leaves "". A 255-character boundary is cut to 254, so the
// 255-character delimiter is never found and the parse gives E_FAIL. The boundary character 0xE9
// keeps seven bits, 0x69, which is 'i', so "--Xi" matches. For filename "a;b.txt" the cut at the
// semicolon leaves the name beginning with a quote and an empty content type.
const UploadCase kUploads[] = {
    {"TwoValuesOfOneName",
     kType,
     field("form-data; name=\"a\"", "1") + field("form-data; name=\"a\"", "2") + "--XyZ--",
     S_OK,
     1,
     {{L"a", L"1/2"}}},
    {"QuotedBoundaryMatchesNothing",
     L"multipart/form-data; boundary=\"XyZ\"",
     field("form-data; name=a", "1") + "--XyZ--",
     E_FAIL,
     0,
     {}},
    {"SpaceBeforeSemicolonHasNoName",
     kType,
     field("form-data ; name=a", "1") + "--XyZ--",
     S_OK,
     0,
     {{L"a", L"(none)"}}},
    {"EmptyFileNameIsText",
     kType,
     field("form-data; name=f; filename=\"\"", "text") + "--XyZ--",
     S_OK,
     1,
     {{L"f", L"text"}}},
    {"QuotesDoNotProtectSemicolons",
     kType,
     field("form-data; name=f; filename=\"a;b.txt\"", "x") + "--XyZ--",
     S_OK,
     1,
     {{L"f", L"file:\"a||x"}}},
    {"HeaderNamesKeepTheirCase",
     kType,
     "--XyZ\r\ncontent-disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--",
     S_OK,
     0,
     {{L"a", L"(none)"}}},
    {"ParameterKeysKeepTheirCase",
     kType,
     field("form-data; name=f; FileName=x.txt", "t") + "--XyZ--",
     S_OK,
     1,
     {{L"f", L"t"}}},
    {"NoFinalDashesKeepsEarlierParts",
     kType,
     field("form-data; name=a", "1") + field("form-data; name=b", "2") + "--XyZ",
     E_FAIL,
     1,
     {{L"a", L"1"}, {L"b", L"(none)"}}},
    {"NotMultipart", L"text/plain", "--XyZ--", S_OK, -1, {}},
    {"PrefixKeepsItsCase", L"Multipart/form-data; boundary=XyZ", "--XyZ--", S_OK, -1, {}},
    {"NoContentType", L"", "--XyZ--", S_OK, -1, {}},
    {"NoBoundary", L"multipart/form-data; charset=utf-8", "--XyZ--", S_OK, -1, {}},
    {"EmptyBoundary", L"multipart/form-data; boundary=", "--XyZ--", S_OK, -1, {}},
    {"NoDelimiter", kType, "nothing here", E_FAIL, 0, {}},
    {"BadEndingAfterFirstDelimiter", kType, "--XyZxx", E_FAIL, 0, {}},
    {"DelimiterAtTheVeryEnd", kType, "--XyZ", E_FAIL, 0, {}},
    {"OnlyTheFinalDelimiter", kType, "--XyZ--", S_OK, 0, {}},
    {"PreambleIgnored",
     kType,
     "preamble\r\n" + field("form-data; name=a", "1") + "--XyZ--",
     S_OK,
     1,
     {{L"a", L"1"}}},
    {"HeadersWithoutLineEnd", kType, "--XyZ\r\nContent-Disposition: form-data; name=a", E_FAIL, 0, {}},
    {"BodyWithoutNextDelimiter", kType, "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1", E_FAIL, 0, {}},
    {"FileWithTypeAndPath",
     kType,
     "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"C:\\dir\\pic.png\"\r\n"
     "Content-Type: image/png; q=1\r\n\r\nP\r\nN\r\n--XyZ--",
     S_OK,
     1,
     {{L"up", L"file:pic.png|image/png|P\r\nN"}}},
    {"TwoBytesBeforeDelimiterDropped",
     kType,
     "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nxy1--XyZ--",
     S_OK,
     1,
     {{L"a", L"x"}}},
    {"ContentShorterThanLineEnd",
     kType,
     "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n1--XyZ--",
     S_OK,
     1,
     {{L"a", L""}}},
    {"InvalidUtf8IsEmpty",
     kType,
     field("form-data; name=a", "ok\xff") + field("form-data; name=b", "caf\xc3\xa9") + "--XyZ--",
     S_OK,
     2,
     {{L"a", L""}, {L"b", L"caf\x00e9"}}},
    {"SupplementaryCharactersAsSurrogatePairs",
     kType,
     field("form-data; name=\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80") + "--XyZ--",
     S_OK,
     1,
     {{L"\xD83D\xDE00", L"a\xD83D\xDE00"}}},
    {"TextStopsAtNul",
     kType,
     field("form-data; name=a", std::string("x\0y", 3)) + "--XyZ--",
     S_OK,
     1,
     {{L"a", L"x"}}},
    {"ParametersOfAllLinesShared",
     kType,
     "--XyZ\r\nX-Extra: v; name=b\r\nContent-Disposition: form-data\r\n\r\n1\r\n--XyZ--",
     S_OK,
     1,
     {{L"b", L"1"}}},
    {"LineWithoutColonIgnored",
     kType,
     "--XyZ\r\njunk\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--",
     S_OK,
     1,
     {{L"a", L"1"}}},
    {"PieceWithoutEqualsEndsParameters",
     kType,
     field("form-data; flag; name=a", "1") + "--XyZ--",
     S_OK,
     1,
     {{L"", L"1"}, {L"a", L"(none)"}}},
    {"MissingNameIsEmptyName", kType, field("form-data", "1") + "--XyZ--", S_OK, 1, {{L"", L"1"}}},
    {"Boundary254",
     L"multipart/form-data; boundary=" + std::wstring(254, L'b'),
     "--" + kB254 + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" + kB254 + "--",
     S_OK,
     1,
     {{L"a", L"1"}}},
    {"Boundary255IsCut",
     L"multipart/form-data; boundary=" + std::wstring(255, L'b'),
     "--" + kB254 + "b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" + kB254 + "b--",
     E_FAIL,
     0,
     {}},
    {"BoundaryCharactersCutToSevenBits",
     L"multipart/form-data; boundary=X\x00e9",
     "--Xi\r\n" + std::string("Content-Disposition: form-data; name=a\r\n\r\n1\r\n--Xi--"),
     S_OK,
     1,
     {{L"a", L"1"}}},
};

// SetUp points g_streams at this test's vector. TearDown checks that every stream's references
// reached 0 before deleting it, and resets the failure code so it cannot carry over into the next
// row.
class Upload : public testing::TestWithParam<UploadCase> {
protected:
  void SetUp() override { g_streams = &streams_; }
  void TearDown() override {
    for (FakeStream* s : streams_) {
      EXPECT_EQ(s->refs, 0) << "stream references left";
      delete s;
    }
    g_streams = nullptr;
    g_stream_failure = S_OK;
  }
  std::vector<FakeStream*> streams_;
};

TEST_P(Upload, ParsesAsTheRulesSay) {
  const UploadCase& c = GetParam();
  FakeRequest request;
  // An empty content type in a row means the request carries no header at all.
  request.variables.content_type = c.content_type.empty() ? nullptr : c.content_type.c_str();
  request.body = c.body;
  IRequestDictionary* form = nullptr;
  EXPECT_EQ(ParseMultipartUpload(&request, &form, make_fake_stream), c.hr);
  // A negative form_count marks rows that are not multipart; the parser must leave the form null.
  if (c.form_count < 0) {
    EXPECT_EQ(form, nullptr);
  } else {
    ASSERT_NE(form, nullptr);
    int32_t count = -1;
    form->get_Count(&count);
    EXPECT_EQ(count, c.form_count);
    for (const auto& [name, expected] : c.values) {
      SCOPED_TRACE(std::string(name, name + wcslen(name)));
      EXPECT_EQ(values_of(form, name), expected);
    }
    form->Release();
  }
  // The request and its variables are back to one reference, so the parser released everything it
  // took from them.
  EXPECT_EQ(request.refs, 1);
  EXPECT_EQ(request.variables.refs, 1);
}

INSTANTIATE_TEST_SUITE_P(Plix, Upload, testing::ValuesIn(kUploads), row_name);

// Like Upload, but deletes the streams without checking their counts.
class UploadFixture : public testing::Test {
protected:
  void SetUp() override { g_streams = &streams_; }
  void TearDown() override {
    for (FakeStream* s : streams_) delete s;
    g_streams = nullptr;
    g_stream_failure = S_OK;
  }
  // Always sends kType. The form is returned even when the result differs from what was expected,
  // so the caller still releases it.
  IRequestDictionary* parse(const std::string& body, HRESULT expected = S_OK) {
    request_.variables.content_type = kType;
    request_.body = body;
    IRequestDictionary* form = nullptr;
    EXPECT_EQ(ParseMultipartUpload(&request_, &form, make_fake_stream), expected);
    return form;
  }
  std::vector<FakeStream*> streams_;
  FakeRequest request_;
};

TEST_F(UploadFixture, ValueListReadsOneValueOrAllJoined) {
  IRequestDictionary* form = parse(field("form-data; name=a", "1") + field("form-data; name=a", "") +
                                   field("form-data; name=a", "2") + field("form-data; name=one", "x") + "--XyZ--");
  ASSERT_NE(form, nullptr);
  _variant_t key(L"a"), item;
  ASSERT_EQ(form->get_Item(key, &item), S_OK);
  ASSERT_EQ(item.vt, VT_DISPATCH);
  IStringList* list = nullptr;
  ASSERT_EQ(item.pdispVal->QueryInterface(IID_IStringList, reinterpret_cast<void**>(&list)), S_OK);
  form->Release();  // the list keeps the form alive

  struct Read {
    const char* name;
    VARIANT index;
    HRESULT hr;
    const wchar_t* text;
  };
  VARIANT missing, zero, two, four, word;
  // A VT_ERROR with DISP_E_PARAMNOTFOUND is how an omitted optional argument arrives; with it,
  // Item joins all the values.
  VariantInit(&missing), missing.vt = VT_ERROR, missing.scode = DISP_E_PARAMNOTFOUND;
  VariantInit(&zero), zero.vt = VT_I8, zero.llVal = 0;
  // Index 3 reads the third value of "a", which is "2".
  VariantInit(&two), two.vt = VT_I8, two.llVal = 3;
  VariantInit(&four), four.vt = VT_I8, four.llVal = 4;
  VariantInit(&word), word.vt = VT_BSTR, word.bstrVal = SysAllocString(L"two");
  _variant_t unused;
  // The expected failure comes from VariantChangeType itself, so the test checks only that
  // get_Item hands back the conversion's own code.
  const HRESULT not_a_number = VariantChangeType(&unused, &word, 0, VT_I4);  // handed back as it is
  ASSERT_TRUE(FAILED(not_a_number));
  // All values are joined with ", ", the empty middle one included, giving "1, , 2".
  const Read reads[] = {{"NoIndexJoinsAll", missing, S_OK, L"1, , 2"},
                        {"IndexThree", two, S_OK, L"2"},
                        {"IndexZero", zero, DISP_E_BADINDEX, nullptr},
                        {"CountPlusOne", four, DISP_E_BADINDEX, nullptr},
                        {"IndexNotANumber", word, not_a_number, nullptr}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    _variant_t value;
    EXPECT_EQ(list->get_Item(r.index, &value), r.hr);
    if (r.text) {
      EXPECT_EQ(text_of(value), r.text);
    }
  }
  VariantClear(&word);
  int32_t count = 0;
  EXPECT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  IUnknown* e = nullptr;
  EXPECT_EQ(list->get__NewEnum(&e), E_NOTIMPL);

  // Through IDispatch: DISPID 0 calls Item, with or without an index; no names.
  VARIANT args[1];
  VariantInit(&args[0]);
  args[0].vt = VT_I8, args[0].llVal = 1;
  DISPPARAMS one = {args, nullptr, 1, 0}, none = {nullptr, nullptr, 0, 0};
  _variant_t first, joined;
  EXPECT_EQ(list->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one, &first, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(text_of(first), L"1");
  EXPECT_EQ(list->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &joined, nullptr, nullptr), S_OK);
  EXPECT_EQ(text_of(joined), L"1, , 2");
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Item")};
  // The list resolves no names, Item included, and any other DISPID is refused as a missing
  // member.
  EXPECT_EQ(list->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(list->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  list->Release();
}

TEST_F(UploadFixture, FormAnswersItsOwnInterfaceAndDispatchByDefaultMember) {
  IRequestDictionary* form = parse(field("form-data; name=one", "x") + "--XyZ--");
  ASSERT_NE(form, nullptr);
  const struct {
    const char* name;
    const IID* iid;
    HRESULT hr;
  } asks[] = {{"Own", &IID_IRequestDictionary, S_OK},
              {"Dispatch", &IID_IDispatch, S_OK},
              {"Unknown", &IID_IUnknown, S_OK},
              {"Published", &IID_IRequestDictionary_Published, E_NOINTERFACE}};
  for (const auto& a : asks) {
    SCOPED_TRACE(a.name);
    IUnknown* p = nullptr;
    EXPECT_EQ(form->QueryInterface(*a.iid, reinterpret_cast<void**>(&p)), a.hr);
    if (p) p->Release();
  }
  VARIANT args[1];
  VariantInit(&args[0]);
  args[0].vt = VT_BSTR, args[0].bstrVal = SysAllocString(L"one");
  VARIANT by_ref;  // a script variable: followed to its value
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_VARIANT, by_ref.pvarVal = &args[0];
  DISPPARAMS params = {&by_ref, nullptr, 1, 0};
  _variant_t item;
  EXPECT_EQ(form->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &item, nullptr, nullptr), S_OK);
  EXPECT_EQ(item.vt, VT_DISPATCH);
  // Only args[0] owns the BSTR; by_ref just points to it and is not cleared.
  VariantClear(&args[0]);
  _variant_t unknown(L"nobody"), nothing;
  // An unknown key is not an error: it succeeds with an empty variant.
  EXPECT_EQ(form->get_Item(unknown, &nothing), S_OK);
  EXPECT_EQ(nothing.vt, VT_EMPTY);
  VARIANT key_ignored;
  VariantInit(&key_ignored);
  EXPECT_EQ(form->get_Key(key_ignored, &nothing), E_NOTIMPL);
  form->Release();
}

TEST_F(UploadFixture, FileKeepsItsStreamAtTheStartAndOneWritePerByte) {
  // The content includes a NUL and "--X", a partial delimiter, and both must stay part of the
  // file.
  IRequestDictionary* form = parse(
      "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"dir/a.bin\"\r\n\r\n" +
      std::string("\0\x01\x02--X", 6) + "\r\n--XyZ--");
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(streams_.size(), 1u);
  EXPECT_EQ(streams_[0]->bytes, std::string("\0\x01\x02--X", 6));
  // Six bytes took six writes: the parser writes the file one byte at a time.
  EXPECT_EQ(streams_[0]->writes, 6);
  EXPECT_EQ(streams_[0]->position, 0);
  _variant_t key(L"f"), item, value;
  form->get_Item(key, &item);
  VARIANT missing;
  // With the index left out, a name holding a single value gives back that value itself, here the
  // file object, rather than joined text.
  VariantInit(&missing), missing.vt = VT_ERROR;
  ASSERT_EQ(static_cast<IStringList*>(item.pdispVal)->get_Item(missing, &value), S_OK);
  ASSERT_EQ(value.vt, VT_DISPATCH);  // the one value itself: the file object
  IFormFile* file = nullptr;
  ASSERT_EQ(value.pdispVal->QueryInterface(IID_IFormFile, reinterpret_cast<void**>(&file)), S_OK);
  struct Name {
    const char* name;
    HRESULT (IFormFile::*member)(BSTR*);
    const wchar_t* expected;
  } names[] = {{"FileName", &IFormFile::get_FileName, L"dir/a.bin"},
               {"FileName2", &IFormFile::get_FileName2, L"a.bin"},
               {"ContentType", &IFormFile::get_ContentType, L""}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    BSTR out = nullptr;
    EXPECT_EQ((file->*n.member)(&out), S_OK);
    EXPECT_EQ(std::wstring(out ? out : L""), n.expected);
    SysFreeString(out);
    // A null out-pointer is refused with E_INVALIDARG by every name getter.
    EXPECT_EQ((file->*n.member)(nullptr), E_INVALIDARG);
  }
  // Through the type information, as scripts read it.
  DISPID id = 0;
  // Lowercase "filename2" resolves through the type information.
  LPOLESTR member[] = {const_cast<LPOLESTR>(L"filename2")};
  ASSERT_EQ(file->GetIDsOfNames(IID_NULL, member, 1, 0, &id), S_OK);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  _variant_t short_name;
  EXPECT_EQ(file->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &short_name, nullptr, nullptr), S_OK);
  EXPECT_EQ(text_of(short_name), L"a.bin");
  file->Release();
  form->Release();
}

// Rows show the cut is made after the last backslash when there is one, so "a/b\c/d.png" gives
// "c/d.png". Slashes count only when there is no backslash, and a name ending in a separator gives
// "".
TEST_F(UploadFixture, FileNameTwoCutsAtTheLastSeparatorOfEitherKind) {
  const struct {
    const char* name;
    const char* sent;
    const wchar_t* expected;
  } cases[] = {{"WindowsPath", "C:\\dir\\pic.png", L"pic.png"},
               {"SlashPath", "dir/pic.png", L"pic.png"},
               {"BackslashWins", "a/b\\c/d.png", L"c/d.png"},
               {"NoFolder", "pic.png", L"pic.png"},
               {"EndsWithSeparator", "dir/", L""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IRequestDictionary* form = parse(field(std::string("form-data; name=f; filename=\"") + c.sent + "\"", "x") +
                                     "--XyZ--");
    ASSERT_NE(form, nullptr);
    std::wstring v = values_of(form, L"f");
    EXPECT_EQ(v.substr(0, v.find(L'|')), std::wstring(L"file:") + c.expected);
    form->Release();
  }
}

// The first parse fails making the file's stream. The result is that failure, "a" is kept, and
// neither the file nor the later "b" is added.
TEST_F(UploadFixture, StreamFailuresEndTheParseAndKeepEarlierFields) {
  const std::string body = field("form-data; name=a", "1") + field("form-data; name=f; filename=x", "data") +
                           field("form-data; name=b", "2") + "--XyZ--";
  g_stream_failure = E_OUTOFMEMORY;  // no stream component
  IRequestDictionary* form = parse(body, E_OUTOFMEMORY);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(values_of(form, L"a"), L"1");
  EXPECT_EQ(values_of(form, L"f"), L"(none)");
  EXPECT_EQ(values_of(form, L"b"), L"(none)");
  form->Release();

  g_stream_failure = S_OK;
  // Reset so the check at the end counts only the reads that follow.
  request_.reads = 0;
  // Every stream made here fails its writes, and that write failure becomes the parse result.
  struct FailingWrites {
    static HRESULT make(IStreamObject** out) {
      HRESULT hr = make_fake_stream(out);
      static_cast<FakeStream*>(*out)->write_result = E_ACCESSDENIED;
      return hr;
    }
  };
  request_.variables.content_type = kType;
  form = nullptr;
  EXPECT_EQ(ParseMultipartUpload(&request_, &form, FailingWrites::make), E_ACCESSDENIED);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(values_of(form, L"a"), L"1");
  EXPECT_EQ(values_of(form, L"f"), L"(none)");
  // A second process cycle keeps the form: the body is not read again.
  IRequestDictionary* kept = form;
  // Handed a form that already exists, the parser returns S_OK and keeps it; the body has been
  // read only once in total.
  EXPECT_EQ(ParseMultipartUpload(&request_, &form, FailingWrites::make), S_OK);
  EXPECT_EQ(form, kept);
  EXPECT_EQ(request_.reads, 1);
  form->Release();
}

// Only E_FAIL with the count zeroed reports the size, as total followed by "B". Other failures
// report "Upload failed.", and a read that returns text instead of bytes succeeds with no form.
TEST_F(UploadFixture, BodyReadFailuresAndOtherResults) {
  const struct {
    const char* name;
    HRESULT read_result;
    bool zeroes_count;
    long total;
    HRESULT hr;
    const wchar_t* message;
  } cases[] = {
      {"TooLarge", E_FAIL, true, 5000, E_FAIL, L"Upload size exceeds maximum limit.[5000B]"},
      {"FailedKeepingCount", E_FAIL, false, 5000, E_FAIL, L"Upload failed."},
      {"OtherFailure", E_OUTOFMEMORY, true, 5000, E_FAIL, L"Upload failed."},
      {"NotBytes", S_OK, false, -1, S_OK, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRequest request;
    request.variables.content_type = kType;
    request.body = "--XyZ--";
    request.read_result = c.read_result;
    request.read_zeroes_count = c.zeroes_count;
    request.read_gives_text = c.read_result == S_OK;
    request.total = c.total;
    // Cleared so a message left by an earlier row cannot match.
    last_reported_error() = {};
    IRequestDictionary* form = nullptr;
    EXPECT_EQ(ParseMultipartUpload(&request, &form, make_fake_stream), c.hr);
    EXPECT_EQ(form, nullptr);
    if (c.message) {
      EXPECT_EQ(last_reported_error().source, L"Plix");
      EXPECT_EQ(last_reported_error().description, c.message);
    }
  }
}

TEST_F(UploadFixture, BodyCutAtEveryOffsetNeverReadsPastIt) {
  const std::string whole = field("form-data; name=\"a\"", "text") +
                            "--XyZ\r\nContent-Disposition: form-data; name=f; filename=\"p.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n\x01\x02\x03\r\n--XyZ--";
  // Every prefix of the body is parsed, from empty to whole; only the whole body succeeds.
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    // An exact copy on the heap, so a read past the cut is caught.
    IRequestDictionary* form = parse(whole.substr(0, n), n == whole.size() ? S_OK : E_FAIL);
    if (form) form->Release();
  }
}

}  // namespace
