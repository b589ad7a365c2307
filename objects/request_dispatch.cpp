/*
 * Builds the script's Request object over one request and rebinds it to the next, so a pooled page
 * keeps its buffers. The query is split into pairs on first use and gathered into a keyed
 * collection only when a collection or a long query needs it. The urlencoded form is parsed from
 * the body on first use, cookies are parsed from the header at each access, and FormData and JSON
 * parse on first use. Server variables live in a companion object held for the Request's life. The
 * last value list handed out is reused while nothing else holds it.
 */
#include "objects/request_dispatch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "objects/collection_adapters.h"
#include "objects/dispatch_toolkit.h"
#include "objects/json_dispatch.h"
#include "objects/multipart_form_data_dispatch.h"
#include "objects/request_collections.h"
#include "objects/request_parsers.h"
#include "runtime/com_ref.h"
#include "runtime/ombrisa_api.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Reads only: a member called as a put alone is refused.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

constexpr DispatchName kRequestNames[] = {
    {"Item", kRequestItem},
    {"QueryString", kRequestQueryString},
    {"Form", kRequestForm},
    {"ServerVariables", kRequestServerVariables},
    {"TotalBytes", kRequestTotalBytes},
    {"BinaryRead", kRequestBinaryRead},
    {"Cookies", kRequestCookies},
    {"FormData", kRequestFormData},
    {"JSON", kRequestJson},
    {"RouteParam", kRequestRouteParam},
};

// Hands a new collection to the script wrapped in the dictionary adapter,
// which then holds the only reference.
HRESULT return_collection(IDispatch* collection, VARIANT* result) {
  auto owned = ComRef<IDispatch>::adopt(collection);
  set_dispatch(result, make_request_dictionary_adapter(owned.get()));
  return S_OK;
}

// Up to this many pairs a lookup by name compares keys one by one; a longer
// query is looked up in its collection.
constexpr size_t kScannedPairs = 32;

// Hands the script a value list filled by the caller, with its reference.
HRESULT return_values(ComRef<RequestValueDispatch>& list, VARIANT* result) {
  // The join is rebuilt before the list leaves, since the caller has just refilled values();
  // detach hands the ComRef's reference to the VARIANT.
  list->refilled();
  set_dispatch(result, list.detach());
  return S_OK;
}

// BinaryRead(n) with n a variable: n becomes the count read, as classic
// writes it back. A value that is no variable keeps nothing.
void write_back_count(VARIANT* argument, int64_t count) {
  VARIANT* target = argument;
  int depth = 0;
  while (target && target->vt == (VT_BYREF | VT_VARIANT) && depth++ < kMaxReferenceDepth) target = target->pvarVal;
  // Only by-reference VARIANTs are followed. A plain value (target still the argument) and a chain
  // deeper than kMaxReferenceDepth are left alone. For example, n holding 100 with 40 bytes left
  // becomes 40.
  if (!target || target == argument || target->vt == (VT_BYREF | VT_VARIANT)) return;
  VariantClear(target);
  set_i4(target, count);
}

// Copies a collection, reusing the target's storage when the keys are the
// same as before (the usual case for a pooled page's route parameters).
void assign_collection(QueryCollectionData& target, const QueryCollectionData* source) {
  // A null source empties the target.
  if (!source) {
    target.keys.clear();
    target.values.clear();
    return;
  }
  // With the same keys and the same number of entries, each entry is assigned in place, keeping
  // the map's buckets and the strings' storage; otherwise the whole collection is copied.
  if (target.keys == source->keys && target.values.size() == source->values.size()) {
    for (const auto& [key, values] : source->values) target.values[key] = values;
    return;
  }
  target = *source;
}

}  // namespace

RequestDispatch::RequestDispatch(const char* method, const char* path, const char* executed_path,
                                 const QueryCollectionData* route_params, const char* query_string,
                                 const char* cookie_header, const char* content_type, const char* remote_addr,
                                 const char* host, const char* user_agent, int https,
                                 const std::weak_ptr<int>& run_token)
    : TableDispatch(kRequestNames, run_token) {
  fields_.assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr, host,
                 user_agent, https);
  if (route_params) route_params_ = *route_params;
  form_.values.max_load_factor(1.0f);
  // The reference from new is held here and released in the destructor.
  server_variables_ = new ServerVariablesDispatch(method, path, executed_path, query_string, cookie_header,
                                                  content_type, remote_addr, host, user_agent, https, run_token);
}

