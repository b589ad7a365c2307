/*
 * Tests the form-data dispatch objects that request_form_data hands out for a fixed multipart
 * body, through both IDispatch::Invoke and raw vtable slots. The fixture's SetUp asks
 * request_form_data, with no arguments, for the whole collection and keeps its own reference to
 * it. From there, part() walks from the collection to the list of parts for a key and then to one
 * part, and stream_of opens that part's stream. Each helper AddRefs what it returns, so tests wrap
 * the result in Owned. All calls share the fixture's MultipartRequestState, which holds the parsed
 * body and its parse outcome.
 */
#include "objects/multipart_form_data_dispatch.h"

#include <gtest/gtest.h>

#include "dispatch_test_support.h"
#include "row_name.h"

namespace ombrisa {
namespace {

using namespace std::string_view_literals;
using test::Args;
using test::call;
using test::kRead;
using test::Outcome;
using test::Owned;

// Boundary "b" matches the "--b" delimiters in kBody; every call_request passes this content type
// unchanged.
constexpr std::string_view kType = "multipart/form-data; boundary=b";
// Parts a ("1"), a (text with a NUL), f (a file with an empty name), 2 ("two").
constexpr std::string_view kBody =
    "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n"
    "--b\r\nContent-Disposition: form-data; name=a\r\nContent-Type: text/plain\r\n\r\nx\0yz\r\n"
    "--b\r\nContent-Disposition: form-data; name=f; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n"
    "0123456789\r\n"
    "--b\r\nContent-Disposition: form-data; name=2\r\n\r\ntwo\r\n--b--\r\n"sv;

// Copies the first dimension of a VT_ARRAY|VT_UI1 SAFEARRAY into a vector. On any other type it
// records the mismatch and returns an empty vector instead of dereferencing parray, so the text
// comparison that follows simply fails.
std::vector<uint8_t> bytes_of(const Outcome& o) {
  EXPECT_EQ(o.value.vt, VT_ARRAY | VT_UI1);
  // Stops here before the SAFEARRAY is touched, because a wrong vt means parray is not a byte
  // array.
  if (o.value.vt != (VT_ARRAY | VT_UI1)) return {};
  const SAFEARRAY* a = o.value.parray;
  const auto* p = static_cast<const uint8_t*>(a->pvData);
  return std::vector<uint8_t>(p, p + a->rgsabound[0].cElements);
}

// Converts byte for byte, so embedded NULs survive into the std::string.
std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class FormData : public testing::Test {
protected:
  // Empty Args select the whole collection rather than the list for one name.
  void SetUp() override {
    Args none;
    Outcome o = call_request(none);
    ASSERT_EQ(o.hr, S_OK);
    ASSERT_EQ(o.value.vt, VT_DISPATCH);
    collection = o.value.pdispVal;
    // The Outcome's _variant_t releases its interface when o is destroyed, so this extra reference
    // is what keeps the collection alive for the test body.
    collection->AddRef();
  }
  void TearDown() override {
    // collection can already be null, because ObjectsOutliveTheRequestAndShareTheBytes releases it
    // and resets it early.
    if (collection) collection->Release();
  }
  // Runs request_form_data against the fixture's shared state through test::capture, which
  // supplies the result VARIANT and the EXCEPINFO. The body and method are parameters so tests can
  // try truncated bodies or a GET.
  Outcome call_request(Args& args, std::string_view body = kBody, std::string_view method = "POST") {
    return test::capture([&](VARIANT* result, EXCEPINFO* info) {
      return request_form_data(state, method, kType, body, args.params(), result, info);
    });
  }
  // Part `position` of the parts named by `key`.
  IDispatch* part(const _variant_t& key, long long position) {
    Args k{key};
    Outcome list = call(collection, 0, kRead, k);
    EXPECT_EQ(list.value.vt, VT_DISPATCH);
    Args p{_variant_t(position)};
    Outcome one = call(list.value.pdispVal, 0, kRead, p);
    EXPECT_EQ(one.value.vt, VT_DISPATCH);
    IDispatch* d = one.value.pdispVal;
    // Adds a reference because `one` releases its value when the method returns; the caller owns
    // the reference that is returned.
    d->AddRef();
    return d;
  }
  IDispatch* stream_of(IDispatch* part) {
    // Member 7 of a part is its stream, as the full read of "0123456789" in PartsShowTheirRecord
    // confirms.
    Outcome s = call(part, 7, kRead);
    EXPECT_EQ(s.hr, S_OK);
    IDispatch* d = s.value.pdispVal;
    d->AddRef();
    return d;
  }

  // The parse result lives here for the fixture's lifetime;
  // ObjectsOutliveTheRequestAndShareTheBytes reads parts[2] from it and then clears it.
  MultipartRequestState state;
  IDispatch* collection = nullptr;
};

TEST_F(FormData, CollectionCountsNamesAndSelectsByNameOrPosition) {
  // The count is 3, not 4: the names a, f and 2 are each counted once, even though "a" appears in
  // two parts.
  EXPECT_EQ(call(collection, test::id_of(collection, L"COUNT")).value.llVal, 3);
  struct KeyCase {
    long long index;
    const char* name;
  };
  // Member 3 with a 1-based position returns that name in first-appearance order. Positions 0 and
  // 4 fall outside 1..3 and give "" rather than an error.
  for (KeyCase k : {KeyCase{1, "a"}, KeyCase{2, "f"}, KeyCase{3, "2"}, KeyCase{0, ""}, KeyCase{4, ""}}) {
    SCOPED_TRACE(k.index);
    Args a{_variant_t(k.index)};
    EXPECT_EQ(call(collection, 3, kRead, a).text(), k.name);
  }
  struct ItemCase {
    const char* name;
    _variant_t key;
    long long count;
    const char* first_value;
  };
  // Rows trace how the key is read. "A" finds nothing because names are case-sensitive. 2LL is a
  // position, so it picks the second name "f", whose single part has no text value to compare.
  // L"2" is the name "2", whose value is "two". 9LL is past the end and yields an empty list with
  // count 0.
  for (const ItemCase& c :
       {ItemCase{"name", _variant_t(L"a"), 2, "1"}, ItemCase{"otherCase", _variant_t(L"A"), 0, ""},
        ItemCase{"number", _variant_t(2LL), 1, ""}, ItemCase{"textOfNumber", _variant_t(L"2"), 1, "two"},
        ItemCase{"outOfRange", _variant_t(9LL), 0, ""}}) {
    SCOPED_TRACE(c.name);
    Args k{c.key};
    Outcome list = call(collection, 0, kRead, k);
    ASSERT_EQ(list.hr, S_OK);
    ASSERT_EQ(list.value.vt, VT_DISPATCH);
    EXPECT_EQ(call(list.value.pdispVal, 2).value.llVal, c.count);
    // The first value is compared only when one is expected; an empty first_value means the row
    // checks the count alone.
    if (c.count > 0 && *c.first_value) {
      Args one{_variant_t(1LL)};
      Outcome p = call(list.value.pdispVal, 0, kRead, one);
      EXPECT_EQ(call(p.value.pdispVal, 3).text(), c.first_value);
    }
  }
  // A script variable holding the text "2" is a name, not a position.
  Args var;
  // Even through a variable, the text "2" stays a name: the chain below reads "two", not the part
  // list for position 2 ("f").
  var.var(_variant_t(L"2"));
  Outcome list = call(collection, 0, kRead, var);
  Args one{_variant_t(1LL)};
  EXPECT_EQ(call(call(list.value.pdispVal, 0, kRead, one).value.pdispVal, 3).text(), "two");
}

TEST_F(FormData, CallFormsAndArgumentsAreChecked) {
  Args none;
  // Member 0 (list by key) and member 3 (name by position) both need one argument, and an unknown
  // DISPID such as 99 is also reported as a wrong argument count.
  EXPECT_EQ(call(collection, 0, kRead, none).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(collection, 3, kRead, none).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(collection, 99, kRead).hr, DISP_E_BADPARAMCOUNT);
  // A property put is refused for every member, and so is a call that carries no dispatch flags at
  // all (next line).
  EXPECT_EQ(call(collection, 2, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(collection->Invoke(2, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  Args bad{_variant_t(L"x")};
  _variant_t converted, x(L"x");
  // The expected HRESULT is taken from VariantChangeType itself, so the check proves the
  // collection passes that conversion's failure through unchanged instead of substituting a code
  // of its own.
  const HRESULT conversion = VariantChangeType(&converted, &x, 0, VT_I4);
  ASSERT_TRUE(FAILED(conversion));
  EXPECT_EQ(call(collection, 3, kRead, bad).hr, conversion) << "the conversion's failure is returned";
  Owned<IDispatch> p(part(_variant_t(L"a"), 1));
  Args arg{_variant_t(1LL)};
  // A part's member 1 (its name) accepts no arguments, and it cannot be called as a method either.
  EXPECT_EQ(call(p.get(), 1, DISPATCH_PROPERTYGET, arg).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(p.get(), 1, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(p.get(), 7, kRead, arg).hr, DISP_E_BADPARAMCOUNT);
  // With read flags but a null result pointer, the part returns E_POINTER rather than
  // DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(p->Invoke(1, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  // Name lookup ignores case, so "contenttype" resolves to 5, the member that returns "text/plain"
  // in PartsShowTheirRecord.
  EXPECT_EQ(test::id_of(p.get(), L"contenttype"), 5);
  DISPID id = 0;
  EXPECT_EQ(test::id_of(p.get(), L"Nope", &id), DISP_E_UNKNOWNNAME);
}

TEST_F(FormData, PartsShowTheirRecord) {
  Owned<IDispatch> text(part(_variant_t(L"a"), 2));
  EXPECT_EQ(call(text.get(), 1).text(), "a");
  // Member 2 is false for a part sent without a filename parameter.
  EXPECT_EQ(call(text.get(), 2).value.boolVal, VARIANT_FALSE);
  EXPECT_EQ(call(text.get(), 3).wide(), L"x") << "Value ends at the first NUL";
  EXPECT_EQ(call(text.get(), 6).value.llVal, 4) << "Length counts every byte";
  EXPECT_EQ(call(text.get(), 5).text(), "text/plain");
  // Member 4, the file name, is "" for a part that is not a file.
  EXPECT_EQ(call(text.get(), 4).text(), "");

  Owned<IDispatch> file(part(_variant_t(L"f"), 1));
  // filename="" still makes the part a file. Its Value (member 3) is VT_EMPTY rather than text,
  // and its file name reads as "".
  EXPECT_EQ(call(file.get(), 2).value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(call(file.get(), 3).value.vt, VT_EMPTY);
  EXPECT_EQ(call(file.get(), 4).text(), "");
  Owned<IDispatch> s(stream_of(file.get()));
  // A count of 100 is more than the 10 stored bytes, so the read returns all of them.
  Args all{_variant_t(100LL)};
  EXPECT_EQ(text_of(bytes_of(call(s.get(), 1, kRead, all))), "0123456789");
}

// One stream scenario. It records the last successful read's text, the position and end-of-stream
// flag after all steps, and the description of the last exception raised, or "" if none was
// raised.
struct StreamStep {
  const char* name;
  // "read N", "pos N", "close"
  std::vector<std::pair<std::string, long long>> steps;
  std::string last_read;
  long long position;
  bool eos;
  std::string error;
};

// Each row runs with a fresh FormData fixture, so every scenario starts with its own parse and a
// new stream at position 0.
class FormDataStream : public FormData, public testing::WithParamInterface<StreamStep> {};

TEST_P(FormDataStream, ReadsPositionsAndCloses) {
  const StreamStep& c = GetParam();
  Owned<IDispatch> file(part(_variant_t(L"f"), 1));
  Owned<IDispatch> s(stream_of(file.get()));
  std::string last;
  std::string error;
  for (const auto& [op, n] : c.steps) {
    Args a{_variant_t(n)};
    // "read" calls member 1 with the count, "pos" is a property put on member 2, and anything else
    // calls member 5 (close) as a method; n is ignored for close.
    Outcome o = op == "read"  ? call(s.get(), 1, kRead, a)
                : op == "pos" ? call(s.get(), 2, DISPATCH_PROPERTYPUT, a)
                              : call(s.get(), 5, DISPATCH_METHOD);
    // Exceptions must carry the stream's source and a zero wCode. A later exception overwrites an
    // earlier description.
    if (o.hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(o.source, "Ombrisa.FormDataStream");
      EXPECT_EQ(o.wcode, 0);
      error = o.description;
    } else {
      EXPECT_EQ(o.hr, S_OK) << op;
    }
    // Only successful reads update `last`, so a failed read leaves the earlier text in place.
    if (op == "read" && o.hr == S_OK) last = text_of(bytes_of(o));
  }
  EXPECT_EQ(last, c.last_read);
  EXPECT_EQ(call(s.get(), 2).value.llVal, c.position);
  EXPECT_EQ(call(s.get(), 4).value.boolVal, c.eos ? VARIANT_TRUE : VARIANT_FALSE);
  // The length stays 10 after any mix of reads, seeks and closes.
  EXPECT_EQ(call(s.get(), 3).value.llVal, 10);
  EXPECT_EQ(error, c.error);
}

// Traces: ReadInSteps reads "012" and then "3456", ending at position 7. Seeking to 8 and reading
// 5 returns only "89" and reaches the end. A seek to 1000000 is capped at 10. Closing moves to the
// end. After a close, a seek to 2 sets the position but reads still return nothing. A negative
// count or position raises an exception and leaves the position where it was.
INSTANTIATE_TEST_SUITE_P(
    Steps, FormDataStream,
    testing::Values(
        StreamStep{"ReadZeroDoesNotMove", {{"read", 0}}, "", 0, false, ""},
        StreamStep{"ReadInSteps", {{"read", 3}, {"read", 4}}, "3456", 7, false, ""},
        StreamStep{"ReadPastEndGivesTheRest", {{"pos", 8}, {"read", 5}}, "89", 10, true, ""},
        StreamStep{"PositionIsCappedAtLength", {{"pos", 1000000}, {"read", 1}}, "", 10, true, ""},
        StreamStep{"ClosedStreamReadsNothing", {{"close", 0}, {"read", 5}}, "", 10, true, ""},
        StreamStep{"PositionAfterCloseStaysClosed", {{"close", 0}, {"pos", 2}, {"read", 5}}, "", 2, false, ""},
        StreamStep{"NegativeCount", {{"read", -1}}, "", 0, false, "FormDataStream.Read: negative count is invalid."},
        StreamStep{"NegativePosition",
                   {{"pos", 4}, {"pos", -1}},
                   "",
                   4,
                   false,
                   "FormDataStream.Position: negative position is invalid."}),
    row_name);

TEST_F(FormData, RequestFormDataWithAKeyAndStickyErrors) {
  Args key{_variant_t(L"a")};
  // Passing a key to request_form_data returns that name's list directly: two parts for "a".
  Outcome list = call_request(key);
  ASSERT_EQ(list.hr, S_OK);
  EXPECT_EQ(call(list.value.pdispVal, 2).value.llVal, 2);

  // A separate state, so its failed parse cannot affect the fixture's collection.
  MultipartRequestState failing;
  EXCEPINFO info;
  ExcepinfoInit(&info);
  VARIANT result;
  VariantInit(&result);
  // A null result pointer is refused with DISP_E_MEMBERNOTFOUND, and no parse is attempted.
  EXPECT_EQ(request_form_data(failing, "POST", kType, "--b\r\n", nullptr, nullptr, &info), DISP_E_MEMBERNOTFOUND);
  EXPECT_FALSE(failing.multipart_parsed) << "a missing result pointer is refused before the parse";
  // The first pass parses the truncated body and fails. The second pass passes the valid kBody,
  // but the failure stored in `failing` is returned again with the same source and text.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(request_form_data(failing, "POST", kType, i ? kBody : "--b\r\n", nullptr, &result, &info),
              DISP_E_EXCEPTION);
    EXPECT_STREQ(info.bstrSource, L"Ombrisa.Request");
    EXPECT_STREQ(info.bstrDescription, L"multipart/form-data missing header terminator");
    EXPECT_EQ(info.wCode, 0);
    EXPECT_EQ(info.scode, 0);
    ExcepinfoClear(&info);
  }
  Args none;
  // A GET body is not parsed as form data. The call succeeds with an empty collection whose count
  // is 0, and it accepts a null EXCEPINFO.
  MultipartRequestState get;
  Outcome empty;
  VARIANT r;
  VariantInit(&r);
  ASSERT_EQ(request_form_data(get, "GET", kType, kBody, none.params(), &r, nullptr), S_OK);
  // Attach hands ownership of r to the Outcome, so the collection is released with it.
  empty.value.Attach(r);
  EXPECT_EQ(call(empty.value.pdispVal, 2).value.llVal, 0);
}

TEST_F(FormData, ObjectsOutliveTheRequestAndShareTheBytes) {
  Owned<IDispatch> file(part(_variant_t(L"f"), 1));
  // parts[2] is the file part, the third part in body order. Opening its stream adds exactly one
  // owner of its shared bytes.
  const long shared_before = state.multipart.parts[2].data.use_count();
  Owned<IDispatch> s(stream_of(file.get()));
  EXPECT_EQ(state.multipart.parts[2].data.use_count(), shared_before + 1);
  // Clearing the state and dropping the collection removes the other owners, yet the stream still
  // reads "0123" and the part still reports length 10, because both hold their own references.
  state.clear();
  collection->Release();
  collection = nullptr;
  Args all{_variant_t(4LL)};
  EXPECT_EQ(text_of(bytes_of(call(s.get(), 1, kRead, all))), "0123");
  EXPECT_EQ(call(file.get(), 6).value.llVal, 10);
}

// Components call the typed members by slot through the vtable.
template <class Fn>
Fn slot(void* iface, int index) {
  // Reads the vtable pointer at the start of the interface and takes entry `index`. Entries 0 to 6
  // are the IUnknown and IDispatch methods, so typed members start at 7.
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(iface))[index]);
}

TEST_F(FormData, TypedSlotsAnswerAsPlixCallsThem) {
  void* c = nullptr;
  // QueryInterface adds a reference, which is released after the list has been obtained.
  ASSERT_EQ(collection->QueryInterface(IID_IOmbrisaFormDataCollection, &c), S_OK);
  EXPECT_EQ(c, static_cast<void*>(collection)) << "own IID gives the same object";
  int32_t count = 0;
  // On the collection, slot 8 is the count (3), slot 9 is the name at a 1-based position (2 gives
  // "f"), and slot 7 is the list for a name.
  EXPECT_EQ(slot<HRESULT (*)(void*, int32_t*)>(c, 8)(c, &count), S_OK);
  EXPECT_EQ(count, 3);
  _variant_t key;
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT, VARIANT*)>(c, 9)(c, _variant_t(2LL), &key), S_OK);
  EXPECT_STREQ(key.bstrVal, L"f");
  void* list = nullptr;
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT, void**)>(c, 7)(c, _variant_t(L"f"), &list), S_OK);
  static_cast<IUnknown*>(c)->Release();
  ASSERT_NE(list, nullptr);

