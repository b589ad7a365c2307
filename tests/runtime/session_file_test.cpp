// Sessions kept across a restart: a runtime writes its live sessions into the
// state folder's session file on a stop, another reads them back at start.
#include "runtime/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "row_name.h"
#include "runtime/session_store.h"
#include "runtime_doubles.h"
#include "runtime_fixture.h"
#include "runtime_test_support.h"

namespace ombrisa {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, because
// the stream then yields nothing.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes over any existing file, then sets the permission bits with chmod, so the mode
// does not depend on the umask. The unsafe-place rows pass 0666 to get a file that others may
// write.
void write_bytes(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

// Builds a VARIANT of the given type with every other byte zero, so only the field the caller sets
// afterwards carries data.
VARIANT scalar(VARTYPE vt) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}

// Milliseconds since the epoch by the wall clock, the time base encode_session_file takes for when
// a file was written. last_access itself is a steady-clock point.
int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A stopping runtime (rt, from the fixture) and a starting one (next), and a
// state folder between them.
class SessionFile : public RuntimeFixture {
protected:
  // rt from the fixture is the runtime that saves. next is a second, empty runtime that restores,
  // so a round trip crosses two separate session stores the way a restart would. HasFatalFailure
  // stops here if the base SetUp already failed.
  void SetUp() override {
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
    next = Ombrisa_RuntimeCreate();
    ASSERT_NE(next, nullptr);
    // With an empty state path, file would become /sessions/sessions.bin at the filesystem root.
    ASSERT_FALSE(state.path().empty());
    // The one path that every save writes and every restore reads; the tests check by this path
    // whether the file exists or is gone.
    file = state.path() + "/sessions/sessions.bin";
  }
  // Destroys next first, then lets the base class tear down rt.
  void TearDown() override {
    Ombrisa_RuntimeDestroy(next);
    RuntimeFixture::TearDown();
  }

  // Stores one value with a 20-minute timeout and code page 0. The ASSERT only ends this helper,
  // so the caller goes on after a failed put.
  void put(Runtime* runtime, const char* id, const char* name, const StoredValue& value) {
    ASSERT_EQ(runtime->set_session_value(id, name, value, 20, 0), StoreResult::Done) << name;
  }
  // A session "A" with one text: the smallest good file.
  std::string good_file() {
    // One session with one text gives the smallest file a save produces; the refused and unsafe
    // tests then spoil it or move it.
    put(rt, "A", "user", StoredValue("ann"));
    Ombrisa_SessionFileReport report;
    // EXPECT rather than ASSERT lets the file still be read, so a failed save shows up again in
    // the caller as bad bytes.
    EXPECT_EQ(Ombrisa_RuntimeSaveSessions(rt, state.path().c_str(), &report), 0) << report.problem;
    return read_bytes(file);
  }
  // Takes the runtime mutex so the map's size is read while no other thread changes it.
  size_t sessions_of(Runtime* runtime) {
    std::lock_guard<std::mutex> lock(runtime->mutex);
    return runtime->sessions.size();
  }