RequestDispatch::~RequestDispatch() {
  if (server_variables_) server_variables_->Release();
  // last_value_ holds one reference of its own besides any the script holds.
  if (last_value_) last_value_->Release();
}

RequestDispatch* RequestDispatch::from_context(const Ombrisa_Context* context, const char* executed_path,
                                               const QueryCollectionData* route_params,
                                               const std::weak_ptr<int>& run_token) {
  if (!context) {
    // Without a context the fields are empty and no body is set.
    return new RequestDispatch("", "", executed_path, route_params, "", "", "", "", "", "", 0, run_token);
  }
  // An empty executed path counts as none and is taken from the context.
  std::string executed = executed_path && *executed_path ? std::string(executed_path)
                                                         : script_path_of_context(context);
  // Held in a ComRef while the body and head are set, then detached so the caller receives the
  // creation reference.
  auto request = ComRef<RequestDispatch>::adopt(
      new RequestDispatch(context->method, context->request_path, executed.c_str(), route_params,
                          context->query_string, context->cookie_header, context->content_type, context->remote_addr,
                          context->host, context->user_agent, context->is_https ? 1 : 0, run_token));
  request->set_body(context->body, context->body_length);
  request->server_variables_->head().assign(context);
  return request.detach();
}

void RequestDispatch::rebind(const char* method, const char* path, const char* executed_path,
                             const QueryCollectionData* route_params, const char* query_string,
                             const char* cookie_header, const char* content_type, const char* remote_addr,
                             const char* host, const char* user_agent, int https, const char* body,
                             size_t body_length, const std::weak_ptr<int>& run_token) {
  fields_.assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr, host,
                 user_agent, https);
  // Clearing both flags makes the next query access split the new query string; the form and the
  // body views are reset by set_body at the end.
  query_split_ = false;
  query_parsed_ = false;
  assign_collection(route_params_, route_params);
  // The companion is kept and refilled when present, and bound to the new run like this object.
  if (server_variables_) {
    server_variables_->assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr,
                              host, user_agent, https);
    server_variables_->bind_run(run_token);
  } else {
    server_variables_ = new ServerVariablesDispatch(method, path, executed_path, query_string, cookie_header,
                                                    content_type, remote_addr, host, user_agent, https, run_token);
  }
  bind_run(run_token);
  set_body(body, body_length);
}

void RequestDispatch::rebind_from_context(const Ombrisa_Context* context, const char* executed_path,
                                          const QueryCollectionData* route_params,
                                          const std::weak_ptr<int>& run_token) {
  if (!context) {
    rebind("", "", executed_path, route_params, "", "", "", "", "", "", 0, nullptr, 0, run_token);
    return;
  }
  const char* executed = executed_path;
  // from_context holds the text that executed points into, so it must live until rebind returns.
  std::string from_context;
  if (!executed || !*executed) {
    from_context = script_path_of_context(context);
    executed = from_context.c_str();
  }
  rebind(context->method, context->request_path, executed, route_params, context->query_string,
         context->cookie_header, context->content_type, context->remote_addr, context->host, context->user_agent,
         context->is_https ? 1 : 0, context->body, context->body_length, run_token);
  // Set after rebind, which makes the companion when it was missing.
  server_variables_->head().assign(context);
}

void RequestDispatch::set_root_folder(const std::string* page_path, const std::string& script_path,
                                      const char* document_root) {
  if (!server_variables_) return;
  RequestHeadFields& head = server_variables_->head();
  // The root folder is cleared and only marked pending here; a null page_path leaves nothing
  // pending.
  head.root_folder.clear();
  head.root_folder_pending = page_path != nullptr;
  if (!page_path) return;
  head.root_page_path = page_path;
  head.root_script_path = script_path;
  head.root_document_root = document_root ? document_root : "";
}

// Returns the server variables object without adding a reference.
CompositeDispatch* RequestDispatch::run_companion() const { return server_variables_; }

void RequestDispatch::set_body(const char* body, size_t body_length) {
  // body_ views the caller's bytes without copying, so they must stay valid until the next
  // set_body or rebind; a null body or a zero length gives the empty view.
  body_ = body && body_length ? std::string_view(body, body_length) : std::string_view();
  body_read_pos_ = 0;
  // A new body also drops the parsed form and the FormData and JSON outcomes, and restarts
  // BinaryRead at the first byte.
  form_parsed_ = false;
  form_.keys.clear();
  form_.values.clear();
  reset_body_views();
  if (server_variables_) server_variables_->set_body_length(body_.size());
}

