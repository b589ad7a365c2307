// The link step: binds the names that post-parse resolution left for run
// time against the linking processor's environment (procedures, classes,
// named items and their members, global-member items, built-ins, the parent
// processor, component classes). A name it cannot bind stays a run-time
// lookup.
#include "engine/plan/link.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/plan/plan_stages.h"

namespace {

CProgram* find_procedure(const CProgram* program, iwstring_view name) {
  if (!program) return nullptr;
  auto it = program->procedures.find(name);
  return it == program->procedures.end() ? nullptr : it->second.program;
}

// Clears an entry's value down to all zero bytes (kind included).
void reset_value(CodeEntry& e) {
  e.value.Clear();
  std::memset(static_cast<VARIANT*>(&e.value), 0, sizeof(VARIANT));
}

void set_program(CodeEntry& e, Word word, WORD kind, CProgram* program) {
  e.word = word;
  reset_value(e);
  e.value.wReserved1 = kind;
  e.value.byref = program;
}

void set_dispid(CodeEntry& e, Word word, DISPID id) {
  e.word = word;
  reset_value(e);
  e.value.vt = VT_I4;
  e.value.llVal = id;
}

// GetIDsOfNames for one name; S_OK and the id, or the failure.
HRESULT ask(IDispatch* object, iwstring_view name, DISPID* id) {
  std::wstring copy(name.data(), name.size());
  LPOLESTR names[] = {copy.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

IDispatch* object_of(const VARIANT& v) {
  const VARIANT* p = v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? v.pvarVal : &v;
  return (p->vt == VT_DISPATCH) ? p->pdispVal : nullptr;
}

// The class factory of the component class "Corvale." + name, or null.
IUnknown* component_class(iwstring_view name) {
  std::wstring progid = L"Corvale.";
  progid.append(name.data(), name.size());
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progid.c_str(), &clsid))) return nullptr;
  wchar_t text[40];
  std::swprintf(text, 40, L"{%08X-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}", clsid.Data1,
                clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3],
                clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
  HMODULE library = LoadLibraryW(text);
  if (!library) return nullptr;
  // The entry point's own type (pointers, not references): a call through
  // another function type is undefined, whatever the two compile to.
  auto entry = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(library, "DllGetClassObject"));
  if (!entry) return nullptr;
  void* factory = nullptr;
  if (FAILED(entry(&clsid, &IID_IClassFactory, &factory)) || !factory) return nullptr;
  return static_cast<IUnknown*>(factory);
}

// A member after "." of a named item: its DISPID is asked once, at link time.
void bind_item_member(std::vector<CodeEntry>& code, std::size_t i) {
  if (i < 2 || code[i - 2].word != Word::AtExt) return;
  IDispatch* item = object_of(code[i - 2].value);
  DISPID id = 0;
  if (item && ask(item, iwstring_view(code[i].token), &id) == S_OK) {
    set_dispid(code[i], Word::AtExtDisp, id);
    code[i - 1].word = Word::AtNoop;
  }
}

// The name after New: a procedure, a script class or a component class.
void bind_new(CodeEntry& e, CProgram* G, CProgram* F) {
  iwstring_view name(e.token);
  CProgram* procedure = find_procedure(G, name);
  if (!procedure) procedure = find_procedure(F, name);
  if (procedure) {
    set_program(e, Word::AtFunc, VTX_PROGRAM, procedure);
    return;
  }
  auto cls = F->classes.find(name);
  if (cls != F->classes.end()) {
    set_program(e, Word::AtClass, VTX_CLASS, cls->second);
    return;
  }
  if (IUnknown* factory = component_class(name)) {
    e.word = Word::AtClassFactory;
    reset_value(e);
    e.value.vt = VT_UNKNOWN;
    e.value.punkVal = factory;  // the entry owns the reference
  }
}

// A named item, or a member of an item whose members are global names.
bool bind_item(CodeEntry& e, const LinkEnvironment& env) {
  if (!env.items) return false;
  iwstring_view name(e.token);
  auto item = env.items->find(name);
  if (item != env.items->end()) {
    e.word = Word::AtExt;
    reset_value(e);
    if (item->second.vt & VT_BYREF) {
      std::memcpy(static_cast<VARIANT*>(&e.value), static_cast<VARIANT*>(&item->second), sizeof(VARIANT));
    } else {
      e.value.vt = VT_BYREF | VT_VARIANT;
      e.value.pvarVal = &item->second;
    }
    e.value.wReserved1 = VTX_NONE;
    return true;
  }
  const std::vector<std::wstring>* global_items = env.globalItems;
  for (std::size_t k = 0; global_items && k < global_items->size(); ++k) {
    const std::wstring& item_name = (*global_items)[k];
    auto found = env.items->find(iview(item_name));
    if (found == env.items->end()) continue;
    IDispatch* object = object_of(found->second);
    DISPID id = 0;
    if (object && ask(object, name, &id) == S_OK) {
      iwstring word(item_name.data(), item_name.size());
      word += L'\t';
      word += name;
      e.token = std::move(word);
      e.word = Word::AtGlobalMember;
      reset_value(e);
      return true;
    }
  }
  return false;
}

