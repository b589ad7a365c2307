/*
 * Turns the runtime's live sessions into the session file's bytes and back, and puts read-back
 * sessions into the store. encode_session_file copies the current generation's unexpired,
 * not-ending sessions under the runtime mutex, sorts them most recently used first and writes them
 * through Writer, which appends the FNV-1a trailer last. decode_session_file streams the file
 * through Reader, which hashes every byte it hands out and refuses any count or length the
 * remaining bytes cannot hold, so nothing is allocated from an unchecked size.
 * restore_session_entries then applies expiry and the store's bounds before handing each kept
 * entry to restore_session.
 */
#include "runtime/session_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "runtime/runtime.h"
#include "runtime/session_store.h"

namespace ombrisa {

namespace {

using Clock = std::chrono::steady_clock;

// The 64-bit FNV-1a offset basis and prime, used by Writer::finish over the written bytes and by
// Reader over the bytes read.
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// Folds bytes into a running hash, so a file hashed piece by piece as the buffer fills gives the
// same value as one pass over all of it.
void hash_bytes(uint64_t& hash, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnvPrime;
}

// The kind byte of a value: kKindText is followed only by the text, kKindScalar by the raw VARIANT
// and then its text form.
enum ValueKind : uint8_t { kKindText = 0, kKindScalar = 1 };
enum SessionFlags : uint8_t { kFlagCodePageSet = 1, kFlagReturned = 2 };
// Any flag bit outside these two makes read_session refuse the session.
constexpr uint8_t kKnownSessionFlags = kFlagCodePageSet | kFlagReturned;

// The smallest a session and a value can be in the file: a count that would
// need more bytes than are left is refused before anything is made for it.
constexpr uint64_t kSessionBytesMin = 2 + 1 + 8 + 4 + 4 + 1 + 4;
// Worked out, kSessionBytesMin is 24: the u16 id length, one id byte (an empty id is refused), the
// u64 last access, two u32s, the flags byte and the u32 value count. kValueBytesMin is 9: the name
// length, the kind byte and the text length, both texts empty.
constexpr uint64_t kValueBytesMin = 4 + 1 + 4;

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

class Writer {
public:
  void u8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  // Fixed-width integers go out least significant byte first: u16(0x1234) appends 0x34, then 0x12.
  void u16(uint16_t v) { fixed(v, 2); }
  void u32(uint32_t v) { fixed(v, 4); }
  void u64(uint64_t v) { fixed(v, 8); }
  void raw(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  // A text is its u32 byte length followed by its bytes, with no terminator.
  void text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  // Hashes everything written so far, header included, and appends that hash as the u64 trailer;
  // the trailer's own bytes are not hashed. The buffer is moved out, so finish is the last call on
  // a Writer.
  std::string finish() {
    uint64_t hash = kFnvOffset;
    hash_bytes(hash, bytes_.data(), bytes_.size());
    u64(hash);
    return std::move(bytes_);
  }

private:
  void fixed(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::string bytes_;
};

// The store's expiry test: the timeout is clamped to 1..1440 minutes, and a deadline equal to now
// counts as expired.
bool expired_at(const SessionEntry& entry, Clock::time_point now) {
  return entry.last_access + std::chrono::minutes(clamp_session_timeout(entry.timeout_minutes)) <= now;
}

void write_session(Writer& w, const std::string& id, const SessionEntry& entry, int64_t last_access_ms,
                   SessionFileCounts& counts) {
  // The id length goes out as a u16; read_session refuses any above kSessionFileIdMax.
  w.u16(static_cast<uint16_t>(id.size()));
  w.raw(id.data(), id.size());
  w.u64(static_cast<uint64_t>(last_access_ms));
  w.u32(entry.timeout_minutes);
  w.u32(entry.code_page);
  w.u8(static_cast<uint8_t>((entry.code_page_set ? kFlagCodePageSet : 0) | (entry.returned ? kFlagReturned : 0)));
  // The count is taken before the values are written and must match them: both loops skip the same
  // names, those with no text or scalar value.
  uint32_t written = 0;
  for (const std::string& name : entry.key_order)
    if (entry.values.count(name)) ++written;
  w.u32(written);
  // Walking key_order rather than the map keeps first-store order and spelling, which read_value
  // rebuilds by appending names as they come.
  for (const std::string& name : entry.key_order) {
    const auto value = entry.values.find(name);
    if (value == entry.values.end()) {
      // An object dies with its process: stored with Set, it is not kept.
      if (entry.objects.count(name)) ++counts.objects_dropped;
      continue;
    }
    w.text(name);
    if (value->second.is_text()) {
      w.u8(kKindText);
    } else {
      w.u8(kKindScalar);
      // The VARIANT's bytes are copied as they lie in memory; read_value takes them back only for
      // types is_plain_scalar accepts.
      w.raw(&value->second.scalar, sizeof(VARIANT));
    }
    w.text(value->second.text);
  }
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// Reads the file through a buffer, hashing what it hands out, and never
// hands out more than the file has left.
class Reader {
public:
  // `size` is the file's size, so left_ counts what remains of the file, not of the buffer.
  Reader(int fd, uint64_t size) : fd_(fd), left_(size) {}

  uint64_t left() const { return left_; }
  uint64_t hash() const { return hash_; }
  bool failed() const { return failed_; }
  bool too_long() const { return too_long_; }
  // A count of items that need more bytes than are left: the file is
  // shorter than it says.
  bool holds(uint64_t count, uint64_t bytes_each) { return count <= left_ / bytes_each || fail(); }

  // A read longer than the file has left is refused up front, so a short file fails without
  // reading past its end; every byte handed out is also hashed.
  bool raw(void* out, size_t size) {
    if (size > left_) return fail();
    char* to = static_cast<char*>(out);
    while (size > 0) {
      // A fill that gets nothing before `size` is met means the file ended early or the read
      // failed.
      if (at_ == end_ && !fill()) return fail();
      const size_t n = std::min(size, end_ - at_);
      std::memcpy(to, buffer_ + at_, n);
      hash_bytes(hash_, buffer_ + at_, n);
      at_ += n;
      to += n;
      size -= n;
      left_ -= n;
    }
    return true;
  }
  template <typename T>
  bool fixed(T& value) {
    // Assembles a little-endian value: bytes 0x01 0x02 read into a uint16_t give 0x0201.
    unsigned char bytes[sizeof(T)];
    if (!raw(bytes, sizeof bytes)) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<T>(v);
    return true;
  }
  // A counted text of at most `most` bytes: the length is checked against
  // that and against the bytes left before the text is allocated.
  bool text(std::string& out, uint64_t most) {
    uint32_t length = 0;
    if (!fixed(length)) return false;
    // Kept apart from failed_, so decode_session_file can name the byte budget as the reason.
    if (length > most) {
      too_long_ = true;
      return false;
    }
    // Checked before the resize, so a claimed length larger than the file allocates nothing.
    if (length > left_) return fail();
    out.resize(length);
    return raw(out.data(), length);
  }

private:
  // Retries a read interrupted by a signal; end of file (0) or any other error ends the fill with
  // false.
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  int fd_;
  uint64_t left_;
  uint64_t hash_ = kFnvOffset;
  bool failed_ = false;
  bool too_long_ = false;
  char buffer_[64 * 1024];
  size_t at_ = 0, end_ = 0;
};

// A session id as the store hands them out: printable, without the bytes
// that end a cookie value.
bool id_reads(const std::string& id) {
  // An empty id is refused, as is any byte at or below space, at or above 127, ';', ',' or '=':
  // "AB CD" fails on its space.
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (c <= ' ' || c >= 127 || c == ';' || c == ',' || c == '=') return false;
  return true;
}

bool read_value(Reader& r, const SessionFileBounds& bounds, SessionEntry& entry, std::string& problem) {
  std::string name;
  uint8_t kind = 0;
  // The name alone may use the whole budget.
  if (!r.text(name, bounds.value_bytes_max) || !r.fixed(kind)) return false;
  VARIANT scalar;
  std::memset(&scalar, 0, sizeof scalar);
  if (kind == kKindScalar) {
    if (!r.raw(&scalar, sizeof scalar)) return false;
    // Only values that own no memory are kept this way: a pointer read from
    // a file is never followed.
    if (!is_plain_scalar(scalar.vt)) {
      problem = "a value of an unknown type";
      return false;
    }
  } else if (kind != kKindText) {
    problem = "a value of an unknown kind";
    return false;
  }
  std::string text;
  // The text may use what the budget leaves after the name, floored at 0: with a budget of 100 and
  // a 30-byte name, at most 70 bytes.
  if (!r.text(text, bounds.value_bytes_max - std::min<uint64_t>(bounds.value_bytes_max, name.size()))) return false;
  // values compares names without regard to ASCII case, so "A" and "a" in one session are refused
  // as a duplicate.
  if (entry.values.count(name)) {
    problem = "a name stored twice in one session";
    return false;
  }
  StoredValue value = kind == kKindScalar ? StoredValue(std::move(text), scalar) : StoredValue(std::move(text));
  // The file carries no byte count, so it is rebuilt as the store counts it, name plus value;
  // restore_session adds it to the store's total.
  entry.bytes += name.size() + value.bytes();
  // key_order is filled only from read names, so a restored session lists its values in the order
  // they were written.
  entry.key_order.push_back(name);
  entry.values.emplace(std::move(name), std::move(value));
  return true;
}

bool read_session(Reader& r, const SessionFileBounds& bounds, SessionFileEntry& out, std::string& problem) {
  uint16_t id_length = 0;
  if (!r.fixed(id_length)) return false;
  // Also refused when the id is longer than the rest of the file, before the id string is sized.
  if (id_length > kSessionFileIdMax || id_length > r.left()) {
    problem = "a session id longer than any the store makes";
    return false;
  }
  out.id.resize(id_length);
  uint64_t last_access = 0;
  uint32_t value_count = 0;
  uint8_t flags = 0;
  SessionEntry& entry = out.entry;
  if (!r.raw(out.id.data(), id_length) || !r.fixed(last_access) || !r.fixed(entry.timeout_minutes) ||
      !r.fixed(entry.code_page) || !r.fixed(flags) || !r.fixed(value_count))
    return false;
  // Checked only after the whole fixed part is read, so a failure here is a malformed session
  // rather than a short file.
  if (!id_reads(out.id) || (flags & ~kKnownSessionFlags) != 0) {
    problem = "a session that does not read";
    return false;
  }
  // A value count whose 9 minimal bytes each cannot fit in what is left is refused before any
  // value is read: 1000 values need at least 9000 bytes.
  if (!r.holds(value_count, kValueBytesMin)) return false;
  // Kept as wall-clock milliseconds; restore_session_entries turns it back into a steady-clock
  // point.
  out.last_access_ms = static_cast<int64_t>(last_access);
  entry.code_page_set = (flags & kFlagCodePageSet) != 0;
  entry.returned = (flags & kFlagReturned) != 0;
  for (uint32_t i = 0; i < value_count; ++i)
    if (!read_value(r, bounds, entry, problem)) return false;
  return true;
}

}  // namespace

std::string encode_session_file(Runtime& runtime, int64_t now_ms, SessionFileCounts& counts) {
  Writer w;
  // The header goes out before the mutex is taken; the session count is known only after filtering
  // under it.
  w.raw(kSessionFileMagic, sizeof kSessionFileMagic);
  w.u32(kSessionFileVersion);
  // The header's flags word, always 0; decode_session_file refuses any other.
  w.u32(0);
  w.u64(static_cast<uint64_t>(now_ms));
  // Held to the end of the function: the pointers in `live` point into runtime.sessions and must
  // stay valid while the sessions are written.
  std::lock_guard<std::mutex> lock(runtime.mutex);
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<Clock::time_point, const std::pair<const std::string, SessionEntry>*>> live;
  live.reserve(runtime.sessions.size());
  for (const auto& session : runtime.sessions) {
    const SessionEntry& entry = session.second;
    if (entry.generation != runtime.application_generation || entry.ending || expired_at(entry, now)) continue;
    live.emplace_back(entry.last_access, &session);
  }
  // Most recently used first.
  std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  w.u32(static_cast<uint32_t>(live.size()));
  for (const auto& [last_access, session] : live) {
    // Steady-clock idle time becomes a wall-clock last access, which means something after a
    // restart: with now_ms 1 000 000 and 90 s idle, 910 000 is written.
    const int64_t idle_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_access).count();
    write_session(w, session->first, session->second, now_ms - idle_ms, counts);
  }
  counts.sessions = static_cast<uint32_t>(live.size());
  return w.finish();
}

bool decode_session_file(int fd, uint64_t size, const SessionFileBounds& bounds, std::vector<SessionFileEntry>& out,
                         std::string& problem) {
  // Cleared first, so `out` is empty on every failure.
  out.clear();
  Reader r(fd, size);
  char magic[sizeof kSessionFileMagic];
  uint32_t version = 0, flags = 0, count = 0;
  uint64_t saved_at = 0;
  if (!r.raw(magic, sizeof magic) || std::memcmp(magic, kSessionFileMagic, sizeof magic) != 0) {
    problem = "not a session file";
    return false;
  }
  if (!r.fixed(version)) {
    problem = "cut short";
    return false;
  }
  // A version lower than the current one is not named here: it fails the check below and is
  // reported as corrupt.
  if (version > kSessionFileVersion) {
    problem = "written by a later version (" + std::to_string(version) + ")";
    return false;
  }
  // Any failing step leaves ok false; the reason is picked at the end from problem, too_long and
  // failed.
  bool ok = version == kSessionFileVersion && r.fixed(flags) && flags == 0 && r.fixed(saved_at) && r.fixed(count) &&
            r.holds(count, kSessionBytesMin);
  std::vector<SessionFileEntry> sessions;
  std::unordered_set<std::string> ids;
  if (ok) sessions.reserve(count);
  for (uint32_t i = 0; ok && i < count; ++i) {
    SessionFileEntry& session = sessions.emplace_back();
    ok = read_session(r, bounds, session, problem);
    // A duplicate id would make restore_session put one read-back session in place of another, so
    // the file is refused whole.
    if (ok && !ids.insert(session.id).second) {
      problem = "a session id stored twice";
      ok = false;
    }
  }
  // Taken before the trailer is read, since reading the trailer hashes its bytes too.
  const uint64_t hash = r.hash();
  uint64_t stored_hash = 0;
  // Bytes after the trailer are as corrupt as a wrong sum. When the trailer cannot be read at all,
  // ok stays true here and the failed check below reports the file as cut short.
  if (ok && r.fixed(stored_hash) && (r.left() != 0 || stored_hash != hash)) {
    problem = "corrupt (its check sum does not match)";
    ok = false;
  }
  ok = ok && !r.failed();
  if (!ok) {
    // A problem set by read_session or read_value wins; otherwise the Reader's state separates a
    // budget refusal from a short file, and anything else, such as an older version or a non-zero
    // flags word, is corrupt.
    if (problem.empty())
      problem = r.too_long() ? "a value longer than the session byte budget (OMBRISA_SESSION_MAX_BYTES)"
                : r.failed() ? "cut short"
                             : "corrupt";
    return false;
  }
  out = std::move(sessions);
  return true;
}

void restore_session_entries(Runtime& runtime, std::vector<SessionFileEntry>& sessions, int64_t now_ms,
                             SessionFileCounts& counts) {
  // Declared before the lock guard, so it is destroyed after the mutex is released: the
  // older-generation entries that restore_session replaces release their objects only then.
  std::vector<SessionEntry> graveyard;  // older generations' leftovers, released after the mutex
  std::lock_guard<std::mutex> lock(runtime.mutex);
  const Clock::time_point now = Clock::now();
  // The file holds the most recent first: those are the ones kept when the
  // bounds are reached. They go on the idle lists oldest first.
  std::vector<SessionFileEntry*> kept;
  // Running totals, so each kept session counts against the bounds for the ones after it before
  // any is put in the store.
  uint64_t bytes = runtime.session_bytes;
  uint32_t live = runtime.active_sessions_current_generation;
  for (SessionFileEntry& session : sessions) {
    // Floored at 0, so a last access after now (the wall clock stepped back) counts as just used.
    const int64_t idle_ms = std::max<int64_t>(0, now_ms - session.last_access_ms);
    const int64_t timeout_ms = int64_t(clamp_session_timeout(session.entry.timeout_minutes)) * 60 * 1000;
    // A 20-minute timeout gives 1 200 000 ms; a session idle that long or longer is dropped as
    // expired.
    if (idle_ms >= timeout_ms) {
      ++counts.expired;
      continue;
    }
    auto existing = runtime.sessions.find(session.id);
    // A session the store already has in this generation keeps its own contents; the file's copy
    // is skipped without being counted.
    if (existing != runtime.sessions.end() && existing->second.generation == runtime.application_generation)
      continue;
    const bool over_count = runtime.session_max != 0 && live >= runtime.session_max;
    const bool over_bytes = runtime.session_max_bytes != 0 &&
                            bytes + session.entry.bytes > runtime.session_max_bytes;
    // Skipped rather than stopping, so a later, smaller session may still fit the byte bound; 0
    // for either bound means no bound.
    if (over_count || over_bytes) {
      ++counts.over_bounds;
      continue;
    }
    // last_access becomes a steady-clock point the same idle time before now, so expiry carries on
    // as if the process had not restarted.
    session.entry.last_access = now - std::chrono::milliseconds(idle_ms);
    bytes += session.entry.bytes;
    ++live;
    kept.push_back(&session);
  }
  // Restored in reverse, oldest first, because link_idle_session appends: the most recently used
  // land at the tail of their idle list and are ended last.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    restore_session(runtime, (*it)->id, std::move((*it)->entry), graveyard);
  counts.sessions = static_cast<uint32_t>(kept.size());
}

}  // namespace ombrisa
