// The Response object over executor-style run data: every member's answer,
// body, status, content type, header block, error texts and error flags
// through the commit, buffering and ended states.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <thread>

#include "objects/asp_error_dispatch.h"
#include "objects/response_cookies_dispatch.h"
#include "objects/response_headers_dispatch.h"
#include "objects/response_fixture.h"
#include "objects/response_test_doubles.h"
#include "runtime/error_pages.h"

namespace ombrisa {
namespace {

using test::Args;
using test::kRead;
using test::Outcome;
using test::ResponseRun;
using R = ResponseDispatch;

// Short names for the two call kinds used most: property put and method call.
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;

// A text of every character of `text`, a NUL included.
_variant_t counted(const std::wstring& text) {
  // SysAllocStringLen keeps embedded NULs that the C-string constructor would stop at. The
  // returned _variant_t owns the BSTR and frees it.
  _variant_t value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  return value;
}

// The 23 names map to DISPIDs 1 through 23 in the order listed, and lookup ignores case ("write",
// "STATUS", "lcid").
TEST(ResponseNames, TableAndUnknowns) {
  ResponseRun run;
  const wchar_t* names[] = {L"write",
                            L"STATUS",
                            L"End",
                            L"ContentType",
                            L"Committed",
                            L"Buffer",
                            L"Flush",
                            L"Clear",
                            L"Headers",
                            L"AddHeader",
                            L"Cookies",
                            L"Redirect",
                            L"Charset",
                            L"WriteBlock",
                            L"CodePage",
                            L"WriteJSON",
                            L"CacheControl",
                            L"ExpiresAbsolute",
                            L"redirectexternal",
                            L"Expires",
                            L"isclientconnected",
                            L"BinaryWrite",
                            L"lcid"};
  // i runs from 0, so each name is expected at DISPID i + 1, and the trace reports that DISPID.
  for (DISPID i = 0; i < 23; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(test::id_of(run.response, names[i]), i + 1);
  }
  DISPID id = 0;
  EXPECT_EQ(test::id_of(run.response, L"AppendToLog", &id), DISP_E_UNKNOWNNAME);
  // DISPIDs just outside the range, 0 and 24, are unknown members.
  EXPECT_EQ(run.call(0).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(run.call(24).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(ResponseStatus, PutAndRead) {
  // "200 " followed by 128 characters of text is accepted; one character more, in the text_of_129
  // row, is refused.
  const std::wstring longest = L"200 " + std::wstring(128, L'x');
  // A status is accepted only as a code from 200 to 599, alone or followed by one space and
  // printable ASCII text. A refused put leaves the status at 200, read back as "200 OK". An
  // accepted put is read back whole, exactly as given.
  struct Case {
    const char* name;
    _variant_t value;
    HRESULT hr;
    const char* reads;
    uint16_t status;
  } cases[] = {
      {"with_reason", _variant_t(L"404 Not Found"), S_OK, "404 Not Found", 404},
      {"own_text_read_back_whole", _variant_t(L"299 Custom Thing"), S_OK, "299 Custom Thing", 299},
      {"code_alone", _variant_t(L"404"), S_OK, "404", 404},
      {"number", _variant_t(503LL), S_OK, "503", 503},
      {"blank_without_text", _variant_t(L"204 "), S_OK, "204 ", 204},
      {"below_range", _variant_t(L"199 Early"), E_INVALIDARG, "200 OK", 200},
      {"above_range", _variant_t(L"600"), E_INVALIDARG, "200 OK", 200},
      {"four_digits", _variant_t(L"2000"), E_INVALIDARG, "200 OK", 200},
      {"plus_sign", _variant_t(L"+302"), E_INVALIDARG, "200 OK", 200},
      {"glued_text", _variant_t(L"200OK"), E_INVALIDARG, "200 OK", 200},
      {"leading_blank", _variant_t(L" 200"), E_INVALIDARG, "200 OK", 200},
      {"no_number", _variant_t(L"Not Found"), E_INVALIDARG, "200 OK", 200},
      {"empty", _variant_t(L""), E_INVALIDARG, "200 OK", 200},
      {"crlf_would_split_the_head", _variant_t(L"302 Found\r\nX-Evil: 1"), E_INVALIDARG, "200 OK", 200},
      {"control_byte", _variant_t(L"200 O\u0001K"), E_INVALIDARG, "200 OK", 200},
      {"nul", counted(std::wstring(L"200 O\0K", 7)), E_INVALIDARG, "200 OK", 200},
      {"tab", _variant_t(L"200 A\tB"), E_INVALIDARG, "200 OK", 200},
      {"beyond_ascii", _variant_t(L"200 Caf\u00e9"), E_INVALIDARG, "200 OK", 200},
      {"text_of_128", _variant_t(longest.c_str()), S_OK, nullptr, 200},
      {"text_of_129", _variant_t((longest + L"x").c_str()), E_INVALIDARG, "200 OK", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRun run;
    Args args;
    args.var(c.value);  // a script variable
    EXPECT_EQ(run.put(R::kStatus, args).hr, c.hr);
    EXPECT_EQ(run.state.status, c.status);
    // The 128-character row has no expected read, so only its code is checked.
    if (c.reads) {
      EXPECT_EQ(run.call(R::kStatus).text(), c.reads);
    }
  }
  ResponseRun run;  // a status another member sets reads the table's text
  Args custom{_variant_t(L"299 Custom Thing")};
  ASSERT_EQ(run.put(R::kStatus, custom).hr, S_OK);
  // Changing the code behind the property's back makes the read fall back to the table's text for
  // that code.
  run.state.status = 302;
  EXPECT_EQ(run.call(R::kStatus).text(), "302 Found");
}

// Expires = n minutes from now; the earlier of it and ExpiresAbsolute goes
// out; texts that would break the head are refused and nothing is sent.
TEST(ResponseExpires, MinutesFromNowAndTheEarlierWins) {
  // UTC makes the local dates equal the GMT ones that http_date formats.
  test::ScopedTimeZone utc("UTC0");
  // 9 is the length of "Expires: ", so this takes the text from after the label up to the end of
  // its line, or "" when no such line exists.
  const auto expires_line = [](ResponseRun& run) {
    const std::string block = run.header_block();
    const size_t at = block.find("Expires: ");
    return at == std::string::npos ? std::string() : block.substr(at + 9, block.find('\n', at) - at - 9);
  };
  const auto http_date = [](std::time_t when) {
    char text[40];
    std::tm gmt{};
    gmtime_r(&when, &gmt);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    return std::string(text);
  };
  {
    ResponseRun run;
    EXPECT_EQ(run.call(R::kExpires).value.vt, VT_EMPTY);  // never set
    // The time is captured before the put, so the second may tick in between. The line may
    // therefore read 60 or 59 seconds before it for -1 minute.
    const std::time_t before = std::time(nullptr);
    Args past{_variant_t(-1LL)};
    ASSERT_EQ(run.put(R::kExpires, past).hr, S_OK);
    const std::string line = expires_line(run);
    EXPECT_TRUE(line == http_date(before - 60) || line == http_date(before - 59)) << line;
    EXPECT_EQ(run.call(R::kExpires).value.llVal, -1);
    EXPECT_EQ(run.header_block().find("Cache-Control"), std::string::npos);  // neither adds it
    Args later{_variant_t(L"30")};  // a later moment does not replace the earlier one
    ASSERT_EQ(run.put(R::kExpires, later).hr, S_OK);
    EXPECT_EQ(expires_line(run), line);
    EXPECT_EQ(run.call(R::kExpires).value.llVal, 30);
    Args absolute{_variant_t(36526.0, VT_DATE)};  // 2000-01-01: earlier still
    ASSERT_EQ(run.put(R::kExpiresAbsolute, absolute).hr, S_OK);
    EXPECT_EQ(expires_line(run), "Sat, 01 Jan 2000 00:00:00 GMT");
  }
  {
    ResponseRun run;
    Args far{_variant_t(2958465.0, VT_DATE)};  // 9999-12-31: the minutes are earlier
    ASSERT_EQ(run.put(R::kExpiresAbsolute, far).hr, S_OK);
    const std::time_t before = std::time(nullptr);
    Args hour{_variant_t(60LL)};
    ASSERT_EQ(run.put(R::kExpires, hour).hr, S_OK);
    const std::string line = expires_line(run);
    // 60 minutes is 3600 seconds after the moment captured, or 3601 if the clock ticked in
    // between.
    EXPECT_TRUE(line == http_date(before + 3600) || line == http_date(before + 3601)) << line;
  }
  // A refused value leaves no header and leaves expires_minutes_set false. A non-numeric text is a
  // type mismatch, while a number outside the date range is an invalid argument.
  struct Refused {
    const char* name;
    _variant_t value;
    HRESULT hr;
  } refused[] = {
      {"crlf", _variant_t(L"5\r\nX-Evil: 1"), E_INVALIDARG},
      {"line_feed_after_number", _variant_t(L"5\n"), E_INVALIDARG},
      {"nul", counted(std::wstring(L"5\0", 2)), E_INVALIDARG},
      {"not_a_number", _variant_t(L"soon"), DISP_E_TYPEMISMATCH},
      {"past_the_last_date", _variant_t(1e12), E_INVALIDARG},
      {"before_1970", _variant_t(-1e12), E_INVALIDARG},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    ResponseRun run;
    Args args{r.value};
    EXPECT_EQ(run.put(R::kExpires, args).hr, r.hr);
    EXPECT_EQ(run.header_block(), "");
    EXPECT_FALSE(run.state.cache.expires_minutes_set);
  }
}

TEST(ResponseIsClientConnected, FalseOnceTheClientHasGone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ResponseRun run;
  // The state is rebound so that this run carries the socket, with a no-op stop callback.
  ResponseRunData data = run.state.bind(&run.output_enabled, &run.committed);
  data.connection_socket = pair[0];
  rebind_response_dispatch(
      run.response, data, [] {}, &run.state.flags, run.token);
  const DISPID member = test::id_of(run.response, L"IsClientConnected");
  EXPECT_EQ(run.call(member).value.boolVal, VARIANT_TRUE);
  // Unread data on the socket does not count as a disconnect.
  ASSERT_EQ(send(pair[1], "x", 1, 0), 1);  // a pipelined byte: still there
  EXPECT_EQ(run.call(member).value.boolVal, VARIANT_TRUE);
  // Once the peer closes and the pending byte is drained, the socket shows end of stream and the
  // member reads false.
  close(pair[1]);
  char byte;
  ASSERT_EQ(recv(pair[0], &byte, 1, 0), 1);
  EXPECT_EQ(run.call(member).value.boolVal, VARIANT_FALSE);
  close(pair[0]);
  ResponseRun unconnected;  // a run without a connection (a global event)
  EXPECT_EQ(unconnected.call(member).value.boolVal, VARIANT_TRUE);
}

TEST(ResponseBinaryWrite, BytesAsTheyAre) {
  // Four bytes, including 0x00 and 0xFF, to show that nothing stops at a zero or is re-encoded.
  SAFEARRAYBOUND bound = {4, 0};
  SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes->pvData, "\x00\xFF\x80z", 4);
  // The variant takes ownership of the array, and each case copies it.
  _variant_t array;
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = bytes;
  struct Case {
    const char* name;
    _variant_t value;
    HRESULT hr;
    std::string body;
  } cases[] = {
      {"byte_array", array, S_OK, std::string("\x00\xFF\x80z", 4)},
      {"text_as_bytes", _variant_t(L"a\u00e9\u00ff"), S_OK, "a\xE9\xFF"},
      {"character_above_255", _variant_t(L"\u20ac"), E_INVALIDARG, ""},
      {"empty", _variant_t(), S_OK, ""},
      {"number", _variant_t(5LL), DISP_E_TYPEMISMATCH, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRun run;
    Args args;
    args.var(c.value);  // a script variable holds it
    EXPECT_EQ(run.call(R::kBinaryWrite, kMethod, args).hr, c.hr);
    EXPECT_EQ(run.state.body, c.body);
  }
  ResponseRun run;
  // After End, BinaryWrite still succeeds but writes nothing. It answers only as a method, so a
  // property get is not found.
  run.call(R::kEnd, kMethod);
  EXPECT_EQ(run.method(R::kBinaryWrite, _variant_t(L"late")).hr, S_OK);  // after End nothing is written
  EXPECT_EQ(run.state.body, "");
  EXPECT_EQ(run.call(R::kBinaryWrite, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
}

// After a successful Flush the members that change the response raise the
// committed error, while output members go on.
TEST(ResponseCommitted, MembersRaiseOutputGoesOn) {
  struct Case {
    const char* member;
    DISPID id;
    WORD flags;
    std::vector<_variant_t> args;
  } cases[] = {
      {"Response.Status", R::kStatus, kPut, {_variant_t(L"404")}},
      {"Response.ContentType", R::kContentType, kPut, {_variant_t(L"text/plain")}},
      {"Response.Buffer", R::kBuffer, kPut, {_variant_t(false)}},
      {"Response.Clear", R::kClear, kMethod, {}},
      {"Response.Headers", R::kHeaders, kPut, {_variant_t(L"X-A"), _variant_t(L"1")}},
      {"Response.AddHeader", R::kAddHeader, kMethod, {_variant_t(L"X-A"), _variant_t(L"1")}},
      {"Response.Cookies", R::kCookies, kPut, {_variant_t(L"c"), _variant_t(L"1")}},
      {"Response.Redirect", R::kRedirect, kMethod, {_variant_t(L"/x")}},
      {"Response.Charset", R::kCharset, kPut, {_variant_t(L"utf-8")}},
      {"Response.CodePage", R::kCodePage, kPut, {_variant_t(65001LL)}},
      {"Response.RedirectExternal", R::kRedirectExternal, kMethod, {_variant_t(L"https://x/")}},
      {"Response.CacheControl", R::kCacheControl, kPut, {_variant_t(L"no-cache")}},
      {"Response.ExpiresAbsolute", R::kExpiresAbsolute, kPut, {_variant_t(2.0, VT_DATE)}},
      {"Response.Expires", R::kExpires, kPut, {_variant_t(5LL)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ResponseRun run;
    // Flush commits the response and bumps the committed counter to 1.
    ASSERT_EQ(run.call(R::kFlush, kMethod).hr, S_OK);
    EXPECT_EQ(run.committed, 1);
    EXPECT_EQ(run.call(R::kCommitted).value.boolVal, VARIANT_TRUE);
    // The body is set by hand to show that a refused member, Clear included, leaves it as it was.
    run.state.body = "kept";
    Args args;
    for (const _variant_t& v : c.args) args.add(v);
    Outcome o = run.call(c.id, c.flags, args);
    // Each refusal is an exception with wcode 0 and the member's own name in the text. It sets
    // flags.raised and flags.commit_state, and it changes nothing in the response.
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.wcode, 0);
    EXPECT_EQ(o.source, "Ombrisa.Response");
    EXPECT_EQ(o.description, std::string("Cannot modify ") + c.member + " after response has been committed");
    EXPECT_EQ(run.state.flags.raised, 1);
    EXPECT_EQ(run.state.flags.commit_state, 1);
    EXPECT_EQ(run.state.body, "kept");
    EXPECT_EQ(run.state.status, 200);
    EXPECT_EQ(run.state.content_type, "text/html");
    EXPECT_TRUE(run.state.headers.empty());
    EXPECT_TRUE(run.state.cookies.order.empty());
    EXPECT_FALSE(run.state.cache.cache_control_set || run.state.cache.expires_set ||
                 run.state.cache.expires_minutes_set);
    EXPECT_FALSE(run.state.ended);
  }

  ResponseRun run;
  run.call(R::kFlush, kMethod);
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"a")).hr, S_OK);
  EXPECT_EQ(run.method(R::kWriteBlock, _variant_t(0LL)).hr, S_OK);
  EXPECT_EQ(run.method(R::kWriteJson, _variant_t(1LL)).hr, S_OK);
  EXPECT_EQ(run.call(R::kFlush, kMethod).hr, S_OK);
  EXPECT_EQ(run.call(R::kEnd, kMethod).hr, S_OK);
  // Output members still append after the commit: "a", then block 0 "<p>", then the JSON number
  // "1".
  EXPECT_EQ(run.state.body, "a<p>1");
  // WriteJSON after the commit keeps the content type and code page.
  EXPECT_EQ(run.state.content_type, "text/html");
  EXPECT_EQ(run.state.code_page, 0u);
  EXPECT_EQ(run.state.flags.raised, 0);

  // The sub-objects drop changes silently.
  Args none;
  // Calls on the headers object and on a cookie entry return S_OK but store nothing, and they do
  // not raise.
  test::Owned<IDispatch> headers(run.object(R::kHeaders, none));
  Args add{_variant_t(L"X-A"), _variant_t(L"1")};
  EXPECT_EQ(test::call(headers.get(), 2, kMethod, add).hr, S_OK);
  Args cookie{_variant_t(L"c")};
  test::Owned<IDispatch> entry(run.object(R::kCookies, cookie));
  Args value{_variant_t(L"v")};
  EXPECT_EQ(test::call(entry.get(), 1, kPut, value).hr, S_OK);
  EXPECT_TRUE(run.state.headers.empty());
  // Naming the cookie created it, so it is still written, empty.
  EXPECT_EQ(run.header_block(), "Set-Cookie: c=; Path=/\n");
  EXPECT_EQ(run.state.flags.raised, 0);
}

TEST(ResponseFlush, BufferingOff) {
  ResponseRun run;
  run.state.body = "x";
  // With buffering off, Flush raises "Buffering is Off". It appends the generic error section to
  // the body and sets flags.raised and flags.commit_state to 1, yet the committed counter stays 0.
  Args off{_variant_t(false)};
  ASSERT_EQ(run.put(R::kBuffer, off).hr, S_OK);
  EXPECT_EQ(run.call(R::kBuffer).value.boolVal, VARIANT_FALSE);
  Outcome o = run.call(R::kFlush, kMethod);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.source, "Response object");
  EXPECT_EQ(o.description, "Buffering is Off");
  EXPECT_EQ(run.state.body, std::string("x") + kGenericErrorSection);
  EXPECT_EQ(run.committed, 0);
  EXPECT_EQ(run.state.flags.raised, 1);
  EXPECT_EQ(run.state.flags.commit_state, 1);

  // Redirect with buffering off is the committed error; Write and Clear work.
  Outcome r = run.method(R::kRedirect, _variant_t(L"/x"));
  EXPECT_EQ(r.description, "Cannot modify Response.Redirect after response has been committed");
  // Clear empties the body, error section included, so the later Write leaves only "y". Writing
  // after the error sets used_after_error.
  EXPECT_EQ(run.call(R::kClear, kMethod).hr, S_OK);
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"y")).hr, S_OK);
  EXPECT_EQ(run.state.body, "y");
  EXPECT_EQ(run.state.flags.used_after_error, 1);
}

TEST(ResponseEnd, WritesStopAndStopOnce) {
  ResponseRun run;
  run.method(R::kWrite, _variant_t(L"a"));
  // End calls the stop callback once and marks the run ended. Later writes return S_OK but add
  // nothing, and a second End does not call the stop callback again.
  EXPECT_EQ(run.call(R::kEnd, kMethod).hr, S_OK);
  EXPECT_TRUE(run.state.ended);
  EXPECT_EQ(run.stops, 1);
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"b")).hr, S_OK);
  EXPECT_EQ(run.method(R::kWriteBlock, _variant_t(0LL)).hr, S_OK);
  EXPECT_EQ(run.method(R::kWriteJson, _variant_t(1LL)).hr, S_OK);
  EXPECT_EQ(run.call(R::kEnd, kMethod).hr, S_OK);
  EXPECT_EQ(run.stops, 1);
  EXPECT_EQ(run.state.body, "a");
  // Other members keep working after End.
  Args status{_variant_t(L"404")};
  EXPECT_EQ(run.put(R::kStatus, status).hr, S_OK);
  EXPECT_EQ(run.state.status, 404);
  // End answers the engine's combined call flags; a plain property get is not a member.
  EXPECT_EQ(run.call(R::kEnd, kRead).hr, S_OK);  // the engine's call flags
  EXPECT_EQ(run.call(R::kEnd, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(ResponseWriteBlock, Bounds) {
  // The fixture holds two blocks, "<p>" and "</p>", so a valid index is 0 or 1. A numeric text is
  // converted to an index. 4294967296 is 2^32, whose low 32 bits are 0, so it writes "<p>". A
  // negative index or an index of 2 is a bad index, and a non-numeric text is an invalid argument.
  struct Case {
    const char* name;
    _variant_t index;
    HRESULT hr;
    const char* body;
  } cases[] = {
      {"first", _variant_t(0LL), S_OK, "<p>"},
      {"last", _variant_t(1LL), S_OK, "</p>"},
      {"text_index", _variant_t(L"1"), S_OK, "</p>"},
      {"low_32_bits", _variant_t(4294967296LL), S_OK, "<p>"},
      {"negative", _variant_t(-1LL), DISP_E_BADINDEX, ""},
      {"count", _variant_t(2LL), DISP_E_BADINDEX, ""},
      {"not_a_number", _variant_t(L"x"), E_INVALIDARG, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRun run;
    EXPECT_EQ(run.method(R::kWriteBlock, c.index).hr, c.hr);
    EXPECT_EQ(run.state.body, c.body);
  }
  ResponseRun run;
  Args none;
  // With no argument at all, the call fails on the argument count.
  EXPECT_EQ(run.call(R::kWriteBlock, kMethod, none).hr, DISP_E_BADPARAMCOUNT);
}

TEST(ResponseWrite, ValuesAndObjects) {
  ResponseRun run;
  Args var;
  var.var(_variant_t(L"caf\u00e9 "));
  EXPECT_EQ(run.call(R::kWrite, kMethod, var).hr, S_OK);
  run.method(R::kWrite, _variant_t(42LL));
  run.method(R::kWrite, _variant_t(true));  // booleans convert as numbers
  // The variant takes over the new object's reference without adding one. An object is written
  // through its default value, here registered under the empty name.
  auto* with_default = new test::FakeObject;
  with_default->add_value(L"", _variant_t(L"[default]"));
  run.method(R::kWrite, _variant_t(static_cast<IDispatch*>(with_default), false));
  EXPECT_EQ(run.state.body, "caf\xC3\xA9 42True[default]");

  auto* without_default = new test::FakeObject;
  // An object with no default value raises with source "Ombrisa 0185". It sets flags.raised, and
  // commit_state stays 0, unlike the committed error.
  Outcome o = run.method(R::kWrite, _variant_t(static_cast<IDispatch*>(without_default), false));
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.source, "Ombrisa 0185");
  EXPECT_EQ(o.description, "006~Ombrisa 0185~No default property~The object has no default property.");
  EXPECT_EQ(run.state.flags.raised, 1);
  EXPECT_EQ(run.state.flags.commit_state, 0);

  // An ASPError holding no error has no default value; one with an error writes its description.
  AspErrorData none;
  EXPECT_EQ(run.method(R::kWrite, _variant_t(static_cast<IDispatch*>(new AspErrorDispatch(none)), false)).source,
            "Ombrisa 0185");
  AspErrorData error;
  error.description = "boom";
  EXPECT_EQ(run.method(R::kWrite, _variant_t(static_cast<IDispatch*>(new AspErrorDispatch(error)), false)).hr, S_OK);
  EXPECT_EQ(run.state.body, "caf\xC3\xA9 42True[default]boom");
}

// Write takes one value: with none, or with a second one that would be the
// one written, it fails and writes nothing.
TEST(ResponseWrite, ExactlyOneArgument) {
  ResponseRun run;
  Args none;
  EXPECT_EQ(run.call(R::kWrite, kMethod, none).hr, DISP_E_BADPARAMCOUNT);
  Args two{_variant_t(L"x"), _variant_t(L"y")};
  EXPECT_EQ(run.call(R::kWrite, kMethod, two).hr, DISP_E_BADPARAMCOUNT);
  Args three{_variant_t(L"x"), _variant_t(L"y"), _variant_t(L"z")};
  EXPECT_EQ(run.call(R::kWrite, kMethod, three).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(run.state.body, "");
  Args one{_variant_t(L"x")};
  EXPECT_EQ(run.call(R::kWrite, kMethod, one).hr, S_OK);
  EXPECT_EQ(run.state.body, "x");
}

// Each kind of value is written as its text, in UTF-8; a character that has
// no UTF-8 form (a lone surrogate, such as the half Left leaves of a pair)
// is written as U+FFFD and the rest of the write stays.
TEST(ResponseWrite, ValueKinds) {
  // Builds a raw VARIANT of the given type and lets set fill the field for that type.
  auto scalar = [](VARTYPE type, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    set(v);
    return v;
  };
  struct Row {
    const char* name;
    _variant_t value;
    HRESULT hr;
    std::string body;
  };
  // A five-byte BSTR made with SysAllocStringByteLen; byte_string takes it over rather than
  // copying it.
  VARIANT bytes = scalar(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocStringByteLen("abcde", 5); });
  const _variant_t byte_string(bytes, false);  // takes the text over
  const Row rows[] = {
      {"empty", _variant_t(), S_OK, ""},
      {"null", scalar(VT_NULL, [](VARIANT&) {}), S_OK, ""},
      {"small integer", scalar(VT_I2, [](VARIANT& v) { v.iVal = -7; }), S_OK, "-7"},
      {"byte", scalar(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), S_OK, "200"},
      {"integer", scalar(VT_I4, [](VARIANT& v) { v.llVal = 123456; }), S_OK, "123456"},
      {"long integer", _variant_t(-9007199254740993LL), S_OK, "-9007199254740993"},
      {"double", _variant_t(1.25), S_OK, "1.25"},
      {"date", scalar(VT_DATE, [](VARIANT& v) { v.date = 45000.5; }), S_OK, "2023/03/15 12:00:00"},
      {"boolean false", _variant_t(false), S_OK, "False"},
      {"text", _variant_t(L"caf\u00e9 \u4e2d"), S_OK, "caf\xC3\xA9 \xE4\xB8\xAD"},
      {"supplementary character", _variant_t(std::wstring{wchar_t(0x1F600)}.c_str()), S_OK, "\xF0\x9F\x98\x80"},
      {"surrogate pair", _variant_t(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}.c_str()), S_OK,
       "\xF0\x9F\x98\x80"},
      {"lone surrogate", _variant_t(std::wstring{L'a', wchar_t(0xD800), L'b'}.c_str()), S_OK,
       "a\xEF\xBF\xBD"
       "b"},
      {"beyond unicode", _variant_t(std::wstring{L'a', wchar_t(0x110000)}.c_str()), S_OK, "a\xEF\xBF\xBD"},
      // Read as characters (four bytes each, the last padded), never by its
      // byte count: "abcd" is one character beyond Unicode.
      {"byte string", byte_string, S_OK,
       "\xEF\xBF\xBD"
       "e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResponseRun run;
    // A "<" is written first so each row also shows that its write appends, even when it fails.
    run.method(R::kWrite, _variant_t(L"<"));
    EXPECT_EQ(run.method(R::kWrite, row.value).hr, row.hr);
    EXPECT_EQ(run.state.body, std::string("<").append(row.body));
  }
  // A NUL is an ordinary character: written as the byte 0, with every
  // character after it.
  struct NulRow {
    const char* name;
    std::wstring text;
    std::string body;
  };
  const NulRow nul_rows[] = {
      {"letter after", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"nul first", std::wstring(L"\0b", 2), std::string("\0b", 2)},
      {"nul last", std::wstring(L"ab\0", 3), std::string("ab\0", 3)},
      {"lone surrogate after", std::wstring{L'a', L'\0', wchar_t(0xD800)}, std::string("a\0\xEF\xBF\xBD", 5)},
      {"lone surrogate before", std::wstring{L'a', wchar_t(0xD800), L'\0', L'b'},
       std::string("a\xEF\xBF\xBD\0b", 6)},
      {"e acute after a long run", std::wstring(20, L'x') + L"\u00e9" + std::wstring(1, L'\0') + L"yz",
       std::string(20, 'x') + "\xC3\xA9" + std::string(1, '\0') + "yz"},
  };
  for (const NulRow& row : nul_rows) {
    SCOPED_TRACE(row.name);
    ResponseRun run;
    _variant_t with_nul;
    with_nul.vt = VT_BSTR;
    // Allocated with its length so the NULs reach the Write unchanged.
    with_nul.bstrVal = SysAllocStringLen(row.text.data(), static_cast<unsigned>(row.text.size()));
    EXPECT_EQ(run.method(R::kWrite, with_nul).hr, S_OK);
    EXPECT_EQ(run.state.body, row.body);
  }
}

TEST(ResponseContentType, TypeCharsetAndCodePage) {
  ResponseRun run;
  Args type{_variant_t(L"  text/plain; format=flowed ")};
  // The type is trimmed, and the charset is appended to it on read as "; charset=utf-8".
  EXPECT_EQ(run.put(R::kContentType, type).hr, S_OK);
  Args charset{_variant_t(L"utf-8")};
  EXPECT_EQ(run.put(R::kCharset, charset).hr, S_OK);
  EXPECT_EQ(run.call(R::kContentType).text(), "text/plain; format=flowed; charset=utf-8");
  EXPECT_EQ(run.call(R::kCharset).text(), "utf-8");

  // Only a code page the server writes is taken (else error 5, the old one stays).
  Args accepted{_variant_t(1252LL)};
  EXPECT_EQ(run.put(R::kCodePage, accepted).hr, S_OK);
  // 4294968548 is 2^32 + 1252, so a put that kept only the low 32 bits would take it as 1252; it
  // is refused instead. Each refused value leaves 1252 in place.
  for (long long refused : {-1LL, 0LL, 437LL, 123456LL, 4294968548LL}) {
    Args value{_variant_t(refused)};
    EXPECT_EQ(run.put(R::kCodePage, value).hr, E_INVALIDARG) << refused;
  }
  Outcome cp = run.call(R::kCodePage);
  EXPECT_EQ(cp.value.vt, VT_I4);
  EXPECT_EQ(cp.value.llVal, 1252);
  // A call with no flags is not a member.
  EXPECT_EQ(run.call(R::kCodePage, 0).hr, DISP_E_MEMBERNOTFOUND);
}

// A text that would break the answer's head fails its assignment with
// E_INVALIDARG (error 5, which On Error Resume Next traps) and is not used:
// the content type and the headers stay as they were, and the answer is not
// lost to the host's check of the head.
TEST(ResponseHeadText, BreakingTextsFailTheAssignment) {
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<std::wstring> args;  // in the script's order
    HRESULT hr;
  } cases[] = {
      {"content_type_crlf", R::kContentType, kPut, {L"text/plain\r\nX-Evil: 1"}, E_INVALIDARG},
      {"content_type_lf", R::kContentType, kPut, {L"text/plain\nX: 1"}, E_INVALIDARG},
      {"content_type_nul", R::kContentType, kPut, {std::wstring(L"text/plain\0x", 12)}, E_INVALIDARG},
      {"content_type_control", R::kContentType, kPut, {L"text/plain\x01"}, E_INVALIDARG},
      {"content_type_tab_is_text", R::kContentType, kPut, {L"text/plain;\tformat=flowed"}, S_OK},
      {"charset_cr", R::kCharset, kPut, {L"utf-8\rX: 1"}, E_INVALIDARG},
      {"charset_nul", R::kCharset, kPut, {std::wstring(L"utf-8\0", 6)}, E_INVALIDARG},
      {"header_name_crlf", R::kAddHeader, kMethod, {L"X-A\r\nX-Evil", L"v"}, E_INVALIDARG},
      {"header_name_lf", R::kAddHeader, kMethod, {L"X-A\n", L"v"}, E_INVALIDARG},
      {"header_name_nul", R::kAddHeader, kMethod, {std::wstring(L"X-A\0", 4), L"v"}, E_INVALIDARG},
      {"header_name_blank_inside", R::kAddHeader, kMethod, {L"X A", L"v"}, E_INVALIDARG},
      {"header_name_not_a_token", R::kAddHeader, kMethod, {L"X(A)", L"v"}, E_INVALIDARG},
      {"header_value_control", R::kAddHeader, kMethod, {L"X-A", L"a\x7F"}, E_INVALIDARG},
      {"header_value_line_breaks_dropped", R::kAddHeader, kMethod, {L"X-A", L"a\r\nb"}, S_OK},
      {"header_name_colon_dropped", R::kAddHeader, kMethod, {L" X-A: ", L"v"}, S_OK},
      {"headers_put_name_crlf", R::kHeaders, kPut, {L"X-A\r\n", L"v"}, E_INVALIDARG},
      {"cache_control_control", R::kCacheControl, kPut, {L"no-cache\x1B"}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRun run;
    const std::string type_before = run.call(R::kContentType).text();
    Args args;
    // counted_text keeps embedded NULs, so the NUL rows reach the member whole.
    for (const std::wstring& text : c.args) args.counted_text(text);
    EXPECT_EQ(run.call(c.id, c.flags, args).hr, c.hr);
    // Only failed rows check that the content type and header block are unchanged. The accepted
    // rows show that a tab in a content type is text, that a header value's line breaks are
    // dropped, and that a name's blanks and colon are trimmed.
    if (FAILED(c.hr)) {
      EXPECT_EQ(run.call(R::kContentType).text(), type_before);
      EXPECT_EQ(run.header_block(), "");
    }
    EXPECT_EQ(run.state.flags.raised, 0);  // a trapped error leaves the answer alone
  }
}

TEST(ResponseWriteJson, ContentTypeAndFailure) {
  ResponseRun run;
  run.state.body = "<";
  // The text is written as a JSON string. Before the commit, WriteJSON sets the JSON content type
  // and code page 65001.
  EXPECT_EQ(run.method(R::kWriteJson, _variant_t(L"a")).hr, S_OK);
  EXPECT_EQ(run.state.body, "<\"a\"");
  EXPECT_EQ(run.state.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(run.state.code_page, 65001u);

  // An unsigned 64-bit value and a null object pointer each fail with an exception of their own.
  // Neither writes anything, and neither sets flags.raised.
  Outcome o = run.method(R::kWriteJson, _variant_t(18446744073709551615ull));
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.source, "Ombrisa.Response");
  EXPECT_EQ(o.description, "Response.WriteJSON unsupported variant type");
  _variant_t nothing;
  nothing.vt = VT_DISPATCH;
  nothing.pdispVal = nullptr;
  EXPECT_EQ(run.method(R::kWriteJson, nothing).description, "Response.WriteJSON failed");
  EXPECT_EQ(run.state.body, "<\"a\"");
  EXPECT_EQ(run.state.flags.raised, 0);
}

TEST(ResponseProperties, CacheControlAndExpires) {
  ResponseRun run;
  // The property reads "private" by default, yet the block stays empty until a value is set.
  EXPECT_EQ(run.call(R::kCacheControl).text(), "private");
  Outcome e = run.call(R::kExpiresAbsolute);
  EXPECT_EQ(e.value.vt, VT_DATE);
  EXPECT_EQ(e.value.date, 0.0);
  EXPECT_EQ(run.header_block(), "");  // nothing set, nothing sent

  // The put trims the value and drops CR and LF rather than refusing them, while a NUL is refused.
  Args cc{_variant_t(L" no-cache\r\nX-Evil: 1 ")};
  EXPECT_EQ(run.put(R::kCacheControl, cc).hr, S_OK);
  EXPECT_EQ(run.call(R::kCacheControl).text(), "no-cacheX-Evil: 1");
  Args nul;
  nul.counted_text(std::wstring(L"a\0b", 3));
  EXPECT_EQ(run.put(R::kCacheControl, nul).hr, E_INVALIDARG);  // refused as AddHeader refuses it
  EXPECT_EQ(run.header_block(), "Cache-Control: no-cacheX-Evil: 1\n");

  // 2000-01-01 00:00 local time.
  test::ScopedTimeZone utc("UTC0");
  Args date{_variant_t(36526.0, VT_DATE)};
  // As a method, ExpiresAbsolute puts with one argument, reads with none, and fails with two.
  EXPECT_EQ(run.call(R::kExpiresAbsolute, kMethod, date).hr, S_OK);  // a method call with one argument puts
  EXPECT_EQ(run.call(R::kExpiresAbsolute, kMethod).value.date, 36526.0);
  Args two{_variant_t(1.0), _variant_t(2.0)};
  EXPECT_EQ(run.call(R::kExpiresAbsolute, kMethod, two).hr, DISP_E_BADPARAMCOUNT);

  // A header the page adds under either name replaces the property's line.
  EXPECT_EQ(run.header_block(), "Cache-Control: no-cacheX-Evil: 1\nExpires: Sat, 01 Jan 2000 00:00:00 GMT\n");
  // A header added under either name, in any case, replaces the property's line and keeps the
  // spelling it was added with.
  Args added{_variant_t(L"cache-control"), _variant_t(L"no-store")};
  run.call(R::kAddHeader, kMethod, added);
  Args expires{_variant_t(L"EXPIRES"), _variant_t(L"0")};
  run.call(R::kAddHeader, kMethod, expires);
  EXPECT_EQ(run.header_block(), "cache-control: no-store\nEXPIRES: 0\n");
}

TEST(ResponseRedirect, ExactResponseAndStopOnce) {
  ResponseRun run;
  run.state.body = "discarded";
  // An existing "location" header is replaced by the redirect and keeps its lowercase spelling.
  // The cookie set beforehand is still sent.
  Args existing{_variant_t(L"location"), _variant_t(L"/old")};
  run.call(R::kAddHeader, kMethod, existing);
  Args cookie{_variant_t(L"c"), _variant_t(L"1")};
  run.put(R::kCookies, cookie);
  const std::string target = "/a?b=\"<x>\"";
  // The target is trimmed. The body is rebuilt from it with the quotes and angle brackets escaped,
  // the status becomes 302, and the run ends.
  EXPECT_EQ(run.method(R::kRedirect, _variant_t(L"  /a?b=\"<x>\"  ")).hr, S_OK);
  EXPECT_EQ(run.state.status, 302);
  EXPECT_EQ(run.state.body, append_redirect_body(target));
  EXPECT_NE(run.state.body.find("href=\"/a?b=&quot;&lt;x&gt;&quot;\""), std::string::npos);
  EXPECT_EQ(run.header_block(), "location: " + target + "\nSet-Cookie: c=1; Path=/\n");
  EXPECT_TRUE(run.state.ended);
  EXPECT_EQ(run.stops, 1);
  // After the redirect, a Write is dropped. RedirectExternal still replaces the location and the
  // body, but it does not call the stop callback again.
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"late")).hr, S_OK);
  EXPECT_EQ(run.method(R::kRedirectExternal, _variant_t(L"https://example.com/")).hr, S_OK);
  EXPECT_EQ(run.header_block(), "location: https://example.com/\nSet-Cookie: c=1; Path=/\n");
  EXPECT_EQ(run.state.body, append_redirect_body("https://example.com/"));
  EXPECT_EQ(run.stops, 1);
}

