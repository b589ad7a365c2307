// SaveToFile saves a file whole or not at all: on a full disk, a read-only
// file or folder, through a link. Each case runs in a child process; those
// that need a full disk mount a small tmpfs over their scratch folder in a
// mount namespace of their own, so nothing outside the folder changes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dictstream/components.h"
#include "row_name.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kNewBytes = 100000;  // more than the small disk holds
constexpr char kOld[] = "the old content";

// What a case left, as the child reports it.
struct Outcome {
  char skipped[200];  // non-empty: the case could not be set up here, and why
  HRESULT hr;
  unsigned short number;
  char description[300];
  long long size;  // of the target after the save (-1: none)
  char first;      // its first byte
  unsigned mode;
  bool is_link;
  int leftovers;  // hidden files the save left in the folder
};

struct SaveCase {
  const char* name;
  bool small_disk;                             // a 64 KiB file system of its own
  void (*prepare)(const std::string& folder);  // fixtures, made by the user that saves
  const char* target;                          // in the folder
  int option;                                  // 1: only a new file; 2: overwrite
  unsigned short number;                       // 0: saved
  const char* cause;                           // how the description starts
  char first_after;                            // the target's first byte after ('\0': no target)
  unsigned mode_after;                         // 0: not checked
  bool link_after;
};

void old_file(const std::string& path, mode_t mode) {
  std::ofstream(path, std::ios::binary) << kOld;
  ::chmod(path.c_str(), mode);
}

// An old file of `mode` in a folder "ro" nobody may add files to.
void in_read_only_folder(const std::string& folder, mode_t mode) {
  ::mkdir((folder + "/ro").c_str(), 0755);
  old_file(folder + "/ro/t.bin", mode);
  ::chmod((folder + "/ro").c_str(), 0555);
}

const SaveCase kCases[] = {
    {"replaces_the_file_keeping_its_mode", false, [](const std::string& f) { old_file(f + "/t.bin", 0640); },
     "t.bin", 2, 0, "", 'n', 0640, false},
    {"makes_a_new_file", false, [](const std::string&) {}, "t.bin", 1, 0, "", 'n', 0, false},
    {"full_disk_leaves_the_old_file", true, [](const std::string& f) { old_file(f + "/t.bin", 0644); }, "t.bin", 2,
     61, "Disk full: ", 't', 0644, false},
    {"full_disk_makes_no_file", true, [](const std::string&) {}, "t.bin", 2, 61, "Disk full: ", '\0', 0, false},
    {"link_is_written_through", false,
     [](const std::string& f) {
       ::mkdir((f + "/real").c_str(), 0755);
       old_file(f + "/real/t.bin", 0600);
       ASSERT_EQ(::symlink("real/t.bin", (f + "/t.bin").c_str()), 0);
     },
     "t.bin", 2, 0, "", 'n', 0600, true},
    {"existing_file_without_overwrite", false, [](const std::string& f) { old_file(f + "/t.bin", 0644); }, "t.bin",
     1, 58, "File already exists: ", 't', 0644, false},
    {"missing_folder", false, [](const std::string&) {}, "none/t.bin", 2, 76, "Path not found: ", '\0', 0, false},
    {"read_only_file", false, [](const std::string& f) { old_file(f + "/t.bin", 0444); }, "t.bin", 2, 70,
     "Permission denied: ", 't', 0444, false},
    {"read_only_folder_writes_in_place", false, [](const std::string& f) { in_read_only_folder(f, 0644); },
     "ro/t.bin", 2, 0, "", 'n', 0644, false},
    {"read_only_folder_and_file", false, [](const std::string& f) { in_read_only_folder(f, 0444); }, "ro/t.bin", 2,
     70, "Permission denied: ", 't', 0444, false},
};

void skip(Outcome& o, const std::string& why) {
  std::snprintf(o.skipped, sizeof o.skipped, "%s (errno %d: %s)", why.c_str(), errno, std::strerror(errno));
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A mount namespace of this process alone, with a 64 KiB tmpfs over `folder`.
// An ordinary user gets one inside a user namespace where it stands as root.
bool small_disk_at(const std::string& folder, Outcome& o) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER) != 0) {
    skip(o, "no mount namespace of its own");
    return false;
  }
  if (uid != 0) {
    write_text_file("/proc/self/setgroups", "deny");
    write_text_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_text_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Nothing mounted here may reach the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    skip(o, "mounts could not be made private");
    return false;
  }
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
    skip(o, "no tmpfs could be mounted");
    return false;
  }
  return true;
}

