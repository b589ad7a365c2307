/*
 * Tests the helpers of dispatch_toolkit. ScriptArgs reads DISPPARAMS in script order and follows
 * variable references. Other helpers convert VARIANTs to 64-bit numbers and UTF-8 text and write
 * results as VT_I4 or BSTR. The rest check for objects, fill an EXCEPINFO, look names up in tables
 * without regard to ASCII case, and turn C++ exceptions into HRESULTs with com_guard. Arguments
 * come from test::Args, which stores them reversed as a caller does, so the tests exercise the
 * same layout the dispatch objects receive.
 */
#include "objects/dispatch_toolkit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dispatch_test_support.h"

namespace ombrisa {
namespace {

// Args stores the three arguments reversed, and ScriptArgs indexes back so that raw(0) is the
// first one written and raw_last the last. With three arguments, require(3) passes and require(4)
// gives DISP_E_BADPARAMCOUNT.
TEST(ScriptArgs, ReadsTheReversedArrayInScriptOrder) {
  test::Args args{_variant_t(L"first"), _variant_t(2LL), _variant_t(L"third")};
  ScriptArgs a(args.params());
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(std::wstring(a.raw(0)->bstrVal), L"first");
  EXPECT_EQ(a.raw(1)->llVal, 2);
  EXPECT_EQ(a.raw_last(), a.raw(2));
  EXPECT_EQ(a.require(3), S_OK);
  EXPECT_EQ(a.require(4), DISP_E_BADPARAMCOUNT);

  // A null DISPPARAMS counts as no arguments, and a nonzero count with a null array counts as not
  // given.
  EXPECT_EQ(ScriptArgs(nullptr).count(), 0u);
  DISPPARAMS no_array = {nullptr, nullptr, 2, 0};
  EXPECT_FALSE(ScriptArgs(&no_array).given());
}

// The vector holds kMaxReferenceDepth + 1 references ending in an I8 of 5. From chain[1] there are
// exactly kMaxReferenceDepth references to follow, which is accepted. From chain[0] there is one
// more, which is refused.
TEST(ScriptArgs, FollowsReferenceChainsUpToTheLimit) {
  std::vector<VARIANT> chain(kMaxReferenceDepth + 2);
  VariantInit(&chain.back());
  chain.back().vt = VT_I8;
  chain.back().llVal = 5;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].vt = VT_BYREF | VT_VARIANT;
    chain[i].pvarVal = &chain[i + 1];
  }
  // kMaxReferenceDepth references are followed; one more is refused.
  const VARIANT* out = nullptr;
  EXPECT_EQ(ScriptArgs::value_of(&chain[1], out), S_OK);
  EXPECT_EQ(out->llVal, 5);
  EXPECT_EQ(ScriptArgs::value_of(&chain[0], out), DISP_E_TYPEMISMATCH);

  VARIANT null_ref;
  null_ref.vt = VT_BYREF | VT_VARIANT;
  null_ref.pvarVal = nullptr;
  // A reference to a null VARIANT is a type mismatch both for value_of and for variant_to_utf8.
  EXPECT_EQ(ScriptArgs::value_of(&null_ref, out), DISP_E_TYPEMISMATCH);
  std::string text;
  EXPECT_EQ(variant_to_utf8(&null_ref, text), DISP_E_TYPEMISMATCH);
}

