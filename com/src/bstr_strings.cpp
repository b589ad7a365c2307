// BSTR allocation and measurement, and the exported constructors of the two
// string wrappers.
#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "kel.h"

using kel::kBstrHeader;

#if defined(__SANITIZE_ADDRESS__)
#define HALV_BSTR_SPARES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALV_BSTR_SPARES 0
#endif
#endif
#ifndef HALV_BSTR_SPARES
#define HALV_BSTR_SPARES 1
#endif

namespace {

#if HALV_BSTR_SPARES
// Blocks of up to 256 bytes, in classes of 16: class c holds blocks with
// room for at least (c + 1) * 16 bytes. A kept block links to the next by
// its first word. The bounds keep what a thread holds small: a thousand
// names of a page, a few hundred kilobytes at most.
constexpr size_t kSpareGrain = kel::kBstrBlockGrain;
constexpr size_t kSpareClasses = kel::kBstrKeptBytes / kel::kBstrBlockGrain;
constexpr uint32_t kSparesPerClass = 1024;
constexpr size_t kSpareBytes = size_t(256) << 10;

// Trivially destructible, so that it stays readable while the thread's other
// objects are destroyed; the drain below empties and closes it then.
struct SpareBlocks {
  void* head[kSpareClasses];
  uint32_t count[kSpareClasses];
  size_t bytes;
  bool armed;
  bool closed;
};

thread_local SpareBlocks spares;

void drain_spares() noexcept {
  spares.closed = true;
  for (size_t c = 0; c < kSpareClasses; ++c) {
    while (void* block = spares.head[c]) {
      spares.head[c] = *static_cast<void**>(block);
      std::free(block);
    }
    spares.count[c] = 0;
  }
  spares.bytes = 0;
}

struct SpareDrain {
  bool registered = false;
  ~SpareDrain() { drain_spares(); }
};

thread_local SpareDrain spare_drain;
#endif

// A block the allocator refused after it was charged: the charge goes back.
// Out of line, so that the taking of a block keeps no registers for it.
[[gnu::cold, gnu::noinline]] void* refused_block(size_t charged) noexcept {
  kel::run_memory_give(charged);
  return nullptr;
}

}  // namespace

void* kel::bstr_block_take(size_t bytes) noexcept {
  // Charged as its free will give it back: the class of its bytes.
  const size_t charged = bstr_block_bytes(bytes);
  if (!run_memory_charge(charged)) return nullptr;
#if HALV_BSTR_SPARES
  if (bytes <= kSpareGrain * kSpareClasses) {
    const size_t c = (bytes + kSpareGrain - 1) / kSpareGrain - 1;
    if (void* block = spares.head[c]) {
      spares.head[c] = *static_cast<void**>(block);
      --spares.count[c];
      spares.bytes -= (c + 1) * kSpareGrain;
      return block;
    }
    // Whole classes, so that the block serves any text of its class again.
    void* block = std::malloc((c + 1) * kSpareGrain);
    return block ? block : refused_block(charged);
  }
#endif
  void* block = std::malloc(bytes);
  return block ? block : refused_block(charged);
}

void kel::bstr_block_give(void* block) noexcept {
  const uint64_t field = *static_cast<const uint64_t*>(block);
  const size_t charged = bstr_charged_bytes(field);
  run_memory_give(charged);
#if HALV_BSTR_SPARES
  if (!spares.closed) {
    // The length field tells the block's size without asking the allocator:
    // a block with a room field has exactly that size, and any other text
    // block holds at least the whole class of its text's bytes (see
    // bstr_block_take, SysAllocStringLen and bstr_reserve). Byte strings are
    // made to their exact size and are measured. A block much larger than
    // its class (a grown text) would hold memory no short text needs: it
    // goes back to the allocator.
    const size_t room = (field & (kBstrRoomMask | kBstrByteMark)) == kBstrByteMark ? malloc_usable_size(block)
                                                                                   : charged;
    if (room >= kSpareGrain && room < (kSpareClasses + 1) * kSpareGrain) {
      const size_t c = std::min(room / kSpareGrain, kSpareClasses) - 1;
      const size_t size = (c + 1) * kSpareGrain;
      if (spares.count[c] < kSparesPerClass && spares.bytes + size <= kSpareBytes) {
        if (!spares.armed) {
          // The first use registers the drain at this thread's end.
          spares.armed = true;
          spare_drain.registered = true;
        }
        *static_cast<void**>(block) = spares.head[c];
        spares.head[c] = block;
        ++spares.count[c];
        spares.bytes += size;
        return;
      }
    }
  }
#endif
  std::free(block);
}

extern "C" BSTR SysAllocString(const wchar_t* text) {
  if (!text) return nullptr;
  return kel::bstr_from_chars(text, std::wcslen(text));
}

namespace {

// From this size on, a cleared block is cleared by the kernel, page by page,
// as its owner first touches it.
constexpr size_t kLazyClearBytes = size_t(1) << 20;

// `size` bytes, all zero. A large block's whole pages are handed back to the
// kernel (MADV_DONTNEED on private anonymous memory, which is what heaps are
// made of, reads back as zero pages): a caller filling a huge text pays for
// the memory once, as it fills, in slices it can stop between. An allocator
// that reuses a freed huge block would otherwise clear all of it at once here.
void* cleared_block(size_t size) {
  if (size < kLazyClearBytes) return std::calloc(1, size);
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) return nullptr;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  char* first = reinterpret_cast<char*>(begin);
  char* last = reinterpret_cast<char*>(end);
  if (madvise(first, end - begin, MADV_DONTNEED) != 0) {
    std::memset(block, 0, size);
    return block;
  }
  std::memset(block, 0, static_cast<size_t>(first - block));
  std::memset(last, 0, static_cast<size_t>(block + size - last));
  return block;
}

}  // namespace

