/*
 * Tests the host's request handling. Keep-alive choice, URL path escaping, method lists and
 * request-log lines are checked as plain functions. The StaticChain fixture then links
 * handle_keepalive, handle_path, handle_static and CHttpServ_not_found over a temporary document
 * root and drives them with a FakeConnection. Each request loads a head, and optionally a body,
 * and compares the exact bytes written, so status text, header order and the Connection value all
 * matter. host_config is shared global state that the handlers read; the fixture resets it to
 * defaults with request logging off before each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "host/src/host_config.h"
#include "host/src/request_state.h"
#include "httpserv/status_texts.h"
#include "host_fixture.h"
#include "com/stdout_capture.h"

using host_test::FakeConnection;
using host_test::TempDir;

namespace {

// HTTP/1.1 keeps the connection unless a close token appears anywhere in Connection, even after
// keep-alive. HTTP/1.0 keeps it only when keep-alive is asked for. Other versions, and a lowercase
// protocol name, never keep it. CHttpServ_connection_value must give the header value that matches
// each choice.
TEST(KeepAliveDecision, FollowsVersionAndConnectionTokens) {
  struct Case {
    const char* head;
    bool keep;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},  {"GET / HTTP/1.1\r\nConnection: Keep-Alive, close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false}, {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/2.0\r\n\r\n", false}, {"GET / http/1.1\r\n\r\n", false},
  };
  // A single connection is reloaded for every row; load returns false when the head cannot be
  // taken.
  static FakeConnection conn;
  for (const Case& c : cases) {
    ASSERT_TRUE(conn.load(c.head)) << c.head;
    EXPECT_EQ(keep_alive_wanted(&conn.request), c.keep) << c.head;
    EXPECT_STREQ(CHttpServ_connection_value(&conn.request), c.keep ? "keep-alive" : "close") << c.head;
  }
  EXPECT_FALSE(keep_alive_wanted(nullptr));
}

// The output always starts with "/", so an empty path becomes "/". out holds 1024 bytes: "/" plus
// 1022 letters plus the terminator fits, but 1023 letters do not. A blank grows to three bytes as
// "%20", so 1 + 1019 + 3 = 1023 fits while 1 + 1020 + 3 = 1024 does not.
TEST(UrlEncoding, KeepsSafeBytesAndEscapesTheRest) {
  char out[1024];
  ASSERT_TRUE(encode_url_path("a b/caf\xC3\xA9/x(1)~", out));
  EXPECT_STREQ(out, "/a%20b/caf%C3%A9/x(1)~");
  ASSERT_TRUE(encode_url_path("", out));
  EXPECT_STREQ(out, "/");
  EXPECT_TRUE(encode_url_path(std::string(1022, 'a').c_str(), out));
  EXPECT_FALSE(encode_url_path(std::string(1023, 'a').c_str(), out));
  EXPECT_TRUE(encode_url_path((std::string(1019, 'a') + " ").c_str(), out));
  EXPECT_FALSE(encode_url_path((std::string(1020, 'a') + " ").c_str(), out));

  // Every byte: kept when an ASCII letter, digit or one of the path's marks.
  const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/!$&'()*+,-.:;=@_~";
  // Each byte from 1 to 255 is encoded on its own, since a C string cannot hold byte 0. A kept
  // byte appears unchanged after the "/"; every other byte appears as "%" and two uppercase hex
  // digits, so every byte of a UTF-8 sequence is escaped separately.
  for (int c = 1; c < 256; ++c) {
    const char in[2] = {static_cast<char>(c), 0};
    ASSERT_TRUE(encode_url_path(in, out));
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "/%%%02X", c);
    EXPECT_STREQ(out,
                 kept.find(static_cast<char>(c)) != std::string::npos ? (std::string("/") + in).c_str() : escaped)
        << "byte " << c;
  }
}

// Items match only whole and regardless of case, so "GE" and "GETX" never match "GET". Blanks
// around items and empty items are skipped. An empty method, an empty list or a null list allows
// nothing.
TEST(MethodList, ComparesWholeItemsIgnoringCase) {
  struct Case {
    const char* list;
    const char* method;
    bool allowed;
  } cases[] = {{"GET,HEAD", "get", true},      {"GET,HEAD", "HEAD", true}, {"GET,HEAD", "GE", false},
               {" ,GET , POST", "POST", true}, {"GET,HEAD", "", false},    {"", "GET", false},
               {nullptr, "GET", false},        {"GETX", "GET", false}};
  for (const Case& c : cases) EXPECT_EQ(method_allowed(c.list, c.method), c.allowed) << c.method;
}

// The tab and DEL in the path are written as %09 and %7F so that the entry stays on one line, and
// the query is left out.
TEST(RequestLog, LineKeepsControlBytesOnOneLine) {
  static FakeConnection conn;
  ASSERT_TRUE(conn.load("GET /a\tb\x7f?q=1 HTTP/1.1\r\n\r\n"));
  char line[512];
  format_request_log_line(line, sizeof line, 7, &conn.context, 404, 12, "static-not-found");
  EXPECT_STREQ(line, "[req 7] GET /a%09b%7F from 127.0.0.1 -> 404 in 12ms static-not-found\n");
  format_request_log_line(line, sizeof line, 8, nullptr, 500, 0, nullptr);
  EXPECT_STREQ(line, "[req 8] - - from 0.0.0.0 -> 500 in 0ms\n");
  EXPECT_EQ(elapsed_ms_since(timespec{}), 0u);
}

// What the server answered by itself (a body too slow) is logged in the same
// form, with its own tag and a request number of its own.
TEST(RequestLog, RefusalsOfTheServerItselfAreLogged) {
  // log_connection_refusal writes to stdout only while host_config.request_log is on, which the
  // quiet call confirms. The flag is saved and restored so that other tests see it unchanged.
  static FakeConnection conn;
  ASSERT_TRUE(conn.load("POST /upload.asp?x=1 HTTP/1.1\r\n\r\n"));
  const bool was = host_config.request_log;
  host_config.request_log = true;
  const std::string logged_raw = kel_test::stdout_of([] {
    log_connection_refusal(&conn.context, 408, "body-timeout");
    log_connection_refusal(&conn.context, 408, "body-timeout");
  });
  host_config.request_log = false;
  const std::string quiet = kel_test::stdout_of([] { log_connection_refusal(&conn.context, 408, "body-timeout"); });
  host_config.request_log = was;
  // The time taken is the connection's age, which a loaded machine makes more
  // than 0 ms; the form is what is checked.
  const std::string logged = std::regex_replace(logged_raw, std::regex(" in [0-9]+ms "), " in Nms ");
  // The request number is not known in advance, so the first number is read from the output and
  // the second only has to be larger. The elapsed time was already replaced by "N" before this
  // comparison.
  unsigned long long first = 0, second = 0;
  const char* line = " POST /upload.asp from 127.0.0.1 -> 408 in Nms body-timeout\n";
  ASSERT_EQ(std::sscanf(logged.c_str(), "[req %llu]", &first), 1) << logged;
  const std::string one = "[req " + std::to_string(first) + "]" + line;
  // rfind with position 0 returns 0 only when logged starts with the whole expected first line.
  ASSERT_EQ(logged.rfind(one, 0), 0u) << logged;
  ASSERT_EQ(std::sscanf(logged.c_str() + one.size(), "[req %llu]", &second), 1) << logged;
  EXPECT_GT(second, first);
  EXPECT_EQ(logged.substr(one.size()), "[req " + std::to_string(second) + "]" + line);
  EXPECT_EQ(quiet, "");
}

// The host's chain (keep-alive, path, static files) over a small document root.
class StaticChain : public ::testing::Test {
protected:
  // Resets the shared host_config, writes the files the tests request, and copies the root into
  // docroot and docroot_slash. It then loads the built-in static extensions and applies
  // host_config.static_extensions. With these, .txt, .html and .woff2 files are served, while
  // clip.mp4 and the extensionless file get 404 in the refusal test.
  void SetUp() override {
    host_config_defaults(&host_config);
    host_config.request_log = false;
    root_.write("index.html", "<h1>home</h1>");
    root_.write("five.txt", "12345");
    root_.write("six.txt", "abcdef");
    root_.write("empty.txt", "");
    root_.write("font.woff2", "wf2");
    root_.write("clip.mp4", "mp4");
    root_.write("noext", "plain");
    root_.write("dir/index.html", "dir index");
    root_.write("a b/index.html", "spaced");
    std::snprintf(host_config.docroot, sizeof host_config.docroot, "%s", root_.path.c_str());
    std::snprintf(host_config.docroot_slash, sizeof host_config.docroot_slash, "%s/", root_.path.c_str());
    load_builtin_static_extensions();
    ASSERT_TRUE(set_static_extensions(host_config.static_extensions));
    // The chain order is keep-alive, then path, then static, then not-found. run enters at
    // path_chain_ through handle_keepalive, and a test can replace path_chain_.next to observe
    // what the path step hands on.
    static_chain_ = {handle_static, &CHttpServ_not_found};
    path_chain_ = {handle_path, &static_chain_};
  }

  CHttpHandlerResult run(const std::string& head, const std::string& body = "") {
    EXPECT_TRUE(conn_.load(head, body)) << head;
    return handle_keepalive(&path_chain_, &conn_.context);
  }

  // Builds the tag the server is expected to send: inode, size and modification seconds in
  // lowercase hex, joined by ":" and quoted. For example, inode 26, size 5 and time 16 give
  // "\"1a:5:10\"".
  std::string etag_of(const std::string& name) {
    struct stat info;
    EXPECT_EQ(stat((root_.path + "/" + name).c_str(), &info), 0);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%jx:%jx:%jx\"", static_cast<uintmax_t>(info.st_ino),
                  static_cast<uintmax_t>(info.st_size), static_cast<uintmax_t>(info.st_mtime));
    return etag;
  }

  // The form every refusal takes: the status line from CHttpStatus_line_text, text/plain with a
  // utf-8 charset, the exact length, and Connection: close.
  static std::string plain(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + CHttpStatus_line_text(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  TempDir root_;
  FakeConnection conn_;
  CHttpHandler static_chain_{};
  CHttpHandler path_chain_{};
};

// A target ending in "/" serves that folder's index.html, "%20" becomes a blank, and the query is
// ignored. ".." steps are applied before lookup, so "/dir/../FIVE.TXT/..//five.txt" reduces to
// five.txt. .woff2 is sent as application/octet-stream.
TEST_F(StaticChain, ServesFilesWithTypeLengthAndTag) {
  struct Case {
    const char* target;
    const char* file;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", "index.html", "text/html", "<h1>home</h1>"},
      {"/five.txt?x=1", "five.txt", "text/plain", "12345"},
      {"/font.woff2", "font.woff2", "application/octet-stream", "wf2"},
      {"/dir/", "dir/index.html", "text/html", "dir index"},
      {"/a%20b/", "a b/index.html", "text/html", "spaced"},
      {"/dir/../FIVE.TXT/..//five.txt", "five.txt", "text/plain", "12345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n"), CHttpHandlerResult::KeepAlive) << c.target;
    EXPECT_EQ(conn_.output, std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + c.type +
                                "\r\nContent-Length: " + std::to_string(std::strlen(c.body)) +
                                "\r\nETag: " + etag_of(c.file) + "\r\nConnection: keep-alive\r\n\r\n" + c.body)
        << c.target;
  }
}

// A matching If-None-Match gives 304 with zero length and no tag, even when a Range is also
// present. A weak "W/" form of the same tag does not match, so the whole file is sent. HEAD sends
// exactly the headers GET would send, with no body, and this holds for a range too.
TEST_F(StaticChain, ConditionalRangeAndHeadAnswers) {
  const std::string tag = etag_of("five.txt");
  struct Case {
    std::string headers;
    std::string method;
    std::string answer;
  } cases[] = {
      {"If-None-Match: " + tag + "\r\n", "GET",
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"Range: bytes=1-3\r\n", "HEAD",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nContent-Range: bytes 1-3/5\r\n"
       "ETag: " +
           tag + "\r\nConnection: keep-alive\r\n\r\n"},
      // The client's copy is current: 304 whatever part of it is asked for.
      {"If-None-Match: " + tag + "\r\nRange: bytes=0-0\r\n", "GET",
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"", "HEAD",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nETag: " + tag +
           "\r\nConnection: keep-alive\r\n\r\n"},
      {"If-None-Match: W/" + tag + "\r\n", "GET",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nETag: " + tag +
           "\r\nConnection: keep-alive\r\n\r\n12345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.method + " /five.txt HTTP/1.1\r\n" + c.headers + "\r\n"), CHttpHandlerResult::KeepAlive)
        << c.headers;
    EXPECT_EQ(conn_.output, c.answer) << c.headers;
  }
}

// Byte ranges of a 6-byte file as HTTP has them: a range is served, cut at
// the file's end; several are served as the one range that covers them; a
// set that cannot be read or asks for nothing of the file is 416; another
// unit, or an If-Range naming another version of the file, gets it whole.
// No range ever makes an existing file 404.
TEST_F(StaticChain, ByteRangesAsHttpAnswersThem) {
  // Several ranges are served as a single span from the lowest first byte to the highest last
  // byte, so "4-4, 1-1" gives 1-4. A range starting past the end is dropped when another range in
  // the set can be served: "9-10,-1" gives 5-5. A suffix counts from the end, so "-2" on 6 bytes
  // gives 4-5.
  const std::string tag = etag_of("six.txt");
  // substr(first, last - first + 1) picks the expected bytes; for example (1, 3) gives "bcd" with
  // "Content-Range: bytes 1-3/6".
  const auto partial = [&tag](size_t first, size_t last) {
    const std::string bytes = std::string("abcdef").substr(first, last - first + 1);
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(bytes.size()) + "\r\nContent-Range: bytes " + std::to_string(first) + "-" +
           std::to_string(last) + "/6\r\nETag: " + tag + "\r\nConnection: keep-alive\r\n\r\n" + bytes;
  };
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nETag: " + tag +
                            "\r\nConnection: keep-alive\r\n\r\nabcdef";
  // A 416 answer carries no type and no tag; its Content-Range gives "*" and the file's size.
  const std::string unsatisfiable =
      "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */6\r\nContent-Length: 0\r\nConnection: "
      "keep-alive\r\n\r\n";
  struct Case {
    const char* name;
    std::string headers;
    std::string answer;
  } cases[] = {
      {"first and last", "Range: bytes=1-3\r\n", partial(1, 3)},
      {"one byte", "Range: bytes=0-0\r\n", partial(0, 0)},
      {"from a byte to the end", "Range: bytes=2-\r\n", partial(2, 5)},
      {"the last byte", "Range: bytes=5-5\r\n", partial(5, 5)},
      {"the last two bytes", "Range: bytes=-2\r\n", partial(4, 5)},
      {"a suffix longer than the file", "Range: bytes=-100\r\n", partial(0, 5)},
      {"last position past the end", "Range: bytes=0-1000\r\n", partial(0, 5)},
      {"last position beyond 64 bits", "Range: bytes=3-99999999999999999999999\r\n", partial(3, 5)},
      {"two ranges side by side", "Range: bytes=0-1,2-3\r\n", partial(0, 3)},
      {"two ranges apart, out of order", "Range: bytes=4-4, 1-1\r\n", partial(1, 4)},
      {"a range past the end beside one within", "Range: bytes=9-10,-1\r\n", partial(5, 5)},
      {"unit in other case and blanks in the list", "Range: Bytes= 1-2 ,, 3-3 \r\n", partial(1, 3)},
      {"start at the end", "Range: bytes=6-\r\n", unsatisfiable},
      {"start past the end", "Range: bytes=7-9\r\n", unsatisfiable},
      {"empty suffix", "Range: bytes=-0\r\n", unsatisfiable},
      {"last before first", "Range: bytes=1-0\r\n", unsatisfiable},
      {"no range in the set", "Range: bytes=\r\n", unsatisfiable},
      {"no numbers", "Range: bytes=-\r\n", unsatisfiable},
      {"text behind a range", "Range: bytes=0-1x\r\n", unsatisfiable},
      {"a sign", "Range: bytes=+1-2\r\n", unsatisfiable},
      {"one bad range among good ones", "Range: bytes=0-1,2-1\r\n", unsatisfiable},
      {"another unit", "Range: items=0-1\r\n", whole},
      {"no unit at all", "Range: 0-1\r\n", whole},
      {"If-Range with the file's tag", "If-Range: " + tag + "\r\nRange: bytes=-2\r\n", partial(4, 5)},
      {"If-Range with another tag", "If-Range: \"1:2:3\"\r\nRange: bytes=-2\r\n", whole},
      {"If-Range with a weak tag", "If-Range: W/" + tag + "\r\nRange: bytes=-2\r\n", whole},
      {"If-Range with a date", "If-Range: Tue, 12 Jan 2027 00:00:00 GMT\r\nRange: bytes=-2\r\n", whole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("GET /six.txt HTTP/1.1\r\n" + c.headers + "\r\n"), CHttpHandlerResult::KeepAlive) << c.name;
    EXPECT_EQ(conn_.output, c.answer) << c.name;
  }
  // Nothing of an empty file can be asked for.
  run("GET /empty.txt HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
  EXPECT_EQ(conn_.output,
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: "
            "0\r\nConnection: keep-alive\r\n\r\n");
}