// A name of the built-in library: a constant is folded into the entry, a
// function keeps its id.
bool bind_builtin(CodeEntry& e, const LinkEnvironment& env) {
  if (!env.library) return false;
  DISPID id = 0;
  HRESULT hr = ask(env.library, iwstring_view(e.token), &id);
  if (hr > S_OK) {
    e.word = Word::AtLiteral;
    reset_value(e);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    env.library->Invoke(id, IID_NULL, 0, 0, &none, &e.value, nullptr, nullptr);
    return true;
  }
  if (hr != S_OK) return false;
  set_dispid(e, Word::AtEnv, id);
  return true;
}

// The name at entry `i`, left to run time by resolution, bound as far as
// the environment allows.
void bind_name(CProgram& program, std::size_t i, const LinkEnvironment& env) {
  CProgram* G = program.parent ? program.parent : &program;
  CProgram* F = program.root ? program.root : &program;
  CodeEntry& e = program.code[i];
  const Word previous = program.code[i - 1].word;
  iwstring_view name(e.token);
  // A member after "?." is looked up on its object when it runs.
  if (previous == Word::NullDot) return;
  if (previous == Word::Dot) return bind_item_member(program.code, i);
  if (previous == Word::New) return bind_new(e, G, F);

  // Inside a class, a statement that assigns the class's own Property Let
  // (or Set), public or private, by its bare name puts through it, as
  // `Me.P = v` does.
  if (G->classUnit && (e.facts & kAfterEnd) && (e.facts & (kBeforeAssign | kBeforeColonAssign))) {
    auto let = G->propertyLets.find(name);
    if (let != G->propertyLets.end()) {
      e.word = Word::AtOwnMember;
      reset_value(e);
      return;
    }
  }

  // Procedures win over named items.
  CProgram* procedure = find_procedure(G, name);
  if (!procedure) procedure = find_procedure(F, name);
  if (procedure) return set_program(e, Word::AtFunc, VTX_PROGRAM, procedure);
  if (bind_item(e, env) || bind_builtin(e, env)) return;
  if (env.parent) {
    DISPID id = 0;
    if (ask(env.parent, name, &id) == S_OK) set_dispid(e, Word::AtCtxDisp, id);
  }
}

// Statements marked as fused that can never run so, now that names are
// bound, would bind their operands on every run only to decline: the
// entries run them. "X = F(a, b)" was marked as a possible built-in call
// while F was unbound, and F is a script procedure: it runs only as native
// code, which a literal that is not a whole number rules out (and whether
// F has native code is known once every unit is linked:
// settle_procedure_calls); so does "X.Member a, b".
// "X.Member" runs only on a member asked when it runs: a named item's is bound.
void drop_unfusable(CProgram& program) {
  for (CodeEntry& e : program.code) {
    if (!e.fused) continue;
    const FusedStatement& f = program.plan->fused[e.fused - 1];
    if (((f.kind == FusedStatement::Builtin && program.code[f.member].word == Word::AtFunc) &&
         !native_call_possible(program, f)) ||
        (f.kind == FusedStatement::Call && !native_call_possible(program, f)) ||
        (f.kind == FusedStatement::MemberRun && program.code[f.member].word != Word::At) ||
        (f.kind == FusedStatement::NewObject && program.code[f.member].word != Word::AtClass))
      e.fused = 0;
  }
}

void link_names(CProgram* program, const LinkEnvironment& env) {
  if (!program) return;
  // Binding rewrites entries in place, never adds or drops one.
  const CodeEntry* const code = program->code.data();
  const std::size_t n = program->code.size();
  for (std::size_t i = 1; i < n; ++i)
    if (code[i].word == Word::At) bind_name(*program, i, env);
  mark_entry_facts(*program);
  bind_fused_calls(*program, env.library != nullptr);
  drop_unfusable(*program);

  for (auto& [name, procedure] : program->procedures) link_names(procedure.program, env);
  for (auto& [name, procedure] : program->propertyLets) link_names(procedure.program, env);
  for (CProgram* closure : program->closures) link_names(closure, env);
  for (auto& [name, cls] : program->classes) link_names(cls, env);
  // Every call a function makes is bound now: pure integer functions get
  // their native code.
  for (auto& [name, procedure] : program->procedures) compile_native(*procedure.program);
}

void settle_procedure_calls(CProgram* program, bool library) {
  if (!program) return;
  // "X = F(a, b)" of a script procedure runs only as F's native code.
  for (CodeEntry& e : program->code) {
    if (!e.fused) continue;
    const FusedStatement& f = program->plan->fused[e.fused - 1];
    if (f.kind != FusedStatement::Builtin || program->code[f.member].word != Word::AtFunc) continue;
    const auto* callee = static_cast<const CProgram*>(program->code[f.member].value.byref);
    if (!callee || !callee->plan || !callee->plan->compiled || callee->parameters.size() != f.steps.size())
      e.fused = 0;
  }
  // Calls of script Functions inside expressions, now that every name is bound.
  if (compile_script_calls(*program)) bind_fused_calls(*program, library);
  mark_nested_calls(*program, library);
  for (auto& [name, procedure] : program->procedures) settle_procedure_calls(procedure.program, library);
  for (auto& [name, procedure] : program->propertyLets) settle_procedure_calls(procedure.program, library);
  for (CProgram* closure : program->closures) settle_procedure_calls(closure, library);
  for (auto& [name, cls] : program->classes) settle_procedure_calls(cls, library);
}

}  // namespace

void link_program(CProgram& program, const LinkEnvironment& env) {
  make_plans(program);
  link_names(&program, env);
  settle_procedure_calls(&program, env.library != nullptr);
}
