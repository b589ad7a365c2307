// The script object behind the named item Request: copies of the request's
// text fields and a view of its body where the host read it, with the query
// string, the form body and the cookies parsed on demand. A page host makes one per run or keeps one
// with a pooled engine and rebinds it to each new request.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects/json_body.h"
#include "objects/multipart_form_data.h"
#include "objects/request_parsers.h"
#include "objects/server_variables.h"
#include "objects/table_dispatch.h"
#include "runtime/collection_data.h"

struct Ombrisa_Context;

namespace ombrisa {

class RequestValueDispatch;

// DISPIDs of the Request object's members.
enum RequestMember : DISPID {
  kRequestItem = 0,
  kRequestQueryString = 1,
  kRequestForm = 2,
  kRequestServerVariables = 3,
  kRequestTotalBytes = 4,
  kRequestBinaryRead = 5,
  kRequestCookies = 6,
  kRequestFormData = 7,
  kRequestJson = 8,
  kRequestRouteParam = 9,
};

class RequestDispatch : public TableDispatch {
public:
  // Null texts are empty; an empty executed path falls back to the script
  // part of `path`; `route_params` (may be null) is copied. The body starts
  // empty: the host sets it with `set_body` before the page runs.
  RequestDispatch(const char* method, const char* path, const char* executed_path,
                  const QueryCollectionData* route_params, const char* query_string, const char* cookie_header,
                  const char* content_type, const char* remote_addr, const char* host, const char* user_agent,
                  int https, const std::weak_ptr<int>& run_token = {});

  // A new object for a page run from the request context (all texts empty
  // and no body without one). The executed path is `executed_path` when not
  // empty, else the context's script path.
  static RequestDispatch* from_context(const Ombrisa_Context* context, const char* executed_path,
                                       const QueryCollectionData* route_params, const std::weak_ptr<int>& run_token);

  // Serves a new request with a kept object: every field, the route
  // parameters and the server variables are rewritten, the object and its
  // server variables are bound to the calling thread and `run_token`, and
  // the per-page state is reset with the new body. Allocates nothing when
  // the new request's texts fit the old ones' storage.
  void rebind(const char* method, const char* path, const char* executed_path,
              const QueryCollectionData* route_params, const char* query_string, const char* cookie_header,
              const char* content_type, const char* remote_addr, const char* host, const char* user_agent, int https,
              const char* body, size_t body_length, const std::weak_ptr<int>& run_token);
  void rebind_from_context(const Ombrisa_Context* context, const char* executed_path,
                           const QueryCollectionData* route_params, const std::weak_ptr<int>& run_token);

  // The per-page reset: the body (its length also given to the server
  // variables), the BinaryRead position, the parsed form and the body views.
  // The bytes are not copied: they stay the caller's and must outlive the
  // run (a page's are the host's context body, kept until its answer).
  void set_body(const char* body, size_t body_length);

  // What the folder "/" maps to (Server.MapPath's) is worked out of, for
  // the path variables: only when a page reads one.
  // The page path and the root are lent for the run; a null page path
  // leaves the folder empty.
  void set_root_folder(const std::string* page_path, const std::string& script_path, const char* document_root);
  // Where the run keeps Response.CodePage: the query string, the form and
  // the cookies are read in the code page in force when the page first
  // reads them (null: UTF-8).
  void set_code_page_source(const uint32_t* code_page) { code_page_ = code_page; }

  ServerVariablesDispatch* server_variables() const { return server_variables_; }
  // The server variables collection lives and dies with the request's run.
  CompositeDispatch* run_companion() const override;
  const RequestTextFields& fields() const { return fields_; }

protected:
  ~RequestDispatch() override;
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;
  // QueryString(name) and Form(name) with a text name, as Invoke answers them.
  HRESULT text_member(DISPID id, BSTR text, VARIANT* result) override;

private:
  HRESULT item(DISPPARAMS* params, VARIANT* result);
  HRESULT query_or_form(bool form, DISPPARAMS* params, VARIANT* result);
  // query_or_form of one text (a text is never an index), its name
  // converted into text_name_.
  HRESULT values_named(bool form, BSTR text, VARIANT* result);
  // The value list of one name of the query string or the form.
  HRESULT values_of(bool form, const std::string& name, VARIANT* result);
  HRESULT server_variables_member(WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT binary_read(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT cookies(DISPPARAMS* params, VARIANT* result);
  HRESULT route_param(DISPPARAMS* params, VARIANT* result);
  // The multipart and JSON views of the body (members FormData and JSON).
  HRESULT body_view(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  void reset_body_views();
  void ensure_form_parsed();
  // A POST whose body is application/x-www-form-urlencoded: the only body
  // that fills the Form collection.
  bool body_is_form() const;
  // The query string split into decoded pairs, once per request, into the
  // strings of the request before.
  void split_query();
  // The query string as a collection (whole-collection reads, positions, and
  // names in a long query), built from the pairs on first use.
  const QueryCollectionData& parsed_query();
  // Replaces `out` with the query's values of `name` when it has any (true):
  // a short query is scanned, a long one looked up.
  bool query_values(std::string_view name, std::vector<std::string>& out);
  // A value list for a lookup's answer, with a reference for the caller: the
  // one handed out last when nobody else holds it any more (a page reads most
  // values once and drops them), else a new one. Emptied, unless `refilled`:
  // then the caller replaces every value, written over the old strings'
  // storage.
  RequestValueDispatch* value_list(bool refilled = false);

  uint32_t read_code_page() const { return code_page_ && *code_page_ ? *code_page_ : 65001u; }

  RequestTextFields fields_;
  const uint32_t* code_page_ = nullptr;  // see set_code_page_source
  QueryCollectionData route_params_;
  std::string_view body_;  // the caller's bytes, set for each run
  std::string text_name_;  // the name values_named was given last, as UTF-8
  QueryCollectionData form_;
  bool form_parsed_ = false;
  std::vector<UrlencodedPair> query_pairs_;  // the first query_count_ are fields_.query_string's, once query_split_
  size_t query_count_ = 0;
  bool query_split_ = false;
  QueryCollectionData query_;  // the same pairs as a collection, once query_parsed_
  bool query_parsed_ = false;
  RequestValueDispatch* last_value_ = nullptr;  // one reference, or null
  uint64_t body_read_pos_ = 0;
  MultipartRequestState multipart_;
  JsonRequestState json_;
  ServerVariablesDispatch* server_variables_ = nullptr;  // one reference
};

}  // namespace ombrisa
