/*
 * Keeps a process-wide count of calls into the page runtime that are under way. The count is
 * guarded by a mutex and paired with a condition variable that is broadcast when the count falls
 * to zero. runtime_gate_init must succeed before enter and leave count anything. Until then, and
 * after runtime_gate_destroy, both return at once, and enter reports success. Leave stops the
 * count at zero, so an extra leave never wraps it.
 */
#include "host/src/runtime_gate.h"

#include <cstring>

#include "kel/log_lines.h"

RuntimeGate runtime_gate;

bool runtime_gate_init() {
  int error = pthread_mutex_init(&runtime_gate.mutex, nullptr);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_mutex_init: %s\n", std::strerror(error));
    return false;
  }
  // If the condition variable cannot be made, the mutex already made is destroyed, so a failed
  // init leaves initialised false with nothing to clean up.
  error = pthread_cond_init(&runtime_gate.cond, nullptr);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_cond_init: %s\n", std::strerror(error));
    pthread_mutex_destroy(&runtime_gate.mutex);
    return false;
  }
  runtime_gate.in_flight = 0;
  runtime_gate.initialised = true;
  return true;
}

void runtime_gate_destroy() {
  if (!runtime_gate.initialised) return;
  pthread_cond_destroy(&runtime_gate.cond);
  pthread_mutex_destroy(&runtime_gate.mutex);
  runtime_gate.initialised = false;
}

bool runtime_gate_enter() {
  // An uninitialised gate lets every call through uncounted.
  if (!runtime_gate.initialised) return true;
  int error = pthread_mutex_lock(&runtime_gate.mutex);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_mutex_lock failed: %d\n", error);
    return false;
  }
  ++runtime_gate.in_flight;
  error = pthread_mutex_unlock(&runtime_gate.mutex);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_mutex_unlock failed: %d\n", error);
    return false;
  }
  return true;
}

void runtime_gate_leave() {
  if (!runtime_gate.initialised) return;
  int error = pthread_mutex_lock(&runtime_gate.mutex);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_mutex_lock failed: %d\n", error);
    return;
  }
  // Checking before <= 1 covers the last caller leaving (1 to 0) as well as a leave at 0; either
  // way every waiter on cond is woken.
  const unsigned before = runtime_gate.in_flight;
  if (runtime_gate.in_flight > 0) --runtime_gate.in_flight;
  if (before <= 1) {
    error = pthread_cond_broadcast(&runtime_gate.cond);
    if (error != 0) kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_cond_broadcast failed: %d\n", error);
  }
  error = pthread_mutex_unlock(&runtime_gate.mutex);
  if (error != 0) kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_mutex_unlock failed: %d\n", error);
}
