// The component libraries' settings, as the host handed them over.
#include "kel/library_settings.h"

#include <mutex>

namespace {

// Written once at start, read once by each library when it loads: a lock is
// cheap enough, and keeps a test that hands over new settings safe.
std::mutex g_lock;
KelLibrarySettings g_settings = kKelLibraryDefaults;

}  // namespace

extern "C" {

void kel_set_library_settings(const KelLibrarySettings* settings) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_settings = settings ? *settings : kKelLibraryDefaults;
}

void kel_library_settings(KelLibrarySettings* out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(g_lock);
  *out = g_settings;
}

}  // extern "C"
