// The Request object's FormData and JSON members over the request body.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "dispatch_test_support.h"
#include "objects/json_dispatch.h"
#include "objects/multipart_form_data_dispatch.h"
#include "objects/request_dispatch.h"
#include "objects/response_json_writer.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Outcome;

struct BodyRequest : ::testing::Test {
  // Its lifetime stands for the run: once it is reset, the request's members fail with
  // E_UNEXPECTED.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  RequestDispatch* request = nullptr;
  std::string kept_body;  // the Request object reads it where it lies, as it does the host's

  // Releases the previous request first, so the old object is gone before kept_body is reassigned
  // under it.
  void make(const char* method, const char* content_type, const std::string& body) {
    if (request) request->Release();
    request = new RequestDispatch(method, "/p.asp", nullptr, nullptr, "", "", content_type, "192.0.2.1", "h", "a", 0,
                                  token);
    kept_body = body;
    // Passes a pointer into kept_body rather than a copy, so kept_body must not change while this
    // request reads it.
    request->set_body(kept_body.data(), kept_body.size());
  }
  ~BodyRequest() override {
    if (request) request->Release();
  }
  // WriteJSON of a value, as Response.WriteJSON writes it.
  static std::string json_text(const _variant_t& value) {
    std::string out, error;
    // Streams the writer's error text into the failure message if writing does not return S_OK.
    EXPECT_EQ(write_json_value(&value, out, error), S_OK) << error;
    return out;
  }
};

TEST_F(BodyRequest, WriteJsonOfTheBodyGivesBackTheTree) {
  const std::string body = R"( {"z":1, "a":{"y":-0.50e+3,"x":[]}} )";  // an array anywhere fails
  make("POST", "application/json", body);
  Outcome failed = call(request, kRequestJson, kRead);
  EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.description, "application/json arrays are not supported");

  // This body has a duplicate key "a", an escaped character, literals and a number too long for
  // any integer type; the check below shows all of them come back written as received.
  const std::string good =
      R"({"z":1,"a":{"y":-0.50e+3,"s":"\u00e9\n","t":true,"n":null},"a":2,"big":123456789012345678901})";
  make("PUT", "application/json; charset=utf-8", good);
  Outcome root = call(request, kRequestJson, kRead);
  ASSERT_EQ(root.hr, S_OK);
  EXPECT_EQ(json_text(root.value), R"({"z":1,"a":{"y":-0.50e+3,"s":")"
                                   "\xC3\xA9"
                                   R"(\n","t":true,"n":null},"a":2,"big":123456789012345678901})")
      << "member order, duplicates and number texts are kept";
  Args a{_variant_t(L"a")};
  // A key argument returns the first member with that name, the nested object, not the later
  // "a":2.
  Outcome member = call(request, kRequestJson, kRead, a);
  EXPECT_EQ(json_text(member.value), R"({"y":-0.50e+3,"s":")"
                                     "\xC3\xA9"
                                     R"(\n","t":true,"n":null})");
}

TEST_F(BodyRequest, FormDataThroughTheRequestWithStickyErrors) {
  const std::string body =
      "--x\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHi\r\n"
      "--x\r\nContent-Disposition: form-data; name=\"up\"; filename=\"c:\\\\a.txt\"\r\n\r\nDATA\r\n--x--\r\n";
  make("POST", "multipart/form-data; boundary=x", body);
  Outcome all = call(request, kRequestFormData, kRead);
  ASSERT_EQ(all.hr, S_OK);
  EXPECT_EQ(call(all.value.pdispVal, 2).value.llVal, 2);
  Args up{_variant_t(L"up")};
  Outcome list = call(request, kRequestFormData, kRead, up);
  Args one{_variant_t(1LL)};
  Outcome part = call(list.value.pdispVal, 0, kRead, one);
  // The C++ literal puts c:\\a.txt in the body. Inside quotes a backslash takes the next
  // character, so the parsed file name is c:\a.txt.
  EXPECT_EQ(call(part.value.pdispVal, 4).text(), "c:\\a.txt") << "the client's file name as sent";
  // BinaryRead does not disturb the parsed body views.
  Args four{_variant_t(4LL)};
  // Reading 4 raw bytes does not clear or change the form data that was already parsed.
  call(request, kRequestBinaryRead, DISPATCH_METHOD, four);
  EXPECT_EQ(call(call(request, kRequestFormData, kRead).value.pdispVal, 2).value.llVal, 2);

  make("POST", "multipart/form-data", body);
  // Both reads return the same kept error, not a fresh parse.
  for (int i = 0; i < 2; ++i) {
    Outcome o = call(request, kRequestFormData, kRead);
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.source, "Ombrisa.Request");
    EXPECT_EQ(o.description, "multipart/form-data missing boundary");
    EXPECT_EQ(o.wcode, 0);
  }
  // A new body starts over.
  request->set_body(body.data(), body.size());
  // The content type still has no boundary, so the new body fails with the same message.
  EXPECT_EQ(call(request, kRequestFormData, kRead).description, "multipart/form-data missing boundary");
  make("POST", "multipart/form-data; boundary=x", body);
  EXPECT_EQ(call(request, kRequestFormData, kRead).hr, S_OK);
}

TEST_F(BodyRequest, MembersFailAfterTheRunWhileHandedOutValuesStay) {
  make("POST", "application/json", R"({"k":"v"})");
  Outcome root = call(request, kRequestJson, kRead);
  // A call from another thread fails with E_UNEXPECTED even while the token is alive.
  std::thread([&] { EXPECT_EQ(call(request, kRequestJson, kRead).hr, E_UNEXPECTED); }).join();
  token.reset();
  // Once the token is gone, calls on the creating thread fail as well, for both JSON and FormData.
  EXPECT_EQ(call(request, kRequestJson, kRead).hr, E_UNEXPECTED);
  EXPECT_EQ(call(request, kRequestFormData, kRead).hr, E_UNEXPECTED);
  Args k{_variant_t(L"k")};
  // The JSON object handed out earlier keeps answering after the run has ended, including from
  // another thread.
  EXPECT_EQ(call(root.value.pdispVal, JsonDispatch::kItem, kRead, k).text(), "v");
  std::thread([&] {
    Args k2{_variant_t(L"k")};
    EXPECT_EQ(call(root.value.pdispVal, JsonDispatch::kItem, kRead, k2).text(), "v");
  }).join();
}

}  // namespace
}  // namespace ombrisa
