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

  // Parses `head` like a connection thread; false when the head is refused.
  bool load(const std::string& head, const std::string& body = "") {
    CHttpRequest_reset(&request);
    std::memcpy(request.buffer, head.data(), head.size());
    if (CHttpRequest_parse_simple(&request, static_cast<int>(head.size())) < 0) return false;
    CHttpQuery_reset(&query);
    if (CHttpQuery_parse_simple(&query, request.target) < 0) return false;
    input = body;
    read_position = 0;
    output.clear();
    send_flags.clear();
    context = CContext{};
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
