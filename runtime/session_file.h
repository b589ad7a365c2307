// The session file's format: the live sessions of a runtime written out on a
// stop and read back at the next start. Little-endian, fixed widths:
//
//   header   "HALVSESS" | u32 version (1) | u32 flags (0) | i64 saved at (ms
//            since 1970) | u32 session count
//   session  u16 id length | id | i64 last access (ms since 1970) | u32
//            timeout (minutes) | u32 code page | u8 flags (1: code page set,
//            2: its client came back) | u32 value count | values
//   value    u32 name length | name | u8 kind, then for kind 0 (a text)
//            u32 length | text, for kind 1 (a scalar) its 16 VARIANT bytes |
//            u32 length | its text form
//   trailer  u64 FNV-1a hash of every byte before it
//
// Sessions are written most recently used first, so that a store whose
// bounds were lowered since keeps the freshest ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/session_entry.h"

namespace ombrisa {

class Runtime;

inline constexpr char kSessionFileMagic[8] = {'H', 'A', 'L', 'V', 'S', 'E', 'S', 'S'};
inline constexpr uint32_t kSessionFileVersion = 1;
// Longest session id the file may hold (ids are 32 hexadecimal digits).
inline constexpr uint32_t kSessionFileIdMax = 256;

struct SessionFileCounts {
  uint32_t sessions = 0;         // written, or read back and kept
  uint32_t objects_dropped = 0;  // values stored with Set: never written
  uint32_t expired = 0;          // read back already expired: dropped
  uint32_t over_bounds = 0;      // read back beyond the store's bounds: dropped
};

// The live sessions of `runtime` (current generation, not ending, not
// expired) as the file's bytes; takes the runtime mutex for the copy.
std::string encode_session_file(Runtime& runtime, int64_t now_ms, SessionFileCounts& counts);

// One session as read back, its last access as wall-clock milliseconds.
struct SessionFileEntry {
  std::string id;
  int64_t last_access_ms = 0;
  SessionEntry entry;  // timeout, code page, returned, values, key order, bytes
};

// The bounds a file is read under: a single name or text longer than the
// byte budget cannot have been stored, so the file is refused before the
// length is allocated.
struct SessionFileBounds {
  uint64_t value_bytes_max = UINT64_MAX;  // OMBRISA_SESSION_MAX_BYTES (0: none)
};

// Reads a whole file from `fd` (`size` bytes, as fstat gave): true with its
// sessions in file order; false with why in `problem` ("cut short", "written
// by a later version (2)", ...) and nothing in `out`.
bool decode_session_file(int fd, uint64_t size, const SessionFileBounds& bounds, std::vector<SessionFileEntry>& out,
                         std::string& problem);

// Puts read-back sessions into the store: expired ones (at `now_ms`) and
// those past the store's count and byte bounds are dropped and counted;
// sessions already live keep theirs. Restored sessions are idle, in the
// current generation, and ran no Session_OnStart.
void restore_session_entries(Runtime& runtime, std::vector<SessionFileEntry>& sessions, int64_t now_ms,
                             SessionFileCounts& counts);

}  // namespace ombrisa