TEST(ResponseRedirect, RefusedTargets) {
  struct Case {
    const char* name;
    DISPID id;
    _variant_t target;
    HRESULT hr;
    const char* source;
  } cases[] = {
      {"external_by_redirect", R::kRedirect, _variant_t(L"https://example.com/"), DISP_E_EXCEPTION, "Ombrisa 0231"},
      {"two_slashes", R::kRedirect, _variant_t(L"//evil/"), DISP_E_EXCEPTION, "Ombrisa 0231"},
      {"control_byte", R::kRedirect, _variant_t(L"/a\tb"), DISP_E_EXCEPTION, "Ombrisa 0231"},
      {"ftp_external", R::kRedirectExternal, _variant_t(L"ftp://x"), DISP_E_EXCEPTION, "Ombrisa 0232"},
      {"bare_prefix", R::kRedirectExternal, _variant_t(L"http://"), DISP_E_EXCEPTION, "Ombrisa 0232"},
      {"blank", R::kRedirect, _variant_t(L"   "), DISP_E_TYPEMISMATCH, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRun run;
    run.state.body = "kept";
    Outcome o = run.method(c.id, c.target);
    EXPECT_EQ(o.hr, c.hr);
    EXPECT_EQ(o.source, c.source);
    if (c.hr == DISP_E_EXCEPTION) {
      // 17 is "006~" (4) plus a 12-character source plus "~" (1). The description must therefore
      // begin with the code and the source between '~' separators.
      EXPECT_EQ(o.description.substr(0, 17), std::string("006~") + c.source + "~");
      EXPECT_EQ(run.state.flags.raised, 1);
      EXPECT_EQ(run.state.flags.commit_state, 0);
    }
    // A refused target, blank included, leaves the body, status, headers and stop count as they
    // were.
    EXPECT_EQ(run.state.body, "kept");
    EXPECT_EQ(run.state.status, 200);
    EXPECT_TRUE(run.state.headers.empty());
    EXPECT_FALSE(run.state.ended);
    EXPECT_EQ(run.stops, 0);
  }
}

TEST(ResponseHeaderBlock, MembersInOrder) {
  ResponseRun run;
  // The name is trimmed of blanks and the colon to "A", and the value's line break is dropped.
  Args a{_variant_t(L" A:"), _variant_t(L"1\r\n")};
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, a).hr, S_OK);
  Args b{_variant_t(L"B"), _variant_t(L"2")};
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, b).hr, S_OK);
  Args replace{_variant_t(L"a"), _variant_t(L"3")};
  // "a" finds "A" regardless of case and replaces its value in place.
  EXPECT_EQ(run.put(R::kHeaders, replace).hr, S_OK);  // first entry keeps its spelling
  Args c1{_variant_t(L"c1"), _variant_t(L"x y;z=\u00e9")};
  EXPECT_EQ(run.put(R::kCookies, c1).hr, S_OK);
  Args c2{_variant_t(L"c2"), _variant_t(L"plain")};
  EXPECT_EQ(run.put(R::kCookies, c2).hr, S_OK);
  // Cookie values are escaped: a space becomes '+', ';' becomes %3B, '=' becomes %3D, and é
  // becomes its UTF-8 bytes.
  EXPECT_EQ(run.header_block(),
            "A: 3\nB: 2\nSet-Cookie: c1=x+y%3Bz%3D%C3%A9; Path=/\nSet-Cookie: c2=plain; Path=/\n");
  Args read{_variant_t(L"b")};
  EXPECT_EQ(run.call(R::kHeaders, kRead, read).text(), "2");
  // A name that trims to nothing, and a cookie name of "=;", are type mismatches. AddHeader with
  // one argument fails on the count.
  Args empty_name{_variant_t(L" : "), _variant_t(L"v")};
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, empty_name).hr, DISP_E_TYPEMISMATCH);
  Args bad_cookie{_variant_t(L"=;"), _variant_t(L"v")};
  EXPECT_EQ(run.put(R::kCookies, bad_cookie).hr, DISP_E_TYPEMISMATCH);
  Args one{_variant_t(L"X")};
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, one).hr, DISP_E_BADPARAMCOUNT);
}

