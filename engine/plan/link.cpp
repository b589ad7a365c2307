// The link step: binds the names that post-parse resolution left for run
// time against the processor's environment (procedures, classes, named items
// and their members, global-member items, built-ins, the parent processor,
// component classes). A name it cannot bind stays a run-time lookup.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "engine/run/processor.h"
#include "engine/builtins/vbscript_library.h"

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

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
  const VARIANT* p = CProcessor::follow(const_cast<VARIANT*>(&v));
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
  auto entry = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(library, "DllGetClassObject"));
  if (!entry) return nullptr;
  void* factory = nullptr;
  if (FAILED(entry(clsid, IID_IClassFactory, &factory)) || !factory) return nullptr;
  return static_cast<IUnknown*>(factory);
}

// What a word tells about itself and its neighbours: the facts of its own
// entry, of the entry after it and of the entry before it.
struct WordRole {
  uint16_t own = 0;
  uint16_t toNext = 0;
  uint16_t toPrevious = 0;
};

// The roles by word: marking a program costs one indexed read per entry
// (programs are linked for every run). Most words have none.
class RoleTable {
public:
  RoleTable() {
    struct Row {
      Word word;
      uint16_t own, toNext, toPrevious;
    };
    static const Row kRows[] = {
        {Word::Open, 0, kAfterOpen, kBeforeOpen},
        {Word::Comma, 0, kAfterComma, 0},
        {Word::Close, 0, kAfterClose, 0},
        {Word::At, 0, kAfterAt, 0},
        {Word::To, 0, kAfterToOrStep, 0},
        {Word::Step, 0, kAfterToOrStep, 0},
        {Word::Assign, 0, kAfterAssign, kBeforeAssign},
        {Word::ColonAssign, 0, kAfterAssign, kBeforeColonAssign},
        {Word::NewLine, kEndsStatement, kAfterEnd, 0},
        {Word::Colon, kEndsStatement, kAfterEnd, 0},
        {Word::Then, 0, kAfterEnd, 0},
        {Word::Else, 0, kAfterEnd, 0},
        {Word::EndOfCode, kEndsStatement, 0, 0},
    };
    // The binary operators: each takes the entry before it as its left operand.
    static const Word kBinary[] = {Word::Plus,         Word::Minus,        Word::Power,     Word::Multiply,
                                   Word::Divide,       Word::IntDivide,    Word::Mod,       Word::Concat,
                                   Word::Less,         Word::Greater,      Word::LessEqual, Word::EqualLess,
                                   Word::GreaterEqual, Word::EqualGreater, Word::NotEqual,  Word::EqualEqual,
                                   Word::Identical,    Word::NotIdentical, Word::Is,        Word::And,
                                   Word::Or,           Word::Xor};
    for (const Row& row : kRows) m_roles[static_cast<std::size_t>(row.word)] = {row.own, row.toNext, row.toPrevious};
    for (Word w : kBinary) m_roles[static_cast<std::size_t>(w)] = {0, 0, kBeforeLeftOperand};
  }
  WordRole find(Word w) const noexcept {
    const auto i = static_cast<std::size_t>(w);
    return i < m_roles.size() ? m_roles[i] : WordRole{};
  }

private:
  std::array<WordRole, kWordRows> m_roles{};
};

const RoleTable& role_table() {
  static const RoleTable table;
  return table;
}

}  // namespace

void CProgram::mark_entry_facts() noexcept {
  const RoleTable& roles = role_table();
  uint16_t fromPrevious = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    WordRole role = roles.find(code[i].word);
    code[i].facts = role.own | fromPrevious;
    if (i > 0) code[i - 1].facts |= role.toPrevious;
    fromPrevious = role.toNext;
  }
  // A name that opens a statement, read as a call (most entries open none).
  const Word kNames[] = {Word::At, Word::AtDim, Word::AtPDim, Word::AtGDim, Word::AtCDim};
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && !(code[i].facts & kAfterEnd)) continue;
    if (std::find(std::begin(kNames), std::end(kNames), code[i].word) != std::end(kNames) && call_statement_at(i))
      code[i].facts |= kCallStatement;
  }
}

