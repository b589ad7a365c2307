// The HTTP server's defaults, named once: CHttpServ falls back to them for a
// limit its configuration leaves at 0, and the host's settings start from the
// same names, so that a default changed here changes everywhere it is seen.
// Only <cstdint>: every folder from httpserv/ up may include this.
#pragma once

#include <cstdint>

namespace server_defaults {

inline constexpr uint32_t kListenBacklog = 128;
inline constexpr uint32_t kWorkerThreads = 64;   // page workers at most
inline constexpr uint32_t kHeadMaxBytes = 4096;  // a longer request head is answered 431

// The native stack of a page worker: room for the deepest nesting a script
// may reach (member calls as deep as procedures, nested runs, each run's
// reserve), whatever the process's stack limit says. Sanitizers' red zones
// make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint64_t kWorkerStackBytes = 64ULL << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr uint64_t kWorkerStackBytes = 64ULL << 20;
#else
inline constexpr uint64_t kWorkerStackBytes = 8ULL << 20;
#endif
#else
inline constexpr uint64_t kWorkerStackBytes = 8ULL << 20;
#endif

// Slow clients.
// A connection that sends nothing for this long closes: idle between
// requests, before its first one, or inside a head (which must also arrive
// whole within 10 s). Keep it above the proxy's keep-alive time (4 s in the
// shipped nginx config), so that the proxy never sends on a connection that
// is closing.
inline constexpr uint32_t kIdleTimeoutSeconds = 6;
inline constexpr uint32_t kSendTimeoutSeconds = 60;  // an answer without progress closes
inline constexpr uint32_t kBodyTimeoutSeconds = 10;  // a body may take this long freely...
inline constexpr uint32_t kBodyWindowSeconds = 30;   // ...then must bring kBodyMinBytes per window
inline constexpr uint32_t kBodyMinBytes = 1024;

// Bodies and answers held in memory.
inline constexpr uint32_t kBodyLimitBytes = 1048576;        // a larger request body is refused unread
inline constexpr uint64_t kBodyBudgetBytes = 64ULL << 20;   // page bodies held at once
inline constexpr uint64_t kSendBudgetBytes = 256ULL << 20;  // answers held for slow readers

// A refused body the client still sends is read away, so that it reads the
// answer rather than a reset: up to its limit and this much more, for at most
// kLingerSeconds.
inline constexpr uint64_t kLingerSlackBytes = 1ULL << 20;
inline constexpr uint64_t kLingerBytes = kBodyLimitBytes + kLingerSlackBytes;
inline constexpr uint32_t kLingerSeconds = 5;

// A stop: answers under way get the grace; connections idle between requests
// stay open for the drain window (the host's default; the server's own is
// none), which must stay above the proxy's keep-alive time (4 s in the
// shipped nginx config) and inside the grace.
inline constexpr uint32_t kStopGraceSeconds = 10;
inline constexpr uint32_t kStopDrainSeconds = 5;

}  // namespace server_defaults
