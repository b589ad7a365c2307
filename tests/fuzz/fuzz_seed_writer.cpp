// libFuzzer start-up: a corpus folder given on the command line that is still
// empty receives the seed inputs (the golden test bodies) first.
#include <dirent.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_bodies.h"

namespace {

bool empty_folder(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return false;
  int entries = 0;
  while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
  closedir(dir);
  return entries == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-' || !empty_folder(arg)) continue;
    int n = 0;
    for (const std::string& seed : halv_fuzz::seed_inputs()) {
      const std::string file = std::string(arg) + "/seed" + std::to_string(n++);
      if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(seed.data(), 1, seed.size(), f);
        std::fclose(f);
      }
    }
  }
  return 0;
}
