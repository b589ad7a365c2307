// The interpreter object: construction, binding to a program, reset between
// runs, teardown, reference counting and the value-stack helpers that every
// handler shares.
#include <algorithm>
#include <cstring>

#include "engine/builtins/builtins.h"
#include "engine/run/described_call.h"
#include "engine/run/err_object.h"
#include "engine/base/nesting.h"
#include "engine/plan/link.h"
#include "engine/run/processor.h"
#include "engine/base/values.h"
#include "engine/builtins/vbscript_library.h"

CProcessor::CProcessor(std::size_t capacity) {
  m_run.m_engineSide = std::make_unique<EngineSide>();
  m_run.m_err = new Error();
  try {
    reserve_stacks(capacity, true);
  } catch (...) {
    m_run.m_err->Release();
    m_run.m_err = nullptr;
    throw;
  }
}

void CProcessor::reserve_stacks(std::size_t n, bool now) {
  m_run.m_capacity = static_cast<uint32_t>(n);
  m_run.scope.reserve(n, now);
  m_run.scope.emplace_back();
  m_run.pgdim = &m_run.scope.front();
  m_run.atdim.reserve(n, now);
  m_run.atdim.emplace_back();
  m_run.pgadim = &m_run.atdim.front();
  m_run.with.reserve(n, now);
  m_run.with.emplace_back(1);
  m_run.onerr.reserve(n, now);
  m_run.onerr.push_back(OnError::Default);
  m_run.m_ctx.emplace_back();
  m_run.stack.reserve(8 * n, now);
}

namespace {

template <class Stack>
void adopt_one(Stack& s, const typename Stack::Block& block) {
  if (!block.data) return;
  if (s.spilled()) {
    Stack::free_block(block);
    return;
  }
  s.adopt(block);
}

}  // namespace

void CProcessor::activate_stacks() {
  m_run.m_resting = false;
  if (m_run.stack.spilled()) return;
  CProcessor* engine = m_run.m_engine.engine;
  if (engine && engine->m_run.m_restingValueCount != 0 && engine->m_run.m_capacity == m_run.m_capacity) {
    m_run.stack.adopt(engine->m_run.m_restingValues[--engine->m_run.m_restingValueCount]);
    return;
  }
  m_run.stack.adopt(ValueStack::allocate_block(m_run.stack.capacity()));
}

void CProcessor::take_frame_blocks() noexcept {
  // Without a kept set, each frame stack takes a new block as it grows.
  CProcessor* engine = m_run.m_engine.engine;
  if (!engine || engine->m_run.m_restingFrameCount == 0 || engine->m_run.m_capacity != m_run.m_capacity) return;
  const FrameBlocks& b = engine->m_run.m_restingFrames[--engine->m_run.m_restingFrameCount];
  adopt_one(m_run.scope, b.scope);
  adopt_one(m_run.atdim, b.atdim);
  adopt_one(m_run.with, b.with);
  adopt_one(m_run.onerr, b.onerr);
}

void CProcessor::rest_stacks() noexcept {
  CProcessor* engine = m_run.m_engine.engine;
  m_run.m_resting = false;
  if (!engine || !m_run.stack.empty() || m_run.scope.size() != 1 || m_run.onerr.size() != 1) return;
  // Lists of activations come with activations above the bottom, so a stack
  // of them spills only where scope does.
  const bool lists = m_run.m_activationLists;
  if (lists) {
    if (m_run.atdim.size() != 1 || m_run.with.size() != 1) return;
    if (m_run.m_ctx.size() == 1) m_run.m_activationLists = false;
  }
  bool kept = engine->m_run.m_capacity == m_run.m_capacity;
  if (m_run.stack.spilled()) {
    _variant_t* values = m_run.stack.surrender().data;
    if (kept && !engine->m_run.m_restingValues && engine->m_run.m_restingValueCount == 0)
      engine->m_run.m_restingValues.reset(new (std::nothrow) _variant_t*[kRestingBlocks]);
    if (kept && engine->m_run.m_restingValues && engine->m_run.m_restingValueCount < kRestingBlocks)
      engine->m_run.m_restingValues[engine->m_run.m_restingValueCount++] = values;
    else
      ValueStack::free_block(values);
  }
  // Calls on this object nested deeper than the kept frames.
  if (m_run.scope.spilled() || m_run.onerr.spilled() || (lists && (m_run.atdim.spilled() || m_run.with.spilled()))) {
    FrameBlocks b{m_run.scope.surrender(), m_run.atdim.surrender(), m_run.with.surrender(), m_run.onerr.surrender()};
    if (kept && !engine->m_run.m_restingFrames && engine->m_run.m_restingFrameCount == 0)
      engine->m_run.m_restingFrames.reset(new (std::nothrow) FrameBlocks[kRestingBlocks]);
    if (kept && engine->m_run.m_restingFrames && engine->m_run.m_restingFrameCount < kRestingBlocks)
      engine->m_run.m_restingFrames[engine->m_run.m_restingFrameCount++] = b;
    else
      free_blocks(b);
  }
  m_run.m_resting = true;
}

