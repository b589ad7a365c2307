// Calls of script procedures made by the script itself, and ReDim.
#include <cstring>

#include "engine/base/array_limits.h"
#include "engine/run/err_object.h"
#include "engine/base/integer_values.h"
#include "engine/run/processor.h"
#include "engine/base/round_half_even.h"
#include "engine/base/script_errors.h"
#include "engine/base/values.h"

namespace {

constexpr std::size_t kMaxDimensions = 64;

CProgram* program_of(const VARIANT& v) { return static_cast<CProgram*>(v.byref); }

// A ReDim bound as an integer: references followed, then read as CDbl reads
// it (bound_number); a bound with a fraction rounds half to even, as
// subscripts do. One beyond the 64-bit range is below -1 or above the
// element limit, by its sign.
HRESULT bound_value(const VARIANT& entry, long long* out) {
  const VARIANT* v = CProcessor::follow(const_cast<VARIANT*>(&entry));
  if (is_integer_of_any_width(v->vt)) {
    *out = integer_value(*v);
    return S_OK;
  }
  _variant_t number(*v);
  HRESULT hr = bound_number(&number);
  if (FAILED(hr)) return hr;
  if (number.vt == VT_I8) {
    *out = number.llVal;
    return S_OK;
  }
  int64_t whole = 0;
  double d = number.vt == VT_R4 ? number.fltVal : number.dblVal;
  if (!round_half_even(d, &whole)) return d < 0 ? kSubscriptOutOfRange : kOutOfMemory;
  *out = whole;
  return S_OK;
}

uint64_t element_count(const SAFEARRAY* array) {
  if (!array || array->cDims == 0) return 0;
  uint64_t n = 1;
  for (uint16_t d = 0; d < array->cDims; ++d) n *= array->rgsabound[d].cElements;
  return n;
}

}  // namespace

// "@func": the procedure, then the call instruction (New of a procedure makes
// an object of it instead).
bool CProcessor::name_func(CodeEntry& e) {
  bool forNew = !m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::stmt_new);
  push_marker(VTX_PROGRAM, 0);
  m_run.stack.back().byref = e.value.byref;
  if (!forNew) push_inst(Inst::op_call);
  return true;
}

bool CProcessor::INST_op_call(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at == 0 || m_run.stack[at - 1].wReserved1 != VTX_PROGRAM || !program_of(m_run.stack[at - 1]))
    return fail(&CProcessor::clock_throw_runtime);
  CProgram* procedure = program_of(m_run.stack[at - 1]);
  std::size_t argc = m_run.stack.size() - at - 1;
  if (argc > procedure->parameters.size()) return raise(kWrongArgumentCount);
  // Elements given as whole arguments are written back by the entries' call.
  const bool elements = !m_run.m_elementArguments.empty() && m_run.m_elementArguments.back().at > at;
  if (procedure->plan->compiled && m_run.m_fastPaths && !elements && runner().run_native(procedure, at, argc))
    return true;

  // The new activation.
  Scope& frame = push_frames(procedure);
  if (elements) {
    // A ByRef parameter given an array element copies it out when the
    // activation ends (`Clean f(0)`).
    for (std::size_t i = 0; i < argc; ++i) {
      const ElementArgument* element = element_argument(at + 1 + i);
      if (element && !procedure->by_value(i)) {
        m_run.m_writeBacks.push_back({m_run.scope.size(), i + 1, element->origin});
        element_holds(1);
      }
    }
    while (!m_run.m_elementArguments.empty() && m_run.m_elementArguments.back().at > at)
      m_run.m_elementArguments.pop_back();
  }

  // A reference passes the caller's variable, a value passes by value; an
  // omitted argument leaves the parameter's default. A ByVal parameter gets
  // its own copy of the caller's variable (an array copied, an object shared).
  for (std::size_t i = 0; i < argc; ++i) {
    VARIANT& arg = m_run.stack[at + 1 + i];
    if (arg.vt == VT_ERROR) continue;
    _variant_t& slot = frame[i + 1];
    variant_clear_fast(&slot);
    if (arg.vt == (VT_BYREF | VT_VARIANT) && procedure->by_value(i)) {
      HRESULT hr = VariantCopy(&slot, follow(&arg));
      if (FAILED(hr)) throw _com_error(hr);
      slot.wReserved1 = VTX_NONE;
      continue;
    }
    std::memcpy(static_cast<VARIANT*>(&slot), &arg, sizeof(VARIANT));
    slot.wReserved1 = VTX_NONE;
    arg.vt = VT_EMPTY;
  }
  // The procedure marker, the instruction and the arguments (moved out, or
  // references and omissions) hold nothing now.
  m_run.stack.drop_plain(at - 1);

  // The call record: the return slot, the call marker, the caller's program
  // and pc, the activation's ground.
  VARIANT* record = m_run.stack.push_values<5>();
  variant_clear_fast(&frame[0]);
  frame[0].vt = VT_BYREF | VT_VARIANT;
  frame[0].pvarVal = &record[0];
  record[1].wReserved1 = VTX_CALLFRAME;
  record[2].wReserved1 = VTX_POFORRETURN;
  record[2].byref = m_run.m_pp;
  record[3].wReserved1 = VTX_PCFORRETURN;
  record[3].ullVal = m_run.m_pc;
  record[4].wReserved1 = VTX_GROUND;

  procedure->AddRef();
  if (m_run.m_pp) m_run.m_pp->Release();
  m_run.m_pp = procedure;
  // The opening line feeds would only find the activation's ground.
  m_run.m_pc = m_run.m_mode == &CProcessor::clock_ ? body_start(procedure) : 0;
  return true;
}

