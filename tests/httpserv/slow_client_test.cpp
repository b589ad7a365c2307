// Slow and hostile clients against the server: each costs a descriptor and
// memory, never a connection thread or a page worker.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpserv/httpserv.h"
#include "loopback_client.h"
#include "row_name.h"

namespace slow_client_test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits until `done` holds, at most `limit` seconds. The limits are far past
// what a loaded machine or a sanitizer needs: only a real stall reaches them.
template <typename Done>
bool eventually(Done done, double limit = 30) {
  const auto began = Clock::now();
  while (!done()) {
    if (seconds_since(began) > limit) return done();
    usleep(2000);
  }
  return true;
}

// Bytes that arrived on a client's socket and were not read yet.
int unread_bytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// A large answer whose bytes tell where they stand, so a part sent twice or
// lost shows.
std::string large_body(size_t size) {
  std::string body(size, 0);
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

const std::string& big_body() {
  static const std::string body = large_body(8 << 20);
  return body;
}

const std::string& huge_body() {
  static const std::string body = large_body(16 << 20);
  return body;
}

std::string answer_of(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string docroot;  // holds big.txt, the same bytes as big_body()

std::atomic<int> handled{0};                   // handler calls
std::atomic<int> gone_seen{0};                 // pages told their client had gone
std::atomic<int> pages_slept{0};               // /sleep pages that ran
std::atomic<int> answered{0};                  // answers (pages and files) handed to the server
std::atomic<Clock::rep> first_answered_at{0};  // when the first one was, as Clock ticks

// Bodies handed to the connection (/lent-*): taken by it, and released by it
// once their bytes were gone or their connection ended.
std::atomic<int> lent_taken{0};
std::atomic<int> lent_released{0};

void release_lent_body(void* owner) {
  delete static_cast<std::string*>(owner);
  lent_released.fetch_add(1);
}

void count_answer() {
  Clock::rep none = 0;
  first_answered_at.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  answered.fetch_add(1);
}

// /big: a page answering big_body(); /file/big.txt: the same bytes as a
// static file; /lent-huge: a page answering huge_body() from storage it hands
// to the connection; /sleep: a page taking 300 ms; /echo: a page answering
// "echo:" and the body the server read; other POSTs echo their body length;
// a page refused for its queue or budget answers 503, and a body over the
// server's page limit 413 (the connection then closes).
CHttpHandlerResult slow_handler(CHttpHandler*, CContext* context) {
  handled.fetch_add(1);
  const std::string target = context->request->target;
  if (context->client_gone) {
    gone_seen.fetch_add(1);
    return CHttpHandlerResult::Close;
  }
  if (context->queue_full) {
    static const char busy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy";
    context->send(context->io, busy, sizeof busy - 1, 0);
    return CHttpHandlerResult::Close;
  }
  if (context->body_state == CHttpBody::TooLarge) {
    static const char large[] =
        "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlarge";
    context->send(context->io, large, sizeof large - 1, 0);
    return CHttpHandlerResult::Close;
  }
  if (target.rfind("/file/", 0) == 0) {
    int status = 0;
    bool cut = false;
    if (!CHttpServ_send_file(context, target.c_str() + 5, docroot.c_str(), "index.html", &status, &cut)) {
      CHttpServ_send_file_failure(context, status);
      return CHttpHandlerResult::Close;
    }
    count_answer();
    return cut ? CHttpHandlerResult::Close : CHttpHandlerResult::KeepAlive;
  }
  if (target == "/lent-huge") {
    auto* owner = new std::string(huge_body());
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(owner->size()) + "\r\n\r\n";
    iovec pieces[2] = {{head.data(), head.size()}, {owner->data(), owner->size()}};
    const CHttpLentBody lent = CContext_send_pieces_lending(context, pieces, 2, owner, release_lent_body);
    if (lent == CHttpLentBody::Taken)
      lent_taken.fetch_add(1);
    else
      delete owner;
    count_answer();
    return lent == CHttpLentBody::Failed ? CHttpHandlerResult::Close : CHttpHandlerResult::KeepAlive;
  }
  std::string body;
  if (target == "/big") {
    body = big_body();
  } else if (target == "/huge") {
    body = huge_body();
  } else if (target == "/sleep") {
    usleep(300000);
    pages_slept.fetch_add(1);
    body = "slept";
  } else if (target == "/echo") {
    body = "echo:";
    if (context->body_state == CHttpBody::Read) body.append(context->body, context->body_length);
  } else if (context->body_state == CHttpBody::Read) {
    body = "got " + std::to_string(context->body_length);
  } else {
    body = "ok " + target;
  }
  const std::string answer = answer_of(body);
  const bool sent = context->send(context->io, answer.data(), answer.size(), 0) == static_cast<long>(answer.size());
  count_answer();
  return sent ? CHttpHandlerResult::KeepAlive : CHttpHandlerResult::Close;
}

// What the server told of the refusals it answered itself: status, tag and
// the request line, one entry each.
std::mutex refusals_mutex;
std::vector<std::string> refusals;

void record_refusal(const CContext* context, int status, const char* tag) {
  char peer[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &context->peer.sin_addr, peer, sizeof peer);
  std::lock_guard<std::mutex> lock(refusals_mutex);
  refusals.push_back(std::to_string(status) + " " + tag + " " + context->request->method + " " +
                     context->request->target + " " + peer);
}

CHttpPageRoute pages_except_files(const CHttpRequest* request) {
  return std::strncmp(request->target, "/file/", 6) != 0 ? CHttpPageRoute::Page : CHttpPageRoute::Other;
}

class SlowClients : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/halv-slow-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    docroot = std::string(name) + "/";
    const int fd = open((docroot + "big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, big_body().data(), big_body().size()), static_cast<ssize_t>(big_body().size()));
    close(fd);
  }
  static void TearDownTestSuite() {
    unlink((docroot + "big.txt").c_str());
    rmdir(docroot.c_str());
  }

  void SetUp() override {
    handled.store(0);
    gone_seen.store(0);
    pages_slept.store(0);
    answered.store(0);
    first_answered_at.store(0);
    lent_taken.store(0);
    lent_released.store(0);
    {
      std::lock_guard<std::mutex> lock(refusals_mutex);
      refusals.clear();
    }
    server_ = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
    ASSERT_NE(CHttpServ_init(server_), nullptr);
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
    CHttpServ_destroy(server_);
    std::free(server_);
    // Every body a connection took went back once, whatever became of it.
    EXPECT_EQ(lent_released.load(), lent_taken.load());
  }

  // One connection thread and one page worker: any wait for a client on
  // either would stall every other client.
  void start(const CHttpServLimits& limits, unsigned queue_max = 0) {
    ASSERT_NE(CHttpServ_set_limits(server_, &limits), nullptr);
    CHttpServ_set_connection_threads(server_, 1);
    CHttpServ_set_workers(server_, 1, queue_max);
    CHttpServ_set_page_test(server_, pages_except_files);
    chain_ = {slow_handler, nullptr};
    ASSERT_EQ(CHttpServ_start(server_, INADDR_LOOPBACK, 0, &chain_), server_);
    port_ = CHttpServ_bound_port(server_);
  }

  // A client whose receive buffer is small, so that a large answer stalls.
  int connect_client(bool small_window = false) {
    const int fd = loopback_client::connect_to(port_, small_window);
    clients_.push_back(fd);
    return fd;
  }
  static void send_text(int fd, const std::string& text) { loopback_client::send_text(fd, text); }
  static std::string read_answer(int fd, size_t expected = SIZE_MAX) {
    return loopback_client::read_answer(fd, expected);
  }

  // One answer with its Content-Length body: head and body.
  static std::pair<std::string, std::string> read_one_answer(int fd) {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) got += c;
    const std::string::size_type at = got.find("Content-Length: ");
    if (at == std::string::npos) return {got, ""};
    const size_t length = std::strtoull(got.c_str() + at + 16, nullptr, 10);
    return {got, read_answer(fd, length)};
  }

  // A quick request on a new connection, answered in full. Each read waits
  // at most 5 s: a server held by another client never answers it.
  void quick_request(const std::string& target) {
    const int fd = connect_client();
    send_text(fd, "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    const std::string expected = answer_of("ok " + target);
    EXPECT_EQ(read_answer(fd, expected.size()), expected) << target;
    close(fd);
    clients_.pop_back();
  }

  // A quick request's time in seconds.
  double timed_request(const std::string& target) {
    const auto began = Clock::now();
    quick_request(target);
    return seconds_since(began);
  }

  // Waits until the server holds the rest of a large answer for `reader`,
  // which has read none of it: its handler returned, and the first bytes
  // wait unread in the reader's socket. The time the page itself takes to
  // make its answer is not the server's wait for the reader.
  static void expect_answer_held_for(int reader) {
    EXPECT_TRUE(eventually([] { return answered.load() >= 1; })) << "the handler waited for its reader";
    EXPECT_TRUE(eventually([reader] { return unread_bytes(reader) > 0; })) << "no byte of the answer left";
  }

  CHttpServ* server_ = nullptr;
  CHttpHandler chain_{};
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

struct SlowReaderCase {
  const char* name;
  const char* target;  // a page or a static file
  const std::string& (*body)();
  bool lent;  // the page hands its body's storage to the connection
};

class SlowReaders : public SlowClients, public ::testing::WithParamInterface<SlowReaderCase> {};

// A reader that stops reading holds neither the worker nor the connection
// thread: the next clients (pages and static files) are answered at once, and
// the slow reader still gets every byte once it reads again.
TEST_P(SlowReaders, AreFinishedLaterWhileOthersAreAnswered) {
  start(CHttpServLimits{});
  const int slow = connect_client(true);
  send_text(slow, std::string("GET ") + GetParam().target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  expect_answer_held_for(slow);
  // Answered while the slow reader has read nothing of its answer, which
  // does not fit in the sockets' buffers.
  for (const char* other : {"/page-a", "/file-b", "/page-c"}) quick_request(other);
  EXPECT_EQ(lent_taken.load(), GetParam().lent ? 1 : 0);
  EXPECT_EQ(lent_released.load(), 0);  // still needed
  const std::string& expected = GetParam().body();
  const auto [head, body] = read_one_answer(slow);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(expected.size())), std::string::npos) << head;
  EXPECT_TRUE(body == expected) << "body of " << body.size() << " bytes differs";
  // A lent body goes back once its last byte is gone.
  EXPECT_TRUE(eventually([] { return lent_released.load() == lent_taken.load(); }));
  // The connection goes on with the next request.
  send_text(slow, "GET /after HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(read_one_answer(slow).second, "ok /after");
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowReaders,
                         ::testing::Values(SlowReaderCase{"page", "/big", big_body, false},
                                           SlowReaderCase{"page_lending_its_body", "/lent-huge", huge_body, true},
                                           SlowReaderCase{"static_file", "/file/big.txt", big_body, false}),
                         row_name);

class SilentReaders : public SlowClients, public ::testing::WithParamInterface<SlowReaderCase> {};

// A client that never reads is closed once its answer made no progress for
// the send deadline, and nobody else waited meanwhile.
TEST_P(SilentReaders, AreClosedAtTheSendDeadline) {
  CHttpServLimits limits{};
  limits.send_timeout_millis = 300;
  start(limits);
  const int silent = connect_client(true);
  send_text(silent, std::string("GET ") + GetParam().target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  expect_answer_held_for(silent);
  quick_request("/page-a");
  // Closed no sooner than the deadline after the answer was handed over,
  // and long before the default 60 s one: the 300 ms deadline ended it.
  EXPECT_TRUE(eventually([this] { return CHttpServ_active_connections(server_) == 0; }, 20));
  const Clock::time_point handed{Clock::duration{first_answered_at.load()}};
  EXPECT_GE(Clock::now() - handed, std::chrono::milliseconds(300));
  EXPECT_EQ(lent_taken.load(), GetParam().lent ? 1 : 0);
  EXPECT_EQ(lent_released.load(), lent_taken.load());  // given back with the connection
  // What it reads now is a part of the answer, then the end.
  const std::string got = read_answer(silent);
  EXPECT_LT(got.size(), GetParam().body().size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentReaders,
                         ::testing::Values(SlowReaderCase{"page", "/big", big_body, false},
                                           SlowReaderCase{"page_lending_its_body", "/lent-huge", huge_body, true},
                                           SlowReaderCase{"static_file", "/file/big.txt", big_body, false}),
                         row_name);

// Pipelined pages and static files read slowly come back whole and in order.
TEST_F(SlowClients, PipelinedAnswersKeepTheirOrderForASlowReader) {
  start(CHttpServLimits{});
  const int fd = connect_client(true);
  std::string requests;
  for (int i = 0; i < 4; ++i) {
    requests += i % 2 == 0 ? "GET /big HTTP/1.1\r\nHost: t\r\n\r\n"
                           : "GET /file/big.txt HTTP/1.1\r\nHost: t\r\n\r\n";
    requests += "GET /n" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\n\r\n";
  }
  send_text(fd, requests);
  expect_answer_held_for(fd);
  quick_request("/page-a");  // while the slow reader holds its answers
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto [head, body] = read_one_answer(fd);
    ASSERT_NE(head.find("Content-Length: " + std::to_string(big_body().size())), std::string::npos) << head;
    ASSERT_TRUE(body == big_body());
    EXPECT_EQ(read_one_answer(fd).second, "ok /n" + std::to_string(i));
  }
}

// A body that trickles is answered 408 once it brings too little in a window
// after its free time; no handler ever waited for it.
TEST_F(SlowClients, TricklingBodyIsRefusedAtItsDeadline) {
  CHttpServLimits limits{};
  limits.body_timeout_millis = 200;
  limits.body_window_millis = 300;
  limits.body_min_bytes = 1024;
  ASSERT_NE(CHttpServ_set_refusal_log(server_, record_refusal), nullptr);
  start(limits);
  const int fd = connect_client();
  send_text(fd, "POST /form?a=1 HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n");
  const auto began = Clock::now();
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop.load() && seconds_since(began) < 3) {
      if (send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
      usleep(50000);
    }
  });
  EXPECT_LT(timed_request("/page-a"), 0.5);  // the worker is free meanwhile
  const std::string got = read_answer(fd);
  const double took = seconds_since(began);
  stop.store(true);
  trickle.join();
  EXPECT_EQ(got.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << got;
  EXPECT_TRUE(got.ends_with("Connection: close\r\n\r\nRequest Timeout\n")) << got;
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 1.5);
  EXPECT_EQ(handled.load(), 1);  // only the quick page
  // Told once, so that the host logs it like the refusals its handlers make.
  std::lock_guard<std::mutex> lock(refusals_mutex);
  EXPECT_EQ(refusals, std::vector<std::string>{"408 body-timeout POST /form 127.0.0.1"});
}

// A body that keeps coming at the rate passes, however long it takes.
TEST_F(SlowClients, BodyThatKeepsItsRateIsRead) {
  CHttpServLimits limits{};
  limits.body_timeout_millis = 100;
  limits.body_window_millis = 200;
  limits.body_min_bytes = 100;
  start(limits);
  const int fd = connect_client();
  send_text(fd, "POST /form HTTP/1.1\r\nHost: t\r\nContent-Length: 1600\r\n\r\n");
  for (int i = 0; i < 16; ++i) {
    send_text(fd, std::string(100, 'b'));
    usleep(50000);
  }
  const std::string expected = answer_of("got 1600");
  EXPECT_EQ(read_answer(fd, expected.size()), expected);
}

struct RefusalCase {
  const char* name;
  unsigned long long declared;
  const char* answer;
};

class RefusedBodies : public SlowClients, public ::testing::WithParamInterface<RefusalCase> {};

// A refused request is answered at once, before its body; the client, still
// sending, reads the whole answer (no reset), then the connection closes.
TEST_P(RefusedBodies, AreAnsweredAtOnceAndReadByAClientStillSending) {
  CHttpServLimits limits{};
  limits.page_body_limit = 200000;
  limits.body_budget_bytes = 100000;
  limits.linger_bytes = 4 << 20;
  start(limits);
  // A body being read holds the budget: the next body past it is refused.
  const int holder = connect_client();
  send_text(holder, "POST /held HTTP/1.1\r\nHost: t\r\nContent-Length: 50000\r\n\r\nxx");
  usleep(50000);

  const int fd = connect_client();
  const unsigned long long declared = GetParam().declared;
  send_text(fd, "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n");
  // A plain client sends its whole body before it reads the answer: a reset
  // would fail its sends and the answer would be lost.
  const auto began = Clock::now();
  bool sent_all = true;
  const std::string chunk(16384, 'u');
  for (unsigned long long sent = 0; sent < declared;) {
    const ssize_t n = send(fd, chunk.data(), std::min<unsigned long long>(chunk.size(), declared - sent),
                           MSG_NOSIGNAL);
    if (n <= 0) {
      sent_all = false;
      break;
    }
    sent += static_cast<unsigned long long>(n);
  }
  EXPECT_TRUE(sent_all);
  const std::string got = read_answer(fd);
  const double took = seconds_since(began);
  EXPECT_EQ(got, GetParam().answer);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(handled.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBodies,
    ::testing::Values(
        RefusalCase{"past_the_body_limit", 2000000,
                    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlarge"},
        RefusalCase{"past_the_body_budget", 60000,
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy"}),
    row_name);

// With the worker busy and the queue full, a page's body is not read: the 503
// goes out at once, and the client still sending its body reads it.
TEST_F(SlowClients, FullQueueRefusesABodyBeforeReadingIt) {
  start(CHttpServLimits{}, 1);
  for (int i = 0; i < 2; ++i) {
    send_text(connect_client(), "GET /sleep HTTP/1.1\r\nHost: t\r\n\r\n");
    usleep(30000);
  }
  const int fd = connect_client();
  send_text(fd, "POST /form HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 500000\r\n\r\n");
  const auto began = Clock::now();
  std::thread sender([&] {
    const std::string chunk(16384, 'u');
    for (int i = 0; i < 30; ++i)
      if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
  });
  const std::string got = read_answer(fd);
  sender.join();
  EXPECT_EQ(got, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy");
  EXPECT_LT(seconds_since(began), 0.25);  // before the running page ends
}

// One body is let in whatever its size when no other is held, so an upload
// limit above the budget still works.
TEST_F(SlowClients, OneBodyPassesTheBudgetWhenNoneOtherIsHeld) {
  CHttpServLimits limits{};
  limits.body_budget_bytes = 1000;
  start(limits);
  const int fd = connect_client();
  send_text(fd, "POST /up HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'u'));
  const std::string expected = answer_of("got 5000");
  EXPECT_EQ(read_answer(fd, expected.size()), expected);
}

struct BudgetCase {
  const char* name;
  const char* target;  // a page answering huge_body()
};

class HeldAnswers : public SlowClients, public ::testing::WithParamInterface<BudgetCase> {};

// Answers held for readers that stopped stay within the send budget, copies
// and lent bodies alike: the one stalled longest is dropped (its connection
// closed) to make room, and a reader that reads gets its whole answer.
TEST_P(HeldAnswers, StayWithinTheSendBudget) {
  CHttpServLimits limits{};
  limits.send_budget_bytes = 20 << 20;  // one 16 MiB answer fits, two do not
  huge_body();                          // made before the clock matters
  start(limits);
  std::vector<int> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(connect_client(true));
    send_text(readers.back(), std::string("GET ") + GetParam().target + " HTTP/1.1\r\nHost: t\r\n\r\n");
    // Each answer is held before the next is asked for.
    const auto began = Clock::now();
    while (answered.load() <= i && seconds_since(began) < 10) usleep(5000);
    usleep(50000);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto [head, body] = read_one_answer(readers[i]);
    ASSERT_NE(head.find("Content-Length: " + std::to_string(16 << 20)), std::string::npos) << head;
    if (i < 2)
      EXPECT_LT(body.size(), static_cast<size_t>(16 << 20));  // dropped for the next one
    else
      EXPECT_TRUE(body == huge_body());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldAnswers,
                         ::testing::Values(BudgetCase{"copied_page", "/huge"},
                                           BudgetCase{"lent_page", "/lent-huge"}),
                         row_name);

struct BodyWayCase {
  const char* name;
  std::string first;   // sent at once: the head and what the client sends with it
  bool continued;      // the server answers 100 Continue before the rest
  std::string rest;    // sent after the 100 (or after a pause)
  std::string answer;  // every answer, in order
};

class BodyWays : public SlowClients, public ::testing::WithParamInterface<BodyWayCase> {};

// However a page's body comes (with its head, in pieces, after a 100, ahead
// of the next request), the page is handed all of it and nothing more; a
// 100 goes out only when the client asked for one and a part is still to come.
TEST_P(BodyWays, ReachThePageWhole) {
  start(CHttpServLimits{});
  const int fd = connect_client();
  send_text(fd, GetParam().first);
  std::string got;
  if (GetParam().continued) {
    got = read_answer(fd, 25);
    ASSERT_EQ(got, "HTTP/1.1 100 Continue\r\n\r\n");
  } else {
    usleep(20000);
  }
  if (!GetParam().rest.empty()) send_text(fd, GetParam().rest);
  got += read_answer(fd, GetParam().answer.size() + (GetParam().continued ? 25 : 0) - got.size());
  EXPECT_EQ(got, (GetParam().continued ? "HTTP/1.1 100 Continue\r\n\r\n" : "") + GetParam().answer);
}

const char kEchoHead[] = "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 11\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyWays,
    ::testing::Values(
        BodyWayCase{"with_its_head", std::string(kEchoHead) + "\r\nhello world", false, "",
                    answer_of("echo:hello world")},
        BodyWayCase{"in_pieces", std::string(kEchoHead) + "\r\nhello", false, " world",
                    answer_of("echo:hello world")},
        BodyWayCase{"after_a_continue", std::string(kEchoHead) + "Expect: 100-continue\r\n\r\n", true, "hello world",
                    answer_of("echo:hello world")},
        BodyWayCase{"partly_before_the_continue", std::string(kEchoHead) + "Expect: 100-continue\r\n\r\nhello", true,
                    " world", answer_of("echo:hello world")},
        BodyWayCase{"whole_before_the_continue", std::string(kEchoHead) + "Expect: 100-continue\r\n\r\nhello world",
                    false, "", answer_of("echo:hello world")},
        BodyWayCase{"none_announced",
                    "POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", false, "",
                    answer_of("echo:")},
        BodyWayCase{
            "ahead_of_the_next_request",
            std::string(kEchoHead) + "\r\nhello worldPOST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc",
            false, "", answer_of("echo:hello world") + answer_of("echo:abc")}),
    row_name);

// A client that stops sending inside its page's body never has the page run:
// the connection closes without an answer.
TEST_F(SlowClients, BodyCutShortNeverReachesThePage) {
  start(CHttpServLimits{});
  const int fd = connect_client();
  send_text(fd, std::string(kEchoHead) + "\r\nhello");
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(read_answer(fd), "");
  EXPECT_EQ(handled.load(), 0);
}

// A page whose client left while it waited for the worker is not run.
TEST_F(SlowClients, QueuedPageOfAClientThatLeftIsNotRun) {
  start(CHttpServLimits{});
  const int busy = connect_client();
  send_text(busy, "GET /sleep HTTP/1.1\r\nHost: t\r\n\r\n");
  usleep(50000);
  {
    const int left = connect_client();
    send_text(left, "GET /sleep HTTP/1.1\r\nHost: t\r\n\r\n");
    usleep(20000);
    close(left);
    clients_.pop_back();
  }
  const std::string expected = answer_of("slept");
  EXPECT_EQ(read_answer(busy, expected.size()), expected);
  const auto began = Clock::now();
  while (gone_seen.load() == 0 && seconds_since(began) < 2) usleep(5000);
  EXPECT_EQ(gone_seen.load(), 1);
  EXPECT_EQ(pages_slept.load(), 1);
}

}  // namespace
}  // namespace slow_client_test
