// The BSTR block: an 8-byte length field, the characters, a 4-byte NUL. Every
// producer of a BSTR in the layer goes through these helpers so that
// SysFreeString can release whatever string it is handed.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "com/src/run_memory.h"
#include "kel/types.h"

namespace kel {

constexpr size_t kBstrHeader = 8;
// Longest text a length field can describe (its high half stays 0).
constexpr size_t kBstrMaxChars = 0xFFFFFFFFu;

// Blocks of short texts: a page makes and frees thousands of them (a name
// per object, a result per call), and after a page's end frees a thousand at
// once the allocator's own per-thread cache is long full, so each free and
// the next page's allocations go its slow way. Each thread keeps the blocks
// it freed, up to a bound, by the size they can hold. Any malloc block may be
// handed back; a taken block may be grown with realloc like any other.
// The block's first word must be its text's length field when it is given
// back: the field tells the block's size (bstr_block_bytes).
void* bstr_block_take(size_t bytes) noexcept;
void bstr_block_give(void* block) noexcept;

// Kept blocks come in classes of 16 bytes up to 256.
constexpr size_t kBstrBlockGrain = 16;
constexpr size_t kBstrKeptBytes = 256;

// The bytes a text block of `bytes` is made with: a short one is a whole
// class, so that a text without a room field always lies in a block of at
// least the class of its bytes, and its free can file it by its length.
constexpr size_t bstr_block_bytes(size_t bytes) {
  return bytes <= kBstrKeptBytes ? (bytes + kBstrBlockGrain - 1) & ~(kBstrBlockGrain - 1) : bytes;
}

inline uint64_t* bstr_header(BSTR s) {
  return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(s) - kBstrHeader);
}

inline unsigned int bstr_len(BSTR s) { return s ? static_cast<uint32_t>(*bstr_header(s)) : 0u; }

// A byte string's length field carries this mark in its high half; the low
// half is its length in bytes. Copies read it to keep the bytes exactly.
constexpr uint64_t kBstrByteMark = uint64_t(1) << 63;
// A text held by more than one owner counts its other owners in bits 32..55
// of the length field (SysHoldString): freeing it drops one owner, and
// growing it moves the grower to a copy of its own.
constexpr uint64_t kBstrShareUnit = uint64_t(1) << 32;
constexpr uint64_t kBstrShareMask = ((uint64_t(1) << 56) - 1) & ~uint64_t(0xFFFFFFFFu);
// A block made for appending (a power of two of bytes) keeps the log2 of its
// size in bits 56..61, so that an append that fits asks the allocator
// nothing; 0 for any other block. Copies never carry it.
constexpr int kBstrRoomShift = 56;
constexpr uint64_t kBstrRoomMask = uint64_t(63) << kBstrRoomShift;

// Copies `n` characters to a place that does not overlap them. The short
// runs a chain appends (a literal, a number's text) are moved in at most
// two pairs of loads and stores each, without the call to memcpy, which
// cost more than the copy.
inline void copy_chars(wchar_t* to, const wchar_t* from, size_t n) {
  const size_t bytes = n * sizeof(wchar_t);
  char* d = reinterpret_cast<char*>(to);
  const char* s = reinterpret_cast<const char*>(from);
  if (bytes > 32) {
    std::memcpy(d, s, bytes);
  } else if (bytes >= 16) {
    // The two halves overlap when there are fewer than 32 bytes.
    char head[16], tail[16];
    std::memcpy(head, s, 16);
    std::memcpy(tail, s + bytes - 16, 16);
    std::memcpy(d, head, 16);
    std::memcpy(d + bytes - 16, tail, 16);
  } else if (bytes >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + bytes - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + bytes - 8, &tail, 8);
  } else if (bytes) {
    uint32_t one;
    std::memcpy(&one, s, 4);
    std::memcpy(d, &one, 4);
  }
}

// A copy of a whole string: a text keeps every character, NULs included, and
// a byte string its bytes. Null when `s` is null or out of memory.
BSTR bstr_copy(BSTR s);

// A text string of `count` characters whose characters are left for the caller
// to fill; the terminator is already in place. Null when out of memory or when
// the count does not fit the length field.
inline BSTR bstr_alloc_chars(size_t count) {
  if (count > kBstrMaxChars) return nullptr;
  void* block = bstr_block_take(kBstrHeader + sizeof(wchar_t) * (count + 1));
  if (!block) return nullptr;
  *static_cast<uint64_t*>(block) = count;
  BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kBstrHeader);
  s[count] = L'\0';
  return s;
}

// A text string holding a copy of `count` characters.
inline BSTR bstr_from_chars(const wchar_t* text, size_t count) {
  BSTR s = bstr_alloc_chars(count);
  if (s) copy_chars(s, text, count);
  return s;
}

// The bytes a block needs for a text of `count` characters.
inline size_t bstr_bytes(size_t count) { return kBstrHeader + sizeof(wchar_t) * (count + 1); }

// The room field of a block of 2^k bytes (k > 0).
inline uint64_t bstr_room_field(size_t size) {
  return static_cast<uint64_t>(std::bit_width(size) - 1) << kBstrRoomShift;
}

// The bytes a block with a room field holds; 1 for any other block, where no
// text fits.
inline size_t bstr_room(uint64_t field) { return size_t(1) << ((field & kBstrRoomMask) >> kBstrRoomShift); }