  TempDir state;
  std::string file;
  Ombrisa_Runtime* next = nullptr;
};

// Saves two sessions that hold every scalar type used here, an object, a non-default timeout and a
// code page. It then restores them into next and checks that everything but the object comes back.
TEST_F(SessionFile, TypedValuesTimeoutAndCodePageComeBackAndObjectsAreCounted) {
  VARIANT number = scalar(VT_I8);
  number.llVal = 2;
  VARIANT price = scalar(VT_R8);
  price.dblVal = 19.99;
  VARIANT yes = scalar(VT_BOOL);
  yes.boolVal = VARIANT_TRUE;
  VARIANT date = scalar(VT_DATE);
  date.date = 45366.4375;
  // The length 10 is passed explicitly; the C-string constructor would stop at the NUL and lose
  // "tail".
  const std::string text("caf\xC3\xA9\0tail", 10);  // a NUL inside is part of the value
  put(rt, "S1", "level", StoredValue("2", number));
  put(rt, "S1", "price", StoredValue("19.99", price));
  put(rt, "S1", "admin", StoredValue("True", yes));
  put(rt, "S1", "since", StoredValue("2024/03/15 10:30:00", date));
  put(rt, "S1", "gone", StoredValue("", scalar(VT_NULL)));
  put(rt, "S1", "name", StoredValue(text));
  CountedUnknown object;
  // An object cannot be written into the file, so the save drops it and counts it in
  // objects_dropped.
  ASSERT_EQ(rt->set_session_object("S1", "cart", &object, 20, 0), StoreResult::Done);
  rt->set_session_timeout("S1", 45, 0);
  rt->set_session_code_page("S1", 1252, 0);
  put(rt, "S2", "user", StoredValue("bob"));

  Ombrisa_SessionFileReport saved;
  ASSERT_EQ(Ombrisa_RuntimeSaveSessions(rt, state.path().c_str(), &saved), 0) << saved.problem;
  // Two sessions, S1 and S2, and one dropped object, cart.
  EXPECT_EQ(saved.sessions, 2u);
  EXPECT_EQ(saved.objects_dropped, 1u);
  EXPECT_EQ(std::string(saved.path), file);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file must be readable and writable by its owner alone (0600), and its folder private to
  // the owner (0700). The mask keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((state.path() + "/sessions").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  Ombrisa_SessionFileReport restored;
  ASSERT_EQ(Ombrisa_RuntimeRestoreSessions(next, state.path().c_str(), &restored), 0) << restored.problem;
  // found is 1 because a file was there; sessions counts those taken in, and expired counts those
  // dropped for their timeout.
  EXPECT_EQ(restored.found, 1u);
  EXPECT_EQ(restored.sessions, 2u);
  EXPECT_EQ(restored.expired, 0u);
  // The restore deletes the file, so a later start does not take in the same sessions again.
  EXPECT_FALSE(fs::exists(file)) << "removed before the first request";

  struct Expected {
    const char* name;
    VARTYPE vt;
    std::string text;
  } expected[] = {{"level", VT_I8, "2"},      {"price", VT_R8, "19.99"},
                  {"admin", VT_BOOL, "True"}, {"since", VT_DATE, "2024/03/15 10:30:00"},
                  {"gone", VT_NULL, ""},      {"name", VT_BSTR, text}};
  // Each value must return with its VARIANT type and its text; the text for name keeps the NUL and
  // the bytes after it.
  for (const Expected& e : expected) {
    StoredValue value;
    ASSERT_EQ(next->read_session_value("S1", e.name, value), StoreResult::Done) << e.name;
    EXPECT_EQ(value.scalar.vt, e.vt) << e.name;
    EXPECT_EQ(value.text, e.text) << e.name;
  }
  StoredValue value;
  ASSERT_EQ(next->read_session_value("S1", "price", value), StoreResult::Done);
  // Exact equality on a double: the file keeps all 64 bits rather than reprinting the number.
  EXPECT_EQ(value.scalar.dblVal, 19.99);  // every bit
  ASSERT_EQ(next->read_session_value("S1", "level", value), StoreResult::Done);
  EXPECT_EQ(value.scalar.llVal, 2);
  // The object's name is absent from the restored session, both as a text and as an object.
  EXPECT_EQ(next->read_session_value("S1", "cart", value), StoreResult::NoValue);
  IUnknown* none = nullptr;
  EXPECT_FALSE(next->get_session_object("S1", "cart", &none));
  EXPECT_EQ(next->get_session_timeout("S1", 20), 45u);
  EXPECT_EQ(next->get_session_code_page("S1", 65001), 1252u);
  // S2 only ever got code page 0 from put, so the getter returns the caller's default 65001.
  EXPECT_EQ(next->get_session_code_page("S2", 65001), 65001u) << "a code page never set stays unset";
  std::vector<std::string> keys;
  session_contents_keys(*next, "S1", keys);
  // Keys come back in the order they were first stored, with cart left out because the object was
  // dropped.
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "price", "admin", "since", "gone", "name"}));
  {
    std::lock_guard<std::mutex> lock(next->mutex);
    // The counters of a live store must match the restored map: two active sessions, session_bytes
    // equal to the sum of each entry's bytes, and no session counted as created.
    EXPECT_EQ(next->active_sessions_current_generation, 2u);
    uint64_t bytes = 0;
    for (const auto& [id, entry] : next->sessions) bytes += entry.bytes;
    EXPECT_EQ(next->session_bytes, bytes);
    EXPECT_EQ(next->session_created.load(), 0u) << "a restored session was not created here";
  }
  // Its client comes back: the session is found (no new one, no Session_OnStart).
  SessionSettingsCopy settings = copy_session_settings(*next);
  std::shared_ptr<std::mutex> handle;
  uint64_t seq = 0;
  // The restored entry is found as an existing session, so a returning client's request reuses it.
  // release_session_use then ends the use taken here, matched by seq.
  EXPECT_EQ(find_or_create_session(*next, "S1", settings, 0, handle, seq), SessionFind::kReused);
  release_session_use(*next, "S1", seq);
}

