/*
 * Tests the host's page handling, first one helper at a time and then through the whole handler
 * chain over a real runtime. Helpers such as the session cookie lookup, query rejoining, header
 * checks, address text, error hints and failure logs are called directly on hand-built Records.
 * Response writing is checked through a FakeConnection that records each send's bytes and flags,
 * through a real socket pair, or through a fake send that takes only a few bytes per call. The
 * PageChain fixture builds a document root, a runtime and the runtime gate, and links keep-alive,
 * path, page, static and not-found handlers. Every run then drives handle_keepalive on one shared
 * connection, while host_config, the stop-grace flag and the per-second log caps are shared across
 * tests.
 */
#include "host/src/page_handler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "host/src/host_config.h"
#include "host/src/request_state.h"
#include "host/src/runtime_gate.h"
#include "host_fixture.h"

using host_test::FakeConnection;
using host_test::TempDir;

namespace {

// Turns a cookie lookup into one comparable string: the found value in brackets, "none" when the
// lookup fails, or "none, yet a value" when it fails but still set value or length. The third form
// lets a row catch a failed lookup that leaves output behind.
std::string cookie_id(const char* header) {
  const char* value = nullptr;
  size_t length = 0;
  if (!find_session_cookie(header, &value, &length)) return value || length ? "none, yet a value" : "none";
  // The brackets keep edge cases visible: an empty value reads "[]", and a trailing blank that the
  // lookup failed to cut would show up just before "]".
  std::string text = "[";
  text.append(value, length);
  text += "]";
  return text;
}

// Each row pairs a Cookie header with its expected rendering. For example, "  id \t; q" after the
// name and "=" expects "[  id]": the two leading blanks stay, and the space and tab before ";" are
// cut.
TEST(SessionCookie, FirstMatchingCookieWithItsValueTrimmedAtTheEnd) {
  struct Row {
    const char* name;
    const char* header;
    const char* id;
  };
  const Row rows[] = {
      {"alone", "OMBRISASESSIONID=ABC", "[ABC]"},
      {"any case", "ombrisaSessionId=abc; x=1", "[abc]"},
      {"after others", "a=1; b=2;OMBRISASESSIONID=Z", "[Z]"},
      {"first wins", "OMBRISASESSIONID=one; OMBRISASESSIONID=two", "[one]"},
      {"leading blanks kept, trailing cut", "OMBRISASESSIONID=  id \t; q", "[  id]"},
      {"empty value", "OMBRISASESSIONID=", "[]"},
      {"name must be followed by =", "OMBRISASESSIONID =x", "none"},
      {"longer name", "OMBRISASESSIONIDX=1", "none"},
      {"last cookie without ;", "a=1", "none"},
      {"empty header", "", "none"},
  };
  // SCOPED_TRACE tags every failure inside the loop with the row's name, so a failing table entry
  // names itself.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cookie_id(r.header), r.id);
  }
}

// A record whose content type and header block a test sets.
struct Record {
  // The runtime's context, initialised and then pointed into the three strings below. A copied
  // Record would leave its ctx pointing into the source's strings.
  Ombrisa_Context ctx;
  // These strings own the bytes that ctx points at, so they must outlive ctx and must not be
  // resized once their data() has been taken.
  std::string type, headers, body;
  explicit Record(std::string headers_text, std::string type_text = "text/html", std::string body_text = "")
      : type(std::move(type_text)), headers(std::move(headers_text)), body(std::move(body_text)) {
    // Init runs first so that the fields assigned after it keep their values.
    Ombrisa_ContextInit(&ctx);
    ctx.response_content_type = type.data();
    ctx.response_content_type_length = static_cast<uint32_t>(type.size());
    ctx.response_content_type_capacity = 256;
    ctx.response_headers = headers.data();
    ctx.response_headers_length = static_cast<uint32_t>(headers.size());
    ctx.response_headers_capacity = 16384;
    ctx.response_body = body.data();
    ctx.response_body_length = static_cast<uint32_t>(body.size());
    ctx.response_body_capacity = 4096;
  }
};