void CProcessor::free_blocks(const FrameBlocks& b) noexcept {
  ScopeStack::free_block(b.scope);
  AtDimStack::free_block(b.atdim);
  WithStack::free_block(b.with);
  HandlerStack::free_block(b.onerr);
}

CProcessor::~CProcessor() {
  run_terminate();
  release_holdings();
  free_page_arrays();
  m_run.m_ctx.clear();
  for (std::size_t i = 0; i < m_run.m_restingValueCount; ++i) ValueStack::free_block(m_run.m_restingValues[i]);
  for (std::size_t i = 0; i < m_run.m_restingFrameCount; ++i) free_blocks(m_run.m_restingFrames[i]);
  if (m_run.m_engineSide)
    for (CProcessor* spare : m_run.m_engineSide->spareObjects) delete spare;
}

HRESULT CProcessor::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CProcessor::AddRef() { return static_cast<ULONG>(++m_run.m_ref); }

ULONG CProcessor::Release() {
  int32_t left = --m_run.m_ref;
  // The last release of a long chain of objects must not recurse once per link.
  // A terminator that takes a reference to its own object and drops it again
  // brings the count back to 0 while the first destruction is under way.
  if (left == 0 && !m_run.m_dying) nesting::destroy_last(this, &CProcessor::finish);
  return static_cast<ULONG>(left);
}

HRESULT CProcessor::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CProcessor::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

void CProcessor::attach(CProgram* program, VBScript* library, NameMap<_variant_t>* items) {
  // Terminators of the old run's objects may still call its procedures.
  release_run_values();
  m_run.m_parent = nullptr;
  if (library) library->AddRef();
  if (m_run.m_lib) m_run.m_lib->Release();
  m_run.m_lib = library;
  m_run.m_items = items;
  if (program) {
    program->AddRef();
    program->AddRef();
  }
  if (m_run.m_p0) m_run.m_p0->Release();
  if (m_run.m_pp) m_run.m_pp->Release();
  m_run.m_p0 = program;
  m_run.m_pp = program;
  m_run.m_pc = 0;
  m_run.cdim.clear();
  if (program) m_run.cdim = program->captureValues;
  if (program) link(program);
  reset();
}

void CProcessor::link(CProgram* program) {
  LinkEnvironment environment;
  environment.items = m_run.m_items;
  environment.globalItems = gmitems_if_any();
  environment.library = m_run.m_lib;
  environment.parent = m_run.m_parent;
  link_program(*program, environment);
}

