// The processor's IDispatch: the host, components and other script objects
// reach the script's procedures and variables through it; Eval, Execute and
// ExecuteGlobal reach it with the DISPIDs 1, 2 and 3.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/base/com_guard.h"
#include "engine/base/array_limits.h"
#include "engine/run/err_object.h"
#include "engine/base/nesting.h"
#include "engine/run/processor.h"
#include "engine/base/values.h"
#include "kel/late_binding.h"

namespace {

constexpr DISPID kEval = 1;
constexpr DISPID kExecute = 2;
constexpr DISPID kExecuteGlobal = 3;

using kel::is_put;

// Moves `value` (owned) into a member variable as a move assignment does:
// the old value is released first (a Class_Terminate that runs then still
// finds it there), without a call when it owns nothing.
void store_member(VARIANT* variable, VARIANT& value) noexcept {
  variant_clear_fast(variable);
  std::memcpy(variable, &value, sizeof(VARIANT));
  value.vt = VT_EMPTY;
}

// Everything a failed outside call must put back so the processor stays usable.
struct EntryState {
  std::size_t stack, scope, atdim, with, onerr, ctx;
  CProgram* pp;
  uint64_t pc;
  Handler mode;
};

}  // namespace

// ---------------------------------------------------------------------------
// GetIDsOfNames
// ---------------------------------------------------------------------------

HRESULT CProcessor::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  if (!usable_here()) return E_UNEXPECTED;
  if (!names || !names[0] || !ids || count == 0) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    if (!m_run.m_p0) return DISP_E_UNKNOWNNAME;
    if (m_run.m_dispids.named && std::wcscmp(names[0], m_run.m_lastAsked.name) == 0) {
      ids[0] = m_run.m_lastAsked.id;
      return S_OK;
    }
    iwstring_view name(names[0]);
    auto hand_out = [&](const ScriptMember& member) {
      if (!m_run.m_dispids.listed) list_members();
      auto& members = m_run.m_dispidLists->members;
      DISPID id = kFirstMember + static_cast<DISPID>(members.size());
      members.push_back(member);
      return id;
    };
    Scope& bottom = m_run.m_isclass ? m_run.scope.front() : *m_run.pgdim;
    if (m_run.m_isclass) {
      // Every object of a class asks its names of the class once.
      std::size_t entry = member_entry(*m_run.m_p0, name);
      if (class_member_id(entry, ids)) {
        remember_asked(m_run.m_p0->plan->memberNames[entry].name, ids[0]);
        return S_OK;
      }
    }
    auto remember = [&](NameMap<DISPID>::const_iterator at) {
      ids[0] = at->second;
      remember_asked(at->first.c_str(), at->second);
      return S_OK;
    };
    // Names go into ids only once listed.
    if (m_run.m_dispids.listed) {
      auto known = m_run.m_dispidLists->ids.find(name);
      if (known != m_run.m_dispidLists->ids.end()) return remember(known);
    }

    ScriptMember member;
    auto dim = m_run.m_p0->variables.find(name);
    // Private member variables stay hidden from outside callers.
    if (dim != m_run.m_p0->variables.end() && dim->second.flags == 0 && dim->second.slot < bottom.size()) {
      member.variable = &bottom[dim->second.slot];
    } else {
      member.call = public_procedure(m_run.m_p0->procedures, name);
      member.put = public_procedure(m_run.m_p0->propertyLets, name);
      if (!member.call && !member.put) {
        for (IDispatch* object : m_run.m_ctx.front()) {
          DISPID id = 0;
          if (object && SUCCEEDED(object->GetIDsOfNames(riid, names, count, lcid, &id))) {
            member.object = object;
            member.objectDispid = id;
            break;
          }
        }
        if (!member.object) return DISP_E_UNKNOWNNAME;
      }
    }
    DISPID id = hand_out(member);
    return remember(m_run.m_dispidLists->ids.emplace(iwstring(name), id).first);
  });
}