void RequestDispatch::ensure_form_parsed() {
  if (form_parsed_) return;
  // Marked before parsing, so a body that is not a form is not checked again in this request. For
  // a body "a=1", NUL, "b=2" only a=1 is parsed; with no NUL, find gives npos and the whole body
  // is taken.
  form_parsed_ = true;
  form_.keys.clear();
  form_.values.clear();
  // The form ends at a NUL in the body, as a text would.
  if (body_is_form()) parse_urlencoded(body_.substr(0, body_.find('\0')), &form_, read_code_page());
}

bool RequestDispatch::body_is_form() const {
  // The method is compared after trimming and lowering, so "Post" matches; the content type is
  // judged by its media type only.
  return ascii_lower(trim(fields_.method)) == "post" &&
         media_type_of(fields_.content_type) == "application/x-www-form-urlencoded";
}

HRESULT RequestDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* excep, UINT*) {
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case kRequestItem:
      return item(params, result);
    case kRequestQueryString:
      return query_or_form(false, params, result);
    case kRequestForm:
      return query_or_form(true, params, result);
    case kRequestServerVariables:
      return server_variables_member(flags, params, result);
    case kRequestTotalBytes:
      // TotalBytes is a property: called as a method it is not found.
      if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
      set_i4(result, static_cast<int64_t>(body_.size()));
      return S_OK;
    case kRequestBinaryRead:
      return binary_read(flags, params, result, excep);
    case kRequestCookies:
      return cookies(params, result);
    case kRequestFormData:
    case kRequestJson:
      return body_view(id, flags, params, result, excep);
    case kRequestRouteParam:
      return route_param(params, result);
    default:
      // An unknown id with no result slot reports E_POINTER.
      return result ? DISP_E_MEMBERNOTFOUND : E_POINTER;
  }
}

HRESULT RequestDispatch::text_member(DISPID id, BSTR text, VARIANT* result) {
  // Request.QueryString("q"): the value list Invoke gives, without the
  // forwarder's and the collection's call layers. Any failure declines, and
  // the call made again through Invoke answers it.
  if ((id != kRequestQueryString && id != kRequestForm) || !text || !result) return S_FALSE;
  try {
    if (values_named(id == kRequestForm, text, result) == S_OK) return S_OK;
  } catch (...) {
  }
  VariantClear(result);
  return S_FALSE;
}

HRESULT RequestDispatch::values_named(bool form, BSTR text, VARIANT* result) {
  if (form) ensure_form_parsed();
  // The VARIANT only borrows the caller's BSTR and is never cleared, which would free it; the name
  // is converted into text_name_, a buffer kept across calls.
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = text;
  HRESULT hr = variant_to_utf8(&name, text_name_);
  if (FAILED(hr)) return hr;
  return values_of(form, text_name_, result);
}

HRESULT RequestDispatch::values_of(bool form, const std::string& name, VARIANT* result) {
  // A query value is written over the last one's string: no allocation for
  // the value a page asks next.
  auto list = ComRef<RequestValueDispatch>::adopt(value_list(!form));
  // The query list comes back unemptied so query_values can write over its strings, and it is
  // emptied here when no pair matches; the form list is emptied by value_list.
  if (form) {
    find_collection_values(form_, name, list->values());
  } else if (!query_values(name, list->values())) {
    list->values().clear();
  }
  return return_values(list, result);
}

// Looks the name up in the query, then the form, then the cookies, then the server variables, and
// the first place with a value answers; the name comes from the first argument.
HRESULT RequestDispatch::item(DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  if (!result || !args.given()) return DISP_E_BADPARAMCOUNT;
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw_first(), name);
  if (FAILED(hr)) return hr;

  auto list = ComRef<RequestValueDispatch>::adopt(value_list());
  std::vector<std::string>& values = list->values();
  query_values(name, values);
  if (!values.empty()) return return_values(list, result);

  ensure_form_parsed();
  find_collection_values(form_, name, values);
  if (!values.empty()) return return_values(list, result);

  if (!fields_.cookie_header.empty()) {
    CookieCollectionData cookies = parse_cookie_header(fields_.cookie_header.c_str(), read_code_page());
    // Cookie names are matched after trimming and URL-decoding the name, and the header is parsed
    // again at each such call.
    auto cookie = cookies.values.find(url_decode(trim(name)));
    if (cookie != cookies.values.end()) {
      set_dispatch(result, new RequestReadCookieDispatch(std::move(cookie->second), cookies.code_page));
      return S_OK;
    }
  }

  std::string value;
  if (server_variables_ && server_variables_->lookup(server_variable_name(name), value)) {
    values.push_back(std::move(value));
  }
  // A name found nowhere gives an empty value list, not an error.
  return return_values(list, result);
}

