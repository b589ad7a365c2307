// The host's request gate: an in-flight count of calls into the page runtime.
#pragma once

#include <pthread.h>

struct RuntimeGate {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  unsigned in_flight;
  bool initialised;
};

extern RuntimeGate runtime_gate;

// False after reporting the failing call with perror.
bool runtime_gate_init();
void runtime_gate_destroy();

// Counts a call into the runtime in and out. The mutex is held only around the
// count, never during the call. False when the mutex fails.
bool runtime_gate_enter();
void runtime_gate_leave();