void CProcessor::reset() {
  m_run.m_elementArguments.clear();
  element_holds(-static_cast<long>(m_run.m_writeBacks.size()));
  m_run.m_writeBacks.clear();
  release_run_values();
  if (m_run.m_p0) m_run.m_p0->AddRef();
  if (m_run.m_pp) m_run.m_pp->Release();
  m_run.m_pp = m_run.m_p0;
  m_run.m_pc = 0;
  m_run.m_mode = &CProcessor::clock_;

  // Err held by nothing else is cleared in place: a pooled page resets twice
  // per request.
  if (m_run.m_err && m_run.m_err->m_ref == 1) {
    m_run.m_err->clear_all();
  } else {
    Error* fresh = new Error();
    if (m_run.m_err) m_run.m_err->Release();
    m_run.m_err = fresh;
  }

  // The value stack goes first: an enumerator left on it holds its array's
  // data lock, and a locked array in a slot could not be destroyed.
  while (!m_run.stack.empty()) m_run.stack.pop_back();

  while (!m_run.scope.empty()) m_run.scope.pop_back();
  m_run.scope.emplace_back();
  if (m_run.m_pp) {
    // A deep copy of the initial values: pooled engines start with clean
    // globals. Empty needs no copy, and an array the last run emptied serves
    // again where the variable starts as an Empty array of its shape.
    const std::vector<_variant_t>& initial = m_run.m_pp->initialValues;
    Scope& page = m_run.scope.back();
    page.reserve(initial.size());
    for (std::size_t i = 0; i < initial.size(); ++i) {
      const _variant_t& v = initial[i];
      if (v.vt == VT_EMPTY) {
        page.emplace_back();
      } else if (SAFEARRAY* kept = v.vt == (VT_ARRAY | VT_VARIANT) ? take_page_array(i, v.parray) : nullptr) {
        _variant_t& slot = page.emplace_back();
        slot.vt = VT_ARRAY | VT_VARIANT;
        slot.parray = kept;
      } else {
        keep_fixed_size(page.emplace_back(v), v);
      }
    }
  }
  free_page_arrays();
  m_run.pgdim = &m_run.scope.front();

  while (!m_run.atdim.empty()) m_run.atdim.pop_back();
  m_run.atdim.emplace_back();
  m_run.pgadim = &m_run.atdim.front();
  // The page's names are made afresh: no entry finds the old ones.
  if (m_run.m_engineSide) m_run.m_engineSide->namesSerial = EngineSide::next_names_serial();

  while (!m_run.with.empty()) m_run.with.pop_back();
  m_run.with.emplace_back(1);

  m_run.onerr.clear();
  m_run.onerr.push_back(OnError::Default);

  while (!m_run.m_ctx.empty()) {
    auto& list = m_run.m_ctx.back();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it) (*it)->Release();
    m_run.m_ctx.pop_back();
  }
  m_run.m_ctx.emplace_back();
  m_run.m_activationLists = false;
  m_run.m_bottomLists = false;

  clear_dispids();
  if (m_run.m_interrupt == &m_run.m_interruptFlag) m_run.m_interruptFlag.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Value-stack helpers
// ---------------------------------------------------------------------------

void CProcessor::push_copy(const VARIANT& v) {
  VARIANT& top = m_run.stack.emplace_back();
  // A copy of what owns nothing is the value itself.
  HRESULT hr = S_OK;
  if (variant_owns_nothing(v))
    std::memcpy(&top, &v, sizeof(VARIANT));
  else
    hr = VariantCopy(&top, &v);
  top.wReserved1 = VTX_NONE;
  if (FAILED(hr)) throw _com_error(hr);
}

std::size_t CProcessor::ground_at_or_below(std::size_t from) const noexcept {
  if (m_run.stack.empty()) return npos;
  if (from >= m_run.stack.size()) from = m_run.stack.size() - 1;
  for (std::size_t i = from + 1; i-- > 0;)
    if (m_run.stack[i].wReserved1 == VTX_GROUND) return i;
  return npos;
}

std::size_t CProcessor::nearest_ground() const noexcept { return ground_at_or_below(m_run.stack.size()); }

bool CProcessor::fail(Handler mode) noexcept {
  m_run.m_mode = mode;
  if (m_run.m_pc > 0) --m_run.m_pc;
  return false;
}

const VARIANT& CProcessor::with_object() {
  if (WithList* here = withs_here()) return here->back();
  // An activation that never ran With reads the Empty its list starts with.
  static const VARIANT kNone{};
  return kNone;
}

CProcessor::WithList& CProcessor::withs_to_fill() {
  if (WithList* here = withs_here()) {
    if (here == &m_run.with.front()) m_run.m_bottomLists = true;
    return *here;
  }
  const std::size_t activation = m_run.scope.size();
  m_run.m_activationLists = true;
  return m_run.with.push_filled([&](WithList& w) {
    w.emplace_back();
    w.activation = activation;
  });
}

void CProcessor::pop_activation() {
  // Values of the activation, its ground and the return record.
  for (;;) {
    if (m_run.stack.empty()) break;
    std::size_t n = m_run.stack.size();
    if (n >= 2 && m_run.stack[n - 1].wReserved1 == VTX_GROUND && m_run.stack[n - 2].wReserved1 == VTX_PCFORRETURN)
      break;
    m_run.stack.pop_back();
  }
  if (m_run.stack.size() >= 3) {
    m_run.stack.pop_back();  // ground
    m_run.m_pc = m_run.stack.back().ullVal;
    m_run.stack.pop_back();
    if (m_run.stack.back().wReserved1 == VTX_POFORRETURN) {
      auto* program = static_cast<CProgram*>(m_run.stack.back().byref);
      if (program) program->AddRef();
      if (m_run.m_pp) m_run.m_pp->Release();
      m_run.m_pp = program;
      m_run.stack.pop_back();
    }
  }
  pop_frames();
}

