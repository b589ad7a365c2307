#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "httpserv/httpserv.h"
#include "loopback_client.h"
#include "row_name.h"

namespace {

// Answers "<method> <target> <body>" where the body is Content-Length bytes read
// through the context, and keeps HTTP/1.1 connections.
CHttpHandlerResult echo_handler(CHttpHandler*, CContext* context) {
  const char* length_text = CHttpRequest_header(context->request, "Content-Length");
  const size_t length = length_text ? std::strtoul(length_text, nullptr, 10) : 0;
  std::string body;
  char buffer[256];
  while (body.size() < length) {
    const long n = context->recv(context->io, buffer, std::min(sizeof buffer, length - body.size()), 0);
    if (n <= 0) return CHttpHandlerResult::Close;
    body.append(buffer, static_cast<size_t>(n));
  }
  const std::string text = std::string(context->request->method) + " " + context->request->target + " " + body;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  context->send(context->io, answer.data(), answer.size(), 0);
  return CHttpHandlerResult::KeepAlive;
}

std::string echo_answer(const std::string& text) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

CHttpHandlerResult throwing_handler(CHttpHandler*, CContext*) { throw std::runtime_error("handler failed"); }

class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
    ASSERT_NE(CHttpServ_init(server_), nullptr);
  }
  void TearDown() override {
    CHttpServ_destroy(server_);
    std::free(server_);
  }

  void start(CHttpHandlerFn fn) {
    chain_ = {fn, nullptr};
    ASSERT_EQ(CHttpServ_start(server_, INADDR_LOOPBACK, 0, &chain_), server_);
    port_ = CHttpServ_bound_port(server_);
    ASSERT_NE(port_, 0);
  }

  int connect_client() { return loopback_client::connect_to(port_); }
  static void send_text(int fd, const std::string& text) { loopback_client::send_text(fd, text); }
  static std::string read_answer(int fd, size_t expected = SIZE_MAX) {
    return loopback_client::read_answer(fd, expected);
  }

  CHttpServ* server_ = nullptr;
  CHttpHandler chain_{};
  uint16_t port_ = 0;
};

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  start(echo_handler);
  const int fd = connect_client();
  send_text(
      fd,
      "POST /a HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nxyzGET /b?q=1 HTTP/1.1\r\nHost: t\r\n\r\nPOST /c HTTP/1.1\r\nHost: t\r\nContent-Length: "
      "2\r\n\r\nok");
  const std::string expected = echo_answer("POST /a xyz") + echo_answer("GET /b ") + echo_answer("POST /c ok");
  EXPECT_EQ(read_answer(fd, expected.size()), expected);
  close(fd);
}

TEST_F(ServerTest, BodyLargerThanTheHeadReadIsReadFromTheSocket) {
  start(echo_handler);
  const int fd = connect_client();
  const std::string body(10000, 'b');
  send_text(fd, "POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: 10000\r\n\r\n" + body.substr(0, 100));
  usleep(20000);
  send_text(fd, body.substr(100));
  const std::string expected = echo_answer("POST /big " + body);
  EXPECT_EQ(read_answer(fd, expected.size()), expected);
  close(fd);
}

struct HeadErrorCase {
  const char* name;
  std::string sent;
  std::string answer;
};

class ServerHeadErrors : public ServerTest, public ::testing::WithParamInterface<HeadErrorCase> {};

std::string error_answer(int status, const char* reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST_P(ServerHeadErrors, AnswersAndCloses) {
  start(echo_handler);
  const int fd = connect_client();
  send_text(fd, GetParam().sent);
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_answer(fd), GetParam().answer);
  close(fd);
}

std::string head_of_size(size_t size, bool blank_line) {
  std::string head = "GET / HTTP/1.1\r\nHost: t\r\nX: ";
  const std::string end = blank_line ? "\r\n\r\n" : "\r\n";
  head += std::string(size - head.size() - end.size(), 'a');
  return head + end;
}

