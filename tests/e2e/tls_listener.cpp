// Serves a folder over a TLS listener of CHttpServ until SIGTERM, for the
// end-to-end tests: tls_listener <certificate chain> <private key> <folder> tls|sniff
// Prints "port <n>" once it listens.
#include <netinet/in.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httpserv/httpserv.h"

namespace {

// Set in main before the server starts and only read afterwards; the trailing slash makes it a
// folder prefix for request targets.
std::string document_root;

// Sends the file named by the request target from the folder, falling back to index.html; on
// failure it sends an error response with the status and closes, otherwise it keeps the connection
// only when the file was sent whole and the client asked for keep-alive.
CHttpHandlerResult serve_file(CHttpHandler*, CContext* context) {
  int status = 0;
  bool incomplete = false;
  const char* target = context->request->target;
  if (!CHttpServ_send_file(context, target, document_root.c_str(), "index.html", &status, &incomplete)) {
    CHttpServ_send_file_failure(context, status);
    return CHttpHandlerResult::Close;
  }
  return !incomplete && std::strcmp(CHttpServ_connection_value(context->request), "keep-alive") == 0
             ? CHttpHandlerResult::KeepAlive
             : CHttpHandlerResult::Close;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <cert> <key> <folder> tls|sniff\n", argv[0]);
    return 2;
  }
  document_root = std::string(argv[3]) + "/";
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // sigwait below can only take signals that are blocked, so they must be blocked before any
  // server thread exists.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // threads inherit the mask
  // A write to a client that hung up then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  static CHttpHandler chain{serve_file, nullptr};
  CHttpServ* server = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
  CHttpServ_init(server);
  const bool sniff = std::strcmp(argv[4], "sniff") == 0;
  // Port 0 lets the system pick a free loopback port.
  CHttpServ* started = sniff ? CHttpServ_start_tls_sniff(server, INADDR_LOOPBACK, 0, &chain, argv[1], argv[2])
                             : CHttpServ_start_tls(server, INADDR_LOOPBACK, 0, &chain, argv[1], argv[2]);
  if (!started) {
    std::fprintf(stderr, "TLS start failed\n");
    CHttpServ_destroy(server);
    std::free(server);
    return 1;
  }
  // The test reads this line from a pipe, where stdout is buffered, hence the flush.
  std::printf("port %u\n", CHttpServ_bound_port(server));
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  CHttpServ_stop(server);
  CHttpServ_destroy(server);
  std::free(server);
  return 0;
}
