// The request-body readers: multipart bodies (normal parts, and one part made
// of near-misses of the delimiter, whose time must stay linear) and JSON
// bodies (flat, and nested 500 levels), the JSON reader side by side with the
// engine's own JSON reader on the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/builtins/json.h"
#include "objects/json_body.h"
#include "objects/multipart_form_data.h"

namespace {

using namespace ombrisa;

constexpr const char* kBoundary = "----HalvernFormBoundary7MA4YWxkTrZu0gW";
// The content type carries the bare boundary, while the body's delimiters put "--" in front of it.
const std::string kType = std::string("multipart/form-data; boundary=") + kBoundary;

// The header block ends with an empty line (CRLF CRLF), after which the part's content starts.
std::string part_head(int i) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) +
         "\"; filename=\"f" + std::to_string(i) + ".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// The CRLF before "--" belongs to the final delimiter, so the last part's content ends just before
// it.
std::string closing() { return std::string("\r\n--") + kBoundary + "--\r\n"; }

// About 1 MB in ten parts of mixed bytes.
const std::string& normal_body() {
  // The lambda runs once, on the first call; the body is then shared by every later call.
  static const std::string body = [] {
    std::string b;
    uint32_t x = 12345;
    for (int i = 0; i < 10; ++i) {
      // Between parts a CRLF comes before the next head, so that head's "--" line forms a full
      // delimiter and the earlier content ends before it.
      if (i) b += "\r\n";
      b += part_head(i);
      for (int k = 0; k < 100 * 1024; ++k) {
        // A 32-bit linear congruential step from a fixed seed, so the body is the same on every
        // run; its top byte is used because the low bits of such a generator repeat in short
        // cycles.
        x = x * 1103515245u + 12345u;
        b += static_cast<char>(x >> 24);
      }
    }
    return b + closing();
  }();
  return body;
}

// One part whose content is "\r\n--" repeated: a delimiter near-miss every
// four bytes.
std::string near_miss_body(size_t bytes) {
  // Everything after the head is content made of "\r\n--" repeats. Each of them starts like a
  // delimiter but never continues into the boundary text.
  std::string b = part_head(0);
  while (b.size() < bytes) b += "\r\n--";
  // The body passes the requested size by less than four bytes of content, plus the closing
  // delimiter: 1 << 20 gives just over 1,048,576.
  return b + closing();
}

void run_multipart(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    MultipartFormData data;
    std::string error;
    // The parser fills a new MultipartFormData and error string each round; a non-empty error
    // skips the benchmark with its text.
    benchmark::DoNotOptimize(parse_multipart_form_data("POST", kType, body, data, error));
    if (!error.empty()) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_MultipartTenParts1MB(benchmark::State& state) { run_multipart(state, normal_body()); }
BENCHMARK(BM_MultipartTenParts1MB);

void BM_MultipartNearMisses(benchmark::State& state) {
  // Both bodies are built once; Arg 1 picks the 1 MiB body and 2 the 2 MiB one, so equal time per
  // byte across the two shows linear scanning.
  static const std::string one = near_miss_body(1 << 20), two = near_miss_body(2 << 20);
  run_multipart(state, state.range(0) == 1 ? one : two);
}
BENCHMARK(BM_MultipartNearMisses)->Arg(1)->Arg(2)->ArgName("MB");

std::string member(int i) {
  // Three members per call; for i = 1 it gives "name1":"some text value 1","n1":7919.25,"b1":true.
  return "\"name" + std::to_string(i) + "\":\"some text value " + std::to_string(i) + "\",\"n" + std::to_string(i) +
         "\":" + std::to_string(i * 7919) + ".25,\"b" + std::to_string(i) + "\":true";
}

// About 200 KB of members in one object.
const std::string& flat_json() {
  static const std::string text = [] {
    std::string t = "{";
    // Members are added until the text reaches 200 * 1024 = 204,800 characters, and the last one
    // may push it past that.
    for (int i = 0; t.size() < 200 * 1024; ++i) {
      if (i) t += ',';
      t += member(i);
    }
    return t + "}";
  }();
  return text;
}

// About 200 KB spread over 500 nested levels.
const std::string& nested_json() {
  static const std::string text = [] {
    std::string t;
    int m = 0;
    for (int level = 0; level < 500; ++level) {
      t += "{";
      // Five members per level, each with a trailing comma, then a "child" key whose value is the
      // next level's object.
      for (int k = 0; k < 5; ++k) t += member(m++) + ",";
      t += "\"child\":";
    }
    // The innermost child is null, and 500 closing braces follow to close every level opened
    // above.
    t += "null";
    for (int level = 0; level < 500; ++level) t += "}";
    return t;
  }();
  return text;
}

void run_json(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    JsonNode root;
    std::string error;
    benchmark::DoNotOptimize(read_json_body("application/json", text, root, error));
    if (!error.empty()) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void run_engine_json(benchmark::State& state, const std::string& text) {
  // Each char is widened on its own, which gives the same characters only because the generated
  // texts are ASCII.
  const std::wstring wide(text.begin(), text.end());  // ASCII
  for (auto _ : state) {
    JSONObject* o = new JSONObject();
    benchmark::DoNotOptimize(json_object_from_text(o, wide.c_str()));
    o->Release();
  }
  // Both readers count the narrow text's size, so their byte rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Each body reader and the engine reader are paired on the same cached text, flat and nested.
void BM_JsonBodyFlat200KB(benchmark::State& state) { run_json(state, flat_json()); }
void BM_EngineJsonFlat200KB(benchmark::State& state) { run_engine_json(state, flat_json()); }
void BM_JsonBodyNested500(benchmark::State& state) { run_json(state, nested_json()); }
void BM_EngineJsonNested500(benchmark::State& state) { run_engine_json(state, nested_json()); }
BENCHMARK(BM_JsonBodyFlat200KB);
BENCHMARK(BM_EngineJsonFlat200KB);
BENCHMARK(BM_JsonBodyNested500);
BENCHMARK(BM_EngineJsonNested500);

}  // namespace
