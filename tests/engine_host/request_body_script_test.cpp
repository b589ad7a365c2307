// Member chains on a request body the Request object refuses (malformed JSON,
// multipart without a boundary): the body's own error reaches Err, or fails
// the run, in every statement shape; never "No object" from the next member.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine_host/engine_host.h"
#include "engine_host/failed_reads.h"
#include "objects/request_dispatch.h"

namespace {

using engine_host::Engine;
using ombrisa::RequestDispatch;

constexpr const wchar_t* kSource = L"Ombrisa.Request";
constexpr const wchar_t* kBadJson = L"application/json unexpected end of input";
constexpr const wchar_t* kNoBoundary = L"multipart/form-data missing boundary";

const failed_reads::Target kJsonReads[] = {
    {"JsonCount", L"", L"Request.JSON.Count", -2147467259, kSource, kBadJson},
    {"JsonMember", L"", L"Request.JSON.name", -2147467259, kSource, kBadJson},
    {"JsonThroughVariable", L"Set r = Request\n", L"r.JSON.name", -2147467259, kSource, kBadJson},
};

const failed_reads::Target kFormDataReads[] = {
    {"FormDataCount", L"", L"Request.FormData.Count", 51, kSource, kNoBoundary},
    {"FormDataKey", L"", L"Request.FormData.Key(1)", 51, kSource, kNoBoundary},
    {"FormDataItemCount", L"Set r = Request\n", L"r.FormData(\"note\").Count", 51, kSource, kNoBoundary},
};

// An engine whose named item Request serves a POST with the given body.
class RequestEngine {
public:
  RequestEngine(const char* content_type, const std::string& body) : body_(body) {
    request_ = new RequestDispatch("POST", "/p.asp", nullptr, nullptr, "", "", content_type, "127.0.0.1", "t", "ua",
                                   0, token_);
    request_->set_body(body_.data(), body_.size());
    EXPECT_EQ(engine.add_item(L"Request", static_cast<IDispatch*>(request_)), S_OK);
  }
  ~RequestEngine() { request_->Release(); }

  Engine engine;

private:
  std::string body_;  // the Request object reads it where it lies, as it does the host's
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  RequestDispatch* request_ = nullptr;
};

class RefusedJsonBody : public testing::TestWithParam<failed_reads::Case> {};

TEST_P(RefusedJsonBody, ReportsTheBodysError) {
  RequestEngine host("application/json", "{\"name\": ");
  failed_reads::check(host.engine, GetParam(), failed_reads::script_of(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Request, RefusedJsonBody, testing::ValuesIn(failed_reads::cases(kJsonReads)),
                         failed_reads::case_name);

class RefusedMultipartBody : public testing::TestWithParam<failed_reads::Case> {};

TEST_P(RefusedMultipartBody, ReportsTheBodysError) {
  RequestEngine host("multipart/form-data", "--x\r\n\r\n--x--\r\n");
  failed_reads::check(host.engine, GetParam(), failed_reads::script_of(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Request, RefusedMultipartBody, testing::ValuesIn(failed_reads::cases(kFormDataReads)),
                         failed_reads::case_name);

// The same chains on bodies that read.
TEST(AcceptedBodies, ChainsReadThrough) {
  {
    RequestEngine host("application/json", "{\"name\": \"a\", \"n\": 2}");
    EXPECT_EQ(host.engine.run(L"Set r = Request\nout.Write Request.JSON.name & \"|\" & r.JSON.name\n"), S_OK);
    EXPECT_TRUE(host.engine.site->errors.empty());
    EXPECT_EQ(host.engine.output(), L"a|a");
  }
  {
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nthere\r\n--XyZ--\r\n";
    RequestEngine host("multipart/form-data; boundary=XyZ", body);
    EXPECT_EQ(host.engine.run(L"Set r = Request\n"
                              L"out.Write r.FormData.Count & \"|\" & Request.FormData(\"note\").Count & \"|\" & "
                              L"r.FormData(\"note\")(2).Value\n"),
              S_OK);
    EXPECT_TRUE(host.engine.site->errors.empty());
    EXPECT_EQ(host.engine.output(), L"1|2|there");
  }
}

}  // namespace
