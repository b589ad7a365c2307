#include "objects/server_variables.h"

#include <cstring>

#include "objects/dispatch_toolkit.h"
#include "runtime/com_ref.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

enum class Variable {
  method,
  query_string,
  url,
  script_name,
  executed_path,
  remote_addr,
  host,
  user_agent,
  cookie,
  content_type,
  content_length,
  https,
  server_software,
};

struct VariableName {
  const char* name;
  Variable variable;
};

constexpr VariableName kVariables[] = {
    {"REQUEST_METHOD", Variable::method},
    {"QUERY_STRING", Variable::query_string},
    {"URL", Variable::url},
    {"PATH_INFO", Variable::url},
    {"SCRIPT_NAME", Variable::script_name},
    {"OMBRISA_EXECUTED_PATH", Variable::executed_path},
    {"REMOTE_ADDR", Variable::remote_addr},
    {"HTTP_HOST", Variable::host},
    {"HTTP_USER_AGENT", Variable::user_agent},
    {"HTTP_COOKIE", Variable::cookie},
    {"CONTENT_TYPE", Variable::content_type},
    {"HTTP_CONTENT_TYPE", Variable::content_type},
    {"CONTENT_LENGTH", Variable::content_length},
    {"HTTPS", Variable::https},
    {"SERVER_SOFTWARE", Variable::server_software},
};

constexpr DispatchName kServerVariablesNames[] = {{"Item", 0}};

void assign_text(std::string& field, const char* text) {
  if (text) {
    field.assign(text);
  } else {
    field.clear();
  }
}

}  // namespace

void RequestTextFields::assign(const char* method_text, const char* path_text, const char* executed_path_text,
                               const char* query_string_text, const char* cookie_header_text,
                               const char* content_type_text, const char* remote_addr_text, const char* host_text,
                               const char* user_agent_text, int https_flag) {
  assign_text(method, method_text);
  assign_text(path, path_text);
  assign_text(executed_path, executed_path_text);
  if (executed_path.empty()) executed_path = script_path_of_url(path);
  assign_text(query_string, query_string_text);
  assign_text(cookie_header, cookie_header_text);
  assign_text(content_type, content_type_text);
  assign_text(remote_addr, remote_addr_text);
  assign_text(host, host_text);
  assign_text(user_agent, user_agent_text);
  https = https_flag;
}

std::string server_variable_name(const std::string& name) {
  std::string upper = trim(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool server_variable_value(const RequestTextFields& fields, const std::string* script_name, size_t body_length,
                           const std::string& name, std::string& value) {
  for (const VariableName& entry : kVariables) {
    if (name != entry.name) continue;
    switch (entry.variable) {
      case Variable::method:
        value = fields.method;
        break;
      case Variable::query_string:
        value = fields.query_string;
        break;
      case Variable::url:
        value = fields.path.substr(0, fields.path.find('?'));
        break;
      case Variable::script_name:
        value = script_name ? *script_name : script_path_of_url(fields.path);
        break;
      case Variable::executed_path:
        value = fields.executed_path;
        break;
      case Variable::remote_addr:
        value = fields.remote_addr;
        break;
      case Variable::host:
        value = fields.host;
        break;
      case Variable::user_agent:
        value = fields.user_agent;
        break;
      case Variable::cookie:
        value = fields.cookie_header;
        break;
      case Variable::content_type:
        value = fields.content_type;
        break;
      case Variable::content_length:
        value = std::to_string(body_length);
        break;
      case Variable::https:
        value = fields.https ? "ON" : "OFF";
        break;
      case Variable::server_software:
        value = "Halvern/" HALV_VERSION;  // the version --version prints
        break;
    }
    return true;
  }
  return false;
}

ServerVariablesDispatch::ServerVariablesDispatch(const char* method, const char* path, const char* executed_path,
                                                 const char* query_string, const char* cookie_header,
                                                 const char* content_type, const char* remote_addr, const char* host,
                                                 const char* user_agent, int https,
                                                 const std::weak_ptr<int>& run_token)
    : TableDispatch(kServerVariablesNames, run_token) {
  assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr, host, user_agent,
         https);
}

void ServerVariablesDispatch::assign(const char* method, const char* path, const char* executed_path,
                                     const char* query_string, const char* cookie_header, const char* content_type,
                                     const char* remote_addr, const char* host, const char* user_agent, int https) {
  fields_.assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr, host,
                 user_agent, https);
  script_name_known_ = false;
}

const std::string& ServerVariablesDispatch::script_name() {
  if (!script_name_known_) {
    script_name_ = script_path_of_url(fields_.path);
    script_name_known_ = true;
  }
  return script_name_;
}

HRESULT ServerVariablesDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                               VARIANT* result, EXCEPINFO*, UINT*) {
  if (id != 0 || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  if (!result || !args.given()) return DISP_E_BADPARAMCOUNT;
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw_last(), name);
  if (FAILED(hr)) return hr;
  const std::string variable = server_variable_name(name);
  // Worked out on the first read of a request: few pages ask for it.
  const std::string* known_script_name = variable == "SCRIPT_NAME" ? &script_name() : nullptr;
  std::string value;
  server_variable_value(fields_, known_script_name, body_length_, variable, value);
  return set_bstr(result, value);
}

extern "C" int probe_server_variable(const char* path, const char* executed_path, const char* name, char* buffer,
                                     size_t capacity, size_t* length) {
  if (!path || !name || !buffer || capacity == 0) return -1;
  try {
    auto variables = ComRef<ServerVariablesDispatch>::adopt(
        new ServerVariablesDispatch("GET", path, executed_path ? executed_path : "", "", "", "", "", "", "", 0));
    _variant_t argument;
    if (FAILED(set_bstr(&argument, name))) return -1;
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    _variant_t result;
    HRESULT hr = variables->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    std::string text;
    if (SUCCEEDED(hr)) hr = variant_to_utf8(&result, text);
    if (FAILED(hr) || text.size() + 1 > capacity) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (length) *length = text.size();
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace ombrisa