int hidden_files(const std::string& folder) {
  int n = 0;
  for (const std::string& dir : {folder, folder + "/real", folder + "/ro"}) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, ".halv-save-", 11) == 0) ++n;
    ::closedir(d);
  }
  return n;
}

// The case, in the child.
Outcome run_case(const SaveCase& c, const std::string& folder) {
  Outcome o{};
  const bool root = geteuid() == 0;
  if (c.small_disk && !small_disk_at(folder, o)) return o;
  // Root passes every permission check: the save runs as nobody.
  if (root && (::chmod(folder.c_str(), 0777) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    skip(o, "could not run as an ordinary user");
    return o;
  }
  c.prepare(folder);
  IStreamObject* s = create_component<IStreamObject>(CLSID_StreamObject, IID_IStreamObject);
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_ERROR;
  s->Open(none, 0, -1, nullptr, nullptr);
  s->put_Type(1);
  VARIANT bytes;
  VariantInit(&bytes);
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, kNewBytes);
  std::memset(bytes.parray->pvData, 'n', kNewBytes);
  s->Write(bytes);
  VariantClear(&bytes);

  const std::string target = folder + "/" + c.target;
  IDispatch* d = nullptr;
  s->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  DISPID id = 0;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(L"SaveToFile")};
  d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  const std::wstring wide(target.begin(), target.end());
  _variant_t args[2] = {_variant_t(c.option), _variant_t(wide.c_str())};
  DISPPARAMS params = {args, nullptr, 2, 0};
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  o.hr = d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr);
  o.number = info.wCode;
  if (info.bstrDescription)
    std::snprintf(o.description, sizeof o.description, "%s", _str_t(info.bstrDescription).c_str());
  ExcepinfoClear(&info);
  d->Release();
  s->Release();

  struct stat st;
  o.size = -1;
  if (::stat(target.c_str(), &st) == 0) {
    o.size = st.st_size;
    o.mode = st.st_mode & 07777;
    std::ifstream in(target, std::ios::binary);
    in.get(o.first);
  }
  o.is_link = ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  o.leftovers = hidden_files(folder);
  return o;
}

// Runs the case in a child process and reads what it reports (at most 30 s).
bool run_in_child(const SaveCase& c, const std::string& folder, Outcome& o) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const Outcome made = run_case(c, folder);
    ssize_t ignored = ::write(pipe_ends[1], &made, sizeof made);
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  bool read = false;
  if (child > 0) {
    pollfd p{pipe_ends[0], POLLIN, 0};
    read = ::poll(&p, 1, 30000) == 1 && ::read(pipe_ends[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    if (!read) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ::close(pipe_ends[0]);
  return read;
}

class StreamSave : public testing::TestWithParam<SaveCase> {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/stream_save_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The cases leave read-only folders behind.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored))
      if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }
  std::string folder_;
};

TEST_P(StreamSave, SavesWholeOrLeavesTheTargetAsItWas) {
  const SaveCase& c = GetParam();
  Outcome o{};
  ASSERT_TRUE(run_in_child(c, folder_, o)) << "the case's process reported nothing";
  if (o.skipped[0]) GTEST_SKIP() << o.skipped;
  const std::string target = folder_ + "/" + c.target;
  if (c.number == 0) {
    EXPECT_EQ(o.hr, S_OK) << o.description;
    EXPECT_EQ(o.size, static_cast<long long>(kNewBytes));
  } else {
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.number, c.number);
    EXPECT_EQ(std::string(o.description), std::string(c.cause) + target);
  }
  if (c.first_after == '\0') {
    EXPECT_EQ(o.size, -1) << "no file is left where there was none";
  } else {
    EXPECT_EQ(o.first, c.first_after);
    if (c.first_after == 't') {
      EXPECT_EQ(o.size, static_cast<long long>(sizeof kOld - 1)) << "the old file is whole";
    }
  }
  if (c.mode_after) {
    EXPECT_EQ(o.mode, c.mode_after);
  }
  EXPECT_EQ(o.is_link, c.link_after);
  EXPECT_EQ(o.leftovers, 0) << "a hidden file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamSave, testing::ValuesIn(kCases), row_name);

}  // namespace
