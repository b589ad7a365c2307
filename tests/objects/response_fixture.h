// A Response object bound to executor-style data of one run, with a stop
// callable that counts its calls.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "objects/dispatch_test_support.h"
#include "objects/response_dispatch.h"

namespace ombrisa::test {

// Sets the process's time zone (a TZ text) for a test and restores it after:
// cookie expiry dates are local time written in GMT.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  bool had_ = false;
  std::string old_;
};

struct ResponseRun {
  ResponseRunState state;
  uint8_t output_enabled = 1;
  int32_t committed = 0;
  int stops = 0;
  std::shared_ptr<int> token = std::make_shared<int>(0);
  ResponseDispatch* response = nullptr;

  ResponseRun() {
    state.blocks = {"<p>", "</p>"};
    response = new ResponseDispatch(
        state.bind(&output_enabled, &committed), [this] { ++stops; }, &state.flags, token);
  }
  ~ResponseRun() { response->Release(); }

  Outcome call(DISPID id, WORD flags, Args& args) { return test::call(response, id, flags, args); }
  Outcome call(DISPID id, WORD flags = kRead) { return test::call(response, id, flags); }
  Outcome put(DISPID id, Args& args) { return test::call(response, id, DISPATCH_PROPERTYPUT, args); }
  // A one-argument method call.
  Outcome method(DISPID id, const _variant_t& value) {
    Args args{value};
    return test::call(response, id, DISPATCH_METHOD, args);
  }
  std::string header_block() const {
    return append_set_cookie_headers(&state.headers, &state.cookies, &state.cache);
  }
  // An object the Response hands out (Headers, a cookie); one reference.
  IDispatch* object(DISPID id, Args& args) {
    Outcome o = call(id, kRead, args);
    if (o.value.vt != VT_DISPATCH) return nullptr;
    IDispatch* d = o.value.pdispVal;
    d->AddRef();
    return d;
  }
};

}  // namespace ombrisa::test