void CProcessor::list_members() {
  const std::vector<ProgramPlan::MemberName>* directory = m_run.m_p0 ? &m_run.m_p0->plan->memberNames : nullptr;
  std::size_t count = m_run.m_dispids.inOrder;
  if (!m_run.m_dispidLists) m_run.m_dispidLists = std::make_unique<DispidLists>();
  auto& members = m_run.m_dispidLists->members;
  try {
    members.reserve(directory ? std::max<std::size_t>(directory->size(), 4) : 4);
    for (std::size_t entry = 0; entry < count; ++entry) {
      ScriptMember member;
      member_record(entry, &member);
      members.push_back(member);
    }
    if (directory) m_run.m_dispidLists->byEntry.resize(directory->size(), 0);
  } catch (...) {
    // Not listed means empty lists (clear_dispids counts on it).
    members.clear();
    m_run.m_dispidLists->byEntry.clear();
    throw;
  }
  for (std::size_t entry = 0; entry < count; ++entry)
    m_run.m_dispidLists->byEntry[entry] = kFirstMember + static_cast<DISPID>(entry);
  m_run.m_dispids.listed = true;
}

HRESULT CProcessor::private_put_id(iwstring_view name, DISPID* id) {
  if (!m_run.m_p0 || !m_run.m_isclass) return DISP_E_UNKNOWNNAME;
  auto let = m_run.m_p0->propertyLets.find(name);
  if (let == m_run.m_p0->propertyLets.end() || !let->second.program) return DISP_E_UNKNOWNNAME;
  CProgram* put = let->second.program;
  return com_guard([&]() -> HRESULT {
    // Listed apart from the names GetIDsOfNames answers, so that no caller
    // from outside finds it.
    if (!m_run.m_dispids.listed) list_members();
    auto& members = m_run.m_dispidLists->members;
    std::size_t at = 0;
    while (at < members.size() && !(members[at].put == put && !members[at].variable)) ++at;
    if (at == members.size()) {
      ScriptMember member;
      member.put = put;
      auto get = m_run.m_p0->procedures.find(name);
      if (get != m_run.m_p0->procedures.end()) member.call = get->second.program;
      members.push_back(member);
    }
    *id = kFirstMember + static_cast<DISPID>(at);
    return S_OK;
  });
}

// Inline: every member call asks it, and only this file does.
[[gnu::always_inline]] inline bool CProcessor::member_record(std::size_t index, ScriptMember* member) noexcept {
  if (m_run.m_dispids.listed) {
    if (index >= m_run.m_dispidLists->members.size()) return false;
    *member = m_run.m_dispidLists->members[index];
    return true;
  }
  if (index >= m_run.m_dispids.inOrder) return false;
  // Handed out in directory order: the record is the directory's.
  const ProgramPlan::MemberName& known = m_run.m_p0->plan->memberNames[index];
  *member = ScriptMember{};
  if (known.variable) {
    Scope& bottom = m_run.scope.front();
    if (known.slot >= bottom.size()) return false;
    member->variable = &bottom[known.slot];
  } else {
    member->call = known.call;
    member->put = known.put;
  }
  return true;
}

DISPID CProcessor::listed_id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom) {
  // Asked out of directory order: the lists of the members handed out are built.
  if (!m_run.m_dispids.listed) list_members();
  auto& byEntry = m_run.m_dispidLists->byEntry;
  if (byEntry.size() <= entry) byEntry.resize(m_run.m_p0->plan->memberNames.size(), 0);
  if (byEntry[entry] == 0) {
    auto& members = m_run.m_dispidLists->members;
    if (members.empty()) members.reserve(m_run.m_p0->plan->memberNames.size());
    ScriptMember member;
    if (known.variable) {
      member.variable = &bottom[known.slot];
    } else {
      member.call = known.call;
      member.put = known.put;
    }
    members.push_back(member);
    byEntry[entry] = kFirstMember + static_cast<DISPID>(members.size() - 1);
  }
  return byEntry[entry];
}

bool CProcessor::class_member_id(std::size_t entry, DISPID* id) {
  if (entry == npos) return false;
  const ProgramPlan::MemberName& known = m_run.m_p0->plan->memberNames[entry];
  Scope& bottom = m_run.scope.front();
  if (known.variable && known.slot >= bottom.size()) return false;
  *id = id_of_entry(entry, known, bottom);
  return true;
}

