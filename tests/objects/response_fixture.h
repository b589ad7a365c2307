// A Response object bound to executor-style data of one run, with a stop
// callable that counts its calls.
#pragma once

#include <memory>

#include "objects/dispatch_test_support.h"
#include "objects/response_dispatch.h"

namespace ombrisa::test {

struct ResponseRun {
    ResponseRunState state;
    uint8_t output_enabled = 1;
    int32_t committed = 0;
    int stops = 0;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    ResponseDispatch* response = nullptr;

    ResponseRun() {
        state.blocks = {"<p>", "</p>"};
        response = new ResponseDispatch(state.bind(&output_enabled, &committed), [this] { ++stops; }, &state.flags,
                                        token);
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
    std::string header_block() const { return append_set_cookie_headers(&state.headers, &state.cookies); }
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
