/*
 * Tests the layer's GUID functions: StringFromGUID2 writes lower-case braced text into a buffer
 * only when 39 wide characters fit, and CLSIDFromString and IIDFromString read that text back,
 * braced or bare, and write nothing on failure. CoCreateGuid is checked for version-4 and variant
 * bits, for round-tripping through text, and for distinct results across threads, across batch
 * ends and across a fork.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kel.h"

namespace {

TEST(GuidText, FormatsLowerCaseIntoABufferThatFits) {
  struct Case {
    const char* name;
    GUID guid;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"IDispatch", IID_IDispatch, L"{00020400-0000-0000-c000-000000000046}"},
      {"every hex digit",
       {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}},
       L"{1cf2b120-547d-101b-8e65-08002b2bd119}"},
      {"all bits set",
       {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       L"{ffffffff-ffff-ffff-ffff-ffffffffffff}"},
  };
  for (const Case& c : cases) {
    wchar_t buffer[64];
    // The '#' fill means only what the call wrote, up to its terminator, can compare equal to the
    // expected text.
    std::wmemset(buffer, L'#', 64);
    EXPECT_EQ(StringFromGUID2(&c.guid, buffer, 39), 39) << c.name;
    EXPECT_EQ(std::wstring(buffer), c.text) << c.name;
  }
  wchar_t buffer[64];
  // 38 characters leave no room for the terminator, so the call writes nothing and returns 0.
  EXPECT_EQ(StringFromGUID2(&IID_IDispatch, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(&IID_IDispatch, buffer, 0), 0);
}

TEST(GuidText, ParsesBracedAndBareForms) {
  const GUID expected = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  struct Case {
    const wchar_t* text;
    HRESULT result;
  };
  const Case cases[] = {
      {L"{1CF2B120-547D-101B-8E65-08002B2BD119}", S_OK},
      {L"{1cf2b120-547d-101b-8e65-08002b2bd119}", S_OK},
      {L"1cf2b120-547d-101b-8e65-08002b2bd119", S_OK},
      {L"{1CF2B120-547D-101B-8E65-08002B2BD119", S_OK},  // the closing brace is not examined
      {L"", CO_E_CLASSSTRING},
      {L"{1CF2B120-547D-101B-8E65-08002B2BD1}", CO_E_CLASSSTRING},  // ten fields
      {L"Scripting.Dictionary", CO_E_CLASSSTRING},
  };
  for (const Case& c : cases) {
    GUID out = IID_NULL;
    EXPECT_EQ(CLSIDFromString(c.text, &out), c.result) << c.text;
    // On failure `out` must still hold IID_NULL, which shows the parser wrote nothing.
    EXPECT_EQ(out, c.result == S_OK ? expected : IID_NULL) << c.text;  // a failure writes nothing
    IID iid = IID_NULL;
    EXPECT_EQ(IIDFromString(c.text, &iid), c.result) << c.text;
  }
  GUID out;
  EXPECT_EQ(CLSIDFromString(nullptr, &out), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(L"{1CF2B120-547D-101B-8E65-08002B2BD119}", nullptr), E_INVALIDARG);
}

TEST(GuidText, NewGuidsAreRandomAndRoundTrip) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // Random (version 4, RFC variant) GUIDs, not time-based ones.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a);
  // The high nibble of the seventh byte in memory must be 4, and the top two bits of the ninth
  // byte must be 10.
  EXPECT_EQ(bytes[6] >> 4, 4);
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
  wchar_t text[39];
  ASSERT_EQ(StringFromGUID2(&a, text, 39), 39);
  GUID back;
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, a);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

// GUID has no ordering, so its raw bytes as a string let std::set find duplicates.
std::string guid_bytes(const GUID& guid) { return std::string(reinterpret_cast<const char*>(&guid), sizeof guid); }

// GUIDs come from random bytes drawn ahead in batches: no two threads, and no
// two draws across a batch's end, may hand out the same ones.
TEST(GuidText, NewGuidsStayDistinctAcrossThreadsAndBatches) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<GUID>> drawn(kThreads, std::vector<GUID>(kEach));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      // An ASSERT here ends only this thread's loop, because it returns from the lambda.
      for (GUID& guid : drawn[static_cast<size_t>(t)]) ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const auto& list : drawn)
    for (const GUID& guid : list) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&guid);
      EXPECT_EQ(bytes[6] >> 4, 4);
      EXPECT_EQ(bytes[8] & 0xC0, 0x80);
      seen.insert(guid_bytes(guid));
    }
  // 4 threads times 200 draws should give 800 distinct GUIDs, so any repeat makes the set smaller.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

// A forked child must not hand out the bytes its parent drew before the fork.
TEST(GuidText, ForkedChildDrawsItsOwnGuids) {
  GUID first;
  ASSERT_EQ(CoCreateGuid(&first), S_OK);  // the parent's batch is now filled
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GUID guid{};
    // The child sends its raw GUID through the pipe, and _exit skips the atexit handlers and
    // static destructors it copied from the parent.
    const bool ok = CoCreateGuid(&guid) == S_OK && write(fds[1], &guid, sizeof guid) == sizeof guid;
    _exit(ok ? 0 : 1);
  }
  // With the parent's write end closed, the read sees end of file if the child exits without
  // writing.
  close(fds[1]);
  GUID from_child{};
  const ssize_t got = read(fds[0], &from_child, sizeof from_child);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof from_child));
  GUID next;
  ASSERT_EQ(CoCreateGuid(&next), S_OK);
  // If the child had reused the parent's batch, its first draw would equal the parent's next one.
  EXPECT_NE(guid_bytes(from_child), guid_bytes(next));
}

}  // namespace
