// Script objects: instances of script classes, closures, the objects of New on
// a procedure and of GetRef. Each is a processor of its own that shares the
// engine's globals and named items and holds a reference to the engine.
#include <cstring>

#include "engine/run/err_object.h"
#include "engine/run/processor.h"
#include "engine/base/values.h"
#include "engine/builtins/vbscript_library.h"
#include "kel/run_memory.h"

namespace {

void push_object(CProcessor& p, IDispatch* object) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;  // the caller's reference moves onto the stack
  p.push_value(v);
}

CProgram* program_of(const VARIANT& v) { return static_cast<CProgram*>(v.byref); }

uint64_t last_entry(const CProgram* program) { return program->code.empty() ? 0 : program->code.size() - 1; }

}  // namespace

namespace {

// Shells of script objects an engine keeps: enough for a page that makes a
// thousand objects to make the next thousand without allocating.
constexpr std::size_t kSpareObjects = 1024;

// What a live script object costs the run that made it: the processor, its
// Err object and its members' slots (their values count as themselves). A
// kept shell costs no run anything: the engine keeps at most kSpareObjects.
std::size_t object_bytes(std::size_t members) noexcept {
  return sizeof(CProcessor) + sizeof(Error) + members * sizeof(VARIANT) + 3 * kel::kRunBlockOverhead;
}

}  // namespace

std::size_t CProcessor::object_capacity(const CProcessor* creator) noexcept {
  return creator->m_run.m_capacity ? creator->m_run.m_capacity : 256;
}

CProcessor::CProcessor(CProcessor* creator, CProgram* program) {
  reserve_stacks(object_capacity(creator), false);
  bind_object(creator, program);
}

[[gnu::always_inline]] inline void CProcessor::bind_object(CProcessor* creator, CProgram* program) {
  // The members' initial values; most own nothing and are copied as they are.
  // A shell kept from an object with as many members holds that many Empty
  // slots (its end released them in place): the values go straight over
  // them, with no slot made.
  Scope& members = m_run.scope.front();
  const std::vector<_variant_t>& initial = program->initialValues;
  const std::size_t count = initial.size();
  if (members.size() != count) {
    members.clear();
    members.resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const VARIANT& from = initial[i];
    VARIANT& to = members[i];
    if (owns_nothing(from)) {
      std::memcpy(&to, &from, sizeof(VARIANT));
    } else {
      HRESULT hr = VariantCopy(&to, &from);
      if (FAILED(hr)) throw _com_error(hr);
      keep_fixed_size(to, from);
    }
  }
  // Most programs capture nothing: no copy to make.
  if (!m_run.cdim.empty() || !program->captureValues.empty()) m_run.cdim = program->captureValues;
  // Nothing below throws.
  CProcessor* engine = engine_of(creator);
  // Called directly: an engine is a Corvale (final) or, in tests, a plain
  // processor, and Corvale's AddRef and Release are the processor's own.
  engine->CProcessor::AddRef();
  m_run.m_engine.engine = engine;
  m_run.m_generation = engine->m_run.m_engineGeneration.load(std::memory_order_acquire);
  m_run.m_interrupt = creator->m_run.m_interrupt;
  // One Err serves the whole run: a script object reads and changes its
  // engine's (not counted: the engine outlives it, and keeps its record for
  // the run; an object of an earlier run never runs again).
  m_run.m_err = engine->m_run.m_err;
  // Script objects reach the engine's globals through the engine, never
  // through the processor that happened to create them.
  m_run.m_parent = engine;
  m_run.m_items = creator->m_run.m_items;
  m_run.pgdim = creator->m_run.pgdim;
  m_run.pgadim = creator->m_run.pgadim;
  // A kept shell still holds the library: an engine has one for its life.
  if (m_run.m_lib != creator->m_run.m_lib) {
    if (creator->m_run.m_lib) creator->m_run.m_lib->AddRef();
    if (m_run.m_lib) m_run.m_lib->Release();
    m_run.m_lib = creator->m_run.m_lib;
  }
  program->AddRef();
  program->AddRef();
  m_run.m_p0 = program;
  m_run.m_pp = program;
  m_run.m_pc = 0;
  m_run.m_mode = &CProcessor::clock_;
  m_run.m_isclass = true;
  m_run.m_dying = false;
  m_run.m_fastPaths = fast_paths::enabled();
  // A fresh shell's stacks stand at their bottoms, and a kept one's were
  // rested before it was kept: either way nothing is spilled or pending.
  m_run.m_resting = true;
  m_run.m_ref.store(1, std::memory_order_relaxed);
  engine->enlist_object(this);
}