bool CProgram::call_statement_at(std::size_t i) const noexcept {
  auto is = [](const CodeEntry& c, std::initializer_list<Word> words) {
    for (Word w : words)
      if (c.word == w) return true;
    return false;
  };
  if (i > 0 && !is(code[i - 1], {Word::NewLine, Word::Colon, Word::Then, Word::Else})) return false;
  if (i + 1 >= code.size()) return true;
  const CodeEntry& next = code[i + 1];
  // A sign opens an argument (`Foo -1`); other operators take the name as an operand.
  if (is(next, {Word::Plus, Word::Minus})) return true;
  return !is(next, {Word::Assign,   Word::ColonAssign, Word::Dot,       Word::NullDot,      Word::Coalesce,
                    Word::Open,     Word::Increment,   Word::Decrement, Word::Power,        Word::Multiply,
                    Word::Divide,   Word::IntDivide,   Word::Mod,       Word::Concat,       Word::Less,
                    Word::Greater,  Word::LessEqual,   Word::EqualLess, Word::GreaterEqual, Word::EqualGreater,
                    Word::NotEqual, Word::EqualEqual,  Word::Identical, Word::NotIdentical, Word::Is,
                    Word::And,      Word::Or,          Word::Xor,       Word::Comma,        Word::Close,
                    Word::To,       Word::Step,        Word::In});
}

void CProcessor::link(CProgram* program) {
  link_names(program);
  settle_procedure_calls(program);
}

