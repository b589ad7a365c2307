// Response.Headers, the cookie collection and cookie objects, and ASPError,
// through IDispatch and through their typed slots.
#include <gtest/gtest.h>

#include "kel/asp_interfaces.h"
#include "objects/asp_error_dispatch.h"
#include "objects/response_cookies_dispatch.h"
#include "objects/response_fixture.h"
#include "objects/response_headers_dispatch.h"

namespace ombrisa {
namespace {

using test::Args;
using test::kRead;
using test::Outcome;
using test::ResponseRun;
using R = ResponseDispatch;

// Short names for the property-put and method-call dispatch flags.
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;

// IOmbrisaResponseHeaders as a C caller sees it: a table of slots.
struct HeadersSlots {
  // The first seven slots hold IUnknown's three methods and IDispatch's four, which come before
  // the interface's own methods in the vtable.
  void* iunknown_and_idispatch[7];
  HRESULT (*get_Item)(void* self, VARIANT name, BSTR* value);
  HRESULT (*put_Item)(void* self, VARIANT name, BSTR value);
  HRESULT (*Add)(void* self, BSTR name, BSTR value);
  HRESULT (*Remove)(void* self, BSTR name);
};

struct AspErrorSlots {
  void* iunknown_and_idispatch[7];
  HRESULT (*get_ASPCode)(void*, BSTR*);
  HRESULT (*get_Number)(void*, long*);
  HRESULT (*get_Category)(void*, BSTR*);
  HRESULT (*get_File)(void*, BSTR*);
  HRESULT (*get_Line)(void*, long*);
  HRESULT (*get_Description)(void*, BSTR*);
  HRESULT (*get_ASPDescription)(void*, BSTR*);
  HRESULT (*get_Column)(void*, long*);
  HRESULT (*get_Source)(void*, BSTR*);
};

template <class Slots>
const Slots& slots_of(void* object) {
  // An interface pointer points at a pointer to its vtable, so two dereferences give the table of
  // slots.
  return **static_cast<Slots**>(object);
}

std::string take(BSTR text) {
  // Converts the callee-allocated BSTR and then frees it. A null BSTR gives "".
  std::string out = text ? wide_to_utf8(text) : std::string();
  SysFreeString(text);
  return out;
}

// The Response's headers object asked for by its own interface.
void* typed_headers(ResponseRun& run) {
  Args none;
  test::Owned<IDispatch> headers(run.object(R::kHeaders, none));
  void* typed = nullptr;
  EXPECT_EQ(headers->QueryInterface(IID_IOmbrisaResponseHeaders, &typed), S_OK);
  return typed;
}

TEST(ResponseHeadersObject, DispatchMembersAndDynamicNames) {
  ResponseRun run;
  Args none;
  test::Owned<IDispatch> h(run.object(R::kHeaders, none));
  // Fixed members are found in any case: Item is 0, Add is 2 and Remove is 3. Any other name gets
  // a dynamic id from 100 upward, in order of first lookup, after spaces and colons are trimmed. "
  // X-B: " becomes X-B with id 101, and "x-a" reuses 100. " : " trims to nothing and is unknown.
  EXPECT_EQ(test::id_of(h.get(), L"ITEM"), 0);
  EXPECT_EQ(test::id_of(h.get(), L"add"), 2);
  EXPECT_EQ(test::id_of(h.get(), L"Remove"), 3);
  const DISPID a = test::id_of(h.get(), L"X-A");
  const DISPID b = test::id_of(h.get(), L" X-B: ");
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 101);
  EXPECT_EQ(test::id_of(h.get(), L"x-a"), a);
  DISPID id = 0;
  EXPECT_EQ(test::id_of(h.get(), L" : ", &id), DISP_E_UNKNOWNNAME);

