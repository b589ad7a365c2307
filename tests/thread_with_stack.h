// Runs a test's body on a thread of its own with a native stack of the size
// the case needs (a page worker's, or a small one, so that unbounded
// recursion shows as a crash), and waits for it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

// False when the thread could not be started (the body did not run).
inline bool run_with_stack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* run) -> void* {
        (*static_cast<const std::function<void()>*>(run))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (created != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}