HRESULT CProcessor::call_member(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (!m_run.m_lib || object != static_cast<IDispatch*>(m_run.m_lib)) {
    // A script object's member runs at the depth of the members script calls.
    if (script_object(object)) {
      nesting::MemberCall announced;
      return invoke_described(*this, object, id, flags, params, result);
    }
    return invoke_described(*this, object, id, flags, params, result);
  }
  // Tell the library which processor calls it; restored even on failure.
  // The library is this engine's own: no Invoke round trip is needed.
  IDispatch* previous = m_run.m_lib->exchange_engine(this);
  if (previous) previous->AddRef();
  struct Restore {
    CProcessor* self;
    IDispatch* previous;
    ~Restore() {
      self->m_run.m_lib->exchange_engine(previous);
      if (previous) previous->Release();
    }
  } restore{this, previous};
  return invoke_described(*this, object, id, flags, params, result);
}

HRESULT CProcessor::call_plain_builtin(PlainBuiltin fn, DISPID id, VARIANT* args, std::size_t count, VARIANT* result,
                                       EXCEPINFO* described, UINT* argErr) {
  // The library needs no exchange of its processor here: the built-in is told
  // this one directly, and nested calls restore whatever they change.
  std::memset(described, 0, sizeof *described);
  std::memset(result, 0, sizeof(VARIANT));
  BuiltinCall call{.id = id,
                   .lcid = 0,
                   .args = count ? args : nullptr,
                   .count = static_cast<UINT>(count),
                   .reversed = false,
                   .result = result,
                   .excep = described,
                   .argErr = argErr,
                   .result_given = true,
                   .state = {&m_run.m_lib->m_random, &m_run.m_lib->m_lastRandom, this}};
  return call_builtin(fn, call);
}

HRESULT CProcessor::run_plain_builtin(PlainBuiltin fn, DISPID id, VARIANT* args, std::size_t count,
                                      VARIANT* result) {
  EXCEPINFO described;
  HRESULT hr = call_plain_builtin(fn, id, args, count, result, &described, &m_run.m_err->m_argErr);
  ++m_run.m_directBuiltins;
  record_status(hr, described);
  if (FAILED(hr))
    VariantClear(result);
  else
    result->wReserved1 = VTX_NONE;
  return hr;
}

bool CProcessor::builtin_in_place(DISPID id, std::size_t at, std::size_t count, bool* ok) {
  PlainBuiltin fn = plain_builtin(id);
  if (!fn) return false;
  static_assert(sizeof(_variant_t) == sizeof(VARIANT));
  VARIANT* args = count ? static_cast<VARIANT*>(&m_run.stack[at + 1]) : nullptr;
  if (holds_object(args, count)) return false;
  for (std::size_t k = 0; k < count; ++k) args[k].wReserved1 = VTX_NONE;
  VARIANT result;
  HRESULT hr = run_plain_builtin(fn, id, args, count, &result);
  pop_to(at - 2);
  if (FAILED(hr)) {
    m_run.m_mode = &CProcessor::clock_throw_object;
    --m_run.m_pc;
    *ok = false;
    return true;
  }
  push_value(result);
  *ok = true;
  return true;
}

void CProcessor::record_status(HRESULT hr, EXCEPINFO& described) noexcept {
  if (FAILED(hr)) {
    record_failure(hr, described);
    return;
  }
  m_run.m_err->m_hr = hr;
  // A call that succeeds has described nothing, as a rule.
  if (described.bstrSource || described.bstrDescription || described.bstrHelpFile) ExcepinfoClear(&described);
}

