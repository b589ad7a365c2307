// The per-request parsing work of a connection thread: request head, query
// items and path normalisation, each in place on a fixed buffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "httpserv/httpserv.h"

namespace {

const char kHead[] =
    "GET /static/css/site.css?v=3&lang=en HTTP/1.1\r\nHost: 127.0.0.1:5005\r\nUser-Agent: Mozilla/5.0 (X11; Linux "
    "x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36\r\nAccept: text/css,*/*;q=0.1\r\n"
    "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\nCookie: OMBRISASESSIONID="
    "0123456789ABCDEF0123456789ABCDEF\r\nIf-None-Match: \"51248e:13c:6b1da3d0\"\r\nConnection: keep-alive\r\n\r\n";

// The request is static, so one object serves the whole run and is reset at the top of each round
// instead of being constructed; the query gets the same reset before its parse.
void BM_RequestHeadAndQuery(benchmark::State& state) {
  static CHttpRequest request;
  CHttpQuery query;
  // The length leaves out the literal's terminating NUL, so the parser sees exactly the head,
  // ending in its blank line.
  const int length = static_cast<int>(sizeof kHead - 1);
  for (auto _ : state) {
    CHttpRequest_reset(&request);
    // The parsers work in place on this buffer, so each round starts from a fresh copy of the
    // unparsed head.
    std::memcpy(request.buffer, kHead, sizeof kHead - 1);
    CHttpHeadRefusal refusal = CHttpHeadRefusal::None;
    benchmark::DoNotOptimize(CHttpRequest_parse(&request, length, &refusal));
    CHttpQuery_reset(&query);
    CHttpQueryResult query_result = CHttpQueryResult::Parsed;
    // The query is read from request.target, so it relies on the head parse of the same round
    // having set that field.
    benchmark::DoNotOptimize(CHttpQuery_parse(&query, request.target, &query_result));
    benchmark::DoNotOptimize(CHttpRequest_header(&request, "Connection"));
  }
  // The byte rate counts only the head's length, although the round also covers the query parse
  // and a header look-up.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_RequestHeadAndQuery);

void BM_NormalizePath(benchmark::State& state) {
  char out[1024];
  for (auto _ : state) {
    // The path mixes a "." segment, a ".." that steps back into the same folder, and a percent
    // escape.
    benchmark::DoNotOptimize(
        CHttpServ_normalize_path(out, sizeof out, "static/./css/../css/site%20main.css", nullptr));
  }
}
BENCHMARK(BM_NormalizePath);

}  // namespace
