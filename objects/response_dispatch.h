// The Response object of a page run. It owns almost nothing: the page
// executor owns the response being built (body, literal blocks, status,
// content type, code page, buffering and ended flags, header list, cookie
// store, CacheControl and ExpiresAbsolute, error flags) and binds the object
// to it by pointer, per run. A Response kept with a pooled engine is rebound
// for the next run with rebind_response_dispatch, which allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kel.h"
#include "objects/composite_dispatch.h"
#include "objects/counted_dispatch.h"
#include "objects/response_cookies.h"
#include "objects/response_error_flags.h"
#include "objects/response_headers.h"
#include "objects/redirects.h"
#include "runtime/response_cache_policy.h"

namespace ombrisa {

class ResponseHeadersDispatch;
class ResponseCookiesDispatch;

// Pointers into the executor's data for one run. All but output_enabled and
// committed are meant to be bound; members still test what they use.
struct ResponseRunData {
  std::string* body = nullptr;
  const std::vector<std::string>* blocks = nullptr;  // literal blocks, WriteBlock(i)
  uint16_t* status = nullptr;
  bool* ended = nullptr;
  std::string* content_type = nullptr;      // full text, charset included
  uint32_t* code_page = nullptr;            // Response.CodePage: each write sends its text in it
  const uint8_t* output_enabled = nullptr;  // bound and not 1: changes are ignored
  int32_t* committed = nullptr;             // nonzero once Flush succeeded
  bool* buffer = nullptr;
  ResponseHeaderList* headers = nullptr;
  ResponseCookieStore* cookies = nullptr;
  ResponseCachePolicy* cache = nullptr;  // CacheControl, Expires, ExpiresAbsolute, Status's text
  int connection_socket = -1;            // asked by IsClientConnected; -1: no connection (always connected)
};

// The executor's data of one run in one place, started as a page starts:
// status 200, buffering on, "text/html", not ended, empty body.
struct ResponseRunState {
  std::string body;
  std::vector<std::string> blocks;
  uint16_t status = 200;
  bool ended = false;
  std::string content_type = "text/html";
  uint32_t code_page = 0;
  bool buffer = true;
  ResponseHeaderList headers;
  ResponseCookieStore cookies;
  ResponseCachePolicy cache;
  ResponseErrorFlags flags;

  // output_enabled and committed belong to the caller of the run.
  ResponseRunData bind(const uint8_t* output_enabled, int32_t* committed) {
    return ResponseRunData{&body,          &blocks,   &status, &ended,   &content_type, &code_page,
                           output_enabled, committed, &buffer, &headers, &cookies,      &cache};
  }
};

// Asks the running script to stop; the executor interrupts the engine once.
using StopScript = std::function<void()>;

class ResponseDispatch : public CountedDispatch<IDispatch> {
public:
  // DISPIDs of the members.
  enum Member : DISPID {
    kWrite = 1,
    kStatus,
    kEnd,
    kContentType,
    kCommitted,
    kBuffer,
    kFlush,
    kClear,
    kHeaders,
    kAddHeader,
    kCookies,
    kRedirect,
    kCharset,
    kWriteBlock,
    kCodePage,
    kWriteJson,
    kCacheControl,
    kExpiresAbsolute,
    kRedirectExternal,
    kExpires,
    kIsClientConnected,
    kBinaryWrite,
    kLcid,
  };

  // Reference count 1, bound to the calling thread and `run_token` (an
  // empty token: that thread only). Creates the headers and cookies objects.
  ResponseDispatch(const ResponseRunData& data, StopScript stop_script, ResponseErrorFlags* error_flags,
                   const std::weak_ptr<int>& run_token = {});

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) final;
  virtual ~ResponseDispatch();

  // Invoke without its exception guard, for a caller that guards itself (a
  // run's forwarder, which so passes one call layer instead of two; Invoke
  // is final so that the two stay the same).
  HRESULT invoke_checked(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
    if (!binding_.usable()) return E_UNEXPECTED;
    note_use_after_error(error_flags_);
    return invoke_member(id, flags, params, result, excep);
  }

  // Write of the join of `count` texts, without the join (ITextPieces, for
  // the same caller as invoke_checked): S_OK when written as Write writes
  // the join; S_FALSE for another member; a failure with nothing written.
  HRESULT write_joined_checked(DISPID id, const BSTR* texts, UINT count);
  // Write or WriteBlock of one value (ITextMember, for the same caller):
  // S_OK when done as the call would do it; S_FALSE, with nothing done, for
  // another member and for any value or state the call would refuse.
  HRESULT write_value_checked(DISPID id, const VARIANT* value);

