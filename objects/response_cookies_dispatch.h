// Response.Cookies as objects: the collection (Item, Count, Key and For Each
// over the names) and one object per cookie name asked for, which finds or
// creates its cookie in the run's store on every call. Neither keeps cookie
// data of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kel.h"
#include "objects/composite_dispatch.h"
#include "objects/counted_dispatch.h"
#include "objects/response_cookies.h"

namespace ombrisa {

// Where the cookie objects of one run point.
struct ResponseCookieBinding {
  ResponseCookieMap* cookies = nullptr;
  ResponseCookieOrder* order = nullptr;
  const uint8_t* output_enabled = nullptr;
  int32_t* committed = nullptr;
  RunBinding run;

  // Changes are dropped silently once committed or while output is off.
  bool blocked() const { return (committed && *committed != 0) || (output_enabled && *output_enabled != 1); }
};

class ResponseCookiesDispatch : public CountedDispatch<IDispatch> {
public:
  explicit ResponseCookiesDispatch(const ResponseCookieBinding& binding) : binding_(binding) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~ResponseCookiesDispatch() = default;

  // Done by the Response object for each run; allocates nothing.
  void rebind(const ResponseCookieBinding& binding) noexcept { binding_ = binding; }

private:
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  // Count, Key(i) and For Each over the names set so far.
  HRESULT names_member(DISPID id, DISPPARAMS* params, VARIANT* result);

  ResponseCookieBinding binding_;
};

class ResponseCookieEntryDispatch : public CountedDispatch<IDispatch> {
public:
  enum : DISPID { kItem = 0, kValue, kPath, kExpires, kSecure, kHttpOnly, kDomain, kHasKeys };

  ResponseCookieEntryDispatch(const ResponseCookieBinding& binding, std::string name)
      : binding_(binding), name_(std::move(name)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~ResponseCookieEntryDispatch() = default;

private:
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

  ResponseCookieBinding binding_;
  std::string name_;
};

// A new cookie object (count 1) for `name`, or null when out of memory.
IDispatch* new_response_cookie_entry(const ResponseCookieBinding& binding, const std::string& name);

}  // namespace ombrisa
