#include "host/src/runtime_gate.h"

#include <cerrno>
#include <cstdio>

RuntimeGate runtime_gate;

bool runtime_gate_init() {
  int error = pthread_mutex_init(&runtime_gate.mutex, nullptr);
  if (error != 0) {
    errno = error;
    std::perror("pthread_mutex_init");
    return false;
  }
  error = pthread_cond_init(&runtime_gate.cond, nullptr);
  if (error != 0) {
    errno = error;
    std::perror("pthread_cond_init");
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