// A restore with no file succeeds and reports found 0, and a save with no sessions writes no file
// at all.
TEST_F(SessionFile, NoFileAndNoSessionsAreNoProblem) {
  Ombrisa_SessionFileReport report;
  EXPECT_EQ(Ombrisa_RuntimeRestoreSessions(next, state.path().c_str(), &report), 0);
  EXPECT_EQ(report.found, 0u);
  EXPECT_EQ(Ombrisa_RuntimeSaveSessions(next, state.path().c_str(), &report), 0) << report.problem;
  EXPECT_EQ(report.sessions, 0u);
  EXPECT_FALSE(fs::exists(file)) << "nothing to keep: no file";
}

// Sessions whose timeout passed while the server was down are dropped
// without Session_OnEnd; when the store's bounds were lowered since, the
// most recently used sessions are the ones kept.
TEST_F(SessionFile, ExpiredSessionsAndThoseBeyondTheBoundsAreDropped) {
  put(rt, "OLD", "user", StoredValue("x"));
  put(rt, "NEW", "user", StoredValue("y"));
  put(rt, "MID", "user", StoredValue("z"));
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    // Steady-clock backdating: OLD was last used 10 minutes ago, MID 2 and NEW just now, all with
    // the 20-minute timeout from put.
    rt->sessions.at("OLD").last_access -= std::chrono::minutes(10);
    rt->sessions.at("MID").last_access -= std::chrono::minutes(2);
  }
  // encode_session_file builds the bytes directly, so the written time can be set 15 minutes back;
  // counts receives what it wrote.
  SessionFileCounts counts;
  // Written as if the server stopped 15 minutes ago: OLD (25 minutes idle)
  // is past its 20 minutes, MID (17) and NEW (15) are not.
  const std::string bytes = encode_session_file(*rt, wall_ms() - 15 * 60 * 1000, counts);
  // The folder is made here with mode 0700, because a restore refuses a folder that others may
  // write.
  ASSERT_TRUE(fs::create_directory(state.path() + "/sessions"));
  ::chmod((state.path() + "/sessions").c_str(), 0700);
  write_bytes(file, bytes);
  {
    std::lock_guard<std::mutex> lock(next->mutex);
    // next now allows one session, fewer than the file holds. After OLD expires, NEW and MID
    // compete, the more recently used NEW is kept, and MID is counted in over_bounds.
    next->session_max = 1;
  }
  Ombrisa_SessionFileReport report;
  ASSERT_EQ(Ombrisa_RuntimeRestoreSessions(next, state.path().c_str(), &report), 0) << report.problem;
  EXPECT_EQ(report.sessions, 1u);
  EXPECT_EQ(report.expired, 1u);
  EXPECT_EQ(report.over_bounds, 1u);
  std::lock_guard<std::mutex> lock(next->mutex);
  EXPECT_EQ(next->sessions.count("NEW"), 1u);
  EXPECT_EQ(next->sessions.size(), 1u);
}