[[gnu::always_inline]] inline CProcessor* CProcessor::make_charged_object(CProcessor* creator, CProgram* program) {
  CProcessor* engine = engine_of(creator);
  std::vector<CProcessor*>& spares = engine->m_run.m_engineSide->spareObjects;
  if (engine->m_run.m_fastPaths && !spares.empty() && spares.back()->m_run.m_capacity == object_capacity(creator)) {
    CProcessor* shell = spares.back();
    spares.pop_back();
    // A page makes its objects one after another from the top of the list,
    // and a kept shell is cold: the lines the next New reads are fetched
    // now, while this object's statements run.
    if (!spares.empty()) {
      const CProcessor* next = spares.back();
      __builtin_prefetch(&next->m_run.m_capacity);
      __builtin_prefetch(&next->m_run.scope);
      __builtin_prefetch(&next->m_run.m_engine, 1);
      __builtin_prefetch(&next->m_run.m_parent, 1);
    }
    try {
      shell->bind_object(creator, program);
    } catch (...) {
      delete shell;
      throw;
    }
    shell->m_run.m_reusable = true;
    ++engine->m_run.m_reusedObjects;
    return shell;
  }
  CProcessor* made = new CProcessor(creator, program);
  made->m_run.m_reusable = true;
  return made;
}

CProcessor* CProcessor::make_script_object(CProcessor* creator, CProgram* program) {
  // Charged before it is made, given back when it ends (finish): past the
  // run's budget, New fails with error 7 as a text would.
  const std::size_t bytes = object_bytes(program->initialValues.size());
  kel::run_charge_or_throw(bytes);
  try {
    return make_charged_object(creator, program);
  } catch (...) {
    kel::run_give(bytes);
    throw;
  }
}

void CProcessor::run_terminate() noexcept {
  if (!m_run.m_isclass) return;
  // An error raised by Class_Terminate must not escape the destruction.
  try {
    call_lifecycle(true, nullptr);
  } catch (...) {
  }
}

[[gnu::always_inline]] inline void CProcessor::let_go_holdings(bool lists) noexcept {
  if (m_run.m_engine.engine) m_run.m_engine.engine->delist_object(this);
  clear_dispids();
  // Only an engine owns its Err; a script object's is its engine's, and
  // stays as the run left it (classic pages read it after the object ends).
  if (m_run.m_engineSide && m_run.m_err) m_run.m_err->Release();
  m_run.m_err = nullptr;
  m_run.cdim.clear();
  if (!m_run.m_resting)
    while (!m_run.stack.empty()) m_run.stack.pop_back();
  if (lists) {
    for (auto& list : m_run.m_ctx) {
      for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it) (*it)->Release();
      list.clear();
    }
  }
  if (m_run.m_pp) m_run.m_pp->Release();
  if (m_run.m_p0) m_run.m_p0->Release();
  m_run.m_pp = m_run.m_p0 = nullptr;
}

void CProcessor::release_holdings(bool lists) noexcept {
  let_go_holdings(lists);
  if (m_run.m_lib) m_run.m_lib->Release();
  m_run.m_lib = nullptr;
}

