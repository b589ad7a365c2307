// The debug lines HALVERN_DEBUG_HTTPSERV turns on: the server's and each
// connection's start and end.
#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>

#include "httpserv/ascii.h"
#include "httpserv/server_internals.h"
#include "kel/log_lines.h"

// The environment variable is read only on the first call, and later calls return the remembered
// answer. Any nonempty value other than 0, false, no or off (case ignored) turns the lines on.
bool CHttpServ_debug_enabled() {
  // -1 means not read yet; relaxed order is enough because racing first calls compute their value
  // from the same variable.
  static std::atomic<int> remembered{-1};
  int value = remembered.load(std::memory_order_relaxed);
  if (value < 0) {
    const char* text = std::getenv("HALVERN_DEBUG_HTTPSERV");
    value = text && *text && !ascii_iequals(text, "0") && !ascii_iequals(text, "false") &&
            !ascii_iequals(text, "no") && !ascii_iequals(text, "off");
    remembered.store(value, std::memory_order_relaxed);
  }
  return value == 1;
}

namespace httpserv {

void debug_server_line(const char* format, unsigned address, int port) {
  if (!CHttpServ_debug_enabled()) return;
  // The fixed thread name fills the format's first %s, ahead of address and port.
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, format, "CHttpServ_thread", address, port);
}

void debug_client_line(const char* format, const char* name, const CHttpConn* conn) {
  if (!CHttpServ_debug_enabled()) return;
  // The peer's address and port are converted to host byte order before printing.
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, format, name, conn->socket,
                 static_cast<unsigned>(ntohl(conn->peer.sin_addr.s_addr)),
                 static_cast<int>(ntohs(conn->peer.sin_port)));
}

const char* connection_name(const CHttpConn* conn) {
  // Any mode other than MODE_TLS gets the plain name.
  return conn->mode == MODE_TLS ? "CContext_on_acceptedSSL" : "CContext_on_accepted";
}

}  // namespace httpserv