extern "C" {

// The commonest maker of texts: the block is taken in line.
[[gnu::flatten]] BSTR SysAllocStringLen(const wchar_t* text, unsigned int count) {
  if (text) return kel::bstr_from_chars(text, count);
  // The characters are the caller's to fill; they start cleared so that stale
  // heap contents never reach a reader.
  // A short block is a whole class of kept blocks, as bstr_block_take makes
  // them: its free files it by its text's length.
  const size_t bytes = kel::bstr_block_bytes(kBstrHeader + sizeof(wchar_t) * (size_t(count) + 1));
  if (!kel::run_memory_charge(bytes)) return nullptr;
  void* block = cleared_block(bytes);
  if (!block) {
    kel::run_memory_give(bytes);
    return nullptr;
  }
  *static_cast<uint64_t*>(block) = count;
  return reinterpret_cast<BSTR>(static_cast<char*>(block) + kBstrHeader);
}

BSTR SysAllocStringByteLen(const char* bytes, unsigned int count) {
  // A byte string has no terminator of its own, but readers that measure with
  // wcslen must stop inside the block: the bytes are followed by zero padding
  // to the next character and one NUL character that the length field does
  // not count. The mark in the length field tells copies to copy bytes.
  size_t padded = (static_cast<size_t>(count) + 3) & ~static_cast<size_t>(3);
  const size_t size = kBstrHeader + padded + sizeof(wchar_t);
  if (!kel::run_memory_charge(size)) return nullptr;
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) {
    kel::run_memory_give(size);
    return nullptr;
  }
  *reinterpret_cast<uint64_t*>(block) = count | kel::kBstrByteMark;
  char* data = block + kBstrHeader;
  if (bytes) {
    std::memcpy(data, bytes, count);
  } else {
    std::memset(data, 0, count);
  }
  std::memset(data + count, 0, padded - count + sizeof(wchar_t));
  return reinterpret_cast<BSTR>(data);
}

void SysFreeString(BSTR text) { kel::bstr_free(text); }

BSTR SysHoldString(BSTR text) {
  if (!text) return nullptr;
  uint64_t* field = kel::bstr_header(text);
  if ((*field & kel::kBstrByteMark) || (*field & kel::kBstrShareMask) == kel::kBstrShareMask) return nullptr;
  *field += kel::kBstrShareUnit;
  return text;
}

BSTR SysJoinStrings(BSTR* texts, unsigned int count, uint32_t release) {
  // Each length read once: a chain's pieces are few and short. A byte
  // string joins as the characters a text reader takes from it.
  constexpr unsigned int kKept = 32;
  uint32_t lengths[kKept];
  size_t total = 0;
  const unsigned int kept = count < kKept ? count : kKept;
  for (unsigned int i = 0; i < kept; ++i) total += lengths[i] = kel::text_length(texts[i]);
  for (unsigned int i = kept; i < count; ++i) total += kel::text_length(texts[i]);
  BSTR joined = kel::bstr_alloc_chars(total);
  if (!joined) return nullptr;
  wchar_t* at = joined;
  for (unsigned int i = 0; i < kept; ++i) {
    kel::copy_chars(at, texts[i], lengths[i]);
    at += lengths[i];
  }
  for (unsigned int i = kept; i < count; ++i) {
    const size_t n = kel::text_length(texts[i]);
    kel::copy_chars(at, texts[i], n);
    at += n;
  }
  for (; release; release &= release - 1) kel::bstr_free(texts[std::countr_zero(release)]);
  return joined;
}

BSTR SysAllocStringLenRoom(const wchar_t* text, unsigned int count, unsigned int room) {
  BSTR s = kel::bstr_alloc_with_room(count, room);
  if (s && count) kel::copy_chars(s, text, count);
  return s;
}

BSTR SysAllocStringUnfilled(unsigned int count) { return kel::bstr_alloc_chars(count); }

unsigned int SysStringLen(BSTR text) { return kel::bstr_len(text); }

unsigned int SysStringByteLen(BSTR text) { return kel::bstr_len(text); }

}  // extern "C"

BSTR kel::bstr_copy(BSTR s) {
  if (!s) return nullptr;
  if (*bstr_header(s) & kBstrByteMark) return SysAllocStringByteLen(reinterpret_cast<const char*>(s), bstr_len(s));
  return bstr_from_chars(s, bstr_len(s));
}

_bstr_t::_bstr_t(char const* utf8) {
  if (!utf8) return;
  // Measuring rejects invalid UTF-8 with 0: the result is then the empty string.
  size_t measured = utf8_utf32(nullptr, 0, utf8);
  size_t count = measured ? measured - 1 : 0;
  BSTR s = kel::bstr_alloc_chars(count);
  if (!s) return;
  if (count) utf8_utf32(s, count + 1, utf8);
  m_str = s;
}

_str_t::_str_t(wchar_t const* text) {
  if (!text) return;
  size_t size = utf32_utf8(nullptr, 0, text);
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return;
  utf32_utf8(out, size, text);
  m_str = out;
}
