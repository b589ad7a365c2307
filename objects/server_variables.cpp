/*
 * Answers the CGI-style server variables of one request. A name is trimmed and upper-cased, then
 * found by binary search in a sorted table of fixed names. Each fixed name maps to a Variable
 * kind, and lookup's switch turns that kind into text taken from the request's text fields, the
 * head fields, the connection's socket or a constant. Any other name that starts with HTTP_ is
 * matched against the header lines. The script name and the local address are worked out on first
 * read and kept until assign clears their flags for the next request. invoke_member serves Item
 * (by name or by 1-based position), Key, Count and _NewEnum, all over the one list names() builds,
 * and probe_server_variable runs the same Item call for a single GET outside a run.
 */
#include "objects/server_variables.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "objects/dispatch_toolkit.h"
#include "objects/request_collections.h"
#include "objects/text_walker.h"
#include "runtime/com_ref.h"
#include "runtime/ombrisa_api.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// The work lookup's switch does for a fixed name. Several names share one kind: PATH_INFO and URL
// both give the path without its query, and REMOTE_HOST and REMOTE_ADDR both give the client's
// address.
enum class Variable {
  all_http,
  all_raw,
  appl_physical_path,
  content_length,
  content_type,
  constant,  // the same text for every request (empty for authentication and certificates)
  executed_path,
  https,
  local_addr,
  method,
  path_translated,
  query_string,
  remote_addr,
  remote_port,
  script_name,
  server_name,
  server_port,
  server_port_secure,
  server_protocol,
  url,
};

// One table entry. `text` is read only for constant entries and defaults to empty.
struct VariableName {
  std::string_view name;
  Variable variable;
  std::string_view text = {};  // a constant's
};

// The fixed names, in the alphabetical order For Each lists them.
constexpr VariableName kVariables[] = {
    {"ALL_HTTP", Variable::all_http},
    {"ALL_RAW", Variable::all_raw},
    {"APPL_MD_PATH", Variable::constant, "/LM/W3SVC/1/ROOT"},
    {"APPL_PHYSICAL_PATH", Variable::appl_physical_path},
    {"AUTH_PASSWORD", Variable::constant},
    {"AUTH_TYPE", Variable::constant},
    {"AUTH_USER", Variable::constant},
    {"CERT_COOKIE", Variable::constant},
    {"CERT_FLAGS", Variable::constant},
    {"CERT_ISSUER", Variable::constant},
    {"CERT_KEYSIZE", Variable::constant},
    {"CERT_SECRETKEYSIZE", Variable::constant},
    {"CERT_SERIALNUMBER", Variable::constant},
    {"CERT_SERVER_ISSUER", Variable::constant},
    {"CERT_SERVER_SUBJECT", Variable::constant},
    {"CERT_SUBJECT", Variable::constant},
    {"CONTENT_LENGTH", Variable::content_length},
    {"CONTENT_TYPE", Variable::content_type},
    {"GATEWAY_INTERFACE", Variable::constant, "CGI/1.1"},
    {"HTTPS", Variable::https},
    {"HTTPS_KEYSIZE", Variable::constant},
    {"HTTPS_SECRETKEYSIZE", Variable::constant},
    {"HTTPS_SERVER_ISSUER", Variable::constant},
    {"HTTPS_SERVER_SUBJECT", Variable::constant},
    {"INSTANCE_ID", Variable::constant, "1"},
    {"INSTANCE_META_PATH", Variable::constant, "/LM/W3SVC/1"},
    {"LOCAL_ADDR", Variable::local_addr},
    {"LOGON_USER", Variable::constant},
    {"OMBRISA_EXECUTED_PATH", Variable::executed_path},
    {"PATH_INFO", Variable::url},
    {"PATH_TRANSLATED", Variable::path_translated},
    {"QUERY_STRING", Variable::query_string},
    {"REMOTE_ADDR", Variable::remote_addr},
    {"REMOTE_HOST", Variable::remote_addr},  // the client's address: no name is looked up
    {"REMOTE_PORT", Variable::remote_port},
    {"REMOTE_USER", Variable::constant},
    {"REQUEST_METHOD", Variable::method},
    {"SCRIPT_NAME", Variable::script_name},
    {"SERVER_NAME", Variable::server_name},
    {"SERVER_PORT", Variable::server_port},
    {"SERVER_PORT_SECURE", Variable::server_port_secure},
    {"SERVER_PROTOCOL", Variable::server_protocol},
    {"SERVER_SOFTWARE", Variable::constant, "Halvern/" HALV_VERSION},  // the version --version prints
    {"URL", Variable::url},
};

