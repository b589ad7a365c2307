// A parsed program unit (CProgram): the code list, names, procedures and
// classes the parser (parser.h) fills and resolves. What link and the run
// make of it is its plan (engine/plan/program_plan.h), which it only holds.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/name_map.h"
#include "engine/front/code_entry.h"
#include "engine/front/word_table.h"
#include "kel.h"

struct ProgramPlan;

// A unit's plan, held for as long as the unit lives. The stage that makes
// the plan hands over how to free it: the unit never looks inside.
class PlanHold {
public:
  PlanHold() noexcept = default;
  PlanHold(const PlanHold&) = delete;
  PlanHold& operator=(const PlanHold&) = delete;
  ~PlanHold() {
    if (plan_) drop_(plan_);
  }
  void hold(ProgramPlan* plan, void (*drop)(ProgramPlan*) noexcept) noexcept {
    if (plan_) drop_(plan_);
    plan_ = plan;
    drop_ = drop;
  }
  ProgramPlan* get() const noexcept { return plan_; }
  ProgramPlan* operator->() const noexcept { return plan_; }
  ProgramPlan& operator*() const noexcept { return *plan_; }
  explicit operator bool() const noexcept { return plan_ != nullptr; }

private:
  ProgramPlan* plan_ = nullptr;
  void (*drop_)(ProgramPlan*) noexcept = nullptr;
};

// A parsed program unit: the top-level script, a procedure, a closure or a
// class body. Derives from IDispatch only for its reference count.
class CProgram final : public IDispatch {
public:
  struct Dim {
    uint32_t flags;  // 1 = Private
    uint64_t slot;
    uint64_t line;
  };
  struct Procedure {
    uint32_t flags;     // 1 = Private
    CProgram* program;  // one reference
  };

  // An empty unit inside `parent` (null: a top-level text) that knows the
  // predefined constants; the parser (parse_program) fills it.
  explicit CProgram(CProgram* parent);
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  // Inline, and the class final: every call and return counts its program.
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~CProgram();

  // True when the parser refused the text (a syntax error).
  bool failed() const noexcept { return syntaxError; }

  // Debug listing on standard output ("_PROG_"); dump_to appends the same text.
  void dump() const;
  void dump_to(std::string& out) const;

  // Post-parse resolution of "@" entries against the program tree.
  void post_parse();
  void resolve();

  // Fields, in declaration order.
  bool optionExplicit = false;
  bool optionJson = false;
  iwstring name;
  std::vector<iwstring> parameters;
  // Beside `parameters`: true for a parameter declared ByVal (it receives its own
  // copy of the caller's variable).
  std::vector<bool> byValue;
  bool by_value(std::size_t i) const noexcept { return i < byValue.size() && byValue[i]; }
  // The unit's own variables (Dim, Public, Private, parameters, and the
  // result of a function or an Eval text under the empty name), each with
  // its frame slot.
  NameMap<Dim> variables;
  // By slot: the value a frame's slot starts with (Empty, a Dim'd array, a
  // parameter's default, VT_ERROR for a parameter without one).
  std::vector<_variant_t> initialValues;
  // Functions, Subs and Property Gets; beside them the Property Let and
  // Property Set procedures, which put a value.
  NameMap<Procedure> procedures;
  NameMap<Procedure> propertyLets;
  CProgram* defaultMember = nullptr;  // one reference
  NameMap<CProgram*> classes;         // one reference each
  std::vector<CProgram*> closures;    // one reference each
  NameMap<uint64_t> captures;
  std::vector<_variant_t> captureValues;
  std::vector<uint64_t> captureSources;  // slot in the enclosing unit, or capture index | kCaptureOfCapture
  NameMap<_variant_t> constants;         // Const names and the five predefined ones
  NameMap<uint64_t> labels;              // label name -> where it stands in `code`
  std::vector<CodeEntry> code;
  // What link and the run make of the unit (null until it is first linked).
  PlanHold plan;
  // Tells programs apart for as long as the process runs: a program made
  // later never has the number of one freed before it, even at its address.
  const uint64_t serial = next_serial();
  static uint64_t next_serial() noexcept {
    static std::atomic<uint64_t> made{0};
    return made.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // True when the name at entry `i` opens a call statement: it stands first
  // in its statement and what follows is nothing or an argument, not "=",
  // ":=", ".", "(" or an operator that takes it as its left operand.
  bool call_statement_at(std::size_t i) const noexcept;
  CProgram* parent = nullptr;  // not counted
  CProgram* root = nullptr;    // not counted
  // The line (0-based) where the parse of this unit stopped: its end, or
  // where the text was refused; and the line it started on.
  uint64_t line = 0;
  uint64_t startLine = 0;
  // The program whose text `line` counts in, by its serial: its own for a
  // text parsed whole (a page, an Eval or Execute text), the enclosing one's
  // for a procedure or class written inside it.
  uint64_t textSerial = 0;
  uint32_t m_ref = 1;

  // What the parse reports.
  bool syntaxError = false;        // the parser refused the text
  std::wstring syntaxErrorDetail;  // what was refused, for the error's description (empty: nothing to add)
  bool classUnit = false;          // a class body: its own code never runs

  static constexpr uint64_t kCaptureOfCapture = 1ull << 63;

private:
  void resolve_entries();
  void release_units() noexcept;
};

// Reads a literal value the way declarations do (numbers with an optional
// fraction and exponent, &H/&O/&B, #date#, "string"); returns the end of what
// it read, or null when the token is no literal. `positive` applies to
// numbers. A number that cannot be read (an exponent without digits, a value
// beyond the double range) sets *malformed: a syntax error. A #...# that does
// not read as a date leaves VT_ERROR (see is_unread_date_literal): the caller
// refuses the text.
const wchar_t* read_declared_literal(const wchar_t* t, std::size_t n, bool positive, VARIANT* out, bool* malformed);
inline bool is_unread_date_literal(const VARIANT& v) noexcept { return v.vt == VT_ERROR; }
