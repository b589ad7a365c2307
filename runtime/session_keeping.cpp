// Sessions kept across a restart: the session file in the state folder,
// written on a stop and read back (then removed) at start. The format is
// session_file.h's; the rules for the folder and the file are the C API's
// (ombrisa_api.h).
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel.h"
#include "runtime/private_folder.h"
#include "runtime/runtime.h"
#include "runtime/session_file.h"

namespace ombrisa {

namespace {

constexpr char kSessionFolder[] = "sessions";
constexpr char kSessionFileName[] = "sessions.bin";

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void copy_text(char* out, size_t capacity, const std::string& text) {
  std::snprintf(out, capacity, "%s", text.c_str());
}

// The reason for a report, and -1.
int report_problem(Ombrisa_SessionFileReport* report, const std::string& problem) {
  copy_text(report->problem, sizeof report->problem, problem);
  return -1;
}

void put_counts(Ombrisa_SessionFileReport* report, const SessionFileCounts& counts) {
  report->sessions = counts.sessions;
  report->objects_dropped = counts.objects_dropped;
  report->expired = counts.expired;
  report->over_bounds = counts.over_bounds;
}

// The sessions folder of the state folder, made and checked; empty (with the
// report's problem set) when it is not fit to hold the file.
std::string session_folder(const char* state_folder, Ombrisa_SessionFileReport* report) {
  std::string folder = state_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += '/';
  folder += kSessionFolder;
  copy_text(report->path, sizeof report->path, folder + "/" + kSessionFileName);
  if (!own_private_folder(folder)) {
    report_problem(
        report, "the folder " + folder + " cannot be made, or is not a folder of this user that only it may write");
    return {};
  }
  return folder;
}

int save_sessions(Runtime& runtime, const char* state_folder, Ombrisa_SessionFileReport* report) {
  const std::string folder = session_folder(state_folder, report);
  if (folder.empty()) return -1;
  const std::string path = report->path;
  SessionFileCounts counts;
  const std::string bytes = encode_session_file(runtime, wall_clock_ms(), counts);
  put_counts(report, counts);
  // A file left from before (its mode is never taken over) goes first.
  ::unlink(path.c_str());
  if (counts.sessions == 0) return 0;
  const int error = SaveFileWhole(path.c_str(), bytes.data(), bytes.size(), kel::kSaveReplace | kel::kSaveOwnLink,
                                  0600);
  if (error != 0) return report_problem(report, std::strerror(error));
  report->bytes = bytes.size();
  return 0;
}

int restore_sessions(Runtime& runtime, const char* state_folder, Ombrisa_SessionFileReport* report) {
  const std::string folder = session_folder(state_folder, report);
  if (folder.empty()) return -1;
  const std::string path = report->path;
  struct stat st {};
  const int fd = open_own_file(path, &st);
  if (fd < 0 && errno == ENOENT) return 0;
  report->found = 1;
  std::vector<SessionFileEntry> sessions;
  std::string problem;
  if (fd < 0) {
    problem = errno == EPERM || errno == ELOOP ? "not a regular file of this user that only it may write"
                                               : std::strerror(errno);
  } else {
    report->bytes = static_cast<uint64_t>(st.st_size);
    SessionFileBounds bounds;
    uint64_t budget = 0;
    {
      std::lock_guard<std::mutex> lock(runtime.mutex);
      budget = runtime.session_max_bytes;
    }
    if (budget != 0) bounds.value_bytes_max = budget;
    decode_session_file(fd, static_cast<uint64_t>(st.st_size), bounds, sessions, problem);
    ::close(fd);
  }
  // Removed before the first request, read or not: a later crash must not
  // bring back sessions abandoned since.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && problem.empty())
    problem = std::string("it could not be removed: ") + std::strerror(errno);
  if (!problem.empty()) return report_problem(report, problem);
  SessionFileCounts counts;
  restore_session_entries(runtime, sessions, wall_clock_ms(), counts);
  put_counts(report, counts);
  return 0;
}

template <typename Keep>
int guarded(Ombrisa_Runtime* runtime, const char* state_folder, Ombrisa_SessionFileReport* report, Keep keep) {
  if (!runtime || !state_folder || !*state_folder || !report) return -1;
  *report = Ombrisa_SessionFileReport{};
  try {
    return keep(*runtime, state_folder, report);
  } catch (const std::bad_alloc&) {
    return report_problem(report, "out of memory");
  } catch (...) {
    return report_problem(report, "internal error");
  }
}

}  // namespace

}  // namespace ombrisa

extern "C" int Ombrisa_RuntimeSaveSessions(Ombrisa_Runtime* runtime, const char* state_folder,
                                           Ombrisa_SessionFileReport* report) {
  return ombrisa::guarded(runtime, state_folder, report, ombrisa::save_sessions);
}

extern "C" int Ombrisa_RuntimeRestoreSessions(Ombrisa_Runtime* runtime, const char* state_folder,
                                              Ombrisa_SessionFileReport* report) {
  return ombrisa::guarded(runtime, state_folder, report, ombrisa::restore_sessions);
}