void CProcessor::record_failure(HRESULT hr, EXCEPINFO& described) noexcept {
  m_run.m_err->m_hr = hr;
  EXCEPINFO* err = m_run.m_err->info();
  SysFreeString(err->bstrSource);
  SysFreeString(err->bstrDescription);
  SysFreeString(err->bstrHelpFile);
  // The callee's number, or the failure its scode names (a component's
  // 0x80040E2F reads -2147217873, ADO's 0x800A0BCD 3021).
  set_error_number(*err, described_error_number(described));
  err->bstrSource = described.bstrSource;
  err->bstrDescription = described.bstrDescription;
  err->bstrHelpFile = described.bstrHelpFile;
  if (described.scode) err->scode = described.scode;
  // A script procedure's failure says where it happened (line_of_failure);
  // any other callee's leaves the record unmarked.
  err->dwHelpContext = described.dwHelpContext;
  err->pvReserved = described.pvReserved;
  described.bstrSource = described.bstrDescription = described.bstrHelpFile = nullptr;
}

VARIANT* CProcessor::named_variable(const CodeEntry& e, bool create) {
  AtDim* here = names_here();
  AtDim& global = m_run.pgadim ? *m_run.pgadim : m_run.atdim.front();
  // Only a child's or an object's bottom map is not the page's, and of
  // those only an Eval or Execute child runs statements there.
  if (here == &m_run.atdim.front() && here != &global && m_run.m_textOwner) [[unlikely]]
    return text_scope_variable(e, create);
  return variable_by_name(here, global, e, create);
}

VARIANT* CProcessor::text_scope_variable(const CodeEntry& e, bool create) {
  CProcessor* owner = m_run.m_textOwner;
  const std::size_t activation = m_run.m_textActivation;
  // The caller is still in the activation that ran the text.
  if (owner->m_run.scope.size() == activation) return owner->named_variable(e, create);
  // ExecuteGlobal from inside a procedure: the page's map, whatever runs above it.
  if (activation == 1) {
    AtDim& page = owner->m_run.pgadim ? *owner->m_run.pgadim : owner->m_run.atdim.front();
    return owner->variable_by_name(&page, page, e, create);
  }
  AtDim& global = m_run.pgadim ? *m_run.pgadim : m_run.atdim.front();
  return variable_by_name(names_here(), global, e, create);
}

VARIANT* CProcessor::variable_by_name(AtDim* here, AtDim& global, const CodeEntry& e, bool create) {
  CProcessor* engine = engine_of(this);
  const iwstring_view name(e.token);
  // An activation without names of its own finds what the page's map holds:
  // the place found last time, while that map is the one it was then.
  const bool only_global = !here || here == &global;
  uint64_t serial = 0;
  if (only_global) {
    if (&global == &engine->m_run.atdim.front() && engine->m_run.m_engineSide)
      serial = engine->m_run.m_engineSide->namesSerial;
    if (serial != 0 && e.found.serial == serial) return e.found.variable;
  } else {
    auto in_here = here->find(name);
    if (in_here != here->end()) return &in_here->second;
  }
  auto in_global = global.find(name);
  if (in_global != global.end()) {
    if (only_global) e.found = {&in_global->second, serial};
    return &in_global->second;
  }
  if (!create) return nullptr;
  if (!here) {
    // The activation's first name made at run time.
    const std::size_t activation = m_run.scope.size();
    m_run.m_activationLists = true;
    here = &m_run.atdim.emplace_back();
    m_run.atdim.back().activation = activation;
  } else if (here == &m_run.atdim.front()) {
    m_run.m_bottomLists = true;
  }
  VARIANT* made = &here->emplace(iwstring(name), _variant_t()).first->second;
  ++engine->m_run.m_namesMade;
  if (here == &global) e.found = {made, serial};
  return made;
}

namespace {

const wchar_t* class_name_of(IDispatch* object, std::size_t* length) noexcept {
  const CProcessor* instance = CProcessor::script_object(object);
  // A closure or a GetRef object is a script object of no class.
  if (!instance || !instance->usable_here() || !instance->m_run.m_p0 || !instance->m_run.m_p0->classUnit)
    return nullptr;
  const iwstring& name = instance->m_run.m_p0->name;
  *length = name.size();
  return name.data();
}

bool processor_interrupted(IDispatch* engine) noexcept {
  // The library is only ever told about processors (call_member hands it `this`).
  return static_cast<CProcessor*>(engine)->interrupted();
}

// The built-ins ask the processor through these from the first run on.
[[maybe_unused]] const bool g_queries_installed = (install_processor_queries({processor_interrupted, class_name_of}),
                                                   true);

}  // namespace