// The query string a page reads is the split query joined again: items as
// the client sent them, an item without "=" without one, and a trailing "&"
// (which adds no item) gone.
TEST(QueryString, SplitItemsJoinAgain) {
  // Each row gives a target and the joined text expected back, with null meaning that
  // join_query_string must return null.
  struct Row {
    const char* name;
    const char* target;
    const char* joined;  // null: no query string
  } rows[] = {
      {"items", "/p.asp?a=1&b=2", "a=1&b=2"},        {"item without equals", "/p.asp?flag&x=", "flag&x="},
      {"empty items kept", "/p.asp?a&&=b", "a&&=b"}, {"second equals in a value", "/p.asp?a=b=c", "a=b=c"},
      {"trailing ampersand", "/p.asp?a=1&", "a=1"},  {"escapes untouched", "/p.asp?q=%3Cb%3E+x", "q=%3Cb%3E+x"},
      {"empty query", "/p.asp?", nullptr},           {"no query", "/p.asp", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string target = row.target;
    CHttpQuery query;
    // A non-negative result means the parse succeeded; the join is only checked on a parsed query.
    ASSERT_GE(CHttpQuery_parse_simple(&query, target.data()), 0);
    // The joined text is heap memory released with free. The unique_ptr frees it even when an
    // ASSERT leaves the loop early.
    std::unique_ptr<char, decltype(&std::free)> joined(join_query_string(&query), &std::free);
    // Both "/p.asp?" and "/p.asp" expect null, not an empty string: a query with no items gives no
    // query string at all.
    if (!row.joined) {
      EXPECT_EQ(joined.get(), nullptr);
      continue;
    }
    ASSERT_NE(joined.get(), nullptr);
    EXPECT_STREQ(joined.get(), row.joined);
  }
  // As many items as a query may have, each measured once for both passes.
  std::string items;
  // Builds CHTTP_QUERY_MAX items of the form k<i>= followed by 20 'v' characters, joined by "&".
  // The join must therefore size its buffer for every item at the limit.
  for (int i = 0; i < CHTTP_QUERY_MAX; ++i)
    items += (i ? "&k" : "k") + std::to_string(i) + "=" + std::string(20, 'v');
  std::string target = "/p.asp?" + items;
  CHttpQuery most;
  // The parse returns the item count. Getting exactly the maximum shows that no item was dropped
  // before the join sees them.
  ASSERT_EQ(CHttpQuery_parse_simple(&most, target.data()), CHTTP_QUERY_MAX);
  std::unique_ptr<char, decltype(&std::free)> joined(join_query_string(&most), &std::free);
  ASSERT_NE(joined.get(), nullptr);
  // The rejoined text equals the source byte for byte, so no item was cut short at the limit.
  EXPECT_EQ(std::string(joined.get()), items);
}

// Each row gives a header block and a content type, and the reason expected from the check, where
// null means accepted. Duplicates are matched in any case ("Location" and "location"), bytes above
// 127 pass in both places, and CR is allowed only as part of CRLF.
TEST(ResponseHeaders, ChecksEveryLine) {
  struct Row {
    const char* name;
    const char* headers;
    const char* type;
    const char* reason;  // null: accepted
  };
  const Row rows[] = {
      {"plain lines", "X-A: 1\nSet-Cookie: s=1; path=/\n", "text/html", nullptr},
      {"CRLF and empty lines", "X-A: 1\r\n\r\n\nX-B:\t2\n", "text/html", nullptr},
      {"bytes above 127 pass", "X-A: caf\xC3\xA9\n", "text/html; x=\xC3\xA9", nullptr},
      {"content type with control", "", "text/html\x01", "invalid-ombrisa-content-type"},
      {"line without colon", "X-A 1\n", "text/html", "invalid-ombrisa-header-line"},
      {"empty name", ": v\n", "text/html", "invalid-ombrisa-header-name"},
      {"blank in name", "X A: v\n", "text/html", "invalid-ombrisa-header-name"},
      {"two locations", "Location: /a\nlocation: /b\n", "text/html", "duplicate-ombrisa-location"},
      {"two dispositions", "Content-Disposition: a\nCONTENT-DISPOSITION: b\n", "",
       "duplicate-ombrisa-content-disposition"},
      {"two content types", "Content-Type: a\nContent-Type: b\n", "", "duplicate-ombrisa-content-type"},
      {"control in value", "X-A: a\x7f\n", "text/html", "invalid-ombrisa-header-value"},
      {"bare CR inside value", "X-A: a\rb\n", "text/html", "invalid-ombrisa-header-value"},
  };
  // A fresh Record per row keeps one row's strings and context out of the next row.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Record rec(r.headers, r.type);
    const char* reason = nullptr;
    // The result must be true exactly when no reason is expected. EXPECT_STREQ also accepts two
    // nulls, so an accepted block must leave the reason null.
    EXPECT_EQ(validate_response_headers(&rec.ctx, &reason), r.reason == nullptr);
    EXPECT_STREQ(reason, r.reason);
  }
}

// The page's own header block is merged with the host's head. The state's keep_alive flag is what
// yields "Connection: keep-alive"; without a state, the HEAD test below gets "close".
TEST(PageResponse, HeadLinesFollowTheRules) {
  FakeConnection conn;
  ASSERT_TRUE(conn.load("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n"));
  RequestState state{};
  state.keep_alive = true;
  conn.context.state = &state;

  // The page names its own content-type, so the host adds no Content-Type line. Its Date,
  // connection and Transfer-Encoding lines are dropped, X-Keep passes through, and the host adds
  // Content-Length 4 for "body".
  Record own_type("content-type:text/plain\nDate: now\nconnection: close\nX-Keep: 1\nTransfer-Encoding: chunked\n",
                  "text/html", "body");
  // Status 201 comes out with its reason phrase "Created".
  own_type.ctx.status = 201;
  ASSERT_TRUE(write_page_response(&conn.context, &own_type.ctx));
  EXPECT_EQ(conn.output,
            "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nConnection: keep-alive\r\ncontent-type:text/plain\r\n"
            "X-Keep: 1\r\n\r\nbody");

  // "Content-Type:" alone is 13 bytes and counts; a 12-byte "Content-Type" line does not.
  conn.output.clear();
  // "Content-Typ:x" does not count as a Content-Type line. The host still adds "Content-Type:
  // text/html" and passes the short line through as it is.
  Record short_line("Content-Typ:x\n", "text/html", "");
  // Status 0 is expected to come out as "200 OK".
  short_line.ctx.status = 0;
  ASSERT_TRUE(write_page_response(&conn.context, &short_line.ctx));
  EXPECT_EQ(conn.output,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\nConnection: keep-alive\r\n"
            "Content-Typ:x\r\n\r\n");
}

// Each address is turned into binary with inet_pton, and ipv4_text must write back the same dotted
// text. The set covers zero and 255 octets and octets of one, two and three digits.
TEST(PeerAddress, WrittenAsInetNtopWritesIt) {
  const char* const addresses[] = {"0.0.0.0",       "127.0.0.1",       "10.20.30.40",
                                   "192.168.1.100", "255.255.255.255", "1.22.203.9"};
  for (const char* text : addresses) {
    in_addr address{};
    ASSERT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
    char out[INET_ADDRSTRLEN];
    // Filling the buffer with '#' first makes a missing terminator or a stray byte show in the
    // compare.
    std::memset(out, '#', sizeof out);
    ipv4_text(address, out);
    EXPECT_STREQ(out, text);
  }
}