  Args set_a{_variant_t(L"1")};
  EXPECT_EQ(test::call(h.get(), a, kPut, set_a).hr, S_OK);  // carries the first spelling, "X-A"
  // The value " 2\r\n " is trimmed to "2". Adding the same pair twice gives two x-b lines.
  Args add_b{_variant_t(L"x-b"), _variant_t(L" 2\r\n ")};
  EXPECT_EQ(test::call(h.get(), 2, kMethod, add_b).hr, S_OK);
  EXPECT_EQ(test::call(h.get(), 2, kMethod, add_b).hr, S_OK);
  Args item_put{_variant_t(L"X-C"), _variant_t(L"3")};
  EXPECT_EQ(test::call(h.get(), 0, kPut, item_put).hr, S_OK);
  // Headers are listed in insertion order, each under the spelling it was first written with.
  EXPECT_EQ(run.header_block(), "X-A: 1\nx-b: 2\nx-b: 2\nX-C: 3\n");
  EXPECT_EQ(test::call(h.get(), b).text(), "2");
  Args item_get{_variant_t(L"x-c")};
  EXPECT_EQ(test::call(h.get(), 0, kRead, item_get).text(), "3");

  Args remove_b{_variant_t(L"X-B")};
  EXPECT_EQ(test::call(h.get(), 3, kMethod, remove_b).hr, S_OK);
  EXPECT_EQ(run.header_block(), "X-A: 1\nX-C: 3\n");
  // Once removed, reading the dynamic id gives an empty string rather than an error.
  EXPECT_EQ(test::call(h.get(), b).text(), "");