// The destructor's steps, in its order, with the storage kept. Whatever does
// not fit the shell (a stack not back at its bottom, a full spare list, an
// object brought back to life by its terminator) goes to the destructor.
[[gnu::always_inline]] inline bool CProcessor::keep_as_spare() noexcept {
  CProcessor* engine = m_run.m_engine.engine;
  if (!m_run.m_reusable || !engine || !engine->m_run.m_fastPaths || !usable_here() ||
      engine->m_run.m_engineSide->spareObjects.size() >= kSpareObjects)
    return false;
  // Usable here: the class is asked directly whether there is a terminator.
  if (m_run.m_p0 && lifecycle_procedure(*m_run.m_p0, true)) run_terminate();
  m_run.m_isclass = false;  // it ran: the destructor must not run it again
  // Most objects fill no With list, name or lookup list: their end reads
  // none of those stacks (their lines are cold among a thousand objects).
  const bool lists = m_run.m_activationLists || m_run.m_bottomLists;
  if (m_run.m_ref.load() != 0) return false;
  // An object rests after every call it answers: most hold nothing on their
  // stacks here, and their counts stay unread.
  if (!m_run.m_resting || lists) {
    if (!m_run.stack.empty() || m_run.scope.size() != 1 || m_run.onerr.size() != 1 ||
        (lists && (m_run.atdim.size() != 1 || m_run.with.size() != 1 || m_run.m_ctx.size() != 1)))
      return false;
    auto spilled = [&] {
      return m_run.stack.spilled() || m_run.scope.spilled() || m_run.onerr.spilled() ||
             (lists && (m_run.atdim.spilled() || m_run.with.spilled()));
    };
    if (spilled()) {
      rest_stacks();
      if (spilled()) return false;
    }
  }
  let_go_holdings(lists);
  // The destructor releases the bottom frames last: With list, names, slots.
  if (lists) {
    WithList& bottomWith = m_run.with.front();
    if (bottomWith.size() == 1 && bottomWith.front().vt == VT_EMPTY) {
      std::memset(static_cast<VARIANT*>(&bottomWith.front()), 0, sizeof(VARIANT));
    } else {
      bottomWith.clear();
      bottomWith.emplace_back();
    }
    if (!m_run.atdim.front().empty()) m_run.atdim.front().clear();
    m_run.m_activationLists = false;
    m_run.m_bottomLists = false;
  }
  // The members go in their order, as the slots' destruction would release
  // them; the slots stay, Empty, for the next object (a text, the commonest
  // member that owns anything, is freed without VariantClear's switch).
  for (_variant_t& member : m_run.scope.front()) {
    if (member.vt == VT_BSTR) {
      SysFreeString(member.bstrVal);
      member.vt = VT_EMPTY;
    } else {
      variant_clear_fast(&member);
    }
  }
  // Every call on a script object runs in an activation of its own, so its
  // bottom handler is never changed: only an end that did not find its
  // stacks at rest resets it (its line stays cold otherwise).
  if (!m_run.m_resting) m_run.onerr.front() = OnError::Default;
  m_run.m_parent = nullptr;
  m_run.m_items = nullptr;
  m_run.pgdim = nullptr;
  m_run.pgadim = nullptr;
  m_run.m_interrupt = &m_run.m_interruptFlag;
  m_run.m_pc = 0;
  m_run.m_mode = &CProcessor::clock_;
  m_run.m_reusable = false;
  // Member releases above may have filled the list meanwhile.
  std::vector<CProcessor*>& spares = engine->m_run.m_engineSide->spareObjects;
  if (spares.size() >= kSpareObjects) return false;
  try {
    spares.push_back(this);
  } catch (...) {
    return false;
  }
  // The engine may go with its last reference, and its spares with it.
  m_run.m_engine.engine = nullptr;
  engine->CProcessor::Release();
  return true;
}

// keep_as_spare runs inline here: a page's end passes once per object.
void CProcessor::finish(void* object) noexcept {
  CProcessor* p = static_cast<CProcessor*>(object);
  p->m_run.m_dying = true;
  // Only make_script_object's objects were charged; their members' slots
  // stay as many as it made.
  if (p->m_run.m_reusable) kel::run_give(object_bytes(p->m_run.scope.front().size()));
  if (!p->keep_as_spare()) delete p;
}

namespace {

// Runs Class_Initialize of a new instance. Its error, described in the
// creator's Err, is the creating statement's; the instance is gone then.
HRESULT initialize_instance(CProcessor& creator, CProcessor* instance) {
  // New runs on the engine's thread: the class is asked directly whether it
  // has a Class_Initialize at all.
  if (!lifecycle_procedure(*instance->m_run.m_p0, false)) return S_OK;
  HRESULT hr = instance->call_lifecycle(false, creator.m_run.m_err->info());
  if (FAILED(hr)) {
    instance->m_run.m_isclass = false;  // a failed initialisation is not terminated
    instance->Release();
  }
  return hr;
}

}  // namespace

// "@class": the class-body program, for New.
bool CProcessor::name_class(CodeEntry& e) {
  push_marker(VTX_CLASS, 0);
  m_run.stack.back().byref = e.value.byref;
  return true;
}

// "@classfactory": the factory of a component class, for New.
bool CProcessor::name_classfactory(CodeEntry& e) {
  push_copy(e.value);
  return true;
}