std::string query_items(int n) {
  std::string s = "GET /?";
  for (int i = 0; i < n; ++i) s += "a&";
  return s + " HTTP/1.1\r\nHost: t\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerHeadErrors,
    ::testing::Values(
        HeadErrorCase{"half_head", "GET / HTTP/1.1\r\nHost: t\r\nHost",
                      error_answer(400, "Bad Request", "Bad Request\n")},
        HeadErrorCase{"bad_request_line", "GET  / HTTP/1.1\r\nHost: t\r\n\r\n",
                      error_answer(400, "Bad Request", "Malformed request line\n")},
        HeadErrorCase{"bad_header", "GET / HTTP/1.1\r\nHost: t\r\nNoColon\r\n\r\n",
                      error_answer(400, "Bad Request", "Malformed request headers\n")},
        HeadErrorCase{"full_buffer_without_blank_line", head_of_size(4096, false) + "more",
                      error_answer(431, "Request Header Fields Too Large", "Request header fields are too large\n")},
        HeadErrorCase{"too_many_query_items", query_items(17),
                      error_answer(414, "Request-URI Too Long", "Request URI has too many query items\n")},
        HeadErrorCase{"exact_buffer_head_is_served", head_of_size(4096, true), echo_answer("GET / ")}),
    row_name);