  // After the run: what the script asked for that the executor reads back.
  bool end_called() const { return end_called_; }
  const ResponseRunData& run_data() const { return data_; }
  // Binds the object and its headers and cookies objects to the calling
  // thread and `run_token`; unbind_run ends the binding early (the run is
  // over) and later calls answer E_UNEXPECTED. Neither allocates.
  void bind_run(const std::weak_ptr<int>& run_token) noexcept;
  void unbind_run() noexcept;
  // S_OK when a member may run now, else E_UNEXPECTED.
  HRESULT check_run() const noexcept { return binding_.usable() ? S_OK : E_UNEXPECTED; }

  ResponseHeadersDispatch* headers_object() const { return headers_object_; }
  ResponseCookiesDispatch* cookies_object() const { return cookies_object_; }

  // The typed adapter that answers QueryInterface for interfaces beyond
  // IDispatch (IResponse); it returns E_NOINTERFACE for the others.
  using TypedAdapterFactory = HRESULT (*)(ResponseDispatch* response, REFIID riid, void** ppv);
  static void set_typed_adapter_factory(TypedAdapterFactory factory);

private:
  friend void rebind_response_dispatch(ResponseDispatch* response, const ResponseRunData& data,
                                       StopScript stop_script, ResponseErrorFlags* error_flags,
                                       const std::weak_ptr<int>& run_token);
  friend HRESULT redirect_response(ResponseDispatch& response, const std::string& target, RedirectMode mode,
                                   EXCEPINFO* excep);

  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_write(WORD flags, DISPPARAMS* params, EXCEPINFO* excep);
  HRESULT do_status(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_end(WORD flags);
  HRESULT do_content_type(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_committed(WORD flags, VARIANT* result);
  HRESULT do_buffer(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_flush(WORD flags, EXCEPINFO* excep);
  HRESULT do_clear(WORD flags, EXCEPINFO* excep);
  HRESULT do_headers(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_add_header(WORD flags, DISPPARAMS* params, EXCEPINFO* excep);
  HRESULT do_cookies(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_redirect(WORD flags, DISPPARAMS* params, EXCEPINFO* excep, RedirectMode mode);
  HRESULT do_charset(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_write_block(WORD flags, DISPPARAMS* params);
  HRESULT do_code_page(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_lcid(WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT do_write_json(WORD flags, DISPPARAMS* params, EXCEPINFO* excep);
  HRESULT do_cache_control(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_expires_absolute(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_expires(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT do_is_client_connected(WORD flags, VARIANT* result);
  HRESULT do_binary_write(WORD flags, DISPPARAMS* params);

  bool ignored() const { return data_.output_enabled && *data_.output_enabled != 1; }
  bool is_committed() const { return data_.committed && *data_.committed != 0; }
  bool has_ended() const { return data_.ended && *data_.ended; }
  // The code page a write sends its text in now (an unbound one: UTF-8).
  uint32_t write_code_page() const { return data_.code_page && *data_.code_page != 0 ? *data_.code_page : 65001u; }
  // Hands the current run binding to the headers and cookies objects.
  void share_binding() noexcept;
  // Sets the ended flag and asks the script to stop, once per binding.
  void end_response();
  HRESULT raise_committed(EXCEPINFO* excep, const char* member);
  // Response.Cookies without a name: the collection behind the dictionary
  // adapter components expect.
  HRESULT wrap_cookie_collection(VARIANT* result);

  ResponseRunData data_;
  ResponseHeadersDispatch* headers_object_ = nullptr;
  ResponseCookiesDispatch* cookies_object_ = nullptr;
  StopScript stop_script_;
  ResponseErrorFlags* error_flags_ = nullptr;
  bool end_called_ = false;
  RunBinding binding_;
};

// Binds a kept Response to a new run: every pointer, the stop callable and
// the error flags replaced, end_called cleared; the headers object (its name
// DISPIDs kept) and the cookies object follow. CacheControl and
// ExpiresAbsolute live in the run's data, so a child run rebinding the object
// leaves its caller's values alone. Allocates nothing.
void rebind_response_dispatch(ResponseDispatch* response, const ResponseRunData& data, StopScript stop_script,
                              ResponseErrorFlags* error_flags, const std::weak_ptr<int>& run_token = {});

// Sets Location, status 302 and the redirect body, ends the response and
// stops the script; DISP_E_EXCEPTION (raised flag only) for a refused target.
HRESULT redirect_response(ResponseDispatch& response, const std::string& target, RedirectMode mode,
                          EXCEPINFO* excep);

// The text Response.Write appends for a value: an object's default value
// (DISP_E_MEMBERNOTFOUND for one without, and for an ASPError that holds no
// error), anything else converted to text.
HRESULT variant_to_write_text(const VARIANT* value, std::string& out);

}  // namespace ombrisa