bool CProcessor::word_redim(CodeEntry&) {
  push_inst(Inst::stmt_redim);
  return true;
}

bool CProcessor::word_redim_preserve(CodeEntry&) {
  push_inst(Inst::stmt_redimpreserve);
  return true;
}

namespace {

// The outcome of a ReDim; the failures the script can trap are statuses
// (a bound that does not convert, below -1, an array above the limit, the
// array of a For Each).
enum class RedimResult { Ok, TooMany, Failed, NoTarget };

// Builds the new array of `ReDim [Preserve] v(b1, b2, ...)` from the entries
// above the instruction and stores it into the variable.
RedimResult redim(CProcessor& p, std::size_t at, bool preserve, HRESULT* error) {
  if (at + 1 >= p.m_run.stack.size()) return RedimResult::NoTarget;
  VARIANT* target = CProcessor::follow(&p.m_run.stack[at + 1]);
  std::size_t dims = p.m_run.stack.size() - at - 2;
  if (dims > kMaxDimensions) return RedimResult::TooMany;
  auto failed = [error](HRESULT hr) {
    *error = hr;
    return RedimResult::Failed;
  };
  if (dims == 0) return failed(kSubscriptOutOfRange);

  std::vector<SAFEARRAYBOUND> bounds(dims);
  uint64_t total = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    long long bound = 0;
    HRESULT hr = bound_value(p.m_run.stack[at + 2 + d], &bound);
    if (FAILED(hr)) return failed(hr);
    if (bound < -1) return failed(kSubscriptOutOfRange);
    // Checked before adding one, so that no bound can overflow.
    if (bound >= static_cast<long long>(kMaxArrayElements)) return failed(kOutOfMemory);
    uint64_t count = static_cast<uint64_t>(bound + 1);
    total *= count;
    if (total > kMaxArrayElements) return failed(kOutOfMemory);
    bounds[d].cElements = static_cast<uint32_t>(count);
    bounds[d].lLbound = 0;
  }

