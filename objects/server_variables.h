// The request's CGI-style server variables: a closed set of names answered
// from copies of the request fields. The Request object owns one collection
// and hands it out itself (bound to the run); its default member answers the
// same names from its own copies through `server_variable_value`.
#pragma once

#include <cstddef>
#include <string>

#include "objects/table_dispatch.h"

namespace ombrisa {

// The text fields a request brings, as the host passes them.
struct RequestTextFields {
  std::string method;
  std::string path;           // may carry a query part
  std::string executed_path;  // the script part of `path` when none is passed
  std::string query_string;
  std::string cookie_header;
  std::string content_type;
  std::string remote_addr;
  std::string host;
  std::string user_agent;
  int https = 0;

  // Null texts are empty; an empty executed path falls back to the script
  // part of the path. Reuses the strings' storage.
  void assign(const char* method, const char* path, const char* executed_path, const char* query_string,
              const char* cookie_header, const char* content_type, const char* remote_addr, const char* host,
              const char* user_agent, int https);
};

// A variable name as the set spells it: trimmed, ASCII letters upper-cased.
std::string server_variable_name(const std::string& name);

// The value of a variable named as `server_variable_name` gives; false for a
// name outside the set. A null `script_name` is computed from the path.
bool server_variable_value(const RequestTextFields& fields, const std::string* script_name, size_t body_length,
                           const std::string& name, std::string& value);

class ServerVariablesDispatch : public TableDispatch {
public:
  ServerVariablesDispatch(const char* method, const char* path, const char* executed_path, const char* query_string,
                          const char* cookie_header, const char* content_type, const char* remote_addr,
                          const char* host, const char* user_agent, int https,
                          const std::weak_ptr<int>& run_token = {});

  // Rewrites every field for a new request (the body is set separately).
  void assign(const char* method, const char* path, const char* executed_path, const char* query_string,
              const char* cookie_header, const char* content_type, const char* remote_addr, const char* host,
              const char* user_agent, int https);
  // The body's length, the one thing of it a variable tells.
  void set_body_length(size_t length) { body_length_ = length; }
  const RequestTextFields& fields() const { return fields_; }

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  const std::string& script_name();

  RequestTextFields fields_;
  std::string script_name_;  // of fields_.path, once script_name_known_
  bool script_name_known_ = false;
  size_t body_length_ = 0;
};

// Diagnostic: the value of one variable for a GET of `path`. 0 with the text
// and its NUL in `buffer` (length in `length` when given), -1 for a null
// argument, a zero capacity, a failed step or a text that does not fit.
extern "C" int probe_server_variable(const char* path, const char* executed_path, const char* name, char* buffer,
                                     size_t capacity, size_t* length);

}  // namespace ombrisa
