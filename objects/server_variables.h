// The request's CGI-style server variables, named as classic pages read them:
// a fixed set answered from copies of the request fields and from what the
// head and the connection tell, and HTTP_<NAME> for each header. The Request
// object owns one collection and hands it out itself (bound to the run); its
// default member asks the same collection for names the other collections
// lack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "objects/table_dispatch.h"

struct Ombrisa_Context;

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
  std::string host;  // the host the request named (with its port), empty when none
  std::string user_agent;
  int https = 0;

  // Null texts are empty; an empty executed path falls back to the script
  // part of the path. Reuses the strings' storage.
  void assign(const char* method, const char* path, const char* executed_path, const char* query_string,
              const char* cookie_header, const char* content_type, const char* remote_addr, const char* host,
              const char* user_agent, int https);
};

// What the head and the connection tell beyond the text fields.
struct RequestHeadFields {
  // The header lines as received, lent by the host for the run (null: none
  // given, as for a request a test or a global event makes).
  const char* const* header_names = nullptr;
  const char* const* header_values = nullptr;
  uint32_t header_count = 0;
  std::string protocol;        // the request line's version, "HTTP/1.1"
  int connection_socket = -1;  // asked for the address the request came in on; -1: none
  uint32_t proxy_port = 0;     // the port a trusted proxy reports the client used; 0: none
  uint32_t remote_port = 0;    // the client's port; 0: not known
  // The folder "/" maps to, as Server.MapPath takes it: given, or worked
  // out of the page's paths on the first read that needs it (few pages do).
  // The page's file and the document root are lent for the run, as the
  // header lines are.
  std::string root_folder;
  const std::string* root_page_path = nullptr;
  const char* root_document_root = "";
  std::string root_script_path;
  bool root_folder_pending = false;

  // The head's and connection's part of a context (null: none); the root
  // folder is left as it is.
  void assign(const Ombrisa_Context* context);
};

// A variable name as the set spells it: trimmed, ASCII letters upper-cased.
std::string server_variable_name(const std::string& name);

class ServerVariablesDispatch : public TableDispatch {
public:
  ServerVariablesDispatch(const char* method, const char* path, const char* executed_path, const char* query_string,
                          const char* cookie_header, const char* content_type, const char* remote_addr,
                          const char* host, const char* user_agent, int https,
                          const std::weak_ptr<int>& run_token = {});

  // Rewrites every field for a new request and forgets the head (the body
  // and the head are set separately).
  void assign(const char* method, const char* path, const char* executed_path, const char* query_string,
              const char* cookie_header, const char* content_type, const char* remote_addr, const char* host,
              const char* user_agent, int https);
  // The body's length, the one thing of it a variable tells.
  void set_body_length(size_t length) { body_length_ = length; }
  RequestHeadFields& head() { return head_; }
  const RequestTextFields& fields() const { return fields_; }

  // The value of a variable named as `server_variable_name` gives; false for
  // a name outside the set (and an HTTP_ name no header has).
  bool lookup(const std::string& variable, std::string& value);
  // Every name For Each lists: the fixed names alphabetically, then one
  // HTTP_ name per header in the order the headers came.
  std::vector<std::string> names() const;

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  const std::string& script_name();
  const std::string& root_folder();
  // HTTP_<NAME>: the values of the headers it stands for, joined with ", ".
  bool header_value(std::string_view variable, std::string& value) const;
  // ALL_HTTP and ALL_RAW.
  std::string all_http() const;
  std::string all_raw() const;
  std::string server_name();
  // The address the request came in on and its port, asked of the
  // connection once per request, when a page first reads one of them.
  void read_local_address();

  RequestTextFields fields_;
  RequestHeadFields head_;
  std::string script_name_;  // of fields_.path, once script_name_known_
  bool script_name_known_ = false;
  size_t body_length_ = 0;
  std::string local_addr_;  // once local_known_
  uint32_t local_port_ = 0;
  bool local_known_ = false;
};

// Diagnostic: the value of one variable for a GET of `path`. 0 with the text
// and its NUL in `buffer` (length in `length` when given), -1 for a null
// argument, a zero capacity, a failed step or a text that does not fit.
extern "C" int probe_server_variable(const char* path, const char* executed_path, const char* name, char* buffer,
                                     size_t capacity, size_t* length);

}  // namespace ombrisa
