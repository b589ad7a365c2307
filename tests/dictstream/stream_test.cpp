// The stream component in the orders its callers use, its files, and its
// character sets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dictstream/components.h"

namespace {

namespace fs = std::filesystem;

// Fixture giving each test a freshly opened stream and its own temporary folder; TearDown releases
// the stream and deletes the folder with everything the test wrote into it.
class Stream : public testing::Test {
protected:
  void SetUp() override {
    s = create_component<IStreamObject>(CLSID_StreamObject, IID_IStreamObject);
    ASSERT_NE(s, nullptr);
    // A VT_ERROR variant is the usual COM form of an omitted optional argument; opening with it
    // leaves the stream empty, as OpenEmptiesAndLoadReplaces checks, so every test starts from
    // that open, empty state.
    VARIANT none;
    VariantInit(&none);
    none.vt = VT_ERROR;
    ASSERT_EQ(s->Open(none, 0, -1, nullptr, nullptr), S_OK);
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/stream_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    s->Release();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  HRESULT charset(const wchar_t* name) {
    _bstr_t b(name);
    return s->put_Charset(b.GetBSTR());
  }
  HRESULT write_text(const std::wstring& t) {
    _bstr_t b(t.c_str(), static_cast<unsigned>(t.size()));
    return s->WriteText(b.GetBSTR(), 0);
  }
  // ReadText(-1) reads from the current position to the end, so callers wanting the whole stream
  // set Position to 0 first; a null BSTR becomes an empty string, and the BSTR is freed whatever
  // HRESULT came back.
  HRESULT read_all(std::wstring& out) {
    BSTR t = nullptr;
    HRESULT hr = s->ReadText(-1, &t);
    out.assign(t ? t : L"", SysStringLen(t));
    SysFreeString(t);
    return hr;
  }
  HRESULT load(const fs::path& p) {
    _bstr_t b(p.c_str());
    return s->LoadFromFile(b.GetBSTR());
  }
  // The temporary ofstream is closed at the end of the statement, so the bytes are on disk before
  // any load that follows.
  void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // Seeks to 0 and copies every byte of the VT_UI1 array that Read returns; it leaves the position
  // at the end, so a text read afterwards must seek back first.
  std::vector<unsigned char> all_bytes() {
    s->put_Position(0);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(s->Read(-1, &v), S_OK);
    const auto* p = static_cast<const unsigned char*>(v.parray->pvData);
    std::vector<unsigned char> out(p, p + v.parray->rgsabound[0].cElements);
    VariantClear(&v);
    return out;
  }

  // Created in SetUp and released in TearDown, so one object serves the whole test.
  IStreamObject* s = nullptr;
  fs::path folder;
};

// A UTF-8 file with a leading byte-order mark: é is decoded from its two bytes, and after a whole
// read the position equals the size.
TEST_F(Stream, ReadingAFile) {
  write_file(folder / "t.txt", "\xEF\xBB\xBFhello \xC3\xA9");
  ASSERT_EQ(charset(L"utf-8"), S_OK);
  ASSERT_EQ(load(folder / "t.txt"), S_OK);
  std::wstring text;
  ASSERT_EQ(read_all(text), S_OK);
  EXPECT_EQ(text, L"hello \x00e9");  // the byte-order mark is not text
  LONGLONG position = 0, size = 0;
  s->get_Position(&position);
  s->get_Size(&size);
  EXPECT_EQ(position, size);
}

// Two writes must both be visible to a read from 0, and a write after that read lands where the
// read ended, which is the end.
TEST_F(Stream, OutputBufferFlushesEverythingWrittenSoFar) {
  EXPECT_EQ(write_text(L"ab"), S_OK);
  EXPECT_EQ(write_text(L"\x20ac"), S_OK);
  std::wstring text;
  ASSERT_EQ(s->put_Position(0), S_OK);
  ASSERT_EQ(read_all(text), S_OK);
  EXPECT_EQ(text, L"ab\x20ac");
  EXPECT_EQ(write_text(L"c"), S_OK);  // appends after the text read
  ASSERT_EQ(s->put_Position(0), S_OK);
  ASSERT_EQ(read_all(text), S_OK);
  EXPECT_EQ(text,
            L"ab\x20ac"
            L"c");
}

// In Type 1 bytes go in through Write; each byte comes in its own array passed by reference and is
// destroyed right after Write, so the stream must hold its own copy, and 0x00 and 0xFF must come
// back unchanged.
TEST_F(Stream, UploadedFileOneByteAtATime) {
  ASSERT_EQ(s->put_Type(1), S_OK);
  const unsigned char content[] = {0x00, 0xFF, 0x41};
  for (unsigned char b : content) {
    SAFEARRAY* one = SafeArrayCreateVector(VT_UI1, 0, 1);
    static_cast<unsigned char*>(one->pvData)[0] = b;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byref.pparray = &one;
    ASSERT_EQ(s->Write(byref), S_OK);
    SafeArrayDestroy(one);
  }
  ASSERT_EQ(s->put_Position(0), S_OK);
  EXPECT_EQ(all_bytes(), std::vector<unsigned char>(content, content + 3));
  // Only the variant's tag is set; the refusal expected here comes from the variant type.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  EXPECT_EQ(s->Write(text), DISP_E_TYPEMISMATCH);
}

// LoadFromFile replaces "old" rather than appending and resets the position; position and size
// start nonzero so the checks prove the getters wrote them, and a second Open empties the stream.
TEST_F(Stream, OpenEmptiesAndLoadReplaces) {
  write_text(L"old");
  write_file(folder / "new.txt", "new");
  ASSERT_EQ(load(folder / "new.txt"), S_OK);
  LONGLONG position = 5;
  s->get_Position(&position);
  EXPECT_EQ(position, 0);
  std::wstring text;
  read_all(text);
  EXPECT_EQ(text, L"new");
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_ERROR;
  ASSERT_EQ(s->Open(none, 0, -1, nullptr, nullptr), S_OK);
  LONGLONG size = 1;
  s->get_Size(&size);
  EXPECT_EQ(size, 0);
}

// Each refused path must return E_FAIL and leave the earlier content untouched, which the final
// read of "kept" checks.
TEST_F(Stream, LoadFromFileRefusesWhatIsNotARegularFile) {
  write_text(L"kept");
  fs::create_directory(folder / "dir");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  for (const char* name : {"dir", "fifo", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load(folder / name), E_FAIL);  // a FIFO without a writer must not block
  }
  s->put_Position(0);
  std::wstring text;
  read_all(text);
  EXPECT_EQ(text, L"kept");
}

// One round trip: name labels the trace, charset is spelled as a page would give it, text is what
// is written and bytes is the exact encoded output expected.
struct CharsetCase {
  const char* name;
  const wchar_t* charset;
  std::wstring text;
  std::vector<unsigned char> bytes;
};

// Each case reopens the stream so bytes from the previous case are gone; the UTF-16LE case expects
// no byte-order mark, mixed spellings show names match regardless of case, and "latin1" and bare
// "utf-16" are refused.
TEST_F(Stream, CharsetRoundTrips) {
  const CharsetCase cases[] = {
      {"Utf8", L"UTF-8", L"a\x00e9\x20ac\x1F600", {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
      {"Utf8SurrogatePairIsOneCharacter", L"utf-8", L"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},
      {"Latin1", L"ISO-8859-1", L"a\x00e9\x00ff", {'a', 0xE9, 0xFF}},
      {"Utf16le", L"utf-16LE", L"a\x20ac\x1F600", {'a', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT none;
    VariantInit(&none);
    none.vt = VT_ERROR;
    s->Open(none, 0, -1, nullptr, nullptr);
    ASSERT_EQ(charset(c.charset), S_OK);
    ASSERT_EQ(write_text(c.text), S_OK);
    EXPECT_EQ(all_bytes(), c.bytes);
    s->put_Position(0);
    std::wstring back;
    ASSERT_EQ(read_all(back), S_OK);
    // Read back, a character above U+FFFF is its surrogate pair, as a
    // page's own text holds it.
    std::wstring paired;
    // wchar_t holds a whole code point here, so L"\x1F600" is one character; it splits as UTF-16
    // does: 0x1F600-0x10000=0xF600, high 0xD800+(0xF600>>10)=0xD83D, low
    // 0xDC00+(0xF600&0x3FF)=0xDE00.
    for (wchar_t ch : c.text) {
      const uint32_t cp = static_cast<uint32_t>(ch);
      if (cp > 0xFFFF) {
        paired.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
        paired.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        paired.push_back(ch);
      }
    }
    EXPECT_EQ(back, paired);
  }
  EXPECT_EQ(charset(L"latin1"), E_INVALIDARG);
  EXPECT_EQ(charset(L"utf-16"), E_INVALIDARG);
}

// Each input is ill-formed for the default charset, which ScriptMembers shows is UTF-8: the read
// must fail as a whole, give no partial text and leave the position at 0.
TEST_F(Stream, InvalidBytesFailTheTextRead) {
  const std::string invalid[] = {"ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "x\xFFy"};
  for (const std::string& bytes : invalid) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    write_file(folder / "bad.txt", bytes);
    ASSERT_EQ(load(folder / "bad.txt"), S_OK);
    std::wstring text;
    EXPECT_EQ(read_all(text), E_FAIL);
    LONGLONG position = -1;
    s->get_Position(&position);
    EXPECT_EQ(position, 0);  // nothing was read
  }
  // Latin-1 reads every byte.
  ASSERT_EQ(charset(L"iso-8859-1"), S_OK);
  // The stream still holds the last input, "x\xFFy", because the failed read left the position at
  // 0, so this check depends on that input being last in the array.
  std::wstring text;
  EXPECT_EQ(read_all(text), S_OK);
  EXPECT_EQ(text, L"x\x00ffy");
}

// Drives members by name through invoke, the way a page script reaches them, instead of through
// the interface methods.
TEST_F(Stream, ScriptMembers) {
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(invoke(s, L"WriteText", DISPATCH_METHOD, {_variant_t(L"hello")}, nullptr), S_OK);
  EXPECT_EQ(invoke(s, L"Size", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.llVal, 5);
  EXPECT_EQ(invoke(s, L"Position", DISPATCH_PROPERTYPUT, {_variant_t(1)}, nullptr), S_OK);
  // From position 1, three characters "ell" leave the position at 4, so Read with no count returns
  // the one remaining byte.
  EXPECT_EQ(invoke(s, L"ReadText", DISPATCH_METHOD, {_variant_t(3)}, &r), S_OK);
  EXPECT_EQ(std::wstring(r.bstrVal), L"ell");
  VariantClear(&r);
  EXPECT_EQ(invoke(s, L"Read", DISPATCH_METHOD, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.parray->rgsabound[0].cElements, 1u);  // the rest after the position
  VariantClear(&r);
  EXPECT_EQ(invoke(s, L"Type", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  // A new stream reports Type 2 and Charset "UTF-8".
  EXPECT_EQ(r.llVal, 2);
  EXPECT_EQ(invoke(s, L"Charset", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(std::wstring(r.bstrVal), L"UTF-8");
  VariantClear(&r);

  fs::path out = folder / "saved.txt";
  _variant_t path(out.c_str());
  EXPECT_EQ(invoke(s, L"SaveToFile", DISPATCH_METHOD, {path}, nullptr), S_OK);
  EXPECT_EQ(invoke(s, L"SaveToFile", DISPATCH_METHOD, {path}, nullptr), E_FAIL);  // exists, no overwrite
  // The earlier Read left the position at the end, so "!" is appended; SaveToFile with option 2
  // then succeeds over the existing file.
  EXPECT_EQ(invoke(s, L"WriteText", DISPATCH_METHOD, {_variant_t(L"!")}, nullptr), S_OK);
  EXPECT_EQ(invoke(s, L"SaveToFile", DISPATCH_METHOD, {path, _variant_t(2)}, nullptr), S_OK);
  std::ifstream in(out, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "hello!");
  // What classic pages call besides: a file read back whole, from the start.
  EXPECT_EQ(invoke(s, L"LoadFromFile", DISPATCH_METHOD, {path}, nullptr), S_OK);
  EXPECT_EQ(invoke(s, L"Position", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.llVal, 0);
  EXPECT_EQ(invoke(s, L"ReadText", DISPATCH_METHOD, {}, &r), S_OK);
  EXPECT_EQ(std::wstring(r.bstrVal), L"hello!");
  VariantClear(&r);
  EXPECT_EQ(invoke(s, L"EOS", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  // EOS is -1, the VARIANT_TRUE value, once the whole text has been read.
  EXPECT_EQ(r.llVal, -1);
  _variant_t missing((folder / "missing.txt").c_str());
  EXPECT_EQ(invoke(s, L"LoadFromFile", DISPATCH_METHOD, {missing}, nullptr), E_FAIL);
  // State stays 1 after the failed load, so a failed LoadFromFile does not close the stream.
  EXPECT_EQ(invoke(s, L"State", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.llVal, 1);
}

}  // namespace