// A small file served again comes from a kept copy, checked against the file
// each time: the copy answers as the file would, and any change to the file
// (even one that keeps its size and modification time) is served at once.
TEST_F(StaticChain, KeptSmallFilesAnswerAsTheFileAndFollowItsChanges) {
  const std::string names[] = {"same.txt", "renamed.txt", "grown.txt", "removed.txt"};
  for (const std::string& name : names) root_.write(name, "first");
  root_.write("other.txt", "other bytes");
  // Only a file unchanged for a second is kept.
  usleep(1100 * 1000);
  // The five requests are run twice so that the second round is answered from the kept copy. Both
  // rounds must give byte-identical answers, including the HTTP/1.0 close, the range and the 304.
  const std::string tag = etag_of("five.txt");
  const std::string five_answers[][2] = {
      {"GET /five.txt HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nETag: " + tag +
           "\r\nConnection: keep-alive\r\n\r\n12345"},
      {"GET /five.txt HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nETag: " + tag +
           "\r\nConnection: close\r\n\r\n12345"},
      {"HEAD /five.txt HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nETag: " + tag +
           "\r\nConnection: keep-alive\r\n\r\n"},
      {"GET /five.txt HTTP/1.1\r\nRange: bytes=1-3\r\n\r\n",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nContent-Range: bytes 1-3/5\r\n"
       "ETag: " +
           tag + "\r\nConnection: keep-alive\r\n\r\n234"},
      {"GET /five.txt HTTP/1.1\r\nIf-None-Match: " + tag + "\r\n\r\n",
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [head, answer] : five_answers) {
      run(head);
      EXPECT_EQ(conn_.output, answer) << head << " (round " << round << ")";
    }
  }

  const auto get = [this](const std::string& name) {
    run("GET /" + name + " HTTP/1.1\r\n\r\n");
    return conn_.output;
  };
  const auto ok_answer = [this](const std::string& name, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nETag: " + etag_of(name) + "\r\nConnection: keep-alive\r\n\r\n" + body;
  };
  // Each file is fetched twice so that a copy is kept before the file is changed.
  for (const std::string& name : names) {
    get(name);
    EXPECT_EQ(get(name), ok_answer(name, "first")) << name;
  }
  const std::string root = root_.path + "/";
  // same.txt keeps its size, and its access and modification times are set back to the earlier
  // values, so neither size nor time can reveal the new bytes. renamed.txt is replaced by another
  // file through rename, grown.txt changes size, and removed.txt must answer 404.
  struct Change {
    const char* name;
    const char* file;
    std::function<void()> make;
    std::string body;  // empty: no longer there
  } changes[] = {
      {"rewritten with the same size, its modification time set back", "same.txt",
       [&] {
         struct stat before;
         ASSERT_EQ(stat((root + "same.txt").c_str(), &before), 0);
         root_.write("same.txt", "again");
         // utimensat takes the access time first and the modification time second.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (root + "same.txt").c_str(), times, 0), 0);
       },
       "again"},
      {"another file renamed over it", "renamed.txt",
       [&] { ASSERT_EQ(rename((root + "other.txt").c_str(), (root + "renamed.txt").c_str()), 0); }, "other bytes"},
      {"grown", "grown.txt", [&] { root_.write("grown.txt", "first and more"); }, "first and more"},
      {"removed", "removed.txt", [&] { ASSERT_EQ(unlink((root + "removed.txt").c_str()), 0); }, ""},
  };
  for (const Change& change : changes) {
    change.make();
    EXPECT_EQ(get(change.file),
              change.body.empty() ? plain(404, "Not Found\n") : ok_answer(change.file, change.body))
        << change.name;
  }
}