// variant_to_int64 accepts integers of any width and decimal text but refuses every double, even
// 1.0. variant_to_whole_number rounds floats half to even (24.5 to 24, 25.5 to 26, -2.5 to -2). It
// reports DISP_E_OVERFLOW past 64 bits.
TEST(Conversions, NumbersFillSixtyFourBitsAndTextsComeFromAnyValue) {
  // An index takes whole numbers only (a double given to a collection is a
  // name); a property taking a whole number rounds a fraction.
  struct Row {
    const char* name;
    HRESULT (*convert)(const VARIANT*, int64_t&);
    _variant_t value;
    HRESULT hr;
    int64_t number;
  } rows[] = {
      {"big integer", variant_to_int64, _variant_t(5000000000LL), S_OK, 5000000000LL},
      {"integer", variant_to_int64, _variant_t(short(-30)), S_OK, -30},
      {"byte", variant_to_int64, _variant_t(static_cast<unsigned char>(200)), S_OK, 200},
      {"decimal text", variant_to_int64, _variant_t(L"42"), S_OK, 42},
      {"not a number", variant_to_int64, _variant_t(L"4x"), E_INVALIDARG, 0},
      {"fraction as an index", variant_to_int64, _variant_t(1.0), E_INVALIDARG, 0},
      {"fraction rounds up", variant_to_whole_number, _variant_t(25.7), S_OK, 26},
      {"half rounds to even, down", variant_to_whole_number, _variant_t(24.5), S_OK, 24},
      {"half rounds to even, up", variant_to_whole_number, _variant_t(25.5), S_OK, 26},
      {"negative half", variant_to_whole_number, _variant_t(-2.5), S_OK, -2},
      {"single", variant_to_whole_number, _variant_t(1.5f), S_OK, 2},
      {"fraction beyond 64 bits", variant_to_whole_number, _variant_t(1e20), DISP_E_OVERFLOW, 0},
      {"whole number for a property", variant_to_whole_number, _variant_t(short(30)), S_OK, 30},
      {"decimal text for a property", variant_to_whole_number, _variant_t(L"42"), S_OK, 42},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int64_t n = 0;
    EXPECT_EQ(row.convert(&row.value, n), row.hr);
    // The number is compared only for rows that expect success.
    if (SUCCEEDED(row.hr)) {
      EXPECT_EQ(n, row.number);
    }
  }
  // A null BSTR converts to empty text, replacing what the string held. Non-text values such as 12
  // convert to their decimal text.
  std::string text = "unchanged";
  _variant_t null_text;
  null_text.vt = VT_BSTR;
  null_text.bstrVal = nullptr;
  EXPECT_EQ(variant_to_utf8(&null_text, text), S_OK);
  EXPECT_EQ(text, "");
  _variant_t wide(L"caf\u00e9");
  EXPECT_EQ(variant_to_utf8(&wide, text), S_OK);
  EXPECT_EQ(text, "caf\xc3\xa9");
  _variant_t number(12LL);
  EXPECT_EQ(variant_to_utf8(&number, text), S_OK);
  EXPECT_EQ(text, "12");
}

// llVal is preset to -1 so the check shows what set_i4 writes. The type is VT_I4, yet reading
// llVal gives back 0x100000000, so all 64 bits are stored.
TEST(Results, VtI4CarriesTheWholeValueAndTextsKeepNuls) {
  VARIANT v;
  VariantInit(&v);
  v.llVal = -1;
  set_i4(&v, 0x100000000LL);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.llVal, 0x100000000LL);
  set_i4(&v, -3);
  EXPECT_EQ(v.llVal, -3);

  // set_bstr reads its input as UTF-8 over the full length: the embedded NUL is kept and the
  // invalid byte 0xff becomes U+FFFD.
  ASSERT_EQ(set_bstr(&v, std::string("a\0b\xff", 4)), S_OK);
  EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), std::wstring(L"a\0b\uFFFD", 4));
  VariantClear(&v);
}

