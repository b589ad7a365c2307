// Repeats a call that takes memory from a run's budget until the budget
// refuses it: the number of calls that succeeded (-1 when none was refused
// within `limit` calls), the refusing call's status in `failure`.
#pragma once

#include "kel.h"

template <class Call>
int until_refused(Call call, HRESULT& failure, int limit) {
  for (int done = 0; done < limit; ++done) {
    failure = call(done);
    if (FAILED(failure)) return done;
  }
  return -1;
}
