// The Utility component's digests and Base64 over 1 MB through its vtable,
// next to OpenSSL's, and the cost of creating and releasing a Utility through
// its pooled factory next to new/delete of an object of the same size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <thread>
#include <vector>

#include "components/plix/classes.h"

// Called directly, without CoCreateInstance, to get the Utility class factory.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace {

// Every benchmark here reports iterations × 1,048,576 bytes through SetBytesProcessed.
constexpr size_t kSize = 1 << 20;

// The fixed seed 1 gives the same bytes in every run and every benchmark, so the Utility and
// OpenSSL results hash and encode identical input.
_variant_t megabyte() {
  _variant_t v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, kSize);
  std::mt19937 random(1);
  // Writing through pvData directly works because the vector was just created with kSize one-byte
  // elements.
  auto* p = static_cast<uint8_t*>(v.parray->pvData);
  for (size_t i = 0; i < kSize; ++i) p[i] = static_cast<uint8_t>(random());
  return v;
}

// The caller must Release the returned IUtility. The factory reference is dropped as soon as the
// instance exists.
plix::IUtility* utility() {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&plix::CLSID_Utility, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  plix::IUtility* u = nullptr;
  factory->CreateInstance(nullptr, plix::IID_IUtility, reinterpret_cast<void**>(&u));
  factory->Release();
  return u;
}

// Each call goes through the interface's vtable, as a client's would. The result BSTR is freed
// inside the loop, so the free is timed too.
template <class Member>
void through_vtable(benchmark::State& state, Member member) {
  _variant_t data = megabyte();
  plix::IUtility* u = utility();
  for (auto _ : state) {
    BSTR out = nullptr;
    (u->*member)(&data, 0, &out);
    SysFreeString(out);
  }
  u->Release();
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Plix_MD5(benchmark::State& s) { through_vtable(s, &plix::IUtility::MD5); }
void BM_Plix_SHA1(benchmark::State& s) { through_vtable(s, &plix::IUtility::SHA1); }
void BM_Plix_Base64Encode(benchmark::State& s) { through_vtable(s, &plix::IUtility::Base64Encode); }
BENCHMARK(BM_Plix_MD5);
BENCHMARK(BM_Plix_SHA1);
BENCHMARK(BM_Plix_Base64Encode);

void BM_Plix_Base64Decode(benchmark::State& state) {
  _variant_t data = megabyte();
  plix::IUtility* u = utility();
  BSTR encoded = nullptr;
  u->Base64Encode(&data, 0, &encoded);
  for (auto _ : state) {
    _variant_t out;
    // out is a new _variant_t each round, so its result is cleared when the round's scope ends.
    u->Base64Decode(encoded, -2, &out);
  }
  SysFreeString(encoded);
  u->Release();
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Plix_Base64Decode);

void openssl_digest(benchmark::State& state, const EVP_MD* md) {
  _variant_t data = megabyte();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  for (auto _ : state) EVP_Digest(data.parray->pvData, kSize, out, &size, md, nullptr);
  state.SetBytesProcessed(state.iterations() * kSize);
}
void BM_OpenSsl_MD5(benchmark::State& s) { openssl_digest(s, EVP_md5()); }
void BM_OpenSsl_SHA1(benchmark::State& s) { openssl_digest(s, EVP_sha1()); }
BENCHMARK(BM_OpenSsl_MD5);
BENCHMARK(BM_OpenSsl_SHA1);

void BM_OpenSsl_EncodeBlock(benchmark::State& state) {
  _variant_t data = megabyte();
  // 1,048,576 bytes make 349,526 groups of four characters, which is 1,398,104 characters plus a
  // NUL; kSize / 3 * 4 + 8 gives 1,398,108.
  std::vector<unsigned char> out(kSize / 3 * 4 + 8);
  for (auto _ : state) EVP_EncodeBlock(out.data(), static_cast<unsigned char*>(data.parray->pvData), kSize);
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_OpenSsl_EncodeBlock);

void BM_OpenSsl_DecodeBlock(benchmark::State& state) {
  _variant_t data = megabyte();
  // DecodeBlock counts 3 bytes for every group, padding included, which is 1,048,578 bytes here,
  // hence the slack above kSize.
  std::vector<unsigned char> encoded(kSize / 3 * 4 + 8), out(kSize + 8);
  int length = EVP_EncodeBlock(encoded.data(), static_cast<unsigned char*>(data.parray->pvData), kSize);
  for (auto _ : state) EVP_DecodeBlock(out.data(), encoded.data(), length);
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_OpenSsl_DecodeBlock);

void BM_Plix_CreateRelease(benchmark::State& state) {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&plix::CLSID_Utility, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  for (auto _ : state) {
    IUnknown* u = nullptr;
    factory->CreateInstance(nullptr, plix::IID_IUtility, reinterpret_cast<void**>(&u));
    u->Release();
  }
  factory->Release();
}
// Runs once on one thread and once on four threads, and the four threads share one factory.
BENCHMARK(BM_Plix_CreateRelease)->Threads(1)->Threads(4);

void BM_NewDelete_SameSize(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = new plix::UtilityObject();
    // Keeps the allocation from being optimised away, so new and delete are really timed.
    benchmark::DoNotOptimize(p);
    delete p;
  }
}
BENCHMARK(BM_NewDelete_SameSize)->Threads(1)->Threads(4);

}  // namespace