TEST(ResponseOutputDisabled, ChangesIgnored) {
  ResponseRun run;
  // With output disabled, every change returns S_OK but does nothing, and End does not call the
  // stop callback.
  run.output_enabled = 0;
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"a")).hr, S_OK);
  Args status{_variant_t(L"404")};
  EXPECT_EQ(run.put(R::kStatus, status).hr, S_OK);
  Args header{_variant_t(L"X"), _variant_t(L"1")};
  EXPECT_EQ(run.call(R::kAddHeader, kMethod, header).hr, S_OK);
  EXPECT_EQ(run.method(R::kRedirect, _variant_t(L"/x")).hr, S_OK);
  EXPECT_EQ(run.call(R::kEnd, kMethod).hr, S_OK);
  EXPECT_EQ(run.state.body, "");
  EXPECT_EQ(run.state.status, 200);
  EXPECT_TRUE(run.state.headers.empty());
  EXPECT_FALSE(run.state.ended);
  EXPECT_EQ(run.stops, 0);
}

// Members test the data they use: a Response bound to nothing answers each
// call without touching memory.
TEST(ResponseUnboundData, EveryMemberAnswers) {
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    HRESULT hr;
  } cases[] = {
      {"write", R::kWrite, kMethod, DISP_E_BADPARAMCOUNT},
      {"status_get", R::kStatus, kRead, E_POINTER},
      {"status_put", R::kStatus, kPut, DISP_E_BADPARAMCOUNT},
      {"end", R::kEnd, kMethod, S_OK},
      {"content_type_get", R::kContentType, kRead, E_POINTER},
      {"content_type_put", R::kContentType, kPut, DISP_E_BADPARAMCOUNT},
      {"committed", R::kCommitted, kRead, E_POINTER},
      {"buffer_get", R::kBuffer, kRead, E_POINTER},
      {"buffer_put", R::kBuffer, kPut, DISP_E_BADPARAMCOUNT},
      {"flush", R::kFlush, kMethod, S_OK},
      {"clear", R::kClear, kMethod, E_POINTER},
      {"headers_get", R::kHeaders, kRead, E_POINTER},
      {"headers_put", R::kHeaders, kPut, DISP_E_BADPARAMCOUNT},
      {"add_header", R::kAddHeader, kMethod, DISP_E_BADPARAMCOUNT},
      {"cookies_get", R::kCookies, kRead, E_POINTER},
      {"cookies_put", R::kCookies, kPut, E_POINTER},
      {"redirect", R::kRedirect, kMethod, E_POINTER},
      {"charset_get", R::kCharset, kRead, E_POINTER},
      {"write_block", R::kWriteBlock, kMethod, DISP_E_BADPARAMCOUNT},
      {"code_page_get", R::kCodePage, kRead, E_POINTER},
      {"code_page_put", R::kCodePage, kPut, DISP_E_BADPARAMCOUNT},
      {"write_json", R::kWriteJson, kMethod, DISP_E_BADPARAMCOUNT},
      {"cache_control_get", R::kCacheControl, kRead, E_POINTER},
      {"cache_control_put", R::kCacheControl, kPut, DISP_E_BADPARAMCOUNT},
      {"expires_get", R::kExpiresAbsolute, kRead, E_POINTER},
      {"expires_put", R::kExpiresAbsolute, kPut, DISP_E_BADPARAMCOUNT},
      {"redirect_external", R::kRedirectExternal, kMethod, E_POINTER},
  };
  // The run data is empty, with null stop and flags pointers.
  test::Owned<ResponseDispatch> response(new ResponseDispatch(ResponseRunData{}, nullptr, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two arguments are passed to every member. Those that take one fail on the count, while those
    // that take two get far enough to find no data.
    Args args{_variant_t(L"x"), _variant_t(L"/y")};
    EXPECT_EQ(test::call(response.get(), c.id, c.flags, args).hr, c.hr);
  }
  Args none;
  EXPECT_EQ(test::call(response.get(), R::kHeaders, kRead, none).hr, E_POINTER);
  EXPECT_EQ(test::call(response->headers_object(), 0, kRead, none).hr, E_POINTER);
  // The headers object reports the missing data, while the cookies object has no member 0.
  EXPECT_EQ(test::call(response->cookies_object(), 0, kRead, none).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(ResponseBinding, RebindAndEndOfRun) {
  ResponseRun run;
  Args none;
  test::Owned<IDispatch> headers(run.object(R::kHeaders, none));
  // Names the page invents get DISPIDs from 100 up on the headers object.
  DISPID custom = test::id_of(headers.get(), L"X-Custom");
  EXPECT_EQ(custom, 100);
  Args cookie{_variant_t(L"c")};
  test::Owned<IDispatch> entry(run.object(R::kCookies, cookie));
  run.call(R::kEnd, kMethod);
  Args cc{_variant_t(L"no-store")};
  run.put(R::kCacheControl, cc);
  Args date{_variant_t(2.0, VT_DATE)};
  run.put(R::kExpiresAbsolute, date);

  // The first run ends; the next one on this thread rebinds.
  run.token.reset();
  ResponseRunState next;
  int32_t committed = 0;
  int next_stops = 0;
  auto token = std::make_shared<int>(1);
  rebind_response_dispatch(
      run.response, next.bind(nullptr, &committed), [&] { ++next_stops; }, &next.flags, token);
  // The properties are the new run's; the first run's stay with it.
  EXPECT_EQ(run.call(R::kCacheControl).text(), "private");
  EXPECT_EQ(run.call(R::kExpiresAbsolute).value.date, 0.0);
  EXPECT_EQ(run.state.cache.cache_control, "no-store");
  EXPECT_TRUE(run.state.cache.expires_set);
  EXPECT_EQ(run.call(R::kEnd, kMethod).hr, S_OK);
  EXPECT_EQ(next_stops, 1);
  EXPECT_TRUE(next.ended);
  // Lookup of the invented name, in any case, still returns the DISPID it had before the rebind. A
  // put through it lands in the new run's headers.
  EXPECT_EQ(test::id_of(headers.get(), L"x-custom"), custom);  // DISPIDs survive rebinding
  Args value{_variant_t(L"v")};
  EXPECT_EQ(test::call(headers.get(), custom, kPut, value).hr, S_OK);
  EXPECT_EQ(append_set_cookie_headers(&next.headers, &next.cookies), "X-Custom: v\n");
  // A cookie object of the earlier run belongs to that run.
  EXPECT_EQ(test::call(entry.get(), 1).hr, E_UNEXPECTED);

  // Unbound and bound again, with the sub-objects.
  run.response->unbind_run();
  // unbind_run makes the sub-objects answer E_UNEXPECTED until bind_run restores them with the
  // live token.
  EXPECT_EQ(test::call(headers.get(), custom).hr, E_UNEXPECTED);
  run.response->bind_run(token);
  EXPECT_EQ(test::call(headers.get(), custom).text(), "v");

  // After the run, and from another thread, every object answers E_UNEXPECTED.
  HRESULT other_thread = S_OK;
  // A call from a thread other than the one bound is refused while the run is live.
  std::thread([&] { other_thread = test::call(run.response, R::kWrite, kMethod).hr; }).join();
  EXPECT_EQ(other_thread, E_UNEXPECTED);
  // Once the token is gone, every call fails with E_UNEXPECTED, name lookup included, and nothing
  // reaches the new run's body.
  token.reset();
  EXPECT_EQ(run.method(R::kWrite, _variant_t(L"late")).hr, E_UNEXPECTED);
  EXPECT_EQ(test::call(headers.get(), custom).hr, E_UNEXPECTED);
  DISPID id = 0;
  EXPECT_EQ(test::id_of(run.response, L"Write", &id), E_UNEXPECTED);
  EXPECT_EQ(next.body, "");
}

}  // namespace
}  // namespace ombrisa