void RequestDispatch::split_query() {
  // Split once per request; rebind clears the flag.
  if (query_split_) return;
  query_count_ = split_urlencoded(fields_.query_string.c_str(), query_pairs_, read_code_page());
  query_split_ = true;
}

const QueryCollectionData& RequestDispatch::parsed_query() {
  if (!query_parsed_) {
    split_query();
    // Emptied, not replaced: a kept Request collects each request's query
    // into the buckets and key list of the one before.
    query_.keys.clear();
    query_.values.clear();
    collect_pairs(query_pairs_, query_count_, &query_);
    query_parsed_ = true;
  }
  return query_;
}

bool RequestDispatch::query_values(std::string_view name, std::vector<std::string>& out) {
  split_query();
  // With 40 pairs the first lookup builds the collection and later lookups reuse it; with 32 or
  // fewer, no map is built.
  if (query_count_ <= kScannedPairs) return find_pair_values(query_pairs_, query_count_, name, out);
  return find_collection_values(parsed_query(), name, out);
}

RequestValueDispatch* RequestDispatch::value_list(bool refilled) {
  // Reused only when sole_reference reports that no script still holds the list. Otherwise a new
  // list takes its place and the old one is released here, while the script keeps its own
  // reference. With refilled false a reused list is emptied. The returned pointer carries an added
  // reference that callers adopt.
  if (last_value_ && last_value_->sole_reference()) {
    if (!refilled) last_value_->values().clear();
  } else {
    auto* made = new RequestValueDispatch({});
    if (last_value_) last_value_->Release();
    last_value_ = made;
  }
  last_value_->AddRef();
  return last_value_;
}

HRESULT RequestDispatch::query_or_form(bool form, DISPPARAMS* params, VARIANT* result) {
  if (!result) return E_POINTER;
  ScriptArgs args(params);
  if (form) ensure_form_parsed();
  if (!args.given()) {
    QueryCollectionData data;
    // The collection gets a copy, so it stays readable after the request moves on.
    data = form ? form_ : parsed_query();
    // The raw text is the body only when the body is a form, and it is then read in the request's
    // code page.
    std::string raw = form ? (body_is_form() ? std::string(body_) : std::string()) : fields_.query_string;
    read_in_code_page(read_code_page(), raw);
    return return_collection(
        new RequestCollectionDispatch(std::move(data), RequestCollectionDispatch::kValueLists, std::move(raw)),
        result);
  }
  int64_t n = 0;
  // A single non-text numeric argument is a position and answers the n-th value as text.
  if (args.count() == 1 && index_argument(args.raw_first(), n)) {
    return set_bstr(result, collection_value_at(form ? form_ : parsed_query(), n));
  }
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw_first(), name);
  if (FAILED(hr)) return hr;
  if (args.count() == 1) return values_of(form, name, result);
  // Two arguments, as in QueryString("t", 2) over "t=a&t=b": the name comes from the first and the
  // position from the last, giving "b"; position 3 gives "".
  std::vector<std::string> values;
  if (form) {
    find_collection_values(form_, name, values);
  } else {
    query_values(name, values);
  }
  int64_t index = 0;
  hr = variant_to_int64(args.raw_last(), index);
  if (FAILED(hr)) return hr;
  const bool inside = index >= 1 && static_cast<uint64_t>(index) <= values.size();
  return set_bstr(result, inside ? values[static_cast<size_t>(index - 1)] : std::string());
}

HRESULT RequestDispatch::server_variables_member(WORD flags, DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  // With arguments the call goes to the companion's default member as a method. Without arguments,
  // only a property read gives the collection, and a method call is a bad argument count.
  if (args.given() && result) {
    if (!server_variables_) return E_POINTER;
    return server_variables_->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, params, result, nullptr, nullptr);
  }
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_BADPARAMCOUNT;
  if (!result || !server_variables_) return E_POINTER;
  set_dispatch(result, make_request_dictionary_adapter(server_variables_));
  return S_OK;
}