void CProcessor::link_names(CProgram* program) {
  if (!program) return;
  CProgram* G = program->parent ? program->parent : program;
  CProgram* F = program->root ? program->root : program;
  Word at = Word::At;

  for (std::size_t i = 1; i < program->code.size(); ++i) {
    CodeEntry& e = program->code[i];
    if (e.word != at) continue;
    CodeEntry& previous = program->code[i - 1];
    iwstring_view name(e.token);

    // A member after "?." is looked up on its object when it runs.
    if (previous.word == Word::NullDot) continue;

    if (previous.word == Word::Dot) {
      // A member of a named item: its DISPID is asked once, at link time.
      if (i >= 2 && program->code[i - 2].word == Word::AtExt) {
        IDispatch* item = object_of(program->code[i - 2].value);
        DISPID id = 0;
        if (item && ask(item, name, &id) == S_OK) {
          set_dispid(e, Word::AtExtDisp, id);
          previous.word = Word::AtNoop;
        }
      }
      continue;
    }

    if (previous.word == Word::New) {
      CProgram* procedure = find_procedure(G, name);
      if (!procedure) procedure = find_procedure(F, name);
      if (procedure) {
        set_program(e, Word::AtFunc, VTX_PROGRAM, procedure);
        continue;
      }
      auto cls = F->classes.find(name);
      if (cls != F->classes.end()) {
        set_program(e, Word::AtClass, VTX_CLASS, cls->second);
        continue;
      }
      if (IUnknown* factory = component_class(name)) {
        e.word = Word::AtClassFactory;
        reset_value(e);
        e.value.vt = VT_UNKNOWN;
        e.value.punkVal = factory;  // the entry owns the reference
      }
      continue;
    }

    // Inside a class, a statement that assigns the class's own Property Let
    // (or Set) by its bare name puts through it, as `Me.P = v` does.
    if (G->classUnit && (e.facts & kAfterEnd) && (e.facts & (kBeforeAssign | kBeforeColonAssign))) {
      auto let = G->propertyLets.find(name);
      if (let != G->propertyLets.end() && let->second.flags == 0) {
        e.word = Word::AtOwnMember;
        reset_value(e);
        continue;
      }
    }

    // Procedures win over named items.
    CProgram* procedure = find_procedure(G, name);
    if (!procedure) procedure = find_procedure(F, name);
    if (procedure) {
      set_program(e, Word::AtFunc, VTX_PROGRAM, procedure);
      continue;
    }

    if (m_run.m_items) {
      auto item = m_run.m_items->find(name);
      if (item != m_run.m_items->end()) {
        e.word = Word::AtExt;
        reset_value(e);
        if (item->second.vt & VT_BYREF) {
          std::memcpy(static_cast<VARIANT*>(&e.value), static_cast<VARIANT*>(&item->second), sizeof(VARIANT));
        } else {
          e.value.vt = VT_BYREF | VT_VARIANT;
          e.value.pvarVal = &item->second;
        }
        e.value.wReserved1 = VTX_NONE;
        continue;
      }
      bool bound = false;
      const std::vector<std::wstring>* global_items = gmitems_if_any();
      for (std::size_t k = 0; global_items && k < global_items->size(); ++k) {
        const std::wstring& item_name = (*global_items)[k];
        auto found = m_run.m_items->find(iview(item_name));
        if (found == m_run.m_items->end()) continue;
        IDispatch* object = object_of(found->second);
        DISPID id = 0;
        if (object && ask(object, name, &id) == S_OK) {
          iwstring word(item_name.data(), item_name.size());
          word += L'\t';
          word += name;
          e.token = std::move(word);
          e.word = Word::AtGlobalMember;
          reset_value(e);
          bound = true;
          break;
        }
      }
      if (bound) continue;
    }

    if (m_run.m_lib) {
      DISPID id = 0;
      HRESULT hr = ask(m_run.m_lib, name, &id);
      if (hr > S_OK) {
        // A built-in constant is folded into the entry.
        e.word = Word::AtLiteral;
        reset_value(e);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        m_run.m_lib->Invoke(id, IID_NULL, 0, 0, &none, &e.value, nullptr, nullptr);
        continue;
      }
      if (hr == S_OK) {
        set_dispid(e, Word::AtEnv, id);
        continue;
      }
    }

    if (m_run.m_parent) {
      DISPID id = 0;
      if (ask(m_run.m_parent, name, &id) == S_OK) set_dispid(e, Word::AtCtxDisp, id);
    }
  }

  program->mark_entry_facts();
  bind_fused_calls(program);

  // Statements marked as fused that can never run so, now that names are
  // bound, would bind their operands on every run only to decline: the
  // entries run them. "X = F(a, b)" was marked as a possible built-in call
  // while F was unbound, and F is a script procedure: it runs only as native
  // code, which a literal that is not a whole number rules out (and whether
  // F has native code is known once every unit is linked:
  // settle_procedure_calls); so does "X.Member a, b".
  // "X.Member" runs only on a member asked when it runs: a named item's is bound.
  for (CodeEntry& e : program->code) {
    if (!e.fused) continue;
    const FusedStatement& f = program->fused[e.fused - 1];
    if (((f.kind == FusedStatement::Builtin && program->code[f.member].word == Word::AtFunc) &&
         !native_call_possible(*program, f)) ||
        (f.kind == FusedStatement::Call && !native_call_possible(*program, f)) ||
        (f.kind == FusedStatement::MemberRun && program->code[f.member].word != Word::At) ||
        (f.kind == FusedStatement::NewObject && program->code[f.member].word != Word::AtClass))
      e.fused = 0;
  }

  for (auto& [name, procedure] : program->procedures) link_names(procedure.program);
  for (auto& [name, procedure] : program->propertyLets) link_names(procedure.program);
  for (CProgram* closure : program->closures) link_names(closure);
  for (auto& [name, cls] : program->classes) link_names(cls);
  // Every call a function makes is bound now: pure integer functions get
  // their native code.
  for (auto& [name, procedure] : program->procedures) procedure.program->compile_native();
}

void CProcessor::settle_procedure_calls(CProgram* program) {
  if (!program) return;
  // "X = F(a, b)" of a script procedure runs only as F's native code.
  for (CodeEntry& e : program->code) {
    if (!e.fused) continue;
    const FusedStatement& f = program->fused[e.fused - 1];
    if (f.kind != FusedStatement::Builtin || program->code[f.member].word != Word::AtFunc) continue;
    const auto* callee = static_cast<const CProgram*>(program->code[f.member].value.byref);
    if (!callee || !callee->compiled || callee->parameters.size() != f.steps.size()) e.fused = 0;
  }
  for (auto& [name, procedure] : program->procedures) settle_procedure_calls(procedure.program);
  for (auto& [name, procedure] : program->propertyLets) settle_procedure_calls(procedure.program);
  for (CProgram* closure : program->closures) settle_procedure_calls(closure);
  for (auto& [name, cls] : program->classes) settle_procedure_calls(cls);
}