// The bytes a block counts for in the run memory account, read from its
// length field as both its making and its free find it: a block with a room
// field its size, a byte string its padded bytes and terminator, any other
// text the class of its bytes (bstr_block_bytes).
inline size_t bstr_charged_bytes(uint64_t field) {
  if (field & kBstrRoomMask) return bstr_room(field);
  const size_t n = static_cast<uint32_t>(field);
  if (field & kBstrByteMark) return kBstrHeader + ((n + 3) & ~size_t(3)) + sizeof(wchar_t);
  return bstr_block_bytes(bstr_bytes(n));
}

// The length field of a text grown to `count` characters in its own block:
// the block's room field stays.
inline void bstr_set_length(BSTR s, size_t count) {
  uint64_t* field = bstr_header(s);
  *field = (*field & kBstrRoomMask) | count;
}

// A text of `count` characters left for the caller to fill, in a block with
// room for `room` more (a power of two of bytes, with its room field); a
// block just big enough when that much room cannot be had.
inline BSTR bstr_alloc_with_room(size_t count, size_t room) {
  if (count > kBstrMaxChars) return nullptr;
  const size_t size = std::bit_ceil(bstr_bytes(count + room));
  // A short block comes from the thread's spares, where its free puts it:
  // an encoded text made and dropped per row then costs no allocation.
  void* block = bstr_block_take(size);
  if (!block) return bstr_alloc_chars(count);
  *static_cast<uint64_t*>(block) = count | bstr_room_field(size);
  BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kBstrHeader);
  s[count] = L'\0';
  return s;
}

// The size a block grows to for `need` bytes: the next power of two, and
// twice that from 128 KB up to 16 MB, where every move copies the whole text
// (a page built with "&" reaches hundreds of KB); such a block is at most
// four times its text.
constexpr size_t kBstrFourfoldFrom = size_t(1) << 17;
constexpr size_t kBstrFourfoldTo = size_t(1) << 24;
inline size_t bstr_grown_size(size_t need) {
  const size_t size = std::bit_ceil(need);
  return size >= kBstrFourfoldFrom && size <= kBstrFourfoldTo ? 2 * size : size;
}

// Makes room for `count` characters (and the terminator) in the block of *s,
// which may move; a null *s becomes an empty string with that room. The
// block grows to a power of two (bstr_grown_size), at least doubling once it
// has grown, so appending costs amortised linear time. Length and characters are left as
// they are (set the length with bstr_set_length); false when out of memory
// (the string is unchanged then).
inline bool bstr_reserve(BSTR* s, size_t count) {
  const size_t need = bstr_bytes(count);
  if (!*s) {
    BSTR fresh = bstr_alloc_chars(0);
    if (!fresh) return false;
    *s = fresh;
  }
  void* block = bstr_header(*s);
  uint64_t field = *static_cast<uint64_t*>(block);
  if (field & kBstrShareMask) {
    // The other owners keep the characters as they are.
    size_t length = static_cast<uint32_t>(field);
    size_t size = std::bit_ceil(std::max(need, bstr_bytes(2 * length)));
    if (!run_memory_charge(size)) return false;
    void* own = std::malloc(size);
    if (!own) {
      run_memory_give(size);
      return false;
    }
    std::memcpy(own, block, bstr_bytes(length));
    *static_cast<uint64_t*>(own) = (field & ~(kBstrShareMask | kBstrRoomMask)) | bstr_room_field(size);
    *static_cast<uint64_t*>(block) = field - kBstrShareUnit;
    *s = reinterpret_cast<BSTR>(static_cast<char*>(own) + kBstrHeader);
    return true;
  }
  // A text that grows inside its block's spare bytes keeps the block a whole
  // class of its new length (bstr_block_bytes).
  if (need <= bstr_room(field)) return true;
  const size_t charged = bstr_charged_bytes(field);
  if (bstr_block_bytes(need) <= malloc_usable_size(block)) {
    // The caller sets the length it reserved: a block without a room field
    // then counts for the class of the longer text.
    if (!(field & kBstrRoomMask) && bstr_block_bytes(need) > charged)
      run_memory_charge_held(bstr_block_bytes(need) - charged);
    return true;
  }
  const size_t size = bstr_grown_size(need);
  if (!run_memory_charge(size - charged)) return false;
  void* grown = std::realloc(block, size);
  if (!grown) {
    run_memory_give(size - charged);
    return false;
  }
  uint64_t* header = static_cast<uint64_t*>(grown);
  *header = (*header & ~kBstrRoomMask) | bstr_room_field(size);
  *s = reinterpret_cast<BSTR>(static_cast<char*>(grown) + kBstrHeader);
  return true;
}

// Appends `nb` characters to `s` when its block has a room field with room
// for them, the commonest append in a chain; false, with nothing changed,
// for anything else (bstr_reserve handles it).
inline bool bstr_append_in_place(BSTR s, const wchar_t* b, size_t nb) {
  if (!s) return false;
  uint64_t* field = bstr_header(s);
  if (*field & (kBstrShareMask | kBstrByteMark)) return false;
  const size_t na = static_cast<uint32_t>(*field);
  if (na + nb > kBstrMaxChars || bstr_bytes(na + nb) > bstr_room(*field)) return false;
  // Length and terminator first: after the copy the length field would be
  // read again (the copy might have written it). A text appended to itself
  // is read from [0, na), which neither write touches.
  *field = (*field & kBstrRoomMask) | (na + nb);
  s[na + nb] = L'\0';
  copy_chars(s + na, b, nb);
  return true;
}

inline void bstr_free(BSTR s) {
  if (!s) return;
  uint64_t* field = bstr_header(s);
  if (*field & kBstrShareMask) {
    *field -= kBstrShareUnit;
    return;
  }
  bstr_block_give(field);
}

}  // namespace kel