HRESULT RequestDispatch::binary_read(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  // Only as a method; read as a property, BinaryRead is not found.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  if (!result || !args.given()) return DISP_E_BADPARAMCOUNT;
  int64_t count = 0;
  HRESULT hr = variant_to_int64(args.raw_last(), count);
  if (FAILED(hr)) return hr;
  if (count < 0) {
    return raise_exception(excep, "Ombrisa.Request", "Request.BinaryRead: negative count is invalid.");
  }
  const uint64_t length = body_.size();
  // The count is cut to the bytes left and to 32 bits: with 100 bytes, position 60 and count 50,
  // 40 bytes are read and the position becomes 100.
  body_read_pos_ = std::min(body_read_pos_, length);
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), length - body_read_pos_);
  n = std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max());

  // A zero count still answers an empty byte array.
  VariantInit(result);
  SAFEARRAYBOUND bound = {static_cast<uint32_t>(n), 0};
  SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
  if (!bytes) return E_OUTOFMEMORY;
  if (n > 0) {
    void* data = nullptr;
    hr = SafeArrayAccessData(bytes, &data);
    // On a failed access the array is destroyed here, since it has not been handed to the result
    // yet.
    if (FAILED(hr) || !data) {
      if (SUCCEEDED(hr)) SafeArrayUnaccessData(bytes);
      SafeArrayDestroy(bytes);
      return FAILED(hr) ? hr : E_FAIL;
    }
    std::memcpy(data, body_.data() + body_read_pos_, n);
    SafeArrayUnaccessData(bytes);
    body_read_pos_ += n;
  }
  result->vt = VT_ARRAY | VT_UI1;
  result->parray = bytes;
  // The count is written back only after the array is in the result.
  write_back_count(args.raw_last(), static_cast<int64_t>(n));
  return S_OK;
}

HRESULT RequestDispatch::cookies(DISPPARAMS* params, VARIANT* result) {
  if (!result) return E_POINTER;
  ScriptArgs args(params);
  // The header is parsed afresh at each access, and the collection gets this copy.
  CookieCollectionData data = parse_cookie_header(fields_.cookie_header.c_str(), read_code_page());
  if (!args.given()) return return_collection(new RequestCookieCollectionDispatch(std::move(data)), result);

  const VARIANT* argument = follow_reference(args.raw_last());
  // A non-text number picks the n-th cookie's whole value as text, or "" outside the list. Any
  // other argument is a name and answers a cookie object, an empty one when no cookie has that
  // name.
  if (argument && base_type(argument) != VT_BSTR) {
    int64_t n = 0;
    if (SUCCEEDED(variant_to_int64(argument, n))) {
      const bool inside = n >= 1 && static_cast<uint64_t>(n) <= data.names.size();
      return set_bstr(
          result, inside ? cookie_whole_value(data.values[data.names[static_cast<size_t>(n - 1)]], data.code_page)
                         : std::string());
    }
  }
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw_last(), name);
  if (FAILED(hr)) return hr;
  auto found = data.values.find(name);
  // found->second can be moved, since data is a local copy.
  set_dispatch(result, new RequestReadCookieDispatch(
                           found == data.values.end() ? std::string() : std::move(found->second), data.code_page));
  return S_OK;
}

HRESULT RequestDispatch::route_param(DISPPARAMS* params, VARIANT* result) {
  // Without a result slot the member is not found, rather than E_POINTER.
  if (!result) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  // Route values answer as joined text, and a missing name reads Empty; without an argument, a
  // copy of the parameters becomes a collection with empty raw text.
  if (args.given()) return collection_item(route_params_, RequestCollectionDispatch::kJoinedText, params, result);
  return return_collection(new RequestCollectionDispatch(route_params_, RequestCollectionDispatch::kJoinedText),
                           result);
}

// FormData (multipart bodies) and JSON parse the whole body on their first
// use in a request and keep the outcome, a failure included.
HRESULT RequestDispatch::body_view(DISPID id, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  // multipart_ and json_ keep each outcome across accesses; reset_body_views clears both when a
  // new body is set.
  if (id == kRequestFormData)
    return request_form_data(multipart_, fields_.method, fields_.content_type, body_, params, result, excep);
  return request_json(json_, fields_.content_type, body_, params, result, excep);
}

void RequestDispatch::reset_body_views() {
  multipart_.clear();
  json_.clear();
}

}  // namespace ombrisa
