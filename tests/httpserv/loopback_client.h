// A client of a test server on loopback: connects (with a 5 s read timeout,
// so every read in a test is bounded), sends and reads answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace loopback_client {

// A connected socket; a small receive window makes a large answer stall.
inline int connect_to(uint16_t port, bool small_window = false) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (small_window) {
    const int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

inline void send_text(int fd, const std::string& text) {
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads until the peer closes, `expected` bytes arrived or a read fails.
inline std::string read_answer(int fd, size_t expected = SIZE_MAX) {
  std::string got;
  char buffer[65536];
  while (got.size() < expected) {
    const size_t want = std::min(sizeof buffer, expected - got.size());
    const ssize_t n = recv(fd, buffer, want, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace loopback_client