TEST_F(StaticChain, RefusalsCloseTheConnection) {
  // long_body is one byte over request_body_limit, so it reaches 413 and not "body not allowed".
  // Each row must also leave read_position at the body's length, which shows that the body was
  // read off before the answer was sent.
  const std::string long_body(host_config.request_body_limit + 1, 'x');
  struct Case {
    std::string head;
    std::string body;
    std::string answer;
  } cases[] = {
      {"GET /%2e%2e HTTP/1.1\r\n\r\n", "", plain(400, "Bad Request\n")},
      {"GET /x%00 HTTP/1.1\r\n\r\n", "", plain(400, "Bad Request\n")},
      {"GET /.env HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /dir/.git/config HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /missing.html HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /clip.mp4 HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /noext HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /dir HTTP/1.1\r\n\r\n", "", plain(404, "Not Found\n")},
      {"GET /five.txt HTTP/1.1\r\nContent-Length: 1\r\n\r\n", "x", plain(400, "Request body is not allowed\n")},
      {"GET /five.txt HTTP/1.1\r\nContent-Length: 5 5\r\n\r\n", "", plain(400, "Invalid Content-Length\n")},
      // The blank behind a length is no part of it: the length is read, and refused as a static body.
      {"GET /five.txt HTTP/1.1\r\nContent-Length: 5 \r\n\r\n", "12345", plain(400, "Request body is not allowed\n")},
      {"GET /five.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "",
       plain(501, "Transfer-Encoding is not supported\n")},
      {"GET /five.txt HTTP/1.1\r\nContent-Length: " + std::to_string(long_body.size()) + "\r\n\r\n", long_body,
       plain(413, "Request body exceeds configured limit\n")},
      {"POST /five.txt HTTP/1.1\r\n\r\n", "",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\nAllow: "
       "GET,HEAD\r\nConnection: close\r\n\r\nMethod Not Allowed\n"},
      {"HEAD /five.txt HTTP/1.1\r\nContent-Length: 1\r\n\r\n", "x",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 28\r\nConnection: "
       "close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.head, c.body), CHttpHandlerResult::Close) << c.head;
    EXPECT_EQ(conn_.output, c.answer) << c.head;
    // A refused body is read off the connection before the answer.
    EXPECT_EQ(conn_.read_position, c.body.size()) << c.head;
  }
}

TEST_F(StaticChain, Http10ClosesUnlessAskedToKeep) {
  EXPECT_EQ(run("GET /five.txt HTTP/1.0\r\n\r\n"), CHttpHandlerResult::Close);
  EXPECT_NE(conn_.output.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(run("GET /five.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"), CHttpHandlerResult::KeepAlive);
  EXPECT_NE(conn_.output.find("Connection: keep-alive\r\n"), std::string::npos);
}

TEST_F(StaticChain, NameTooLongForTheSenderIsNotCutToAnotherFile) {
  // The cut name would be an existing file; the request must not reach it.
  const size_t budget = 255 - std::strlen(host_config.docroot_slash);
  // budget is the room left for a name so that docroot_slash plus the name is 255 characters.
  // prefix is exactly budget characters and is served. The longer name's first budget characters
  // are exactly prefix, so cutting that name would reach "wrong file"; it must answer 404 instead.
  std::string prefix(budget - 4, 'p');
  prefix += ".txt";
  root_.write(prefix, "wrong file");
  EXPECT_EQ(run("GET /" + prefix + " HTTP/1.1\r\n\r\n"),
            CHttpHandlerResult::KeepAlive);  // exactly 255 characters: served
  EXPECT_NE(conn_.output.find("wrong file"), std::string::npos);
  EXPECT_EQ(run("GET /" + prefix + "x.txt HTTP/1.1\r\n\r\n"), CHttpHandlerResult::Close);
  EXPECT_EQ(conn_.output, plain(404, "Not Found\n"));
}

TEST_F(StaticChain, FifoIsNotOpenedAsAFile) {
  // A named pipe with a served extension. A plain blocking open for reading would wait for a
  // writer, so the request must return at once with 404 instead.
  ASSERT_EQ(mkfifo((root_.path + "/pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(run("GET /pipe.txt HTTP/1.1\r\n\r\n"), CHttpHandlerResult::Close);  // returns at once, no writer needed
  EXPECT_EQ(conn_.output, plain(404, "Not Found\n"));
}

// A link that leads out of the root is not followed for a static file (404,
// as for a page) unless the site allows it; links inside the root always
// are, and a file once served through one is looked at again when the link
// is turned to point out.
TEST_F(StaticChain, LinksOutOfTheRootAreNotFollowedUnlessAllowed) {
  TempDir outside;
  outside.write("secret.txt", "secret");
  outside.write("folder/index.html", "outside index");
  const std::string root = root_.path + "/";
  ASSERT_EQ(symlink((outside.path + "/secret.txt").c_str(), (root + "passwd.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/folder").c_str(), (root + "linked").c_str()), 0);
  ASSERT_EQ(symlink("five.txt", (root + "inside.txt").c_str()), 0);
  ASSERT_EQ(symlink(root_.path.c_str(), (root + "dir/back").c_str()), 0);  // absolute, into the root
  ASSERT_EQ(symlink("passwd.txt", (root + "chain.txt").c_str()), 0);       // inside, then out
  ASSERT_EQ(symlink("../..", (root + "dir/up").c_str()), 0);               // the root's parent
  // The last component of each temporary folder's path is used to walk from dir/up, the root's
  // parent, into either folder. The outside case therefore relies on both TempDir folders sharing
  // that parent.
  const std::string outside_name = outside.path.substr(outside.path.rfind('/') + 1);
  const std::string root_name = root_.path.substr(root_.path.rfind('/') + 1);
  struct Case {
    const char* name;
    std::string target;
    const char* body_when_refused;  // null: served either way
    const char* body;
  } cases[] = {
      {"file_linked_from_outside", "/passwd.txt", "Not Found\n", "secret"},
      {"folder_linked_from_outside", "/linked/", "Not Found\n", "outside index"},
      {"link_inside_then_out", "/chain.txt", "Not Found\n", "secret"},
      {"out_through_the_roots_parent", "/dir/up/" + outside_name + "/secret.txt", "Not Found\n", "secret"},
      {"back_in_through_the_roots_parent", "/dir/up/" + root_name + "/five.txt", nullptr, "12345"},
      {"link_inside_the_root", "/inside.txt", nullptr, "12345"},
      {"absolute_link_into_the_root", "/dir/back/six.txt", nullptr, "abcdef"},
  };
  // Every case runs with outside links refused and then allowed, each twice, so that an answer
  // from a kept file must follow the same rule. set_static_outside_links sets a global, which is
  // reset to false afterwards.
  for (bool allowed : {false, true}) {
    set_static_outside_links(allowed);
    for (const Case& c : cases) {
      for (int round = 0; round < 2; ++round) {  // the second may come from the thread's kept files
        run("GET " + c.target + " HTTP/1.1\r\n\r\n");
        const bool refused = !allowed && c.body_when_refused;
        if (refused)
          EXPECT_EQ(conn_.output, plain(404, c.body_when_refused)) << c.name;
        else
          EXPECT_TRUE(conn_.output.starts_with("HTTP/1.1 200 OK") && conn_.output.ends_with(c.body))
              << c.name << (allowed ? " (allowed)" : "") << "\n"
              << conn_.output;
      }
    }
  }
  set_static_outside_links(false);

  // Served through a link inside the root, then the link is turned outward.
  ASSERT_EQ(symlink("six.txt", (root + "moving.txt").c_str()), 0);
  // Two requests let a copy be kept through the inside link. When the link is then replaced by one
  // pointing outside, the next request must answer 404 rather than the kept bytes.
  for (int round = 0; round < 2; ++round) {
    run("GET /moving.txt HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(conn_.output.ends_with("abcdef")) << conn_.output;
  }
  ASSERT_EQ(unlink((root + "moving.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/secret.txt").c_str(), (root + "moving.txt").c_str()), 0);
  run("GET /moving.txt HTTP/1.1\r\n\r\n");
  EXPECT_EQ(conn_.output, plain(404, "Not Found\n"));
}

// capture takes the static step's place, so the test sees what handle_path hands on. url_path
// gains the default file and decodes escapes such as %41%42 into AB, but keeps %20. file_path is
// relative and fully decoded. request_path is the canonical requested path, without the default
// file.
TEST_F(StaticChain, PathStepGivesCanonicalPaths) {
  struct Seen {
    std::string url_path, file_path, request_path;
  };
  // seen and capture are static because a lambda that converts to a handler function pointer
  // cannot capture, and capture must outlive each run.
  static Seen seen;
  static CHttpHandler capture{[](CHttpHandler*, CContext* context) -> CHttpHandlerResult {
                                seen.url_path = context->url_path;
                                seen.file_path = context->file_path;
                                seen.request_path = request_state(context)->request_path;
                                return CHttpHandlerResult::Close;
                              },
                              nullptr};
  path_chain_.next = &capture;
  struct Case {
    const char* target;
    Seen expected;
  } cases[] = {
      {"/", {"/index.html", "index.html", "/"}},
      {"/a%20b/", {"/a%20b/index.html", "a b/index.html", "/a%20b/"}},
      {"/x/./y", {"/x/y", "x/y", "/x/y"}},
      {"/%41%42.txt", {"/AB.txt", "AB.txt", "/AB.txt"}},
  };
  for (const Case& c : cases) {
    run(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(seen.url_path, c.expected.url_path) << c.target;
    EXPECT_EQ(seen.file_path, c.expected.file_path) << c.target;
    EXPECT_EQ(seen.request_path, c.expected.request_path) << c.target;
  }
}

}  // namespace
