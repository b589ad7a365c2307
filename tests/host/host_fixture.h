// Helpers for driving the host's handlers without sockets.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httpserv/httpserv.h"

namespace host_test {

// A context whose send collects the answer and whose recv serves `input`.
struct FakeConnection {
  std::string output;
  std::vector<int> send_flags;  // of each send, in order
  std::string input;
  size_t read_position = 0;
  // Whether the requests loaded next stand for pages: the server checks a
  // page's body against the page body limit and reads it before the
  // handlers run; any other request's body it leaves unread.
  bool pages = false;
  unsigned long long page_body_limit = 0;
  std::string body;  // a page's body as the server read it
  CHttpRequest request;
  CHttpQuery query;
  CContext context{};

  static long send_fn(void* io, const void* bytes, size_t length, int flags) {
    static_cast<FakeConnection*>(io)->output.append(static_cast<const char*>(bytes), length);
    static_cast<FakeConnection*>(io)->send_flags.push_back(flags);
    return static_cast<long>(length);
  }
  static long recv_fn(void* io, void* buffer, size_t length, int) {
    FakeConnection* self = static_cast<FakeConnection*>(io);
    const size_t n = std::min(length, self->input.size() - self->read_position);
    std::memcpy(buffer, self->input.data() + self->read_position, n);
    self->read_position += n;
    return static_cast<long>(n);
  }

  // Parses `head` like a connection thread and hands the handlers its body
  // as the server does; false when the head is refused. A page's body that
  // `sent` does not hold whole is left unread.
  bool load(const std::string& head, const std::string& sent = "") {
    CHttpRequest_reset(&request);
    std::memcpy(request.buffer, head.data(), head.size());
    if (CHttpRequest_parse_simple(&request, static_cast<int>(head.size())) < 0) return false;
    CHttpQuery_reset(&query);
    if (CHttpQuery_parse_simple(&query, request.target) < 0) return false;
    input = sent;
    read_position = 0;
    output.clear();
    send_flags.clear();
    context = CContext{};
    unsigned long long declared = 0;
    context.body_state = CHttpRequest_body(&request, pages ? page_body_limit : ~0ULL, &declared);
    context.body_length = declared;
    if (pages && context.body_state == CHttpBody::Unread && sent.size() >= declared) {
      body.assign(sent, 0, static_cast<size_t>(declared));
      context.body = body.c_str();
      context.body_state = CHttpBody::Read;
      input.erase(0, static_cast<size_t>(declared));
    }
    context.io = this;
    context.send = send_fn;
    context.recv = recv_fn;
    context.peer.sin_family = AF_INET;
    context.peer.sin_addr.s_addr = htonl(0x7F000001);
    context.request = &request;
    context.query = &query;
    context.socket = -1;
    return true;
  }
};

// A temporary folder removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/halv_host_test_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& content) const {
    const std::string full = path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    FILE* f = std::fopen(full.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
};

}  // namespace host_test
