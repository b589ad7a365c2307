// GUID text in both directions and fresh GUIDs.
#include <pthread.h>
#include <sys/random.h>

#include "com/src/guid_text.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "kel.h"

namespace kel {

// Digit by digit: the pool key of every page run and the library name of
// every object made by class hold one, and swprintf took thousands of
// instructions for it.
void write_guid_text(const GUID& guid, wchar_t* out, bool upper) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  auto put = [&out, digits](uint64_t value, int count) {
    for (int shift = (count - 1) * 4; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
  };
  *out++ = L'{';
  put(guid.Data1, 8);
  *out++ = L'-';
  put(guid.Data2, 4);
  *out++ = L'-';
  put(guid.Data3, 4);
  *out++ = L'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = L'-';
    put(guid.Data4[i], 2);
  }
  *out++ = L'}';
  *out = L'\0';
}

namespace {

// Bumped in a forked child, so that it never hands out the bytes its parent
// drew before the fork.
std::atomic<unsigned> fork_generation{0};

void note_fork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Random bytes from the kernel's cryptographic source, drawn a batch at a
// time per thread: a fresh GUID per cookieless request would otherwise cost a
// system call (and libuuid re-seeded a generator it does not need) each time.
class RandomBatch {
public:
  bool take(void* out, size_t n) {
    const unsigned generation = fork_generation.load(std::memory_order_relaxed);
    if (generation != generation_) {
      generation_ = generation;
      used_ = sizeof bytes_;
    }
    if (n > sizeof bytes_) return false;
    if (sizeof bytes_ - used_ < n && !refill()) return false;
    std::memcpy(out, bytes_ + used_, n);
    // Bytes handed out are not kept where a later read of this memory could find them.
    std::memset(bytes_ + used_, 0, n);
    used_ += n;
    return true;
  }

private:
  bool refill() {
    size_t have = 0;
    while (have < sizeof bytes_) {
      const ssize_t got = ::getrandom(bytes_ + have, sizeof bytes_ - have, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      have += static_cast<size_t>(got);
    }
    used_ = 0;
    return true;
  }

  unsigned char bytes_[256];
  size_t used_ = sizeof bytes_;
  unsigned generation_ = 0;
};

bool random_bytes(void* out, size_t n) {
  static const bool fork_hook = pthread_atfork(nullptr, nullptr, note_fork) == 0;
  (void)fork_hook;
  thread_local RandomBatch batch;
  return batch.take(out, n);
}

}  // namespace

}  // namespace kel

extern "C" {

int StringFromGUID2(const GUID* guid, wchar_t* buffer, int size) {
  // A text that does not fit is not written.
  if (!guid || !buffer || size < kel::kGuidTextChars) return 0;
  kel::write_guid_text(*guid, buffer, false);
  return kel::kGuidTextChars;
}

HRESULT CLSIDFromString(const wchar_t* text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  if (!text || !*text) return CO_E_CLASSSTRING;
  unsigned int f[11];
  const wchar_t* format = text[0] == L'{' ? L"{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}"
                                          : L"%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x";
  int read = std::swscanf(text, format, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9],
                          &f[10]);
  if (read < 11) return CO_E_CLASSSTRING;
  out->Data1 = f[0];
  out->Data2 = static_cast<uint16_t>(f[1]);
  out->Data3 = static_cast<uint16_t>(f[2]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(f[3 + i]);
  return S_OK;
}

HRESULT IIDFromString(const wchar_t* text, IID* out) { return CLSIDFromString(text, out); }

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_INVALIDARG;
  // Session identifiers and keys come from here: random, never time-based.
  unsigned char bytes[sizeof(GUID)];
  if (!kel::random_bytes(bytes, sizeof bytes)) return E_FAIL;
  // A version 4 (random) GUID of the RFC variant, as before.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::memcpy(out, bytes, sizeof(GUID));
  return S_OK;
}

}  // extern "C"