// HTTPS and SERVER_PORT_SECURE, in classic's case.
const std::string kOn = "on", kOff = "off", kOne = "1", kZero = "0";

// Requires strictly ascending names, so a duplicate also fails. The byte-wise < here is the same
// order fixed_variable's lower_bound uses, and the static_assert below stops the build if an entry
// is added out of place.
constexpr bool names_sorted() {
  for (size_t i = 1; i < std::size(kVariables); ++i)
    if (!(kVariables[i - 1].name < kVariables[i].name)) return false;
  return true;
}
static_assert(names_sorted(), "the fixed names are looked up by halves and listed in this order");

// The variables of the headers: HTTP_ and the header's name.
constexpr std::string_view kHttpPrefix = "HTTP_";

// Item is DISPID 0, the default member, so x("NAME") and x.Item("NAME") reach the same case in
// invoke_member.
constexpr DISPID kServerVariablesCount = 1;
constexpr DISPID kServerVariablesKey = 2;
constexpr DispatchName kServerVariablesNames[] = {
    {"Item", 0}, {"Count", kServerVariablesCount}, {"Key", kServerVariablesKey}, {"_NewEnum", DISPID_NEWENUM}};

// A null text gives an empty field. assign keeps the string's existing buffer when the text fits.
void assign_text(std::string& field, const char* text) {
  if (text) {
    field.assign(text);
  } else {
    field.clear();
  }
}

// lower_bound returns where a missing name would go, so the equality check is needed. For example,
// "HTTP_HOST" sorts after every HTTPS name ('S' is below '_') and lands on INSTANCE_ID, which does
// not match, so the result is null.
const VariableName* fixed_variable(std::string_view name) {
  const auto* end = std::end(kVariables);
  const auto* found = std::lower_bound(std::begin(kVariables), end, name,
                                       [](const VariableName& v, std::string_view n) { return v.name < n; });
  return found != end && found->name == name ? found : nullptr;
}

// Whether the header named `header` has the variable HTTP_<suffix>: in
// capitals, "-" as "_". A header whose name holds "_" has none, so that
// X_Real_IP cannot pose as X-Real-IP.
bool header_named(const char* header, std::string_view suffix) {
  // Each header character maps to exactly one variable character, so a length mismatch can never
  // match. For example, "user-agent" matches suffix "USER_AGENT" character by character once '-'
  // becomes '_' and letters are upper-cased.
  const size_t n = std::strlen(header);
  if (n != suffix.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = header[i];
    if (c == '_') return false;
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Returns an empty name for a header holding '_', and names()'s add_once skips empty names. The
// '-' to '_' replacement starts after the prefix, so only the header's part changes.
std::string variable_of_header(const char* header) {
  if (std::strchr(header, '_')) return {};
  std::string name(kHttpPrefix);
  name += server_variable_name(header);
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(kHttpPrefix.size()), name.end(), '-', '_');
  return name;
}

// Port 0 means not known and gives an empty text rather than "0".
std::string port_text(uint32_t port) { return port ? std::to_string(port) : std::string(); }

}  // namespace

void RequestTextFields::assign(const char* method_text, const char* path_text, const char* executed_path_text,
                               const char* query_string_text, const char* cookie_header_text,
                               const char* content_type_text, const char* remote_addr_text, const char* host_text,
                               const char* user_agent_text, int https_flag) {
  assign_text(method, method_text);
  assign_text(path, path_text);
  assign_text(executed_path, executed_path_text);
  // Runs after `path` is assigned, because the fallback is derived from it. Both a null and an
  // empty executed path take the fallback.
  if (executed_path.empty()) executed_path = script_path_of_url(path);
  assign_text(query_string, query_string_text);
  assign_text(cookie_header, cookie_header_text);
  assign_text(content_type, content_type_text);
  assign_text(remote_addr, remote_addr_text);
  assign_text(host, host_text);
  assign_text(user_agent, user_agent_text);
  https = https_flag;
}