// Files that cannot be read whole: the start goes on with no session from
// them, says why, and the file is gone.
struct BadFile {
  const char* name;
  // Takes the bytes of a good file and returns the bytes to write in its place.
  std::function<std::string(std::string)> spoil;
  const char* problem;  // part of the reason given
};

// Writes a 32-bit value lowest byte first at offset at, overwriting four bytes in place; the
// caller keeps at + 4 within the string.
void put_u32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

// The header (28 bytes), then session "A": its id length (2), id (1), last
// access (8), timeout (4), code page (4), flags (1), value count (4); the
// first value's name length follows at 52.
constexpr size_t kFirstNameLength = 28 + 2 + 1 + 8 + 4 + 4 + 1 + 4;

// Each row changes a good one-session file in one way. The offsets used are 8 for the version, 24
// for the session count and kFirstNameLength for the first value's name length.
const BadFile kBadFiles[] = {
    {"Empty", [](std::string) { return std::string(); }, "not a session file"},
    {"CutInTheHeader", [](std::string b) { return b.substr(0, 10); }, "cut short"},
    {"CutInAValue", [](std::string b) { return b.substr(0, b.size() - 12); }, "cut short"},
    {"CutBeforeItsCheckSum", [](std::string b) { return b.substr(0, b.size() - 4); }, "cut short"},
    {"AByteChanged",
     [](std::string b) {
       // Flips one bit two bytes before the 8-byte trailer, keeping the size unchanged, so only
       // the check sum can catch it.
       b[b.size() - 10] ^= 0x20;
       return b;
     },
     "corrupt"},
    {"ALaterVersion",
     [](std::string b) {
       // The expected reason reads 2, so kSessionFileVersion is 1 here.
       put_u32(b, 8, kSessionFileVersion + 1);
       return b;
     },
     "written by a later version (2)"},
    {"NotASessionFile", [](std::string) { return std::string("session data, honestly\n"); }, "not a session file"},
    // A length no store could have held, refused before it is allocated.
    {"ANameLongerThanTheByteBudget",
     [](std::string b) {
       // A name length of 0x7FFFFFFF is far above the 1 MiB budget that next gets in the test, so
       // the reader must refuse it by comparing it with the budget.
       put_u32(b, kFirstNameLength, 0x7FFFFFFF);
       return b + std::string(64, 'x');
     },
     "longer than the session byte budget"},
    {"MoreSessionsThanTheFileHolds",
     [](std::string b) {
       // A session count of 0xFFFFFFFF: the reader runs out of bytes after the one session really
       // there and reports the file as cut short.
       put_u32(b, 24, 0xFFFFFFFF);
       return b;
     },
     "cut short"},
    {"TwoSessionsUnderOneId",
     [](std::string b) {
       // The one session again behind itself, the count and check sum made to match.
       const size_t header = 28, trailer = 8;
       // The header is 28 bytes and the trailer 8, so the middle is exactly the bytes of session
       // A.
       std::string session = b.substr(header, b.size() - header - trailer);
       std::string twice = b.substr(0, header) + session + session;
       put_u32(twice, 24, 2);
       // Recomputes the 64-bit check sum byte by byte over the header and both sessions and
       // appends it lowest byte first. The file then passes the check sum and is refused only for
       // the repeated id.
       uint64_t hash = 14695981039346656037ULL;
       for (unsigned char c : twice) hash = (hash ^ c) * 1099511628211ULL;
       for (int i = 0; i < 8; ++i) twice += char(hash >> (8 * i));
       return twice;
     },
     "a session id stored twice"},
};

class SessionFileRefused : public SessionFile, public testing::WithParamInterface<BadFile> {};