  Args broken_name{_variant_t(L"\r\n"), _variant_t(L"v")};
  // Add with one argument fails with DISP_E_BADPARAMCOUNT, and id 1 is no member. Reading Item
  // without a name fails with DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(test::call(h.get(), 2, kMethod, broken_name).hr, E_INVALIDARG);  // would split the header
  Args empty_name{_variant_t(L" : "), _variant_t(L"v")};
  EXPECT_EQ(test::call(h.get(), 2, kMethod, empty_name).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(test::call(h.get(), 2, kMethod, set_a).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(test::call(h.get(), 1).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::call(h.get(), 0, kRead).hr, DISP_E_BADPARAMCOUNT);
}

// A NUL in a header name or value fails the call instead of cutting the text.
TEST(ResponseHeadersObject, NulFailsTheCall) {
  ResponseRun run;
  Args none;
  test::Owned<IDispatch> h(run.object(R::kHeaders, none));
  // The wide string is built with an explicit length, so it holds three characters with the NUL in
  // the middle.
  const std::wstring cut(L"a\0b", 3);
  Args nul_value;
  nul_value.add(_variant_t(L"X-A")).counted_text(cut);
  Args nul_name;
  nul_name.counted_text(cut).add(_variant_t(L"v"));
  EXPECT_EQ(test::call(h.get(), 2, kMethod, nul_value).hr, E_INVALIDARG);
  EXPECT_EQ(test::call(h.get(), 0, kPut, nul_value).hr, E_INVALIDARG);
  EXPECT_EQ(test::call(h.get(), 2, kMethod, nul_name).hr, E_INVALIDARG);
  Args dynamic;
  dynamic.counted_text(cut);
  EXPECT_EQ(test::call(h.get(), test::id_of(h.get(), L"X-D"), kPut, dynamic).hr, E_INVALIDARG);
  // The Response's own AddHeader refuses the same value.
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, nul_value).hr, E_INVALIDARG);
  void* typed = typed_headers(run);
  const HeadersSlots& slots = slots_of<HeadersSlots>(typed);
  // A BSTR of length 3 keeps the NUL inside it. The typed slots refuse it just as IDispatch does.
  BSTR counted = SysAllocStringLen(cut.data(), 3);
  EXPECT_EQ(slots.Add(typed, _bstr_t(L"X-T").GetBSTR(), counted), E_INVALIDARG);
  EXPECT_EQ(slots.put_Item(typed, _variant_t(L"X-T"), counted), E_INVALIDARG);
  SysFreeString(counted);
  static_cast<IUnknown*>(typed)->Release();
  // None of the refused calls left a header behind.
  EXPECT_EQ(run.header_block(), "");
}

TEST(ResponseHeadersObject, TypedSlots) {
  ResponseRun run;
  void* h = typed_headers(run);
  const HeadersSlots& slots = slots_of<HeadersSlots>(h);
  // The name is trimmed to X-A and the value "2\n" to "2", as the header block below shows.
  _variant_t name(L" X-A ");
  _bstr_t one(L"1"), two(L"2\n"), x_b(L"X-B");
  EXPECT_EQ(slots.put_Item(h, name, one.GetBSTR()), S_OK);
  EXPECT_EQ(slots.Add(h, x_b.GetBSTR(), two.GetBSTR()), S_OK);
  EXPECT_EQ(slots.Add(h, x_b.GetBSTR(), nullptr), S_OK);  // a null value is empty
  EXPECT_EQ(run.header_block(), "X-A: 1\nX-B: 2\nX-B: \n");
  BSTR value = nullptr;
  EXPECT_EQ(slots.get_Item(h, _variant_t(L"x-b"), &value), S_OK);
  EXPECT_EQ(take(value), "2");
  // An unknown name succeeds and gives an empty string.
  EXPECT_EQ(slots.get_Item(h, _variant_t(L"none"), &value), S_OK);
  EXPECT_EQ(take(value), "");
  EXPECT_EQ(slots.get_Item(h, name, nullptr), E_POINTER);
  EXPECT_EQ(slots.Remove(h, x_b.GetBSTR()), S_OK);
  EXPECT_EQ(slots.Add(h, nullptr, one.GetBSTR()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(slots.put_Item(h, _variant_t(L":"), one.GetBSTR()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(run.header_block(), "X-A: 1\n");

  // Committed: the typed slots succeed and change nothing.
  run.call(R::kFlush, kMethod);
  EXPECT_EQ(slots.Add(h, x_b.GetBSTR(), one.GetBSTR()), S_OK);
  EXPECT_EQ(slots.Remove(h, _bstr_t(L"X-A").GetBSTR()), S_OK);
  EXPECT_EQ(run.header_block(), "X-A: 1\n");
  static_cast<IUnknown*>(h)->Release();
}

TEST(ResponseCookieObjects, CollectionAndEntries) {
  // Pinning the zone to UTC makes the Expires text independent of the host's zone.
  test::ScopedTimeZone utc("UTC0");
  ResponseRun run;
  // Reading a cookie object creates its cookie.
  Args read{_variant_t(L"seen")};
  // Reading a cookie by name creates it with an empty value and the default Path=/.
  test::Owned<IDispatch> seen(run.object(R::kCookies, read));
  ASSERT_NE(seen.get(), nullptr);
  EXPECT_EQ(run.header_block(), "Set-Cookie: seen=; Path=/\n");

  // The collection: Item put and get, names sanitised and in any case one
  // cookie named as first written; Count, Key and For Each over the names.
  Args none;
  test::Owned<IDispatch> cookies(run.object(R::kCookies, none));
  ASSERT_NE(cookies.get(), nullptr);
  EXPECT_EQ(test::id_of(cookies.get(), L"item"), 0);
  // The value " a b " is trimmed to "a b".
  Args put_lower{_variant_t(L"c"), _variant_t(L" a b ")};
  EXPECT_EQ(test::call(cookies.get(), 0, kPut, put_lower).hr, S_OK);
  Args c{_variant_t(L"c")};
  test::Owned<IDispatch> entry(run.object(R::kCookies, c));
  EXPECT_EQ(test::call(entry.get(), 0).text(), "a b");
  // "C=;" loses '=' and ';' and leaves "C". That matches cookie c without regard to case, and the
  // name stays "c" as first written.
  Args put_upper{_variant_t(L"C=;"), _variant_t(L"x")};
  EXPECT_EQ(test::call(cookies.get(), 0, kPut, put_upper).hr, S_OK);
  EXPECT_EQ(test::call(entry.get(), 0).text(), "x");
  // " ; " leaves nothing after sanitising and is refused.
  Args bad{_variant_t(L" ; "), _variant_t(L"x")};
  EXPECT_EQ(test::call(cookies.get(), 0, kPut, bad).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(test::call(cookies.get(), test::id_of(cookies.get(), L"Count")).value.llVal, 2);
  // Key counts from 1, so 2 gives the second name, "c".
  Args second{_variant_t(2LL)};
  EXPECT_EQ(test::call(cookies.get(), test::id_of(cookies.get(), L"Key"), kRead, second).text(), "c");
  EXPECT_EQ(test::walked(cookies.get()), (std::vector<std::string>{"seen", "c"}));
  EXPECT_EQ(test::call(cookies.get(), 9, kRead, read).hr, DISP_E_MEMBERNOTFOUND);

  // A cookie object: value (Item and Value), attributes and flags.
  Args keyed{_variant_t(L"key"), _variant_t(L"v2")};
  EXPECT_EQ(test::call(entry.get(), 1, kPut, keyed).hr, S_OK);  // the key is ignored
  EXPECT_EQ(test::call(entry.get(), 1).text(), "v2");
  // Path drops ';', so the whole text stays in one Path attribute as "/ Domain=evil".
  Args path{_variant_t(L"/; Domain=evil")};
  EXPECT_EQ(test::call(entry.get(), test::id_of(entry.get(), L"Path"), kPut, path).hr, S_OK);
  Args expires{_variant_t(45651.545243055555, VT_DATE)};
  EXPECT_EQ(test::call(entry.get(), test::id_of(entry.get(), L"EXPIRES"), kPut, expires).hr, S_OK);
  // A Domain of only blanks produces no Domain attribute.
  Args blanks{_variant_t(L"   ")};
  EXPECT_EQ(test::call(entry.get(), test::id_of(entry.get(), L"Domain"), kPut, blanks).hr, S_OK);
  Args yes{_variant_t(true)};
  EXPECT_EQ(test::call(entry.get(), test::id_of(entry.get(), L"Secure"), kPut, yes).hr, S_OK);
  Args text_true{_variant_t(L"true")};
  EXPECT_EQ(test::call(entry.get(), test::id_of(entry.get(), L"HttpOnly"), kPut, text_true).hr, S_OK);
  // Member 4 refuses "maybe" with E_INVALIDARG and still reads true afterwards. HttpOnly accepted
  // the text "true" above.
  Args maybe{_variant_t(L"maybe")};
  EXPECT_EQ(test::call(entry.get(), 4, kPut, maybe).hr, E_INVALIDARG);
  EXPECT_EQ(test::call(entry.get(), 4, DISPATCH_PROPERTYGET).value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(test::call(entry.get(), 2, DISPATCH_PROPERTYGET).text(), "/ Domain=evil");
  // Member 2 reads the Path text but cannot be called as a method.
  EXPECT_EQ(test::call(entry.get(), 2, kMethod).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::call(entry.get(), 9).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(run.header_block(),
            "Set-Cookie: seen=; Path=/\n"
            "Set-Cookie: c=v2; Path=/ Domain=evil; Expires=Wed, 25 Dec 2024 13:05:09 GMT; Secure; HttpOnly\n");
}

// Item with a key makes a multi-value cookie; keys and values are URL-encoded
// so that no key can add a header line or another key.
TEST(ResponseCookieObjects, KeysOfMultiValueCookies) {
  ResponseRun run;
  Args e{_variant_t(L"e")};
  test::Owned<IDispatch> entry(run.object(R::kCookies, e));
  Args first{_variant_t(L"k\r\nX: 1"), _variant_t(L"v")};
  Args second{_variant_t(L"a&b=c"), _variant_t(L"1 2")};
  Args again{_variant_t(L"k\r\nX: 1"), _variant_t(L"w")};
  // Key and value are URL-encoded: CR LF becomes %0D%0A, ':' becomes %3A, a space becomes '+', and
  // '&' and '=' are percent-encoded. The third put reuses the first key, so its value becomes w in
  // place and key order holds.
  EXPECT_EQ(test::call(entry.get(), 0, kPut, first).hr, S_OK);
  EXPECT_EQ(test::call(entry.get(), 0, kPut, second).hr, S_OK);
  EXPECT_EQ(test::call(entry.get(), 0, kPut, again).hr, S_OK);
  EXPECT_EQ(run.header_block(), "Set-Cookie: e=k%0D%0AX%3A+1=w&a%26b%3Dc=1+2; Path=/\n");
  Args key{_variant_t(L"A&B=C")};  // keys in any case
  EXPECT_EQ(test::call(entry.get(), 0, kRead, key).text(), "1 2");
  Args missing{_variant_t(L"none")};
  EXPECT_EQ(test::call(entry.get(), 0, kRead, missing).text(), "");
  // Keys match without regard to case, so "A&b=C" replaces the value of a&b=c. The key keeps its
  // first spelling.
  Args other_case{_variant_t(L"A&b=C"), _variant_t(L"3")};
  EXPECT_EQ(test::call(entry.get(), 0, kPut, other_case).hr, S_OK);
  EXPECT_EQ(run.header_block(), "Set-Cookie: e=k%0D%0AX%3A+1=w&a%26b%3Dc=3; Path=/\n");
  const DISPID has_keys = test::id_of(entry.get(), L"HasKeys");
  EXPECT_EQ(test::call(entry.get(), has_keys, DISPATCH_PROPERTYGET).value.boolVal, VARIANT_TRUE);
  // Walking yields the keys in their unencoded form, in insertion order.
  EXPECT_EQ(test::walked(entry.get()), (std::vector<std::string>{"k\r\nX: 1", "a&b=c"}));
  // A whole value replaces the keys.
  Args whole{_variant_t(L"plain")};
  EXPECT_EQ(test::call(entry.get(), 0, kPut, whole).hr, S_OK);
  EXPECT_EQ(run.header_block(), "Set-Cookie: e=plain; Path=/\n");
  EXPECT_EQ(test::call(entry.get(), has_keys, DISPATCH_PROPERTYGET).value.boolVal, VARIANT_FALSE);
  EXPECT_TRUE(test::walked(entry.get()).empty());
}

// Reading the unknown name b through the dictionary adapter creates that cookie, as the Set-Cookie
// line for b shows.
TEST(ResponseCookieObjects, CollectionThroughTheDictionaryAdapter) {
  ResponseRun run;
  Args none;
  test::Owned<IDispatch> cookies(run.object(R::kCookies, none));
  ASSERT_NE(cookies.get(), nullptr);
  IRequestDictionary* dictionary = nullptr;
  ASSERT_EQ(cookies->QueryInterface(IID_IRequestDictionary, reinterpret_cast<void**>(&dictionary)), S_OK);
  Args put{_variant_t(L"a"), _variant_t(L"1")};
  EXPECT_EQ(test::call(cookies.get(), 0, kPut, put).hr, S_OK);
  VARIANT item;
  VariantInit(&item);
  EXPECT_EQ(dictionary->get_Item(_variant_t(L"b"), &item), S_OK);
  // Clears whatever get_Item returned, so the returned value is released.
  VariantClear(&item);
  dictionary->Release();
  EXPECT_EQ(run.header_block(), "Set-Cookie: a=1; Path=/\nSet-Cookie: b=; Path=/\n");
}

TEST(AspErrorObject, ItemRulesAndTypedSlots) {
  struct Case {
    const char* name;
    int64_t number;
    const char* description;
    const char* asp_description;
    const char* source;
    HRESULT hr;
    const char* item;
  } cases[] = {
      {"description_first", 0, "d", "ad", "", S_OK, "d"},
      {"asp_description_when_no_description", 0, "", "ad", "", S_OK, "ad"},
      {"number_alone", 5, "", "", "", S_OK, ""},
      {"source_alone", 0, "", "", "s", S_OK, ""},
      {"nothing", 0, "", "", "", DISP_E_MEMBERNOTFOUND, ""},
  };
  // Item (id 0) gives the description if one is set, otherwise the ASP description. A number or a
  // source alone gives "" with S_OK, and with nothing set the member is not found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AspErrorData data;
    data.number = c.number;
    data.description = c.description;
    data.asp_description = c.asp_description;
    data.source = c.source;
    test::Owned<AspErrorDispatch> error(new AspErrorDispatch(data));
    Outcome o = test::call(error.get(), 0);
    EXPECT_EQ(o.hr, c.hr);
    EXPECT_EQ(o.text(), c.item);
  }

  AspErrorData data;
  data.asp_code = "ASP 0175";
  data.number = 2147500037;  // E_FAIL without its sign, as MapPath stores it
  data.source = "Ombrisa.Server";
  data.category = "cat";
  data.file = "/a.asp";
  data.line = 7;
  data.column = -1;
  data.description = "desc";
  data.asp_description = "asp desc";
  test::Owned<AspErrorDispatch> error(new AspErrorDispatch(data));
  Outcome number = test::call(error.get(), test::id_of(error.get(), L"number"));
  EXPECT_EQ(number.value.vt, VT_I4);
  EXPECT_EQ(number.value.llVal, 2147500037);
  EXPECT_EQ(test::call(error.get(), test::id_of(error.get(), L"Column")).value.llVal, -1);
  EXPECT_EQ(test::call(error.get(), test::id_of(error.get(), L"ASPCode")).text(), "ASP 0175");
  Args seven{_variant_t(7LL)};
  // Member 6 refuses a put, and id 10 is no member.
  EXPECT_EQ(test::call(error.get(), 6, DISPATCH_PROPERTYPUT, seven).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::call(error.get(), 10).hr, DISP_E_MEMBERNOTFOUND);

  // Both interface ids must give the same slot layout and values.
  for (const GUID* iid : {&IID_IASPError, &IID_IASPError_Published}) {
    void* typed = nullptr;
    ASSERT_EQ(error->QueryInterface(*iid, &typed), S_OK);
    const AspErrorSlots& slots = slots_of<AspErrorSlots>(typed);
    BSTR text = nullptr;
    long value = 0;
    EXPECT_EQ(slots.get_ASPCode(typed, &text), S_OK);
    EXPECT_EQ(take(text), "ASP 0175");
    EXPECT_EQ(slots.get_Number(typed, &value), S_OK);
    EXPECT_EQ(value, 2147500037);
    EXPECT_EQ(slots.get_Category(typed, &text), S_OK);
    EXPECT_EQ(take(text), "cat");
    EXPECT_EQ(slots.get_File(typed, &text), S_OK);
    EXPECT_EQ(take(text), "/a.asp");
    EXPECT_EQ(slots.get_Line(typed, &value), S_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(slots.get_Description(typed, &text), S_OK);
    EXPECT_EQ(take(text), "desc");
    EXPECT_EQ(slots.get_ASPDescription(typed, &text), S_OK);
    EXPECT_EQ(take(text), "asp desc");
    EXPECT_EQ(slots.get_Column(typed, &value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(slots.get_Source(typed, &text), S_OK);
    EXPECT_EQ(take(text), "Ombrisa.Server");
    // A null out-pointer gives E_POINTER for text and number getters alike.
    EXPECT_EQ(slots.get_Source(typed, nullptr), E_POINTER);
    EXPECT_EQ(slots.get_Line(typed, nullptr), E_POINTER);
    static_cast<IUnknown*>(typed)->Release();
  }
  // A non-null starting value shows that a failed QueryInterface sets the out-pointer to null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(error->QueryInterface(IID_IOmbrisaJsonValue, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace ombrisa
