// Request paths made safe: percent-decoded segment by segment, with ".",
// "..", hidden names and bytes no file name should hold refused.
#include <cstring>

#include "httpserv/httpserv.h"

namespace {

// Maps one hex digit of either case to 0–15, or -1 for any other byte, which decode_segment takes
// as a refusal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stores the refusal only when the caller passed somewhere to put it, and gives the null result
// every refusal returns.
char* fail(CHttpPathRefusal* error, CHttpPathRefusal code) {
  if (error) *error = code;
  return nullptr;
}

// Decodes one segment [begin, end) into scratch; -1 when it is not acceptable.
int decode_segment(const char* begin, const char* end, char* scratch, int limit) {
  int n = 0;
  for (const char* p = begin; p < end; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (*p == '%') {
      // A "%" needs two more bytes inside this segment, so "a%4" is refused rather than read past
      // the segment's end.
      if (end - p < 3) return -1;
      const int hi = hex_value(p[1]);
      const int lo = hex_value(p[2]);
      if (hi < 0 || lo < 0) return -1;
      byte = static_cast<unsigned char>(hi * 16 + lo);
      p += 2;
    }
    // Checked after decoding, so "%2F" cannot put a separator inside one segment, nor "%00" cut
    // the name short.
    if (byte < 0x20 || byte == 0x7F || byte == '/') return -1;
    if (n + 1 >= limit) return -1;  // a decoded segment must stay below the capacity
    scratch[n++] = static_cast<char>(byte);
  }
  scratch[n] = 0;
  return n;
}

}  // namespace

// Builds the relative path in dest one segment at a time, and dest itself is the stack that ".."
// pops: "a/b/../c/" gives "a/c/".
char* CHttpServ_normalize_path(char* dest, int capacity, const char* path, CHttpPathRefusal* error) {
  if (error) *error = CHttpPathRefusal::None;
  if (capacity < 1 || !dest || !path || path[0] == '/') return fail(error, CHttpPathRefusal::Invalid);
  // Segments come from a request head, so they never decode to more than its size.
  char scratch[CHTTP_BUFSIZE + 1];
  // Segments decode into scratch, so the smaller of the two sizes bounds each one.
  const int limit = capacity < static_cast<int>(sizeof scratch) ? capacity : static_cast<int>(sizeof scratch);
  int out = 0;
  int depth = 0;
  bool trailing = false;
  dest[0] = 0;

  const char* p = path;
  while (*p) {
    const char* seg = p;
    while (*p && *p != '/') ++p;
    const char* seg_end = p;
    if (*p == '/') ++p;
    // Empty segments, as in "a//b", are dropped.
    if (seg == seg_end) continue;
    const bool last = (*p == 0);

    const int n = decode_segment(seg, seg_end, scratch, limit);
    if (n < 0) return fail(error, CHttpPathRefusal::Invalid);
    if (n == 1 && scratch[0] == '.') {
      if (last) trailing = true;
      continue;
    }
    if (n == 2 && scratch[0] == '.' && scratch[1] == '.') {
      // A ".." with nothing left to pop would climb above the root.
      if (out == 0) return fail(error, CHttpPathRefusal::Invalid);
      char* slash = std::strrchr(dest, '/');
      // Without a "/" the only kept segment goes, and dest becomes empty.
      out = slash ? static_cast<int>(slash - dest) : 0;
      dest[out] = 0;
      if (depth > 0) --depth;
      if (last) trailing = true;
      continue;
    }
    // Only a top-level ".well-known" is let through; "a/.well-known" is refused as hidden.
    if (scratch[0] == '.' && !(depth == 0 && std::strcmp(scratch, ".well-known") == 0))
      return fail(error, CHttpPathRefusal::Hidden);
    if (out > 0) {
      if (out >= capacity - 1) return fail(error, CHttpPathRefusal::Invalid);
      dest[out++] = '/';
    }
    if (out + n + 1 > capacity) return fail(error, CHttpPathRefusal::Invalid);
    std::memcpy(dest + out, scratch, static_cast<size_t>(n) + 1);
    out += n;
    ++depth;
    trailing = false;
  }
  const size_t path_length = std::strlen(path);
  // The trailing "/" is kept unless nothing is left, so "./" gives an empty path.
  if ((trailing || (path_length > 0 && path[path_length - 1] == '/')) && out > 0) {
    if (out >= capacity - 1) return fail(error, CHttpPathRefusal::Invalid);
    dest[out++] = '/';
    dest[out] = 0;
  }
  return dest;
}

// The same normalization, without reporting which refusal applied.
char* CHttpServ_normalize_path_simple(char* dest, int capacity, const char* path) {
  return CHttpServ_normalize_path(dest, capacity, path, nullptr);
}