TEST_P(SessionFileRefused, StartsWithoutSessionsAndSaysWhy) {
  // The good file already lies at file; write_bytes truncates it and writes the spoiled bytes in
  // its place.
  const std::string good = good_file();
  // Keeps the put_u32 at kFirstNameLength inside the string for the name-length row.
  ASSERT_GT(good.size(), kFirstNameLength + 4);
  write_bytes(file, GetParam().spoil(good));
  {
    std::lock_guard<std::mutex> lock(next->mutex);
    // A 1 MiB byte budget gives the name-length row a bound to be compared against.
    next->session_max_bytes = 1 << 20;
  }
  Ombrisa_SessionFileReport report;
  // -1 marks a refused file. found is still 1, no session is taken in, and the file is deleted so
  // the next start does not meet it again.
  EXPECT_EQ(Ombrisa_RuntimeRestoreSessions(next, state.path().c_str(), &report), -1);
  EXPECT_EQ(report.found, 1u);
  EXPECT_NE(std::string(report.problem).find(GetParam().problem), std::string::npos) << report.problem;
  EXPECT_EQ(sessions_of(next), 0u);
  EXPECT_FALSE(fs::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Files, SessionFileRefused, testing::ValuesIn(kBadFiles), row_name);

// Only a regular file of the server's own user, that no one else may write,
// in a folder of its own, is read: anything planted there is not.
struct UnsafePlace {
  const char* name;
  std::function<void(const std::string& folder, const std::string& file, const std::string& good)> plant;
};

const UnsafePlace kUnsafePlaces[] = {
    {"ALinkToAFile",
     [](const std::string& folder, const std::string& file, const std::string& good) {
       write_bytes(folder + "/elsewhere", good);
       // The link's target holds valid bytes, so the link itself is the only reason to refuse.
       ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), file.c_str()), 0);
     }},
    {"AFileOthersMayWrite",
     [](const std::string&, const std::string& file, const std::string& good) { write_bytes(file, good, 0666); }},
    {"AFifo", [](const std::string&, const std::string& file,
                 const std::string&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
    {"AFolderOthersMayWrite",
     [](const std::string& folder, const std::string& file, const std::string& good) {
       write_bytes(file, good);
       // The file itself stays 0600; only the folder's mode makes the place unsafe.
       ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
     }},
};

class SessionFileUnsafe : public SessionFile, public testing::WithParamInterface<UnsafePlace> {};

TEST_P(SessionFileUnsafe, IsNotRead) {
  const std::string good = good_file();
  // Removes the good file so each row can put its own thing at that path.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // Puts a good file's bytes at the path in an unsafe way: through a link, writable by others, as
  // a FIFO, or in a folder opened to all.
  GetParam().plant(state.path() + "/sessions", file, good);
  // An ASSERT inside plant returns only from the lambda, so this check is what stops the test
  // after a failed plant.
  if (HasFatalFailure()) return;
  Ombrisa_SessionFileReport report;
  EXPECT_EQ(Ombrisa_RuntimeRestoreSessions(next, state.path().c_str(), &report), -1);
  // Each refusal must come with a non-empty reason.
  EXPECT_NE(report.problem[0], 0);
  EXPECT_EQ(sessions_of(next), 0u);
}

INSTANTIATE_TEST_SUITE_P(Places, SessionFileUnsafe, testing::ValuesIn(kUnsafePlaces), row_name);

// Here sessions is a link to another folder. The save must fail with a reason and write nothing
// through the link.
TEST_F(SessionFile, IsNotWrittenIntoAFolderOthersMayWriteOrThroughALink) {
  put(rt, "A", "user", StoredValue("ann"));
  const std::string elsewhere = state.mkdir("elsewhere");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (state.path() + "/sessions").c_str()), 0);
  Ombrisa_SessionFileReport report;
  EXPECT_EQ(Ombrisa_RuntimeSaveSessions(rt, state.path().c_str(), &report), -1);
  EXPECT_NE(report.problem[0], 0);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace ombrisa
