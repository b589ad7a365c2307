/*
 * Checks the lifetime rules of VARIANT values. VariantInit zeroes all 16 bytes, and VariantClear
 * releases only what a variant owns while resetting just its type tag. VariantCopy deep-copies
 * owned values, and VariantCopyInd follows by-reference chains up to a fixed depth. Test variants
 * are built with make_bstr, make_i8 and make_ref, and reference counts are read from a
 * ValueDispatch object. A parameterised suite at the end passes strings with embedded NULs and odd
 * byte lengths through VariantCopy, VariantCopyInd and SafeArrayCopy, and checks that every copy
 * keeps the full length and bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>

#include "kel.h"
#include "test_objects.h"
#include "row_name.h"

using namespace kel_test;

namespace {

TEST(VariantLifetime, InitZeroesAndClearKeepsValueBits) {
  VARIANT v;
  // Filling with 0xAB first proves that VariantInit writes every one of the 16 bytes, not only the
  // type tag.
  std::memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  const unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(&v, zero, 16), 0);

  v = make_bstr(L"text");
  BSTR old = v.bstrVal;
  // Setting a reserved field lets the test see that VariantClear touches vt and nothing else.
  v.wReserved1 = 7;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.bstrVal, old);  // only vt changes
  EXPECT_EQ(v.wReserved1, 7);
  EXPECT_EQ(VariantClear(&v), S_OK);  // a second clear frees nothing
}

TEST(VariantLifetime, ClearReleasesOwnedValuesOnly) {
  ValueDispatch obj;
  VARIANT d;
  VariantInit(&d);
  d.vt = VT_DISPATCH;
  d.pdispVal = &obj;
  // The extra AddRef stands for the reference the variant owns, so the Release inside VariantClear
  // brings the count from 2 back to 1.
  obj.AddRef();
  VariantClear(&d);
  EXPECT_EQ(obj.refs, 1u);

  BSTR s = SysAllocString(L"kept");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  // The variant only points at the test's BSTR variable, and the test frees s itself after the
  // check.
  ref.pbstrVal = &s;
  VariantClear(&ref);
  EXPECT_EQ(std::wstring(s), L"kept");  // a reference owns nothing
  SysFreeString(s);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_LPSTR;
  // strdup takes its buffer from malloc, so the string can be handed over for the variant to own.
  text.pszVal = strdup("utf8");
  VariantClear(&text);  // freed with free (ASan reports a leak otherwise)

  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_VARIANT;
  arr.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  // Only element 1 gets a BSTR and element 0 stays as the vector created it, so clearing must walk
  // a mix of empty and owned elements and free the nested string.
  static_cast<VARIANT*>(arr.parray->pvData)[1] = make_bstr(L"element");
  // No assertion follows, so a leak or double free of the nested BSTR shows only under the
  // sanitizer.
  VariantClear(&arr);
}

TEST(VariantLifetime, ClearOfLockedArrayLeavesArrayAlive) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = nullptr;
  // The data lock is held while the variant is cleared, and the clear must still report S_OK and
  // VT_EMPTY. The array stays alive so the test can unlock and destroy it.
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = sa;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(VariantCopy, DeepCopiesOwnedValues) {
  VARIANT src = make_bstr(L"abc");
  VARIANT dst = make_bstr(L"old value");
  EXPECT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  // Different pointers show that the string was reallocated rather than shared.
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(std::wstring(dst.bstrVal), L"abc");
  // Clearing the source frees its BSTR, so reading dst afterwards proves that dst holds its own
  // copy.
  VariantClear(&src);
  EXPECT_EQ(std::wstring(dst.bstrVal), L"abc");
  VariantClear(&dst);

  const wchar_t embedded[] = {L'a', L'\0', L'b'};
  VARIANT nul;
  VariantInit(&nul);
  nul.vt = VT_BSTR;
  // SysAllocStringLen takes an explicit length, so the BSTR keeps all three characters, including
  // the NUL in the middle.
  nul.bstrVal = SysAllocStringLen(embedded, 3);
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, &nul);
  // The whole text: a copy cut at the NUL would hand "a" to whoever checks it.
  ASSERT_EQ(SysStringLen(copy.bstrVal), 3u);
  EXPECT_EQ(std::wmemcmp(copy.bstrVal, embedded, 3), 0);
  VariantClear(&nul);
  VariantClear(&copy);

  ValueDispatch obj;
  VARIANT d;
  VariantInit(&d);
  d.vt = VT_DISPATCH;
  d.pdispVal = &obj;
  // copy is VT_EMPTY after the earlier clear. The copy AddRefs the interface and raises refs from
  // 1 to 2. d holds no counted reference and is never cleared.
  VariantCopy(&copy, &d);
  EXPECT_EQ(obj.refs, 2u);
  VariantClear(&copy);
  EXPECT_EQ(obj.refs, 1u);

  VARIANT lp;
  VariantInit(&lp);
  lp.vt = VT_LPSTR;
  lp.pszVal = strdup("abc");
  VariantCopy(&copy, &lp);
  // VT_LPSTR is copied into a fresh buffer, so each variant frees its own.
  EXPECT_NE(copy.pszVal, lp.pszVal);
  EXPECT_STREQ(copy.pszVal, "abc");
  VariantClear(&lp);
  VariantClear(&copy);

  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_BSTR;
  arr.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  static_cast<BSTR*>(arr.parray->pvData)[0] = SysAllocString(L"x");
  VariantCopy(&copy, &arr);
  // The copy gets a separate SAFEARRAY with its own BSTR element, so clearing arr must leave the
  // copied element readable.
  EXPECT_NE(copy.parray, arr.parray);
  VariantClear(&arr);
  EXPECT_EQ(std::wstring(static_cast<BSTR*>(copy.parray->pvData)[0]), L"x");
  VariantClear(&copy);
}

TEST(VariantCopy, SelfCopyAndNullArguments) {
  VARIANT v = make_bstr(L"same");
  BSTR before = v.bstrVal;
  // Copying a variant onto itself must leave it untouched. Releasing the destination first would
  // free the very string being copied.
  EXPECT_EQ(VariantCopy(&v, &v), S_OK);
  EXPECT_EQ(v.bstrVal, before);
  // A null destination or a null source is rejected before anything is read or released.
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
  VariantClear(&v);
}

TEST(VariantCopy, SourceOwnedByDestinationSurvives) {
  // The destination holds the array whose element is the source.
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT* element = static_cast<VARIANT*>(holder.parray->pvData);
  *element = make_bstr(L"inner");
  // The copy of *element must be taken before holder's old value is released, because releasing
  // holder destroys the array and the element inside it.
  EXPECT_EQ(VariantCopy(&holder, element), S_OK);
  ASSERT_EQ(holder.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(holder.bstrVal), L"inner");
  VariantClear(&holder);
}

TEST(VariantCopyInd, FollowsReferenceChains) {
  VARIANT i8 = make_i8(42);
  VARIANT ref1 = make_ref(&i8);
  VARIANT ref2 = make_ref(&ref1);
  VARIANT dst = make_bstr(L"released");
  // Both references are followed down to the I8 value, which replaces the BSTR that dst held.
  EXPECT_EQ(VariantCopyInd(&dst, &ref2), S_OK);
  EXPECT_EQ(dst.vt, VT_I8);
  EXPECT_EQ(dst.llVal, 42);
}

TEST(VariantCopyInd, ChainsStopAfterSixteenLinks) {
  VARIANT chain[18];
  chain[0] = make_i8(7);
  // chain[i] refers to chain[i-1], so starting at chain[n] takes n links to reach the value. For
  // example, chain[16] needs 16 links.
  for (int i = 1; i < 18; ++i) chain[i] = make_ref(&chain[i - 1]);
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantCopyInd(&dst, &chain[16]), S_OK);  // 16 links
  EXPECT_EQ(dst.llVal, 7);
  // One link past the limit fails, and dst comes back zeroed as after VariantInit instead of
  // keeping the earlier 7.
  EXPECT_EQ(VariantCopyInd(&dst, &chain[17]), E_INVALIDARG);  // 17 links
  const unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(&dst, zero, 16), 0);

  VARIANT self;
  // self refers to itself, so following it never reaches a value.
  self = make_ref(&self);  // a cycle ends the same way
  EXPECT_EQ(VariantCopyInd(&dst, &self), E_INVALIDARG);
}

// One row per by-reference base type. stored fills all 8 bytes behind the pointer, and expected is
// what the copy's 8-byte value field must read.
struct ByRefCase {
  VARTYPE base;
  uint64_t stored;    // the referenced storage, as 8 bytes
  uint64_t expected;  // the value bytes of the copy
};

TEST(VariantCopyInd, CopiesEachReferencedWidth) {
  const ByRefCase cases[] = {
      {VT_I2, 0x1122334455667788ull, 0x7788},
      {VT_BOOL, 0xFFFFull, 0xFFFF},
      {VT_UI2, 0xABCDull, 0xABCD},
      {VT_I4, 0x8000000000000001ull, 0x8000000000000001ull},
      {VT_INT, 0x123456789ull, 0x123456789ull},
      {VT_R4, 0x1122334455667788ull, 0x55667788},
      {VT_UI4, 0xFFFFFFFFull, 0xFFFFFFFFull},
      {VT_UINT, 0x1FFFFFFFFull, 0xFFFFFFFFull},
      {VT_R8, 0x4045000000000000ull, 0x4045000000000000ull},
      {VT_DATE, 0x40E5F90800000000ull, 0x40E5F90800000000ull},
      {VT_I8, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
      {VT_UI8, 0x0102030405060708ull, 0x0102030405060708ull},
      {VT_I1, 0x80ull, 0x80},
      {VT_UI1, 0x1FFull, 0xFF},
  };
  // Each row shows how many bytes are read through the pointer. VT_I2 with 0x1122334455667788
  // delivers only 0x7788, and VT_UINT with 0x1FFFFFFFF delivers only 0xFFFFFFFF.
  for (const ByRefCase& c : cases) {
    uint64_t storage = c.stored;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | c.base;
    ref.byref = &storage;
    // dst starts as I8 0, so any byte the copy does not write reads back as zero in ullVal.
    VARIANT dst = make_i8(0);
    ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK) << c.base;
    EXPECT_EQ(dst.vt, c.base);
    EXPECT_EQ(dst.ullVal, c.expected) << c.base;
  }
}

TEST(VariantCopyInd, StringsObjectsAndRefusals) {
  BSTR s = SysAllocString(L"shared");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &s;
  VARIANT dst;
  VariantInit(&dst);
  EXPECT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  // The BSTR behind the reference is duplicated, so freeing s right afterwards leaves dst's text
  // intact.
  EXPECT_NE(dst.bstrVal, s);
  SysFreeString(s);
  EXPECT_EQ(std::wstring(dst.bstrVal), L"shared");
  VariantClear(&dst);

  ValueDispatch obj;
  IDispatch* p = &obj;
  ref.vt = VT_BYREF | VT_DISPATCH;
  ref.ppdispVal = &p;
  EXPECT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  // The referenced interface is AddRef'd, so refs goes from 1 to 2.
  EXPECT_EQ(obj.refs, 2u);
  VariantClear(&dst);
  IDispatch* none = nullptr;
  ref.ppdispVal = &none;
  // A null interface behind the reference copies as a VT_DISPATCH holding null, not as an error.
  EXPECT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  EXPECT_EQ(dst.vt, VT_DISPATCH);
  EXPECT_EQ(dst.pdispVal, nullptr);

  CY cy{};
  ref.vt = VT_BYREF | VT_CY;
  ref.pcyVal = &cy;
  dst = make_bstr(L"x");
  // VT_CY by reference is refused, and dst, which held a BSTR, comes back fully zeroed.
  EXPECT_EQ(VariantCopyInd(&dst, &ref), E_INVALIDARG);
  const unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(&dst, zero, 16), 0);

  ref.vt = VT_BYREF | VT_I8;
  ref.byref = nullptr;
  // A null pointer in a by-reference variant is refused, and so is a make_ref chain that ends in
  // null.
  EXPECT_EQ(VariantCopyInd(&dst, &ref), E_INVALIDARG);
  VARIANT null_target = make_ref(nullptr);
  EXPECT_EQ(VariantCopyInd(&dst, &null_target), E_INVALIDARG);
  EXPECT_EQ(VariantCopyInd(nullptr, &ref), E_INVALIDARG);
  EXPECT_EQ(VariantCopyInd(&dst, nullptr), E_INVALIDARG);

  VARIANT plain = make_bstr(L"plain");
  EXPECT_EQ(VariantCopyInd(&dst, &plain), S_OK);  // like VariantCopy
  EXPECT_NE(dst.bstrVal, plain.bstrVal);
  EXPECT_EQ(std::wstring(dst.bstrVal), L"plain");
  VariantClear(&plain);
  VariantClear(&dst);
}

}  // namespace

// Texts with NULs and byte strings (odd lengths included) come out of every
// copy exactly as they went in.
struct WholeStringCase {
  const char* name;
  // bytes selects SysAllocStringByteLen and byte-length checks instead of wide characters.
  bool bytes;
  const char* data;
  unsigned int length;  // characters of a text, bytes of a byte string
};

// Prints only the row name, so a failure names its case instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const WholeStringCase& c) { return os << c.name; }

class WholeStringCopies : public testing::TestWithParam<WholeStringCase> {
protected:
  // Builds the source BSTR with an explicit length, so embedded and trailing NULs are kept. A text
  // row first widens each char into a wchar_t.
  BSTR make() const {
    const WholeStringCase& c = GetParam();
    if (c.bytes) return SysAllocStringByteLen(c.data, c.length);
    std::wstring text(c.data, c.data + c.length);
    return SysAllocStringLen(text.data(), c.length);
  }
  // Compares by stored length rather than up to the first NUL, so a copy that stopped at an
  // embedded NUL fails the length check.
  void expect_same(BSTR got) const {
    const WholeStringCase& c = GetParam();
    ASSERT_NE(got, nullptr);
    if (c.bytes) {
      ASSERT_EQ(SysStringByteLen(got), c.length);
      EXPECT_EQ(std::memcmp(got, c.data, c.length), 0);
    } else {
      ASSERT_EQ(SysStringLen(got), c.length);
      EXPECT_EQ(std::wstring(got, c.length), std::wstring(c.data, c.data + c.length));
    }
  }
};

TEST_P(WholeStringCopies, VariantCopyAndVariantCopyInd) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = make();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &src), S_OK);
  expect_same(copy.bstrVal);
  VariantClear(&copy);

  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  // The reference points at src's own BSTR slot, so VariantCopyInd must duplicate the string it
  // finds there.
  ref.pbstrVal = &src.bstrVal;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  expect_same(copy.bstrVal);
  VariantClear(&copy);
  VariantClear(&src);
}

TEST_P(WholeStringCopies, SafeArrayCopyAndGetElement) {
  // SAFEARRAYBOUND is {element count, lower bound}, so this is one element at index 0.
  SAFEARRAYBOUND bound{1, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
  ASSERT_NE(array, nullptr);
  long index = 0;
  BSTR* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
  data[0] = make();
  // The data lock is released before the array is copied.
  SafeArrayUnaccessData(array);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  BSTR got = nullptr;
  // SafeArrayGetElement hands back a separate BSTR, which the test frees after checking it.
  ASSERT_EQ(SafeArrayGetElement(copy, &index, &got), S_OK);
  expect_same(got);
  SysFreeString(got);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(array);
}

// OddByteString has 7 bytes, which is not a whole number of wchar_t, so only a byte-length check
// can show whether all of them were copied.
const WholeStringCase kWholeStrings[] = {
    {"TextWithNulInside", false, "hello.asp\0.txt", 14},
    {"TextEndingInNul", false, "ab\0", 3},
    {"OddByteString", true, "abcdefg", 7},
    {"ByteStringWithZeros", true, "\0\1\0\2\0", 5},
    {"OneByte", true, "z", 1},
};
INSTANTIATE_TEST_SUITE_P(Strings, WholeStringCopies, testing::ValuesIn(kWholeStrings), row_name);