// "@closure": a new closure object with the captured values copied in.
bool CProcessor::name_closure(CodeEntry& e) {
  CProgram* closure = program_of(e.value);
  if (!closure) return fail(&CProcessor::clock_throw_runtime);
  CProcessor* instance = make_script_object(this, closure);
  instance->m_run.m_pc = last_entry(closure);
  instance->m_run.cdim.resize(closure->captureSources.size());
  for (std::size_t i = 0; i < closure->captureSources.size(); ++i) {
    uint64_t source = closure->captureSources[i];
    VARIANT* slot = nullptr;
    if (source & CProgram::kCaptureOfCapture) {
      uint64_t index = source & ~CProgram::kCaptureOfCapture;
      if (index < m_run.cdim.size()) slot = &m_run.cdim[index];
    } else if (source < m_run.scope.back().size()) {
      slot = &m_run.scope.back()[source];
    }
    if (!slot) {
      instance->Release();
      return fail(&CProcessor::clock_throw_runtime);
    }
    // The closure keeps its own copy; an object it captures is counted, so
    // it cannot outlive what it calls.
    _variant_t& target = instance->m_run.cdim[i];
    target.Clear();
    HRESULT hr = VariantCopyInd(&target, slot);
    target.wReserved1 = VTX_NONE;
    if (FAILED(hr)) {
      instance->Release();
      throw _com_error(hr);
    }
  }
  push_object(*this, instance);
  return true;
}

bool CProcessor::word_me(CodeEntry&) {
  const std::vector<std::wstring>* global_items = gmitems_if_any();
  if (m_run.m_items && global_items) {
    for (const std::wstring& name : *global_items) {
      auto it = m_run.m_items->find(iview(name));
      if (it == m_run.m_items->end()) continue;
      const VARIANT* v = follow(&it->second);
      if (v->vt == VT_DISPATCH && v->pdispVal) {
        v->pdispVal->AddRef();
        push_object(*this, v->pdispVal);
        return true;
      }
    }
  }
  AddRef();
  push_object(*this, this);
  return true;
}

bool CProcessor::word_new(CodeEntry&) {
  push_inst(Inst::stmt_new);
  return true;
}

bool CProcessor::word_getref(CodeEntry&) {
  push_inst(Inst::op_getref);
  return true;
}

bool CProcessor::INST_stmt_new(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  VARIANT& operand = m_run.stack[at + 1];
  IDispatch* made = nullptr;
  if (operand.vt == VT_EMPTY && (operand.wReserved1 == VTX_CLASS || operand.wReserved1 == VTX_PROGRAM)) {
    CProgram* program = program_of(operand);
    if (!program) return fail(&CProcessor::clock_throw_runtime);
    CProcessor* instance = make_script_object(this, program);
    instance->m_run.m_pc = last_entry(program);
    if (HRESULT hr = initialize_instance(*this, instance); FAILED(hr)) {
      m_run.m_err->m_hr = hr;
      return fail(&CProcessor::clock_throw_object);
    }
    made = instance;
  } else if (operand.vt == VT_DISPATCH) {
    made = operand.pdispVal;
    if (made) made->AddRef();
  } else if (operand.vt == VT_UNKNOWN) {
    IUnknown* unknown = operand.punkVal;
    if (unknown) {
      // A component class: its factory makes the object.
      IClassFactory* factory = nullptr;
      if (SUCCEEDED(unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory) {
        HRESULT hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&made));
        factory->Release();
        if (FAILED(hr)) made = nullptr;
      } else if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&made)))) {
        made = nullptr;
      }
    }
  } else {
    return fail(&CProcessor::clock_throw_);
  }
  pop_to(at);
  push_object(*this, made);
  return true;
}

bool CProcessor::INST_op_getref(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_funcnotfound);
  // A name no procedure has is the statement's error, which On Error traps.
  if (!operand_value(at + 1)) return false;
  const VARIANT* name = follow(&m_run.stack[at + 1]);
  if (name->vt != VT_BSTR) return raise(kInvalidProcedureCall);
  const CProgram* owner = m_run.m_pp->parent ? m_run.m_pp->parent : m_run.m_pp;
  auto found = owner->procedures.find(iwstring_view(name->bstrVal ? name->bstrVal : L""));
  if (found == owner->procedures.end() || !found->second.program) return raise(kInvalidProcedureCall);
  CProgram* procedure = found->second.program;
  CProcessor* instance = make_script_object(this, procedure);
  instance->m_run.m_pc = last_entry(procedure);
  pop_to(at);
  push_object(*this, instance);
  return true;
}