  // The array a For Each walks keeps its elements until the walk ends, and
  // one declared with its size (`Dim a(2)`) keeps that size.
  if ((target->vt & VT_ARRAY) && !(target->vt & VT_BYREF) && target->parray &&
      (target->parray->cLocks != 0 || (target->parray->fFeatures & FADF_FIXEDSIZE)))
    return failed(kArrayLocked);
  SAFEARRAY* fresh = SafeArrayCreate(VT_VARIANT, static_cast<unsigned>(dims), bounds.data());
  if (!fresh) throw std::bad_alloc();

  if (preserve && target->vt == (VT_ARRAY | VT_VARIANT) && target->parray) {
    SAFEARRAY* old = target->parray;
    uint64_t n = std::min(element_count(old), total);
    void* from = nullptr;
    void* to = nullptr;
    if (FAILED(SafeArrayAccessData(old, &from))) {
      SafeArrayDestroy(fresh);
      return failed(kArrayLocked);
    }
    SafeArrayAccessData(fresh, &to);
    auto* src = static_cast<VARIANT*>(from);
    auto* dst = static_cast<VARIANT*>(to);
    HRESULT hr = S_OK;
    // An array from a component may start at another bound than 0.
    bool starts_elsewhere = false;
    for (std::size_t d = 0; d < old->cDims; ++d) starts_elsewhere |= old->rgsabound[d].lLbound != 0;
    if (old->cDims == fresh->cDims && (dims > 1 || starts_elsewhere)) {
      // Each element keeps its subscripts: those outside the new bounds are dropped.
      uint64_t count = element_count(old);
      for (uint64_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        uint64_t rest = i, place = 0, scale = 1;
        bool inside = true;
        // The last subscript runs fastest.
        for (std::size_t d = dims; d-- > 0;) {
          uint64_t subscript = rest % old->rgsabound[d].cElements + static_cast<uint64_t>(old->rgsabound[d].lLbound);
          rest /= old->rgsabound[d].cElements;
          // A subscript below 0 wraps past every count.
          if (subscript >= fresh->rgsabound[d].cElements) inside = false;
          place += subscript * scale;
          scale *= fresh->rgsabound[d].cElements;
        }
        if (inside) hr = VariantCopy(&dst[place], &src[i]);
      }
    } else {
      for (uint64_t i = 0; i < n && SUCCEEDED(hr); ++i) hr = VariantCopy(&dst[i], &src[i]);
    }
    SafeArrayUnaccessData(fresh);
    SafeArrayUnaccessData(old);
    if (FAILED(hr)) {
      SafeArrayDestroy(fresh);
      throw _com_error(hr);
    }
  }

  // Elements given ByRef from the old array go back to the preserved one.
  if (preserve && target->vt == (VT_ARRAY | VT_VARIANT) && target->parray) p.array_moved(target->parray, fresh);
  WORD kind = target->wReserved1;
  VariantClear(target);
  target->vt = VT_ARRAY | VT_VARIANT;
  target->parray = fresh;
  target->wReserved1 = kind;
  return RedimResult::Ok;
}

}  // namespace

static bool finish_redim(CProcessor& p, VARIANT* e, bool preserve) {
  std::size_t at = p.index_of(e);
  // A bound that is an object stands for its default value (`ReDim a(Request("n"))`).
  for (std::size_t k = at + 2; k < p.m_run.stack.size(); ++k)
    if (!p.operand_value(k)) return false;
  HRESULT error = S_OK;
  switch (redim(p, at, preserve, &error)) {
    case RedimResult::Ok:
      break;
    case RedimResult::TooMany:
      return p.fail(&CProcessor::clock_throw_toomanyarg);
    case RedimResult::Failed:
      return p.raise(error);
    case RedimResult::NoTarget:
      return p.fail(&CProcessor::clock_throw_runtime);
  }
  p.pop_to(at);
  // The statement end stops here. Nothing is left above the statement's
  // ground: a leftover would end the run when this is a procedure's last
  // statement.
  return false;
}

bool CProcessor::INST_stmt_redim(VARIANT* e) { return finish_redim(*this, e, false); }
bool CProcessor::INST_stmt_redimpreserve(VARIANT* e) { return finish_redim(*this, e, true); }