// A HEAD answer reports Content-Length 5 for the body it does not send. With no RequestState on
// the context, the connection is expected to close.
TEST(PageResponse, HeadRequestGetsTheLengthButNoBody) {
  FakeConnection conn;
  ASSERT_TRUE(conn.load("HEAD /p.asp HTTP/1.1\r\n\r\n"));
  Record rec("", "text/html", "hello");
  ASSERT_TRUE(write_page_response(&conn.context, &rec.ctx));
  EXPECT_EQ(conn.output,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
}

// A small answer leaves in one send with its body copied behind the head; a
// large body is sent from where it lies, its head marked to wait for it so
// that both leave in the same segment.
TEST(PageResponse, HeadWaitsForALargeBody) {
  // Each row gives a request, a body size and the flags expected for each send call in order.
  // Since send_flags holds one entry per call, it also counts the calls.
  struct Row {
    const char* name;
    const char* request;
    size_t body;
    std::vector<int> flags;
  };
  // 16384 bytes still leave with the head in one call, flagged {0}. 16385 bytes take two calls:
  // the head flagged MSG_MORE, then the body. A HEAD request sends only its head, in one call,
  // whatever the body size.
  const Row rows[] = {
      {"small body", "GET /p.asp HTTP/1.1\r\n\r\n", 16384, {0}},
      {"large body", "GET /p.asp HTTP/1.1\r\n\r\n", 16385, {MSG_MORE, 0}},
      {"no body", "GET /p.asp HTTP/1.1\r\n\r\n", 0, {0}},
      {"large body of a HEAD request", "HEAD /p.asp HTTP/1.1\r\n\r\n", 20000, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeConnection conn;
    ASSERT_TRUE(conn.load(r.request));
    std::string body(r.body, 'b');
    Record rec("", "text/html", body);
    ASSERT_TRUE(write_page_response(&conn.context, &rec.ctx));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(r.body) + "\r\nConnection: close\r\n\r\n";
    // The request's first byte tells GET from HEAD, and HEAD rows expect the head alone.
    const bool with_body = r.request[0] == 'G';
    EXPECT_EQ(conn.output, with_body ? head + body : head);
    EXPECT_EQ(conn.send_flags, r.flags);
  }
}

// On a plain socket the head and the body leave from where they lie: the
// peer reads the same bytes a copy would have sent, whether the body is lent
// by the runtime or in the host's buffer, and a body larger than the socket
// takes many partial sends.
TEST(PageResponse, PlainSocketGetsHeadAndBodyWhole) {
  // "lent" means the body is handed over through response_body_lent rather than placed in the
  // Record's own body buffer.
  struct Row {
    const char* name;
    const char* request;
    size_t body;
    bool lent;
  };
  const Row rows[] = {
      {"small lent body", "GET /p.asp HTTP/1.1\r\n\r\n", 300, true},
      {"small body in the buffer", "GET /p.asp HTTP/1.1\r\n\r\n", 300, false},
      {"no body", "GET /p.asp HTTP/1.1\r\n\r\n", 0, true},
      {"lent body beyond the socket's buffer", "GET /p.asp HTTP/1.1\r\n\r\n", 3 << 20, true},
      {"HEAD request with a large lent body", "HEAD /p.asp HTTP/1.1\r\n\r\n", 3 << 20, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeConnection conn;
    ASSERT_TRUE(conn.load(r.request));
    int ends[2];
    // A socket pair gives a real stream socket: the host writes to ends[0] and the reader thread
    // drains ends[1].
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const int small = 4096;
    // A 4096-byte send buffer forces the 3 << 20 = 3145728-byte bodies through many partial sends.
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // The descriptor itself is stored in io as a pointer-sized integer. The assert below checks
    // that CContext_plain_socket reads that same descriptor back.
    conn.context.io = reinterpret_cast<void*>(static_cast<intptr_t>(ends[0]));
    conn.context.send = CContext_socket_send;
    ASSERT_EQ(CContext_plain_socket(&conn.context), ends[0]);

    std::string body(r.body, 'b');
    // Marks every 997th byte with a letter. The step divides neither 4096 nor 8192, so a repeated
    // or reordered chunk would change the received text.
    for (size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>('A' + i % 26);
    // For lent rows the Record's own body stays empty, and the lent pointer and length are set
    // just below.
    Record rec("X-Page: 1\n", "text/html", r.lent ? "" : body);
    if (r.lent) {
      rec.ctx.response_body_lent = body.data();
      rec.ctx.response_body_length = static_cast<uint32_t>(body.size());
    }
    std::string received;
    // The reader must run alongside the write: with the buffer full and nobody reading, a blocking
    // send on ends[0] would never return. The reader stops when read returns 0.
    std::thread reader([&] {
      char chunk[8192];
      long n;
      while ((n = read(ends[1], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(n));
    });
    const bool written = write_page_response(&conn.context, &rec.ctx);
    // ends[0] must be closed before join so the reader sees end of file; joining first would wait
    // forever.
    close(ends[0]);
    reader.join();
    close(ends[1]);
    ASSERT_TRUE(written);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(r.body) + "\r\nConnection: close\r\nX-Page: 1\r\n\r\n";
    const bool with_body = r.request[0] == 'G';
    // The size is checked on its own, and the contents through EXPECT_TRUE, so a mismatch on
    // megabytes of text reports lengths instead of printing both strings.
    EXPECT_EQ(received.size(), with_body ? head.size() + body.size() : head.size());
    EXPECT_TRUE(received == (with_body ? head + body : head));
  }
}

// A socket that takes at most `step` bytes a call (0: every call fails once
// `budget` bytes are in).
struct ShortWrites {
  // Holds the bytes accepted across all calls. The state is static because send_pieces receives a
  // plain function pointer, which carries no object.
  static inline std::string taken;
  static inline size_t step = 0, budget = 0;
  // Copies up to room = min(step, budget - taken) bytes across the pieces in order and returns how
  // many it took. With step 23 and the 19-byte head, the first call takes the whole head plus 4
  // body bytes and returns 23. Once budget bytes are in, it returns -1. The descriptor and flags
  // are ignored.
  static ssize_t send_message(int, const msghdr* message, int) {
    if (taken.size() >= budget) return -1;
    size_t room = std::min(step, budget - taken.size());
    const size_t before = taken.size();
    for (size_t i = 0; i < message->msg_iovlen && room > 0; ++i) {
      const size_t n = std::min(room, message->msg_iov[i].iov_len);
      taken.append(static_cast<const char*>(message->msg_iov[i].iov_base), n);
      room -= n;
    }
    return static_cast<ssize_t>(taken.size() - before);
  }
};

// However the socket cuts the writes (inside a piece, at a piece's end,
// across both pieces), every byte leaves once and in order; a failing call
// ends the answer.
TEST(PageResponse, PiecesSurviveShortWrites) {
  // Because the head is 19 bytes, step 19 ends a call exactly at the boundary between the pieces,
  // and step 23 crosses it.
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";  // 19 bytes
  std::string body(1000, 'b');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  struct Row {
    const char* name;
    size_t step, budget;
    bool with_body, sent;
  };
  // In the failing row, calls take 64 bytes each up to 448, then 52 more to reach 500 (the 19-byte
  // head plus 481 body bytes), then fail. send_pieces must then return false.
  const Row rows[] = {
      {"one byte a call", 1, SIZE_MAX, true, true},
      {"calls ending at the head's end", 19, SIZE_MAX, true, true},
      {"calls crossing from head into body", 23, SIZE_MAX, true, true},
      {"one call takes all", SIZE_MAX, SIZE_MAX, true, true},
      {"head alone in short calls", 4, SIZE_MAX, false, true},
      {"socket fails in the body", 64, 500, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShortWrites::taken.clear();
    ShortWrites::step = r.step;
    ShortWrites::budget = r.budget;
    // The head is cast to non-const only because iovec's base is non-const; send_message only
    // reads through it.
    iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()}, {body.data(), body.size()}};
    // 7 stands for any descriptor, since the fake ignores it. A row without a body passes just the
    // head as a single piece.
    EXPECT_EQ(send_pieces(7, pieces, r.with_body ? 2 : 1, ShortWrites::send_message), r.sent);
    if (r.sent)
      EXPECT_TRUE(ShortWrites::taken == (r.with_body ? head + body : head));
    else
      EXPECT_EQ(ShortWrites::taken.size(), r.budget);
  }
}

// The error text holds three phrases, and each hint must appear once, ordered engine, global.asa,
// include. The last search starts just past the first engine hint and must find no second one.
TEST(ErrorHints, EachAtMostOnceInOrder) {
  std::string text = "include file not found in global.asa; CoCreateInstance failed; dlopen";
  Record rec("");
  rec.ctx.error_text = text.data();
  rec.ctx.error_text_length = static_cast<uint32_t>(text.size());
  std::string out;
  append_error_hints(out, &rec.ctx);
  const size_t engine = out.find("hint: external engine loading");
  const size_t global = out.find("hint: global.asa must use");
  const size_t include = out.find("Place it outside <% ... %> and let");
  ASSERT_NE(engine, std::string::npos);
  ASSERT_NE(global, std::string::npos);
  ASSERT_NE(include, std::string::npos);
  EXPECT_LT(engine, global);
  EXPECT_LT(global, include);
  EXPECT_EQ(out.find("hint: external", engine + 1), std::string::npos);
}

// Control bytes in the path and in the error text are written as %XX, so newline becomes %0A and
// 0x01 becomes %01. Each report thus stays on its own lines, and the token, which has no control
// bytes, prints unchanged.
TEST(ExecuteFailureLog, ControlBytesStayOnOneLine) {
  std::string text = "bad\x01thing\nnext", token = "|1|OMBRISA|bad";
  Record rec("");
  rec.ctx.error_text = text.data();
  rec.ctx.error_text_length = static_cast<uint32_t>(text.size());
  rec.ctx.error_token = token.data();
  rec.ctx.error_token_length = static_cast<uint32_t>(token.size());
  // CaptureStderr redirects stderr until GetCapturedStderr returns everything written in between.
  testing::internal::CaptureStderr();
  log_execute_failure("/site/a\nb.asp", &rec.ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ombrisa] execute failed for /site/a%0Ab.asp\n[ombrisa] error: bad%01thing%0Anext\n"
            "[ombrisa] token: |1|OMBRISA|bad\n");
}

// A flood of failing requests writes a bounded number of reports a second,
// then says how many it held back.
TEST(ExecuteFailureLog, AFloodIsHeldBackEachSecond) {
  Record rec("");
  // Start at the beginning of a second, so the burst stays inside one.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Works out the nanoseconds left until the next whole second of the monotonic clock. With
  // tv_nsec at 300000000, for example, the sleep lasts 0.7 s.
  const long to_next = 1000000000L - now.tv_nsec;
  timespec wait{0, to_next};
  nanosleep(&wait, nullptr);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) log_execute_failure("/site/full.asp", &rec.ctx);
  std::string burst = testing::internal::GetCapturedStderr();
  size_t reports = 0;
  for (size_t at = burst.find("execute failed"); at != std::string::npos; at = burst.find("execute failed", at + 1))
    ++reports;
  // Of the 100 reports, 20 are written and the other 80 are held back.
  EXPECT_EQ(reports, 20u);
  timespec second{1, 0};
  // Sleeping a full second puts the next call in a new second. That call first reports the 80 held
  // back, then its own failure.
  nanosleep(&second, nullptr);
  testing::internal::CaptureStderr();
  log_execute_failure("/site/full.asp", &rec.ctx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ombrisa] 80 failure reports held back in the last second\n"
            "[ombrisa] execute failed for /site/full.asp\n");
}

// Refusals (503: a full session store, a busy session) have a cap of their
// own: a flood of them never hides a page that really failed.
TEST(ExecuteFailureLog, RefusalsNeverHideARealFailure) {
  Record refused("");
  refused.ctx.status = 503;
  Record failed("");
  failed.ctx.status = 500;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec wait{0, 1000000000L - now.tv_nsec};
  nanosleep(&wait, nullptr);
  testing::internal::CaptureStderr();
  // One hundred refusals use up their own cap. The 500 that follows must still be written, because
  // real failures count against a separate cap.
  for (int i = 0; i < 100; ++i) log_server_error_response("/site/busy.asp", &refused.ctx);
  log_server_error_response("/site/div.asp", &failed.ctx);
  const std::string burst = testing::internal::GetCapturedStderr();
  EXPECT_NE(burst.find("[ombrisa] server error response for /site/div.asp\n"), std::string::npos) << burst;
  timespec second{1, 0};
  nanosleep(&second, nullptr);
  testing::internal::CaptureStderr();
  log_server_error_response("/site/busy.asp", &refused.ctx);
  // rfind(text, 0) == 0 checks that the held-back count is the first line, before the new
  // refusal's own report.
  EXPECT_EQ(
      testing::internal::GetCapturedStderr().rfind("[ombrisa] 80 refusal reports held back in the last second\n", 0),
      0u);
}

// The chain keep-alive, path, page, static over a real runtime; pages here
// are literal text, which the runtime renders without a script engine.
class PageChain : public ::testing::Test {
protected:
  void SetUp() override {
    // host_config is process-wide, so defaults are restored before every test. Request logging is
    // turned off because the tests that capture stderr expect exactly the lines they list.
    host_config_defaults(&host_config);
    host_config.request_log = false;
    // lit.asp holds 10 bytes, which is the Content-Length the chain tests expect. index.html is
    // served by the static handler.
    root_.write("lit.asp", "<p>lit</p>");
    root_.write("index.html", "static");
    // The document root is stored twice, plain and with a trailing "/"; snprintf keeps both inside
    // their fixed arrays.
    std::snprintf(host_config.docroot, sizeof host_config.docroot, "%s", root_.path.c_str());
    std::snprintf(host_config.docroot_slash, sizeof host_config.docroot_slash, "%s/", root_.path.c_str());
    // Module init comes before the runtime is created. A null runtime stops the test at the
    // ASSERT.
    Ombrisa_ModuleInit();
    host_config.runtime = Ombrisa_RuntimeCreate();
    ASSERT_NE(host_config.runtime, nullptr);
    conn_.pages = true;
    // From here on, load checks page bodies against the configured limit; the refusal row expects
    // 200000 bytes.
    conn_.page_body_limit = host_page_body_limit(&host_config);
    ASSERT_TRUE(runtime_gate_init());
    // The chain is built from its end, since each handler names its successor: static falls
    // through to not found, page to static, and path to page. run starts at path_chain_.
    static_chain_ = {handle_static, &CHttpServ_not_found};
    page_chain_ = {handle_page, &static_chain_};
    path_chain_ = {handle_path, &page_chain_};
  }
  void TearDown() override {
    // The runtime pointer is cleared because host_config outlives the test. The gate is destroyed
    // after the runtime.
    Ombrisa_RuntimeDestroy(host_config.runtime);
    host_config.runtime = nullptr;
    runtime_gate_destroy();
  }

  // Loads the head and an optional body into the shared connection, then hands it to the top of
  // the chain. A refused head is reported through EXPECT and printed.
  CHttpHandlerResult run(const std::string& head, const std::string& body = "") {
    EXPECT_TRUE(conn_.load(head, body)) << head;
    return handle_keepalive(&path_chain_, &conn_.context);
  }
  // Returns the answer's first line, or the whole output if no CRLF was written.
  std::string status_line() const { return conn_.output.substr(0, conn_.output.find("\r\n")); }

  TempDir root_;
  FakeConnection conn_;
  CHttpHandler static_chain_{}, page_chain_{}, path_chain_{};
};

TEST_F(PageChain, LiteralPageAndHead) {
  // The request carries no session cookie, so the 200 answer is expected to hand out a new one.
  EXPECT_EQ(run("GET /lit.asp HTTP/1.1\r\nHost: x\r\n\r\n"), CHttpHandlerResult::KeepAlive);
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");
  EXPECT_NE(conn_.output.find("Content-Type: text/html\r\nContent-Length: 10\r\nConnection: keep-alive\r\n"),
            std::string::npos)
      << conn_.output;
  EXPECT_NE(conn_.output.find("Set-Cookie: OMBRISASESSIONID="), std::string::npos);
  EXPECT_TRUE(conn_.output.ends_with("\r\n\r\n<p>lit</p>"));

  // HEAD gives the same Content-Length 10 with nothing after the blank line.
  run("HEAD /lit.asp HTTP/1.1\r\n\r\n");
  EXPECT_NE(conn_.output.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_TRUE(conn_.output.ends_with("\r\n\r\n"));

  run("GET /index.html HTTP/1.1\r\n\r\n");  // not routed: the static files answer
  EXPECT_TRUE(conn_.output.ends_with("static"));
}

// Each row must be refused with Close before the runtime runs a page. Twenty-three digits exceed
// the largest 64-bit value (20 digits), 200001 is one byte over the limit, and only 100-continue
// passes as an expectation, even on a GET with tabs around the value.
TEST_F(PageChain, RefusalsBeforeTheRuntime) {
  struct Row {
    const char* name;
    const char* head;
    const char* body;
    const char* status;
    const char* text;
  };
  const Row rows[] = {
      {"method", "PUT /lit.asp HTTP/1.1\r\n\r\n", "", "HTTP/1.1 405 Method Not Allowed", "Method Not Allowed\n"},
      {"transfer encoding", "POST /lit.asp HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n", "",
       "HTTP/1.1 501 Not Implemented", "Transfer-Encoding is not supported\n"},
      {"length past 64 bits", "POST /lit.asp HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "",
       "HTTP/1.1 400 Bad Request", "Invalid Content-Length\n"},
      {"length with letters", "POST /lit.asp HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", "abcde",
       "HTTP/1.1 400 Bad Request", "Invalid Content-Length\n"},
      {"negative length", "POST /lit.asp HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "", "HTTP/1.1 400 Bad Request",
       "Invalid Content-Length\n"},
      {"signed length", "POST /lit.asp HTTP/1.1\r\nContent-Length: +3\r\n\r\n", "abc", "HTTP/1.1 400 Bad Request",
       "Invalid Content-Length\n"},
      {"blank length", "POST /lit.asp HTTP/1.1\r\nContent-Length: \r\n\r\n", "", "HTTP/1.1 400 Bad Request",
       "Invalid Content-Length\n"},
      {"over the page limit", "POST /lit.asp HTTP/1.1\r\nContent-Length: 200001\r\n\r\n", "x",
       "HTTP/1.1 413 Payload Too Large", "Request body exceeds 200000-byte limit\n"},
      {"other expectation", "POST /lit.asp HTTP/1.1\r\nExpect: 200-ok\r\nContent-Length: 1\r\n\r\n", "x",
       "HTTP/1.1 417 Expectation Failed", "Expectation Failed\n"},
      {"expectation between tabs", "GET /lit.asp HTTP/1.1\r\nExpect: \tx\t\r\n\r\n", "",
       "HTTP/1.1 417 Expectation Failed", "Expectation Failed\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(run(r.head, r.body), CHttpHandlerResult::Close);
    EXPECT_EQ(status_line(), r.status);
    EXPECT_TRUE(conn_.output.ends_with(r.text)) << conn_.output;
  }
}

// The server read the body and met its 100-continue before the page came to
// the handler, which runs the page and sends no 100 of its own.
TEST_F(PageChain, BodyReadByTheServerIsUsedAsItIs) {
  // The rows cover an expectation in mixed case with surrounding blanks, 100-continue with length
  // 0, and a plain POST.
  struct Row {
    const char* name;
    const char* head;
    const char* body;
  };
  const Row rows[] = {
      {"continue with a body", "POST /lit.asp HTTP/1.1\r\nExpect:  100-Continue \t\r\nContent-Length: 3\r\n\r\n",
       "a=1"},
      {"continue without one", "POST /lit.asp HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", ""},
      {"no expectation", "POST /lit.asp HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "a=1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // With pages on, load has already read the whole body and removed it from the input, so the
    // handler finds it marked Read.
    EXPECT_EQ(run(r.head, r.body), CHttpHandlerResult::KeepAlive);
    // The output starts with the 200 line, so no "100 Continue" line came before it.
    EXPECT_EQ(conn_.output.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << conn_.output;
    EXPECT_EQ(conn_.read_position, 0u);  // nothing read past what the server handed over
  }
}

// A page whose client left is not run; a page that returns after the stop's
// grace ran out is answered 503 and the connection closes, never with the
// output it had so far.
TEST_F(PageChain, DepartedClientsAndPagesCutByTheStopGetNoPageOutput) {
  // Loading resets the context, so client_gone is set afterwards.
  ASSERT_TRUE(conn_.load("GET /lit.asp HTTP/1.1\r\n\r\n"));
  conn_.context.client_gone = 1;
  // The departed client's page never runs: the handler asks to close and writes nothing.
  EXPECT_EQ(handle_keepalive(&path_chain_, &conn_.context), CHttpHandlerResult::Close);
  EXPECT_EQ(conn_.output, "");

  page_stop_grace_over(true);
  // The cut counter is process-wide, so the test compares it with its value before the run rather
  // than with zero.
  const unsigned cut = pages_cut_by_stop();
  testing::internal::CaptureStderr();
  const CHttpHandlerResult kept = run("GET /lit.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[halvern] warning: page /lit.asp was still running when the stop's grace ended: interrupted, answered "
            "503\n");
  EXPECT_EQ(pages_cut_by_stop(), cut + 1);
  // The flag is turned back off before the final run, which must answer 200 again on the same
  // connection.
  page_stop_grace_over(false);
  EXPECT_EQ(kept, CHttpHandlerResult::Close);
  EXPECT_EQ(status_line(), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(conn_.output.find("Connection: close\r\n"), std::string::npos) << conn_.output;
  EXPECT_EQ(conn_.output.find("<p>lit</p>"), std::string::npos) << conn_.output;

  EXPECT_EQ(run("GET /lit.asp HTTP/1.1\r\n\r\n"), CHttpHandlerResult::KeepAlive);
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");
}

// A page that does not exist is the client's mistake, not the server's: its
// request line says 404, and no error is written.
TEST_F(PageChain, AMissingPageIsNoFailure) {
  // Exact stderr comparison proves nothing at all was logged for the missing page.
  testing::internal::CaptureStderr();
  run("GET /missing.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status_line(), "HTTP/1.1 404 Not Found");
}

TEST_F(PageChain, SymbolicLinksStayInsideTheDocumentRoot) {
  // Three links: leak.asp points at a file outside the root, alias.asp at lit.asp inside it, and
  // dir at the outside folder.
  TempDir outside;
  outside.write("out.asp", "secret");
  ASSERT_EQ(symlink((outside.path + "/out.asp").c_str(), (root_.path + "/leak.asp").c_str()), 0);
  ASSERT_EQ(symlink((root_.path + "/lit.asp").c_str(), (root_.path + "/alias.asp").c_str()), 0);
  ASSERT_EQ(symlink(outside.path.c_str(), (root_.path + "/dir").c_str()), 0);

  char out[1024];
  // Links that leave the root are refused, and so are their spellings in other cases, so a lookup
  // in any case cannot reach them. Also refused are "..", ".", an empty segment, a leading slash,
  // a backslash and the empty path.
  for (const char* refused : {"leak.asp", "dir/out.asp", "LEAK.asp", "Dir/out.asp", "a/../lit.asp", "./lit.asp",
                              "a//lit.asp", "/lit.asp", "a\\lit.asp", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(resolve_page_path(refused, out, sizeof out));
  }
  // The alias resolves to its target inside the root, not to the link's own path.
  ASSERT_TRUE(resolve_page_path("alias.asp", out, sizeof out));
  EXPECT_EQ(std::string(out), root_.path + "/lit.asp");
  // A page under folders that do not exist still resolves to the joined path.
  ASSERT_TRUE(resolve_page_path("no/such/dir/p.asp", out, sizeof out));  // the runtime answers 404
  EXPECT_EQ(std::string(out), root_.path + "/no/such/dir/p.asp");

  // Only a path seen whole as plain folders and a regular file spares the
  // runtime its own look at it.
  ASSERT_EQ(mkdir((root_.path + "/folder.asp").c_str(), 0755), 0);
  struct {
    const char* path;
    bool plain;
  } looks[] = {{"lit.asp", true}, {"alias.asp", false}, {"no/such/dir/p.asp", false}, {"folder.asp", false}};
  for (const auto& look : looks) {
    // plain starts as the opposite of the expected value, so each row proves that
    // resolve_page_path wrote it.
    bool plain = !look.plain;
    ASSERT_TRUE(resolve_page_path(look.path, out, sizeof out, &plain)) << look.path;
    EXPECT_EQ(plain, look.plain) << look.path;
  }

  // Through the chain, the escaping link gets 404 with none of the outside file's text, while the
  // inside alias gets 200.
  run("GET /leak.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(conn_.output.find("secret"), std::string::npos);
  run("GET /alias.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");
}

// A segment that does not exist as spelled is its folder's one entry of that
// name in any case; the request's own paths then take the spelling on disk.
TEST_F(PageChain, PagesNamedInAnotherCaseRunTheFileOnDisk) {
  // Two.asp and two.asp differ only in case, which gives two entries of one name.
  root_.write("Sub/Page.asp", "<p>sub</p>");
  root_.write("Two.asp", "1");
  root_.write("two.asp", "2");
  struct {
    const char* asked;
    std::string physical;
    // "sub/none.asp" shows that the existing folder takes its disk spelling while the missing file
    // keeps the spelling asked for.
    const char* on_disk;  // empty: found as spelled, or not at all
  } looks[] = {
      {"SUB/PAGE.ASP", root_.path + "/Sub/Page.asp", "Sub/Page.asp"},
      {"Sub/page.asp", root_.path + "/Sub/Page.asp", "Sub/Page.asp"},
      {"Sub/Page.asp", root_.path + "/Sub/Page.asp", ""},
      {"TWO.asp", root_.path + "/TWO.asp", ""},  // two entries of the name: the runtime answers 404
      {"sub/none.asp", root_.path + "/Sub/none.asp", "Sub/none.asp"},
  };
  char out[1024];
  for (const auto& look : looks) {
    // on_disk starts as "stale", so rows expecting an empty string prove that the function cleared
    // it.
    std::string on_disk = "stale";
    ASSERT_TRUE(resolve_page_path(look.asked, out, sizeof out, nullptr, &on_disk)) << look.asked;
    EXPECT_EQ(std::string(out), look.physical) << look.asked;
    EXPECT_EQ(on_disk, look.on_disk) << look.asked;
  }

  // A folder's default document keeps the request path without it.
  std::snprintf(host_config.default_file, sizeof host_config.default_file, "%s", "default.asp");
  RequestPaths paths{};
  std::snprintf(paths.request_path, sizeof paths.request_path, "%s", "/SUB/");
  std::snprintf(paths.file_path_text, sizeof paths.file_path_text, "%s", "SUB/default.asp");
  std::snprintf(paths.url_path_text, sizeof paths.url_path_text, "%s", "/SUB/default.asp");
  respell_request_paths(&paths, "Sub/Default.asp");
  EXPECT_EQ(std::string(paths.request_path), "/Sub/");
  EXPECT_EQ(std::string(paths.file_path_text), "Sub/Default.asp");
  EXPECT_EQ(std::string(paths.url_path_text), "/Sub/Default.asp");

  // The chain runs the page under its disk spelling, and the ambiguous TWO.asp gets 404.
  run("GET /sub/PAGE.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(conn_.output.ends_with("<p>sub</p>")) << conn_.output;
  run("GET /TWO.asp HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(), "HTTP/1.1 404 Not Found");
}

TEST_F(PageChain, PageBeyondTheServersQueueGetsTheRuntimesBusyAnswer) {
  ASSERT_TRUE(conn_.load("GET /lit.asp HTTP/1.1\r\n\r\n"));
  // queue_full is set after load, because load resets the context.
  conn_.context.queue_full = 1;
  // A GET has no body left unread, so the busy answer keeps the connection. The runtime's metrics
  // count one backpressure rejection, read from the first length bytes of the buffer.
  EXPECT_EQ(handle_keepalive(&path_chain_, &conn_.context), CHttpHandlerResult::KeepAlive);
  EXPECT_EQ(status_line(), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(conn_.output.find("<p>lit</p>"), std::string::npos) << conn_.output;
  char metrics[4096];
  uint32_t length = 0;
  ASSERT_EQ(Ombrisa_RuntimeGetMetrics(host_config.runtime, metrics, sizeof metrics, &length), 0);
  EXPECT_NE(std::string(metrics, length).find("backpressure_rejects=1\n"), std::string::npos) << metrics;

  // The next request runs as usual.
  EXPECT_EQ(run("GET /lit.asp HTTP/1.1\r\n\r\n"), CHttpHandlerResult::KeepAlive);
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");

  // A refused page's body is not waited for (none of it has come): the busy
  // answer goes out at once, without a 100, and the connection closes.
  ASSERT_TRUE(conn_.load("POST /lit.asp HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  conn_.context.queue_full = 1;
  EXPECT_EQ(handle_keepalive(&path_chain_, &conn_.context), CHttpHandlerResult::Close);
  EXPECT_EQ(status_line(), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(conn_.output.find("Connection: close\r\n"), std::string::npos) << conn_.output;
}

// The server runs on its page workers exactly the requests the page handler
// would take.
TEST_F(PageChain, PageRequestsAreToldApartAsThePageHandlerRoutesThem) {
  // Each row gives a target, the default file and the expected route. "%70" decodes to 'p', making
  // an .asp page. A folder is a page only when its default file is one, and a path escaping the
  // root or a name starting with a dot is not a page.
  struct Row {
    const char* name;
    const char* target;
    const char* default_file;
    CHttpPageRoute route;
  };
  const Row rows[] = {
      {"page", "/lit.asp", "index.html", CHttpPageRoute::Page},
      {"static file", "/index.html", "index.html", CHttpPageRoute::Other},
      {"page with a query", "/a/b.api?x=1", "index.html", CHttpPageRoute::Page},
      {"percent-encoded extension", "/lit.as%70", "index.html", CHttpPageRoute::Page},
      {"default document is a page", "/docs/", "default.asp", CHttpPageRoute::Page},
      {"default document is static", "/", "index.html", CHttpPageRoute::Other},
      {"invalid path", "/a/../../b.asp", "index.html", CHttpPageRoute::Other},
      {"hidden name", "/.secret.asp", "index.html", CHttpPageRoute::Other},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The default file is set for every row because folder targets route by it, and host_config is
    // shared.
    std::snprintf(host_config.default_file, sizeof host_config.default_file, "%s", r.default_file);
    ASSERT_TRUE(conn_.load(std::string("GET ") + r.target + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(host_page_route(&conn_.request), r.route);
  }
}

// What the server's page test and page gate work out is handed to the
// handlers of the same head: the answer is the one worked out afresh, and a
// head the test never saw (the next one on the connection) is not answered
// from the note of the one before.
TEST_F(PageChain, WhatThePageTestNotedAnswersAsWorkingItOutAgain) {
  TempDir outside;
  outside.write("out.asp", "secret");
  ASSERT_EQ(symlink((outside.path + "/out.asp").c_str(), (root_.path + "/leak.asp").c_str()), 0);
  struct Row {
    const char* name;
    const char* target;
    const char* status;
    const char* ending;
  };
  const Row rows[] = {
      {"page", "/lit.asp", "HTTP/1.1 200 OK", "<p>lit</p>"},
      {"static file", "/index.html", "HTTP/1.1 200 OK", "static"},
      {"invalid path", "/a/../../lit.asp", "HTTP/1.1 400 Bad Request", "Bad Request\n"},
      {"hidden name", "/.lit.asp", "HTTP/1.1 404 Not Found", "Not Found\n"},
      {"link leaving the root", "/leak.asp", "HTTP/1.1 404 Not Found", "Not Found\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string head = std::string("GET ") + r.target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(conn_.load(head));
    // Routing the head, as the server does, leaves a note on the request, which the assert checks.
    host_page_route(&conn_.request);
    ASSERT_NE(request_note(&conn_.request), nullptr);
    handle_keepalive(&path_chain_, &conn_.context);
    EXPECT_EQ(status_line(), r.status);
    EXPECT_TRUE(conn_.output.ends_with(r.ending)) << conn_.output;

    // The next head, not seen by the page test, after a page that was.
    ASSERT_TRUE(conn_.load("GET /lit.asp HTTP/1.1\r\n\r\n"));
    host_page_route(&conn_.request);
    ASSERT_TRUE(conn_.load(head));
    EXPECT_EQ(request_note(&conn_.request), nullptr);
    handle_keepalive(&path_chain_, &conn_.context);
    EXPECT_EQ(status_line(), r.status);
    EXPECT_TRUE(conn_.output.ends_with(r.ending)) << conn_.output;
  }
}

// The session cookie the page gate read is the one the page runs with: the
// page keeps its visitor's session instead of handing out a new one.
TEST_F(PageChain, PageRunsInTheSessionItsGateTookATurnOf) {
  run("GET /lit.asp HTTP/1.1\r\nHost: x\r\n\r\n");
  const size_t at = conn_.output.find("OMBRISASESSIONID=");
  ASSERT_NE(at, std::string::npos) << conn_.output;
  // The id starts 17 characters in, just past the cookie name and "=", and runs up to ";"; an
  // issued id is 32 characters long.
  const std::string id = conn_.output.substr(at + 17, conn_.output.find(';', at) - at - 17);
  ASSERT_EQ(id.size(), 32u);

  // The id follows another cookie and has a trailing blank, which the lookup trims.
  ASSERT_TRUE(conn_.load("GET /lit.asp HTTP/1.1\r\nHost: x\r\nCookie: a=1; OMBRISASESSIONID=" + id + " \r\n\r\n"));
  ASSERT_EQ(host_page_route(&conn_.request), CHttpPageRoute::Page);
  void* turn = nullptr;
  // Run means the page may go ahead now. The turn taken here must be handed back with
  // page_session_turn_done once the handler is done.
  ASSERT_EQ(page_session_turn(
                host_config.runtime, &conn_.request, [](void*) {}, nullptr, &turn),
            CHttpPageGateAnswer::Run);
  const RequestNote* note = request_note(&conn_.request);
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(note->session_id_read);
  EXPECT_EQ(std::string(note->session_id, note->session_id_length), id);
  handle_keepalive(&path_chain_, &conn_.context);
  page_session_turn_done(host_config.runtime, turn);
  EXPECT_EQ(status_line(), "HTTP/1.1 200 OK");
  // No Set-Cookie line means the page kept the visitor's existing session.
  EXPECT_EQ(conn_.output.find("Set-Cookie:"), std::string::npos) << conn_.output;
}

// The .asp and .api extensions route as pages in any case, but .aspx does not. With
// route_no_extension on, a last segment without a dot is a page even when a folder holds a dot,
// while a trailing slash is not.
TEST_F(PageChain, RoutingByExtensionAndWithoutOne) {
  struct Row {
    const char* name;
    const char* path;
    bool no_extension;
    CHttpPageRoute route;
  };
  const Row rows[] = {
      {"asp", "/a/b.asp", false, CHttpPageRoute::Page},
      {"upper case", "/B.ApI", false, CHttpPageRoute::Page},
      {"html", "/a.html", false, CHttpPageRoute::Other},
      {"suffix only", "/a.aspx", false, CHttpPageRoute::Other},
      {"no extension off", "/api/users", false, CHttpPageRoute::Other},
      {"no extension on", "/api/users", true, CHttpPageRoute::Page},
      {"dot in folder only", "/v1.2/users", true, CHttpPageRoute::Page},
      {"dot in last segment", "/users.json", true, CHttpPageRoute::Other},
      {"trailing slash", "/api/", true, CHttpPageRoute::Other},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The flag is set on every row because host_config is shared across rows and tests.
    host_config.route_no_extension = r.no_extension;
    EXPECT_EQ(page_route(r.path), r.route);
  }
}

}  // namespace