  EXPECT_EQ(slot<HRESULT (*)(void*, int32_t*)>(list, 8)(list, &count), S_OK);
  EXPECT_EQ(count, 1);
  // Starts as a non-null value so the test can show that an out-of-range position writes null and
  // returns S_FALSE rather than failing.
  void* part = reinterpret_cast<void*>(1);
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT, void**)>(list, 7)(list, _variant_t(5LL), &part), S_FALSE);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT, void**)>(list, 7)(list, _variant_t(1LL), &part), S_OK);
  static_cast<IUnknown*>(list)->Release();
  ASSERT_NE(part, nullptr);

  BSTR name = nullptr;
  // On a part, slot 7 is the name, 8 the file flag, 11 the content type, 12 the length and 13 the
  // stream. Slot 10 refuses a null output pointer with E_POINTER.
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR*)>(part, 7)(part, &name), S_OK);
  EXPECT_STREQ(name, L"f");
  SysFreeString(name);
  VARIANT_BOOL is_file = 0;
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT_BOOL*)>(part, 8)(part, &is_file), S_OK);
  EXPECT_EQ(is_file, VARIANT_TRUE);
  BSTR type = nullptr;
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR*)>(part, 11)(part, &type), S_OK);
  EXPECT_STREQ(type, L"application/octet-stream");
  SysFreeString(type);
  long length = 0;
  EXPECT_EQ(slot<HRESULT (*)(void*, long*)>(part, 12)(part, &length), S_OK);
  EXPECT_EQ(length, 10);
  void* stream = nullptr;
  EXPECT_EQ(slot<HRESULT (*)(void*, void**)>(part, 13)(part, &stream), S_OK);
  EXPECT_EQ(slot<HRESULT (*)(void*, BSTR*)>(part, 10)(part, nullptr), E_POINTER);
  static_cast<IUnknown*>(part)->Release();
  ASSERT_NE(stream, nullptr);

  // On the stream, slot 9 sets the position to 6, so reading 2 bytes through slot 7 starts at '6'
  // and leaves the position (slot 8) at 8. Slot 10 is the length, slot 12 closes, and slot 11 then
  // reports end of stream.
  EXPECT_EQ(slot<HRESULT (*)(void*, long)>(stream, 9)(stream, 6), S_OK);
  _variant_t bytes;
  EXPECT_EQ(slot<HRESULT (*)(void*, long, VARIANT*)>(stream, 7)(stream, 2, &bytes), S_OK);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(static_cast<const char*>(bytes.parray->pvData)[0], '6');
  long position = 0;
  EXPECT_EQ(slot<HRESULT (*)(void*, long*)>(stream, 8)(stream, &position), S_OK);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(slot<HRESULT (*)(void*, long*)>(stream, 10)(stream, &length), S_OK);
  EXPECT_EQ(length, 10);
  // A negative count fails the same way it does through Invoke, with DISP_E_EXCEPTION.
  EXPECT_EQ(slot<HRESULT (*)(void*, long, VARIANT*)>(stream, 7)(stream, -1, &bytes), DISP_E_EXCEPTION);
  EXPECT_EQ(slot<HRESULT (*)(void*)>(stream, 12)(stream), S_OK);
  VARIANT_BOOL eos = 0;
  EXPECT_EQ(slot<HRESULT (*)(void*, VARIANT_BOOL*)>(stream, 11)(stream, &eos), S_OK);
  EXPECT_EQ(eos, VARIANT_TRUE);
  static_cast<IUnknown*>(stream)->Release();
}

}  // namespace
}  // namespace ombrisa