TEST_F(ServerTest, ThrowingHandlerClosesOnlyItsConnection) {
  start(throwing_handler);
  const int fd = connect_client();
  send_text(fd, "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(fd), "");
  close(fd);
  EXPECT_EQ(CHttpServ_accepted_connections(server_), 1u);
}

TEST_F(ServerTest, PortInUseFailsTheStartAndStopWaitsForConnections) {
  start(echo_handler);
  CHttpServ* second = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
  CHttpServ_init(second);
  CHttpHandler chain{echo_handler, nullptr};
  EXPECT_EQ(CHttpServ_start(second, INADDR_LOOPBACK, port_, &chain), nullptr);
  EXPECT_EQ(CHttpServ_start(server_, INADDR_LOOPBACK, 0, &chain), nullptr);  // already running
  CHttpServ_destroy(second);
  std::free(second);

  const int fd = connect_client();
  send_text(fd, "GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(fd, echo_answer("GET /x ").size()), echo_answer("GET /x "));
  close(fd);  // the connection thread sees the close and ends
  CHttpServ_stop(server_);
  EXPECT_EQ(CHttpServ_active_connections(server_), 0u);
  EXPECT_EQ(CHttpServ_bound_port(server_), 0);
  start(echo_handler);  // a stopped server starts again
}

// ---------------------------------------------------------------------------
// Stop: waiting connections end at once; requests being answered get a grace
// period, then the hook, then their sockets are shut down.

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ServerTest, StopEndsIdleAndHalfReadConnectionsAtOnce) {
  start(echo_handler);
  const int kept = connect_client();
  send_text(kept, "GET /k HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(kept, echo_answer("GET /k ").size()), echo_answer("GET /k "));
  const int half = connect_client();
  send_text(half, "GET /h HTTP/1.1\r\nHost: t\r\nHost");
  const int silent = connect_client();
  while (CHttpServ_active_connections(server_) < 3) usleep(1000);
  usleep(50000);  // let the half head reach its thread

  const auto began = std::chrono::steady_clock::now();
  CHttpServ_stop(server_);
  // Without the shutdown these would hold the stop for the 6-second read timeout.
  EXPECT_LT(seconds_since(began), 2.0);
  EXPECT_EQ(read_answer(kept), "");
  EXPECT_EQ(read_answer(half), error_answer(400, "Bad Request", "Bad Request\n"));
  EXPECT_EQ(read_answer(silent), "");
  close(kept);
  close(half);
  close(silent);
}

std::atomic<bool> page_released{false};
std::atomic<int> hook_calls{0};

// Stands for a page that runs until it is interrupted (at most 20 s).
CHttpHandlerResult running_page_handler(CHttpHandler*, CContext* context) {
  for (int i = 0; i < 20000 && !page_released.load(); ++i) usleep(1000);
  static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ninterrupted";
  context->send(context->io, answer, sizeof answer - 1, 0);
  return CHttpHandlerResult::KeepAlive;
}

// Reads its body, then waits for bytes that never come; only a shut socket
// (or the 6-second read timeout) ends it.
CHttpHandlerResult body_waiting_handler(CHttpHandler*, CContext* context) {
  char byte;
  while (context->recv(context->io, &byte, 1, 0) > 0) {
  }
  return CHttpHandlerResult::Close;
}

void interrupt_pages_hook(void*) {
  hook_calls.fetch_add(1);
  page_released.store(true);
}

void counting_hook(void*) { hook_calls.fetch_add(1); }

struct GraceCase {
  const char* name;
  CHttpHandlerFn handler;
  CHttpServGraceHook hook;
  const char* answer;      // what the client receives
  double at_least, below;  // seconds the stop takes with a 300 ms grace
};

void PrintTo(const GraceCase& c, std::ostream* os) { *os << c.name; }

class ServerGrace : public ServerTest, public ::testing::WithParamInterface<GraceCase> {};

TEST_P(ServerGrace, BusyRequestsGetTheGraceThenTheHook) {
  const GraceCase& c = GetParam();
  page_released.store(false);
  hook_calls.store(0);
  start(c.handler);
  const int busy = connect_client();
  send_text(busy, "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  const int idle = connect_client();
  while (CHttpServ_active_connections(server_) < 2) usleep(1000);
  usleep(50000);

  const auto began = std::chrono::steady_clock::now();
  CHttpServ_stop_within(server_, 300, c.hook, nullptr);
  const double took = seconds_since(began);
  EXPECT_GE(hook_calls.load(), 1);
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.below);
  EXPECT_EQ(CHttpServ_active_connections(server_), 0u);
  EXPECT_EQ(read_answer(busy), c.answer);
  EXPECT_EQ(read_answer(idle), "");
  close(busy);
  close(idle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerGrace,
    ::testing::Values(GraceCase{"PageEndsWhenInterrupted", running_page_handler, interrupt_pages_hook,
                                "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ninterrupted", 0.25, 1.0},
                      GraceCase{"StuckReadEndsWhenItsSocketIsShut", body_waiting_handler, counting_hook, "", 1.2,
                                3.0}),
    row_name);

TEST_F(ServerTest, StopWithinReturnsAtOnceWhenNothingIsBusy) {
  start(echo_handler);
  hook_calls.store(0);
  const int fd = connect_client();
  send_text(fd, "GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(fd, echo_answer("GET /x ").size()), echo_answer("GET /x "));
  const auto began = std::chrono::steady_clock::now();
  CHttpServ_stop_within(server_, 5000, counting_hook, nullptr);
  EXPECT_LT(seconds_since(began), 2.0);
  EXPECT_EQ(hook_calls.load(), 0);
  close(fd);
}

// A connection attempt that is refused outright, rather than accepted and
// dropped or left waiting in the backlog.
bool connect_is_refused(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(fd);
  return refused;
}

TEST_F(ServerTest, StopRefusesNewConnectionsWhileBusyRequestsHaveTheirGrace) {
  page_released.store(false);
  start(running_page_handler);
  const int busy = connect_client();
  send_text(busy, "GET /p HTTP/1.1\r\nHost: h\r\n\r\n");
  while (CHttpServ_active_connections(server_) < 1) usleep(1000);
  usleep(50000);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    CHttpServ_stop_within(server_, 10000, interrupt_pages_hook, nullptr);
    stopped.store(true);
  });
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) {
    refused = connect_is_refused(port_);
    if (!refused) usleep(1000);
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(stopped.load());  // the busy page still holds the stop
  page_released.store(true);
  EXPECT_EQ(read_answer(busy), "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ninterrupted");
  stopper.join();
  close(busy);
}

// ---------------------------------------------------------------------------
// A planned stop behind a proxy: what the proxy may have sent already is
// answered, and it is told to close.

std::atomic<bool> hold_started{false};

// "/hold" waits until the server is stopping (at most 3 s); every answer says
// whether it is, as the host's Connection header does.
CHttpHandlerResult drain_handler(CHttpHandler*, CContext* context) {
  if (std::strcmp(context->request->target, "/hold") == 0) {
    hold_started.store(true);
    for (int i = 0; i < 3000 && !CContext_closing(context); ++i) usleep(1000);
  }
  const bool closing = CContext_closing(context);
  const std::string text = std::string(context->request->target) + (closing ? " closing" : " open");
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\nConnection: " + (closing ? "close" : "keep-alive") + "\r\n\r\n" + text;
  context->send(context->io, answer.data(), answer.size(), 0);
  return closing ? CHttpHandlerResult::Close : CHttpHandlerResult::KeepAlive;
}

CHttpPageRoute answered_by_connection_threads(const CHttpRequest*) { return CHttpPageRoute::Other; }

std::string drain_answer(const std::string& text, bool closing) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: " + (closing ? "close" : "keep-alive") + "\r\n\r\n" + text;
}

TEST_F(ServerTest, StopServesTheBacklogAndKeepsIdleConnectionsForTheDrainWindow) {
  CHttpServLimits limits{};
  limits.drain_millis = 1500;
  ASSERT_NE(CHttpServ_set_limits(server_, &limits), nullptr);
  // One connection thread, held by a request, so that new connections wait in the backlog.
  ASSERT_NE(CHttpServ_set_connection_threads(server_, 1), nullptr);
  ASSERT_NE(CHttpServ_set_page_test(server_, answered_by_connection_threads), nullptr);
  hold_started.store(false);
  hook_calls.store(0);
  start(drain_handler);

  const int kept = connect_client();  // idle after an answer; sends again during the window
  send_text(kept, "GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(kept, drain_answer("/a open", false).size()), drain_answer("/a open", false));
  const int idle = connect_client();  // idle after an answer through the whole window
  send_text(idle, "GET /b HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(idle, drain_answer("/b open", false).size()), drain_answer("/b open", false));
  const int half = connect_client();  // still sending its head
  send_text(half, "GET /h HTTP/1.1\r\nHost: t\r\nHost");
  const int holder = connect_client();
  send_text(holder, "GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
  for (int i = 0; i < 2000 && !hold_started.load(); ++i) usleep(1000);
  ASSERT_TRUE(hold_started.load());
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(connect_client());
    send_text(queued.back(), "POST /q" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
  }

  const auto began = std::chrono::steady_clock::now();
  std::atomic<double> took{0};
  std::thread stopper([&] {
    CHttpServ_stop_within(server_, 5000, counting_hook, nullptr);
    took.store(seconds_since(began));
  });
  EXPECT_EQ(read_answer(holder), drain_answer("/hold closing", true));
  for (int i = 0; i < 3; ++i) {
    const std::string text = "/q" + std::to_string(i) + " closing";
    EXPECT_EQ(read_answer(queued[static_cast<size_t>(i)]), drain_answer(text, true)) << "queued connection " << i;
  }
  EXPECT_EQ(read_answer(half), error_answer(400, "Bad Request", "Bad Request\n"));
  // A request on an idle connection within the window is answered, told to close.
  send_text(kept, "GET /c HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(kept), drain_answer("/c closing", true));
  // The one that stays idle ends with the window.
  EXPECT_EQ(read_answer(idle), "");
  EXPECT_GE(seconds_since(began), 1.4);
  stopper.join();
  EXPECT_GE(took.load(), 1.4);
  EXPECT_LT(took.load(), 4.0);
  EXPECT_EQ(hook_calls.load(), 0);
  for (int fd : {kept, idle, half, holder}) close(fd);
  for (int fd : queued) close(fd);
}

// ---------------------------------------------------------------------------
// Connection threads and page workers.

TEST_F(ServerTest, RequestSentAfterTheAcceptIsServed) {
  // The accepting thread finds nothing to read yet: the connection must still
  // go on to wait for its head.
  start(echo_handler);
  const int fd = connect_client();
  while (CHttpServ_accepted_connections(server_) < 1) usleep(1000);
  usleep(20000);
  send_text(fd, "GET /late HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(fd, echo_answer("GET /late ").size()), echo_answer("GET /late "));
  close(fd);
}

TEST_F(ServerTest, ABurstOfNewConnectionsIsServedInFull) {
  // More connections at once than one thread takes in a go, each with its
  // request already sent when it is accepted.
  ASSERT_NE(CHttpServ_set_connection_threads(server_, 2), nullptr);
  start(echo_handler);
  std::vector<int> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(connect_client());
    send_text(clients.back(), "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  for (int i = 0; i < 100; ++i) {
    const std::string expected = echo_answer("GET /" + std::to_string(i) + " ");
    EXPECT_EQ(read_answer(clients[static_cast<size_t>(i)], expected.size()), expected) << "client " << i;
    close(clients[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(CHttpServ_accepted_connections(server_), 100u);
}


unsigned thread_count() {
  unsigned count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

std::mutex served_by_mutex;
std::set<pid_t> served_by;  // kernel thread ids: unlike pthread handles, not reused at once

CHttpHandlerResult thread_recording_handler(CHttpHandler* next, CContext* context) {
  {
    std::lock_guard<std::mutex> lock(served_by_mutex);
    served_by.insert(gettid());
  }
  return echo_handler(next, context);
}

std::set<pid_t> recorded_threads() {
  std::lock_guard<std::mutex> lock(served_by_mutex);
  return served_by;
}

CHttpPageRoute no_pages(const CHttpRequest*) { return CHttpPageRoute::Other; }
CHttpPageRoute pages_under_slash_page(const CHttpRequest* request) {
  return std::strncmp(request->target, "/page", 5) == 0 ? CHttpPageRoute::Page : CHttpPageRoute::Other;
}

// Pages (targets under /page) run until released, at most 10 s; the order in
// which they started and how many run now are recorded. Other targets echo.
std::atomic<bool> pages_released{false};
std::atomic<int> pages_running{0};
const std::string kBusyAnswer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy";
std::mutex page_order_mutex;
std::string page_order;
// A page ("2" for /page2) that stays after the others are released, until
// this is cleared: frees one worker at a time, so the order the waiting pages
// are taken in shows.
std::atomic<char> page_held_back{0};

CHttpHandlerResult gated_page_handler(CHttpHandler* next, CContext* context) {
  if (pages_under_slash_page(context->request) != CHttpPageRoute::Page) return echo_handler(next, context);
  if (context->queue_full) {
    context->send(context->io, kBusyAnswer.data(), kBusyAnswer.size(), 0);
    return CHttpHandlerResult::KeepAlive;
  }
  {
    std::lock_guard<std::mutex> lock(page_order_mutex);
    page_order += context->request->target + 5;
  }
  pages_running.fetch_add(1);
  for (int i = 0; i < 10000 && !pages_released.load(); ++i) usleep(1000);
  const char own = context->request->target[5];
  for (int i = 0; i < 10000 && page_held_back.load() == own; ++i) usleep(1000);
  pages_running.fetch_sub(1);
  return echo_handler(next, context);
}

// Waits (at most 5 s) until `done` holds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    usleep(1000);
  }
  return done();
}

class ServerWorkers : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    pages_released.store(false);
    page_held_back.store(0);
    pages_running.store(0);
    page_order.clear();
  }
  void TearDown() override {
    pages_released.store(true);
    page_held_back.store(0);
    for (int fd : clients_) close(fd);
    ServerTest::TearDown();
  }
  // A new connection that has sent `request`.
  int send_request(const std::string& request) {
    const int fd = connect_client();
    clients_.push_back(fd);
    send_text(fd, request);
    return fd;
  }
  std::vector<int> clients_;
};

TEST_F(ServerWorkers, PageWorkersServeOneRequestAfterAnother) {
  served_by.clear();
  start(thread_recording_handler);
  // One after another on new connections: the worker that served one is free
  // again before the client sees its connection close.
  for (int i = 0; i < 5; ++i) {
    const int fd = connect_client();
    send_text(fd, "GET /s HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(read_answer(fd), echo_answer("GET /s "));
    close(fd);
  }
  // And one after another on a kept connection.
  const int kept = connect_client();
  for (int i = 0; i < 3; ++i) {
    send_text(kept, "GET /c HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(read_answer(kept, echo_answer("GET /c ").size()), echo_answer("GET /c "));
  }
  EXPECT_EQ(recorded_threads().size(), 1u);
  EXPECT_EQ(CHttpServ_accepted_connections(server_), 6u);
  close(kept);
}

TEST_F(ServerWorkers, IdleConnectionsHoldNoThread) {
  CHttpServ_set_page_test(server_, no_pages);
  CHttpServ_set_connection_threads(server_, 2);
  start(echo_handler);
  const unsigned baseline = thread_count();
  // Each is answered once, then waits in the epoll set; meanwhile another
  // connection is answered again and again.
  const int busy = connect_client();
  for (int i = 0; i < 200; ++i) {
    const int fd = send_request("GET /idle HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_EQ(read_answer(fd, echo_answer("GET /idle ").size()), echo_answer("GET /idle ")) << "connection " << i;
    if (i % 20 == 0) {
      send_text(busy, "GET /busy HTTP/1.1\r\nHost: t\r\n\r\n");
      EXPECT_EQ(read_answer(busy, echo_answer("GET /busy ").size()), echo_answer("GET /busy "));
    }
  }
  EXPECT_EQ(CHttpServ_active_connections(server_), 201u);
  EXPECT_LE(thread_count(), baseline);
  // The parked connections still take requests.
  for (size_t i = 0; i < clients_.size(); i += 50) {
    send_text(clients_[i], "GET /again HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(read_answer(clients_[i], echo_answer("GET /again ").size()), echo_answer("GET /again "));
  }
  close(busy);
}

TEST_F(ServerWorkers, OtherRequestsAreAnsweredWhilePagesHoldEveryWorker) {
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_workers(server_, 2, 0);
  start(gated_page_handler);
  const int first = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\n\r\n");
  const int second = send_request("GET /page2 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 2; }));
  // Both workers are busy: these pages wait, in the order they came.
  const int third = send_request("GET /page3 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([this] { return CHttpServ_queued_pages(server_) == 1; }));
  const int fourth = send_request("GET /page4 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([this] { return CHttpServ_queued_pages(server_) == 2; }));
  const int other = send_request("GET /file HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(other, echo_answer("GET /file ").size()), echo_answer("GET /file "));
  EXPECT_EQ(pages_running.load(), 2);
  // One worker at a time: the page that came first is taken first.
  page_held_back.store('2');
  pages_released.store(true);
  ASSERT_TRUE(eventually([] {
    std::lock_guard<std::mutex> lock(page_order_mutex);
    return page_order.size() >= 3;
  }));
  page_held_back.store(0);
  const int pages[] = {first, second, third, fourth};
  for (int i = 0; i < 4; ++i) {
    const std::string expected = echo_answer("GET /page" + std::to_string(i + 1) + " ");
    EXPECT_EQ(read_answer(pages[i], expected.size()), expected) << "page " << i + 1;
  }
  std::lock_guard<std::mutex> lock(page_order_mutex);
  EXPECT_EQ(page_order.substr(2), "34");
}

TEST_F(ServerWorkers, AWaitingPageGoesBeforeTheNextRequestOnAKeptConnection) {
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_workers(server_, 1, 0);
  start(gated_page_handler);
  const int kept = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 1; }));
  const int other = send_request("GET /page2 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([this] { return CHttpServ_queued_pages(server_) == 1; }));
  pages_released.store(true);
  // The kept connection asks again at once; the page that waited runs first.
  EXPECT_EQ(read_answer(kept, echo_answer("GET /page1 ").size()), echo_answer("GET /page1 "));
  send_text(kept, "GET /page3 HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(kept, echo_answer("GET /page3 ").size()), echo_answer("GET /page3 "));
  EXPECT_EQ(read_answer(other, echo_answer("GET /page2 ").size()), echo_answer("GET /page2 "));
  std::lock_guard<std::mutex> lock(page_order_mutex);
  EXPECT_EQ(page_order, "123");
}

TEST_F(ServerWorkers, PageBeyondAFullQueueIsHandedOverMarkedAtOnce) {
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_workers(server_, 1, 1);
  start(gated_page_handler);
  const int running = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 1; }));
  const int queued = send_request("GET /page2 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([this] { return CHttpServ_queued_pages(server_) == 1; }));
  const int refused = send_request("GET /page3 HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(refused, kBusyAnswer.size()), kBusyAnswer);
  EXPECT_EQ(pages_running.load(), 1);
  pages_released.store(true);
  EXPECT_EQ(read_answer(running, echo_answer("GET /page1 ").size()), echo_answer("GET /page1 "));
  EXPECT_EQ(read_answer(queued, echo_answer("GET /page2 ").size()), echo_answer("GET /page2 "));
}

// A page gate that lets pages carrying "X-Turn" run one at a time, with at
// most one waiting; pages without it go on.
std::mutex turn_mutex;
bool turn_taken = false;
std::deque<std::pair<void (*)(void*), void*>> turn_waiting;
int turn_token = 0;

CHttpPageGateAnswer one_turn_gate(void*, const CHttpRequest* request, void (*resume)(void*), void* ticket,
                                  void** turn) {
  *turn = nullptr;
  if (!CHttpRequest_header(request, "X-Turn")) return CHttpPageGateAnswer::Run;
  std::lock_guard<std::mutex> lock(turn_mutex);
  if (!turn_taken) {
    turn_taken = true;
    *turn = &turn_token;
    return CHttpPageGateAnswer::Run;
  }
  if (!turn_waiting.empty()) return CHttpPageGateAnswer::Refused;
  turn_waiting.emplace_back(resume, ticket);
  *turn = &turn_token;
  return CHttpPageGateAnswer::Kept;
}

void one_turn_done(void*, void*) {
  std::pair<void (*)(void*), void*> next;
  {
    std::lock_guard<std::mutex> lock(turn_mutex);
    if (turn_waiting.empty()) {
      turn_taken = false;
      return;
    }
    next = turn_waiting.front();
    turn_waiting.pop_front();
  }
  next.first(next.second);
}

// A page the gate keeps waits without a worker: with two workers, a page
// without a turn runs beside the one holding it; past the gate's bound a page
// is answered at once; the kept page runs when the turn is handed on, also
// from a kept connection's next request.
TEST_F(ServerWorkers, PagesThePageGateKeepsHoldNoWorker) {
  {
    std::lock_guard<std::mutex> lock(turn_mutex);
    turn_taken = false;
    turn_waiting.clear();
  }
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_workers(server_, 2, 0);
  ASSERT_NE(CHttpServ_set_page_gate(server_, one_turn_gate, one_turn_done, nullptr), nullptr);
  start(gated_page_handler);
  const int first = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\nX-Turn: a\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 1; }));
  const int kept = send_request("GET /page2 HTTP/1.1\r\nHost: t\r\nX-Turn: a\r\n\r\n");
  ASSERT_TRUE(eventually([] {
    std::lock_guard<std::mutex> lock(turn_mutex);
    return turn_waiting.size() == 1;
  }));
  const int refused = send_request("GET /page3 HTTP/1.1\r\nHost: t\r\nX-Turn: a\r\n\r\n");
  EXPECT_EQ(read_answer(refused, kBusyAnswer.size()), kBusyAnswer);
  const int free_page = send_request("GET /page4 HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_TRUE(eventually([] { return pages_running.load() == 2; })) << "the waiting page holds a worker";
  EXPECT_EQ(CHttpServ_queued_pages(server_), 0u);
  pages_released.store(true);
  EXPECT_EQ(read_answer(first, echo_answer("GET /page1 ").size()), echo_answer("GET /page1 "));
  EXPECT_EQ(read_answer(kept, echo_answer("GET /page2 ").size()), echo_answer("GET /page2 "));
  EXPECT_EQ(read_answer(free_page, echo_answer("GET /page4 ").size()), echo_answer("GET /page4 "));
  send_text(first, "GET /page5 HTTP/1.1\r\nHost: t\r\nX-Turn: a\r\n\r\n");
  EXPECT_EQ(read_answer(first, echo_answer("GET /page5 ").size()), echo_answer("GET /page5 "));
  {
    std::lock_guard<std::mutex> lock(page_order_mutex);
    EXPECT_LT(page_order.find('1'), page_order.find('2'));
    EXPECT_EQ(page_order.find('3'), std::string::npos);
  }
  EXPECT_TRUE(eventually([] {
    std::lock_guard<std::mutex> lock(turn_mutex);
    return !turn_taken;
  }));
}

TEST_F(ServerWorkers, StopEndsParkedAndHalfSentConnectionsAndGivesPagesTheirGrace) {
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_workers(server_, 1, 0);
  start(gated_page_handler);
  std::vector<int> parked;
  for (int i = 0; i < 20; ++i) {
    const int fd = send_request("GET /p HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_EQ(read_answer(fd, echo_answer("GET /p ").size()), echo_answer("GET /p "));
    parked.push_back(fd);
  }
  std::vector<int> half;
  for (int i = 0; i < 5; ++i) half.push_back(send_request("GET /h HTTP/1.1\r\nHost: t\r\nHost"));
  const int running = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 1; }));
  const int queued = send_request("GET /page2 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([this] { return CHttpServ_queued_pages(server_) == 1; }));
  usleep(50000);  // let the half heads arrive

  hook_calls.store(0);
  const auto began = std::chrono::steady_clock::now();
  std::thread release([] {
    // Stands for a host whose pages end within the grace period.
    usleep(200000);
    pages_released.store(true);
  });
  CHttpServ_stop_within(server_, 5000, counting_hook, nullptr);
  release.join();
  EXPECT_LT(seconds_since(began), 2.0);
  EXPECT_EQ(hook_calls.load(), 0);
  for (int fd : parked) EXPECT_EQ(read_answer(fd), "");
  for (int fd : half) EXPECT_EQ(read_answer(fd), error_answer(400, "Bad Request", "Bad Request\n"));
  EXPECT_EQ(read_answer(running), echo_answer("GET /page1 "));
  EXPECT_EQ(read_answer(queued), echo_answer("GET /page2 "));
}

// A connection thread keeps the connections it accepted from request to
// request: one handed to a page worker must come back to it afterwards, and
// while the page runs the thread's other connections, and one whose client
// leaves mid-head, are still looked after.
TEST_F(ServerWorkers, AConnectionThreadServesItsOtherConnectionsWhileOneIsAtAPage) {
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_connection_threads(server_, 1);
  CHttpServ_set_workers(server_, 1, 0);
  start(gated_page_handler);
  const int paged = send_request("GET /page1 HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(eventually([] { return pages_running.load() == 1; }));
  const int other = send_request("GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(other, echo_answer("GET /a ").size()), echo_answer("GET /a "));
  const int leaving = send_request("GET /gone HTTP/1.1\r\nHo");
  usleep(20000);
  close(leaving);
  clients_.erase(std::find(clients_.begin(), clients_.end(), leaving));
  EXPECT_TRUE(eventually([this] { return CHttpServ_active_connections(server_) == 2; }))
      << "a client that left inside its head is not closed";
  send_text(other, "GET /b HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_answer(other, echo_answer("GET /b ").size()), echo_answer("GET /b "));
  EXPECT_EQ(pages_running.load(), 1);
  pages_released.store(true);
  EXPECT_EQ(read_answer(paged, echo_answer("GET /page1 ").size()), echo_answer("GET /page1 "));
  // Back from the worker, after the worker stopped waiting for a next request.
  usleep(20000);
  struct Step {
    const char* name;
    const char* target;
  } steps[] = {{"a request the thread answers", "/c"}, {"a page again", "/page2"}, {"then another", "/d"}};
  for (const Step& step : steps) {
    const std::string text = std::string("GET ") + step.target + " ";
    send_text(paged, "GET " + std::string(step.target) + " HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(read_answer(paged, echo_answer(text).size()), echo_answer(text)) << step.name;
  }
  // A client that leaves while idle is closed too.
  close(paged);
  clients_.erase(std::find(clients_.begin(), clients_.end(), paged));
  EXPECT_TRUE(eventually([this] { return CHttpServ_active_connections(server_) == 1; }));
}

// Many kept connections over two threads, each going between its thread and
// the page workers again and again, every answer in its order.
TEST_F(ServerWorkers, KeptConnectionsGoBetweenThreadsAndPagesWithoutLosingARequest) {
  pages_released.store(true);
  CHttpServ_set_page_test(server_, pages_under_slash_page);
  CHttpServ_set_connection_threads(server_, 2);
  CHttpServ_set_workers(server_, 3, 0);
  start(gated_page_handler);
  constexpr int kClients = 24;
  constexpr int kRounds = 20;
  std::vector<int> fds;
  for (int c = 0; c < kClients; ++c) fds.push_back(connect_client());
  clients_ = fds;
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRounds; ++r) {
        // Pages and other requests alternate; every third round sends both at once.
        const std::string target = (r % 2 ? "/page" : "/x") + std::to_string(c) + "_" + std::to_string(r);
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n";
        std::string expected = echo_answer("GET " + target + " ");
        if (r % 3 == 0) {
          request += "GET /y HTTP/1.1\r\nHost: t\r\n\r\n";
          expected += echo_answer("GET /y ");
        }
        const int fd = fds[static_cast<size_t>(c)];
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
            read_answer(fd, expected.size()) != expected) {
          wrong.fetch_add(1);
          return;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0) << "clients with a lost or wrong answer";
  EXPECT_EQ(CHttpServ_accepted_connections(server_), static_cast<unsigned long long>(kClients));
}

TEST(ServerSettings, BacklogAndRefusals) {
  CHttpServ* server = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
  CHttpServ_init(server);
  EXPECT_EQ(CHttpServ_set_backlog(server, 0), server);
  EXPECT_EQ(CHttpServ_set_backlog(server, -5), server);
  CHttpHandler empty{nullptr, nullptr};
  EXPECT_EQ(CHttpServ_start(server, INADDR_LOOPBACK, 0, &empty), nullptr);
  EXPECT_EQ(CHttpServ_start(server, INADDR_LOOPBACK, 0, nullptr), nullptr);
  CHttpHandler chain{echo_handler, nullptr};
  EXPECT_EQ(CHttpServ_start_tls(server, INADDR_LOOPBACK, 0, &chain, "cert.pem", nullptr), nullptr);
  EXPECT_EQ(CHttpServ_start_tls(server, INADDR_LOOPBACK, 0, &chain, "/nonexistent.pem", "/nonexistent.pem"),
            nullptr);
  CHttpServ_destroy(server);
  std::free(server);
}

}  // namespace