HRESULT CProcessor::member_id(const iwstring& name, CodeEntry::MemberHint* hint, DISPID* id) {
  if (!usable_here()) return E_UNEXPECTED;
  // A call follows nearly every lookup: the lines of the frames' and
  // values' stacks it reads, and the Err object's line its body reads, are
  // asked for now, ahead of the call.
  // (Lines 2-4 of the shell: see the layout in processor.h.)
  const char* shell = reinterpret_cast<const char*>(this);
  __builtin_prefetch(shell + 128, 1);
  __builtin_prefetch(shell + 192, 1);
  __builtin_prefetch(shell + 256, 1);
  __builtin_prefetch(&m_run.m_err->m_argErr, 1);
  // The call site's member, handed out by this object already in directory
  // order: id_of_entry answers it inline, with nothing to guard.
  if (std::size_t entry = hinted_entry(*hint); !m_run.m_dispids.listed && entry < m_run.m_dispids.inOrder) {
    const ProgramPlan::MemberName& known = m_run.m_p0->plan->memberNames[entry];
    if (!known.variable || known.slot < m_run.scope.front().size()) {
      *id = id_of_entry(entry, known, m_run.scope.front());
      return S_OK;
    }
  }
  return com_guard([&]() -> HRESULT {
    if (m_run.m_p0 && m_run.m_isclass) {
      std::size_t entry = hinted_entry(*hint);
      if (entry == npos) {
        entry = member_entry(*m_run.m_p0, name);
        if (entry != npos) *hint = {m_run.m_p0->serial, static_cast<uint32_t>(entry)};
      }
      if (class_member_id(entry, id)) return S_OK;
    }
    // Names the class does not know (the global list) as any caller asks them.
    LPOLESTR names[] = {const_cast<wchar_t*>(name.c_str())};
    return GetIDsOfNames(IID_NULL, names, 1, 0, id);
  });
}

