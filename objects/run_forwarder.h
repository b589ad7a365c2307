// What a script holds of an intrinsic object is not the object itself but a
// small per-run forwarder. The intrinsic objects of a thread are kept from run
// to run and rebound to each new run's data, so a script that keeps one (in
// Session, Application or a global of a pooled engine) would otherwise read
// and write a later run's request and response. A forwarder passes every call
// to its object while its run lasts, on the run's thread, and answers
// E_UNEXPECTED ever after; the objects it hands back that belong to the run
// (Request.ServerVariables, Response.Cookies, ...) come wrapped the same way.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "kel.h"

namespace ombrisa {

// Whether calls on the object depend on the run it is bound to: the intrinsic
// objects and the collections they keep across runs. Plain copies, adapters,
// components and script objects are not.
bool is_run_bound(IDispatch* object);

// The forwarders of one top-level run. Lives no longer than the run token it
// is given: forwarders reach it only while that token is alive.
class RunScope {
public:
  explicit RunScope(const std::weak_ptr<int>& token) : token_(token) {}
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  // The run's own forwarder over `target` (the same one for every request
  // in this run), or `target` itself when it is not run-bound or null.
  // Borrowed: the caller adds a reference to keep it. Null on allocation
  // failure of a needed forwarder.
  IDispatch* view_of(IDispatch* target);
  // Takes `forwarder`, a forwarder of an ended run over `target`, as this
  // run's view of `target` when nothing but its caller holds it (one
  // reference, which stays the caller's) and the run has none yet: it
  // answers for this run from now on. False, with nothing changed, otherwise.
  bool adopt(IDispatch* forwarder, IDispatch* target);
  // For results: consumes the reference on `target` and gives one back on
  // what the script may hold (a forwarder when the target is run-bound).
  IDispatch* wrap_result(IDispatch* target);

private:
  static constexpr size_t kKeptAtOnce = 8;
  std::weak_ptr<int> token_;
  std::vector<std::pair<IDispatch*, IDispatch*>> kept_;  // target -> forwarder, one reference each
};

}  // namespace ombrisa