// A null context clears every head field except the root-folder ones.
void RequestHeadFields::assign(const Ombrisa_Context* context) {
  header_names = context ? context->header_names : nullptr;
  header_values = context ? context->header_values : nullptr;
  // header_count stays 0 unless both arrays are given, so the loops bounded by header_count never
  // index a null array.
  header_count = header_names && header_values ? context->header_count : 0;
  assign_text(protocol, context ? context->protocol : nullptr);
  connection_socket = context ? context->connection_socket : -1;
  proxy_port = context ? context->server_port : 0;
  remote_port = context ? context->remote_port : 0;
}

// Only ASCII letters change; other bytes pass as they are. For example, " query_string " becomes
// "QUERY_STRING".
std::string server_variable_name(const std::string& name) {
  std::string upper = trim(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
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
  // head_.assign(nullptr) drops the last request's header lines, socket and ports; the caller
  // fills head() afterwards. Clearing the two flags makes the script name and the local address be
  // worked out again for this request.
  fields_.assign(method, path, executed_path, query_string, cookie_header, content_type, remote_addr, host,
                 user_agent, https);
  head_.assign(nullptr);
  script_name_known_ = false;
  local_known_ = false;
}

// local_known_ is set before the socket is asked, so a failed getsockname is not retried. The
// address is then empty and the port 0 until the next assign.
void ServerVariablesDispatch::read_local_address() {
  if (local_known_) return;
  local_known_ = true;
  local_addr_.clear();
  local_port_ = 0;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (head_.connection_socket < 0 ||
      getsockname(head_.connection_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  // Starts empty so that a family other than IPv4 or IPv6 yields an empty address and port 0.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    local_port_ = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    local_port_ = ntohs(v6->sin6_port);
  }
  local_addr_ = text;
}

// Whoever sets root_folder_pending must also set root_page_path, because it is dereferenced here.
// The folder is worked out once, then served from head_.root_folder.
const std::string& ServerVariablesDispatch::root_folder() {
  if (head_.root_folder_pending) {
    head_.root_folder = root_folder_of(*head_.root_page_path, head_.root_script_path, head_.root_document_root);
    head_.root_folder_pending = false;
  }
  return head_.root_folder;
}

const std::string& ServerVariablesDispatch::script_name() {
  // Worked out on the first read of a request: few pages ask for it.
  if (!script_name_known_) {
    script_name_ = script_path_of_url(fields_.path);
    script_name_known_ = true;
  }
  return script_name_;
}

// Expects a name that starts with HTTP_, because the suffix is taken by position; lookup and
// names() only pass such names.
bool ServerVariablesDispatch::header_value(std::string_view variable, std::string& value) const {
  const std::string_view suffix = variable.substr(kHttpPrefix.size());
  value.clear();
  // The host the request named: its Host header, else an absolute-form
  // target's authority (an HTTP/1.0 request may send no Host line).
  if (suffix == "HOST" && !fields_.host.empty()) {
    value = fields_.host;
    return true;
  }
  bool found = false;
  for (uint32_t i = 0; i < head_.header_count; ++i) {
    if (!header_named(head_.header_names[i], suffix)) continue;
    // A header sent more than once is one variable: its values joined.
    if (found) value += ", ";
    value += head_.header_values[i];
    found = true;
  }
  // When header lines were given, the loop's answer stands even if no header matched, and even
  // with a count of 0. The field fallback below is used only when no header lines exist at all.
  if (found || head_.header_names) return found;
  // Without the header lines, the headers the host passes as fields.
  const std::string* field = suffix == "HOST"           ? &fields_.host
                             : suffix == "USER_AGENT"   ? &fields_.user_agent
                             : suffix == "COOKIE"       ? &fields_.cookie_header
                             : suffix == "CONTENT_TYPE" ? &fields_.content_type
                                                        : nullptr;
  if (!field || field->empty()) return false;
  value = *field;
  return true;
}

// Header-derived names always start with HTTP_ and no fixed name does, so add_once only searches
// the part after the fixed names. Two Accept lines therefore give one HTTP_ACCEPT entry, and the
// search grows with the square of the header count.
std::vector<std::string> ServerVariablesDispatch::names() const {
  std::vector<std::string> out;
  out.reserve(std::size(kVariables) + head_.header_count);
  for (const VariableName& v : kVariables) out.emplace_back(v.name);
  const size_t fixed = out.size();
  auto add_once = [&](std::string name) {
    if (name.empty() || std::find(out.begin() + static_cast<std::ptrdiff_t>(fixed), out.end(), name) != out.end())
      return;
    out.push_back(std::move(name));
  };
  if (head_.header_names) {
    for (uint32_t i = 0; i < head_.header_count; ++i) add_once(variable_of_header(head_.header_names[i]));
    // header_value answers HTTP_HOST from fields_.host even when there is no Host line, so the
    // name is listed too. add_once skips it if a Host header already supplied it.
    if (!fields_.host.empty()) add_once(std::string(kHttpPrefix) + "HOST");
    return out;
  }
  // Each of the four fallback fields goes through header_value, so only non-empty fields are
  // listed.
  std::string value;
  for (const char* suffix : {"HOST", "USER_AGENT", "COOKIE", "CONTENT_TYPE"}) {
    std::string name = std::string(kHttpPrefix) + suffix;
    if (header_value(name, value)) add_once(std::move(name));
  }
  return out;
}

// Walks only the names after the fixed ones. Each line is "NAME:value\n" with no space. Because
// names() lists each variable once, a repeated header gives one line with its values joined.
std::string ServerVariablesDispatch::all_http() const {
  std::string out, value;
  const std::vector<std::string> all = names();
  for (size_t i = std::size(kVariables); i < all.size(); ++i) {
    if (!header_value(all[i], value)) continue;
    out += all[i];
    out += ':';
    out += value;
    out += '\n';
  }
  return out;
}

// Lists the headers as received, repeats included, in the form "Name: value\r\n". With no header
// lines the count is 0 and the text is empty.
std::string ServerVariablesDispatch::all_raw() const {
  std::string out;
  for (uint32_t i = 0; i < head_.header_count; ++i) {
    out += head_.header_names[i];
    out += ": ";
    out += head_.header_values[i];
    out += "\r\n";
  }
  return out;
}

// With no host named, the name falls back to the address the connection came in on. A host without
// ':' is kept whole; "host:8080" gives "host".
std::string ServerVariablesDispatch::server_name() {
  const std::string& host = fields_.host;
  if (host.empty()) {
    read_local_address();
    return local_addr_;
  }
  // "[::1]:8080" keeps its brackets; any other host loses ":port".
  if (host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

// A non-fixed name must be longer than the prefix and start with it, so "HTTP_" alone returns
// false. Every fixed name returns true, even when its value is empty.
bool ServerVariablesDispatch::lookup(const std::string& variable, std::string& value) {
  const VariableName* fixed = fixed_variable(variable);
  if (!fixed) {
    if (variable.size() <= kHttpPrefix.size() || variable.compare(0, kHttpPrefix.size(), kHttpPrefix) != 0)
      return false;
    return header_value(variable, value);
  }
  switch (fixed->variable) {
    case Variable::all_http:
      value = all_http();
      break;
    case Variable::all_raw:
      value = all_raw();
      break;
    case Variable::appl_physical_path:
      // The folder gets a trailing '/' unless it is empty; for example, "/srv/site" becomes
      // "/srv/site/".
      value = root_folder();
      if (!value.empty() && value.back() != '/') value += '/';
      break;
    case Variable::content_length:
      value = std::to_string(body_length_);
      break;
    case Variable::content_type:
      value = fields_.content_type;
      break;
    case Variable::constant:
      value.assign(fixed->text.data(), fixed->text.size());
      break;
    case Variable::executed_path:
      value = fields_.executed_path;
      break;
    case Variable::https:
      value = fields_.https ? kOn : kOff;
      break;
    case Variable::local_addr:
      read_local_address();
      value = local_addr_;
      break;
    case Variable::method:
      value = fields_.method;
      break;
    case Variable::path_translated:
      // The page's file as Server.MapPath names it: no more of the disk.
      value = root_folder().empty() ? std::string() : map_root_relative(root_folder(), script_name());
      break;
    case Variable::query_string:
      value = fields_.query_string;
      break;
    case Variable::remote_addr:
      value = fields_.remote_addr;
      break;
    case Variable::remote_port:
      value = port_text(head_.remote_port);
      break;
    case Variable::script_name:
      value = script_name();
      break;
    case Variable::server_name:
      value = server_name();
      break;
    case Variable::server_port:
      // Behind a trusted proxy, the port the client used; else the connection's.
      if (!head_.proxy_port) read_local_address();
      value = port_text(head_.proxy_port ? head_.proxy_port : local_port_);
      break;
    case Variable::server_port_secure:
      value = fields_.https ? kOne : kZero;
      break;
    case Variable::server_protocol:
      value = head_.protocol;
      break;
    case Variable::url:
      // Cuts at the first '?'. For example, "/a/b.asp?x=1" becomes "/a/b.asp", and a path with no
      // '?' is kept whole.
      value = fields_.path.substr(0, fields_.path.find('?'));
      break;
  }
  return true;
}

HRESULT ServerVariablesDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                               VARIANT* result, EXCEPINFO*, UINT*) {
  // Item, Key, Count and _NewEnum are read-only; puts are refused.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  switch (id) {
    case kServerVariablesCount:
      if (!result) return E_POINTER;
      set_i4(result, static_cast<int64_t>(names().size()));
      return S_OK;
    case DISPID_NEWENUM:
      return walk_texts(names(), result);
    case kServerVariablesKey:
    case 0:
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  // Item and Key both need an argument and somewhere to put the result.
  if (!result || !args.given()) return DISP_E_BADPARAMCOUNT;
  std::string variable;
  int64_t index = 0;
  // Key always takes a position. Item takes one only when index_argument accepts the argument as
  // an index; otherwise the argument is a name. With the 44 fixed names, position 1 is "ALL_HTTP"
  // and position 45 is the first header's variable.
  if (id == kServerVariablesKey || index_argument(args.raw_last(), index)) {
    // A position among the names For Each lists.
    if (id == kServerVariablesKey) {
      HRESULT hr = variant_to_int64(args.raw_last(), index);
      if (FAILED(hr)) return hr;
    }
    const std::vector<std::string> all = names();
    // A position outside 1..size leaves `variable` empty: Key then returns an empty string, and
    // Item looks up "" and finds nothing.
    if (index >= 1 && static_cast<uint64_t>(index) <= all.size()) variable = all[static_cast<size_t>(index - 1)];
    if (id == kServerVariablesKey) return set_bstr(result, variable);
  } else {
    std::string name;
    HRESULT hr = variant_to_utf8(args.raw_last(), name);
    if (FAILED(hr)) return hr;
    variable = server_variable_name(name);
  }
  std::string value;
  // The found flag is ignored, so an unknown name gives an empty string rather than an error.
  lookup(variable, value);
  return set_bstr(result, value);
}

extern "C" int probe_server_variable(const char* path, const char* executed_path, const char* name, char* buffer,
                                     size_t capacity, size_t* length) {
  if (!path || !name || !buffer || capacity == 0) return -1;
  try {
    // A throwaway collection: GET, empty text fields, no header lines and no socket. Header
    // variables and addresses therefore come out empty or from the fallbacks.
    auto variables = ComRef<ServerVariablesDispatch>::adopt(
        new ServerVariablesDispatch("GET", path, executed_path ? executed_path : "", "", "", "", "", "", "", 0));
    _variant_t argument;
    if (FAILED(set_bstr(&argument, name))) return -1;
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    _variant_t result;
    // Calls the default member as a method, as a script's ServerVariables("NAME") does.
    HRESULT hr = variables->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    std::string text;
    if (SUCCEEDED(hr)) hr = variant_to_utf8(&result, text);
    // The buffer must also hold the terminating NUL; a 5-character value needs a capacity of at
    // least 6.
    if (FAILED(hr) || text.size() + 1 > capacity) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    if (length) *length = text.size();
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace ombrisa