namespace {

// A put without Set stores the default value of an object in a member
// variable, as an assignment stores it in a variable (Set keeps the object).
HRESULT let_member(WORD flags, _variant_t& value, EXCEPINFO* excep) noexcept {
  if (flags & DISPATCH_PROPERTYPUTREF) return S_OK;
  try {
    _variant_t let;
    HRESULT hr = CProcessor::let_value_of(value, &let, excep);
    if (hr == S_OK) value = std::move(let);
    return hr == S_FALSE ? S_OK : hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Invoke
// ---------------------------------------------------------------------------

HRESULT CProcessor::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT* argErr) {
  if (!usable_here()) return E_UNEXPECTED;
  UINT argc = params ? params->cArgs : 0;
  VARIANT* args = argc ? params->rgvarg : nullptr;
  CProgram* procedure = nullptr;
  HRESULT hr = com_guard([&]() -> HRESULT {
    if (!m_run.m_p0) return DISP_E_MEMBERNOTFOUND;
    if (argc && !args) return E_INVALIDARG;
    if (id >= kFirstMember) {
      ScriptMember member;
      if (!member_record(static_cast<std::size_t>(id - kFirstMember), &member)) return DISP_E_MEMBERNOTFOUND;
      if (member.object)
        return member.object->Invoke(member.objectDispid, riid, lcid, flags, params, result, excep, argErr);
      if (member.variable) {
        // `obj.Amt(2) = v` and `obj.Amt(2)` address an element of an array
        // member; on a member holding an object, its default member.
        if (argc > (is_put(flags) ? 1u : 0u)) {
          VARIANT* held = follow(member.variable);
          if (held->vt == VT_DISPATCH && held->pdispVal) {
            IDispatch* object = held->pdispVal;
            object->AddRef();
            HRESULT called = object->Invoke(DISPID_VALUE, riid, lcid, flags, params, result, excep, argErr);
            object->Release();
            return called;
          }
          if (is_put(flags)) return write_element(member.variable, args + 1, argc - 1, true, &args[0]);
          VARIANT element;
          VariantInit(&element);
          HRESULT read = read_element(member.variable, args, argc, true, result ? result : &element);
          VariantClear(&element);
          return read;
        }
        if (is_put(flags)) {
          if (argc < 1) return DISP_E_BADPARAMCOUNT;
          // The stored value owns its data: never a link into the caller's frame.
          _variant_t value;
          HRESULT copied = VariantCopyInd(&value, &args[0]);
          if (FAILED(copied)) return copied;
          if (HRESULT let = let_member(flags, value, excep); FAILED(let)) return let;
          value.wReserved1 = VTX_NONE;
          store_member(member.variable, value);
          return S_OK;
        }
        if (!result) return S_OK;
        VariantClear(result);
        HRESULT copied = VariantCopyInd(result, member.variable);
        result->wReserved1 = VTX_NONE;
        return copied;
      }
      procedure = is_put(flags) ? member.put : member.call;
      return procedure ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    if (id == DISPID_VALUE) {
      // An instance of a class without a Default member has no value and
      // nothing to call: its class body is no procedure (running it gave
      // Empty, so `o & "!"` or `Len(o)` gave a silent wrong result).
      if (m_run.m_p0->classUnit && !m_run.m_p0->defaultMember) return DISP_E_MEMBERNOTFOUND;
      procedure = m_run.m_p0->defaultMember ? m_run.m_p0->defaultMember : m_run.m_p0;
      // `o(1) = v` puts through the Property Let (or Set) of the default
      // member's name, as `o.Item(1) = v` does.
      if (is_put(flags) && m_run.m_p0->defaultMember)
        if (CProgram* let = public_procedure(m_run.m_p0->propertyLets, m_run.m_p0->defaultMember->name))
          procedure = let;
      return S_OK;
    }
    if (id == kEval || id == kExecute || id == kExecuteGlobal) return run_text(id, params, result, excep);
    return DISP_E_MEMBERNOTFOUND;
  });
  if (!procedure) return hr;
  return call_from_outside(procedure, args, argc, result, excep);
}

bool CProcessor::call_own_member(CProcessor* instance, DISPID id, WORD flags, VARIANT* args, UINT count,
                                 VARIANT* result, HRESULT* status) {
  if (!m_run.m_fastPaths || !instance->m_run.m_p0 || id < kFirstMember || !instance->usable_here()) return false;
  // A copy: the call may hand out more members and move the list.
  ScriptMember member;
  if (!instance->member_record(static_cast<std::size_t>(id - kFirstMember), &member)) return false;
  if (member.object) return false;
  // An element of an array member is addressed through Invoke.
  if (member.variable && count > (is_put(flags) ? 1u : 0u)) return false;
  CProgram* procedure = nullptr;
  if (!member.variable) {
    procedure = is_put(flags) ? member.put : member.call;
    // Too many arguments fail in Invoke, where the caller still owns them
    // when the frame unwinds.
    if (!procedure || count > procedure->parameters.size()) return false;
  }
  if (!procedure) {
    // A member variable: nothing here throws or describes a failure.
    HRESULT hr = S_OK;
    if (is_put(flags)) {
      if (count < 1) {
        hr = DISP_E_BADPARAMCOUNT;
        record_member_status(hr);
      } else {
        hr = put_own_variable(member.variable, args[0], flags);
      }
    } else {
      variant_clear_fast(result);
      if (owns_nothing(*member.variable))
        std::memcpy(result, member.variable, sizeof(VARIANT));
      else
        hr = VariantCopyInd(result, member.variable);
      result->wReserved1 = VTX_NONE;
      record_member_status(hr);
    }
    *status = hr;
    return true;
  }
  // A body of one computed result takes no activation: what the call below
  // leaves when it succeeds.
  if (count == 0 && result && !is_put(flags) && instance->runner().compute_getter(procedure, result)) {
    m_run.m_err->m_hr = S_OK;
    *status = S_OK;
    ++m_run.m_directMembers;
    return true;
  }
  HRESULT hr;
  {
    nesting::MemberCall announced;
    hr = instance->call_held(procedure, args, count, result);
  }
  if (FAILED(hr) && instance->m_run.m_err == m_run.m_err) {
    // An object of this engine described its failure in the run's one Err.
    m_run.m_err->m_hr = hr;
  } else if (FAILED(hr)) {
    // The callee's description of its failure, as Invoke would hand it out.
    EXCEPINFO described;
    std::memset(&described, 0, sizeof described);
    ExcepinfoCopy(&described, instance->m_run.m_err->info());
    instance->m_run.m_err->clear_all();
    record_failure(hr, described);
  } else {
    m_run.m_err->m_hr = hr;
  }
  *status = hr;
  ++m_run.m_directMembers;
  return true;
}

void CProcessor::record_member_status(HRESULT hr) noexcept {
  if (FAILED(hr)) {
    EXCEPINFO none;
    std::memset(&none, 0, sizeof none);
    record_failure(hr, none);
  } else {
    m_run.m_err->m_hr = hr;
  }
  ++m_run.m_directMembers;
}

HRESULT CProcessor::put_own_variable(VARIANT* variable, VARIANT& arg, WORD flags) noexcept {
  // The stored value owns its data: a reference is copied, a value of the
  // caller's moves in.
  VARIANT value;
  HRESULT hr = S_OK;
  if (arg.vt & VT_BYREF) {
    VariantInit(&value);
    hr = VariantCopyInd(&value, &arg);
  } else {
    std::memcpy(&value, &arg, sizeof(VARIANT));
    arg.vt = VT_EMPTY;
  }
  if (SUCCEEDED(hr) && may_have_default_value(value)) {
    _variant_t held;
    held.Attach(value);
    hr = let_member(flags, held, nullptr);
    value = held.Detach();
  }
  if (SUCCEEDED(hr)) {
    value.wReserved1 = VTX_NONE;
    store_member(variable, value);
  } else {
    VariantClear(&value);
  }
  record_member_status(hr);
  return hr;
}

VARIANT* CProcessor::hinted_variable(const iwstring& name, CodeEntry::MemberHint* hint) noexcept {
  if (!m_run.m_p0 || !m_run.m_isclass) return nullptr;
  std::size_t entry = hinted_entry(*hint);
  if (entry == npos) {
    try {
      entry = member_entry(*m_run.m_p0, name);
    } catch (...) {
      return nullptr;  // out of memory: the words try and fail
    }
    if (entry == npos) return nullptr;
    *hint = {m_run.m_p0->serial, static_cast<uint32_t>(entry)};
  }
  const ProgramPlan::MemberName& known = m_run.m_p0->plan->memberNames[entry];
  Scope& bottom = m_run.scope.front();
  if (!known.variable || known.slot >= bottom.size()) return nullptr;
  // The object numbers its members in the order the script asks them, as
  // the dot's lookup would.
  try {
    id_of_entry(entry, known, bottom);
  } catch (...) {
    return nullptr;
  }
  return &bottom[known.slot];
}

CProgram* CProcessor::method_of(DISPID id) noexcept {
  ScriptMember member;
  if (!m_run.m_p0 || id < kFirstMember || !member_record(static_cast<std::size_t>(id - kFirstMember), &member))
    return nullptr;
  return member.object || member.variable ? nullptr : member.call;
}

VARIANT* CProcessor::member_variable(DISPID id) noexcept {
  ScriptMember member;
  if (!m_run.m_p0 || id < kFirstMember || !member_record(static_cast<std::size_t>(id - kFirstMember), &member))
    return nullptr;
  return member.object ? nullptr : member.variable;
}

HRESULT CProcessor::call_lifecycle(bool terminate, EXCEPINFO* excep) {
  if (!m_run.m_p0 || !usable_here()) return S_FALSE;
  CProgram* procedure = lifecycle_procedure(*m_run.m_p0, terminate);
  if (!procedure) return S_FALSE;
  _variant_t result;
  if (!terminate) return call_from_outside(procedure, nullptr, 0, &result, excep);
  ErrorRecordKept kept(*m_run.m_err);
  return call_from_outside(procedure, nullptr, 0, &result, excep);
}

template <bool kHeld>
[[gnu::always_inline]] inline HRESULT CProcessor::call_from_outside_as(CProgram* procedure, VARIANT* args, UINT argc,
                                                                       VARIANT* result, EXCEPINFO* excep,
                                                                       bool take_values) {
  // A Class_Terminate reads the engine's interrupt as the page does: once the
  // script timeout or a stop interrupted the run (the hard interrupt), every
  // terminator run afterwards ends at its next statement, so none can hold
  // the worker. A page that ended itself (Response.End, the soft interrupt)
  // still has its terminators run: the flag is lifted for them and put back.
  bool lifted = false;
  if (!kHeld && m_run.m_isclass && m_run.m_ref.load() == 0 && m_run.m_interrupt) {
    int32_t soft = kInterruptSoft;
    lifted = m_run.m_interrupt->compare_exchange_strong(soft, 0, std::memory_order_relaxed);
  }
  struct PutBack {
    std::atomic<int32_t>* flag;
    bool lifted;
    ~PutBack() {
      int32_t none = 0;
      if (lifted) flag->compare_exchange_strong(none, kInterruptSoft, std::memory_order_relaxed);
    }
  } put_back{m_run.m_interrupt, lifted};
  HRESULT hr = com_guard([&]() -> HRESULT {
    HRESULT ran = run_procedure(procedure, args, argc, take_values);
    if (FAILED(ran)) {
      // The caller learns what went wrong: number, source and text.
      if (excep && excep != m_run.m_err->info()) {
        ExcepinfoClear(excep);
        ExcepinfoCopy(excep, m_run.m_err->info());
      }
      // The failure is the caller's now: a script object's next call starts
      // from a clean record, so a later failure of another kind is never
      // described by this one. A held call's caller copies it first.
      if (!kHeld && m_run.m_engine.engine && excep != m_run.m_err->info()) m_run.m_err->clear_all();
      return ran;
    }
    if (result) {
      variant_clear_fast(result);
      VARIANT* top = follow(&m_run.stack.back());
      if (top != &m_run.stack.back()) {
        ran = VariantCopy(result, top);
      } else {
        std::memcpy(result, static_cast<VARIANT*>(&m_run.stack.back()), sizeof(VARIANT));
        m_run.stack.back().vt = VT_EMPTY;
      }
      result->wReserved1 = VTX_NONE;
    }
    m_run.stack.pop_back();
    return ran;
  });
  // An object called from outside is at rest again once the call is done.
  rest_stacks();
  return hr;
}

HRESULT CProcessor::call_from_outside(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result,
                                      EXCEPINFO* excep, bool take_values) {
  return call_from_outside_as<false>(procedure, args, argc, result, excep, take_values);
}

HRESULT CProcessor::call_held(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result) {
  return call_from_outside_as<true>(procedure, args, argc, result, nullptr, true);
}

// ---------------------------------------------------------------------------
// A procedure called from outside the script
// ---------------------------------------------------------------------------

HRESULT CProcessor::run_procedure(CProgram* procedure, VARIANT* args, UINT count, bool take_values) {
  // Called inside a member call of a computed expression: the stack the
  // entries would hold below that call comes first.
  if (m_run.m_pendingLayout) runner().lay_pending_layout();
  // entry.pp takes over the reference m_pp holds once the procedure runs.
  // Without lists of activations, each of those stacks holds its bottom only.
  const bool lists = m_run.m_activationLists;
  EntryState entry{m_run.stack.size(),
                   m_run.scope.size(),
                   lists ? m_run.atdim.size() : 1,
                   lists ? m_run.with.size() : 1,
                   m_run.onerr.size(),
                   lists ? m_run.m_ctx.size() : 1,
                   m_run.m_pp,
                   m_run.m_pc,
                   m_run.m_mode};
  bool switched = false;
  // The outermost call from the host is a run start: a stale interrupt goes.
  if (!m_run.m_engine.engine && m_run.stack.empty() && m_run.m_interrupt == &m_run.m_interruptFlag)
    m_run.m_interruptFlag.store(0, std::memory_order_relaxed);

  auto unwind = [&]() noexcept {
    pop_to(entry.stack);
    drop_write_backs(entry.scope);
    while (m_run.scope.size() > entry.scope) m_run.scope.pop_back();
    while (m_run.atdim.size() > entry.atdim) m_run.atdim.pop_back();
    while (m_run.with.size() > entry.with) m_run.with.pop_back();
    while (m_run.onerr.size() > entry.onerr) m_run.onerr.pop_back();
    while (m_run.m_ctx.size() > entry.ctx) {
      auto& list = m_run.m_ctx.back();
      for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it) (*it)->Release();
      m_run.m_ctx.pop_back();
    }
    if (switched) {
      if (m_run.m_pp) m_run.m_pp->Release();
      m_run.m_pp = entry.pp;
      switched = false;
    }
    m_run.m_pc = entry.pc;
    m_run.m_mode = entry.mode;
  };

  HRESULT hr = S_OK;
  try {
    if (!m_run.stack.spilled()) activate_stacks();
    Scope& frame = push_frames(procedure);
    // A method's body reads its object's member variables (their block is
    // cold among many objects): asked for now, while the call is set up.
    if (m_run.m_isclass) __builtin_prefetch(m_run.scope.front().data());

    // Arguments arrive in reverse order: the last array element is the first.
    for (UINT i = 0; i < count; ++i) {
      VARIANT& arg = args[count - 1 - i];
      if (i >= procedure->parameters.size()) {
        unwind();  // the processor stays usable for the next call
        return DISP_E_BADPARAMCOUNT;
      }
      _variant_t& slot = frame[i + 1];
      if (arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND) continue;  // omitted: keeps its default
      variant_clear_fast(&slot);
      if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal && !procedure->by_value(i)) {
        slot.vt = VT_BYREF | VT_VARIANT;  // a reference passes the caller's variable
        slot.pvarVal = arg.pvarVal->vt == (VT_BYREF | VT_VARIANT) ? arg.pvarVal->pvarVal : arg.pvarVal;
      } else {
        // Anything else is the caller's value: the frame keeps its own copy.
        if (owns_nothing(arg)) {
          std::memcpy(static_cast<VARIANT*>(&slot), &arg, sizeof(VARIANT));
        } else if (take_values && arg.vt == VT_BSTR) {
          // Only a text moves: an object or an array released with the
          // frame would terminate its objects earlier than the caller's
          // release of its own value does.
          std::memcpy(static_cast<VARIANT*>(&slot), &arg, sizeof(VARIANT));
          arg.vt = VT_EMPTY;
        } else {
          HRESULT copied = VariantCopyInd(&slot, &arg);
          if (FAILED(copied)) throw _com_error(copied);
        }
      }
      slot.wReserved1 = VTX_NONE;
    }

    // The call record: the result, the call marker of a host call, the
    // caller's program and pc, the run's ground.
    VARIANT* record = m_run.stack.push_values<5>();
    variant_clear_fast(&frame[0]);
    frame[0].vt = VT_BYREF | VT_VARIANT;
    frame[0].pvarVal = &record[0];
    record[1].wReserved1 = VTX_CALLFRAME;
    record[1].ullVal = 0xFFFF;
    record[2].wReserved1 = VTX_POFORRETURN;
    record[2].byref = m_run.m_pp;
    record[3].wReserved1 = VTX_PCFORRETURN;
    record[3].ullVal = m_run.m_pc;
    record[4].wReserved1 = VTX_GROUND;

    procedure->AddRef();
    m_run.m_pp = procedure;
    switched = true;
    m_run.m_pc = 0;
    m_run.m_mode = &CProcessor::clock_;
    hr = run(true);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (const _com_error& e) {
    hr = FAILED(e.Error()) ? e.Error() : E_FAIL;
  } catch (...) {
    hr = E_FAIL;
  }

  if (FAILED(hr)) {
    unwind();
    return hr;
  }
  if (m_run.stack.size() == entry.stack + 1 && m_run.scope.size() == entry.scope) {
    // The run left the procedure (a plain end) or the caller's program with
    // a reference of its own (a return that went through the record) in
    // m_pp; the caller's program takes back the reference entry.pp held.
    if (m_run.m_pp) m_run.m_pp->Release();
    m_run.m_pp = entry.pp;
    return S_OK;
  }
  // A run the interrupt stopped returns S_OK without reaching the end of the
  // procedure: its frames go, and the call answers Empty.
  unwind();
  push_marker(VTX_NONE, 0);
  return S_OK;
}