// Texts convert as the whole counted text does, whatever their length and characters.
TEST(Arguments, TextArgumentsConvertAsCountedTexts) {
  // The rows cross boundaries of length and character range: 64 against 65 characters, embedded
  // and leading NULs, 0x7f against 0x80, a lone surrogate, and a long text with a letter past
  // ASCII.
  struct Row {
    const char* name;
    std::wstring text;
  } rows[] = {
      {"short ascii", L"q1"},
      {"empty", L""},
      {"ascii of the longest short length", std::wstring(64, L'x')},
      {"ascii one past it", std::wstring(65, L'y')},
      {"nul inside", std::wstring(L"a\0b", 3)},
      {"nul at the start", std::wstring(L"\0", 1)},
      {"highest ascii then one more", L"\x7f\x80"},
      {"non-ascii at the end", L"name\u00e9"},
      {"lone surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'}},
      {"long with a letter past ascii", std::wstring(70, L'z') + L"\u4e2d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    _variant_t text;
    text.vt = VT_BSTR;
    // Each text is built as a counted BSTR so embedded NULs survive. variant_to_utf8 must then
    // match counted_bstr_to_utf8 over the whole length.
    text.bstrVal = SysAllocStringLen(row.text.data(), static_cast<unsigned int>(row.text.size()));
    std::string out = "previous";
    EXPECT_EQ(variant_to_utf8(&text, out), S_OK);
    EXPECT_EQ(out, counted_bstr_to_utf8(text.bstrVal));
  }
}

// A four-byte sequence becomes a surrogate pair and a trailing lone continuation byte becomes
// U+FFFD. The BSTR is also NUL-terminated just past its counted length.
TEST(Results, TextsWidenFromUtf8) {
  struct Row {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } rows[] = {
      {"ascii", "Hello, world", L"Hello, world"},
      {"ascii with nuls", std::string("\0a\0", 3), std::wstring(L"\0a\0", 3)},
      {"highest ascii", "x\x7f", L"x\x7f"},
      {"ascii then two bytes", "caf\xC3\xA9", L"caf\u00e9"},
      {"lone continuation byte at the end", "ab\x80", L"ab\uFFFD"},
      {"four bytes", "\xF0\x9F\x98\x80!", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'!'}},
      {"empty", "", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(set_bstr(&v, row.utf8), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), row.wide);
    EXPECT_EQ(v.bstrVal[SysStringLen(v.bstrVal)], L'\0');
    VariantClear(&v);
  }
}

// is_object_variant is true only for a non-null object, looking through VT_BYREF. A null pointer,
// held directly or by reference, and a null VARIANT pointer are false. holder only supplies a
// non-null address and is never called.
TEST(Results, IsObjectVariantLooksThroughReferences) {
  test::Args holder;
  IDispatch* null_object = nullptr;
  VARIANT by_ref_null;
  by_ref_null.vt = VT_BYREF | VT_DISPATCH;
  by_ref_null.ppdispVal = &null_object;
  EXPECT_FALSE(is_object_variant(&by_ref_null));
  VARIANT empty_object;
  empty_object.vt = VT_DISPATCH;
  empty_object.pdispVal = nullptr;
  EXPECT_FALSE(is_object_variant(&empty_object));
  IDispatch* some = reinterpret_cast<IDispatch*>(&holder);
  VARIANT by_ref;
  by_ref.vt = VT_BYREF | VT_UNKNOWN;
  by_ref.ppunkVal = reinterpret_cast<IUnknown**>(&some);
  EXPECT_TRUE(is_object_variant(&by_ref));
  EXPECT_FALSE(is_object_variant(nullptr));
}

// raise_exception clears the earlier record (wCode and the help file are reset) before setting
// source and description. It leaves scode at 0 and returns DISP_E_EXCEPTION even when given no
// record.
TEST(RaiseException, ClearsTheRecordAndFillsSourceAndDescription) {
  EXCEPINFO info;
  ExcepinfoInit(&info);
  info.wCode = 7;
  info.bstrHelpFile = SysAllocString(L"old");
  EXPECT_EQ(raise_exception(&info, "Ombrisa.Request", "went wrong"), DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 0);
  EXPECT_EQ(info.bstrHelpFile, nullptr);
  EXPECT_EQ(std::wstring(info.bstrSource), L"Ombrisa.Request");
  EXPECT_EQ(std::wstring(info.bstrDescription), L"went wrong");
  EXPECT_EQ(info.scode, 0);
  ExcepinfoClear(&info);
  EXPECT_EQ(raise_exception(nullptr, "s", "d"), DISP_E_EXCEPTION);
}

TEST(NameTables, FoldOnlyAsciiLetters) {
  static constexpr DispatchName table[] = {{"Item", 0}, {"Count", 2}};
  EXPECT_EQ(find_dispatch_name(table, L"COUNT"), 2);
  EXPECT_EQ(find_dispatch_name(table, L"iTeM"), 0);
  EXPECT_EQ(find_dispatch_name(table, L"Coun"), DISPID_UNKNOWN);
  EXPECT_EQ(find_dispatch_name(table, L"\u0130tem"), DISPID_UNKNOWN);  // dotted capital I is not "I"
  EXPECT_EQ(find_dispatch_name(table, nullptr), DISPID_UNKNOWN);

  LPOLESTR names[3] = {const_cast<LPOLESTR>(L"count"), const_cast<LPOLESTR>(L"nope"), const_cast<LPOLESTR>(L"item")};
  DISPID ids[3] = {-1, -1, -1};
  // ids_from_table fills ids up to the first unknown name and stops, so ids[2] stays -1 although
  // "item" is known. Zero names is E_INVALIDARG. A null name counts as unknown unless the last
  // argument is true, which turns it into E_INVALIDARG.
  EXPECT_EQ(ids_from_table(table, names, 3, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[2], -1);
  EXPECT_EQ(ids_from_table(table, names, 0, ids), E_INVALIDARG);
  LPOLESTR null_name[1] = {nullptr};
  EXPECT_EQ(ids_from_table(table, null_name, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids_from_table(table, null_name, 1, ids, true), E_INVALIDARG);
}

// bad_alloc maps to E_OUTOFMEMORY, other standard exceptions to E_FAIL, and a _com_error to its
// own HRESULT. A normal return passes through unchanged.
TEST(EntryGuard, TurnsExceptionsIntoResults) {
  EXPECT_EQ(com_guard([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(com_guard([]() -> HRESULT { throw std::runtime_error("x"); }), E_FAIL);
  EXPECT_EQ(com_guard([]() -> HRESULT { throw _com_error(DISP_E_TYPEMISMATCH); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(com_guard([] { return S_FALSE; }), S_FALSE);
}

}  // namespace
}  // namespace ombrisa
